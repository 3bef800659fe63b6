// SPDX-License-Identifier: MIT
/// @file
/// SSOCredential: the handle of a credential that lives in a component.
#ifndef MIRAVEX_SSO_CREDENTIAL_H
#define MIRAVEX_SSO_CREDENTIAL_H

#include "MiravexCoreExport.h"
#include "QELBaseUnknown.h"
#include "QELUnicodeString.h"
#include "SSOCredentialDescriptor.h"
#include "SSOCredentialItf.h"

/// Holds at most one component implementing SSOCredentialItf, made through
/// QELJWSUtilities::CreateComponent ("SSOCredential" in "MiravexCore") the
/// first time an operation needs it, and owns one reference to it. Get and Set
/// pass their argument unchanged to the component and return its result; when
/// no component can be made they return E_FAIL, and the next operation asks the
/// factory again. Copies hold a clone of the source's component. A handle is
/// used by one thread at a time, its const operations included (they may make
/// the component).
class MIRAVEXCORE_API SSOCredential : public QELBaseUnknown {
 public:
  /// Without a component; the factory is not asked.
  SSOCredential();
  /// Gives the source its component if it has none, then holds a clone of it
  /// (without a component when none can be made).
  SSOCredential(const SSOCredential& source);
  ~SSOCredential() override;
  /// Clones the source's component, then releases the former one.
  SSOCredential& operator=(const SSOCredential& source);

  /// The component's IsEqualValue answer unchanged (0 when this handle cannot
  /// get a component); `other` is not given a component.
  int operator==(const SSOCredential& other) const;
  /// Exactly 1 or 0.
  int operator!=(const SSOCredential& other) const;

  /// 1 or 0; 0 for a handle without a component, which is not made here.
  virtual unsigned char IsNullValue();
  /// The component's SetNullValue result, as for Get and Set.
  virtual long SetNullValue();

  /// @{
  /// The identifier of the application the credential serves.
  long GetCredentialApplicationID(QELUnicodeString& applicationID);
  long SetCredentialApplicationID(const QELUnicodeString& applicationID);
  /// @}
  /// @{
  /// The type of the application the credential serves.
  long GetCredentialApplicationType(QELUnicodeString& applicationType);
  long SetCredentialApplicationType(const QELUnicodeString& applicationType);
  /// @}
  /// @{
  /// The credential's name.
  long GetCredentialName(QELUnicodeString& name);
  long SetCredentialName(const QELUnicodeString& name);
  /// @}
  /// @{
  /// The credential's value.
  long GetCredentialValue(QELUnicodeString& value);
  long SetCredentialValue(const QELUnicodeString& value);
  /// @}
  /// @{
  /// Passes the descriptor handle itself to the component.
  long GetDescriptor(SSOCredentialDescriptor& descriptor);
  long SetDescriptor(SSOCredentialDescriptor& descriptor);
  /// @}
  /// @{
  /// The credential's owner.
  long GetOwner(QELUnicodeString& owner);
  long SetOwner(const QELUnicodeString& owner);
  /// @}

 private:
  long _Instantiate();

  mutable SSOCredentialItf* _component;
};

#endif  // MIRAVEX_SSO_CREDENTIAL_H
