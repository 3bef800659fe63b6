// SPDX-License-Identifier: MIT
// QELListValQELUnicodeString: an ordered list of texts.
#include "QELListValQELUnicodeString.h"

#include <cassert>

// Keeps texts in insertion order in one vector and hands them out by positions that run from 1 to
// Size(), so position 1 is element 0.
QELListValQELUnicodeString::QELListValQELUnicodeString() = default;
QELListValQELUnicodeString::QELListValQELUnicodeString(const QELListValQELUnicodeString& other) =
    default;
QELListValQELUnicodeString& QELListValQELUnicodeString::operator=(
    const QELListValQELUnicodeString& other) = default;
QELListValQELUnicodeString::~QELListValQELUnicodeString() = default;

void QELListValQELUnicodeString::Append(const QELUnicodeString& text) { _items.push_back(text); }

int QELListValQELUnicodeString::Size() const noexcept { return static_cast<int>(_items.size()); }

const QELUnicodeString& QELListValQELUnicodeString::operator[](int position) const {
  assert(position >= 1 && position <= Size() && "position out of range");
  return _items[static_cast<std::size_t>(position - 1)];
}

// The reference points into the vector's own storage, so an Append that reallocates, or RemoveAll,
// ends its validity; fetch it again after either.
QELUnicodeString& QELListValQELUnicodeString::operator[](int position) {
  assert(position >= 1 && position <= Size() && "position out of range");
  return _items[static_cast<std::size_t>(position - 1)];
}

void QELListValQELUnicodeString::RemoveAll() noexcept { _items.clear(); }
