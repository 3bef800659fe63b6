// SPDX-License-Identifier: MIT
// The document store and the events that fill it: elements and their
// attributes, text, CDATA sections, comments, processing instructions, the
// document type and the DTD's attribute declarations, and libxml2's
// diagnostics. Every limit is checked as the event is run (ParserLimits.h);
// which entities are read is EntityPolicy.cpp's.
#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/entities.h>

#include <cassert>
#include <cstring>

#include "AttributeValues.h"
#include "SaxBuilder.h"

namespace qelxml::detail {

SaxBuilder::SaxBuilder(DocumentData& data, std::size_t budget, xmlParserCtxtPtr outer,
                       QELISAXErrorHandler* errorHandler, const QELUnicodeString& systemId,
                       std::size_t subsetBytes, bool recordLocations, std::size_t inputBytes)
    : _data(data),
      _budget(budget),
      _outer(outer),
      _errorHandler(errorHandler),
      _systemId(systemId),
      // The context's dictionary holds libxml2's own names already
      // (ParserContext): only the names the document adds count as its own.
      _namesAtStart(static_cast<std::size_t>(xmlDictSize(outer->dict))),
      _dtdBytes(subsetBytes),
      _recordLocations(recordLocations) {
  Reserve(inputBytes);
  _data.nodes.push_back(MakeNodeRecord(QELDOMDocumentNode, kNoName, 0, 0));
  if (_recordLocations) _data.locations.push_back(NodeLocation{1, 1});
  _open.push_back(OpenNode{0, kNone, 0});
}

const xmlSAXHandler& SaxBuilder::Handler() {
  static const xmlSAXHandler handler = [] {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);  // keeps SAX2's document and declaration callbacks
    sax.startDocument = &SaxBuilder::OnStartDocument;
    sax.internalSubset = &SaxBuilder::OnInternalSubset;
    sax.entityDecl = &SaxBuilder::OnEntityDecl;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.startElementNs = &SaxBuilder::OnStartElement;
    sax.endElementNs = &SaxBuilder::OnEndElement;
    sax.characters = &SaxBuilder::OnCharacters;
    sax.ignorableWhitespace = &SaxBuilder::OnCharacters;
    sax.cdataBlock = &SaxBuilder::OnCData;
    sax.comment = &SaxBuilder::OnComment;
    sax.processingInstruction = &SaxBuilder::OnProcessingInstruction;
    sax.getEntity = &SaxBuilder::OnGetEntity;
    sax.getParameterEntity = &SaxBuilder::OnGetParameterEntity;
    sax.reference = &SaxBuilder::OnReference;
    sax.attributeDecl = &SaxBuilder::OnAttributeDecl;
    sax.resolveEntity = &SaxBuilder::OnResolveEntity;
    sax.externalSubset = &SaxBuilder::OnExternalSubset;
    sax.warning = nullptr;
    sax.error = nullptr;
    sax.fatalError = nullptr;
    sax.serror = &SaxBuilder::OnError;
    return sax;
  }();
  return handler;
}

void SaxBuilder::OnError(void* userData, xmlErrorPtr error) {
  if (!error) return;
  void* context = error->ctxt ? error->ctxt : userData;
  if (!context) return;
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  auto* builder = static_cast<SaxBuilder*>(parser->_private);
  if (builder) builder->Report(parser, *error);
}

// Stops the parse (the context of an entity's text and the document's) and
// reports `why`, unless it is null.
void SaxBuilder::Fail(xmlParserCtxtPtr context, const char* why) {
  const bool first = !_failed;
  _failed = true;
  Stop(context);
  if (context != _outer) Stop(_outer);
  if (first && why && _errorHandler) {
    try {
      _errorHandler->fatalError(why, xmlSAX2GetLineNumber(context), xmlSAX2GetColumnNumber(context),
                                _systemId);
    } catch (const std::bad_alloc&) {
    }
  }
}

