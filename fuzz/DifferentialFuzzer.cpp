// SPDX-License-Identifier: MIT
// Parses the same bytes with the platform's XML parser and with libxml2's own
// tree builder (xmlCtxtReadMemory), and requires the same answer: both accept
// or both refuse, and for an accepted text the same tree of node types, names
// and values, with attributes in the same order. It does so twice: on the
// bytes as they are, through CreateQELIXMLDOMDocumentBuilder, and on the
// readers' path, miravex::ParseDocument with the text lent to the document
// as the readers lend it (attribute values read where they stand in it),
// against libxml2 on the text the readers are meant to parse (README.md):
// without a leading UTF-8 byte order mark, and behind <?xml version="1.0"?>
// unless it then opens with "<?xml" and white space.
//
// Both sides read the bytes as UTF-8 whatever the declaration says, expand
// internal entities, supply the defaults of attributes declared in the
// internal subset, and load nothing from outside: libxml2 gets
// XML_PARSE_NOENT | XML_PARSE_DTDATTR with an entity loader that refuses
// everything.
//
// Where libxml2's tree is wrong by XML 1.0, the reference is corrected, each
// deviation by a hook on exactly the step of libxml2's that makes it:
//
// 1 libxml2     Two adjacent CDATA sections make one node: `<r><![CDATA[a]]>
//               <![CDATA[b]]></r>` (no space between) gives one "ab".
//   XML 1.0     Section 2.7: each CDATA section is a construct of its own,
//               and a DOM keeps a node for each.
//   Correction  libxml2's cdataBlock callback appends a section to a CDATA
//               node just before it; the hook makes a node of its own.
//
// 2 libxml2     A character reference to a tab, line feed or carriage return
//               in an internal entity's replacement text, the entity used in
//               an attribute value, gives a space: `<!ENTITY owner
//               "user&#38;#13;1">` (replacement text `user&#13;1`) and
//               `a="&owner;"` give "user 1".
//   XML 1.0     Section 3.3.3: the replacement text is normalised by the same
//               steps, and a character reference appends the character it
//               names, "user", CR, "1"; only literal white space becomes a
//               space.
//   Correction  libxml2's entityDecl callback stores each such reference of
//               an internal general entity (in its character data, not in
//               tags, CDATA sections, comments or processing instructions) as
//               a private-use character that the platform's tree does not
//               hold; the reference's values have it turned back into the
//               character it stands for.
//
// 3 libxml2     A carriage return of an internal entity's replacement text
//               (from `&#13;` in its literal value), used in content, becomes
//               a line feed, and a CR LF pair one line feed: `<!ENTITY e
//               "&#13;">` and `<doc>&e;</doc>` give "\n".
//   XML 1.0     Sections 2.11 and 4.5: line ends are normalised in the text
//               of the document as it is read; the replacement text is the
//               literal value with its character references replaced, and
//               its CR is none of the document's line ends.
//   Correction  When a replacement text holds a CR, libxml2 parses a second
//               time, its entityDecl callback storing each CR of character
//               data, CDATA sections, comments and processing instruction
//               data as a private-use character, turned back into CR in the
//               values. Texts are compared with the second run's,
//               attributes with the first run's; CDATA sections, comments
//               and processing instructions with either, since the platform
//               parser keeps the CR in character data only (README.md).
//
// Attributes of a declared type other than CDATA need no correction: libxml2
// trims and collapses the spaces of the whole value, those from entity
// replacement text too (section 3.3.3: with `t` declared NMTOKENS and
// `<!ENTITY s " x  y ">`, `t="&s;"` reads "x y").
//
// Other tolerated differences, each with the way the comparison allows for it:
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
// - CDATA sections are compared after line-end normalisation, since
//   libxml2's push parser leaves their carriage returns.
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
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CredentialModel.h"
#include "DocumentPipeline.h"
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

