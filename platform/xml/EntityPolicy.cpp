// SPDX-License-Identifier: MIT
// The entity policy: which entities the parse may read, and how their texts
// are read. This is the reader's security boundary for entities.
// - Nothing is loaded, and no file is looked at. The parse runs without entity
//   substitution, DTD loading or validation (SaxDomBuilder.cpp), so libxml2
//   asks no loader for anything; entities are looked up here, by callbacks
//   that never load (OnGetEntity, OnGetParameterEntity), and the resolver
//   answers nothing (OnResolveEntity). Internal entities are expanded by
//   libxml2's in-memory content parse and, in attribute values, by
//   SaxBuilder::Expand (AttributeValues.cpp).
// - A reference to an external entity, or to one the document does not
//   declare, fails the parse (OnReference, OnGetParameterEntity, and
//   SaxBuilder::Report for libxml2's warning about an undeclared one).
// - An internal entity's replacement text is scanned for crowded start tags
//   each time libxml2 is to parse it, and the bytes of expanded parameter
//   entities count towards the DTD's length.
// - A carriage return in an entity's text is written back as a character
//   reference, so that libxml2 keeps it (KeepCarriageReturns).
// - An entity text is parsed by libxml2 once in content; its events are
//   recorded and replayed at later references, under the same limits and
//   budget (Record..., Replay...).
// - A failure never calls xmlStopParser: the parse is marked as after a fatal
//   error (SaxBuilder::Stop) and its feed then ends.
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "InputScan.h"
#include "SaxBuilder.h"

