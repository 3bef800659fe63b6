// SPDX-License-Identifier: MIT
// Builds the compact document from libxml2's SAX2 events.
//
// libxml2 checks well-formedness and decodes the text; this file records what
// it reports and keeps a hostile text from reaching beyond itself or costing
// more than its size:
// - Nothing is loaded, and no file is looked at. The parse runs without entity
//   substitution, DTD loading or validation, whatever the host's process-wide
//   libxml2 defaults say, so libxml2 itself asks no loader for anything;
//   entities are looked up by callbacks of our own that never load; internal
//   ones are expanded by libxml2's in-memory content parse and, in attribute
//   values, here. A reference to an external entity, or to one the document
//   does not declare, fails the parse. The host's entity loader is neither
//   used nor replaced; the only libxml2 state borrowed is the thread's error
//   handler, for the length of a parse (ErrorRouting).
// - libxml2 2.9 checks an element's attributes for duplicates pair by pair and
//   stops growing its name dictionary, so a crowded element or a document of
//   many names costs the square of its size. Before libxml2 sees the text it
//   must be UTF-8 (overlong forms, surrogates and truncated sequences
//   refused), and a scan of the markup refuses start tags with more than
//   kMaxAttributes attributes and internal subsets longer than kMaxDtdBytes;
//   an internal entity's replacement text is scanned each time it is
//   referenced. Namespace declarations in scope, declared attributes,
//   distinct names and the bytes of expanded parameter entities are counted
//   as the parse goes.
// - Line ends are normalised as libxml2 is handed the text, as XML requires.
// - A failure inside a callback never calls xmlStopParser, which frees inputs
//   that libxml2 may still be reading: the parse is marked as after a fatal
//   error and is given no more text (Stop, TextFeed).
// - libxml2's own entity-loop and length limits stay on (no XML_PARSE_HUGE),
//   nesting is bounded here, and everything the document stores is charged to
//   a budget proportional to the input, so an expansion bomb stops early.
// - No recovery mode is ever used.
#include "SaxDomBuilder.h"

#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "InputScan.h"

