// DOM nodes, attribute maps and node lists over the compact document.
#include "DomDocument.h"

#include <new>
#include <string_view>
#include <utility>

#include "Components.h"

namespace qelxml {
namespace {

// A node of the document, or one of its attributes.
struct NodeRef {
  std::uint32_t index;
  bool attribute;
};

QELUnicodeString Slice(const DocumentData& data, std::uint32_t offset, std::uint32_t length) {
  return QELUnicodeString(data.text.data() + offset, length);
}

// The location of one node, handed out by the node's QueryInterface.
class DomNodeLocation final : public QELIDOMNodeLocation {
 public:
  DomNodeLocation(DomDocument* document, std::uint32_t index) noexcept
      : _document(document), _index(index) {}

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIDOMNodeLocation>(this, IID_QELIDOMNodeLocation, iid, object);
  }

  long getLocation(int& line, int& column) override {
    const NodeLocation& location = _document->data().locations[_index];
    line = static_cast<int>(location.line);
    column = static_cast<int>(location.column);
    return S_OK;
  }

 private:
  QELVar<DomDocument> _document;
  std::uint32_t _index;
};

// The location interface of node `index`, when locations were recorded.
long QueryLocation(DomDocument* document, std::uint32_t index, const IID& iid, void** object,
                   bool& answered) {
  answered = iid == IID_QELIDOMNodeLocation && object;
  if (!answered) return E_NOINTERFACE;
  *object = nullptr;
  if (index >= document->data().locations.size()) return E_NOINTERFACE;
  auto* location = new DomNodeLocation(document, index);
  if (!location) return E_OUTOFMEMORY;
  *object = static_cast<QELIDOMNodeLocation*>(location);
  return S_OK;
}

class DomNode final : public QELIDOMNode {
 public:
  DomNode(DomDocument* document, NodeRef ref) noexcept : _document(document), _ref(ref) {}

  long QueryInterface(const IID& iid, void** object) override {
    if (!_ref.attribute) {
      bool answered = false;
      const long result = QueryLocation(_document.get(), _ref.index, iid, object, answered);
      if (answered) return result;
    }
    return QELQueryFor<QELIDOMNode>(this, IID_QELIDOMNode, iid, object);
  }
  long getNodeType(int& type) override;
  long getNodeName(QELUnicodeString& name) override;
  long getNodeValue(QELUnicodeString& value) override;
  long getAttributes(QELIDOMNamedNodeMap_var& attributes) override;
  long getChildNodes(QELIDOMNodeList_var& children) override;

 private:
  QELVar<DomDocument> _document;
  NodeRef _ref;
};

long MakeNode(DomDocument* document, NodeRef ref, QELIDOMNode_var& out) {
  return MakeComponent<DomNode>(out, document, ref);
}

class DomAttributeMap final : public QELIDOMNamedNodeMap {
 public:
  DomAttributeMap(DomDocument* document, const NodeRecord& element) noexcept
      : _document(document), _first(element.first), _count(element.count) {}

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIDOMNamedNodeMap>(this, IID_QELIDOMNamedNodeMap, iid, object);
  }

  long getNamedItem(const QELUnicodeString& name, QELIDOMNode_var& attribute) override {
    attribute.reset();
    const DocumentData& data = _document->data();
    const std::string_view wanted(name.ConvertToUTF8(), name.GetUTF8Length());
    for (std::uint32_t i = _first; i < _first + _count; ++i) {
      if (data.names[data.attributes[i].name] == wanted) {
        return MakeNode(_document.get(), NodeRef{i, true}, attribute);
      }
    }
    return S_OK;
  }

  long getLength(unsigned int& length) override {
    length = _count;
    return S_OK;
  }

  long item(unsigned int index, QELIDOMNode_var& attribute) override {
    attribute.reset();
    if (index >= _count) return E_FAIL;
    return MakeNode(_document.get(), NodeRef{_first + index, true}, attribute);
  }

 private:
  QELVar<DomDocument> _document;
  std::uint32_t _first;
  std::uint32_t _count;
};

// The children of one node, their indices taken once so that item() costs
// the same at every index.
class DomChildList final : public QELIDOMNodeList {
 public:
  DomChildList(DomDocument* document, std::vector<std::uint32_t> children) noexcept
      : _document(document), _children(std::move(children)) {}

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIDOMNodeList>(this, IID_QELIDOMNodeList, iid, object);
  }

  long getLength(unsigned int& length) override {
    length = static_cast<unsigned int>(_children.size());
    return S_OK;
  }

  long item(unsigned int index, QELIDOMNode_var& node) override {
    node.reset();
    if (index >= _children.size()) return E_FAIL;
    return MakeNode(_document.get(), NodeRef{_children[index], false}, node);
  }

 private:
  QELVar<DomDocument> _document;
  std::vector<std::uint32_t> _children;
};