std::size_t SaxBuilder::NamesUsed(xmlParserCtxtPtr context) const {
  const auto names = static_cast<std::size_t>(xmlDictSize(context->dict));
  return names > _namesAtStart ? names - _namesAtStart : 0;
}

// Appends `bytes` to the text store; kNone when the budget is spent.
std::uint32_t SaxBuilder::StoreText(std::string_view bytes) {
  if (!Charge(bytes.size())) return kNone;
  const auto offset = static_cast<std::uint32_t>(_data.text.size());
  _data.text.append(bytes);
  return offset;
}

// The index of the name `key` names, if it is stored; kNone otherwise. A
// document uses few names over and over: a small table in front of the
// index answers most lookups without probing it.
std::uint32_t SaxBuilder::Stored(const NameIndex::Key& key) noexcept {
  assert(key.second);  // an empty entry of the table must match no key
  RecentName& recent = _recentNames[NameIndex::Hash(key) % kRecentNames];
  if (recent.key == key) return recent.index;
  const std::uint32_t found = _nameIndex.Find(key);
  if (found != kNone) recent = RecentName{key, found};
  return found;
}

// The index of a qualified name, stored once per (prefix, local) pair;
// kNone when the budget is spent. The name's bytes are looked at only when
// it is new.
std::uint32_t SaxBuilder::Intern(const xmlChar* prefix, const xmlChar* local) {
  const std::uint32_t stored = Stored({prefix, local});
  return stored != kNone ? stored : StoreName({prefix, local}, View(prefix), View(local));
}

// The index of the name of the attribute at `position` in a start tag of
// element name `element`: a document's elements of one name mostly repeat
// their attributes' names in the same order, so the name found at the same
// position of such an element's tag is tried first.
std::uint32_t SaxBuilder::AttributeName(std::uint32_t element, std::size_t position,
                                        const xmlChar* prefix, const xmlChar* local) {
  if (position >= kTagPositions) return Intern(prefix, local);
  RecentName& last = _tagNames[(element * kTagPositions + position) % kTagNames];
  if (last.key.first == prefix && last.key.second == local) return last.index;
  const std::uint32_t index = Intern(prefix, local);
  if (index != kNone) last = RecentName{{prefix, local}, index};
  return index;
}

// The name of a namespace declaration: "xmlns" or "xmlns:prefix".
std::uint32_t SaxBuilder::InternNamespaceDeclaration(const xmlChar* prefix) {
  static const xmlChar kDeclaration[] = "xmlns";
  const NameIndex::Key key{prefix, kDeclaration};
  if (const std::uint32_t stored = Stored(key); stored != kNone) return stored;
  return prefix ? StoreName(key, "xmlns", View(prefix)) : StoreName(key, {}, "xmlns");
}

// Stores the new name `key` stands for, `prefix:local` or `local`.
std::uint32_t SaxBuilder::StoreName(const NameIndex::Key& key, std::string_view prefix,
                                    std::string_view local) {
  std::string name;
  if (!prefix.empty()) name.append(prefix).push_back(':');
  name.append(local);
  if (_data.names.size() >= kNoName) return kNone;  // the records hold 24 bits
  if (!Charge(name.size() + sizeof(std::string) + sizeof(StoredValue))) return kNone;
  const auto index = static_cast<std::uint32_t>(_data.names.size());
  _lastValues.emplace_back();
  _data.names.push_back(std::move(name));
  _nameIndex.Add(key, index);
  _recentNames[NameIndex::Hash(key) % kRecentNames] = RecentName{key, index};
  return index;
}

