// QELSSOCredential: members, accessors, copying and equality.
#include "QELSSOCredential.h"

#include "QELResult.h"

QELSSOCredential::QELSSOCredential() = default;
QELSSOCredential::QELSSOCredential(const QELSSOCredential& other) = default;
QELSSOCredential::~QELSSOCredential() = default;
QELSSOCredential& QELSSOCredential::operator=(const QELSSOCredential& other) = default;

int QELSSOCredential::operator==(const QELSSOCredential& other) const {
  return (_credentialApplicationID == other._credentialApplicationID &&
          _credentialApplicationType == other._credentialApplicationType &&
          _credentialName == other._credentialName && _credentialValue == other._credentialValue &&
          _descriptor == other._descriptor && _owner == other._owner)
             ? 1
             : 0;
}

int QELSSOCredential::operator!=(const QELSSOCredential& other) const {
  return (_credentialApplicationID != other._credentialApplicationID ||
          _credentialApplicationType != other._credentialApplicationType ||
          _credentialName != other._credentialName || _credentialValue != other._credentialValue ||
          _descriptor != other._descriptor || _owner != other._owner)
             ? 1
             : 0;
}

long QELSSOCredential::GetDescriptor(QELSSOCredentialDescriptor& descriptor) {
  descriptor = _descriptor;
  return S_OK;
}
long QELSSOCredential::SetDescriptor(const QELSSOCredentialDescriptor& descriptor) {
  _descriptor = descriptor;
  return S_OK;
}
long QELSSOCredential::GetOwner(QELUnicodeString& owner) {
  owner = _owner;
  return S_OK;
}
long QELSSOCredential::SetOwner(const QELUnicodeString& owner) {
  _owner = owner;
  return S_OK;
}
long QELSSOCredential::GetCredentialName(QELUnicodeString& name) const {
  name = _credentialName;
  return S_OK;
}
long QELSSOCredential::SetCredentialName(const QELUnicodeString& name) {
  _credentialName = name;
  return S_OK;
}
long QELSSOCredential::GetCredentialValue(QELUnicodeString& value) const {
  value = _credentialValue;
  return S_OK;
}
long QELSSOCredential::SetCredentialValue(const QELUnicodeString& value) {
  _credentialValue = value;
  return S_OK;
}
long QELSSOCredential::GetCredentialApplicationType(QELUnicodeString& applicationType) {
  applicationType = _credentialApplicationType;
  return S_OK;
}
long QELSSOCredential::SetCredentialApplicationType(const QELUnicodeString& applicationType) {
  _credentialApplicationType = applicationType;
  return S_OK;
}
long QELSSOCredential::GetCredentialApplicationID(QELUnicodeString& applicationID) {
  applicationID = _credentialApplicationID;
  return S_OK;
}
long QELSSOCredential::SetCredentialApplicationID(const QELUnicodeString& applicationID) {
  _credentialApplicationID = applicationID;
  return S_OK;
}
