// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to QELSSOCredential::ReadFromString. Whatever it reads
// must read back from its written text as CredentialModel.h predicts, and that
// second read must be a fixed point: writing it again gives the same bytes.
// The array reader has its own target, ArrayFuzzer.cpp.
#include <cstddef>
#include <cstdint>

#include "CredentialModel.h"
#include "QELResult.h"
#include "QELSSOCredential.h"

using miravex_fuzz::AsReadBack;
using miravex_fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QELUnicodeString input(reinterpret_cast<const char*>(data), size);
  QELSSOCredential credential;
  if (QELSSOCredential::ReadFromString(input, credential) != S_OK) return 0;

  QELUnicodeString written;
  credential.ConvertToString(written);
  QELSSOCredential reread;
  if (QELSSOCredential::ReadFromString(written, reread) != S_OK) {
    Fail("a written credential does not read back");
  }
  if (reread != AsReadBack(credential)) Fail("a credential changed through a write and a read");

  QELUnicodeString rewritten;
  reread.ConvertToString(rewritten);
  QELSSOCredential third;
  QELUnicodeString again;
  if (QELSSOCredential::ReadFromString(rewritten, third) != S_OK ||
      third.ConvertToString(again) != S_OK || again != rewritten) {
    Fail("a credential's text is not a fixed point after one write and read");
  }
  return 0;
}
