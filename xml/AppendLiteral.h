// SPDX-License-Identifier: MIT
// Appending a string literal to a text without measuring it at run time, and
// literals joined into one at compile time.
#ifndef MIRAVEX_XML_APPEND_LITERAL_H
#define MIRAVEX_XML_APPEND_LITERAL_H

#include <cstddef>
#include <string_view>

#include "QELUnicodeString.h"

namespace miravex {

template <std::size_t N>
QELUnicodeString& AppendLiteral(QELUnicodeString& out, const char (&literal)[N]) {
  return out.Append(literal, N - 1);
}

// A text of N - 1 bytes and its NUL, made at compile time by Join.
template <std::size_t N>
struct JoinedText {
  char text[N] = {};
  static constexpr std::size_t size() noexcept { return N - 1; }
  constexpr std::string_view view() const noexcept { return std::string_view(text, N - 1); }
};

namespace detail {
constexpr void CopyPart(char* to, std::size_t& at, const char* from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) to[at++] = from[i];
}
}  // namespace detail

// The literals (or character arrays ending in their NUL) one after another.
template <std::size_t... Ns>
constexpr JoinedText<(Ns + ... + 1) - sizeof...(Ns)> Join(const char (&... parts)[Ns]) {
  JoinedText<(Ns + ... + 1) - sizeof...(Ns)> joined;
  std::size_t at = 0;
  (detail::CopyPart(joined.text, at, parts, Ns - 1), ...);
  return joined;
}

template <std::size_t N>
QELUnicodeString& AppendLiteral(QELUnicodeString& out, const JoinedText<N>& joined) {
  return out.Append(joined.text, N - 1);
}

}  // namespace miravex

#endif  // MIRAVEX_XML_APPEND_LITERAL_H