// The same bytes through the readers' own path, miravex::ParseDocument,
// with the text lent to the document as the readers lend it.
bool ParseAsReaders(const std::uint8_t* data, std::size_t size, Node& tree, std::string& fatal) {
  auto* diagnostics = new KeepFatal;
  QELISAXErrorHandler_var handler;
  handler.Attach(diagnostics);
  miravex::ParseOptions options;
  options.errorHandler = diagnostics;
  options.lendText = true;
  const QELUnicodeString text(reinterpret_cast<const char*>(data), size);  // outlives `parsed`
  miravex::ParsedDocument parsed;
  const long result = miravex::ParseDocument(text, parsed, options);
  fatal = diagnostics->fatal;
  if (result < 0) {
    if (parsed.document) Fail("a text the readers refuse left a document");
    return false;
  }
  if (!parsed.document) Fail("a text the readers accept gave no document");
  Picture(*parsed.document, tree);
  return true;
}

// The text the readers are meant to hand to the parser, by the rule README.md
// states: a leading UTF-8 byte order mark dropped, then <?xml version="1.0"?>
// put in front unless the text opens with "<?xml" and white space.
std::string AsTheReadersPrepareIt(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const bool declared = text.size() > 5 && text.substr(0, 5) == "<?xml" &&
                        (text[5] == ' ' || text[5] == '\t' || text[5] == '\r' || text[5] == '\n');
  return (declared ? std::string() : std::string("<?xml version=\"1.0\"?>")) + std::string(text);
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

bool Contains(const Node& node, const std::string& bytes) {
  const auto in = [&](const std::string& text) { return text.find(bytes) != std::string::npos; };
  if (in(node.name) || in(node.value)) return true;
  for (const auto& [name, value] : node.attributes) {
    if (in(name) || in(value)) return true;
  }
  for (const Node& child : node.children) {
    if (Contains(child, bytes)) return true;
  }
  return false;
}

std::string Utf8Of(unsigned int c) {
  std::string out;
  if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  return out;
}

// What a run of libxml2 corrects (deviations 2 and 3 at the top), and the
// private-use characters that stand in its replacement texts for the
// characters libxml2 would change. They are chosen, on the first replacement
// text that needs one, among those the platform's tree does not hold, so that
// each one in the reference's tree came from a replacement text; private-use
// characters are no name characters, and stand wherever a CR may.
struct Run {
  const Node* platform = nullptr;    // null when the platform refused the text
  bool markCarriageReturns = false;  // deviation 3: the second run
  bool replacementHoldsCarriageReturn = false;
  int stoppedAfter = 0;  // the error after which an attribute value's expansion was ended
  bool chosen = false;
  bool available = false;  // false when the platform's tree holds every candidate
  // For references to &#9;, &#10; and &#13;, and for the replacement text's
  // own carriage returns; `characters` are what they stand for.
  std::string markers[4];
  static constexpr char characters[4] = {'\t', '\n', '\r', '\r'};

  void Choose() {
    if (chosen) return;
    chosen = true;
    int found = 0;
    for (unsigned int c = 0xE000; found < 4 && c <= 0x10FFFD; ++c) {
      if (c == 0xF900) c = 0xF0000;
      std::string bytes = Utf8Of(c);
      if (!platform || !Contains(*platform, bytes)) markers[found++] = std::move(bytes);
    }
    available = found == 4;
  }

  // `text` with each marker made the character it stands for.
  std::string Unmarked(std::string text) const {
    if (!chosen || !available) return text;
    for (int m = 0; m < 4; ++m) {
      for (std::size_t at = text.find(markers[m]); at != std::string::npos;
           at = text.find(markers[m], at + 1)) {
        text.replace(at, markers[m].size(), 1, characters[m]);
      }
    }
    return text;
  }
};
constexpr char Run::characters[4];

// The run under way: libxml2's callbacks take no pointer of ours.
Run* currentRun = nullptr;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of a decimal or (with `hex`) hexadecimal digit; -1 for none.
int Digit(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A general entity's replacement text with the references to &#9;, &#10; and
// &#13; of its character data made markers and, in the second run, each CR
// of its character data, CDATA sections, comments and processing instruction
// data. Tags are copied as they are, and so is a CDATA section's, a comment's
// or an instruction's text but for its CRs: there "&#13;" is no reference.
std::string Marked(std::string_view text, const Run& run) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto opens = [&](std::string_view prefix) {
    return text.substr(i, prefix.size()) == prefix;
  };
  const auto copy = [&](std::size_t count) {
    out.append(text.substr(i, count));
    i += count;
  };
  // Copies up to and past `end`, each CR made a marker in the second run.
  const auto copyThrough = [&](std::string_view end) {
    while (i < text.size() && !opens(end)) {
      if (text[i] == '\r' && run.markCarriageReturns) {
        out += run.markers[3];
        ++i;
      } else {
        copy(1);
      }
    }
    copy(end.size());
  };
  while (i < text.size()) {
    if (opens("<![CDATA[")) {
      copy(9);
      copyThrough("]]>");
    } else if (opens("<!--")) {
      copy(4);
      copyThrough("-->");
    } else if (opens("<?")) {
      // The target and the white space after it are no part of the data.
      copy(2);
      while (i < text.size() && !IsXmlSpace(text[i]) && !opens("?>")) copy(1);
      while (i < text.size() && IsXmlSpace(text[i])) copy(1);
      copyThrough("?>");
    } else if (text[i] == '<') {
      char quote = 0;
      while (i < text.size()) {
        const char c = text[i];
        copy(1);
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
    } else if (opens("&#")) {
      // A character reference, &#N; or &#xH;, of a tab, a line feed or a CR.
      const bool hex = opens("&#x");
      const std::size_t first = i + (hex ? 3 : 2);
      std::size_t end = first;
      unsigned long value = 0;
      for (int digit; end < text.size() && end - first < 8 && (digit = Digit(text[end], hex)) >= 0;
           ++end) {
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
      }
      if (end > first && end < text.size() && text[end] == ';' &&
          (value == 9 || value == 10 || value == 13)) {
        out += run.markers[value == 9 ? 0 : value == 10 ? 1 : 2];
        i = end + 1;
      } else {
        copy(2);
      }
    } else if (text[i] == '\r' && run.markCarriageReturns) {
      out += run.markers[3];
      ++i;
    } else {
      copy(1);
    }
  }
  return out;
}

// libxml2's entityDecl callback, storing an internal general entity's
// replacement text Marked (deviations 2 and 3).
void MarkingEntityDecl(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                       const xmlChar* systemId, xmlChar* content) {
  Run& run = *currentRun;
  if (type == XML_INTERNAL_GENERAL_ENTITY && content && !xmlGetPredefinedEntity(name)) {
    const std::string_view text(reinterpret_cast<const char*>(content));
    const bool carriageReturn = text.find('\r') != std::string_view::npos;
    if (carriageReturn) run.replacementHoldsCarriageReturn = true;
    if (text.find("&#") != std::string_view::npos || (carriageReturn && run.markCarriageReturns)) {
      run.Choose();
      if (run.available) {
        std::string marked = Marked(text, run);
        xmlSAX2EntityDecl(context, name, type, publicId, systemId,
                          reinterpret_cast<xmlChar*>(marked.data()));
        return;
      }
    }
  }
  xmlSAX2EntityDecl(context, name, type, publicId, systemId, content);
}

// The type of the empty nodes that keep libxml2 from appending an entity's
// text to the text before it. XInclude is never processed here, so libxml2
// makes no node of this type itself; the picture skips them.
constexpr xmlElementType kSeparator = XML_XINCLUDE_END;

// libxml2 appends the text of each entity it expands in content to the text
// node before it (xmlAddChild), reallocating that node for every reference,
// so that a long run of references costs the square of the text's length:
// 17 to 33 s under ASan for corpus/xml/entity_quadratic.xml, over two
// minutes for regressions/entity_copies_in_content.xml. An empty node after
// that text makes the entity's copy start a node of its own.
void SeparateFromTheTextBefore(xmlParserCtxtPtr parser) {
  xmlNodePtr parent = parser->node;
  if (!parent || !parent->last || parent->last->type != XML_TEXT_NODE) return;
  xmlNodePtr separator =
      xmlNewDocNode(parser->myDoc, nullptr, reinterpret_cast<const xmlChar*>("separator"), nullptr);
  if (!separator) Fail("no memory for a separator");
  separator->type = kSeparator;
  if (!xmlAddChild(parent, separator)) xmlFreeNode(separator);
}

// libxml2's getEntity callback. Once the text has failed, libxml2 still
// expands an attribute value's references, and where they loop that takes
// it seconds (fuzz/regressions/attribute_entity_loop.xml); the lookup ends
// the expansion there, as the platform parser does, by marking the input as
// ended, and the error that failed the text is the reference's error.
// Otherwise the text before the reference, if any, is ended first.
xmlEntityPtr StoppingGetEntity(void* context, const xmlChar* name) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  if (!parser->wellFormed && parser->instate == XML_PARSER_ATTRIBUTE_VALUE) {
    if (!currentRun->stoppedAfter) currentRun->stoppedAfter = parser->lastError.code;
    parser->instate = XML_PARSER_EOF;
    return nullptr;
  }
  SeparateFromTheTextBefore(parser);
  return xmlSAX2GetEntity(context, name);
}

// libxml2's cdataBlock callback, giving each CDATA section a node of its own
// (deviation 1): libxml2's would append it to a CDATA node just before it.
void SeparateCDataBlock(void* context, const xmlChar* value, int length) {
  const auto* parser = static_cast<xmlParserCtxtPtr>(context);
  xmlNodePtr parent = parser->node;
  if (parent && parent->last && parent->last->type == XML_CDATA_SECTION_NODE) {
    xmlNodePtr section = xmlNewCDataBlock(parser->myDoc, value, length);
    if (!section) Fail("no memory for a CDATA section");
    if (!xmlAddChild(parent, section)) xmlFreeNode(section);
    return;
  }
  xmlSAX2CDataBlock(context, value, length);
}

void PictureChildren(const xmlNode* first, Node& parent, std::size_t depth, const Run& run,
                     Stats& stats) {
  for (const xmlNode* n = first; n; n = n->next) {
    switch (n->type) {
      case XML_TEXT_NODE:
        if (!parent.children.empty() && parent.children.back().type == 3) {
          const std::string text = run.Unmarked(Text(n->content));
          parent.children.back().value += text;
          stats.storedBytes += text.size();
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
      case kSeparator:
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
                                       run.Unmarked(Text(ns->href)));
        }
        for (const xmlAttr* a = n->properties; a; a = a->next) {
          std::string value;
          for (const xmlNode* c = a->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE) value += Text(c->content);
          }
          node.attributes.emplace_back(QualifiedName(a->ns, a->name), run.Unmarked(value));
        }
        for (const auto& [name, value] : node.attributes) {
          stats.storedBytes += 12 + name.size() + value.size();
        }
        if (node.attributes.size() > stats.maxAttributes) {
          stats.maxAttributes = node.attributes.size();
        }
        if (depth + 1 > stats.depth) stats.depth = depth + 1;
        PictureChildren(n->children, node, depth + 1, run, stats);
        break;
      case XML_PI_NODE:
        node.name = Text(n->name);
        node.value = run.Unmarked(Text(n->content));
        break;
      default:
        node.name = n->type == XML_TEXT_NODE      ? "#text"
                    : n->type == XML_COMMENT_NODE ? "#comment"
                                                  : "#cdata-section";
        node.value = run.Unmarked(Text(n->content));
        break;
    }
    stats.storedBytes += 24 + node.name.size() + node.value.size();
    parent.children.push_back(std::move(node));
  }
}

