// SPDX-License-Identifier: MIT
// Storability checks and the display functions: escaping for terminals, TSV
// and JSON, and width in terminal columns. UTF-8 validity and positions come
// from the text module the parser uses too (platform/text).
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "UnicodeTables.h"
#include "Utf8.h"

namespace ssocred {

// Decides whether a text can be stored in the XML form, renders texts for a terminal, a TSV field
// or a JSON string, and measures their width. Validity and positions are delegated to qeltext.
// Escaped, JsonQuoted and DisplayWidth walk the text with Decode, look code points up in range
// tables through IsIn, and advance by one byte where Decode returns 0. TsvEscaped goes byte by
// byte and shares its ASCII escapes with Escaped. No state is kept between calls.
bool IsValidUtf8(std::string_view bytes, std::size_t& badOffset) {
  badOffset = qeltext::FindInvalidUtf8(bytes);
  return badOffset == qeltext::npos;
}

std::string WhyNotStorable(std::string_view text, bool isAttribute) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t character = 0;
  const auto at = [&] { return " at character " + std::to_string(character); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = s[i];
    // The common case: every byte except a continuation byte (10xxxxxx) starts a character and is
    // counted. 0xEF is left out because U+FFFE and U+FFFF begin with it; it is counted below, and
    // its continuation bytes come back here uncounted. In "é" followed by a tab, the tab is
    // character 2.
    if (byte >= 0x20 && byte != 0xEF) {
      character += (byte & 0xC0) != 0x80;
      continue;
    }
    ++character;
    if (byte == '\r')
      return "a carriage return" + at() + ", which would be read back as a line feed";
    if (isAttribute && byte == '\t')
      return "a tab" + at() + ", which would be read back as a space";
    if (isAttribute && byte == '\n') {
      return "a line feed" + at() + ", which would be read back as a space";
    }
    if (byte < 0x20 && byte != '\t' && byte != '\n') {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", byte);
      return std::string("the control character ") + code + at() + ", which XML cannot hold";
    }
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (byte == 0xEF && i + 2 < text.size() && s[i + 1] == 0xBF && (s[i + 2] & 0xFE) == 0xBE) {
      return std::string(s[i + 2] == 0xBE ? "U+FFFE" : "U+FFFF") + at() + ", which XML cannot hold";
    }
  }
  return {};
}

namespace {

// The code point of the UTF-8 sequence at `i` and its length in bytes, or 0
// when the bytes there are not valid UTF-8.
std::size_t Decode(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // The length is taken from the lead byte alone; the test below rejects continuation bytes, leads
  // above 0xF7, sequences cut off by the end of the text and whatever IsValidUtf8 refuses.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  std::size_t bad = 0;
  if (lead < 0xC0 || lead > 0xF7 || i + length > text.size() ||
      !IsValidUtf8(text.substr(i, length), bad)) {
    return 0;
  }
  // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82
  // AC starts as 2, then becomes 0x82 and finally 0x20AC.
  codePoint = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return length;
}

template <std::size_t N>
bool IsIn(const unicode::CodePointRange (&ranges)[N], char32_t codePoint) {
  const auto* end = ranges + N;
  // Finds the first range that starts after the code point, so only the range before it can
  // contain it. This needs a table sorted by `first` without overlaps. If no range starts at or
  // before the code point, the result is false.
  const auto* range =
      std::upper_bound(ranges, end, codePoint,
                       [](char32_t c, const unicode::CodePointRange& r) { return c < r.first; });
  return range != ranges && codePoint <= range[-1].last;
}

void AppendHex(std::string& out, const char* format, unsigned long value) {
  char code[16];
  std::snprintf(code, sizeof code, format, value);
  out += code;
}

// Backslash, tab, line feed and carriage return as \\ \t \n \r, other C0
// controls and DEL as \xHH; false for every other byte.
bool AppendAsciiEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\\':
      out += "\\\\";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    default:
      if (byte >= 0x20 && byte != 0x7F) return false;
      AppendHex(out, "\\x%02lX", byte);
      return true;
  }
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Decode(text, i, codePoint);
    if (length == 0) {
      // The cast keeps a byte such as 0xFF from being sign-extended to a long run of F digits
      // where char is signed.
      AppendHex(out, "\\x%02lX", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (length == 1) {
      if (!AppendAsciiEscape(out, static_cast<unsigned char>(codePoint))) out += text[i];
    } else if (IsIn(unicode::kEscaped, codePoint)) {
      AppendHex(out, "\\u{%04lX}", codePoint);
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string TsvEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Working on bytes cannot split a character, since all bytes of a multibyte UTF-8 sequence are
    // 0x80 or above and none of those is escaped.
    if (!AppendAsciiEscape(out, static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

std::string JsonQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Decode(text, i, codePoint);
    if (length == 0) {
      out += "\\ufffd";  // JSON has no form for a byte that is not UTF-8
      ++i;
      continue;
    }
    switch (codePoint) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (!IsIn(unicode::kEscaped, codePoint)) {
          out.append(text, i, length);
        } else if (codePoint < 0x10000) {
          AppendHex(out, "\\u%04lx", codePoint);
        } else {
          const char32_t offset = codePoint - 0x10000;
          AppendHex(out, "\\u%04lx", 0xD800 + (offset >> 10));
          AppendHex(out, "\\u%04lx", 0xDC00 + (offset & 0x3FF));
        }
    }
    i += length;
  }
  out += '"';
  return out;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    std::size_t length = Decode(text, i, codePoint);
    if (length == 0) {
      ++width;  // a terminal shows a replacement character
      ++i;
      continue;
    }
    // Tested before the wide table, so a code point found in both takes no column. Controls, tab
    // included, count as none.
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) ||
        IsIn(unicode::kZeroWidth, codePoint)) {
      // no column
    } else if (IsIn(unicode::kWide, codePoint)) {
      width += 2;
    } else {
      width += 1;
    }
    i += length;
  }
  return width;
}

void LineAndColumn(std::string_view bytes, std::size_t offset, int& line, int& column) {
  // The mark is cut off and the offset moved back by its 3 bytes, so byte 3 of a marked file
  // becomes offset 0. An offset within the mark also becomes 0 instead of wrapping around.
  const std::size_t mark = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const qeltext::Position position =
      qeltext::PositionOf(bytes.substr(mark), offset > mark ? offset - mark : 0);
  line = position.line;
  column = position.column;
}

std::size_t CharacterPosition(std::string_view bytes, std::size_t offset) {
  return qeltext::CharacterAt(bytes, offset);
}

}  // namespace ssocred
