// SPDX-License-Identifier: MIT
/// @file
/// QELSSOCredential: the value record of one single-sign-on credential.
#ifndef MIRAVEX_QEL_SSO_CREDENTIAL_H
#define MIRAVEX_QEL_SSO_CREDENTIAL_H

#include "MiravexCoreExport.h"
#include "QELIDOMNode.h"
#include "QELSSOCredentialDescriptor.h"
#include "QELUnicodeString.h"

namespace miravex {
struct RecordAccess;
}  // namespace miravex

/// One credential: its descriptor (held by value), owner, name, value and the
/// type and identifier of the application it serves. The record stores what it
/// is given and checks nothing. Get accessors overwrite their argument with a
/// copy of the member, Set accessors copy the argument in; each returns S_OK
/// or E_OUTOFMEMORY. Only GetCredentialName and GetCredentialValue can be
/// called on a const credential.
class MIRAVEXCORE_API QELSSOCredential {
 public:
  /// A default descriptor and empty texts.
  QELSSOCredential();
  /// A copy of `other`'s members; a default credential when there is no
  /// memory for them.
  QELSSOCredential(const QELSSOCredential& other);
  ~QELSSOCredential();
  /// Copies `other`'s members in; an assignment that finds no memory leaves
  /// the credential as it was.
  QELSSOCredential& operator=(const QELSSOCredential& other);

  /// @{
  /// Exactly 1 or 0. Members compared, stopping at the first difference:
  /// CredentialApplicationID, CredentialApplicationType, CredentialName,
  /// CredentialValue, Descriptor, Owner.
  int operator==(const QELSSOCredential& other) const;
  int operator!=(const QELSSOCredential& other) const;
  /// @}

  /// @{
  /// The whole descriptor is copied out or in.
  long GetDescriptor(QELSSOCredentialDescriptor& descriptor);
  long SetDescriptor(const QELSSOCredentialDescriptor& descriptor);
  /// @}
  /// @{
  /// The credential's owner.
  long GetOwner(QELUnicodeString& owner);
  long SetOwner(const QELUnicodeString& owner);
  /// @}
  /// @{
  /// The credential's name, by which lists find it.
  long GetCredentialName(QELUnicodeString& name) const;
  long SetCredentialName(const QELUnicodeString& name);
  /// @}
  /// @{
  /// The credential's value.
  long GetCredentialValue(QELUnicodeString& value) const;
  long SetCredentialValue(const QELUnicodeString& value);
  /// @}
  /// @{
  /// The type of the application the credential serves.
  long GetCredentialApplicationType(QELUnicodeString& applicationType);
  long SetCredentialApplicationType(const QELUnicodeString& applicationType);
  /// @}
  /// @{
  /// The identifier of the application the credential serves.
  long GetCredentialApplicationID(QELUnicodeString& applicationID);
  long SetCredentialApplicationID(const QELUnicodeString& applicationID);
  /// @}

  /// Replaces the content of `text` with this credential's element text, its
  /// descriptor element first, then the value. S_OK; E_OUTOFMEMORY, with
  /// `text` left empty, when memory runs out. Every text is
  /// written as it is, with & < > " and ' escaped, so not every text reads
  /// back unchanged. In the attributes (every field but the value) TAB, LF and
  /// CR read back as a space, and CR LF as one space; in the value CR reads
  /// back as LF, and CR LF as one LF. A field holding a character that XML 1.0
  /// does not allow (below U+0020 other than TAB, LF and CR; U+FFFE, U+FFFF) or
  /// bytes that are not UTF-8 is written all the same, and the readers then
  /// refuse the whole element.
  long ConvertToString(QELUnicodeString& text);

  /// Reads a credential element into `credential` in place: the attributes
  /// "applicationID", "applicationType", "name" and "owner" (all required, read
  /// in that order), the last child element named SSOCredentialDescriptor and
  /// the last text child. Members the element does not supply keep their
  /// values. S_OK when read to the end, and at once when `node` is not an
  /// element; E_FAIL when a required attribute is missing or the DOM fails,
  /// and E_OUTOFMEMORY when memory runs out, with what was read before the
  /// failure kept; E_FAIL, touching nothing, for an empty `node`.
  static long ReadFromNode(QELIDOMNode_var& node, QELSSOCredential& credential);

  /// Parses `text` and reads its root element with ReadFromNode, returning
  /// that result. A declaration is put in front of a copy of the text unless it
  /// begins with one of its own (a leading UTF-8 byte order mark is dropped
  /// first). E_FAIL, with `credential` untouched, when the text is not
  /// well-formed XML, which includes text holding a character that XML 1.0
  /// does not allow (see ConvertToString); E_OUTOFMEMORY, also untouched, when
  /// memory runs out before the element is read.
  static long ReadFromString(const QELUnicodeString& text, QELSSOCredential& credential);

 private:
  // The library's writers and list operations read the members in place.
  friend struct miravex::RecordAccess;

  QELSSOCredentialDescriptor _descriptor;
  QELUnicodeString _owner;
  QELUnicodeString _credentialName;
  QELUnicodeString _credentialValue;
  QELUnicodeString _credentialApplicationType;
  QELUnicodeString _credentialApplicationID;
};

#endif  // MIRAVEX_QEL_SSO_CREDENTIAL_H
