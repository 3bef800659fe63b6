// SPDX-License-Identifier: MIT
// QELSSOCredential: members, accessors, copying and equality.
#include "QELSSOCredential.h"

#include <new>
#include <utility>

#include "CopyText.h"
#include "QELResult.h"

using miravex::CopyText;

namespace {

// `to` becomes a copy of `from`. The descriptor's assignment cannot report,
// but one that found no memory leaves `to` as it was, so a copy that differs
// from its source is one that failed.
long CopyDescriptor(QELSSOCredentialDescriptor& to, const QELSSOCredentialDescriptor& from) {
  to = from;
  return to == from ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

QELSSOCredential::QELSSOCredential() = default;

// A copy that finds no memory for its members is a default credential.
QELSSOCredential::QELSSOCredential(const QELSSOCredential& other) : QELSSOCredential() {
  *this = other;
}

QELSSOCredential::~QELSSOCredential() = default;

// The texts are copied first and the descriptor assigned next; only when both
// succeeded do the texts move in, so an assignment that finds no memory
// leaves the credential as it was.
QELSSOCredential& QELSSOCredential::operator=(const QELSSOCredential& other) {
  try {
    QELUnicodeString owner(other._owner);
    QELUnicodeString name(other._credentialName);
    QELUnicodeString value(other._credentialValue);
    QELUnicodeString applicationType(other._credentialApplicationType);
    QELUnicodeString applicationID(other._credentialApplicationID);
    if (CopyDescriptor(_descriptor, other._descriptor) < 0) return *this;
    _owner = std::move(owner);
    _credentialName = std::move(name);
    _credentialValue = std::move(value);
    _credentialApplicationType = std::move(applicationType);
    _credentialApplicationID = std::move(applicationID);
  } catch (const std::bad_alloc&) {
  }
  return *this;
}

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
  return CopyDescriptor(descriptor, _descriptor);
}
long QELSSOCredential::SetDescriptor(const QELSSOCredentialDescriptor& descriptor) {
  return CopyDescriptor(_descriptor, descriptor);
}
long QELSSOCredential::GetOwner(QELUnicodeString& owner) { return CopyText(owner, _owner); }
long QELSSOCredential::SetOwner(const QELUnicodeString& owner) { return CopyText(_owner, owner); }
long QELSSOCredential::GetCredentialName(QELUnicodeString& name) const {
  return CopyText(name, _credentialName);
}
long QELSSOCredential::SetCredentialName(const QELUnicodeString& name) {
  return CopyText(_credentialName, name);
}
long QELSSOCredential::GetCredentialValue(QELUnicodeString& value) const {
  return CopyText(value, _credentialValue);
}
long QELSSOCredential::SetCredentialValue(const QELUnicodeString& value) {
  return CopyText(_credentialValue, value);
}
long QELSSOCredential::GetCredentialApplicationType(QELUnicodeString& applicationType) {
  return CopyText(applicationType, _credentialApplicationType);
}
long QELSSOCredential::SetCredentialApplicationType(const QELUnicodeString& applicationType) {
  return CopyText(_credentialApplicationType, applicationType);
}
long QELSSOCredential::GetCredentialApplicationID(QELUnicodeString& applicationID) {
  return CopyText(applicationID, _credentialApplicationID);
}
long QELSSOCredential::SetCredentialApplicationID(const QELUnicodeString& applicationID) {
  return CopyText(_credentialApplicationID, applicationID);
}
