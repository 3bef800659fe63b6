// SPDX-License-Identifier: MIT
// Writes a list of credentials, reads it back and finds one by name; writes
// the same list with the modern face and reads it back; and compares the
// version the headers name with the library's.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if __cplusplus < 201703L
#error "linking Miravex::MiravexCore did not raise the consumer to C++17"
#endif

#include "MiravexCore.h"

int main() {
  QELSSOCredential credential;
  credential.SetCredentialName("intranet");
  credential.SetOwner("R&D");
  QELListOfQELSSOCredential list;
  list.Append(credential);

  QELUnicodeString text;
  if (list.ConvertToString(text) != S_OK) return 1;
  QELListOfQELSSOCredential read(text);
  if (read.Size() != 1 || read.Locate("intranet", 1) != 1 || read[1] != credential) return 1;
  std::printf("%s\n", text.ConvertToUTF8());

  const miravex::Result<std::vector<miravex::Credential>> values = miravex::FromRecord(read);
  if (!values) return 1;
  const miravex::Result<std::string> modern = miravex::WriteCredentials(values.value());
  if (!modern || modern.value() != std::string(text.ConvertToUTF8(), text.GetUTF8Length())) {
    return 1;
  }
  const auto readBack = miravex::ReadCredentials(modern.value());
  if (!readBack || readBack.value() != values.value()) return 1;

  if (MiravexCoreVersionNumber() != MIRAVEXCORE_VERSION ||
      std::strcmp(MiravexCoreVersion(), MIRAVEXCORE_VERSION_STRING) != 0) {
    return 1;
  }
  return ORVANTE_TPX2_INTERNAL_MiravexCore() == 1 ? 0 : 1;
}
