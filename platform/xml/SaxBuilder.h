// SPDX-License-Identifier: MIT
// The receiver of libxml2's SAX2 events that builds the compact document.
// Its work is spread over files by concern:
// - SaxBuilder.cpp: the document store, the events of elements, text and
//   other nodes, the DTD's attribute declarations and diagnostics;
// - EntityPolicy.cpp: which entities may be read, and the recording and
//   replay of entity texts;
// - AttributeValues.cpp: entity and character references in attribute values;
// - NodeLocations.cpp: where each node begins;
// - SaxDomBuilder.cpp: the libxml2 context that feeds it.
#ifndef QEL_XML_SAX_BUILDER_H
#define QEL_XML_SAX_BUILDER_H

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DomDocument.h"
#include "NameIndex.h"
#include "NodeLocations.h"
#include "ParserLimits.h"
#include "QELISAX.h"
#include "QELUnicodeString.h"

namespace qelxml::detail {

// What an event reports: null when it was recorded, else why the parse stops.
inline constexpr const char* kOk = nullptr;
inline constexpr const char* kTooDeep = MessageOf(Limit::kDepth);
inline constexpr const char* kTooManyAttributes = MessageOf(Limit::kAttributes);
inline constexpr const char* kTooManyNamespaces = MessageOf(Limit::kNamespacesInScope);
inline constexpr const char* kTooManyDeclaredAttributes = MessageOf(Limit::kDeclaredAttributes);
inline constexpr const char* kTooManyNames = MessageOf(Limit::kNames);
inline constexpr const char* kDtdTooLong = MessageOf(Limit::kDtdBytes);
inline constexpr char kTooLarge[] = "document expands beyond its size budget";
inline constexpr char kNotUtf8[] = "text is not well-formed UTF-8";
inline constexpr char kBadAttributeValue[] = "attribute value cannot be expanded";
inline constexpr char kOutOfMemory[] = "out of memory";

inline constexpr std::size_t kMaxDepth = ValueOf(Limit::kDepth);
inline constexpr std::size_t kMaxAttributes = ValueOf(Limit::kAttributes);
inline constexpr std::size_t kMaxNamespacesInScope = ValueOf(Limit::kNamespacesInScope);
inline constexpr std::size_t kMaxDeclaredAttributes = ValueOf(Limit::kDeclaredAttributes);
inline constexpr std::size_t kMaxNames = ValueOf(Limit::kNames);
inline constexpr std::size_t kMaxDtdBytes = ValueOf(Limit::kDtdBytes);
inline constexpr int kMaxEntityDepth = static_cast<int>(ValueOf(Limit::kEntityDepth));

inline std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

class SaxBuilder {
 public:
  SaxBuilder(DocumentData& data, std::size_t budget, xmlParserCtxtPtr outer,
             QELISAXErrorHandler* errorHandler, const QELUnicodeString& systemId,
             std::size_t subsetBytes, bool recordLocations, std::size_t inputBytes);

  bool failed() const noexcept { return _failed; }
  // Whether memory ran out for the document, or for an entity declaration
  // that libxml2 then keeps without its text.
  bool outOfMemory() const noexcept { return _outOfMemory; }
  bool recordsLocations() const noexcept { return _recordLocations; }

  // The bytes as given (after a byte order mark), how many bytes libxml2
  // reads before them, and where the line-end normalisation dropped a byte
  // from what libxml2 reads, so that libxml2's offsets can be told in the
  // given text.
  void SetInput(std::string_view input, std::size_t headBytes,
                const std::vector<std::size_t>* dropped) noexcept {
    _locator.SetInput(input, headBytes, dropped);
  }

  // The bytes parsed (after a byte order mark), which outlive the document,
  // how many bytes libxml2 reads before them, and whether the feed has
  // normalised a line end in what it handed over: attribute values that
  // libxml2 reports where they stand in them are read from there.
  void Lend(std::string_view bytes, std::size_t headBytes,
            const bool& lineEndsNormalised) noexcept {
    _data.lent = bytes;
    _lentHead = headBytes;
    _lineEndsNormalised = &lineEndsNormalised;
  }