namespace qelxml {
namespace {

void InitLibxml2Once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// What the document may store, in bytes: generous for any document whose
// entities expand modestly, small enough that an expansion bomb stops within
// bounded memory.
std::size_t BudgetFor(std::size_t inputBytes) {
  constexpr std::size_t kFloor = std::size_t{16} << 20;
  constexpr std::size_t kCeiling = std::size_t{3} << 30;  // offsets are 32-bit
  const std::size_t budget = kFloor + 8 * inputBytes;
  return budget < kCeiling ? budget : kCeiling;
}

// Element nesting allowed, as deep as libxml2's own default.
constexpr std::size_t kMaxDepth = 256;
// Attributes one start tag may write, namespace declarations included.
constexpr std::size_t kMaxAttributes = 256;
// Namespace declarations in scope at once, over all open elements.
constexpr std::size_t kMaxNamespacesInScope = 256;
// Attributes that all ATTLIST declarations together may declare.
constexpr std::size_t kMaxDeclaredAttributes = 256;
// Distinct names (of elements, attributes, entities, prefixes, processing
// instruction targets) and namespace names in one document.
constexpr std::size_t kMaxNames = 10000;
// Bytes of the DTD: the internal subset, and the replacement text of each
// parameter entity reference, counted each time.
constexpr std::size_t kMaxDtdBytes = 64 * 1024;
// Entity references nested inside one another, as deep as libxml2 allows.
constexpr int kMaxEntityDepth = 40;
// Budget charged for each entity reference expanded in an attribute value, so
// that references that expand to nothing are bounded too.
constexpr std::size_t kReferenceCharge = 8;

// What an event reports: null when it was recorded, else why the parse stops.
constexpr const char* kOk = nullptr;
constexpr char kTooDeep[] = "elements nested deeper than 256 levels";
constexpr char kTooLarge[] = "document expands beyond its size budget";
constexpr char kNotUtf8[] = "text is not well-formed UTF-8";
constexpr char kTooManyAttributes[] = "element has more than 256 attributes";
constexpr char kTooManyNamespaces[] = "more than 256 namespace declarations in scope";
constexpr char kTooManyDeclaredAttributes[] = "DTD declares more than 256 attributes";
constexpr char kTooManyNames[] = "document uses more than 10000 distinct names";
constexpr char kDtdTooLong[] = "DTD longer than 65536 bytes";
constexpr char kBadAttributeValue[] = "attribute value cannot be expanded";
constexpr char kOutOfMemory[] = "out of memory";

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool IsXmlChar(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends the character of a character reference, given what stands between
// "&#" and ";"; false when that names no XML character.
bool AppendCharacterReference(std::string_view digits, std::string& out) {
  const bool hex = !digits.empty() && digits.front() == 'x';
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  unsigned long c = 0;
  for (const char d : digits) {
    unsigned long digit;
    if (d >= '0' && d <= '9') {
      digit = static_cast<unsigned long>(d - '0');
    } else if (hex && d >= 'a' && d <= 'f') {
      digit = static_cast<unsigned long>(d - 'a' + 10);
    } else if (hex && d >= 'A' && d <= 'F') {
      digit = static_cast<unsigned long>(d - 'A' + 10);
    } else {
      return false;
    }
    c = c * (hex ? 16 : 10) + digit;
    if (c > 0x10FFFF) return false;
  }
  if (!IsXmlChar(c)) return false;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return true;
}

// The index of each qualified name by its (prefix, local name) pair of
// libxml2's interned pointers: open addressing over a power-of-two table
// that doubles before it is half full, so that a document's few names cost
// one allocation and its many names a handful.
class NameIndex {
 public:
  using Key = std::pair<const xmlChar*, const xmlChar*>;

  // Mixes both pointers into every bit, so that any bits make a slot.
  static std::size_t Hash(const Key& key) noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(key.first);
    const auto b = reinterpret_cast<std::uintptr_t>(key.second);
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  // The index stored for `key`, or kNone.
  std::uint32_t Find(const Key& key) const noexcept {
    if (_slots.empty()) return kNone;
    for (std::size_t i = Hash(key) & Mask();; i = (i + 1) & Mask()) {
      const Slot& slot = _slots[i];
      if (slot.index == kNone || slot.key == key) return slot.index;
    }
  }

  // Adds `key`, which is not in the index yet. Throws std::bad_alloc, and
  // then keeps what it held.
  void Add(const Key& key, std::uint32_t index) {
    if (2 * (_size + 1) > _slots.size()) Grow();
    Place(_slots, key, index);
    ++_size;
  }

 private:
  struct Slot {
    Key key{nullptr, nullptr};
    std::uint32_t index = kNone;  // free
  };

  std::size_t Mask() const noexcept { return _slots.size() - 1; }

  static void Place(std::vector<Slot>& slots, const Key& key, std::uint32_t index) noexcept {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = Hash(key) & mask;
    while (slots[i].index != kNone) i = (i + 1) & mask;
    slots[i] = Slot{key, index};
  }

  void Grow() {
    std::vector<Slot> larger(_slots.empty() ? 32 : 2 * _slots.size());
    for (const Slot& slot : _slots) {
      if (slot.index != kNone) Place(larger, slot.key, slot.index);
    }
    _slots.swap(larger);
  }

  std::vector<Slot> _slots;  // empty, or a power of two long
  std::size_t _size = 0;
};

class SaxBuilder {
 public:
  SaxBuilder(DocumentData& data, std::size_t budget, xmlParserCtxtPtr outer,
             QELISAXErrorHandler* errorHandler, const QELUnicodeString& systemId,
             std::size_t subsetBytes, bool recordLocations, std::size_t inputBytes)
      : _data(data),
        _budget(budget),
        _outer(outer),
        _errorHandler(errorHandler),
        _systemId(systemId),
        _namesAtStart(NamesBefore(outer->dict)),
        _dtdBytes(subsetBytes),
        _recordLocations(recordLocations) {
    Reserve(inputBytes);
    _data.nodes.push_back(MakeNodeRecord(QELDOMDocumentNode, kNoName, 0, 0));
    if (_recordLocations) _data.locations.push_back(NodeLocation{1, 1});
    _open.push_back(OpenNode{0, kNone, 0});
  }

  bool failed() const noexcept { return _failed; }
  // Whether memory ran out for the document, or for an entity declaration
  // that libxml2 then keeps without its text.
  bool outOfMemory() const noexcept { return _outOfMemory; }
  bool recordsLocations() const noexcept { return _recordLocations; }

  // The text as given (after a byte order mark), and where the line-end
  // normalisation dropped a byte from what libxml2 reads, so that libxml2's
  // offsets can be told in the given text.
  void SetInput(std::string_view input, const std::vector<std::size_t>* dropped) noexcept {
    _input = input;
    _dropped = dropped;
  }

  static const xmlSAXHandler& Handler() {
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

  static void OnError(void* userData, xmlErrorPtr error) {
    if (!error) return;
    void* context = error->ctxt ? error->ctxt : userData;
    if (!context) return;
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* builder = static_cast<SaxBuilder*>(parser->_private);
    if (builder) builder->Report(parser, *error);
  }

 private:
  struct OpenNode {
    std::uint32_t index;
    std::uint32_t lastChild;
    std::uint32_t namespaces;  // declarations it brought into scope
  };

  static SaxBuilder& From(void* context) {
    return *static_cast<SaxBuilder*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  }

  // Runs one event, turning an exhausted budget or allocation failure into a
  // stopped parse; nothing is recorded once the parse has failed.
  template <class Event>
  static void Run(void* context, Event&& event) {
    SaxBuilder& builder = From(context);
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    if (builder._failed) {
      Stop(parser);
      return;
    }
    const char* failure = nullptr;
    try {
      failure = event(builder);
    } catch (const std::bad_alloc&) {
      failure = kOutOfMemory;
    }
    if (failure == kOutOfMemory) builder._outOfMemory = true;
    if (failure) {
      builder.Fail(parser, failure);
    } else {
      builder.Mark(parser);
    }
  }

  // Notes how far the parser has read after an event of the document's own
  // text: in content every node begins where the event before it ended.
  // Events from an entity's replacement text leave the mark at the reference.
  void Mark(xmlParserCtxtPtr context) noexcept {
    if (!_recordLocations || context != _outer) return;
    // The input was checked to be UTF-8 and libxml2 reads it as such, so its
    // buffer holds the very bytes fed; xmlByteConsumed would re-encode what
    // is left of the buffer at every event to find the same number.
    const xmlParserInputPtr input = context->input;
    if (!input || !input->cur || !input->base || input->cur < input->base) return;
    auto offset = static_cast<std::size_t>(input->consumed) +
                  static_cast<std::size_t>(input->cur - input->base);
    if (_dropped) {
      offset += static_cast<std::size_t>(
          std::lower_bound(_dropped->begin(), _dropped->end(), offset) - _dropped->begin());
    }
    if (offset > _input.size()) return;
    const Pending pending = std::exchange(_pending, Pending::kNone);
    if (pending == Pending::kText) {
      // Character data is reported before libxml2 moves past it; the next
      // node begins at the next markup.
      _skipToMarkup = true;
      return;
    }
    // A start tag is reported before its closing '>' is read; a CDATA section
    // once its "]]>" is, whatever follows.
    if (pending != Pending::kCData && offset < _input.size() && _input[offset] == '>') ++offset;
    if (offset > _markOffset) _markOffset = offset;
    _skipToMarkup = false;
  }

  // Where the node about to be appended begins: the mark, past the white
  // space that libxml2 skips without an event outside the root element.
  NodeLocation NextLocation() noexcept {
    if (_skipToMarkup) {
      const std::size_t markup = _input.find('<', _markOffset);
      _markOffset = markup == std::string_view::npos ? _input.size() : markup;
      _skipToMarkup = false;
    }
    std::size_t offset = _markOffset;
    if (_open.size() == 1) {
      while (offset < _input.size() && (_input[offset] == ' ' || _input[offset] == '\t' ||
                                        _input[offset] == '\r' || _input[offset] == '\n')) {
        ++offset;
      }
    }
    // Lines and columns are counted forward from the last node's, so the
    // whole document costs one pass over its text. CR LF, CR and LF each end
    // a line.
    for (; _counted < offset && _counted < _input.size(); ++_counted) {
      const auto byte = static_cast<unsigned char>(_input[_counted]);
      const bool lineEnd =
          byte == '\n' ? _counted == 0 || _input[_counted - 1] != '\r' : byte == '\r';
      if (lineEnd) {
        ++_location.line;
        _location.column = 1;
      } else if ((byte & 0xC0) != 0x80 && byte != '\n') {
        ++_location.column;
      }
    }
    return _location;
  }

  // Ends one parser context's work for the builder, in whatever state libxml2
  // is: it is marked as after a fatal error, which libxml2 survives
  // everywhere because every fatal error does the same, so it reports no more
  // events and looks no entity up again when ours returned none. The feed
  // then gives it no more text.
  static void Stop(xmlParserCtxtPtr context) noexcept {
    context->wellFormed = 0;
    context->disableSAX = 1;
  }

  // Stops the parse (the context of an entity's text and the document's) and
  // reports `why`, unless it is null.
  void Fail(xmlParserCtxtPtr context, const char* why) {
    const bool first = !_failed;
    _failed = true;
    Stop(context);
    if (context != _outer) Stop(_outer);
    if (first && why && _errorHandler) {
      try {
        _errorHandler->fatalError(why, xmlSAX2GetLineNumber(context),
                                  xmlSAX2GetColumnNumber(context), _systemId);
      } catch (const std::bad_alloc&) {
      }
    }
  }

  // Fails with a message built from `parts`.
  template <class... Parts>
  void FailSaying(xmlParserCtxtPtr context, const Parts&... parts) {
    try {
      _message.clear();
      (_message.append(parts), ...);
      Fail(context, _message.c_str());
    } catch (const std::bad_alloc&) {
      Fail(context, kOutOfMemory);
    }
  }

  bool Charge(std::size_t bytes) {
    if (bytes > _budget) return false;
    _budget -= bytes;
    return true;
  }

  // The size of the context's dictionary before the document adds to it.
  // libxml2 adds the names of the xml prefix, xmlns and the xml namespace at
  // the first tag; added here first, they are not counted as the document's.
  static std::size_t NamesBefore(xmlDictPtr dictionary) {
    static const xmlChar* const kNames[] = {reinterpret_cast<const xmlChar*>("xml"),
                                            reinterpret_cast<const xmlChar*>("xmlns"),
                                            XML_XML_NAMESPACE};
    for (const xmlChar* name : kNames) xmlDictLookup(dictionary, name, -1);
    return static_cast<std::size_t>(xmlDictSize(dictionary));
  }

  std::size_t NamesUsed(xmlParserCtxtPtr context) const {
    const auto names = static_cast<std::size_t>(xmlDictSize(context->dict));
    return names > _namesAtStart ? names - _namesAtStart : 0;
  }

  // Appends `bytes` to the text store; kNone when the budget is spent.
  std::uint32_t StoreText(std::string_view bytes) {
    if (!Charge(bytes.size())) return kNone;
    const auto offset = static_cast<std::uint32_t>(_data.text.size());
    _data.text.append(bytes);
    return offset;
  }

  // The index of a qualified name, stored once per (prefix, local) pair;
  // kNone when the budget is spent.
  std::uint32_t Intern(const xmlChar* prefix, const xmlChar* local) {
    return Intern({prefix, local}, View(prefix), View(local));
  }

  // The name of a namespace declaration: "xmlns" or "xmlns:prefix".
  std::uint32_t InternNamespaceDeclaration(const xmlChar* prefix) {
    static const xmlChar kDeclaration[] = "xmlns";
    return prefix ? Intern({prefix, kDeclaration}, "xmlns", View(prefix))
                  : Intern({nullptr, kDeclaration}, {}, "xmlns");
  }

  std::uint32_t Intern(std::pair<const xmlChar*, const xmlChar*> key, std::string_view prefix,
                       std::string_view local) {
    // A document uses few names over and over: a small table in front of
    // the map answers most lookups without hashing into it.
    RecentName& recent = _recentNames[NameIndex::Hash(key) % kRecentNames];
    if (recent.index != kNone && recent.key == key) return recent.index;
    if (const std::uint32_t found = _nameIndex.Find(key); found != kNone) {
      recent = RecentName{key, found};
      return found;
    }
    std::string name;
    if (!prefix.empty()) name.append(prefix).push_back(':');
    name.append(local);
    if (_data.names.size() >= kNoName) return kNone;  // the records hold 24 bits
    if (!Charge(name.size() + sizeof(std::string) + sizeof(StoredValue))) return kNone;
    const auto index = static_cast<std::uint32_t>(_data.names.size());
    _lastValues.emplace_back();
    _data.names.push_back(std::move(name));
    _nameIndex.Add(key, index);
    recent = RecentName{key, index};
    return index;
  }

  // Appends a child to the innermost open node; false when the budget is spent.
  bool AppendNode(QELDOMNodeType type, std::uint32_t name, std::uint32_t first,
                  std::uint32_t count) {
    if (!Charge(sizeof(NodeRecord))) return false;
    if (_recordLocations) {
      if (!Charge(sizeof(NodeLocation))) return false;
      _data.locations.push_back(NextLocation());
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

  bool AppendValueNode(QELDOMNodeType type, std::uint32_t name, std::string_view value,
                       std::uint32_t* storedAt = nullptr) {
    const std::uint32_t offset = StoreText(value);
    if (offset == kNone) return false;
    if (storedAt) *storedAt = offset;
    return AppendNode(type, name, offset, static_cast<std::uint32_t>(value.size()));
  }

  // Appends `value` to `out` with the entity references that libxml2 leaves
  // in attribute values when it does not substitute expanded: it writes
  // "&name;" for a reference to a declared entity and "&#38;" for each
  // ampersand. A replacement text (`inEntity`) is read as XML's
  // attribute-value normalisation reads it: its references are expanded in
  // turn and its white space becomes spaces.
  const char* Expand(xmlDocPtr document, std::string_view value, bool inEntity, int depth,
                     std::string& out) {
    while (!value.empty()) {
      const std::size_t ampersand = value.find('&');
      const std::string_view plain = value.substr(0, ampersand);
      if (inEntity) {
        for (const char c : plain) {
          if (c == '<') return kBadAttributeValue;
          out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
        }
      } else {
        out.append(plain);
      }
      if (out.size() > _budget) return kTooLarge;
      if (ampersand == std::string_view::npos) break;
      const std::size_t semicolon = value.find(';', ampersand);
      if (semicolon == std::string_view::npos) return kBadAttributeValue;
      const std::string_view reference = value.substr(ampersand + 1, semicolon - ampersand - 1);
      value.remove_prefix(semicolon + 1);
      if (!reference.empty() && reference.front() == '#') {
        if (!AppendCharacterReference(reference.substr(1), out)) return kBadAttributeValue;
        continue;
      }
      if (depth >= kMaxEntityDepth || !Charge(kReferenceCharge)) return kTooLarge;
      const std::string name(reference);
      const xmlEntityPtr entity =
          xmlGetDocEntity(document, reinterpret_cast<const xmlChar*>(name.c_str()));
      if (!entity) return kBadAttributeValue;
      if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
        out.append(View(entity->content));
      } else if (entity->etype == XML_INTERNAL_GENERAL_ENTITY) {
        if (const char* failure = Expand(document, DeclaredText(entity), true, depth + 1, out)) {
          return failure;
        }
      } else {
        return kBadAttributeValue;
      }
    }
    return kOk;
  }

  // Whether the DTD declares the attribute with a type other than CDATA, whose
  // value XML 1.0 trims and collapses to single spaces (section 3.3.3).
  static bool IsTokenized(xmlParserCtxtPtr parser, const xmlChar* elementPrefix,
                          const xmlChar* element, const xmlChar* prefix, const xmlChar* name) {
    if (!parser->attsSpecial) return false;
    const auto type = static_cast<int>(reinterpret_cast<std::ptrdiff_t>(
        xmlHashQLookup2(parser->attsSpecial, elementPrefix, element, prefix, name)));
    return type != 0 && type != XML_ATTRIBUTE_CDATA;
  }

  // Drops the spaces at both ends of `value` and makes every run of spaces
  // one.
  static void CollapseSpaces(std::string& value) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == ' ' && (kept == 0 || value[kept - 1] == ' ')) continue;
      value[kept++] = value[i];
    }
    if (kept > 0 && value[kept - 1] == ' ') --kept;
    value.resize(kept);
  }

  // Stores an attribute's value, its references expanded, with its NUL. A
  // value equal to the one last stored for the same name is stored once:
  // documents of many similar elements repeat most of their attribute values.
  // libxml2 has already collapsed the spaces of a tokenized value written
  // out; those that come from an entity's text are collapsed here. A value
  // that the DTD supplies is charged in full even when stored once, so that
  // defaults cost what the same attributes written out cost.
  const char* AddAttribute(xmlDocPtr document, std::uint32_t name, std::string_view value,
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
    _data.attributes.push_back(AttributeRecord{name, last.offset});
    return kOk;
  }

  static void OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes) {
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
      for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* const* a = attributes + 5 * i;  // local, prefix, URI, value, end
        const std::string_view value(reinterpret_cast<const char*>(a[3]),
                                     static_cast<std::size_t>(a[4] - a[3]));
        const bool tokenized = value.find('&') != std::string_view::npos &&
                               IsTokenized(parser, prefix, localName, a[1], a[0]);
        const char* failure = b.AddAttribute(parser->myDoc, b.Intern(a[1], a[0]), value, tokenized,
                                             i >= firstDefaulted);
        if (failure) return failure;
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
  const char* OpenElement(std::uint32_t name, std::uint32_t first, std::uint32_t declarations) {
    const auto count = static_cast<std::uint32_t>(_data.attributes.size()) - first;
    if (!AppendNode(QELDOMElementNode, name, first, count)) return kTooLarge;
    const std::uint32_t element = _open.back().lastChild;
    if (_open.size() == 1 && _data.documentElement == kNone) _data.documentElement = element;
    _open.push_back(OpenNode{element, kNone, declarations});
    _namespacesInScope += declarations;
    return kOk;
  }

  void CloseElement() noexcept {
    if (_open.size() > 1) {
      _namespacesInScope -= _open.back().namespaces;
      _open.pop_back();
    }
    _textOpen = false;
  }

  static void OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Run(context, [](SaxBuilder& b) {
      b.CloseElement();
      if (Recording* recording = b.Recorder()) return b.RecordEnd(*recording);
      return kOk;
    });
  }

