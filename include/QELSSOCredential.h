// QELSSOCredential: the value record of one single-sign-on credential.
#ifndef MIRAVEX_QEL_SSO_CREDENTIAL_H
#define MIRAVEX_QEL_SSO_CREDENTIAL_H

#include "MiravexCoreExport.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"

// One credential: its descriptor (held by value), owner, name, value and the
// type and identifier of the application it serves. The record stores what it
// is given and checks nothing; every accessor returns S_OK. Get accessors
// overwrite their argument with a copy of the member, Set accessors copy the
// argument in. Only GetCredentialName and GetCredentialValue can be called on
// a const credential.
class MIRAVEXCORE_API QELSSOCredential {
 public:
  QELSSOCredential();
  QELSSOCredential(const QELSSOCredential& other);
  ~QELSSOCredential();
  QELSSOCredential& operator=(const QELSSOCredential& other);

  // Exactly 1 or 0. Members compared, stopping at the first difference:
  // CredentialApplicationID, CredentialApplicationType, CredentialName,
  // CredentialValue, Descriptor, Owner.
  int operator==(const QELSSOCredential& other) const;
  int operator!=(const QELSSOCredential& other) const;

  // The whole descriptor is copied out or in.
  long GetDescriptor(QELSSOCredentialDescriptor& descriptor);
  long SetDescriptor(const QELSSOCredentialDescriptor& descriptor);
  long GetOwner(QELUnicodeString& owner);
  long SetOwner(const QELUnicodeString& owner);
  long GetCredentialName(QELUnicodeString& name) const;
  long SetCredentialName(const QELUnicodeString& name);
  long GetCredentialValue(QELUnicodeString& value) const;
  long SetCredentialValue(const QELUnicodeString& value);
  long GetCredentialApplicationType(QELUnicodeString& applicationType);
  long SetCredentialApplicationType(const QELUnicodeString& applicationType);
  long GetCredentialApplicationID(QELUnicodeString& applicationID);
  long SetCredentialApplicationID(const QELUnicodeString& applicationID);

  // Replaces the content of `text` with this credential's element text, its
  // descriptor element first, then the value. Always S_OK.
  long ConvertToString(QELUnicodeString& text);

 private:
  QELSSOCredentialDescriptor _descriptor;
  QELUnicodeString _owner;
  QELUnicodeString _credentialName;
  QELUnicodeString _credentialValue;
  QELUnicodeString _credentialApplicationType;
  QELUnicodeString _credentialApplicationID;
};

#endif  // MIRAVEX_QEL_SSO_CREDENTIAL_H
