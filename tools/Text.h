// Text checks and conversions the tool needs: UTF-8 validity, what a
// credential file can carry back unchanged, and escaping for display.
#ifndef SSOCRED_TEXT_H
#define SSOCRED_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "QELUnicodeString.h"

namespace ssocred {

// Whether `bytes` is valid UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF); on failure `badOffset` is the offset of the first bad
// byte.
bool IsValidUtf8(std::string_view bytes, std::size_t& badOffset);

// Why the XML form cannot carry `text` (valid UTF-8) back unchanged, or
// empty when it can, naming the first offending character and its position
// (from 1, in characters). Attribute texts may hold no tab or line feed (read
// back as spaces); no text may hold a carriage return (read back as a line
// feed) or a character outside XML 1.0's Char production (the controls below
// U+0020 other than tab, line feed and carriage return, U+FFFE, U+FFFF).
std::string WhyNotStorable(std::string_view text, bool isAttribute);

// The text with backslash, tab, line feed, carriage return and the other
// control characters written as escapes, so that one field stays on one line
// and in one column.
std::string Escaped(std::string_view text);

// The number of characters (code points) in valid UTF-8.
std::size_t DisplayWidth(std::string_view text);

inline std::string ToStd(const QELUnicodeString& text) {
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

// The line and column (from 1, in characters) of byte `offset` of UTF-8
// `bytes`; a byte order mark at the start takes no column.
void LineAndColumn(std::string_view bytes, std::size_t offset, int& line, int& column);

// The position (from 1, in characters) of byte `offset` of UTF-8 `bytes`.
std::size_t CharacterPosition(std::string_view bytes, std::size_t offset);

}  // namespace ssocred

#endif  // SSOCRED_TEXT_H
