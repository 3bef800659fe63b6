// SPDX-License-Identifier: MIT
// A hand-built DOM whose every operation can be made to fail, for testing how
// readers react to a parser that misbehaves in ways libxml2 never does.
#ifndef MIRAVEX_TESTS_FAKE_DOM_H
#define MIRAVEX_TESTS_FAKE_DOM_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QELIDOMNode.h"

namespace miravex_test {

// Declared ahead so that the handle type can be named before the class, whose children are handles
// to the same type.
class FakeNode;
using FakeNode_var = QELVar<FakeNode>;

// One class plays elements, attributes and leaves, as its type field says. The fields are read
// again on each call, so a test may change the tree or a switch between two operations.
class FakeNode : public QELIDOMElement {
 public:
  int type = QELDOMElementNode;
  std::string name;
  std::string value;
  // Kept as a list, so a name may occur twice; lookups return the first match.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<FakeNode_var> children;

  // Failure switches. "Fail" makes the operation return E_FAIL; "Empty" makes
  // it succeed without giving an object.
  bool failType = false;
  bool failName = false;
  bool failValue = false;
  bool failAttributes = false;
  bool emptyAttributes = false;
  bool failChildNodes = false;
  bool emptyChildNodes = false;
  bool failLength = false;
  // Positions are counted from 0, and children at other positions stay readable.
  std::set<unsigned int> failItems;
  std::set<unsigned int> emptyItems;
  std::set<std::string> failLookups;       // getNamedItem fails
  std::set<std::string> unreadableValues;  // the attribute's getNodeValue fails
  // With offersElement, the node answers QueryInterface for QELIDOMElement,
  // whose getAttribute fails as the lookups and values above do, or runs out
  // of memory for these.
  bool offersElement = false;
  // Only getAttribute consults this set; a lookup through the attribute map ignores it.
  std::set<std::string> outOfMemoryValues;
  // Counts calls on any list handed out for this node, including those that fail.
  int lengthCalls = 0;

  long QueryInterface(const IID& iid, void** object) override {
    // The C++ object is an element either way; the switch decides whether a reader can find that
    // out, and so whether it can take the getAttribute path or must use the map.
    if (offersElement) return QELQueryFor<QELIDOMElement>(this, IID_QELIDOMElement, iid, object);
    return QELIDOMNode::QueryInterface(iid, object);
  }
  long getAttribute(const QELUnicodeString& attribute, QELUnicodeString& out) override {
    const std::string wanted = attribute.ConvertToUTF8();
    // The switches come before the search, so a name can fail without being among the attributes.
    // A name that is in several sets gives E_FAIL, not E_OUTOFMEMORY.
    if (failLookups.count(wanted) || unreadableValues.count(wanted)) return E_FAIL;
    if (outOfMemoryValues.count(wanted)) return E_OUTOFMEMORY;
    for (const auto& [attributeName, attributeValue] : attributes) {
      if (attributeName != wanted) continue;
      out = QELUnicodeString(attributeValue.data(), attributeValue.size());
      return S_OK;
    }
    // An absent attribute is S_FALSE here and leaves the output as it was, whereas the map reports
    // S_OK with no object.
    return S_FALSE;
  }

