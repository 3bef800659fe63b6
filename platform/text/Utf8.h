// SPDX-License-Identifier: MIT
// UTF-8 text as a reader sees it: whether its bytes are well-formed, and the
// line and column of a byte, counting characters (code points). Display
// width is not counted here.
#ifndef QEL_TEXT_UTF8_H
#define QEL_TEXT_UTF8_H

#include <cstddef>
#include <string_view>

namespace qeltext {

inline constexpr std::size_t npos = std::string_view::npos;

// The offset of the first byte that does not start a well-formed UTF-8
// sequence (an overlong form, a surrogate, a code point above U+10FFFF, a
// truncated sequence or a stray byte), or npos when there is none.
std::size_t FindInvalidUtf8(std::string_view text) noexcept;

// A line and a column, both from 1.
struct Position {
  int line;
  int column;
};

// Counts positions forward through one text, so that asking for positions in
// increasing order costs one pass over it. Lines end at a line feed, a
// carriage return and line feed (one line end, whose line feed is at the
// position of its carriage return), or a lone carriage return; columns count
// code points, so a combining mark is a column of its own.
class PositionCounter {
 public:
  explicit PositionCounter(std::string_view text) noexcept : _text(text) {}

  // The position of the byte at `offset` (the end of the text beyond it). An
  // offset before the last one asked for starts the count again.
  Position At(std::size_t offset) noexcept;

 private:
  std::string_view _text;
  std::size_t _counted = 0;  // _position is that of this offset
  Position _position{1, 1};
};

// The position of the byte at `offset`, counted as PositionCounter counts.
Position PositionOf(std::string_view text, std::size_t offset) noexcept;

// The position, from 1, of the character (code point) that the byte at
// `offset` begins, counted over the whole text whatever its line ends.
std::size_t CharacterAt(std::string_view text, std::size_t offset) noexcept;

}  // namespace qeltext

#endif  // QEL_TEXT_UTF8_H
