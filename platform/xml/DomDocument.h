// SPDX-License-Identifier: MIT
// The compact document behind the DOM interfaces: every node, attribute and
// text of a parsed document in a few flat arrays, and the small components
// that present them as DOM nodes, attribute maps and node lists.
#ifndef QEL_XML_DOM_DOCUMENT_H
#define QEL_XML_DOM_DOCUMENT_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "QELIDOMNode.h"

namespace qelxml {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Names are numbered below this; a node without a name holds it.
inline constexpr std::uint32_t kNoName = 0xFFFFFFu;

// One node other than an attribute. Nodes are stored in document order, so a
// node's first child, when it has one, is the node after it; the children
// then follow their sibling links. For elements `first`/`count` select their
// attributes; for the others they select their value in DocumentData::text.
struct NodeRecord {
  std::uint32_t nextSibling;
  std::uint32_t first;
  std::uint32_t count;
  std::uint32_t name : 24;  // index into DocumentData::names, or kNoName
  std::uint32_t type : 7;   // a QELDOMNodeType
  std::uint32_t hasChildren : 1;
};
static_assert(sizeof(NodeRecord) == 16, "a document holds many nodes");

// A node without children or a next sibling yet; `name` is below kNoName or
// kNoName itself.
inline NodeRecord MakeNodeRecord(QELDOMNodeType type, std::uint32_t name, std::uint32_t first,
                                 std::uint32_t count) noexcept {
  NodeRecord record;
  record.nextSibling = kNone;
  record.first = first;
  record.count = count;
  record.name = name & kNoName;
  record.type = static_cast<std::uint32_t>(type) & 0x7Fu;
  record.hasChildren = 0;
  return record;
}

// An attribute's value is stored with a NUL after it, which no XML text
// holds, so that the record need not keep its length. Attributes with equal
// values may share one stored value. A lent value is read where it stands in
// the text parsed (DocumentData::lent), between its quotation marks, which
// it does not hold.
struct AttributeRecord {
  std::uint32_t name : 31;
  std::uint32_t lent : 1;  // valueOffset is into DocumentData::lent
  std::uint32_t valueOffset;
};
static_assert(sizeof(AttributeRecord) == 8, "a document holds many attributes");

inline AttributeRecord StoredAttribute(std::uint32_t name, std::uint32_t offset) noexcept {
  return AttributeRecord{name & 0x7FFFFFFFu, 0, offset};
}
inline AttributeRecord LentAttribute(std::uint32_t name, std::uint32_t offset) noexcept {
  return AttributeRecord{name & 0x7FFFFFFFu, 1, offset};
}

// Where a node begins in the text: 1-based line and column.
struct NodeLocation {
  std::uint32_t line;
  std::uint32_t column;
};

struct DocumentData {
  std::vector<NodeRecord> nodes;  // nodes[0] is the document node
  // One per node when locations were asked for, else empty.
  std::vector<NodeLocation> locations;
  std::vector<AttributeRecord> attributes;
  std::string text;                // every value, back to back
  std::vector<std::string> names;  // qualified names, each once
  std::uint32_t documentElement = kNone;
  // The text parsed, when it outlives the document and attribute values are
  // read from it.
  std::string_view lent;
};

// The value of attribute `attribute` of `data`.
inline std::string_view AttributeValue(const DocumentData& data,
                                       const AttributeRecord& attribute) noexcept {
  if (attribute.lent) {
    const char* const value = data.lent.data() + attribute.valueOffset;
    const void* const end = std::memchr(value, value[-1], data.lent.size() - attribute.valueOffset);
    return {value, static_cast<std::size_t>(static_cast<const char*>(end) - value)};
  }
  return data.text.data() + attribute.valueOffset;
}

// A parsed document; also the DOM node of the document itself.
class DomDocument final : public QELIDOMDocument {
 public:
  explicit DomDocument(DocumentData data) noexcept;

  long QueryInterface(const IID& iid, void** object) override;
  long getNodeType(int& type) override;
  long getNodeName(QELUnicodeString& name) override;
  long getNodeValue(QELUnicodeString& value) override;
  long getAttributes(QELIDOMNamedNodeMap_var& attributes) override;
  long getChildNodes(QELIDOMNodeList_var& children) override;
  long getDocumentElement(QELIDOMNode_var& element) override;

  const DocumentData& data() const noexcept { return _data; }

 private:
  DocumentData _data;
};

}  // namespace qelxml

#endif  // QEL_XML_DOM_DOCUMENT_H
