// Parses the same bytes with the platform's XML parser (through
// CreateQELIXMLDOMDocumentBuilder) and with libxml2's own tree builder
// (xmlCtxtReadMemory), and requires the same answer: both accept or both
// refuse, and for an accepted text the same tree of node types, names and
// values, with attributes in the same order.
//
// Both sides read the bytes as UTF-8 whatever the declaration says, expand
// internal entities, supply the defaults of attributes declared in the
// internal subset, and load nothing from outside: libxml2 gets
// XML_PARSE_NOENT | XML_PARSE_DTDATTR with an entity loader that refuses
// everything.
//
// Tolerated differences, each with the way the comparison allows for it:
// - Adjacent text nodes: the platform parser merges them; the reference's are
//   merged before comparing.
// - References that cannot be expanded (an external entity, or an undeclared
//   one after an external parameter entity): the platform parser refuses the
//   text, where libxml2 keeps an entity reference node or leaves the external
//   parameter entity unread; such a refusal is not compared. So is one of a
//   reference to a (parameter) entity the document type does not declare,
//   which XML leaves to validation once a subset holds parameter entity
//   references: the platform parser does not guess its text.
// - Namespace declarations come first among the platform parser's attributes;
//   the reference lists its namespace declarations first too.
// - CDATA sections are compared after line-end normalisation: libxml2's push
//   parser, which the platform parser runs, leaves their carriage returns.
// - libxml2 refuses some texts as an "entity reference loop" that hold none
//   (its amplification heuristic counts differently when it builds a tree;
//   corpus/xml/entity_false_loop.xml); such a refusal is not compared. The
//   platform parser bounds expansion by its size budget instead.
// - The platform parser may refuse a text that libxml2 accepts when the
//   reference nests elements deeper than 256 levels (inside an entity too, which
//   libxml2 counts afresh), or stores about as much as the platform parser's
//   size budget (16 MiB plus 8 bytes per input byte), or the platform parser's
//   message is about attributes and an element has more than 256 of them, or
//   the text is beyond one of the platform parser's other limits (namespace
//   declarations in scope, attributes declared in the DTD, distinct names,
//   the DTD's length), or the text is not valid UTF-8, or it holds a NUL
//   byte (libxml2 reading from
//   memory stops at a NUL after the root element; XML allows none).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CredentialModel.h"
#include "QELIXMLDOMDocumentBuilder.h"

using miravex_fuzz::Fail;

