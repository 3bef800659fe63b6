// SPDX-License-Identifier: MIT
// A linear check of a text before libxml2 reads it: how many attributes each
// start tag writes and how long the internal subset is, found by telling
// markup apart as XML does. That its bytes are UTF-8 is checked by Utf8.h.
#ifndef QEL_XML_INPUT_SCAN_H
#define QEL_XML_INPUT_SCAN_H

#include <cstddef>
#include <string_view>

namespace qelxml {

// A bound of ScanMarkup's that nothing reaches.
inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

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

}  // namespace qelxml

#endif  // QEL_XML_INPUT_SCAN_H
