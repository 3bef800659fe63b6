// Builds the compact document from libxml2's SAX2 events.
//
// libxml2 checks well-formedness, decodes UTF-8 and expands internal entities;
// this file only records what it reports. Safety on hostile input rests on
// four things: external entities and DTDs are refused at every door (the SAX
// resolver, the external subset callback and the process-wide entity loader,
// which refuses only while one of our parses runs on the thread); libxml2's
// own entity-loop and length limits stay on (no XML_PARSE_HUGE) and nesting is
// bounded here, since the push parser does not bound it; everything the
// document stores is charged to a budget proportional to the input, so an
// expansion bomb stops early; and no recovery mode is ever used.
#include "SaxDomBuilder.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlstring.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qelxml {
namespace {

// The parse in progress on this thread, if any.
thread_local const void* tActiveParse = nullptr;
xmlExternalEntityLoader gPreviousLoader = nullptr;

xmlParserInputPtr RefuseDuringOurParse(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (tActiveParse) return nullptr;
  return gPreviousLoader ? gPreviousLoader(url, id, context) : nullptr;
}

void InitLibxml2Once() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    gPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefuseDuringOurParse);
  });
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

// What an event reports: null when it was recorded, else why the parse stops.
constexpr const char* kOk = nullptr;
constexpr char kTooDeep[] = "elements nested deeper than 256 levels";
constexpr char kTooLarge[] = "document expands beyond its size budget";
constexpr char kOutOfMemory[] = "out of memory";

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

