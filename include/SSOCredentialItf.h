// SPDX-License-Identifier: MIT
/// @file
/// SSOCredentialItf: the component interface of a credential whose value lives
/// in a component.
#ifndef MIRAVEX_SSO_CREDENTIAL_ITF_H
#define MIRAVEX_SSO_CREDENTIAL_ITF_H

#include "MiravexCoreExport.h"
#include "QELBaseUnknown.h"
#include "QELMetaClass.h"
#include "QELUnicodeString.h"

class SSOCredentialDescriptor;

/// The interface identifier of SSOCredentialItf, {DF9BCDD5-8163-44B3-8B9B-3318364A03F1}.
extern MIRAVEXCORE_API GUID IID_SSOCredentialItf;

/// A credential held by a component: the fields of QELSSOCredential behind
/// Get and Set operations, plus cloning, comparison and a null state. The
/// library implements none of it; components made through the component
/// factory do. Results are the component's own.
class MIRAVEXCORE_API SSOCredentialItf : public QELBaseUnknown {
 public:
  SSOCredentialItf();
  /// @{
  /// As for QELBaseUnknown: no reference count is copied.
  SSOCredentialItf(const SSOCredentialItf& other);
  SSOCredentialItf& operator=(const SSOCredentialItf& other);
  /// @}
  ~SSOCredentialItf() override;

  /// The interface's metaclass, made and entered in the dictionary on the
  /// first call (the library's load makes that call).
  static QELMetaClass* MetaObject();
  /// The interface identifier, IID_SSOCredentialItf.
  static const GUID& ClassId();
  /// The interface's name, "SSOCredentialItf".
  static const char* ClassName();

  /// A component holding a copy of this one's value; the caller owns one
  /// reference to it.
  virtual SSOCredentialItf* CloneValue() = 0;
  /// Nonzero when `other` (which may be null) holds an equal value.
  virtual int IsEqualValue(SSOCredentialItf* other) = 0;
  /// Nonzero when the component holds the null value.
  virtual unsigned char IsNullValue() = 0;
  /// Makes the component hold the null value.
  virtual long SetNullValue() = 0;
  /// @{
  /// The identifier of the application the credential serves.
  virtual long GetCredentialApplicationID(QELUnicodeString& applicationID) = 0;
  virtual long SetCredentialApplicationID(const QELUnicodeString& applicationID) = 0;
  /// @}
  /// @{
  /// The type of the application the credential serves.
  virtual long GetCredentialApplicationType(QELUnicodeString& applicationType) = 0;
  virtual long SetCredentialApplicationType(const QELUnicodeString& applicationType) = 0;
  /// @}
  /// @{
  /// The credential's name.
  virtual long GetCredentialName(QELUnicodeString& name) = 0;
  virtual long SetCredentialName(const QELUnicodeString& name) = 0;
  /// @}
  /// @{
  /// The credential's value.
  virtual long GetCredentialValue(QELUnicodeString& value) = 0;
  virtual long SetCredentialValue(const QELUnicodeString& value) = 0;
  /// @}
  /// @{
  /// The credential's descriptor, through the handle `descriptor`.
  virtual long GetDescriptor(SSOCredentialDescriptor& descriptor) = 0;
  virtual long SetDescriptor(SSOCredentialDescriptor& descriptor) = 0;
  /// @}
  /// @{
  /// The credential's owner.
  virtual long GetOwner(QELUnicodeString& owner) = 0;
  virtual long SetOwner(const QELUnicodeString& owner) = 0;
  /// @}

 private:
  static QELMetaClass* meta_object;
};

#endif  // MIRAVEX_SSO_CREDENTIAL_ITF_H