  long getNodeType(int& out) override {
    if (failType) return E_FAIL;
    out = type;
    return S_OK;
  }
  long getNodeName(QELUnicodeString& out) override {
    if (failName) return E_FAIL;
    out = name.c_str();
    return S_OK;
  }
  long getNodeValue(QELUnicodeString& out) override {
    if (failValue) return E_FAIL;
    // The size is passed so that a value may contain NUL; a name, set from a bare pointer, ends at
    // its first one.
    out = QELUnicodeString(value.data(), value.size());
    return S_OK;
  }
  long getAttributes(QELIDOMNamedNodeMap_var& out) override;
  long getChildNodes(QELIDOMNodeList_var& out) override;
};

class FakeAttributeMap : public QELIDOMNamedNodeMap {
 public:
  explicit FakeAttributeMap(FakeNode* owner) : _owner(owner) {}
  long getNamedItem(const QELUnicodeString& name, QELIDOMNode_var& out) override {
    // Cleared first, so neither a failure nor a miss leaves an earlier node in the caller's
    // handle.
    out.reset();
    const std::string wanted = name.ConvertToUTF8();
    if (_owner->failLookups.count(wanted)) return E_FAIL;
    for (const auto& [attributeName, attributeValue] : _owner->attributes) {
      if (attributeName != wanted) continue;
      // Each lookup makes a new node, so changes to a returned attribute do not reach the owner's
      // list.
      auto* attribute = new FakeNode;
      attribute->type = QELDOMAttributeNode;
      attribute->name = attributeName;
      attribute->value = attributeValue;
      // The lookup itself succeeds and the failure shows only when the value is read, a separate
      // error path for the reader.
      attribute->failValue = _owner->unreadableValues.count(wanted) != 0;
      out.Attach(attribute);
      return S_OK;
    }
    return S_OK;
  }
  long getLength(unsigned int& length) override {
    length = static_cast<unsigned int>(_owner->attributes.size());
    return S_OK;
  }
  long item(unsigned int, QELIDOMNode_var& out) override {
    out.reset();
    // Access by position always fails, so a reader has to look attributes up by name.
    return E_FAIL;
  }

 private:
  FakeNode_var _owner;
};

class FakeNodeList : public QELIDOMNodeList {
 public:
  explicit FakeNodeList(FakeNode* owner) : _owner(owner) {}
  long getLength(unsigned int& length) override {
    // Counted before the failure switch, so a failing call counts too.
    ++_owner->lengthCalls;
    if (_owner->failLength) return E_FAIL;
    length = static_cast<unsigned int>(_owner->children.size());
    return S_OK;
  }
  long item(unsigned int index, QELIDOMNode_var& out) override {
    out.reset();
    if (_owner->failItems.count(index)) return E_FAIL;
    // An index past the end succeeds without a node, just like a listed empty item. A failing
    // index is tested first and gives E_FAIL even past the end.
    if (_owner->emptyItems.count(index) || index >= _owner->children.size()) return S_OK;
    // Uses reset, not Attach, because the child already belongs to the owner's children; Attach is
    // kept for objects created on the spot.
    out.reset(_owner->children[index].get());
    return S_OK;
  }

 private:
  FakeNode_var _owner;
};

// Defined down here because creating the map needs its complete class. If both switches are set,
// failing wins over empty.
inline long FakeNode::getAttributes(QELIDOMNamedNodeMap_var& out) {
  out.reset();
  if (failAttributes) return E_FAIL;
  if (!emptyAttributes) out.Attach(new FakeAttributeMap(this));
  return S_OK;
}

inline long FakeNode::getChildNodes(QELIDOMNodeList_var& out) {
  out.reset();
  if (failChildNodes) return E_FAIL;
  if (!emptyChildNodes) out.Attach(new FakeNodeList(this));
  return S_OK;
}

inline FakeNode_var FakeElement(std::string name,
                                std::vector<std::pair<std::string, std::string>> attributes,
                                std::vector<FakeNode_var> children = {}) {
  // The type keeps its default, an element node. The arguments are taken by value and moved in, so
  // the caller's lists are not shared with the node.
  FakeNode_var node(new FakeNode, QELAdoptRef);
  node->name = std::move(name);
  node->attributes = std::move(attributes);
  node->children = std::move(children);
  return node;
}

inline FakeNode_var FakeLeaf(int type, std::string name, std::string value) {
  // The caller gives the node type, for example text or comment; the leaf starts without
  // attributes or children.
  FakeNode_var node(new FakeNode, QELAdoptRef);
  node->type = type;
  node->name = std::move(name);
  node->value = std::move(value);
  return node;
}

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_FAKE_DOM_H
