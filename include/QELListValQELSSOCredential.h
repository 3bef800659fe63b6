// SPDX-License-Identifier: MIT
/// @file
/// QELListValQELSSOCredential: an owning, ordered list of credential records.
#ifndef MIRAVEX_QEL_LIST_VAL_QEL_SSO_CREDENTIAL_H
#define MIRAVEX_QEL_LIST_VAL_QEL_SSO_CREDENTIAL_H

#include "MiravexCoreExport.h"
#include "QELRawCollPV.h"
#include "QELSSOCredential.h"

/// An ordered list of credentials with value semantics.
///
/// The list keeps its own heap copy of every credential given to it and
/// destroys it when it leaves. Stored credentials never move: references from
/// operator[] and addresses from Array(QELSSOCredential**) stay valid until
/// that credential leaves the list. Copies are made with a non-throwing
/// allocation; when one fails, its position holds no credential, Size() grows
/// all the same, and every operation reads that position as a
/// default-constructed credential (made there when first read, if memory
/// allows).
///
/// That first read stores into the list even from a const operation, so
/// const operations may be shared between threads only while every copy has
/// been made. Size() does not tell: a program that shares a list between
/// threads and may run out of memory reads it behind a lock of its own.
class MIRAVEXCORE_API QELListValQELSSOCredential : public QELCollecRoot {
 public:
  /// Compares two stored credentials: negative, zero or positive.
  typedef int (*Comparator)(QELSSOCredential*, QELSSOCredential*);

  QELListValQELSSOCredential();
  /// Empty; `capacity` positions are reserved.
  explicit QELListValQELSSOCredential(int capacity);
  /// As the one-argument form; the second number is not used.
  QELListValQELSSOCredential(int capacity, int unused);
  /// Copies of the `count` records of `array`, in order.
  QELListValQELSSOCredential(QELSSOCredential* array, int count);
  /// Copies of the records that the `count` entries of `array` point to, in
  /// order; null entries are skipped.
  QELListValQELSSOCredential(QELSSOCredential** array, int count);
  /// Copies of `other`'s credentials, in order. Copying stops at the first
  /// position that finds no room in the list.
  QELListValQELSSOCredential(const QELListValQELSSOCredential& other);
  /// Destroys the credentials from the last position to the first.
  ~QELListValQELSSOCredential();
  /// Copies of `other`'s credentials replace this list's, as the copy
  /// constructor makes them; a list assigned to itself does not change.
  QELListValQELSSOCredential& operator=(const QELListValQELSSOCredential& other);

  /// Appends a copy of `credential` after the last position; nothing when
  /// there is no room for the position.
  void Append(const QELSSOCredential& credential);
  /// The number of positions.
  int Size() const;
  /// Resizes to `size`: shrinking destroys the credentials beyond it, growing
  /// appends copies of `*fill` (default-constructed credentials when `fill` is
  /// null). A negative size changes nothing, and so does growing when there is
  /// no memory for the new positions.
  void Size(int size, const QELSSOCredential* fill);

  /// @{
  /// The credential at `position`, from 1 to Size(); the writable form is the
  /// stored credential itself.
  const QELSSOCredential& operator[](int position) const;
  QELSSOCredential& operator[](int position);
  /// @}

  /// The first position from `start` whose credential equals `credential`
  /// (the stored credential on the left), else 0. A start below 1 counts as
  /// 1; one beyond Size() finds nothing.
  int Locate(const QELSSOCredential& credential, int start) const;
  /// Destroys the first credential equal to `credential`, searching from
  /// position 1; returns its former position, or 0 when there is none.
  int RemoveValue(const QELSSOCredential& credential);
  /// Destroys the credential at `position`, from 1 to Size().
  void RemovePosition(int position);
  /// Destroys every credential, from the last position to the first.
  void RemoveAll(QELCollec::MemoryHandling handling);
  /// Destroys every credential equal to an earlier one, keeping the order of
  /// the rest; returns how many went.
  int RemoveDuplicates();

  /// @{
  /// Exactly 1 or 0. Lists are equal when they hold equal credentials in the
  /// same order.
  int operator==(const QELListValQELSSOCredential& other) const;
  int operator!=(const QELListValQELSSOCredential& other) const;
  /// @}

  /// The raw collections' Compare of the two lists with `compare`.
  static int Compare(const QELListValQELSSOCredential& a, const QELListValQELSSOCredential& b,
                     Comparator compare);
  /// Orders the credentials by `compare`; only their pointers move, and equal
  /// ones keep their order.
  void QuickSort(Comparator compare);

  /// Assigns the credential at each position p to array[p - 1]; the array
  /// holds at least Size() constructed records.
  void Array(QELSSOCredential* array) const;
  /// Stores in array[p - 1] the address of the credential at position p (null
  /// for a position whose copy could not be made); the list keeps owning them.
  void Array(QELSSOCredential** array) const;

 private:
  // The array reader reads each credential in place at its position, and the
  // handle's Locate by name reads the stored credentials in place.
  friend class QELListOfQELSSOCredential;

  // Reading a position that could not be copied may store a default
  // credential there, also from a const operation: two threads reading that
  // position at once race (see the class comment).
  mutable QELRawCollPV _items;
};

#endif  // MIRAVEX_QEL_LIST_VAL_QEL_SSO_CREDENTIAL_H