  static const xmlSAXHandler& Handler();
  static void OnError(void* userData, xmlErrorPtr error);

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
  // text.
  void Mark(xmlParserCtxtPtr context) noexcept {
    if (_recordLocations && context == _outer) _locator.Mark(context->input);
  }

  // Ends one parser context's work for the builder, in whatever state libxml2
  // is: it is marked as after a fatal error, which libxml2 survives
  // everywhere because every fatal error does the same, so it reports no more
  // events and, in content, looks no entity up again when ours returned none.
  // In an attribute value libxml2 goes on expanding the value's references
  // after a failure, taking what SAX2's own lookup finds where ours finds
  // nothing; where they loop, that costs the entities' width to the power of
  // their nesting. There its input is marked as ended, which ends those
  // loops: an attribute value pushes no input, and every caller sets the
  // state again once the value is read. (Elsewhere that mark is unsafe:
  // libxml2 pushes a parameter entity's input and then, seeing it, frees it
  // while it is still on the stack.) The feed then gives it no more text.
  static void Stop(xmlParserCtxtPtr context) noexcept {
    context->wellFormed = 0;
    context->disableSAX = 1;
    if (context->instate == XML_PARSER_ATTRIBUTE_VALUE) context->instate = XML_PARSER_EOF;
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

  // ---- The document store and its events (SaxBuilder.cpp)
  void Fail(xmlParserCtxtPtr context, const char* why);
  std::size_t NamesUsed(xmlParserCtxtPtr context) const;
  std::uint32_t StoreText(std::string_view bytes);
  std::uint32_t Intern(const xmlChar* prefix, const xmlChar* local);
  std::uint32_t InternNamespaceDeclaration(const xmlChar* prefix);
  std::uint32_t Stored(const NameIndex::Key& key) noexcept;
  std::uint32_t StoreName(const NameIndex::Key& key, std::string_view prefix,
                          std::string_view local);
  bool AppendNode(QELDOMNodeType type, std::uint32_t name, std::uint32_t first,
                  std::uint32_t count);
  bool AppendValueNode(QELDOMNodeType type, std::uint32_t name, std::string_view value,
                       std::uint32_t* storedAt = nullptr);
  struct LentWindow {
    std::uintptr_t base = 0;  // of libxml2's buffer; 0 when nothing is lent
    std::uintptr_t end = 0;
    std::size_t consumed = 0;  // bytes fed before `base`
  };
  LentWindow Window(xmlParserCtxtPtr parser) const noexcept;

  // Where a value that libxml2 reports in its buffer stands in the lent
  // bytes, when it is exactly the bytes between a pair of quotation marks
  // there: libxml2 reports a value in place only when it holds no reference
  // and no line end, so it then holds no such quotation mark either, and the
  // document finds its end again. kNone for any other value (an entity's
  // text, a default, one that libxml2 normalised or expanded, any outside
  // `window`), which is stored. Called for every value written, so inline.
  std::uint32_t LentOffset(const LentWindow& window, std::string_view value) const noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(value.data());
    if (!window.base || at < window.base || at > window.end || value.size() > window.end - at) {
      return kNone;
    }
    const std::size_t fed = window.consumed + (at - window.base);
    if (fed <= _lentHead) return kNone;
    const std::size_t offset = fed - _lentHead;
    // A quotation mark on each side, within the bytes and the 32-bit offsets.
    const std::string_view lent = _data.lent;
    if (offset >= lent.size() || value.size() >= lent.size() - offset ||
        offset + value.size() >= kNone) {
      return kNone;
    }
    const char quote = lent[offset - 1];
    if ((quote != '"' && quote != '\'') || lent[offset + value.size()] != quote) return kNone;
    return static_cast<std::uint32_t>(offset);
  }

