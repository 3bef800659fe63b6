// SPDX-License-Identifier: MIT
/// @file
/// SSOCredentialDescriptor: the handle of a credential descriptor that lives
/// in a component.
#ifndef MIRAVEX_SSO_CREDENTIAL_DESCRIPTOR_H
#define MIRAVEX_SSO_CREDENTIAL_DESCRIPTOR_H

#include "MiravexCoreExport.h"
#include "QELBaseUnknown.h"
#include "QELUnicodeString.h"
#include "SSOCredentialDescriptorItf.h"

/// Holds at most one component implementing SSOCredentialDescriptorItf, made
/// through QELJWSUtilities::CreateComponent ("SSOCredentialDescriptor" in
/// "MiravexCore") the first time an operation needs it, and owns one reference
/// to it. Get and Set pass their argument unchanged to the component and
/// return its result; when no component can be made they return E_FAIL, and
/// the next operation asks the factory again. Copies hold a clone of the
/// source's component. A handle is used by one thread at a time, its const
/// operations included (they may make the component).
class MIRAVEXCORE_API SSOCredentialDescriptor : public QELBaseUnknown {
 public:
  /// Without a component; the factory is not asked.
  SSOCredentialDescriptor();
  /// Gives the source its component if it has none, then holds a clone of it
  /// (without a component when none can be made).
  SSOCredentialDescriptor(const SSOCredentialDescriptor& source);
  ~SSOCredentialDescriptor() override;
  /// Clones the source's component, then releases the former one.
  SSOCredentialDescriptor& operator=(const SSOCredentialDescriptor& source);

  /// The component's IsEqualValue answer unchanged (0 when this handle cannot
  /// get a component); `other` is not given a component.
  int operator==(const SSOCredentialDescriptor& other) const;
  /// Exactly 1 or 0.
  int operator!=(const SSOCredentialDescriptor& other) const;

  /// 1 or 0; 0 for a handle without a component, which is not made here.
  virtual unsigned char IsNullValue();
  /// The component's SetNullValue result, as for Get and Set.
  virtual long SetNullValue();

  /// @{
  /// The hidden flag.
  long GetHiddenState(unsigned char& hiddenState);
  long SetHiddenState(unsigned char hiddenState);
  /// @}
  /// @{
  /// The descriptor's name.
  long GetName(QELUnicodeString& name);
  long SetName(const QELUnicodeString& name);
  /// @}
  /// @{
  /// The password flag.
  long GetPasswordState(unsigned char& passwordState);
  long SetPasswordState(unsigned char passwordState);
  /// @}
  /// @{
  /// The descriptor's type.
  long GetType(QELUnicodeString& type);
  long SetType(const QELUnicodeString& type);
  /// @}
  /// @{
  /// The validator text.
  long GetValidator(QELUnicodeString& validator);
  long SetValidator(const QELUnicodeString& validator);
  /// @}

 private:
  long _Instantiate();

  mutable SSOCredentialDescriptorItf* _component;
};

#endif  // MIRAVEX_SSO_CREDENTIAL_DESCRIPTOR_H
