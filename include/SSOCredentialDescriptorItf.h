// SPDX-License-Identifier: MIT
/// @file
/// SSOCredentialDescriptorItf: the component interface of a credential
/// descriptor whose value lives in a component.
#ifndef MIRAVEX_SSO_CREDENTIAL_DESCRIPTOR_ITF_H
#define MIRAVEX_SSO_CREDENTIAL_DESCRIPTOR_ITF_H

#include "MiravexCoreExport.h"
#include "QELBaseUnknown.h"
#include "QELMetaClass.h"
#include "QELUnicodeString.h"

/// The interface identifier of SSOCredentialDescriptorItf, {9C5FBC93-AADD-4D48-90BF-A46738945493}.
extern MIRAVEXCORE_API GUID IID_SSOCredentialDescriptorItf;

/// A descriptor held by a component: the fields of QELSSOCredentialDescriptor
/// behind Get and Set operations (the flag setters take the byte by value),
/// plus cloning, comparison and a null state. Implemented by components made
/// through the component factory, never by the library.
class MIRAVEXCORE_API SSOCredentialDescriptorItf : public QELBaseUnknown {
 public:
  SSOCredentialDescriptorItf();
  /// @{
  /// As for QELBaseUnknown: no reference count is copied.
  SSOCredentialDescriptorItf(const SSOCredentialDescriptorItf& other);
  SSOCredentialDescriptorItf& operator=(const SSOCredentialDescriptorItf& other);
  /// @}
  ~SSOCredentialDescriptorItf() override;

  /// The interface's metaclass, made and entered in the dictionary on the
  /// first call (the library's load makes that call).
  static QELMetaClass* MetaObject();
  /// The interface identifier, IID_SSOCredentialDescriptorItf.
  static const GUID& ClassId();
  /// The interface's name, "SSOCredentialDescriptorItf".
  static const char* ClassName();

  /// A component holding a copy of this one's value; the caller owns one
  /// reference to it.
  virtual SSOCredentialDescriptorItf* CloneValue() = 0;
  /// Nonzero when `other` (which may be null) holds an equal value.
  virtual int IsEqualValue(SSOCredentialDescriptorItf* other) = 0;
  /// Nonzero when the component holds the null value.
  virtual unsigned char IsNullValue() = 0;
  /// Makes the component hold the null value.
  virtual long SetNullValue() = 0;
  /// @{
  /// The hidden flag.
  virtual long GetHiddenState(unsigned char& hiddenState) = 0;
  virtual long SetHiddenState(unsigned char hiddenState) = 0;
  /// @}
  /// @{
  /// The descriptor's name.
  virtual long GetName(QELUnicodeString& name) = 0;
  virtual long SetName(const QELUnicodeString& name) = 0;
  /// @}
  /// @{
  /// The password flag.
  virtual long GetPasswordState(unsigned char& passwordState) = 0;
  virtual long SetPasswordState(unsigned char passwordState) = 0;
  /// @}
  /// @{
  /// The descriptor's type.
  virtual long GetType(QELUnicodeString& type) = 0;
  virtual long SetType(const QELUnicodeString& type) = 0;
  /// @}
  /// @{
  /// The validator text.
  virtual long GetValidator(QELUnicodeString& validator) = 0;
  virtual long SetValidator(const QELUnicodeString& validator) = 0;
  /// @}

 private:
  static QELMetaClass* meta_object;
};

#endif  // MIRAVEX_SSO_CREDENTIAL_DESCRIPTOR_ITF_H