class SaxBuilder {
 public:
  SaxBuilder(DocumentData& data, std::size_t budget, xmlParserCtxtPtr outer,
             QELISAXErrorHandler* errorHandler, const QELUnicodeString& systemId,
             bool recordLocations)
      : _data(data),
        _budget(budget),
        _outer(outer),
        _errorHandler(errorHandler),
        _systemId(systemId),
        _recordLocations(recordLocations) {
    _data.nodes.push_back(NodeRecord{kNone, kNone, kNone, 0, 0, QELDOMDocumentNode});
    if (_recordLocations) _data.locations.push_back(NodeLocation{1, 1});
    _open.push_back(OpenNode{0, kNone});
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
    } catch (const std::bad_alloc&) {
      // The stores then grow as they go.
    }
  }

  bool failed() const noexcept { return _failed; }
  // Whether memory ran out for the document, or for an entity declaration
  // that libxml2 then keeps without its text.
  bool outOfMemory() const noexcept { return _outOfMemory; }

  void SetInput(std::string_view input) noexcept { _input = input; }

  static const xmlSAXHandler& Handler() {
    static const xmlSAXHandler handler = [] {
      xmlSAXHandler sax;
      std::memset(&sax, 0, sizeof sax);
      xmlSAXVersion(&sax, 2);  // keeps SAX2's document, DTD and entity callbacks
      sax.startDocument = &SaxBuilder::OnStartDocument;
      sax.internalSubset = &SaxBuilder::OnInternalSubset;
      sax.startElement = nullptr;
      sax.endElement = nullptr;
      sax.startElementNs = &SaxBuilder::OnStartElement;
      sax.endElementNs = &SaxBuilder::OnEndElement;
      sax.characters = &SaxBuilder::OnCharacters;
      sax.ignorableWhitespace = &SaxBuilder::OnCharacters;
      sax.cdataBlock = &SaxBuilder::OnCData;
      sax.comment = &SaxBuilder::OnComment;
      sax.entityDecl = &SaxBuilder::OnEntityDecl;
      sax.processingInstruction = &SaxBuilder::OnProcessingInstruction;
      sax.reference = nullptr;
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
    auto* builder = static_cast<SaxBuilder*>(static_cast<xmlParserCtxtPtr>(context)->_private);
    if (builder) builder->Report(*error);
  }

 private:
  struct OpenNode {
    std::uint32_t index;
    std::uint32_t lastChild;
  };

  static SaxBuilder& From(void* context) {
    return *static_cast<SaxBuilder*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  }

  // Runs one event, turning an exhausted budget or allocation failure into a
  // stopped parse; nothing is recorded once the parse has failed.
  template <class Event>
  static void Run(void* context, Event&& event) {
    SaxBuilder& builder = From(context);
    if (builder._failed) return;
    const char* failure = nullptr;
    try {
      failure = event(builder);
    } catch (const std::bad_alloc&) {
      failure = kOutOfMemory;
    }
    if (failure == kOutOfMemory) builder._outOfMemory = true;
    if (failure) {
      builder.Fail(static_cast<xmlParserCtxtPtr>(context), failure);
    } else {
      builder.Mark(static_cast<xmlParserCtxtPtr>(context));
    }
  }

  // Notes how far the parser has read after an event of the document's own
  // text: in content every node begins where the event before it ended.
  // Events from an entity's replacement text leave the mark at the reference.
  void Mark(xmlParserCtxtPtr context) noexcept {
    if (!_recordLocations || context != _outer) return;
    const long consumed = xmlByteConsumed(context);
    if (consumed < 0 || static_cast<std::size_t>(consumed) > _input.size()) return;
    std::size_t offset = static_cast<std::size_t>(consumed);
    // A start tag is reported before its closing '>' is read.
    if (offset < _input.size() && _input[offset] == '>') ++offset;
    if (offset > _markOffset) _markOffset = offset;
  }

  // Where the node about to be appended begins: the mark, past the white
  // space that libxml2 skips without an event outside the root element.
  NodeLocation NextLocation() noexcept {
    std::size_t offset = _markOffset;
    if (_open.size() == 1) {
      while (offset < _input.size() && (_input[offset] == ' ' || _input[offset] == '\t' ||
                                        _input[offset] == '\r' || _input[offset] == '\n')) {
        ++offset;
      }
    }
    // Lines and columns are counted forward from the last node's, so the
    // whole document costs one pass over its text.
    for (; _counted < offset && _counted < _input.size(); ++_counted) {
      const auto byte = static_cast<unsigned char>(_input[_counted]);
      if (byte == '\n') {
        ++_location.line;
        _location.column = 1;
      } else if ((byte & 0xC0) != 0x80) {
        ++_location.column;
      }
    }
    return _location;
  }

  void Fail(xmlParserCtxtPtr context, const char* why) {
    _failed = true;
    xmlStopParser(context);
    if (context != _outer) xmlStopParser(_outer);
    if (_errorHandler) {
      try {
        _errorHandler->fatalError(why, xmlSAX2GetLineNumber(context),
                                  xmlSAX2GetColumnNumber(context), _systemId);
      } catch (const std::bad_alloc&) {
      }
    }
  }

  bool Charge(std::size_t bytes) {
    if (bytes > _budget) return false;
    _budget -= bytes;
    return true;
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
    if (auto found = _nameIndex.find(key); found != _nameIndex.end()) return found->second;
    std::string name;
    if (!prefix.empty()) name.append(prefix).push_back(':');
    name.append(local);
    if (!Charge(name.size() + sizeof(std::string))) return kNone;
    const auto index = static_cast<std::uint32_t>(_data.names.size());
    _data.names.push_back(std::move(name));
    _nameIndex.emplace(key, index);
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
    _data.nodes.push_back(
        NodeRecord{kNone, kNone, name, first, count, static_cast<std::uint8_t>(type)});
    if (parent.lastChild == kNone) {
      _data.nodes[parent.index].firstChild = index;
    } else {
      _data.nodes[parent.lastChild].nextSibling = index;
    }
    parent.lastChild = index;
    _textOpen = false;
    return true;
  }

  bool AppendValueNode(QELDOMNodeType type, std::uint32_t name, std::string_view value) {
    const std::uint32_t offset = StoreText(value);
    if (offset == kNone) return false;
    return AppendNode(type, name, offset, static_cast<std::uint32_t>(value.size()));
  }

  bool AddAttribute(std::uint32_t name, std::string_view value) {
    if (name == kNone || !Charge(sizeof(AttributeRecord))) return false;
    const std::uint32_t offset = StoreText(value);
    if (offset == kNone) return false;
    _data.attributes.push_back(
        AttributeRecord{name, offset, static_cast<std::uint32_t>(value.size())});
    return true;
  }

  static void OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int, const xmlChar** attributes) {
    Run(context, [&](SaxBuilder& b) {
      if (b._open.size() > kMaxDepth) return kTooDeep;
      const std::uint32_t name = b.Intern(prefix, localName);
      if (name == kNone) return kTooLarge;
      const auto first = static_cast<std::uint32_t>(b._data.attributes.size());
      // Namespace declarations are attributes in the DOM, named as written.
      for (int i = 0; i < namespaceCount; ++i) {
        const std::uint32_t attribute = b.InternNamespaceDeclaration(namespaces[2 * i]);
        if (!b.AddAttribute(attribute, View(namespaces[2 * i + 1]))) return kTooLarge;
      }
      for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* const* a = attributes + 5 * i;  // local, prefix, URI, value, end
        const std::string_view value(reinterpret_cast<const char*>(a[3]),
                                     static_cast<std::size_t>(a[4] - a[3]));
        if (!b.AddAttribute(b.Intern(a[1], a[0]), value)) return kTooLarge;
      }
      const auto count = static_cast<std::uint32_t>(b._data.attributes.size()) - first;
      if (!b.AppendNode(QELDOMElementNode, name, first, count)) return kTooLarge;
      const std::uint32_t element = b._open.back().lastChild;
      if (b._open.size() == 1 && b._data.documentElement == kNone) {
        b._data.documentElement = element;
      }
      b._open.push_back(OpenNode{element, kNone});
      return kOk;
    });
  }

  static void OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Run(context, [](SaxBuilder& b) {
      if (b._open.size() > 1) b._open.pop_back();
      b._textOpen = false;
      return kOk;
    });
  }

  // libxml2 hands long texts over in pieces, and a text that runs through an
  // entity reference in several: consecutive pieces make one text node.
  static void OnCharacters(void* context, const xmlChar* characters, int length) {
    Run(context, [&](SaxBuilder& b) {
      const std::string_view piece(reinterpret_cast<const char*>(characters),
                                   static_cast<std::size_t>(length));
      if (b._textOpen) {
        if (b.StoreText(piece) == kNone) return kTooLarge;
        b._data.nodes[b._open.back().lastChild].count += static_cast<std::uint32_t>(length);
        return kOk;
      }
      if (!b.AppendValueNode(QELDOMTextNode, kNone, piece)) return kTooLarge;
      b._textOpen = true;
      return kOk;
    });
  }

  static void OnCData(void* context, const xmlChar* value, int length) {
    Run(context, [&](SaxBuilder& b) {
      const std::string_view data(reinterpret_cast<const char*>(value),
                                  static_cast<std::size_t>(length));
      return b.AppendValueNode(QELDOMCDATASectionNode, kNone, data) ? kOk : kTooLarge;
    });
  }

  static void OnComment(void* context, const xmlChar* value) {
    Run(context, [&](SaxBuilder& b) {
      return b.AppendValueNode(QELDOMCommentNode, kNone, View(value)) ? kOk : kTooLarge;
    });
  }

  static void OnProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    Run(context, [&](SaxBuilder& b) {
      const std::uint32_t name = b.Intern(nullptr, target);
      const bool stored =
          name != kNone && b.AppendValueNode(QELDOMProcessingInstructionNode, name, View(data));
      return stored ? kOk : kTooLarge;
    });
  }

  static void OnStartDocument(void* context) {
    xmlSAX2StartDocument(context);
    Run(context, [](SaxBuilder&) { return kOk; });  // after the XML declaration
  }

  // The document type, as a child of the document; libxml2 still records
  // the internal subset, whose entities the parse then expands.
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
    Run(context, [&](SaxBuilder&) {
      xmlDocPtr document = static_cast<xmlParserCtxtPtr>(context)->myDoc;
      const bool parameter =
          type == XML_INTERNAL_PARAMETER_ENTITY || type == XML_EXTERNAL_PARAMETER_ENTITY;
      xmlEntityPtr recorded = !document   ? nullptr
                              : parameter ? xmlGetParameterEntity(document, name)
                                          : xmlGetDocEntity(document, name);
      return !recorded || (content && !recorded->content) ? kOutOfMemory : kOk;
    });
  }

  static xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
  }

  // Called once the internal subset has been read, whether or not there is an
  // external one; nothing is loaded.
  static void OnExternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    Run(context, [](SaxBuilder&) { return kOk; });
  }

  void Report(const xmlError& error) {
    if (!_errorHandler) return;
    try {
      std::string_view message = View(reinterpret_cast<const xmlChar*>(error.message));
      while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.remove_suffix(1);
      }
      const QELUnicodeString text(message.data(), message.size());
      switch (error.level) {
        case XML_ERR_WARNING:
          _errorHandler->warning(text, error.line, error.int2, _systemId);
          break;
        case XML_ERR_ERROR:
          _errorHandler->error(text, error.line, error.int2, _systemId);
          break;
        default:
          _errorHandler->fatalError(text, error.line, error.int2, _systemId);
          break;
      }
    } catch (const std::bad_alloc&) {
      // A diagnostic that cannot be delivered is dropped; the result still fails.
    }
  }

  struct PairHash {
    std::size_t operator()(const std::pair<const xmlChar*, const xmlChar*>& key) const noexcept {
      return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(key.second);
    }
  };

  DocumentData& _data;
  std::size_t _budget;
  xmlParserCtxtPtr _outer;
  QELISAXErrorHandler* _errorHandler;
  const QELUnicodeString& _systemId;
  std::vector<OpenNode> _open;
  // libxml2 interns names, so a (prefix, local name) pair of pointers names
  // one qualified name; the same name under other pointers is merely stored
  // twice.
  std::unordered_map<std::pair<const xmlChar*, const xmlChar*>, std::uint32_t, PairHash> _nameIndex;
  bool _recordLocations;
  std::string_view _input;  // the bytes given to libxml2, for locations
  std::size_t _markOffset = 0;
  std::size_t _counted = 0;  // _location is that of this offset
  NodeLocation _location{1, 1};
  bool _textOpen = false;
  bool _failed = false;
  bool _outOfMemory = false;
};

