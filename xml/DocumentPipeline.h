// The document pipeline shared by every reader of XML text.
#ifndef MIRAVEX_XML_DOCUMENT_PIPELINE_H
#define MIRAVEX_XML_DOCUMENT_PIPELINE_H

#include "QELIDOMNode.h"
#include "QELUnicodeString.h"

namespace miravex {

// Parses `text` without validation and gives its root element, which keeps the
// document alive. The caller's text is never changed: a declaration is put in
// front of a copy when the text does not begin with one. Every parser object
// is released before the function returns. E_FAIL, with `root` empty, when
// any step fails.
long ParseDocumentElement(const QELUnicodeString& text, QELIDOMNode_var& root);

}  // namespace miravex

#endif  // MIRAVEX_XML_DOCUMENT_PIPELINE_H