namespace qelxml::detail {
namespace {

// `text` with each CR of its character data written as "&#13;". A CR in a
// tag stays: in an attribute value it becomes a space, between attributes
// it is white space. One in a comment, processing instruction or CDATA
// section, where no reference can stand, stays too, and libxml2 reads it
// as a line end there.
std::string CarriageReturnsAsReferences(std::string_view text) {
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

}  // namespace

// ---- Which entities are read

// The entity a general reference names, as SAX2's own lookup finds it but
// never loading anything. An internal entity referenced outside the DTD is
// about to be read as content, so its replacement text is first held to the
// bound on attributes per start tag.
xmlEntityPtr SaxBuilder::OnGetEntity(void* context, const xmlChar* name) {
  const auto parser = static_cast<xmlParserCtxtPtr>(context);
  SaxBuilder& b = From(context);
  // A document libxml2 has found not well-formed fails whatever follows, so
  // the builder fails with it at the next lookup, which ends libxml2's
  // expansion of an attribute value's references too (Stop).
  if (!b._failed && !parser->wellFormed) b.Fail(parser, nullptr);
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
      const MarkupScan scan = ScanMarkup(View(entity->content), kMaxAttributes, kUnbounded);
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
xmlEntityPtr SaxBuilder::OnGetParameterEntity(void* context, const xmlChar* name) {
  const auto parser = static_cast<xmlParserCtxtPtr>(context);
  SaxBuilder& b = From(context);
  if (b._failed) {
    Stop(parser);
    return nullptr;
  }
  const xmlEntityPtr entity = parser->myDoc ? xmlGetParameterEntity(parser->myDoc, name) : nullptr;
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
void SaxBuilder::OnReference(void* context, const xmlChar* name) {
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

// libxml2 records an entity whose name or text found no memory without
// saying so (without its text, or not at all), and it would then expand
// to nothing: the declaration must be found, with its text, once recorded.
void SaxBuilder::OnEntityDecl(void* context, const xmlChar* name, int type, const xmlChar* publicId,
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
const char* SaxBuilder::KeepCarriageReturns(xmlEntityPtr entity) {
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

// The replacement text of an internal entity as declared.
std::string_view SaxBuilder::DeclaredText(xmlEntityPtr entity) const {
  const auto found = _declaredTexts.find(entity);
  return found == _declaredTexts.end() ? View(entity->content) : found->second;
}

xmlParserInputPtr SaxBuilder::OnResolveEntity(void*, const xmlChar*, const xmlChar*) {
  return nullptr;
}

// Called once the internal subset has been read, whether or not there is an
// external one; nothing is loaded.
void SaxBuilder::OnExternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  Run(context, [](SaxBuilder&) { return kOk; });  // marks the end of the document type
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

const char* SaxBuilder::Record(Recording& recording, RecordedEvent::Kind kind, std::uint32_t name,
                               std::uint32_t first, std::size_t count) {
  if (!Charge(sizeof(RecordedEvent))) return kTooLarge;
  recording.events.push_back(
      RecordedEvent{kind, name, first, static_cast<std::uint32_t>(count), 0});
  return kOk;
}

// Records the start tag just stored: its attributes are the last ones.
const char* SaxBuilder::RecordStart(Recording& recording, std::uint32_t name, std::uint32_t first,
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

const char* SaxBuilder::RecordEnd(Recording& recording) {
  if (!recording.declaredBefore.empty()) {
    recording.declared.resize(recording.declaredBefore.back());
    recording.declaredBefore.pop_back();
  }
  return Record(recording, RecordedEvent::kEnd, kNoName, 0, 0);
}

// The length of the value of stored attribute `i`, which is NUL-terminated:
// nothing recorded is lent.
std::uint32_t SaxBuilder::ValueLength(std::uint32_t i) const noexcept {
  assert(!_data.attributes[i].lent);
  return static_cast<std::uint32_t>(
      std::strlen(_data.text.data() + _data.attributes[i].valueOffset));
}

void SaxBuilder::AddPrefix(Recording& recording, const xmlChar* prefix) {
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
void SaxBuilder::RecordPrefixes(Recording& recording, xmlParserCtxtPtr parser,
                                const xmlChar* prefix, int namespaceCount,
                                const xmlChar** namespaces, int attributeCount,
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
bool SaxBuilder::Bound(xmlParserCtxtPtr parser, const xmlChar* prefix) noexcept {
  for (int i = parser->nsNr - 2; i >= 0; i -= 2) {
    if (parser->nsTab[i] == prefix) return parser->nsTab[i + 1] && *parser->nsTab[i + 1];
  }
  return false;
}

// Starts recording `entity`'s text, which libxml2 is about to parse in
// content. Inside another entity's text, that one records the reference.
const char* SaxBuilder::BeginRecording(const xmlEntity* entity) {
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
void SaxBuilder::EndRecording(const xmlEntity* entity) {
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
const char* SaxBuilder::TryReplay(xmlParserCtxtPtr parser, const xmlEntity* entity,
                                  bool& replayed) {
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
const char* SaxBuilder::Replay(std::uint32_t index, int depth) {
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
        _locator.Expect(NodeLocator::Pending::kCData);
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
std::string_view SaxBuilder::StoredText(std::uint32_t offset, std::uint32_t length) {
  _replayed.assign(_data.text, offset, length);
  return _replayed;
}

const char* SaxBuilder::ReplayStart(const Recording& recording, const RecordedEvent& event) {
  if (_open.size() > kMaxDepth) return kTooDeep;
  if (_namespacesInScope + event.declarations > kMaxNamespacesInScope) {
    return kTooManyNamespaces;
  }
  const auto first = static_cast<std::uint32_t>(_data.attributes.size());
  for (std::uint32_t i = 0; i < event.count; ++i) {
    const RecordedAttribute& attribute = recording.attributes[event.first + i];
    // Values are stored once; each is charged as the value written out is.
    if (!Charge(sizeof(AttributeRecord) + attribute.length + 1)) return kTooLarge;
    _data.attributes.push_back(StoredAttribute(attribute.name, attribute.offset));
    _lastValues[attribute.name] = StoredValue{attribute.offset, attribute.length};
  }
  return OpenElement(event.name, first, event.declarations);
}

// A CDATA section, comment or instruction: its recorded text never grows,
// so the new node shares it.
const char* SaxBuilder::ReplayValueNode(const RecordedEvent& event) {
  const QELDOMNodeType type = event.kind == RecordedEvent::kCData ? QELDOMCDATASectionNode
                              : event.kind == RecordedEvent::kComment
                                  ? QELDOMCommentNode
                                  : QELDOMProcessingInstructionNode;
  if (!Charge(event.count)) return kTooLarge;
  return AppendNode(type, event.name, event.first, event.count) ? kOk : kTooLarge;
}

// What a replayed reference gives libxml2 back: a predefined entity without
// text, which it takes for nothing to add.
xmlEntityPtr SaxBuilder::ReplayedEntity() noexcept {
  static xmlEntity replayed = [] {
    xmlEntity entity;
    std::memset(&entity, 0, sizeof entity);
    entity.type = XML_ENTITY_DECL;
    entity.etype = XML_INTERNAL_PREDEFINED_ENTITY;
    return entity;
  }();
  return &replayed;
}

}  // namespace qelxml::detail