// Appends a child to the innermost open node; false when the budget is spent.
bool SaxBuilder::AppendNode(QELDOMNodeType type, std::uint32_t name, std::uint32_t first,
                            std::uint32_t count) {
  if (!Charge(sizeof(NodeRecord))) return false;
  if (_recordLocations) {
    if (!Charge(sizeof(NodeLocation))) return false;
    _data.locations.push_back(_locator.Next(_open.size() == 1));
  }
  const auto index = static_cast<std::uint32_t>(_data.nodes.size());
  OpenNode& parent = _open.back();
  _data.nodes.push_back(MakeNodeRecord(type, name, first, count));
  if (parent.lastChild == kNone) {
    // Nothing is appended between a node and its first child.
    assert(index == parent.index + 1);
    _data.nodes[parent.index].hasChildren = 1;
  } else {
    _data.nodes[parent.lastChild].nextSibling = index;
  }
  parent.lastChild = index;
  _textOpen = false;
  return true;
}

bool SaxBuilder::AppendValueNode(QELDOMNodeType type, std::uint32_t name, std::string_view value,
                                 std::uint32_t* storedAt) {
  const std::uint32_t offset = StoreText(value);
  if (offset == kNone) return false;
  if (storedAt) *storedAt = offset;
  return AppendNode(type, name, offset, static_cast<std::uint32_t>(value.size()));
}

// Where libxml2's buffer of the document's own text stands in the lent
// bytes, for the values of one start tag: none (a zero `base`) unless the
// document lends its text, no line end has been normalised and libxml2 is
// reading the document's own input. While no line end has been normalised,
// libxml2's buffer holds the very bytes fed, at the same offsets.
SaxBuilder::LentWindow SaxBuilder::Window(xmlParserCtxtPtr parser) const noexcept {
  if (!_data.lent.data() || *_lineEndsNormalised || parser != _outer || parser->inputNr != 1) {
    return {};
  }
  const xmlParserInput* const input = parser->input;
  if (!input->base || !input->end) return {};
  return {reinterpret_cast<std::uintptr_t>(input->base),
          reinterpret_cast<std::uintptr_t>(input->end), static_cast<std::size_t>(input->consumed)};
}

// Stores an attribute's value, its references expanded, with its NUL. A
// value equal to the one last stored for the same name is stored once:
// documents of many similar elements repeat most of their attribute values.
// libxml2 has already collapsed the spaces of a tokenized value written
// out; those that come from an entity's text are collapsed here. A value
// that the DTD supplies is charged in full even when stored once, so that
// defaults cost what the same attributes written out cost.
const char* SaxBuilder::AddAttribute(xmlDocPtr document, std::uint32_t name, std::string_view value,
                                     bool tokenized, bool defaulted) {
  if (name == kNone || !Charge(sizeof(AttributeRecord))) return kTooLarge;
  if (value.find('&') != std::string_view::npos) {
    _expanded.clear();
    if (const char* failure = Expand(document, value, false, 0, _expanded)) return failure;
    if (tokenized) CollapseSpaces(_expanded);
    value = _expanded;
  }
  StoredValue& last = _lastValues[name];
  if (last.offset == kNone || last.length != value.size() ||
      std::memcmp(_data.text.data() + last.offset, value.data(), value.size()) != 0) {
    if (!Charge(value.size() + 1)) return kTooLarge;
    const auto offset = static_cast<std::uint32_t>(_data.text.size());
    _data.text.append(value).push_back('\0');
    last = StoredValue{offset, static_cast<std::uint32_t>(value.size())};
  } else if (defaulted && !Charge(value.size() + 1)) {
    return kTooLarge;
  }
  _data.attributes.push_back(StoredAttribute(name, last.offset));
  return kOk;
}

