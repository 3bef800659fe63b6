// SPDX-License-Identifier: MIT
// Readable pictures of credential records for test expectations.
#ifndef MIRAVEX_TESTS_CREDENTIAL_SNAPSHOT_H
#define MIRAVEX_TESTS_CREDENTIAL_SNAPSHOT_H

#include <string>

#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace miravex_test {

// "applicationID|applicationType|name|owner|value|descriptor name|type|
// validator|hidden|password", the flags as numbers.
inline std::string Snapshot(QELSSOCredential credential) {
  // Reused for all the texts, so each getter has to replace the previous content. The credential
  // is taken by value because `GetOwner` and `GetDescriptor` are not const.
  QELUnicodeString text;
  std::string out;
  const auto add = [&](const QELUnicodeString& field) {
    // The length keeps a NUL inside a field. Each text is followed by a bar, so a default
    // credential gives "||||||||0|0". A bar within a text is not escaped.
    out.append(field.ConvertToUTF8(), field.GetUTF8Length()).push_back('|');
  };
  credential.GetCredentialApplicationID(text);
  add(text);
  credential.GetCredentialApplicationType(text);
  add(text);
  credential.GetCredentialName(text);
  add(text);
  credential.GetOwner(text);
  add(text);
  credential.GetCredentialValue(text);
  add(text);
  QELSSOCredentialDescriptor descriptor;
  credential.GetDescriptor(descriptor);
  descriptor.GetName(text);
  add(text);
  descriptor.GetType(text);
  add(text);
  descriptor.GetValidator(text);
  add(text);
  unsigned char flag = 0;
  descriptor.GetHiddenState(flag);
  // `std::to_string` promotes the flag to `int`, so 1 becomes the digit "1" and not a control
  // character.
  out += std::to_string(flag) + "|";
  descriptor.GetPasswordState(flag);
  out += std::to_string(flag);
  return out;
}

// A credential whose every member says it was there before a read.
inline QELSSOCredential Prefilled() {
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName("oldDName");
  descriptor.SetType("oldDType");
  descriptor.SetValidator("oldDValidator");
  descriptor.SetHiddenState(1);
  descriptor.SetPasswordState(1);
  QELSSOCredential credential;
  // The descriptor must be complete by now, since the credential keeps a copy of it.
  credential.SetDescriptor(descriptor);
  credential.SetCredentialApplicationID("oldID");
  credential.SetCredentialApplicationType("oldType");
  credential.SetCredentialName("oldName");
  credential.SetOwner("oldOwner");
  credential.SetCredentialValue("oldValue");
  return credential;
}

// Equals `Snapshot(Prefilled())`, so it must change along with either function. The fields follow
// the order in `Snapshot()`, not that of the setter calls.
inline constexpr char kPrefilled[] =
    "oldID|oldType|oldName|oldOwner|oldValue|oldDName|oldDType|oldDValidator|1|1";

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_CREDENTIAL_SNAPSHOT_H
