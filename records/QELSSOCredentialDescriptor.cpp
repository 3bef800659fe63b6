// QELSSOCredentialDescriptor: members, accessors, copying and equality.
#include "QELSSOCredentialDescriptor.h"

#include "QELResult.h"

QELSSOCredentialDescriptor::QELSSOCredentialDescriptor() : _passwordState(0), _hiddenState(0) {}
QELSSOCredentialDescriptor::QELSSOCredentialDescriptor(const QELSSOCredentialDescriptor& other) =
    default;
QELSSOCredentialDescriptor::~QELSSOCredentialDescriptor() = default;
QELSSOCredentialDescriptor& QELSSOCredentialDescriptor::operator=(
    const QELSSOCredentialDescriptor& other) = default;

int QELSSOCredentialDescriptor::operator==(const QELSSOCredentialDescriptor& other) const {
  return (_validator == other._validator && _name == other._name && _type == other._type &&
          _passwordState == other._passwordState && _hiddenState == other._hiddenState)
             ? 1
             : 0;
}

int QELSSOCredentialDescriptor::operator!=(const QELSSOCredentialDescriptor& other) const {
  return (_validator != other._validator || _name != other._name || _type != other._type ||
          _passwordState != other._passwordState || _hiddenState != other._hiddenState)
             ? 1
             : 0;
}

long QELSSOCredentialDescriptor::GetValidator(QELUnicodeString& validator) {
  validator = _validator;
  return S_OK;
}
long QELSSOCredentialDescriptor::SetValidator(const QELUnicodeString& validator) {
  _validator = validator;
  return S_OK;
}
long QELSSOCredentialDescriptor::GetName(QELUnicodeString& name) {
  name = _name;
  return S_OK;
}
long QELSSOCredentialDescriptor::SetName(const QELUnicodeString& name) {
  _name = name;
  return S_OK;
}
long QELSSOCredentialDescriptor::GetType(QELUnicodeString& type) {
  type = _type;
  return S_OK;
}
long QELSSOCredentialDescriptor::SetType(const QELUnicodeString& type) {
  _type = type;
  return S_OK;
}
long QELSSOCredentialDescriptor::GetPasswordState(unsigned char& passwordState) {
  passwordState = _passwordState;
  return S_OK;
}
long QELSSOCredentialDescriptor::SetPasswordState(const unsigned char& passwordState) {
  _passwordState = passwordState;
  return S_OK;
}
long QELSSOCredentialDescriptor::GetHiddenState(unsigned char& hiddenState) {
  hiddenState = _hiddenState;
  return S_OK;
}
long QELSSOCredentialDescriptor::SetHiddenState(const unsigned char& hiddenState) {
  _hiddenState = hiddenState;
  return S_OK;
}
