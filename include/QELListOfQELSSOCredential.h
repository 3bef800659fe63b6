// SPDX-License-Identifier: MIT
/// @file
/// QELListOfQELSSOCredential: the list handle callers pass credentials around
/// in, with its array XML form.
#ifndef MIRAVEX_QEL_LIST_OF_QEL_SSO_CREDENTIAL_H
#define MIRAVEX_QEL_LIST_OF_QEL_SSO_CREDENTIAL_H

#include "MiravexCoreExport.h"
#include "QELListValQELSSOCredential.h"
#include "QELSSOCredential.h"
#include "QELUnicodeString.h"

/// A handle that owns one QELListValQELSSOCredential; its const operations
/// read that list, under that list's rule for threads. When there is no
/// memory for the inner list the handle behaves as an empty list that cannot
/// grow (operator[] then has no valid position), and ConvertToString fails.
class MIRAVEXCORE_API QELListOfQELSSOCredential {
 public:
  /// An empty list.
  QELListOfQELSSOCredential();
  /// A list of copies of `other`'s credentials.
  QELListOfQELSSOCredential(const QELListOfQELSSOCredential& other);
  /// Reads the array text: each element child of the root named SSOCredential
  /// is read with QELSSOCredential::ReadFromNode into a fresh credential and
  /// appended, also when the element lacks a required attribute (it then holds
  /// what was read before it). Text that does not parse gives an empty list,
  /// and so does running out of memory anywhere in the read. `text` is not
  /// changed.
  explicit QELListOfQELSSOCredential(QELUnicodeString& text);
  ~QELListOfQELSSOCredential();
  /// Copies of `other`'s credentials replace this list's. A handle without
  /// inner list assigned from makes this one empty; one assigned to tries
  /// again for an inner list of its own.
  QELListOfQELSSOCredential& operator=(const QELListOfQELSSOCredential& other);

  /// Appends a copy of `credential`, as QELListValQELSSOCredential::Append
  /// does; nothing for a handle without inner list.
  void Append(const QELSSOCredential& credential);
  /// The number of positions; 0 for a handle without inner list.
  int Size() const;
  /// The stored credential itself, writable although the handle is const. The
  /// position must lie from 1 to Size(), as for QELListValQELSSOCredential
  /// (checked by an assert in debug builds); a handle without inner list has
  /// no valid position.
  QELSSOCredential& operator[](int position) const;
  /// The first position from `start` whose credential's CredentialName equals
  /// `name` byte for byte, else 0. A start below 1 counts as 1; one beyond
  /// Size() finds nothing.
  int Locate(const QELUnicodeString& name, int start) const;
  /// Destroys the first credential equal to `credential`, searching from
  /// position 1; returns its former position, or 0.
  int RemoveValue(const QELSSOCredential& credential);
  /// Destroys every credential and gives back the list's storage.
  void RemoveAll();

  /// Appends the array text to `text`: `<ArrayOfSSOCredential>`, then a line
  /// feed and the element of each credential, then `</ArrayOfSSOCredential>`.
  /// E_FAIL, after the opening tag, when the handle holds no inner list;
  /// E_OUTOFMEMORY, with `text` as it was, when memory runs out. Each
  /// element is QELSSOCredential::ConvertToString's, and the same characters
  /// do not read back; one credential holding a character that XML 1.0 does
  /// not allow makes the parsing constructor give an empty list.
  long ConvertToString(QELUnicodeString& text);

 private:
  QELListValQELSSOCredential* _list;
};

#endif  // MIRAVEX_QEL_LIST_OF_QEL_SSO_CREDENTIAL_H