// Routes diagnostics raised outside the parser context (the I/O layer's, for
// instance) to the builder for the length of a parse, instead of stderr.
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

}  // namespace

long BuildDocument(const QELUnicodeString& text, const QELUnicodeString& systemId,
                   QELISAXErrorHandler* errorHandler, bool recordLocations, DocumentData& data) {
  InitLibxml2Once();
  // Diagnostics of setting the parser up (no memory for it, say) go nowhere
  // rather than to stderr: the builder that would report them is not there yet.
  ErrorRouting quiet(nullptr);

  // The push parser reads the text in slices and keeps only a window of it,
  // so libxml2's lookup limits hold for texts of any size.
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(
      const_cast<xmlSAXHandlerPtr>(&SaxBuilder::Handler()), nullptr, nullptr, 0, nullptr);
  if (!context) return E_OUTOFMEMORY;
  xmlCtxtUseOptions(context, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  // The bytes are UTF-8: naming the encoding stops libxml2 from guessing
  // another from the first bytes, and IGNORE_ENC from taking the declaration's.
  if (xmlCtxtResetPush(context, nullptr, 0, nullptr, "UTF-8") != 0) {
    xmlFreeParserCtxt(context);
    return E_OUTOFMEMORY;  // its only failure: no memory for the input
  }

  DocumentData built;
  long result = E_FAIL;
  try {
    SaxBuilder builder(built, BudgetFor(text.GetUTF8Length()), context, errorHandler, systemId,
                       recordLocations);
    builder.Reserve(text.GetUTF8Length());
    context->_private = &builder;
    const void* outerParse = std::exchange(tActiveParse, &builder);
    {
      ErrorRouting routing(context);
      constexpr std::size_t kSlice = 256 * 1024;
      const char* bytes = text.ConvertToUTF8();
      std::size_t left = text.GetUTF8Length();
      if (left >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {  // UTF-8 byte order mark
        bytes += 3;
        left -= 3;
      }
      builder.SetInput(std::string_view(bytes, left));
      bool ok = true;
      do {
        const std::size_t slice = left < kSlice ? left : kSlice;
        left -= slice;
        ok = xmlParseChunk(context, bytes, static_cast<int>(slice), left == 0) == 0 &&
             context->wellFormed && !builder.failed();
        bytes += slice;
      } while (ok && left > 0);
      result = ok && built.documentElement != kNone ? S_OK : E_FAIL;
      if (builder.outOfMemory() || context->errNo == XML_ERR_NO_MEMORY) result = E_OUTOFMEMORY;
    }
    tActiveParse = outerParse;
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
