// SPDX-License-Identifier: MIT
/// @file
/// QELListValSSOCredentialDescriptor: an owning, ordered list of descriptor handles.
#ifndef MIRAVEX_QEL_LIST_VAL_SSO_CREDENTIAL_DESCRIPTOR_H
#define MIRAVEX_QEL_LIST_VAL_SSO_CREDENTIAL_DESCRIPTOR_H

#include "MiravexCoreExport.h"
#include "QELRawCollPV.h"
#include "SSOCredentialDescriptor.h"

/// An ordered list of SSOCredentialDescriptor handles with value semantics. The list
/// keeps its own heap copies (copying a handle clones its component) and
/// destroys them when they leave, from the last position to the first.
/// Comparisons use the handles' own operators, so they may make components;
/// any nonzero answer of operator== counts as equal. A position whose copy
/// could not be allocated reads as a handle without a component. Like a
/// handle, the list is used by one thread at a time, its const operations
/// included: Locate and the comparisons may make components, and may store a
/// handle at a position whose copy was not made.
class MIRAVEXCORE_API QELListValSSOCredentialDescriptor : public QELCollecRoot {
 public:
  QELListValSSOCredentialDescriptor();
  /// Empty; `capacity` positions are reserved.
  explicit QELListValSSOCredentialDescriptor(int capacity);
  /// As the one-argument form; the second number is not used.
  QELListValSSOCredentialDescriptor(int capacity, int unused);
  /// Copies of `other`'s handles, in order. Copying stops at the first
  /// position that finds no room in the list.
  QELListValSSOCredentialDescriptor(const QELListValSSOCredentialDescriptor& other);
  ~QELListValSSOCredentialDescriptor();
  /// Copies of `other`'s handles replace this list's, as the copy constructor
  /// makes them; a list assigned to itself does not change.
  QELListValSSOCredentialDescriptor& operator=(const QELListValSSOCredentialDescriptor& other);

  /// Appends a copy of `descriptor` after the last position; nothing when there is
  /// no room for the position.
  void Append(const SSOCredentialDescriptor& descriptor);
  /// The number of positions.
  int Size() const;
  /// @{
  /// The handle at `position`, from 1 to Size(); the writable form is the
  /// stored handle itself.
  const SSOCredentialDescriptor& operator[](int position) const;
  SSOCredentialDescriptor& operator[](int position);
  /// @}
  /// The first position from `start` whose handle compares equal to
  /// `descriptor` (the stored handle on the left), else 0. A start below 1
  /// counts as 1; one beyond Size() finds nothing.
  int Locate(const SSOCredentialDescriptor& descriptor, int start) const;
  /// Destroys the first handle that compares equal to `descriptor`, searching
  /// from position 1; returns its former position, or 0.
  int RemoveValue(const SSOCredentialDescriptor& descriptor);
  /// Destroys the handle at `position`, from 1 to Size().
  void RemovePosition(int position);
  /// Destroys every handle, from the last position to the first.
  void RemoveAll(QELCollec::MemoryHandling handling);
  /// @{
  /// Exactly 1 or 0. Lists are equal when they hold as many handles and the
  /// handles' operator!= (this list's handle on the left) finds no pair that
  /// differs; a list is always equal to itself.
  int operator==(const QELListValSSOCredentialDescriptor& other) const;
  int operator!=(const QELListValSSOCredentialDescriptor& other) const;
  /// @}
  /// Assigns the handle at each position p to array[p - 1].
  void Array(SSOCredentialDescriptor* array) const;

 private:
  // Const operations read a position whose copy was not made by storing a
  // handle there.
  mutable QELRawCollPV _items;
};

#endif  // MIRAVEX_QEL_LIST_VAL_SSO_CREDENTIAL_DESCRIPTOR_H