  // libxml2 hands long texts over in pieces, and a text that runs through an
  // entity reference in several: consecutive pieces make one text node.
  // Sets `storedAt` to where the piece went in the text store.
  const char* AddCharacters(std::string_view piece, std::uint32_t& storedAt) {
    _pending = Pending::kText;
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

  static void OnCharacters(void* context, const xmlChar* characters, int length) {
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
  const char* AddValueNode(QELDOMNodeType type, std::uint32_t name, std::string_view value) {
    if (type == QELDOMCDATASectionNode) _pending = Pending::kCData;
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

  static void OnCData(void* context, const xmlChar* value, int length) {
    Run(context, [&](SaxBuilder& b) {
      const std::string_view data(reinterpret_cast<const char*>(value),
                                  static_cast<std::size_t>(length));
      return b.AddValueNode(QELDOMCDATASectionNode, kNoName, data);
    });
  }

  // Comments and processing instructions of the internal subset belong to the
  // document type, which the DOM holds without its declarations.
  static bool InSubset(void* context) {
    return static_cast<xmlParserCtxtPtr>(context)->inSubset != 0;
  }

  static void OnComment(void* context, const xmlChar* value) {
    if (InSubset(context)) return;
    Run(context,
        [&](SaxBuilder& b) { return b.AddValueNode(QELDOMCommentNode, kNoName, View(value)); });
  }

  static void OnProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    if (InSubset(context)) return;
    Run(context, [&](SaxBuilder& b) -> const char* {
      if (b.NamesUsed(static_cast<xmlParserCtxtPtr>(context)) > kMaxNames) return kTooManyNames;
      const std::uint32_t name = b.Intern(nullptr, target);
      if (name == kNone) return kTooLarge;
      return b.AddValueNode(QELDOMProcessingInstructionNode, name, View(data));
    });
  }

  // ---- Entity texts read once
  //
  // libxml2 parses an internal entity's text again, in a parser context of
  // its own, at every reference in content, which costs several times what
  // the same markup written out costs. The events of its first parse are
  // recorded instead, and later references replay them: the same nodes, the
  // same limits and the same budget, without libxml2. A recording replays only
  // where every namespace prefix it uses without declaring is bound, so that
  // libxml2 would have found nothing to report; elsewhere libxml2 reads the
  // text again.

  struct RecordedEvent {
    enum Kind : std::uint8_t { kStart, kEnd, kText, kCData, kComment, kInstruction, kEntity };
    Kind kind;
    std::uint32_t name;          // element or target; the recording of a kEntity
    std::uint32_t first;         // offset in the text store; first attribute of a kStart
    std::uint32_t count;         // bytes; attributes of a kStart
    std::uint32_t declarations;  // namespace declarations of a kStart, its first attributes
  };

  struct RecordedAttribute {
    std::uint32_t name;
    std::uint32_t offset;  // of its value, in the text store
    std::uint32_t length;
  };

  struct Recording {
    const xmlEntity* entity;
    bool complete = false;
    std::vector<RecordedEvent> events;
    std::vector<RecordedAttribute> attributes;
    // Prefixes used and not declared inside the text: they must be bound
    // where it is replayed.
    std::vector<const xmlChar*> prefixes;
    // While recording: the prefixes declared by the text's open elements, and
    // how many there were before each of them.
    std::vector<const xmlChar*> declared;
    std::vector<std::size_t> declaredBefore;
  };

  // The recording that the events now reported belong to, if any.
  Recording* Recorder() noexcept {
    return _recordingStack.empty() ? nullptr : &_recordings[_recordingStack.back()];
  }

  const char* Record(Recording& recording, RecordedEvent::Kind kind, std::uint32_t name,
                     std::uint32_t first, std::size_t count) {
    if (!Charge(sizeof(RecordedEvent))) return kTooLarge;
    recording.events.push_back(
        RecordedEvent{kind, name, first, static_cast<std::uint32_t>(count), 0});
    return kOk;
  }

  // Records the start tag just stored: its attributes are the last ones.
  const char* RecordStart(Recording& recording, std::uint32_t name, std::uint32_t first,
                          std::uint32_t declarations) {
    const auto count = static_cast<std::uint32_t>(_data.attributes.size()) - first;
    if (!Charge(sizeof(RecordedEvent) + count * sizeof(RecordedAttribute))) return kTooLarge;
    const auto recorded = static_cast<std::uint32_t>(recording.attributes.size());
    for (std::uint32_t i = first; i < first + count; ++i) {
      const AttributeRecord& attribute = _data.attributes[i];
      recording.attributes.push_back(
          RecordedAttribute{attribute.name, attribute.valueOffset, ValueLength(i)});
    }
    recording.events.push_back(
        RecordedEvent{RecordedEvent::kStart, name, recorded, count, declarations});
    return kOk;
  }

  const char* RecordEnd(Recording& recording) {
    if (!recording.declaredBefore.empty()) {
      recording.declared.resize(recording.declaredBefore.back());
      recording.declaredBefore.pop_back();
    }
    return Record(recording, RecordedEvent::kEnd, kNoName, 0, 0);
  }

  // The length of the value of stored attribute `i`, which is NUL-terminated.
  std::uint32_t ValueLength(std::uint32_t i) const noexcept {
    return static_cast<std::uint32_t>(
        std::strlen(_data.text.data() + _data.attributes[i].valueOffset));
  }

  static void AddPrefix(Recording& recording, const xmlChar* prefix) {
    if (std::find(recording.declared.begin(), recording.declared.end(), prefix) !=
            recording.declared.end() ||
        std::find(recording.prefixes.begin(), recording.prefixes.end(), prefix) !=
            recording.prefixes.end()) {
      return;
    }
    recording.prefixes.push_back(prefix);
  }

  // Notes the prefixes the start tag declares for the elements inside it, and
  // those it uses from outside.
  void RecordPrefixes(Recording& recording, xmlParserCtxtPtr parser, const xmlChar* prefix,
                      int namespaceCount, const xmlChar** namespaces, int attributeCount,
                      const xmlChar** attributes) {
    recording.declaredBefore.push_back(recording.declared.size());
    for (int i = 0; i < namespaceCount; ++i) {
      if (namespaces[2 * i]) recording.declared.push_back(namespaces[2 * i]);
    }
    if (prefix && prefix != parser->str_xml) AddPrefix(recording, prefix);
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar* used = attributes[5 * i + 1];
      if (used && used != parser->str_xml) AddPrefix(recording, used);
    }
  }

  // Whether `prefix` is bound where the parser is.
  static bool Bound(xmlParserCtxtPtr parser, const xmlChar* prefix) noexcept {
    for (int i = parser->nsNr - 2; i >= 0; i -= 2) {
      if (parser->nsTab[i] == prefix) return parser->nsTab[i + 1] && *parser->nsTab[i + 1];
    }
    return false;
  }

  // Starts recording `entity`'s text, which libxml2 is about to parse in
  // content. Inside another entity's text, that one records the reference.
  const char* BeginRecording(const xmlEntity* entity) {
    if (_recordingOf.count(entity)) return kOk;  // a loop, which libxml2 refuses
    if (!Charge(sizeof(Recording) + sizeof(RecordedEvent))) return kTooLarge;
    const auto index = static_cast<std::uint32_t>(_recordings.size());
    if (Recording* outer = Recorder()) {
      if (const char* failure = Record(*outer, RecordedEvent::kEntity, index, 0, 0)) {
        return failure;
      }
    }
    _recordings.emplace_back();
    _recordings.back().entity = entity;
    _recordingOf.emplace(entity, index);
    _recordingStack.push_back(index);
    return kOk;
  }

  // Ends the recording of `entity` once libxml2 has parsed its text; the
  // prefixes it needs from outside are needed by the text around it too.
  void EndRecording(const xmlEntity* entity) {
    if (_recordingStack.empty() || _recordings[_recordingStack.back()].entity != entity) return;
    Recording& finished = _recordings[_recordingStack.back()];
    finished.complete = true;
    finished.declared.clear();
    finished.declaredBefore.clear();
    _recordingStack.pop_back();
    if (Recording* outer = Recorder()) {
      for (const xmlChar* prefix : finished.prefixes) AddPrefix(*outer, prefix);
    }
  }

  // Replays the recording of `entity` where the parser is, if there is one
  // that may replay there. Sets `replayed` when it did.
  const char* TryReplay(xmlParserCtxtPtr parser, const xmlEntity* entity, bool& replayed) {
    replayed = false;
    const auto found = _recordingOf.find(entity);
    if (found == _recordingOf.end()) return kOk;
    const Recording& recording = _recordings[found->second];
    if (!recording.complete) return kOk;
    for (const xmlChar* prefix : recording.prefixes) {
      if (!Bound(parser, prefix)) return kOk;
    }
    if (Recording* outer = Recorder()) {
      if (const char* failure = Record(*outer, RecordedEvent::kEntity, found->second, 0, 0)) {
        return failure;
      }
      for (const xmlChar* prefix : recording.prefixes) AddPrefix(*outer, prefix);
    }
    replayed = true;
    return Replay(found->second, 0);
  }

  // Appends the nodes of a recording, as its events did the first time.
  // A reference inside an entity's text is charged, so that references that
  // give nothing are bounded too; one in the document's text is paid for by
  // the text.
  const char* Replay(std::uint32_t index, int depth) {
    if (depth >= kMaxEntityDepth || (depth > 0 && !Charge(kReferenceCharge))) return kTooLarge;
    const Recording& recording = _recordings[index];
    for (const RecordedEvent& event : recording.events) {
      const char* failure = kOk;
      switch (event.kind) {
        case RecordedEvent::kStart:
          failure = ReplayStart(recording, event);
          break;
        case RecordedEvent::kEnd:
          CloseElement();
          break;
        case RecordedEvent::kText: {
          std::uint32_t storedAt = kNone;
          failure = AddCharacters(StoredText(event.first, event.count), storedAt);
          break;
        }
        case RecordedEvent::kCData:
          _pending = Pending::kCData;
          [[fallthrough]];
        case RecordedEvent::kComment:
        case RecordedEvent::kInstruction:
          failure = ReplayValueNode(event);
          break;
        case RecordedEvent::kEntity:
          failure = Replay(event.name, depth + 1);
          break;
      }
      if (failure) return failure;
    }
    return kOk;
  }

  // Bytes of the text store. The store may grow while they are appended to
  // it, so a piece is copied out first when it is.
  std::string_view StoredText(std::uint32_t offset, std::uint32_t length) {
    _replayed.assign(_data.text, offset, length);
    return _replayed;
  }

  const char* ReplayStart(const Recording& recording, const RecordedEvent& event) {
    if (_open.size() > kMaxDepth) return kTooDeep;
    if (_namespacesInScope + event.declarations > kMaxNamespacesInScope) {
      return kTooManyNamespaces;
    }
    const auto first = static_cast<std::uint32_t>(_data.attributes.size());
    for (std::uint32_t i = 0; i < event.count; ++i) {
      const RecordedAttribute& attribute = recording.attributes[event.first + i];
      // Values are stored once; each is charged as the value written out is.
      if (!Charge(sizeof(AttributeRecord) + attribute.length + 1)) return kTooLarge;
      _data.attributes.push_back(AttributeRecord{attribute.name, attribute.offset});
      _lastValues[attribute.name] = StoredValue{attribute.offset, attribute.length};
    }
    return OpenElement(event.name, first, event.declarations);
  }

  // A CDATA section, comment or instruction: its recorded text never grows,
  // so the new node shares it.
  const char* ReplayValueNode(const RecordedEvent& event) {
    const QELDOMNodeType type = event.kind == RecordedEvent::kCData ? QELDOMCDATASectionNode
                                : event.kind == RecordedEvent::kComment
                                    ? QELDOMCommentNode
                                    : QELDOMProcessingInstructionNode;
    if (!Charge(event.count)) return kTooLarge;
    return AppendNode(type, event.name, event.first, event.count) ? kOk : kTooLarge;
  }

  // What a replayed reference gives libxml2 back: a predefined entity without
  // text, which it takes for nothing to add.
  static xmlEntityPtr ReplayedEntity() noexcept {
    static xmlEntity replayed = [] {
      xmlEntity entity;
      std::memset(&entity, 0, sizeof entity);
      entity.type = XML_ENTITY_DECL;
      entity.etype = XML_INTERNAL_PREDEFINED_ENTITY;
      return entity;
    }();
    return &replayed;
  }

  // The entity a general reference names, as SAX2's own lookup finds it but
  // never loading anything. An internal entity referenced outside the DTD is
  // about to be read as content, so its replacement text is first held to the
  // bound on attributes per start tag.
  static xmlEntityPtr OnGetEntity(void* context, const xmlChar* name) {
    const auto parser = static_cast<xmlParserCtxtPtr>(context);
    SaxBuilder& b = From(context);
    if (b._failed) {
      Stop(parser);
      return nullptr;
    }
    if (parser->inSubset == 0) {
      if (const xmlEntityPtr predefined = xmlGetPredefinedEntity(name)) return predefined;
    }
    const xmlEntityPtr entity = parser->myDoc ? xmlGetDocEntity(parser->myDoc, name) : nullptr;
    if (!entity || parser->inSubset != 0 || entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
      return entity;
    }
    // In content libxml2 parses the text, unless it was recorded already.
    const bool inContent = parser->instate == XML_PARSER_CONTENT;
    const char* failure = kOk;
    bool replayed = false;
    try {
      if (inContent) failure = b.TryReplay(parser, entity, replayed);
      if (!failure && !replayed) {
        const MarkupScan scan = ScanMarkup(View(entity->content), kMaxAttributes, kNoFault);
        if (scan.fault != MarkupScan::kClean) failure = kTooManyAttributes;
      }
      if (!failure && !replayed && inContent) failure = b.BeginRecording(entity);
    } catch (const std::bad_alloc&) {
      failure = kOutOfMemory;
    }
    if (failure == kOutOfMemory) b._outOfMemory = true;
    if (failure) {
      b.Fail(parser, failure);
      return nullptr;
    }
    return replayed ? ReplayedEntity() : entity;
  }

  // The parameter entity a reference names, if it is internal and the DTD
  // stays within its size with its replacement text; an external one fails
  // the parse. Declarations look their name up too and are answered without
  // counting.
  static xmlEntityPtr OnGetParameterEntity(void* context, const xmlChar* name) {
    const auto parser = static_cast<xmlParserCtxtPtr>(context);
    SaxBuilder& b = From(context);
    if (b._failed) {
      Stop(parser);
      return nullptr;
    }
    const xmlEntityPtr entity =
        parser->myDoc ? xmlGetParameterEntity(parser->myDoc, name) : nullptr;
    if (!entity) return nullptr;
    const bool internal = entity->etype == XML_INTERNAL_PARAMETER_ENTITY;
    if (parser->instate == XML_PARSER_ENTITY_DECL) return internal ? entity : nullptr;
    if (!internal) {
      b.FailSaying(parser, "parameter entity '%", View(name), ";' is external and is not read");
      return nullptr;
    }
    b._dtdBytes += static_cast<std::size_t>(entity->length);
    if (b._dtdBytes <= kMaxDtdBytes) return entity;
    b.Fail(parser, kDtdTooLong);
    return nullptr;
  }

  // Called after the text of an internal entity reference in content, and for
  // a reference that has none here: an external entity, or one not declared
  // in the document.
  static void OnReference(void* context, const xmlChar* name) {
    const auto parser = static_cast<xmlParserCtxtPtr>(context);
    SaxBuilder& b = From(context);
    if (b._failed) return Stop(parser);
    const xmlEntityPtr entity = parser->myDoc ? xmlGetDocEntity(parser->myDoc, name) : nullptr;
    if (entity && entity->etype == XML_INTERNAL_GENERAL_ENTITY) {
      b.EndRecording(entity);
      return;
    }
    if (entity && entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return;
    if (entity) {
      b.FailSaying(parser, "entity '", View(name), "' is external and is not read");
    } else {
      b.FailSaying(parser, "entity '", View(name), "' is not declared in the document");
    }
  }

  // Each declared attribute costs libxml2 work at every start tag of its
  // element (defaults are checked against the written attributes pair by
  // pair, in a table that never grows), so their number is bounded.
  static void OnAttributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type,
                              int defaults, const xmlChar* value, xmlEnumerationPtr values) {
    SaxBuilder& b = From(context);
    if (!b._failed && ++b._declaredAttributes <= kMaxDeclaredAttributes) {
      xmlSAX2AttributeDecl(context, element, name, type, defaults, value, values);
      return;
    }
    xmlFreeEnumeration(values);
    b.Fail(static_cast<xmlParserCtxtPtr>(context), kTooManyDeclaredAttributes);
  }

  static void OnStartDocument(void* context) {
    xmlSAX2StartDocument(context);
    Run(context, [](SaxBuilder&) { return kOk; });  // marks the end of the XML declaration
  }

  // The document type, as a child of the document; libxml2 still records
  // the internal subset, whose declarations the parse then uses.
  static void OnInternalSubset(void* context, const xmlChar* name, const xmlChar* publicId,
                               const xmlChar* systemId) {
    xmlSAX2InternalSubset(context, name, publicId, systemId);
    Run(context, [&](SaxBuilder& b) {
      const std::uint32_t interned = b.Intern(nullptr, name);
      if (interned == kNone || !b.AppendNode(QELDOMDocumentTypeNode, interned, 0, 0)) {
        return kTooLarge;
      }
      return kOk;
    });
  }

  // libxml2 records an entity whose name or text found no memory without
  // saying so (without its text, or not at all), and it would then expand
  // to nothing: the declaration must be found, with its text, once recorded.
  static void OnEntityDecl(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                           const xmlChar* systemId, xmlChar* content) {
    xmlSAX2EntityDecl(context, name, type, publicId, systemId, content);
    Run(context, [&](SaxBuilder& b) {
      xmlDocPtr document = static_cast<xmlParserCtxtPtr>(context)->myDoc;
      const bool parameter =
          type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
      xmlEntityPtr recorded = !document   ? nullptr
                              : parameter ? xmlGetParameterEntity(document, name)
                                          : xmlGetDocEntity(document, name);
      if (!recorded || (content && !recorded->content)) return kOutOfMemory;
      return recorded->etype == XML_INTERNAL_GENERAL_ENTITY ? b.KeepCarriageReturns(recorded) : kOk;
    });
  }

  // A carriage return in an internal entity's text came from a character
  // reference, since the document's own line ends are normalised before
  // libxml2 reads them, and XML keeps it in content; libxml2 would take it
  // for a line end when it parses the text. It is written back as a
  // character reference, and the text as declared is kept for attribute
  // values, where it becomes a space.
  const char* KeepCarriageReturns(xmlEntityPtr entity) {
    const std::string_view declared = View(entity->content);
    if (declared.find('\r') == std::string_view::npos || _declaredTexts.count(entity)) return kOk;
    const std::string rewritten = CarriageReturnsAsReferences(declared);
    if (!Charge(rewritten.size() + declared.size())) return kTooLarge;
    xmlChar* copy = xmlStrndup(reinterpret_cast<const xmlChar*>(rewritten.data()),
                               static_cast<int>(rewritten.size()));
    if (!copy) return kOutOfMemory;
    try {
      _declaredTexts.emplace(entity, declared);
    } catch (const std::bad_alloc&) {
      xmlFree(copy);
      throw;
    }
    xmlFree(entity->content);
    entity->content = copy;
    entity->length = static_cast<int>(rewritten.size());
    return kOk;
  }

  // `text` with each CR of its character data written as "&#13;". A CR in a
  // tag stays: in an attribute value it becomes a space, between attributes
  // it is white space. One in a comment, processing instruction or CDATA
  // section, where no reference can stand, stays too, and libxml2 reads it
  // as a line end there.
  static std::string CarriageReturnsAsReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    const auto copyThrough = [&](std::string_view end) {
      const std::size_t found = text.find(end, i);
      const std::size_t stop = found == std::string_view::npos ? text.size() : found + end.size();
      out.append(text, i, stop - i);
      i = stop;
    };
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\r') {
        out.append("&#13;");
        ++i;
      } else if (c != '<') {
        out.push_back(c);
        ++i;
      } else if (text.compare(i, 4, "<!--") == 0) {
        copyThrough("-->");
      } else if (text.compare(i, 9, "<![CDATA[") == 0) {
        copyThrough("]]>");
      } else if (text.compare(i, 2, "<?") == 0) {
        copyThrough("?>");
      } else {
        // A tag, whose quoted values may hold '>'.
        char quote = 0;
        for (; i < text.size(); ++i) {
          const char t = text[i];
          out.push_back(t);
          if (quote) {
            if (t == quote) quote = 0;
          } else if (t == '"' || t == '\'') {
            quote = t;
          } else if (t == '>') {
            ++i;
            break;
          }
        }
      }
    }
    return out;
  }

  // The replacement text of an internal entity as declared.
  std::string_view DeclaredText(xmlEntityPtr entity) const {
    const auto found = _declaredTexts.find(entity);
    return found == _declaredTexts.end() ? View(entity->content) : found->second;
  }

  static xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
  }

  // Called once the internal subset has been read, whether or not there is an
  // external one; nothing is loaded.
  static void OnExternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Run(context, [](SaxBuilder&) { return kOk; });  // marks the end of the document type
  }

  // Passes a diagnostic on. What comes after the parse stopped only follows
  // from the stop. An undeclared entity is a warning to libxml2 when the
  // document has a DTD it does not read; its text is unknown, so here it ends
  // the parse.
  void Report(xmlParserCtxtPtr context, const xmlError& error) {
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
  void Reserve(std::size_t inputBytes) noexcept {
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

  DocumentData& _data;
  std::size_t _budget;
  xmlParserCtxtPtr _outer;
  QELISAXErrorHandler* _errorHandler;
  const QELUnicodeString& _systemId;
  std::vector<OpenNode> _open;
  // libxml2 interns names, so a (prefix, local name) pair of pointers names
  // one qualified name; the same name under other pointers is merely stored
  // twice.
  NameIndex _nameIndex;
  struct RecentName {
    std::pair<const xmlChar*, const xmlChar*> key{nullptr, nullptr};
    std::uint32_t index = kNone;  // none yet
  };
  static constexpr std::size_t kRecentNames = 64;
  static constexpr std::size_t kSmallDocumentNames = 16;
  static constexpr std::size_t kSmallDocumentDepth = 8;
  RecentName _recentNames[kRecentNames];
  // Where the last value of each attribute name was stored, by name index.
  struct StoredValue {
    std::uint32_t offset = kNone;  // none yet
    std::uint32_t length = 0;
  };
  std::vector<StoredValue> _lastValues;
  // The recordings of entity texts, by entity, and those being recorded,
  // innermost last.
  std::vector<Recording> _recordings;
  std::unordered_map<const xmlEntity*, std::uint32_t> _recordingOf;
  std::vector<std::uint32_t> _recordingStack;
  std::string _replayed;  // a recorded text being replayed
  std::string _expanded;  // an attribute value with its references expanded
  // The texts as declared of the entities whose carriage returns were
  // written back as references.
  std::unordered_map<const xmlEntity*, std::string> _declaredTexts;
  std::string _message;  // a failure's message built from parts
  std::size_t _namesAtStart;
  std::size_t _dtdBytes;
  std::size_t _namespacesInScope = 0;
  std::size_t _declaredAttributes = 0;
  bool _recordLocations;
  std::string_view _input;  // the bytes as given, for locations
  const std::vector<std::size_t>* _dropped = nullptr;
  std::size_t _markOffset = 0;
  // What the event being run reported before libxml2 moved past it.
  enum class Pending { kNone, kText, kCData } _pending = Pending::kNone;
  bool _skipToMarkup = false;
  std::size_t _counted = 0;  // _location is that of this offset
  NodeLocation _location{1, 1};
  bool _textOpen = false;
  bool _failed = false;
  bool _outOfMemory = false;
};

// Routes diagnostics raised outside the parser context (an allocation
// failure's, for instance) to the builder for the length of a parse, instead
// of stderr.
class ErrorRouting {
 public:
  explicit ErrorRouting(xmlParserCtxtPtr context)
      : _previous(xmlStructuredError), _previousContext(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(context, &SaxBuilder::OnError);
  }
  ~ErrorRouting() { xmlSetStructuredErrorFunc(_previousContext, _previous); }
  ErrorRouting(const ErrorRouting&) = delete;
  ErrorRouting& operator=(const ErrorRouting&) = delete;

 private:
  xmlStructuredErrorFunc _previous;
  void* _previousContext;
};

// Hands the text to libxml2 as it asks for more, with line ends normalised
// as XML requires: CR LF and a lone CR become LF. With `dropped`, notes the
// offset (in what libxml2 reads) of each LF that stands for a CR LF. Once the
// parse has failed it answers end of input, so that libxml2 reads no further
// than what it already holds: ending a parse this way needs nothing of
// libxml2's internal state, unlike xmlStopParser, which frees the inputs of
// parameter entities that the parser is still reading.
class TextFeed {
 public:
  TextFeed(std::string_view input, std::vector<std::size_t>* dropped) noexcept
      : _rest(input), _dropped(dropped) {}

  void StopAfterFailureOf(const SaxBuilder* builder) noexcept { _builder = builder; }
  bool outOfMemory() const noexcept { return _outOfMemory; }

  static int Read(void* context, char* buffer, int length) noexcept {
    return static_cast<TextFeed*>(context)->Read(buffer, static_cast<std::size_t>(length));
  }

 private:
  int Read(char* buffer, std::size_t length) noexcept {
    if ((_builder && _builder->failed()) || _outOfMemory) return 0;
    std::size_t written = 0;
    try {
      while (written < length && !_rest.empty()) {
        const std::size_t room = std::min(length - written, _rest.size());
        const void* cr = std::memchr(_rest.data(), '\r', room);
        const std::size_t plain =
            cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - _rest.data()) : room;
        std::memcpy(buffer + written, _rest.data(), plain);
        written += plain;
        _rest.remove_prefix(plain);
        if (!cr) break;
        buffer[written++] = '\n';
        _rest.remove_prefix(1);
        if (!_rest.empty() && _rest.front() == '\n') {
          _rest.remove_prefix(1);
          if (_dropped) _dropped->push_back(_fed + written - 1);
        }
      }
    } catch (const std::bad_alloc&) {
      _outOfMemory = true;
      return -1;
    }
    _fed += written;
    return static_cast<int>(written);
  }

  std::string_view _rest;  // not yet handed over
  std::vector<std::size_t>* _dropped;
  const SaxBuilder* _builder = nullptr;
  std::size_t _fed = 0;  // bytes handed to libxml2 so far
  bool _outOfMemory = false;
};

