// SPDX-License-Identifier: MIT
// DOM nodes, attribute maps and node lists over the compact document.
#include "DomDocument.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "Components.h"

namespace qelxml {
namespace {

// A node of the document, or one of its attributes.
struct NodeRef {
  std::uint32_t index;
  bool attribute;
};

// One component kept by another for reuse: a walk over a document asks each
// node for its attributes and children, and each map and list for a node,
// and drops each answer before asking for the next. The component is handed
// out again, retargeted, when nothing else holds it; the first caller to add
// the second reference owns it until it gives that reference up.
template <class Component>
class Spare {
 public:
  Spare() noexcept = default;
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;
  ~Spare() {
    if (Component* held = _held.load(std::memory_order_relaxed)) held->Release();
  }

  // The kept component with a reference for the caller, or null when there
  // is none or something else holds it.
  Component* Take() noexcept {
    Component* held = _held.load(std::memory_order_acquire);
    if (!held) return nullptr;
    if (held->AddRef() == 2) {
      // Pairs with the release of the last holder's reference, so that what
      // it read of the component comes before the caller changes it.
      std::atomic_thread_fence(std::memory_order_acquire);
      return held;
    }
    held->Release();
    return nullptr;
  }

  // Keeps `component`, with a reference of its own, when none is kept yet.
  void Offer(Component* component) noexcept {
    component->AddRef();
    Component* expected = nullptr;
    if (!_held.compare_exchange_strong(expected, component, std::memory_order_acq_rel)) {
      component->Release();
    }
  }

 private:
  std::atomic<Component*> _held{nullptr};
};

// Hands out the spare of `spare`, retargeted by `retarget`, or else a new
// component made from `args` (then kept as the spare when there is none).
template <class Component, class Var, class Retarget, class... Args>
long Reuse(Spare<Component>& spare, Var& out, Retarget&& retarget, Args&&... args) noexcept {
  if (Component* reused = spare.Take()) {
    retarget(*reused);
    out.Attach(reused);
    return S_OK;
  }
  QELVar<Component> made;
  const long result = MakeComponent<Component>(made, static_cast<Args&&>(args)...);
  if (result < 0) {
    out.reset();
    return result;
  }
  spare.Offer(made.get());
  out.Attach(made.Detach());
  return S_OK;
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

class DomNode;

class DomAttributeMap final : public QELIDOMNamedNodeMap {
 public:
  DomAttributeMap(DomDocument* document, const NodeRecord& element) noexcept
      : _document(document), _first(element.first), _count(element.count) {}
  ~DomAttributeMap() override;

  void Retarget(const NodeRecord& element) noexcept {
    _first = element.first;
    _count = element.count;
  }

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIDOMNamedNodeMap>(this, IID_QELIDOMNamedNodeMap, iid, object);
  }
  long getNamedItem(const QELUnicodeString& name, QELIDOMNode_var& attribute) override;
  long getLength(unsigned int& length) override {
    length = _count;
    return S_OK;
  }
  long item(unsigned int index, QELIDOMNode_var& attribute) override;

 private:
  QELVar<DomDocument> _document;
  std::uint32_t _first;
  std::uint32_t _count;
  Spare<DomNode> _spare;
};

// The children of one node, read over their sibling links: a walk from the
// first child to the last costs one step an item and allocates nothing. An
// item before the last one asked for, or far after it, takes the children's
// indices once, so that every later item costs one step whatever the order.
// Threads may share a list: the cursor is one atomic word, and the indices
// are published whole.
class DomChildList final : public QELIDOMNodeList {
 public:
  DomChildList(DomDocument* document, NodeRef parent) noexcept : _document(document) {
    Retarget(parent);
  }
  ~DomChildList() override;

  // Takes the children of `parent`. Only a list that nothing else holds is
  // retargeted.
  void Retarget(NodeRef parent) noexcept {
    delete[] _indices.exchange(nullptr, std::memory_order_relaxed);
    _length = 0;
    _first = kNone;
    if (!parent.attribute) {
      const std::vector<NodeRecord>& nodes = _document->data().nodes;
      if (nodes[parent.index].hasChildren) {
        _first = parent.index + 1;
        for (std::uint32_t child = _first; child != kNone; child = nodes[child].nextSibling) {
          ++_length;
        }
      }
    }
    _cursor.store(Cursor(0, _first), std::memory_order_relaxed);
  }

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIDOMNodeList>(this, IID_QELIDOMNodeList, iid, object);
  }
  long getLength(unsigned int& length) override {
    length = _length;
    return S_OK;
  }
  long item(unsigned int index, QELIDOMNode_var& node) override;

