// SPDX-License-Identifier: MIT
/// @file
/// QELListValQELUnicodeString: an ordered list of texts.
#ifndef QEL_LIST_VAL_QEL_UNICODE_STRING_H
#define QEL_LIST_VAL_QEL_UNICODE_STRING_H

#include <vector>

#include "QELBaseExport.h"
#include "QELUnicodeString.h"

/// An ordered list of independent copies of texts. Positions run from 1 to
/// Size().
class QELBASE_API QELListValQELUnicodeString {
 public:
  QELListValQELUnicodeString();
  /// @{
  /// Copies of `other`'s texts, in order.
  QELListValQELUnicodeString(const QELListValQELUnicodeString& other);
  QELListValQELUnicodeString& operator=(const QELListValQELUnicodeString& other);
  /// @}
  ~QELListValQELUnicodeString();

  /// Appends a copy of `text` after the last position.
  void Append(const QELUnicodeString& text);
  /// The number of texts.
  int Size() const noexcept;
  /// @{
  /// The text at `position`, from 1 to Size().
  const QELUnicodeString& operator[](int position) const;
  QELUnicodeString& operator[](int position);
  /// @}
  /// Removes every text.
  void RemoveAll() noexcept;

 private:
  std::vector<QELUnicodeString> _items;
};

#endif  // QEL_LIST_VAL_QEL_UNICODE_STRING_H
