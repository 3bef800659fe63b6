// SPDX-License-Identifier: MIT
// Builds the compact document from a text with libxml2's SAX2 parser.
#ifndef QEL_XML_SAX_DOM_BUILDER_H
#define QEL_XML_SAX_DOM_BUILDER_H

#include "DomDocument.h"
#include "QELISAX.h"
#include "QELUnicodeString.h"

namespace qelxml {

// Parses `text` (UTF-8, whatever its encoding declaration says; a byte order
// mark at the start is skipped) into `data`. S_OK only for a well-formed XML
// 1.0 document with a root element; E_FAIL for any other text, and for one
// beyond a limit: expansion beyond the size budget, or one of the bounds of
// ParserLimits.h (element nesting, attributes on one element with namespace
// declarations and the DTD's defaults included, namespace declarations in
// scope, attributes declared in the DTD, distinct names, and the DTD's length
// with its parameter entities expanded). External entities and DTDs are never
// loaded or looked at, and a reference to an entity whose text the document
// does not hold fails the parse. Diagnostics go to `errorHandler` when it is
// not null, and nowhere else.
// With `recordLocations`, `data.locations` holds where each node begins.
long BuildDocument(const QELUnicodeString& text, const QELUnicodeString& systemId,
                   QELISAXErrorHandler* errorHandler, bool recordLocations, DocumentData& data);

}  // namespace qelxml

#endif  // QEL_XML_SAX_DOM_BUILDER_H