void SaxBuilder::OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                                const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                                int attributeCount, int defaultedCount,
                                const xmlChar** attributes) {
  Run(context, [&](SaxBuilder& b) -> const char* {
    const auto parser = static_cast<xmlParserCtxtPtr>(context);
    if (b._open.size() > kMaxDepth) return kTooDeep;
    // The scan before the parse counted what the start tag writes; libxml2
    // adds the DTD's defaults.
    if (static_cast<std::size_t>(namespaceCount) + static_cast<std::size_t>(attributeCount) >
        kMaxAttributes) {
      return kTooManyAttributes;
    }
    // libxml2 checks each default it adds against every attribute before
    // it, work that the text does not pay for as it does for attributes
    // written out; the budget does.
    const auto defaulted = static_cast<std::size_t>(defaultedCount);
    if (defaulted > 0 &&
        !b.Charge(defaulted * static_cast<std::size_t>(attributeCount + namespaceCount))) {
      return kTooLarge;
    }
    if (b.NamesUsed(parser) > kMaxNames) return kTooManyNames;
    const auto declarations = static_cast<std::uint32_t>(namespaceCount);
    if (b._namespacesInScope + declarations > kMaxNamespacesInScope) return kTooManyNamespaces;
    const std::uint32_t name = b.Intern(prefix, localName);
    if (name == kNone) return kTooLarge;
    const auto first = static_cast<std::uint32_t>(b._data.attributes.size());
    // Namespace declarations are attributes in the DOM, named as written.
    for (int i = 0; i < namespaceCount; ++i) {
      const std::uint32_t attribute = b.InternNamespaceDeclaration(namespaces[2 * i]);
      const char* failure =
          b.AddAttribute(parser->myDoc, attribute, View(namespaces[2 * i + 1]), false, false);
      if (failure) return failure;
    }
    // libxml2 puts the defaults it adds after the attributes written.
    const int firstDefaulted = attributeCount - defaultedCount;
    const LentWindow window = b.Recorder() ? LentWindow{} : b.Window(parser);
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar* const* a = attributes + 5 * i;  // local, prefix, URI, value, end
      const std::string_view value(reinterpret_cast<const char*>(a[3]),
                                   static_cast<std::size_t>(a[4] - a[3]));
      const std::uint32_t attribute =
          b.AttributeName(name, static_cast<std::size_t>(i), a[1], a[0]);
      const bool written = i < firstDefaulted;
      // libxml2 reports a value in place only when it holds no reference, so
      // a lent value needs no expanding.
      if (const std::uint32_t lent = written ? b.LentOffset(window, value) : kNone; lent != kNone) {
        if (attribute == kNone || !b.Charge(sizeof(AttributeRecord))) return kTooLarge;
        b._data.attributes.push_back(LentAttribute(attribute, lent));
        continue;
      }
      const bool references = value.find('&') != std::string_view::npos;
      const bool tokenized = references && IsTokenized(parser, prefix, localName, a[1], a[0]);
      if (const char* failure =
              b.AddAttribute(parser->myDoc, attribute, value, tokenized, !written)) {
        return failure;
      }
    }
    if (const char* failure = b.OpenElement(name, first, declarations)) return failure;
    if (Recording* recording = b.Recorder()) {
      b.RecordPrefixes(*recording, parser, prefix, namespaceCount, namespaces, attributeCount,
                       attributes);
      return b.RecordStart(*recording, name, first, declarations);
    }
    return kOk;
  });
}

// Appends the element whose attributes were stored from `first` on, and
// opens it.
const char* SaxBuilder::OpenElement(std::uint32_t name, std::uint32_t first,
                                    std::uint32_t declarations) {
  const auto count = static_cast<std::uint32_t>(_data.attributes.size()) - first;
  if (!AppendNode(QELDOMElementNode, name, first, count)) return kTooLarge;
  const std::uint32_t element = _open.back().lastChild;
  if (_open.size() == 1 && _data.documentElement == kNone) _data.documentElement = element;
  _open.push_back(OpenNode{element, kNone, declarations});
  _namespacesInScope += declarations;
  return kOk;
}

void SaxBuilder::CloseElement() noexcept {
  if (_open.size() > 1) {
    _namespacesInScope -= _open.back().namespaces;
    _open.pop_back();
  }
  _textOpen = false;
}

