// SPDX-License-Identifier: MIT
/// @file
/// QELSSOCredentialDescriptor: the value record that names, types and validates
/// a credential.
#ifndef MIRAVEX_QEL_SSO_CREDENTIAL_DESCRIPTOR_H
#define MIRAVEX_QEL_SSO_CREDENTIAL_DESCRIPTOR_H

#include "MiravexCoreExport.h"
#include "QELUnicodeString.h"

namespace miravex {
struct RecordAccess;
}  // namespace miravex

/// A credential's descriptor: three free texts and two flag bytes. The record
/// stores what it is given and checks nothing. Get accessors overwrite their
/// argument with a copy of the member, Set accessors copy the argument in; each
/// returns S_OK or E_OUTOFMEMORY. The flags keep any byte value: only the XML
/// writer folds every nonzero byte into "true".
class MIRAVEXCORE_API QELSSOCredentialDescriptor {
 public:
  /// Empty texts and both flags 0.
  QELSSOCredentialDescriptor();
  /// A copy of `other`'s members; a default descriptor when there is no
  /// memory for its texts.
  QELSSOCredentialDescriptor(const QELSSOCredentialDescriptor& other);
  ~QELSSOCredentialDescriptor();
  /// Copies `other`'s members in; an assignment that finds no memory leaves
  /// the descriptor as it was.
  QELSSOCredentialDescriptor& operator=(const QELSSOCredentialDescriptor& other);

  /// @{
  /// Exactly 1 or 0. Members compared: Validator, Name, Type, PasswordState,
  /// HiddenState (the flags as raw bytes).
  int operator==(const QELSSOCredentialDescriptor& other) const;
  int operator!=(const QELSSOCredentialDescriptor& other) const;
  /// @}

  /// @{
  /// The validator text.
  long GetValidator(QELUnicodeString& validator);
  long SetValidator(const QELUnicodeString& validator);
  /// @}
  /// @{
  /// The descriptor's name.
  long GetName(QELUnicodeString& name);
  long SetName(const QELUnicodeString& name);
  /// @}
  /// @{
  /// The descriptor's type.
  long GetType(QELUnicodeString& type);
  long SetType(const QELUnicodeString& type);
  /// @}
  /// @{
  /// The password flag, any byte value.
  long GetPasswordState(unsigned char& passwordState);
  long SetPasswordState(const unsigned char& passwordState);
  /// @}
  /// @{
  /// The hidden flag, any byte value.
  long GetHiddenState(unsigned char& hiddenState);
  long SetHiddenState(const unsigned char& hiddenState);
  /// @}

  /// Replaces the content of `text` with this descriptor's element text.
  /// S_OK; E_OUTOFMEMORY, with `text` left empty, when memory runs out. The
  /// texts are written as QELSSOCredential::ConvertToString
  /// writes its attributes, and the same characters do not read back.
  long ConvertToString(QELUnicodeString& text);

 private:
  // The library's writers and list operations read the members in place.
  friend struct miravex::RecordAccess;

  QELUnicodeString _validator;
  QELUnicodeString _name;
  QELUnicodeString _type;
  unsigned char _passwordState;
  unsigned char _hiddenState;
};

#endif  // MIRAVEX_QEL_SSO_CREDENTIAL_DESCRIPTOR_H
