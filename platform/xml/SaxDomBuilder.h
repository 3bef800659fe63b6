// Builds the compact document from a text with libxml2's SAX2 parser.
#ifndef QEL_XML_SAX_DOM_BUILDER_H
#define QEL_XML_SAX_DOM_BUILDER_H

#include "DomDocument.h"
#include "QELISAX.h"
#include "QELUnicodeString.h"

namespace qelxml {

// Parses `text` (UTF-8, whatever its encoding declaration says) into `data`.
// S_OK only for a well-formed XML 1.0 document with a root element; E_FAIL for
// any other text, for expansion beyond the size budget or nesting beyond the
// parser's depth limit. External entities and DTDs are never loaded.
// Diagnostics go to `errorHandler` when it is not null, and nowhere else.
// With `recordLocations`, `data.locations` holds where each node begins.
long BuildDocument(const QELUnicodeString& text, const QELUnicodeString& systemId,
                   QELISAXErrorHandler* errorHandler, bool recordLocations, DocumentData& data);

}  // namespace qelxml

#endif  // QEL_XML_SAX_DOM_BUILDER_H