long NodeType(const DocumentData& data, NodeRef ref, int& type) {
  type = ref.attribute ? static_cast<int>(QELDOMAttributeNode) : data.nodes[ref.index].type;
  return S_OK;
}

// Names and values are copies, and the copies may find no memory: then the
// out-argument keeps what it held and the result is E_OUTOFMEMORY.
long NodeName(const DocumentData& data, NodeRef ref, QELUnicodeString& name) {
  try {
    if (ref.attribute) {
      const std::string& qualified = data.names[data.attributes[ref.index].name];
      name = QELUnicodeString(qualified.data(), qualified.size());
      return S_OK;
    }
    const NodeRecord& node = data.nodes[ref.index];
    switch (node.type) {
      case QELDOMElementNode:
      case QELDOMProcessingInstructionNode:
      case QELDOMDocumentTypeNode: {
        const std::string& qualified = data.names[node.name];
        name = QELUnicodeString(qualified.data(), qualified.size());
        break;
      }
      case QELDOMTextNode:
        name = "#text";
        break;
      case QELDOMCDATASectionNode:
        name = "#cdata-section";
        break;
      case QELDOMCommentNode:
        name = "#comment";
        break;
      default:
        name = "#document";
        break;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

long NodeValue(const DocumentData& data, NodeRef ref, QELUnicodeString& value) {
  try {
    if (ref.attribute) {
      const AttributeRecord& attribute = data.attributes[ref.index];
      value = Slice(data, attribute.valueOffset, attribute.valueLength);
      return S_OK;
    }
    const NodeRecord& node = data.nodes[ref.index];
    if (node.type == QELDOMElementNode || node.type == QELDOMDocumentNode ||
        node.type == QELDOMDocumentTypeNode) {
      value.Clear();
    } else {
      value = Slice(data, node.first, node.count);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

long Attributes(DomDocument* document, NodeRef ref, QELIDOMNamedNodeMap_var& attributes) {
  attributes.reset();
  if (ref.attribute) return S_OK;
  const NodeRecord& node = document->data().nodes[ref.index];
  if (node.type != QELDOMElementNode) return S_OK;
  return MakeComponent<DomAttributeMap>(attributes, document, node);
}

long ChildNodes(DomDocument* document, NodeRef ref, QELIDOMNodeList_var& children) {
  children.reset();
  std::vector<std::uint32_t> indices;
  if (!ref.attribute) {
    const std::vector<NodeRecord>& nodes = document->data().nodes;
    try {
      for (std::uint32_t child = nodes[ref.index].firstChild; child != kNone;
           child = nodes[child].nextSibling) {
        indices.push_back(child);
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  return MakeComponent<DomChildList>(children, document, std::move(indices));
}

long DomNode::getNodeType(int& type) { return NodeType(_document->data(), _ref, type); }
long DomNode::getNodeName(QELUnicodeString& name) {
  return NodeName(_document->data(), _ref, name);
}
long DomNode::getNodeValue(QELUnicodeString& value) {
  return NodeValue(_document->data(), _ref, value);
}
long DomNode::getAttributes(QELIDOMNamedNodeMap_var& attributes) {
  return Attributes(_document.get(), _ref, attributes);
}
long DomNode::getChildNodes(QELIDOMNodeList_var& children) {
  return ChildNodes(_document.get(), _ref, children);
}

constexpr NodeRef kDocumentNode{0, false};

}  // namespace

DomDocument::DomDocument(DocumentData data) noexcept : _data(std::move(data)) {}

long DomDocument::QueryInterface(const IID& iid, void** object) {
  bool answered = false;
  const long located = QueryLocation(this, 0, iid, object, answered);
  if (answered) return located;
  if (object && iid == IID_QELIDOMNode) {
    AddRef();
    *object = static_cast<QELIDOMNode*>(this);
    return S_OK;
  }
  return QELQueryFor<QELIDOMDocument>(this, IID_QELIDOMDocument, iid, object);
}

long DomDocument::getNodeType(int& type) { return NodeType(_data, kDocumentNode, type); }
long DomDocument::getNodeName(QELUnicodeString& name) {
  return NodeName(_data, kDocumentNode, name);
}
long DomDocument::getNodeValue(QELUnicodeString& value) {
  return NodeValue(_data, kDocumentNode, value);
}
long DomDocument::getAttributes(QELIDOMNamedNodeMap_var& attributes) {
  return Attributes(this, kDocumentNode, attributes);
}
long DomDocument::getChildNodes(QELIDOMNodeList_var& children) {
  return ChildNodes(this, kDocumentNode, children);
}

long DomDocument::getDocumentElement(QELIDOMNode_var& element) {
  element.reset();
  if (_data.documentElement == kNone) return E_FAIL;
  return MakeNode(this, NodeRef{_data.documentElement, false}, element);
}

}  // namespace qelxml
