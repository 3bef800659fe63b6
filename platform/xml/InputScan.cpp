// SPDX-License-Identifier: MIT
// The markup scan that runs before libxml2 sees a text.
#include "InputScan.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qelxml {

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

// The first byte of [p, end) that is one of `bytes`, or `end`. With SSE2, 16
// bytes at a time while a whole block of them is left, then byte by byte:
// nothing at or past `end` is read. Without it, memchr finds a single byte.
template <typename... Bytes>
const char* FindFirstOf(const char* p, const char* end, Bytes... bytes) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    for (const char byte : {bytes...}) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(byte)));
    }
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#else
  if constexpr (sizeof...(bytes) == 1) {
    const void* const at = std::memchr(p, bytes..., static_cast<std::size_t>(end - p));
    return at ? static_cast<const char*>(at) : end;
  }
#endif
  for (; p < end; ++p) {
    for (const char byte : {bytes...}) {
      if (*p == byte) return p;
    }
  }
  return end;
}

// The position of the first `byte` at or after `from`, or npos.
std::size_t Find(std::string_view text, std::size_t from, char byte) {
  if (from >= text.size()) return npos;
  const char* const end = text.data() + text.size();
  const char* const at = FindFirstOf(text.data() + from, end, byte);
  return at == end ? npos : static_cast<std::size_t>(at - text.data());
}

// The position just past the '>' that closes the tag or declaration whose
// content starts at `from`, quoted values skipped and counted in `quoted`;
// npos when the text ends first.
std::size_t PastTag(std::string_view text, std::size_t from, std::size_t& quoted) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin + from; (p = FindFirstOf(p, end, '>', '"', '\'')) != end; ++p) {
    if (*p == '>') return static_cast<std::size_t>(p - begin) + 1;
    ++quoted;
    p = FindFirstOf(p + 1, end, *p);
    if (p == end) break;
  }
  return npos;
}

#if defined(__SSE2__)
// The sum of the 16 byte counters of `counts`.
std::size_t Sum(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

// The first '>' of [p, end), or `end`, and how many of each quotation mark
// come before it.
struct TagEnd {
  const char* greaterThan;
  std::size_t doubleQuotes;
  std::size_t singleQuotes;
};

// With SSE2 the marks are counted 16 bytes at a time in byte counters, so
// that the search takes no branch at a quotation mark, whose place in a tag
// no branch predictor can know.
TagEnd FindTagEnd(const char* p, const char* end) {
  std::size_t doubleQuotes = 0;
  std::size_t singleQuotes = 0;
#if defined(__SSE2__)
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i doubles = _mm_setzero_si128();
  __m128i singles = _mm_setzero_si128();
  int blocks = 0;  // added to the counters since they were summed; each holds 255 at most
  const auto sum = [&] {
    doubleQuotes += Sum(doubles);
    singleQuotes += Sum(singles);
    doubles = singles = _mm_setzero_si128();
    blocks = 0;
  };
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i doubleHits = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
    const __m128i singleHits = _mm_cmpeq_epi8(block, _mm_set1_epi8('\''));
    const int closes = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('>')));
    if (closes != 0) {
      const int at = __builtin_ctz(static_cast<unsigned>(closes));
      const __m128i before = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(at)));
      doubles = _mm_sub_epi8(doubles, _mm_and_si128(doubleHits, before));
      singles = _mm_sub_epi8(singles, _mm_and_si128(singleHits, before));
      sum();
      return {p + at, doubleQuotes, singleQuotes};
    }
    doubles = _mm_sub_epi8(doubles, doubleHits);
    singles = _mm_sub_epi8(singles, singleHits);
    if (++blocks == 255) sum();
  }
  sum();
#endif
  for (; p < end; ++p) {
    if (*p == '>') return {p, doubleQuotes, singleQuotes};
    doubleQuotes += *p == '"' ? 1 : 0;
    singleQuotes += *p == '\'' ? 1 : 0;
  }
  return {end, doubleQuotes, singleQuotes};
}

// PastTag, with the common tag told in one pass: one whose quotation marks
// before its first '>' are all of one kind and even in number closes at that
// '>', each pair of them a value. Any other is scanned mark by mark.
std::size_t PastTagQuickly(std::string_view text, std::size_t from, std::size_t& quoted) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const TagEnd tag = FindTagEnd(begin + from, end);
  const std::size_t marks = tag.doubleQuotes + tag.singleQuotes;
  if (tag.greaterThan != end && (tag.doubleQuotes == 0 || tag.singleQuotes == 0) &&
      marks % 2 == 0) {
    quoted += marks / 2;
    return static_cast<std::size_t>(tag.greaterThan - begin) + 1;
  }
  return PastTag(text, from, quoted);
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
  while ((i = Find(text, i, '<')) != npos) {
    const std::size_t start = i;
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == '?') {
      i = Past(text, i + 2, "?>");
    } else if (next == '/') {
      std::size_t ignored = 0;
      i = PastTagQuickly(text, i + 2, ignored);
    } else if (next != '!') {
      std::size_t attributes = 0;
      i = PastTagQuickly(text, i + 1, attributes);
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
      i = PastTagQuickly(text, i + 2, ignored);
    }
    if (i == npos || i >= text.size()) break;
  }
  return scan;
}

}  // namespace qelxml
