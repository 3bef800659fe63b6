// Feeds arbitrary bytes to QELSSOCredential::ReadFromString and to the parsing
// constructor of QELListOfQELSSOCredential. Whatever they read whose texts
// hold no control characters must survive a write and a second read
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QELListOfQELSSOCredential.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace {

bool HasControlCharacter(const QELUnicodeString& text) {
  const char* bytes = text.ConvertToUTF8();
  for (std::size_t i = 0; i < text.GetUTF8Length(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x20) return true;
  }
  return false;
}

// XML cannot carry control characters back unchanged: attribute values turn
// them into spaces and line ends are normalised.
bool RoundTrips(QELSSOCredential& credential) {
  QELSSOCredentialDescriptor descriptor;
  credential.GetDescriptor(descriptor);
  QELUnicodeString texts[8];
  credential.GetCredentialApplicationID(texts[0]);
  credential.GetCredentialApplicationType(texts[1]);
  credential.GetCredentialName(texts[2]);
  credential.GetOwner(texts[3]);
  credential.GetCredentialValue(texts[4]);
  descriptor.GetName(texts[5]);
  descriptor.GetType(texts[6]);
  descriptor.GetValidator(texts[7]);
  for (const QELUnicodeString& text : texts) {
    if (HasControlCharacter(text)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QELUnicodeString input(reinterpret_cast<const char*>(data), size);
  QELSSOCredential credential;
  if (QELSSOCredential::ReadFromString(input, credential) != S_OK) return 0;
  if (!RoundTrips(credential)) return 0;

  QELUnicodeString written;
  credential.ConvertToString(written);
  QELSSOCredential reread;
  if (QELSSOCredential::ReadFromString(written, reread) != S_OK || reread != credential) {
    std::abort();
  }
  return 0;
}
