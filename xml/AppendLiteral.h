// SPDX-License-Identifier: MIT
// Appending a string literal to a text without measuring it at run time.
#ifndef MIRAVEX_XML_APPEND_LITERAL_H
#define MIRAVEX_XML_APPEND_LITERAL_H

#include <cstddef>

#include "QELUnicodeString.h"

namespace miravex {

template <std::size_t N>
QELUnicodeString& AppendLiteral(QELUnicodeString& out, const char (&literal)[N]) {
  return out.Append(literal, N - 1);
}

}  // namespace miravex

#endif  // MIRAVEX_XML_APPEND_LITERAL_H