namespace {

// A neutral picture of one node and everything under it.
struct Node {
  int type = 0;
  std::string name;
  std::string value;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<Node> children;
};

// What the comparison needs to know about the reference tree.
struct Stats {
  std::size_t depth = 0;
  std::size_t maxAttributes = 0;
  std::size_t storedBytes = 0;  // an estimate of what the platform parser would store
  std::size_t unexpandedReferences = 0;
  bool documentType = false;
};

std::string Utf8(const QELUnicodeString& text) {
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

// ---- the platform parser

class KeepFatal final : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  long warning(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long error(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long fatalError(const QELUnicodeString& message, int, int, const QELUnicodeString&) override {
    if (fatal.empty()) fatal = Utf8(message);
    return S_OK;
  }
  std::string fatal;
};

void Picture(QELIDOMNode& node, Node& out) {
  QELUnicodeString name;
  QELUnicodeString value;
  QELIDOMNamedNodeMap_var attributes;
  QELIDOMNodeList_var children;
  unsigned int length = 0;
  if (node.getNodeType(out.type) < 0 || node.getNodeName(name) < 0 ||
      node.getNodeValue(value) < 0 || node.getAttributes(attributes) < 0 ||
      node.getChildNodes(children) < 0 || !children || children->getLength(length) < 0) {
    Fail("a node of a parsed document cannot be read");
  }
  out.name = Utf8(name);
  out.value = Utf8(value);
  unsigned int count = 0;
  if (attributes && attributes->getLength(count) < 0) Fail("an attribute map cannot be read");
  for (unsigned int i = 0; i < count; ++i) {
    QELIDOMNode_var attribute;
    if (attributes->item(i, attribute) < 0 || !attribute || attribute->getNodeName(name) < 0 ||
        attribute->getNodeValue(value) < 0) {
      Fail("an attribute cannot be read");
    }
    out.attributes.emplace_back(Utf8(name), Utf8(value));
  }
  out.children.resize(length);
  for (unsigned int i = 0; i < length; ++i) {
    QELIDOMNode_var child;
    if (children->item(i, child) < 0 || !child) Fail("a child node cannot be read");
    Picture(*child, out.children[i]);
  }
}

bool ParseWithPlatform(const std::uint8_t* data, std::size_t size, Node& tree, std::string& fatal) {
  QELIXMLDOMDocumentBuilder_var builder;
  QELIXMLSAXFactory_var factory;
  QELIXMLInputSource_var source;
  if (CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM) < 0 ||
      CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX) < 0 ||
      factory->CreateInputSource(QELUnicodeString(reinterpret_cast<const char*>(data), size),
                                 "fuzz", source) < 0) {
    Fail("the platform parser is not available");
  }
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  names.Append("QELDoValidation");
  values.Append("false");
  auto* diagnostics = new KeepFatal;
  QELISAXErrorHandler_var handler;
  handler.Attach(diagnostics);
  QELISAXEntityResolver_var resolver;
  QELIDOMDocument_var document;
  const long result = builder->Parse(source, document, names, values, resolver, handler);
  fatal = diagnostics->fatal;
  if (result < 0) {
    if (document) Fail("a refused text left a document");
    return false;
  }
  if (!document) Fail("an accepted text gave no document");
  Picture(*document, tree);
  return true;
}

// ---- libxml2's tree

xmlParserInputPtr RefuseEverything(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void Silence(void*, xmlErrorPtr) {}

std::string Text(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
  if (ns && ns->prefix) return Text(ns->prefix) + ":" + Text(name);
  return Text(name);
}

void PictureChildren(const xmlNode* first, Node& parent, std::size_t depth, Stats& stats) {
  for (const xmlNode* n = first; n; n = n->next) {
    switch (n->type) {
      case XML_TEXT_NODE:
        if (!parent.children.empty() && parent.children.back().type == 3) {
          parent.children.back().value += Text(n->content);
          stats.storedBytes += Text(n->content).size();
          continue;
        }
        break;
      case XML_ELEMENT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        break;
      case XML_DTD_NODE:
        // A document type node named after the root, without its
        // declarations, comments and processing instructions.
        parent.children.push_back(Node{10, Text(n->name), "", {}, {}});
        stats.documentType = true;
        continue;
      case XML_ENTITY_REF_NODE:
        ++stats.unexpandedReferences;
        continue;
      case XML_ELEMENT_DECL:
      case XML_ATTRIBUTE_DECL:
      case XML_ENTITY_DECL:
        continue;
      default:
        parent.children.push_back(Node{-static_cast<int>(n->type), "", "", {}, {}});
        continue;
    }
    Node node;
    node.type = static_cast<int>(n->type);  // XML_*_NODE numbers are the DOM's
    switch (n->type) {
      case XML_ELEMENT_NODE:
        node.name = QualifiedName(n->ns, n->name);
        for (const xmlNs* ns = n->nsDef; ns; ns = ns->next) {
          node.attributes.emplace_back(ns->prefix ? "xmlns:" + Text(ns->prefix) : "xmlns",
                                       Text(ns->href));
        }
        for (const xmlAttr* a = n->properties; a; a = a->next) {
          std::string value;
          for (const xmlNode* c = a->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE) value += Text(c->content);
          }
          node.attributes.emplace_back(QualifiedName(a->ns, a->name), std::move(value));
        }
        for (const auto& [name, value] : node.attributes) {
          stats.storedBytes += 12 + name.size() + value.size();
        }
        if (node.attributes.size() > stats.maxAttributes) {
          stats.maxAttributes = node.attributes.size();
        }
        if (depth + 1 > stats.depth) stats.depth = depth + 1;
        PictureChildren(n->children, node, depth + 1, stats);
        break;
      case XML_PI_NODE:
        node.name = Text(n->name);
        node.value = Text(n->content);
        break;
      default:
        node.name = n->type == XML_TEXT_NODE      ? "#text"
                    : n->type == XML_COMMENT_NODE ? "#comment"
                                                  : "#cdata-section";
        node.value = Text(n->content);
        break;
    }
    stats.storedBytes += 24 + node.name.size() + node.value.size();
    parent.children.push_back(std::move(node));
  }
}

bool ParseWithLibxml2(const std::uint8_t* data, std::size_t size, Node& tree, Stats& stats,
                      int& error, std::string& message) {
  constexpr int kOptions = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET |
                           XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) Fail("no libxml2 parser context");
  xmlDocPtr document = xmlCtxtReadMemory(context, reinterpret_cast<const char*>(data),
                                         static_cast<int>(size), "fuzz", "UTF-8", kOptions);
  error = context->lastError.code;
  message = Text(reinterpret_cast<const xmlChar*>(context->lastError.message));
  xmlFreeParserCtxt(context);
  if (!document) return false;
  tree.type = 9;
  tree.name = "#document";
  PictureChildren(document->children, tree, 0, stats);
  xmlFreeDoc(document);
  return true;
}

