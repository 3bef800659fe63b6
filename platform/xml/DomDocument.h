// The compact document behind the DOM interfaces: every node, attribute and
// text of a parsed document in a few flat arrays, and the small components
// that present them as DOM nodes, attribute maps and node lists.
#ifndef QEL_XML_DOM_DOCUMENT_H
#define QEL_XML_DOM_DOCUMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "QELIDOMNode.h"

namespace qelxml {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// One node other than an attribute. Children form a singly linked list in
// document order. For elements `first`/`count` select their attributes; for
// the others they select their value in DocumentData::text.
struct NodeRecord {
  std::uint32_t firstChild;
  std::uint32_t nextSibling;
  std::uint32_t name;  // index into DocumentData::names, or kNone
  std::uint32_t first;
  std::uint32_t count;
  std::uint8_t type;  // a QELDOMNodeType
};

struct AttributeRecord {
  std::uint32_t name;
  std::uint32_t valueOffset;
  std::uint32_t valueLength;
};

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
};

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
