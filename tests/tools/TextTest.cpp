// SPDX-License-Identifier: MIT
// The display functions of the tool: width in terminal columns, escaping for
// terminals, tab-separated values and JSON.
#include "Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncodeUtf8.h"

namespace {

using miravex_test::EncodeUtf8;
using ssocred::DisplayWidth;
using ssocred::Escaped;
using ssocred::JsonQuoted;
using ssocred::TsvEscaped;

// The code points a terminal must never receive from a field: C0 controls,
// DEL, C1 controls, line and paragraph separators, bidirectional marks,
// embeddings, overrides and isolates.
bool IsDangerous(char32_t c) {
  // The set is narrower than what Escaped escapes: the table for it also expects escapes for
  // U+200B, U+FEFF, U+00AD, U+2060 and a tag character, none of which is listed here.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C ||
         c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The code points of valid UTF-8 `text`, or of nothing when it is not.
std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    // Where plain char is signed, a byte from 0x80 up would be negative and pass as ASCII in the
    // comparisons below, hence the cast.
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For E6 97 A5, 0xE6 gives 6, then 0x197, then 0x65E5.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

// Positions count characters (code points), as the parser does, never the
// columns a terminal gives them.
TEST(PositionTest, CountsCharactersNotColumns) {
  const struct {
    const char* name;
    std::string text;
    std::size_t offset;
    int line;
    int column;
  } cases[] = {
      {"AfterWideCharacters", "\xE6\x97\xA5\xE6\x97\xA5\xFF", 6, 1, 3},
      {"AfterACombiningMark", "e\xCC\x81x", 3, 1, 3},
      {"AfterAnEmoji", "\xF0\x9F\x98\x80!", 4, 1, 2},
      {"WideOnTheSameLine", "a\n\xE4\xB8\xAD\xE6\x96\x87x", 8, 2, 3},
      {"AfterCarriageReturnLineFeed", "a\r\nb", 3, 2, 1},
      {"AfterAByteOrderMark",
       "\xEF\xBB\xBF"
       "ab",
       4, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects 0, so a call that left either result unwritten would fail.
    int line = 0;
    int column = 0;
    ssocred::LineAndColumn(c.text, c.offset, line, column);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
  }
  EXPECT_EQ(ssocred::CharacterPosition("\xE6\x97\xA5\xE6\x97\xA5\xFF", 6), 3u);
  // This position runs through the whole text, from 1, and a line feed counts as a character
  // instead of starting again: a, line feed and b come before offset 3, which gives 4.
  EXPECT_EQ(ssocred::CharacterPosition("a\nb\xFF", 3), 4u);
}

TEST(DisplayWidthTest, CountsTerminalColumns) {
  // The width is that of the raw text, not of its escaped form: a tab counts 0 here, though
  // Escaped writes it as two characters. An invalid byte counts 1. Emoji joined by ZWJ are not
  // taken as one glyph, so the pair measures 2 + 0 + 2 = 4.
  const struct {
    const char* name;
    std::string text;
    std::size_t width;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc def", 7},
      {"Latin-1 and Greek", EncodeUtf8({0xE9, 0x3B1, 0xB1}), 3},  // é α ±, ± is Ambiguous
      {"CJK ideographs", EncodeUtf8({0x65E5, 0x672C, 0x8A9E}), 6},
      {"Hangul syllable", EncodeUtf8(0xD55C), 2},
      {"Hangul conjoining jamo", EncodeUtf8({0x1100, 0x1161, 0x11A8}), 2},
      {"ideographic space", EncodeUtf8(0x3000), 2},
      {"fullwidth letters", EncodeUtf8({0xFF41, 0xFF42}), 4},
      {"halfwidth katakana", EncodeUtf8(0xFF76), 1},
      {"CJK extension B", EncodeUtf8(0x20000), 2},
      {"unassigned in a CJK block", EncodeUtf8(0x2FFF0), 2},
      {"combining acute", EncodeUtf8({'e', 0x301}), 1},
      {"several combining marks", EncodeUtf8({'a', 0x300, 0x316, 0x35C}), 1},
      {"enclosing circle", EncodeUtf8({'1', 0x20DD}), 1},
      {"combining kana voiced mark", EncodeUtf8({0x304B, 0x3099}), 2},
      {"ZWJ and ZWNJ", EncodeUtf8({'a', 0x200D, 'b', 0x200C, 'c'}), 3},
      {"variation selector", EncodeUtf8({0x2764, 0xFE0F}), 1},
      {"emoji", EncodeUtf8(0x1F600), 2},
      {"emoji joined by ZWJ", EncodeUtf8({0x1F469, 0x200D, 0x1F4BB}), 4},
      {"controls", "\t\x1b\x7f" + EncodeUtf8(0x85), 0},
      {"invalid byte", "a\xff", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
  }
}

TEST(EscapedTest, WritesDangerousCharactersAsVisibleEscapes) {
  const struct {
    const char* name;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain", "R&D <team>", "R&D <team>"},
      {"backslash", "a\\b", "a\\\\b"},
      {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"escape sequence", "\x1b[2J", "\\x1B[2J"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"DEL", "a\x7f", "a\\x7F"},
      {"C1: next line", EncodeUtf8(0x85), "\\u{0085}"},
      {"C1: control sequence introducer", EncodeUtf8({0x9B, '2', 'J'}), "\\u{009B}2J"},
      {"C1: string terminator", EncodeUtf8(0x9C), "\\u{009C}"},
      {"right-to-left override", EncodeUtf8({'a', 0x202E, 'b'}), "a\\u{202E}b"},
      {"embeddings and pop", EncodeUtf8({0x202A, 0x202B, 0x202C, 0x202D}),
       "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
      {"isolates", EncodeUtf8({0x2066, 0x2067, 0x2068, 0x2069}),
       "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"marks", EncodeUtf8({0x200E, 0x200F, 0x061C}), "\\u{200E}\\u{200F}\\u{061C}"},
      {"line and paragraph separators", EncodeUtf8({0x2028, 0x2029}), "\\u{2028}\\u{2029}"},
      {"invisible format characters", EncodeUtf8({0x200B, 0xFEFF, 0xAD, 0x2060}),
       "\\u{200B}\\u{FEFF}\\u{00AD}\\u{2060}"},
      {"tag character", EncodeUtf8(0xE0041), "\\u{E0041}"},
      {"joiners, marks and wide characters kept",
       EncodeUtf8({0x1F469, 0x200D, 0x1F4BB, 0x200C, 'e', 0x301, 0xFE0F, 0x65E5}),
       EncodeUtf8({0x1F469, 0x200D, 0x1F4BB, 0x200C, 'e', 0x301, 0xFE0F, 0x65E5})},
      {"invalid bytes", "a\xff\xc3", "a\\xFF\\xC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escaped(c.text), c.escaped);
  }
}

// Every code point, alone and between letters: a dangerous one comes out as
// an escape, and no output holds a dangerous code point.
TEST(EscapedTest, NoCodePointReachesTheTerminalRaw) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 encoding, so they would test the handling of invalid bytes
    // instead.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string escaped = Escaped("a" + EncodeUtf8(c) + "b");
    if (IsDangerous(c)) {
      // The second character must be the backslash, so a dangerous character that was silently
      // dropped fails here too, which the check below could not notice.
      ASSERT_EQ(escaped.substr(0, 2), "a\\") << std::hex << c;
    }
    for (char32_t out : CodePoints(escaped)) ASSERT_FALSE(IsDangerous(out)) << std::hex << c;
  }
}

// Decodes \\ \t \n \r \xHH as a reader of the TSV output would.
std::string TsvUnescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // Taking the character after the backslash at once keeps pairs together: in \\t the two
    // backslashes give one, and the t is then plain text. A letter not handled below adds nothing,
    // so the round trip shows it as a difference.
    const char next = field[++i];
    if (next == 't') out += '\t';
    if (next == 'n') out += '\n';
    if (next == 'r') out += '\r';
    if (next == '\\') out += '\\';
    if (next == 'x') {
      // Exactly two digits belong to the escape, so \x1B1B reads back as the byte 0x1B followed by
      // the text 1B.
      out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

TEST(TsvEscapedTest, KeepsEachFieldInItsColumnAndReadsBack) {
  // Unlike Escaped, this leaves U+0085 and U+202E as they are; only ASCII controls, DEL and the
  // backslash change. The literal for "escape then hex digits" is split because the compiler would
  // otherwise take 1B as further digits of \x1b.
  const struct {
    const char* name;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain", "R&D <team>", "R&D <team>"},
      {"tab, line feed, carriage return, backslash", "a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
      {"other controls and DEL", std::string("\x1b\0\x7f", 3), "\\x1B\\x00\\x7F"},
      {"escape then hex digits",
       "\x1b"
       "1B",
       "\\x1B1B"},
      {"a literal backslash-t", "\\t", "\\\\t"},
      {"non-ASCII unchanged", EncodeUtf8({0xE9, 0x85, 0x202E, 0x1F600}),
       EncodeUtf8({0xE9, 0x85, 0x202E, 0x1F600})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TsvEscaped(c.text), c.escaped);
    EXPECT_EQ(TsvUnescaped(TsvEscaped(c.text)), c.text);
  }
  std::string everyByte;
  // The bytes from 0x80 up, in this order, are not valid UTF-8, so the round trip below also
  // requires invalid input to survive byte for byte.
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::string escaped = TsvEscaped(everyByte);
  EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos);
  EXPECT_EQ(TsvUnescaped(escaped), everyByte);
}

TEST(JsonQuotedTest, WritesStringLiterals) {
  const struct {
    const char* name;
    std::string text;
    std::string quoted;
  } cases[] = {
      {"empty", "", "\"\""},
      {"plain", "R&D <team>", "\"R&D <team>\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls", std::string("\0\x1b\x1f\x7f", 4), "\"\\u0000\\u001b\\u001f\\u007f\""},
      {"C1", EncodeUtf8({0x80, 0x9B}), "\"\\u0080\\u009b\""},
      {"line and paragraph separators", EncodeUtf8({0x2028, 0x2029}), "\"\\u2028\\u2029\""},
      {"bidirectional override", EncodeUtf8({0x202E, 0x2066}), "\"\\u202e\\u2066\""},
      {"beyond U+FFFF", EncodeUtf8(0xE0041), "\"\\udb40\\udc41\""},
      {"kept as UTF-8", EncodeUtf8({0xE9, 0x65E5, 0x1F600, 0x200D}),
       "\"" + EncodeUtf8({0xE9, 0x65E5, 0x1F600, 0x200D}) + "\""},
      {"solidus kept", "a/b", "\"a/b\""},
      {"invalid byte", "a\xff", "\"a\\ufffd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonQuoted(c.text), c.quoted);
  }
}

}  // namespace
