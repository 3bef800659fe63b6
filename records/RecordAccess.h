// SPDX-License-Identifier: MIT
// In-place access to the members of the records, for the library's writers
// and list operations, which would otherwise copy every text out with a
// getter.
#ifndef MIRAVEX_RECORDS_RECORD_ACCESS_H
#define MIRAVEX_RECORDS_RECORD_ACCESS_H

#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"

namespace miravex {

// Each function returns the member itself, valid as long as the record is.
struct RecordAccess {
  static const QELSSOCredentialDescriptor& Descriptor(const QELSSOCredential& c) noexcept {
    return c._descriptor;
  }
  static const QELUnicodeString& Owner(const QELSSOCredential& c) noexcept { return c._owner; }
  static const QELUnicodeString& CredentialName(const QELSSOCredential& c) noexcept {
    return c._credentialName;
  }
  static const QELUnicodeString& CredentialValue(const QELSSOCredential& c) noexcept {
    return c._credentialValue;
  }
  static const QELUnicodeString& ApplicationType(const QELSSOCredential& c) noexcept {
    return c._credentialApplicationType;
  }
  static const QELUnicodeString& ApplicationID(const QELSSOCredential& c) noexcept {
    return c._credentialApplicationID;
  }

  static const QELUnicodeString& Validator(const QELSSOCredentialDescriptor& d) noexcept {
    return d._validator;
  }
  static const QELUnicodeString& Name(const QELSSOCredentialDescriptor& d) noexcept {
    return d._name;
  }
  static const QELUnicodeString& Type(const QELSSOCredentialDescriptor& d) noexcept {
    return d._type;
  }
  static unsigned char PasswordState(const QELSSOCredentialDescriptor& d) noexcept {
    return d._passwordState;
  }
  static unsigned char HiddenState(const QELSSOCredentialDescriptor& d) noexcept {
    return d._hiddenState;
  }

  // The members that the element reader writes in place.
  static QELSSOCredentialDescriptor& Descriptor(QELSSOCredential& c) noexcept {
    return c._descriptor;
  }
  static QELUnicodeString& Owner(QELSSOCredential& c) noexcept { return c._owner; }
  static QELUnicodeString& CredentialName(QELSSOCredential& c) noexcept {
    return c._credentialName;
  }
  static QELUnicodeString& CredentialValue(QELSSOCredential& c) noexcept {
    return c._credentialValue;
  }
  static QELUnicodeString& ApplicationType(QELSSOCredential& c) noexcept {
    return c._credentialApplicationType;
  }
  static QELUnicodeString& ApplicationID(QELSSOCredential& c) noexcept {
    return c._credentialApplicationID;
  }
  static QELUnicodeString& Validator(QELSSOCredentialDescriptor& d) noexcept {
    return d._validator;
  }
  static QELUnicodeString& Name(QELSSOCredentialDescriptor& d) noexcept { return d._name; }
  static QELUnicodeString& Type(QELSSOCredentialDescriptor& d) noexcept { return d._type; }
};

}  // namespace miravex

#endif  // MIRAVEX_RECORDS_RECORD_ACCESS_H