void SaxBuilder::OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  Run(context, [](SaxBuilder& b) {
    b.CloseElement();
    if (Recording* recording = b.Recorder()) return b.RecordEnd(*recording);
    return kOk;
  });
}

// libxml2 hands long texts over in pieces, and a text that runs through an
// entity reference in several: consecutive pieces make one text node.
// Sets `storedAt` to where the piece went in the text store.
const char* SaxBuilder::AddCharacters(std::string_view piece, std::uint32_t& storedAt) {
  _locator.Expect(NodeLocator::Pending::kText);
  if (_textOpen) {
    storedAt = StoreText(piece);
    if (storedAt == kNone) return kTooLarge;
    _data.nodes[_open.back().lastChild].count += static_cast<std::uint32_t>(piece.size());
    return kOk;
  }
  if (!AppendValueNode(QELDOMTextNode, kNoName, piece, &storedAt)) return kTooLarge;
  _textOpen = true;
  return kOk;
}

void SaxBuilder::OnCharacters(void* context, const xmlChar* characters, int length) {
  Run(context, [&](SaxBuilder& b) {
    const std::string_view piece(reinterpret_cast<const char*>(characters),
                                 static_cast<std::size_t>(length));
    std::uint32_t storedAt = kNone;
    if (const char* failure = b.AddCharacters(piece, storedAt)) return failure;
    if (Recording* recording = b.Recorder()) {
      return b.Record(*recording, RecordedEvent::kText, kNoName, storedAt, piece.size());
    }
    return kOk;
  });
}

// Appends a CDATA section, comment or processing instruction, and records
// it when an entity's text is being recorded.
const char* SaxBuilder::AddValueNode(QELDOMNodeType type, std::uint32_t name,
                                     std::string_view value) {
  if (type == QELDOMCDATASectionNode) _locator.Expect(NodeLocator::Pending::kCData);
  std::uint32_t storedAt = kNone;
  if (!AppendValueNode(type, name, value, &storedAt)) return kTooLarge;
  if (Recording* recording = Recorder()) {
    const auto kind = type == QELDOMCDATASectionNode ? RecordedEvent::kCData
                      : type == QELDOMCommentNode    ? RecordedEvent::kComment
                                                     : RecordedEvent::kInstruction;
    return Record(*recording, kind, name, storedAt, value.size());
  }
  return kOk;
}

void SaxBuilder::OnCData(void* context, const xmlChar* value, int length) {
  Run(context, [&](SaxBuilder& b) {
    const std::string_view data(reinterpret_cast<const char*>(value),
                                static_cast<std::size_t>(length));
    return b.AddValueNode(QELDOMCDATASectionNode, kNoName, data);
  });
}

// Comments and processing instructions of the internal subset belong to the
// document type, which the DOM holds without its declarations.
bool SaxBuilder::InSubset(void* context) {
  return static_cast<xmlParserCtxtPtr>(context)->inSubset != 0;
}

void SaxBuilder::OnComment(void* context, const xmlChar* value) {
  if (InSubset(context)) return;
  Run(context,
      [&](SaxBuilder& b) { return b.AddValueNode(QELDOMCommentNode, kNoName, View(value)); });
}

void SaxBuilder::OnProcessingInstruction(void* context, const xmlChar* target,
                                         const xmlChar* data) {
  if (InSubset(context)) return;
  Run(context, [&](SaxBuilder& b) -> const char* {
    if (b.NamesUsed(static_cast<xmlParserCtxtPtr>(context)) > kMaxNames) return kTooManyNames;
    const std::uint32_t name = b.Intern(nullptr, target);
    if (name == kNone) return kTooLarge;
    return b.AddValueNode(QELDOMProcessingInstructionNode, name, View(data));
  });
}