 private:
  // Further than this after the last item asked for is a jump, not a walk.
  static constexpr unsigned int kWalkLimit = 64;

  static std::uint64_t Cursor(unsigned int index, std::uint32_t node) noexcept {
    return std::uint64_t{index} << 32 | node;
  }

  // The node of child `index`, which is below the length.
  std::uint32_t Child(unsigned int index) noexcept {
    if (const std::uint32_t* indices = _indices.load(std::memory_order_acquire)) {
      return indices[index];
    }
    const std::uint64_t cursor = _cursor.load(std::memory_order_relaxed);
    auto at = static_cast<unsigned int>(cursor >> 32);
    auto node = static_cast<std::uint32_t>(cursor);
    if (index < at || index - at > kWalkLimit) {
      if (const std::uint32_t* indices = TakeIndices()) return indices[index];
      if (index < at) {  // no memory for them: walk from the first
        at = 0;
        node = _first;
      }
    }
    const std::vector<NodeRecord>& nodes = _document->data().nodes;
    for (; at < index; ++at) node = nodes[node].nextSibling;
    _cursor.store(Cursor(at, node), std::memory_order_relaxed);
    return node;
  }

  // The index of every child, or null when there is no memory for them.
  const std::uint32_t* TakeIndices() noexcept {
    auto* made = new (std::nothrow) std::uint32_t[_length];
    if (!made) return nullptr;
    const std::vector<NodeRecord>& nodes = _document->data().nodes;
    std::uint32_t* out = made;
    for (std::uint32_t child = _first; child != kNone; child = nodes[child].nextSibling) {
      *out++ = child;
    }
    std::uint32_t* expected = nullptr;
    if (_indices.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    delete[] made;  // another thread's came first
    return expected;
  }

  QELVar<DomDocument> _document;
  std::uint32_t _first = kNone;  // the first child's node, or kNone
  unsigned int _length = 0;
  // The child last stepped to, in the high half, and its node.
  std::atomic<std::uint64_t> _cursor{0};
  std::atomic<std::uint32_t*> _indices{nullptr};
  Spare<DomNode> _spare;
};

// Every node but the document; only elements answer for QELIDOMElement.
class DomNode final : public QELIDOMElement {
 public:
  DomNode(DomDocument* document, NodeRef ref) noexcept : _document(document), _ref(ref) {}

  void Retarget(NodeRef ref) noexcept { _ref = ref; }

  long QueryInterface(const IID& iid, void** object) override {
    if (!_ref.attribute) {
      bool answered = false;
      const long result = QueryLocation(_document.get(), _ref.index, iid, object, answered);
      if (answered) return result;
      if (iid == IID_QELIDOMElement && object &&
          _document->data().nodes[_ref.index].type == QELDOMElementNode) {
        AddRef();
        *object = static_cast<QELIDOMElement*>(this);
        return S_OK;
      }
    }
    return QELQueryFor<QELIDOMNode>(this, IID_QELIDOMNode, iid, object);
  }
  long getNodeType(int& type) override;
  long getNodeName(QELUnicodeString& name) override;
  long getNodeValue(QELUnicodeString& value) override;
  long getAttributes(QELIDOMNamedNodeMap_var& attributes) override;
  long getChildNodes(QELIDOMNodeList_var& children) override;
  long getAttribute(const QELUnicodeString& name, QELUnicodeString& value) override;

