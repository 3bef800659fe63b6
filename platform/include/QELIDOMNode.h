// SPDX-License-Identifier: MIT
/// @file
/// The DOM interfaces of the XML parser: nodes, attribute maps, node lists and
/// documents, with their smart pointers.
#ifndef QEL_IDOM_NODE_H
#define QEL_IDOM_NODE_H

#include "QELBaseUnknown.h"
#include "QELUnicodeString.h"
#include "QELXMLExport.h"

class QELIDOMNode;
class QELIDOMElement;
class QELIDOMNamedNodeMap;
class QELIDOMNodeList;
class QELIDOMDocument;

/// A smart pointer owning one reference to a node.
using QELIDOMNode_var = QELVar<QELIDOMNode>;
/// A smart pointer owning one reference to an attribute map.
using QELIDOMNamedNodeMap_var = QELVar<QELIDOMNamedNodeMap>;
/// A smart pointer owning one reference to a node list.
using QELIDOMNodeList_var = QELVar<QELIDOMNodeList>;
/// A smart pointer owning one reference to a document.
using QELIDOMDocument_var = QELVar<QELIDOMDocument>;

/// The interface identifier of QELIDOMNode.
extern QELXML_API const IID IID_QELIDOMNode;
/// The interface identifier of QELIDOMElement.
extern QELXML_API const IID IID_QELIDOMElement;
/// The interface identifier of QELIDOMNamedNodeMap.
extern QELXML_API const IID IID_QELIDOMNamedNodeMap;
/// The interface identifier of QELIDOMNodeList.
extern QELXML_API const IID IID_QELIDOMNodeList;
/// The interface identifier of QELIDOMDocument.
extern QELXML_API const IID IID_QELIDOMDocument;
/// The interface identifier of QELIDOMNodeLocation.
extern QELXML_API const IID IID_QELIDOMNodeLocation;

/// W3C DOM node types.
enum QELDOMNodeType : int {
  QELDOMElementNode = 1,
  QELDOMAttributeNode = 2,
  QELDOMTextNode = 3,
  QELDOMCDATASectionNode = 4,
  QELDOMProcessingInstructionNode = 7,
  QELDOMCommentNode = 8,
  QELDOMDocumentNode = 9,
  QELDOMDocumentTypeNode = 10,
};

/// A node of a parsed document. A node keeps its document alive. Out-arguments
/// are overwritten; on failure a smart pointer out-argument is left empty.
/// Several threads may read one document, its nodes, attribute maps and node
/// lists at once, although none of their operations is const.
class QELXML_API QELIDOMNode : public QELBaseUnknown {
 public:
  /// One of QELDOMNodeType.
  virtual long getNodeType(int& type) = 0;
  /// An element's or attribute's qualified name, a processing instruction's
  /// target, a document type's root name, else "#text", "#cdata-section",
  /// "#comment" or "#document".
  virtual long getNodeName(QELUnicodeString& name) = 0;
  /// The value of an attribute, the data of a text, CDATA section, comment or
  /// processing instruction, with references resolved; empty for elements,
  /// document types and documents.
  virtual long getNodeValue(QELUnicodeString& value) = 0;
  /// An element's attributes; other nodes give S_OK and an empty pointer.
  virtual long getAttributes(QELIDOMNamedNodeMap_var& attributes) = 0;
  /// The direct children in document order; an attribute has none.
  virtual long getChildNodes(QELIDOMNodeList_var& children) = 0;
};

/// An element that reads its attributes' values by name, making no node for
/// each: a reader of many values asks for it once instead of for the
/// attribute map and a node per value. The parser's element nodes answer
/// QueryInterface for it; its other nodes give E_NOINTERFACE.
class QELXML_API QELIDOMElement : public QELIDOMNode {
 public:
  /// The value of the attribute with this qualified name, as its node's
  /// getNodeValue gives it. S_FALSE, with `value` as it was, when the element
  /// has no such attribute; E_OUTOFMEMORY, with `value` as it was, when there
  /// is no memory for the copy.
  virtual long getAttribute(const QELUnicodeString& name, QELUnicodeString& value) = 0;
};

/// The attributes of one element.
class QELXML_API QELIDOMNamedNodeMap : public QELBaseUnknown {
 public:
  /// The attribute with this qualified name; S_OK and an empty pointer when
  /// the element has none.
  virtual long getNamedItem(const QELUnicodeString& name, QELIDOMNode_var& attribute) = 0;
  /// The number of attributes.
  virtual long getLength(unsigned int& length) = 0;
  /// The attribute at `index` from 0, in document order; E_FAIL beyond the end.
  virtual long item(unsigned int index, QELIDOMNode_var& attribute) = 0;
};

/// An ordered list of nodes. item() costs the same at every index.
class QELXML_API QELIDOMNodeList : public QELBaseUnknown {
 public:
  /// The number of nodes.
  virtual long getLength(unsigned int& length) = 0;
  /// The node at `index` from 0; E_FAIL beyond the end.
  virtual long item(unsigned int index, QELIDOMNode_var& node) = 0;
};

/// A parsed document: the document node, whose children are the root element
/// and the document type, comments and processing instructions around it.
class QELXML_API QELIDOMDocument : public QELIDOMNode {
 public:
  /// The root element.
  virtual long getDocumentElement(QELIDOMNode_var& element) = 0;
};

/// Where a node stands in the parsed text. Nodes other than attributes answer
/// QueryInterface for it when the document was parsed with the option
/// "QELRecordLocations" set to "true"; otherwise the query gives
/// E_NOINTERFACE.
class QELXML_API QELIDOMNodeLocation : public QELBaseUnknown {
 public:
  /// The 1-based line and column (in characters) where the node's markup or
  /// text begins. A node read from an entity's replacement text stands where
  /// the reference does.
  virtual long getLocation(int& line, int& column) = 0;
};

#endif  // QEL_IDOM_NODE_H