// A parser that pulls the text from `feed` as UTF-8, and substitutes, loads
// and validates nothing. The pull parser reads the internal subset as it
// comes; the push parser first looks for its end with a scan that quotes and
// comments inside processing instructions mislead.
xmlParserCtxtPtr NewContext(TextFeed& feed) {
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) return nullptr;
  *context->sax = SaxBuilder::Handler();
  // Made here rather than by xmlCreateIOParserCtxt, which loses the buffer
  // when memory for its input runs out.
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateIO(&TextFeed::Read, nullptr, &feed, XML_CHAR_ENCODING_NONE);
  xmlParserInputPtr stream =
      buffer ? xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE) : nullptr;
  if (!stream) {
    if (buffer) xmlFreeParserInputBuffer(buffer);
    xmlFreeParserCtxt(context);
    return nullptr;
  }
  if (inputPush(context, stream) < 0) {  // frees the stream
    xmlFreeParserCtxt(context);
    return nullptr;
  }
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  // The bytes are UTF-8: naming the encoding stops libxml2 from guessing
  // another from the first bytes, and IGNORE_ENC from taking the declaration's.
  context->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  if (!context->encoding) {
    xmlFreeParserCtxt(context);
    return nullptr;
  }
  // A new context starts from the process-wide defaults, which a host may
  // have set (xmlSubstituteEntitiesDefault, xmlLoadExtDtdDefaultValue, ...);
  // none of them applies here.
  context->options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                        XML_PARSE_DTDVALID | XML_PARSE_RECOVER | XML_PARSE_NOBLANKS);
  context->replaceEntities = 0;
  context->loadsubset = 0;
  context->validate = 0;
  context->recovery = 0;
  context->keepBlanks = 1;
  return context;
}

