// SPDX-License-Identifier: MIT
// Node locations from how far libxml2 has read after each event.
#include "NodeLocations.h"

#include <algorithm>
#include <utility>

namespace qelxml::detail {

// In content every node begins where the event before it ended. Events from
// an entity's replacement text leave the mark at the reference, so the
// caller marks only after events of the document's own text.
void NodeLocator::Mark(const xmlParserInput* input) noexcept {
  // The input was checked to be UTF-8 and libxml2 reads it as such, so its
  // buffer holds the very bytes fed; xmlByteConsumed would re-encode what
  // is left of the buffer at every event to find the same number.
  if (!input || !input->cur || !input->base || input->cur < input->base) return;
  auto offset = static_cast<std::size_t>(input->consumed) +
                static_cast<std::size_t>(input->cur - input->base);
  if (_dropped) {
    offset += static_cast<std::size_t>(
        std::lower_bound(_dropped->begin(), _dropped->end(), offset) - _dropped->begin());
  }
  offset = offset > _headBytes ? offset - _headBytes : 0;
  if (offset > _input.size()) return;
  const Pending pending = std::exchange(_pending, Pending::kNone);
  if (pending == Pending::kText) {
    // Character data is reported before libxml2 moves past it; the next
    // node begins at the next markup.
    _skipToMarkup = true;
    return;
  }
  // A start tag is reported before its closing '>' is read; a CDATA section
  // once its "]]>" is, whatever follows.
  if (pending != Pending::kCData && offset < _input.size() && _input[offset] == '>') ++offset;
  if (offset > _markOffset) _markOffset = offset;
  _skipToMarkup = false;
}

// The mark, past the white space that libxml2 skips without an event outside
// the root element. Positions are counted forward from the last node's, so
// the whole document costs one pass over its text; a node never begins
// before the one before it.
NodeLocation NodeLocator::Next(bool topLevel) noexcept {
  if (_skipToMarkup) {
    const std::size_t markup = _input.find('<', _markOffset);
    _markOffset = markup == std::string_view::npos ? _input.size() : markup;
    _skipToMarkup = false;
  }
  std::size_t offset = _markOffset;
  if (topLevel) {
    while (offset < _input.size() && (_input[offset] == ' ' || _input[offset] == '\t' ||
                                      _input[offset] == '\r' || _input[offset] == '\n')) {
      ++offset;
    }
  }
  _located = std::max(_located, offset);
  const qeltext::Position at = _counter.At(_located);
  const std::size_t column = static_cast<std::size_t>(at.column) + (at.line == 1 ? _headBytes : 0);
  return NodeLocation{static_cast<std::uint32_t>(at.line), static_cast<std::uint32_t>(column)};
}

}  // namespace qelxml::detail