// What libxml2 makes of one text.
struct Reference {
  bool accepted = false;
  Node tree;
  Stats stats;
  int error = 0;
  std::string message;
  bool replacementHoldsCarriageReturn = false;
};

Reference ParseWithLibxml2(std::string_view text, Run& run) {
  constexpr int kOptions = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET |
                           XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) Fail("no libxml2 parser context");
  context->sax->entityDecl = MarkingEntityDecl;
  context->sax->cdataBlock = SeparateCDataBlock;
  context->sax->getEntity = StoppingGetEntity;
  currentRun = &run;
  xmlDocPtr document = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()),
                                         "fuzz", "UTF-8", kOptions);
  currentRun = nullptr;
  Reference reference;
  reference.error = run.stoppedAfter ? run.stoppedAfter : context->lastError.code;
  reference.message = Text(reinterpret_cast<const xmlChar*>(context->lastError.message));
  reference.replacementHoldsCarriageReturn = run.replacementHoldsCarriageReturn;
  xmlFreeParserCtxt(context);
  if (!document) return reference;
  reference.accepted = true;
  reference.tree.type = 9;
  reference.tree.name = "#document";
  PictureChildren(document->children, reference.tree, 0, run, reference.stats);
  xmlFreeDoc(document);
  return reference;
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

