// SPDX-License-Identifier: MIT
// Copying a text where running out of memory must be reported, not thrown.
#ifndef MIRAVEX_RECORDS_COPY_TEXT_H
#define MIRAVEX_RECORDS_COPY_TEXT_H

#include <new>

#include "QELResult.h"
#include "QELUnicodeString.h"

namespace miravex {

// `to` becomes a copy of `from`: S_OK, or E_OUTOFMEMORY with `to` as it was
// (the string's assignment changes nothing when it throws).
inline long CopyText(QELUnicodeString& to, const QELUnicodeString& from) noexcept {
  try {
    to = from;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace miravex

#endif  // MIRAVEX_RECORDS_COPY_TEXT_H
