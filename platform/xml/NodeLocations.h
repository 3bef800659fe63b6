// SPDX-License-Identifier: MIT
// Where each node of the document's own text begins, as line and column of
// the text as given: libxml2 reports how far it has read after each event,
// and the next node begins there.
#ifndef QEL_XML_NODE_LOCATIONS_H
#define QEL_XML_NODE_LOCATIONS_H

#include <libxml/parser.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "DomDocument.h"
#include "Utf8.h"

namespace qelxml::detail {

class NodeLocator {
 public:
  // What the event being run reported before libxml2 moved past it.
  enum class Pending { kNone, kText, kCData };

  NodeLocator() noexcept : _counter({}) {}

  // The bytes as given (after a byte order mark), how many bytes of one line
  // libxml2 reads before them (a declaration put in front), and where the
  // line-end normalisation dropped a byte from what libxml2 reads (in
  // increasing order), so that libxml2's offsets can be told in the given
  // text. Locations count the bytes before, as libxml2's own lines and
  // columns do.
  void SetInput(std::string_view input, std::size_t headBytes,
                const std::vector<std::size_t>* dropped) noexcept {
    _input = input;
    _headBytes = headBytes;
    _dropped = dropped;
    _counter = qeltext::PositionCounter(input);
  }

  // Notes that the event being run reported character data, or a CDATA
  // section, before libxml2 read past it.
  void Expect(Pending pending) noexcept { _pending = pending; }

  // Notes how far `input` (the document's own, not an entity's) has been
  // read after an event.
  void Mark(const xmlParserInput* input) noexcept;

  // Where the node about to be appended begins; `topLevel` when it is a
  // child of the document rather than of an element.
  NodeLocation Next(bool topLevel) noexcept;

 private:
  std::string_view _input;
  std::size_t _headBytes = 0;
  const std::vector<std::size_t>* _dropped = nullptr;
  std::size_t _markOffset = 0;
  Pending _pending = Pending::kNone;
  bool _skipToMarkup = false;
  std::size_t _located = 0;  // where the last node located begins
  qeltext::PositionCounter _counter;
};

}  // namespace qelxml::detail

#endif  // QEL_XML_NODE_LOCATIONS_H