bool SameValue(int type, const std::string& a, const std::string& b) {
  return type == QELDOMCDATASectionNode ? LineEnds(a) == LineEnds(b) : a == b;
}

// Whether `a` is `b`, where texts are those of `alternative`, the
// reference's second run (deviation 3), when it has the same shape, and
// CDATA sections, comments and instructions those of either.
bool SameTree(const Node& a, const Node& b, const Node* alternative) {
  if (alternative &&
      (alternative->type != b.type || alternative->children.size() != b.children.size())) {
    alternative = nullptr;
  }
  if (a.type != b.type || a.name != b.name || a.attributes != b.attributes ||
      a.children.size() != b.children.size()) {
    return false;
  }
  // A CR of an entity's text in a CDATA section, comment or instruction
  // stays a line end for the platform parser too (README.md).
  const bool keepsCarriageReturns = a.type == QELDOMTextNode;
  if (!SameValue(a.type, a.value, alternative ? alternative->value : b.value) &&
      !(alternative && !keepsCarriageReturns && SameValue(a.type, a.value, b.value))) {
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!SameTree(a.children[i], b.children[i],
                  alternative ? &alternative->children[i] : nullptr)) {
      return false;
    }
  }
  return true;
}

bool RefusalTolerated(std::string_view text, const std::string& fatal, const Stats& stats) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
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

