// SPDX-License-Identifier: MIT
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

// Display functions. Code point classes follow the Unicode version named in
// UnicodeTables.h. Files are valid UTF-8 once read; should a byte that is not
// reach these functions, Escaped() writes it as \xHH, JsonQuoted() as
// \ufffd, DisplayWidth() counts one column, and TsvEscaped(), which works on
// bytes, keeps it.

// The text made safe for a terminal, so that one field stays on one line and
// in one column and cannot move the cursor, change colours or reorder what is
// around it: backslash, tab, line feed and carriage return as \\ \t \n \r;
// other C0 controls and DEL as \xHH (\x1B); C1 controls, the line and
// paragraph separators and the format characters (bidirectional embeddings,
// overrides, isolates and marks, zero-width space, byte order mark, soft
// hyphen, tag characters...) except ZWNJ and ZWJ as \u{HHHH} (\u{202E}).
std::string Escaped(std::string_view text);

// The text as one field of tab-separated values: backslash, tab, line feed and
// carriage return as \\ \t \n \r, other C0 controls and DEL as \xHH,
// everything else unchanged: reversible, with only escapes that PostgreSQL's
// COPY text format reads.
std::string TsvEscaped(std::string_view text);

// The text as a JSON string literal, quotes included: quotation mark and
// backslash escaped, controls as \b \f \n \r \t or \u00hh, and every other
// character that Escaped() escapes as \uhhhh (surrogate pairs beyond U+FFFF),
// U+2028 and U+2029 included. The output is printable ASCII and UTF-8 that a
// JSON reader turns back into the exact text.
std::string JsonQuoted(std::string_view text);

// The number of terminal columns the text takes: two for East Asian Wide and
// Fullwidth characters; none for nonspacing and enclosing marks (variation
// selectors among them), format characters (ZWJ and ZWNJ among them),
// conjoining Hangul vowels and finals, and controls; one for the rest, East
// Asian Ambiguous included. Counted code point by code point: an emoji
// sequence joined by ZWJ counts the columns of each of its parts.
std::size_t DisplayWidth(std::string_view text);

inline std::string ToStd(const QELUnicodeString& text) {
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

// The line and column (from 1, in characters: code points) of byte `offset`
// of UTF-8 `bytes`, as the parser counts them; a byte order mark at the start
// takes no column.
void LineAndColumn(std::string_view bytes, std::size_t offset, int& line, int& column);

// The position (from 1, in characters: code points, not display columns) of
// byte `offset` of UTF-8 `bytes`.
std::size_t CharacterPosition(std::string_view bytes, std::size_t offset);

}  // namespace ssocred

#endif  // SSOCRED_TEXT_H
