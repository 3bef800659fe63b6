// SPDX-License-Identifier: MIT
// The UTF-8 check and the counting of lines and columns.
#include "Utf8.h"

#include <cstdint>
#include <cstring>

namespace qeltext {

std::size_t FindInvalidUtf8(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (;;) {
    // ASCII 32 bytes at a time, then 8, to the next byte that is not.
    for (; size - i >= 32; i += 32) {
      std::uint64_t words[4];
      std::memcpy(words, bytes + i, sizeof words);
      if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
    }
    for (; size - i >= 8; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (const std::uint64_t nonAscii = word & kHighBits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The word's first byte is its lowest.
        i += static_cast<std::size_t>(__builtin_ctzll(nonAscii)) / 8;
#endif
        break;
      }
    }
    while (i < size && bytes[i] < 0x80) ++i;
    if (i == size) return npos;
    const unsigned char lead = bytes[i];
    // Unicode's well-formed byte sequences: the second byte's range
    // depends on the first, the others are always 80..BF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong below U+10000
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return i;  // a continuation byte, C0, C1 or F5..FF
    }
    if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
}

Position PositionCounter::At(std::size_t offset) noexcept {
  if (offset > _text.size()) offset = _text.size();
  if (offset < _counted) {
    _counted = 0;
    _position = Position{1, 1};
  }
  for (; _counted < offset; ++_counted) {
    const char c = _text[_counted];
    if (c == '\n' || (c == '\r' && (_counted + 1 >= _text.size() || _text[_counted + 1] != '\n'))) {
      ++_position.line;
      _position.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != '\r') {
      ++_position.column;
    }
  }
  return _position;
}

Position PositionOf(std::string_view text, std::size_t offset) noexcept {
  return PositionCounter(text).At(offset);
}

std::size_t CharacterAt(std::string_view text, std::size_t offset) noexcept {
  std::size_t characters = 1;
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
  }
  return characters;
}

}  // namespace qeltext
