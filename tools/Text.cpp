// UTF-8 validation, storability checks and display escaping.
#include "Text.h"

#include <cstdio>

namespace ssocred {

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
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') return "a carriage return, which would be read back as a line feed";
    if (isAttribute && (byte == '\t' || byte == '\n')) {
      return byte == '\t' ? "a tab, which would be read back as a space"
                          : "a line feed, which would be read back as a space";
    }
    if (byte < 0x20 && byte != '\t' && byte != '\n') {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", byte);
      return std::string("the control character ") + code + ", which XML cannot hold";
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

}  // namespace ssocred