 private:
  QELVar<DomDocument> _document;
  NodeRef _ref;
  Spare<DomAttributeMap> _attributes;
  Spare<DomChildList> _children;
};

// Node `ref` of `document`, in `spare`'s node when nothing else holds it.
long MakeNode(DomDocument* document, Spare<DomNode>& spare, NodeRef ref, QELIDOMNode_var& out) {
  return Reuse(
      spare, out, [&](DomNode& node) { node.Retarget(ref); }, document, ref);
}

DomAttributeMap::~DomAttributeMap() = default;
DomChildList::~DomChildList() { delete[] _indices.load(std::memory_order_relaxed); }

// The index of the attribute named `name` among the `count` from `first`, or
// kNone.
std::uint32_t FindAttribute(const DocumentData& data, std::uint32_t first, std::uint32_t count,
                            const QELUnicodeString& name) {
  const std::string_view wanted(name.ConvertToUTF8(), name.GetUTF8Length());
  if (wanted.empty()) return kNone;  // no attribute has an empty name
  // Most names differ from the one wanted in length or first byte, which
  // are told without a call.
  for (std::uint32_t i = first; i < first + count; ++i) {
    const std::string& candidate = data.names[data.attributes[i].name];
    if (candidate.size() == wanted.size() && candidate[0] == wanted[0] &&
        std::memcmp(candidate.data(), wanted.data(), wanted.size()) == 0) {
      return i;
    }
  }
  return kNone;
}

long DomAttributeMap::getNamedItem(const QELUnicodeString& name, QELIDOMNode_var& attribute) {
  attribute.reset();
  const std::uint32_t found = FindAttribute(_document->data(), _first, _count, name);
  if (found == kNone) return S_OK;
  return MakeNode(_document.get(), _spare, NodeRef{found, true}, attribute);
}

long DomAttributeMap::item(unsigned int index, QELIDOMNode_var& attribute) {
  attribute.reset();
  if (index >= _count) return E_FAIL;
  return MakeNode(_document.get(), _spare, NodeRef{_first + index, true}, attribute);
}

long DomChildList::item(unsigned int index, QELIDOMNode_var& node) {
  node.reset();
  if (index >= _length) return E_FAIL;
  return MakeNode(_document.get(), _spare, NodeRef{Child(index), false}, node);
}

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
      name.Assign(qualified.data(), qualified.size());
      return S_OK;
    }
    const NodeRecord& node = data.nodes[ref.index];
    switch (node.type) {
      case QELDOMElementNode:
      case QELDOMProcessingInstructionNode:
      case QELDOMDocumentTypeNode: {
        const std::string& qualified = data.names[node.name];
        name.Assign(qualified.data(), qualified.size());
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
      const std::string_view stored = AttributeValue(data, data.attributes[ref.index]);
      value.Assign(stored.data(), stored.size());
      return S_OK;
    }
    const NodeRecord& node = data.nodes[ref.index];
    if (node.type == QELDOMElementNode || node.type == QELDOMDocumentNode ||
        node.type == QELDOMDocumentTypeNode) {
      value.Clear();
    } else {
      value.Assign(data.text.data() + node.first, node.count);
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

long Attributes(DomDocument* document, Spare<DomAttributeMap>& spare, NodeRef ref,
                QELIDOMNamedNodeMap_var& attributes) {
  attributes.reset();
  if (ref.attribute) return S_OK;
  const NodeRecord& node = document->data().nodes[ref.index];
  if (node.type != QELDOMElementNode) return S_OK;
  return Reuse(
      spare, attributes, [&](DomAttributeMap& map) { map.Retarget(node); }, document, node);
}

long ChildNodes(DomDocument* document, Spare<DomChildList>& spare, NodeRef ref,
                QELIDOMNodeList_var& children) {
  return Reuse(
      spare, children, [&](DomChildList& list) { list.Retarget(ref); }, document, ref);
}

long DomNode::getNodeType(int& type) { return NodeType(_document->data(), _ref, type); }
long DomNode::getNodeName(QELUnicodeString& name) {
  return NodeName(_document->data(), _ref, name);
}
long DomNode::getNodeValue(QELUnicodeString& value) {
  return NodeValue(_document->data(), _ref, value);
}
long DomNode::getAttribute(const QELUnicodeString& name, QELUnicodeString& value) {
  const DocumentData& data = _document->data();
  if (_ref.attribute) return S_FALSE;
  const NodeRecord& node = data.nodes[_ref.index];
  if (node.type != QELDOMElementNode) return S_FALSE;
  const std::uint32_t found = FindAttribute(data, node.first, node.count, name);
  if (found == kNone) return S_FALSE;
  return NodeValue(data, NodeRef{found, true}, value);
}
long DomNode::getAttributes(QELIDOMNamedNodeMap_var& attributes) {
  return Attributes(_document.get(), _attributes, _ref, attributes);
}
long DomNode::getChildNodes(QELIDOMNodeList_var& children) {
  return ChildNodes(_document.get(), _children, _ref, children);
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
  attributes.reset();  // a document has none
  return S_OK;
}
long DomDocument::getChildNodes(QELIDOMNodeList_var& children) {
  // The document keeps no spare components: they would keep it alive.
  children.reset();
  return MakeComponent<DomChildList>(children, this, kDocumentNode);
}

long DomDocument::getDocumentElement(QELIDOMNode_var& element) {
  element.reset();
  if (_data.documentElement == kNone) return E_FAIL;
  return MakeComponent<DomNode>(element, this, NodeRef{_data.documentElement, false});
}

}  // namespace qelxml
