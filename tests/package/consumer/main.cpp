// SPDX-License-Identifier: MIT
// Writes a list of credentials, reads it back and finds one by name.
#include <cstdio>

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
  return ORVANTE_TPX2_INTERNAL_MiravexCore() == 1 ? 0 : 1;
}
