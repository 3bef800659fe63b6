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

// Why the XML form cannot carry `text` back unchanged, or empty when it can.
// Attribute texts may hold no tab or line feed (read back as spaces); no text
// may hold a carriage return (read back as a line feed) or any other
// character below U+0020 (XML 1.0 has no form for it).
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

}  // namespace ssocred

#endif  // SSOCRED_TEXT_H
