// UTF-8 validation, storability checks and display escaping.
#include "Text.h"

#include <cstdio>
#include <string>

namespace ssocred {

// Checks, explains, escapes and measures UTF-8 text without changing its input. The validator
// comes first in the order of use: the other functions tell characters apart only by skipping
// continuation bytes (10xxxxxx), which gives true counts just for valid UTF-8. They keep no state
// and work on bytes, so offsets are in bytes while reported positions are in characters from 1.
bool IsValidUtf8(std::string_view bytes, std::size_t& badOffset) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned int lowest;  // smallest valid second byte for this lead byte
    unsigned int highest;
    // C0 and C1 are not accepted as lead bytes, since they could only begin overlong forms of
    // ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, lowest = 0x80, highest = 0xBF;
    } else if (c == 0xE0) {
      length = 3, lowest = 0xA0, highest = 0xBF;  // no overlong forms
    } else if (c == 0xED) {
      length = 3, lowest = 0x80, highest = 0x9F;  // no surrogates
    } else if (c >= 0xE1 && c <= 0xEF) {
      length = 3, lowest = 0x80, highest = 0xBF;
    } else if (c == 0xF0) {
      length = 4, lowest = 0x90, highest = 0xBF;
    } else if (c >= 0xF1 && c <= 0xF3) {
      length = 4, lowest = 0x80, highest = 0xBF;
    } else if (c == 0xF4) {
      length = 4, lowest = 0x80, highest = 0x8F;  // nothing beyond U+10FFFF
    } else {
      badOffset = i;
      return false;
    }
    // The length is tested first, so a sequence cut off by the end of the text is refused before a
    // byte past it is read. The offset reported is that of the lead byte, also when a later byte
    // is the wrong one.
    if (i + length > n || s[i + 1] < lowest || s[i + 1] > highest) {
      badOffset = i;
      return false;
    }
    for (std::size_t k = 2; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        badOffset = i;
        return false;
      }
    }
    i += length;
  }
  return true;
}

std::string WhyNotStorable(std::string_view text, bool isAttribute) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t character = 0;
  const auto at = [&] { return " at character " + std::to_string(character); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = s[i];
    if (byte >= 0x20 && byte != 0xEF) {
      // Counts lead bytes only: in "é" (C3 A9) the first byte adds 1 and the second 0.
      character += (byte & 0xC0) != 0x80;
      continue;
    }
    // Control characters and the lead byte EF are counted before the tests, so that the position
    // in a message includes the offending character itself.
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

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // UTF-8 bytes from 0x80 up pass through unchanged; byte 0x1B becomes the four characters
        // \x1B.
        if (byte < 0x20 || byte == 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02X", byte);
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

void LineAndColumn(std::string_view bytes, std::size_t offset, int& line, int& column) {
  std::size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  line = 1;
  column = 1;
  // An offset past the end gives the place just after the last character.
  for (; i < offset && i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
}

std::size_t CharacterPosition(std::string_view bytes, std::size_t offset) {
  return DisplayWidth(bytes.substr(0, offset)) + 1;
}

}  // namespace ssocred