void Refuse(QELISAXErrorHandler* errorHandler, const char* why, std::string_view input,
            std::size_t offset, const QELUnicodeString& systemId) {
  if (!errorHandler) return;
  const TextPosition at = PositionOf(input, offset);
  try {
    errorHandler->fatalError(why, at.line, at.column, systemId);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

long BuildDocument(const QELUnicodeString& text, const QELUnicodeString& systemId,
                   QELISAXErrorHandler* errorHandler, bool recordLocations, DocumentData& data) {
  InitLibxml2Once();

  std::string_view input(text.ConvertToUTF8(), text.GetUTF8Length());
  if (input.compare(0, 3, "\xEF\xBB\xBF") == 0) input.remove_prefix(3);  // byte order mark

  // Refusals that must come before libxml2 reads the text.
  if (const std::size_t bad = FindInvalidUtf8(input); bad != kNoFault) {
    Refuse(errorHandler, kNotUtf8, input, bad, systemId);
    return E_FAIL;
  }
  const MarkupScan scan = ScanMarkup(input, kMaxAttributes, kMaxDtdBytes);
  if (scan.fault != MarkupScan::kClean) {
    const bool attributes = scan.fault == MarkupScan::kTooManyAttributes;
    Refuse(errorHandler, attributes ? kTooManyAttributes : kDtdTooLong, input, scan.offset,
           systemId);
    return E_FAIL;
  }

  // libxml2 pulls the text in small pieces and keeps only a window of it,
  // so its lookup limits hold for texts of any size. Diagnostics of setting
  // it up (no memory for it, say) go nowhere rather than to stderr: the
  // builder that would report them is not there yet.
  std::vector<std::size_t> dropped;
  TextFeed feed(input, recordLocations ? &dropped : nullptr);
  xmlParserCtxtPtr context = nullptr;
  {
    ErrorRouting quiet(nullptr);
    context = NewContext(feed);
  }
  if (!context) return E_OUTOFMEMORY;

  DocumentData built;
  long result = E_FAIL;
  try {
    SaxBuilder builder(built, BudgetFor(input.size()), context, errorHandler, systemId,
                       scan.subsetLength, recordLocations, input.size());
    builder.SetInput(input, recordLocations ? &dropped : nullptr);
    feed.StopAfterFailureOf(&builder);
    context->_private = &builder;
    ErrorRouting routing(context);
    const bool parsed = xmlParseDocument(context) == 0 && context->wellFormed &&
                        !builder.failed() && built.documentElement != kNone;
    result = parsed ? S_OK : E_FAIL;
    if (builder.outOfMemory() || feed.outOfMemory() || context->errNo == XML_ERR_NO_MEMORY) {
      result = E_OUTOFMEMORY;
    }
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }

  if (context->myDoc) {
    xmlFreeDoc(context->myDoc);  // holds only the internal subset
    context->myDoc = nullptr;
  }
  context->_private = nullptr;
  xmlFreeParserCtxt(context);

  if (result == S_OK) data = std::move(built);
  return result;
}

}  // namespace qelxml