  std::uint32_t AttributeName(std::uint32_t element, std::size_t position, const xmlChar* prefix,
                              const xmlChar* local);
  const char* AddAttribute(xmlDocPtr document, std::uint32_t name, std::string_view value,
                           bool tokenized, bool defaulted);
  static void OnStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes);
  const char* OpenElement(std::uint32_t name, std::uint32_t first, std::uint32_t declarations);
  void CloseElement() noexcept;
  static void OnEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*);
  const char* AddCharacters(std::string_view piece, std::uint32_t& storedAt);
  static void OnCharacters(void* context, const xmlChar* characters, int length);
  const char* AddValueNode(QELDOMNodeType type, std::uint32_t name, std::string_view value);
  static void OnCData(void* context, const xmlChar* value, int length);
  static bool InSubset(void* context);
  static void OnComment(void* context, const xmlChar* value);
  static void OnProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data);
  static void OnAttributeDecl(void* context, const xmlChar* element, const xmlChar* name, int type,
                              int defaults, const xmlChar* value, xmlEnumerationPtr values);
  static void OnStartDocument(void* context);
  static void OnInternalSubset(void* context, const xmlChar* name, const xmlChar* publicId,
                               const xmlChar* systemId);
  void Report(xmlParserCtxtPtr context, const xmlError& error);
  void Reserve(std::size_t inputBytes) noexcept;

  // ---- Attribute values (AttributeValues.cpp)
  const char* Expand(xmlDocPtr document, std::string_view value, bool inEntity, int depth,
                     std::string& out);

  // ---- Entities (EntityPolicy.cpp)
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

  // The events of one entity text's first parse.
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
                     std::uint32_t first, std::size_t count);
  const char* RecordStart(Recording& recording, std::uint32_t name, std::uint32_t first,
                          std::uint32_t declarations);
  const char* RecordEnd(Recording& recording);
  std::uint32_t ValueLength(std::uint32_t i) const noexcept;
  static void AddPrefix(Recording& recording, const xmlChar* prefix);
  void RecordPrefixes(Recording& recording, xmlParserCtxtPtr parser, const xmlChar* prefix,
                      int namespaceCount, const xmlChar** namespaces, int attributeCount,
                      const xmlChar** attributes);
  static bool Bound(xmlParserCtxtPtr parser, const xmlChar* prefix) noexcept;
  const char* BeginRecording(const xmlEntity* entity);
  void EndRecording(const xmlEntity* entity);
  const char* TryReplay(xmlParserCtxtPtr parser, const xmlEntity* entity, bool& replayed);
  const char* Replay(std::uint32_t index, int depth);
  std::string_view StoredText(std::uint32_t offset, std::uint32_t length);
  const char* ReplayStart(const Recording& recording, const RecordedEvent& event);
  const char* ReplayValueNode(const RecordedEvent& event);
  static xmlEntityPtr ReplayedEntity() noexcept;
  static xmlEntityPtr OnGetEntity(void* context, const xmlChar* name);
  static xmlEntityPtr OnGetParameterEntity(void* context, const xmlChar* name);
  static void OnReference(void* context, const xmlChar* name);
  static void OnEntityDecl(void* context, const xmlChar* name, int type, const xmlChar* publicId,
                           const xmlChar* systemId, xmlChar* content);
  const char* KeepCarriageReturns(xmlEntityPtr entity);
  std::string_view DeclaredText(xmlEntityPtr entity) const;
  static xmlParserInputPtr OnResolveEntity(void*, const xmlChar*, const xmlChar*);
  static void OnExternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*);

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
  // All zero when empty: no name has a null local name, so an empty entry
  // matches no key, and the table is cleared for each parse as one block.
  struct RecentName {
    NameIndex::Key key{nullptr, nullptr};
    std::uint32_t index = 0;
  };
  static constexpr std::size_t kRecentNames = 64;
  static constexpr std::size_t kSmallDocumentNames = 16;
  static constexpr std::size_t kSmallDocumentDepth = 8;
  RecentName _recentNames[kRecentNames];
  // The names of the first attributes of start tags, by element name and
  // position (AttributeName).
  static constexpr std::size_t kTagPositions = 16;
  static constexpr std::size_t kTagNames = 64;
  RecentName _tagNames[kTagNames];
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
  std::string _message;       // a failure's message built from parts
  std::size_t _lentHead = 0;  // bytes libxml2 reads before _data.lent
  const bool* _lineEndsNormalised = nullptr;
  std::size_t _namesAtStart;
  std::size_t _dtdBytes;
  std::size_t _namespacesInScope = 0;
  std::size_t _declaredAttributes = 0;
  bool _recordLocations;
  NodeLocator _locator;
  bool _textOpen = false;
  bool _failed = false;
  bool _outOfMemory = false;
};

}  // namespace qelxml::detail

#endif  // QEL_XML_SAX_BUILDER_H