// ---- comparison

bool IsUtf8(const std::uint8_t* s, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const std::uint8_t c = s[i];
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    if (length == 0 || i + length > n) return false;
    const std::uint8_t low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const std::uint8_t high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t k = 1; k < length; ++k) {
      const std::uint8_t b = s[i + k];
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// `text` with control characters as \xNN, so that a picture stays on one line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void Describe(const Node& node, std::string& out) {
  if (out.size() > 4000) return;
  out += "(" + std::to_string(node.type) + " " + Escaped(node.name);
  for (const auto& [name, value] : node.attributes) {
    out += " " + Escaped(name) + "=\"" + Escaped(value) + "\"";
  }
  if (!node.value.empty()) out += " \"" + Escaped(node.value) + "\"";
  for (const Node& child : node.children) Describe(child, out);
  out += ")";
}

[[noreturn]] void Mismatch(const char* what, const Node& platform, const Node& reference) {
  std::string a;
  std::string b;
  Describe(platform, a);
  Describe(reference, b);
  std::fprintf(stderr, "platform:  %s\nreference: %s\n", a.c_str(), b.c_str());
  Fail(what);
}

// `text` with each CR LF pair and each lone CR made a LF.
std::string LineEnds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
    } else {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

bool SameTree(const Node& a, const Node& b) {
  const bool sameValue = a.type == QELDOMCDATASectionNode ? LineEnds(a.value) == LineEnds(b.value)
                                                          : a.value == b.value;
  if (a.type != b.type || a.name != b.name || !sameValue || a.attributes != b.attributes ||
      a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!SameTree(a.children[i], b.children[i])) return false;
  }
  return true;
}

bool RefusalTolerated(const std::uint8_t* data, std::size_t size, const std::string& fatal,
                      const Stats& stats) {
  const std::size_t budget = (std::size_t{16} << 20) + 8 * size;
  const auto says = [&](const char* words) { return fatal.find(words) != std::string::npos; };
  return stats.depth > 256 || stats.storedBytes >= budget / 2 ||
         (stats.maxAttributes > 256 && says("attribute")) || says("namespace declarations") ||
         says("DTD declares more than") || says("distinct names") || says("DTD longer than") ||
         says("is external and is not read") ||
         ((stats.unexpandedReferences > 0 || stats.documentType) &&
          (says("ntity") || says("PEReference"))) ||
         !IsUtf8(data, size) || std::memchr(data, 0, size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  xmlSetExternalEntityLoader(RefuseEverything);
  xmlSetStructuredErrorFunc(nullptr, Silence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Node platform;
  std::string fatal;
  const bool platformAccepts = ParseWithPlatform(data, size, platform, fatal);
  Node reference;
  Stats stats;
  int error = 0;
  std::string message;
  const bool libxml2Accepts = ParseWithLibxml2(data, size, reference, stats, error, message);

  if (platformAccepts && !libxml2Accepts && error != XML_ERR_ENTITY_LOOP) {
    std::fprintf(stderr, "libxml2: %s\n", message.c_str());
    Mismatch("the platform parser accepts a text libxml2 refuses", platform, reference);
  }
  if (!platformAccepts && libxml2Accepts && !RefusalTolerated(data, size, fatal, stats)) {
    std::fprintf(stderr, "platform parser: %s\n", fatal.c_str());
    Mismatch("the platform parser refuses a text libxml2 accepts", platform, reference);
  }
  if (platformAccepts && libxml2Accepts && !SameTree(platform, reference)) {
    Mismatch("the trees differ", platform, reference);
  }
  return 0;
}
