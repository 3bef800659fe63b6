// SPDX-License-Identifier: MIT
// Builds the compact document from a text with libxml2's SAX2 parser.
#ifndef QEL_XML_SAX_DOM_BUILDER_H
#define QEL_XML_SAX_DOM_BUILDER_H

#include <string_view>

#include "DomDocument.h"
#include "QELISAX.h"
#include "QELUnicodeString.h"

namespace qelxml {

// The XML declaration that a declared input reads as if it stood in front.
inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>";

// A text to parse: `bytes`, behind kDeclaration when `declared`. The bytes
// are read where they lie; when `lent`, they outlive the document, which may
// read attribute values from them. `commonNames`, when not null, lists the
// names its documents commonly use, ending with a null: a thread keeps a
// dictionary of them between parses (see BuildDocument).
struct ParseInput {
  std::string_view bytes;
  bool declared = false;
  bool lent = false;
  const char* const* commonNames = nullptr;
};

// Parses `input` (UTF-8, whatever its encoding declaration says; a byte order
// mark at the start of an input without the declaration is skipped) into
// `data`. S_OK only for a well-formed XML 1.0 document with a root element;
// E_FAIL for any other text, and for one beyond a limit: expansion beyond the
// size budget, or one of the bounds of ParserLimits.h (element nesting,
// attributes on one element with namespace declarations and the DTD's
// defaults included, namespace declarations in scope, attributes declared in
// the DTD, distinct names, and the DTD's length with its parameter entities
// expanded). External entities and DTDs are never loaded or looked at, and a
// reference to an entity whose text the document does not hold fails the
// parse. Diagnostics go to `errorHandler` when it is not null, and nowhere
// else; their lines and columns, like node locations, count the declaration
// of a declared input. Names of the input's `commonNames` do not count
// toward the limit on distinct names; a parse that uses no other name reuses
// the dictionary of them that the thread's last such parse left, one that
// uses another frees its dictionary at its end, so that no document's own
// names outlive its parse.
// With `recordLocations`, `data.locations` holds where each node begins.
long BuildDocument(const ParseInput& input, const QELUnicodeString& systemId,
                   QELISAXErrorHandler* errorHandler, bool recordLocations, DocumentData& data);

}  // namespace qelxml

#endif  // QEL_XML_SAX_DOM_BUILDER_H