// Compares what `who` made of `text` with what libxml2 makes of it.
void Compare(const char* who, bool accepts, const Node& tree, const std::string& fatal,
             std::string_view text) {
  Run run;
  run.platform = accepts ? &tree : nullptr;
  const Reference reference = ParseWithLibxml2(text, run);
  Reference second;
  if (accepts && reference.accepted && reference.replacementHoldsCarriageReturn) {
    Run marking;
    marking.platform = &tree;
    marking.markCarriageReturns = true;
    second = ParseWithLibxml2(text, marking);
  }

  std::string what;
  if (accepts && !reference.accepted && reference.error != XML_ERR_ENTITY_LOOP) {
    std::fprintf(stderr, "libxml2: %s\n", reference.message.c_str());
    what = " accepts a text libxml2 refuses";
  } else if (!accepts && reference.accepted && !RefusalTolerated(text, fatal, reference.stats)) {
    std::fprintf(stderr, "%s: %s\n", who, fatal.c_str());
    what = " refuses a text libxml2 accepts";
  } else if (accepts && reference.accepted &&
             !SameTree(tree, reference.tree, second.accepted ? &second.tree : nullptr)) {
    what = "'s tree and libxml2's differ";
  } else {
    return;
  }
  Mismatch((who + what).c_str(), tree, reference.tree);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  xmlSetExternalEntityLoader(RefuseEverything);
  xmlSetStructuredErrorFunc(nullptr, Silence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Node platform;
  std::string fatal;
  const bool platformAccepts = ParseWithPlatform(data, size, platform, fatal);
  Compare("the platform parser", platformAccepts, platform, fatal, bytes);

  Node readers;
  const bool readersAccept = ParseAsReaders(data, size, readers, fatal);
  const std::string prepared = AsTheReadersPrepareIt(data, size);
  Compare("the readers' path", readersAccept, readers, fatal, prepared);
  return 0;
}
