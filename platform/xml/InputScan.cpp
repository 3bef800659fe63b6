// SPDX-License-Identifier: MIT
// The UTF-8 check and the markup scan that run before libxml2 sees a text.
#include "InputScan.h"

#include <cstdint>
#include <cstring>

namespace qelxml {

std::size_t FindInvalidUtf8(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (size - i >= 32) {  // 32 ASCII bytes at a time
      std::uint64_t words[4];
      std::memcpy(words, bytes + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
        i += sizeof words;
        continue;
      }
    }
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The well-formed sequences of Unicode's table 3-7: the second byte's
    // range depends on the first, the others are always 80..BF.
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
  return kNoFault;
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool At(std::string_view text, std::size_t i, std::string_view token) {
  return text.compare(i, token.size(), token) == 0;
}

// The position just past the first `token` at or after `from`, or npos.
std::size_t Past(std::string_view text, std::size_t from, std::string_view token) {
  const std::size_t at = text.find(token, from);
  return at == npos ? npos : at + token.size();
}

// The position just past the '>' that closes the tag or declaration whose
// content starts at `from`, quoted values skipped and counted in `quoted`;
// npos when the text ends first.
std::size_t PastTag(std::string_view text, std::size_t from, std::size_t& quoted) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin + from; p < end; ++p) {
    // Most bytes of a tag are none of the three.
    while (p < end && *p != '>' && *p != '"' && *p != '\'') ++p;
    if (p == end) break;
    if (*p == '>') return static_cast<std::size_t>(p - begin) + 1;
    ++quoted;
    p = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1)));
    if (!p) break;
  }
  return npos;
}

// The position of the ']' that closes the internal subset whose content starts
// at `from`, or npos. Declarations, comments and processing instructions are
// skipped whole; only the subset's first `limit` bytes are looked at.
std::size_t SubsetEnd(std::string_view text, std::size_t from, std::size_t limit) {
  const std::size_t end = limit < text.size() - from ? from + limit + 1 : text.size();
  const std::string_view subset = text.substr(0, end);
  std::size_t i = from;
  while (i < subset.size()) {
    i = subset.find_first_of("<]", i);
    if (i == npos) return npos;
    if (subset[i] == ']') return i;
    if (At(subset, i, "<!--")) {
      i = Past(subset, i + 4, "-->");
    } else if (At(subset, i, "<?")) {
      i = Past(subset, i + 2, "?>");
    } else {
      std::size_t ignored = 0;
      i = PastTag(subset, i + 1, ignored);
    }
    if (i == npos) return npos;
  }
  return npos;
}

}  // namespace

MarkupScan ScanMarkup(std::string_view text, std::size_t maxAttributes,
                      std::size_t maxSubset) noexcept {
  MarkupScan scan;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != npos) {
    const std::size_t start = i;
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == '?') {
      i = Past(text, i + 2, "?>");
    } else if (next == '/') {
      std::size_t ignored = 0;
      i = PastTag(text, i + 2, ignored);
    } else if (next != '!') {
      std::size_t attributes = 0;
      i = PastTag(text, i + 1, attributes);
      if (attributes > maxAttributes) {
        scan.fault = MarkupScan::kTooManyAttributes;
        scan.offset = start;
        return scan;
      }
    } else if (At(text, i, "<!--")) {
      i = Past(text, i + 4, "-->");
    } else if (At(text, i, "<![CDATA[")) {
      i = Past(text, i + 9, "]]>");
    } else if (At(text, i, "<!DOCTYPE")) {
      // Name and external identifier, then the internal subset, then '>'.
      for (i += 9; i < text.size() && text[i] != '>'; ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
          i = text.find(c, i + 1);
        } else if (c == '[') {
          const std::size_t close = SubsetEnd(text, i + 1, maxSubset);
          scan.subsetLength = (close == npos ? text.size() : close) - i - 1;
          if (scan.subsetLength > maxSubset) {
            scan.fault = MarkupScan::kSubsetTooLong;
            scan.offset = start;
            return scan;
          }
          i = close;
        }
        if (i == npos) break;
      }
      if (i != npos && i < text.size()) ++i;
    } else {
      std::size_t ignored = 0;
      i = PastTag(text, i + 2, ignored);
    }
    if (i == npos || i >= text.size()) break;
  }
  return scan;
}

TextPosition PositionOf(std::string_view text, std::size_t offset) noexcept {
  TextPosition position{1, 1};
  if (offset > text.size()) offset = text.size();
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++position.line;
      position.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && c != '\r') {
      ++position.column;
    }
  }
  return position;
}

}  // namespace qelxml
