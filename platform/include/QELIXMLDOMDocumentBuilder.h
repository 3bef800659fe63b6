// SPDX-License-Identifier: MIT
/// @file
/// The DOM document builder of the XML parser and the two factory functions
/// that make the builder and the SAX factory.
#ifndef QEL_IXML_DOM_DOCUMENT_BUILDER_H
#define QEL_IXML_DOM_DOCUMENT_BUILDER_H

#include "QELBaseUnknown.h"
#include "QELIDOMNode.h"
#include "QELISAX.h"
#include "QELListValQELUnicodeString.h"
#include "QELXMLExport.h"

class QELIXMLDOMDocumentBuilder;
/// A smart pointer owning one reference to a document builder.
using QELIXMLDOMDocumentBuilder_var = QELVar<QELIXMLDOMDocumentBuilder>;

/// The interface identifier of QELIXMLDOMDocumentBuilder.
extern QELXML_API const IID IID_QELIXMLDOMDocumentBuilder;
/// @{
/// The class identifiers of the DOM builder and of the SAX factory.
extern QELXML_API const CLSID CLSID_XML4C_DOM;
extern QELXML_API const CLSID CLSID_XML4C_SAX;
/// @}

/// Parses texts into documents; CreateQELIXMLDOMDocumentBuilder makes one.
class QELXML_API QELIXMLDOMDocumentBuilder : public QELBaseUnknown {
 public:
  /// Parses the source into a new document. Fails (a negative result, empty
  /// `document`) for every text that is not well-formed XML 1.0, for one
  /// beyond the parser's limits (entity expansion beyond a budget
  /// proportional to the text, elements nested deeper than 256 levels, more
  /// than 256 attributes on an element, and the others README.md lists), and
  /// for an option or value it does not know. External entities and DTDs are
  /// never loaded: a reference to an external entity, or to one the document
  /// does not declare, fails the parse. Internal entities are expanded.
  /// Options are paired by position: "QELDoValidation", whose only supported
  /// value is "false", and "QELRecordLocations", "true" or "false", which
  /// asks for each node's location (QELIDOMNodeLocation). Diagnostics go to
  /// `errorHandler` when it holds one; `entityResolver` is never asked.
  virtual long Parse(const QELIXMLInputSource_var& source, QELIDOMDocument_var& document,
                     const QELListValQELUnicodeString& optionNames,
                     const QELListValQELUnicodeString& optionValues,
                     QELISAXEntityResolver_var& entityResolver,
                     QELISAXErrorHandler_var& errorHandler) = 0;
};

/// Makes a document builder; `clsid` must be CLSID_XML4C_DOM.
QELXML_API long CreateQELIXMLDOMDocumentBuilder(QELIXMLDOMDocumentBuilder_var& builder,
                                                const GUID& clsid);
/// Makes a SAX factory; `clsid` must be CLSID_XML4C_SAX.
QELXML_API long CreateQELIXMLSAXFactory(QELIXMLSAXFactory_var& factory, const GUID& clsid);

#endif  // QEL_IXML_DOM_DOCUMENT_BUILDER_H