// Each declared attribute costs libxml2 work at every start tag of its
// element (defaults are checked against the written attributes pair by
// pair, in a table that never grows), so their number is bounded.
void SaxBuilder::OnAttributeDecl(void* context, const xmlChar* element, const xmlChar* name,
                                 int type, int defaults, const xmlChar* value,
                                 xmlEnumerationPtr values) {
  SaxBuilder& b = From(context);
  if (!b._failed && ++b._declaredAttributes <= kMaxDeclaredAttributes) {
    xmlSAX2AttributeDecl(context, element, name, type, defaults, value, values);
    return;
  }
  xmlFreeEnumeration(values);
  b.Fail(static_cast<xmlParserCtxtPtr>(context), kTooManyDeclaredAttributes);
}

// libxml2's SAX2 handlers keep the DTD's declarations in a document that
// xmlSAX2StartDocument makes. Nothing else reads it, so it is made only for a
// document that has a document type (OnInternalSubset): a document without
// one does not pay for making and freeing it.
void SaxBuilder::OnStartDocument(void* context) {
  Run(context, [](SaxBuilder&) { return kOk; });  // marks the end of the XML declaration
}

// The document type, as a child of the document; libxml2 still records
// the internal subset, whose declarations the parse then uses. The
// document that holds it is made as at the start of the document: what it
// takes from the parser (the version, the encoding, the standalone flag)
// comes from the XML declaration, which is behind.
void SaxBuilder::OnInternalSubset(void* context, const xmlChar* name, const xmlChar* publicId,
                                  const xmlChar* systemId) {
  if (!static_cast<xmlParserCtxtPtr>(context)->myDoc) xmlSAX2StartDocument(context);
  xmlSAX2InternalSubset(context, name, publicId, systemId);
  Run(context, [&](SaxBuilder& b) {
    const std::uint32_t interned = b.Intern(nullptr, name);
    if (interned == kNone || !b.AppendNode(QELDOMDocumentTypeNode, interned, 0, 0)) {
      return kTooLarge;
    }
    return kOk;
  });
}

// Passes a diagnostic on. What comes after the parse stopped only follows
// from the stop. An undeclared entity is a warning to libxml2 when the
// document has a DTD it does not read; its text is unknown, so here it ends
// the parse.
void SaxBuilder::Report(xmlParserCtxtPtr context, const xmlError& error) {
  if (_failed) return;
  const bool unknownEntity = error.code == XML_WAR_UNDECLARED_ENTITY;
  if (_errorHandler) {
    try {
      std::string_view message = View(reinterpret_cast<const xmlChar*>(error.message));
      while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.remove_suffix(1);
      }
      const QELUnicodeString text(message.data(), message.size());
      if (unknownEntity || error.level == XML_ERR_FATAL) {
        _errorHandler->fatalError(text, error.line, error.int2, _systemId);
      } else if (error.level == XML_ERR_ERROR) {
        _errorHandler->error(text, error.line, error.int2, _systemId);
      } else {
        _errorHandler->warning(text, error.line, error.int2, _systemId);
      }
    } catch (const std::bad_alloc&) {
      // A diagnostic that cannot be delivered is dropped; the result still fails.
    }
  }
  if (unknownEntity) Fail(context, nullptr);
}

// Reserves room for what a text of `inputBytes` bytes usually holds, so
// that the stores grow without copying. Room that goes unused is address
// space only: pages are not touched until written.
void SaxBuilder::Reserve(std::size_t inputBytes) noexcept {
  try {
    _data.nodes.reserve(inputBytes / 16);
    _data.attributes.reserve(inputBytes / 16);
    _data.text.reserve(inputBytes);
    if (_recordLocations) _data.locations.reserve(inputBytes / 16);
    // Room for the names and depth of a small document, which then
    // needs no more.
    _data.names.reserve(kSmallDocumentNames);
    _lastValues.reserve(kSmallDocumentNames);
    _open.reserve(kSmallDocumentDepth);
  } catch (const std::bad_alloc&) {
    // The stores then grow as they go.
  }
}

}  // namespace qelxml::detail
