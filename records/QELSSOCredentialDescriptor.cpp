// SPDX-License-Identifier: MIT
// QELSSOCredentialDescriptor: members, accessors, copying and equality.
#include "QELSSOCredentialDescriptor.h"

#include <new>
#include <utility>

#include "CopyText.h"
#include "QELResult.h"

using miravex::CopyText;

QELSSOCredentialDescriptor::QELSSOCredentialDescriptor() : _passwordState(0), _hiddenState(0) {}

// A copy that finds no memory for its texts is a default descriptor.
QELSSOCredentialDescriptor::QELSSOCredentialDescriptor(const QELSSOCredentialDescriptor& other)
    : QELSSOCredentialDescriptor() {
  *this = other;
}

QELSSOCredentialDescriptor::~QELSSOCredentialDescriptor() = default;

// Every text is copied before any member changes, so an assignment that finds
// no memory leaves the descriptor as it was.
QELSSOCredentialDescriptor& QELSSOCredentialDescriptor::operator=(
    const QELSSOCredentialDescriptor& other) {
  try {
    QELUnicodeString validator(other._validator);
    QELUnicodeString name(other._name);
    QELUnicodeString type(other._type);
    _validator = std::move(validator);
    _name = std::move(name);
    _type = std::move(type);
    _passwordState = other._passwordState;
    _hiddenState = other._hiddenState;
  } catch (const std::bad_alloc&) {
  }
  return *this;
}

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
  return CopyText(validator, _validator);
}
long QELSSOCredentialDescriptor::SetValidator(const QELUnicodeString& validator) {
  return CopyText(_validator, validator);
}
long QELSSOCredentialDescriptor::GetName(QELUnicodeString& name) { return CopyText(name, _name); }
long QELSSOCredentialDescriptor::SetName(const QELUnicodeString& name) {
  return CopyText(_name, name);
}
long QELSSOCredentialDescriptor::GetType(QELUnicodeString& type) { return CopyText(type, _type); }
long QELSSOCredentialDescriptor::SetType(const QELUnicodeString& type) {
  return CopyText(_type, type);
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
