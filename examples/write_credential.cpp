// SPDX-License-Identifier: MIT
// Builds a credential, writes its XML element, changes its owner and writes it
// again.
#include <cstdio>

#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"

// Fills a descriptor and hands it to a credential, then converts that one credential to text twice
// with only the owner changed in between.
int main() {
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName("login");
  descriptor.SetType("text");
  descriptor.SetValidator("none");
  const unsigned char isPassword = 1;
  descriptor.SetPasswordState(isPassword);

  QELSSOCredential credential;
  credential.SetDescriptor(descriptor);
  credential.SetCredentialName("intranet");
  credential.SetCredentialApplicationType("web");
  credential.SetCredentialApplicationID("portal");
  credential.SetOwner("user1");
  // Written as element content, where the markup characters must be escaped: the ampersand becomes
  // &amp;amp; and the brackets &amp;lt; and &amp;gt;.
  credential.SetCredentialValue("abc & <def>");

  QELUnicodeString text;
  credential.ConvertToString(text);
  std::printf("%s\n", text.ConvertToUTF8());

  // The owner is written as an attribute value, so this ampersand shows escaping there too.
  credential.SetOwner("R&D team");
  credential.ConvertToString(text);
  std::printf("%s\n", text.ConvertToUTF8());
  return 0;
}
