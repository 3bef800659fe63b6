// SPDX-License-Identifier: MIT
// The UTF-8 bytes of code points, for tests that build text character by
// character.
#ifndef MIRAVEX_TESTS_ENCODE_UTF8_H
#define MIRAVEX_TESTS_ENCODE_UTF8_H

#include <initializer_list>
#include <string>

namespace miravex_test {

// The one to four bytes of `c`. Nothing is checked: a surrogate is encoded
// like any other code point, for tests that feed such text on purpose.
inline std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

inline std::string EncodeUtf8(std::initializer_list<char32_t> codePoints) {
  std::string out;
  for (char32_t c : codePoints) out += EncodeUtf8(c);
  return out;
}

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_ENCODE_UTF8_H
