// SPDX-License-Identifier: MIT
// Linear checks of a text before libxml2 reads it: that its bytes are UTF-8,
// and how many attributes each start tag writes and how long the internal
// subset is, found by telling markup apart as XML does.
#ifndef QEL_XML_INPUT_SCAN_H
#define QEL_XML_INPUT_SCAN_H

#include <cstddef>
#include <string_view>

namespace qelxml {

inline constexpr std::size_t kNoFault = static_cast<std::size_t>(-1);

// The offset of the first byte that does not start a well-formed UTF-8
// sequence (an overlong form, a surrogate, a code point above U+10FFFF, a
// truncated sequence or a stray byte), or kNoFault when there is none.
std::size_t FindInvalidUtf8(std::string_view text) noexcept;

struct MarkupScan {
  enum Fault { kClean, kTooManyAttributes, kSubsetTooLong };
  Fault fault = kClean;
  std::size_t offset = 0;        // of the '<' that starts the faulty markup
  std::size_t subsetLength = 0;  // bytes between the internal subset's brackets
};

// Scans `text` (a document, or the replacement text of an entity) for a start
// tag that writes more than `maxAttributes` attributes (namespace declarations
// included) or an internal subset longer than `maxSubset` bytes. Comments,
// processing instructions, CDATA sections, quoted values and declarations are
// skipped as XML skips them, so the counts are exact for well-formed markup;
// what follows the first malformed construct (which libxml2 refuses) is
// counted approximately. Stops at the first fault.
MarkupScan ScanMarkup(std::string_view text, std::size_t maxAttributes,
                      std::size_t maxSubset) noexcept;

struct TextPosition {
  int line;
  int column;
};

// The line and column, both from 1, of the byte at `offset`: lines end at a
// line feed, a carriage return and line feed, or a lone carriage return;
// columns count characters.
TextPosition PositionOf(std::string_view text, std::size_t offset) noexcept;

}  // namespace qelxml

#endif  // QEL_XML_INPUT_SCAN_H
