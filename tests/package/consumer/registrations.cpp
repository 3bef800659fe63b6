// SPDX-License-Identifier: MIT
// Finds the three component interfaces in the interface dictionary, which
// MiravexCore fills while the program starts. Nothing here refers to the file
// that registers them, so a static link keeps that file only when the
// library's targets make it.
#include <cstdio>
#include <initializer_list>

#include "MiravexCore.h"
#include "QELDictionary.h"

int main() {
  // A record of the library's own, so that a linker dropping the shared
  // libraries a program does not use keeps MiravexCore.
  QELSSOCredential credential;
  if (credential.SetCredentialName("intranet") != S_OK) return 1;

  int missing = 0;
  for (const char* name :
       {"PLMISecSSOCLogContentProvider", "SSOCredentialItf", "SSOCredentialDescriptorItf"}) {
    const info_dic* entry = QELFindDictionaryEntryByName(name);
    const bool found = entry && entry->metaObject;
    std::printf("%s: %s\n", name, found ? "registered" : "missing");
    if (!found) ++missing;
  }
  return missing == 0 ? 0 : 1;
}
