// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the parsing constructor of
// QELListOfQELSSOCredential. The list it reads must convert to text, and that
// text must read back into a list of the same size whose credentials are,
// position by position, what CredentialModel.h predicts. After that one
// normalising write and read the text is a fixed point: reading and writing it
// again gives the same bytes.
#include <cstddef>
#include <cstdint>

#include "CredentialModel.h"
#include "QELListOfQELSSOCredential.h"
#include "QELResult.h"

using miravex_fuzz::AsReadBack;
using miravex_fuzz::Fail;

namespace {

QELUnicodeString Written(QELListOfQELSSOCredential& list) {
  QELUnicodeString text;
  if (list.ConvertToString(text) != S_OK) Fail("a list read from text does not convert");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QELUnicodeString original(reinterpret_cast<const char*>(data), size);
  QELUnicodeString input(original);
  QELListOfQELSSOCredential first(input);
  if (input != original) Fail("the parsing constructor changed its text");

  QELUnicodeString written = Written(first);
  QELListOfQELSSOCredential second(written);
  if (second.Size() != first.Size()) Fail("a written list reads back with another size");
  for (int p = 1; p <= first.Size(); ++p) {
    if (second[p] != AsReadBack(first[p])) Fail("a credential changed through a write and a read");
  }

  QELUnicodeString rewritten = Written(second);
  QELListOfQELSSOCredential third(rewritten);
  if (Written(third) != rewritten)
    Fail("a list's text is not a fixed point after one write and read");
  return 0;
}
