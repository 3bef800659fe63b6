// SPDX-License-Identifier: MIT
// Builds the compact document from a text with libxml2's SAX2 parser: the
// checks before libxml2 sees the text, the parser context, and the feed that
// hands the text over.
//
// libxml2 checks well-formedness and decodes the text; the builder
// (SaxBuilder.h) records what it reports and keeps a hostile text from
// reaching beyond itself or costing more than its size:
// - Nothing is loaded, and no file is looked at. The parse runs without entity
//   substitution, DTD loading or validation, whatever the host's process-wide
//   libxml2 defaults say (Configure); which entities are read, and how, is
//   the entity policy (EntityPolicy.cpp). The host's entity loader is neither
//   used nor replaced; the only libxml2 state borrowed is the thread's error
//   handler, for the length of a parse (ErrorRouting).
// - libxml2 2.9 checks an element's attributes for duplicates pair by pair and
//   stops growing its name dictionary, so a crowded element or a document of
//   many names costs the square of its size. Before libxml2 sees the text it
//   must be UTF-8 (overlong forms, surrogates and truncated sequences
//   refused), and a scan of the markup refuses start tags with too many
//   attributes and internal subsets that are too long; the other limits are
//   counted as the parse goes (ParserLimits.h).
// - Line ends are normalised as libxml2 is handed the text, as XML requires.
// - A failure inside a callback never calls xmlStopParser, which frees inputs
//   that libxml2 may still be reading: the parse is marked as after a fatal
//   error and is given no more text (SaxBuilder::Stop, TextFeed).
// - libxml2's own entity-loop and length limits stay on (no XML_PARSE_HUGE),
//   nesting is bounded, and everything the document stores is charged to a
//   budget proportional to the input, so an expansion bomb stops early.
// - No recovery mode is ever used.
// - Each thread keeps one parser context between its parses, emptied of the
//   document as each parse ends (ParserContext, Empty), and a name dictionary
//   only when it holds no name of the document that used it, just the
//   parser's own and those an input source names as common (Dictionaries):
//   nothing of one document reaches another.
#include "SaxDomBuilder.h"

#include <libxml/catalog.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "InputScan.h"
#include "SaxBuilder.h"
#include "Utf8.h"

namespace qelxml {
namespace {

using detail::BudgetFor;
using detail::kDtdTooLong;
using detail::kMaxAttributes;
using detail::kMaxDtdBytes;
using detail::kNotUtf8;
using detail::kTooManyAttributes;
using detail::SaxBuilder;

void InitLibxml2Once() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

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

// Hands the text to libxml2 as it asks for more: the declaration of a
// declared input, then the bytes with line ends normalised as XML requires
// (CR LF and a lone CR become LF). With `dropped`, notes the
// offset (in what libxml2 reads) of each LF that stands for a CR LF. Once the
// parse has failed it answers end of input, so that libxml2 reads no further
// than what it already holds: ending a parse this way needs nothing of
// libxml2's internal state, unlike xmlStopParser, which frees the inputs of
// parameter entities that the parser is still reading.
class TextFeed {
 public:
  TextFeed(const ParseInput& input, std::vector<std::size_t>* dropped) noexcept
      : _head(input.declared ? kDeclaration : std::string_view()),
        _rest(input.bytes),
        _dropped(dropped) {}

  void StopAfterFailureOf(const SaxBuilder* builder) noexcept { _builder = builder; }
  // The buffer that reads from this feed and the context that parses from
  // it, both told when the feed is spent.
  void ReadInto(xmlParserInputBufferPtr buffer, xmlParserCtxtPtr context) noexcept {
    _buffer = buffer;
    _context = context;
  }
  bool outOfMemory() const noexcept { return _outOfMemory; }
  // Set once a line end handed over was normalised: from then on libxml2's
  // offsets are no longer those of the bytes.
  const bool& lineEndsNormalised() const noexcept { return _normalised; }

  static int Read(void* context, char* buffer, int length) noexcept {
    return static_cast<TextFeed*>(context)->Read(buffer, static_cast<std::size_t>(length));
  }

 private:
  int Read(char* buffer, std::size_t length) noexcept {
    if ((_builder && _builder->failed()) || _outOfMemory) return 0;
    // The declaration holds no line end to normalise.
    std::size_t written = std::min(length, _head.size());
    if (written > 0) {
      std::memcpy(buffer, _head.data(), written);
      _head.remove_prefix(written);
    }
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
        _normalised = true;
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
    // With the whole text handed over, libxml2 need not ask again: it asks at
    // every step within 250 bytes of the end, which is most of a small
    // document's parse, and each answer of nothing costs a few hundred
    // instructions. A buffer without a read callback is one that holds all
    // its input (xmlParserInputGrow then returns at once); libxml2 stores
    // nothing in this field after a read that returned bytes. The context's
    // progressive flag then skips the asking itself: in a pull parse it only
    // turns off the growing and shrinking of the input, and with all of it
    // in the buffer, growing finds nothing and shrinking would only drop
    // what is read (Empty clears the flag for the next parse).
    if (_head.empty() && _rest.empty() && _buffer) {
      _buffer->readcallback = nullptr;
      if (_context) _context->progressive = 1;
    }
    return static_cast<int>(written);
  }

  std::string_view _head;  // of the declaration, not yet handed over
  std::string_view _rest;  // of the bytes, not yet handed over
  std::vector<std::size_t>* _dropped;
  const SaxBuilder* _builder = nullptr;
  xmlParserInputBufferPtr _buffer = nullptr;
  xmlParserCtxtPtr _context = nullptr;
  std::size_t _fed = 0;  // bytes handed to libxml2 so far
  bool _outOfMemory = false;
  bool _normalised = false;
};

// Gives a context the settings of every parse, whether it is new or kept:
// the text is UTF-8, and nothing is substituted, loaded or validated. The
// pull parser reads the internal subset as it comes; the push
// parser first looks for its end with a scan that quotes and comments inside
// processing instructions mislead. False when memory ran out.
bool Configure(xmlParserCtxtPtr context) {
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  // The bytes are UTF-8: naming the encoding stops libxml2 from guessing
  // another from the first bytes, and IGNORE_ENC from taking the declaration's.
  context->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
  if (!context->encoding) return false;
  // A new context starts from the process-wide defaults, which a host may
  // have set (xmlSubstituteEntitiesDefault, xmlLoadExtDtdDefaultValue, ...),
  // and a kept one from what they were when it was made; none of them
  // applies here.
  context->options &= ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                        XML_PARSE_DTDVALID | XML_PARSE_RECOVER | XML_PARSE_NOBLANKS);
  context->replaceEntities = 0;
  context->loadsubset = 0;
  context->validate = 0;
  context->recovery = 0;
  context->keepBlanks = 1;
  return true;
}

// Empties a context of its document, so that nothing of it reaches the next
// parse: xmlCtxtReset frees the inputs, the document holding the internal
// subset, the declared version, the attribute defaults and the last error,
// and empties the stacks; what it leaves as the parse left it (the
// document type's name, the input labels, the space stack, the entity and
// text cursors) starts again here, and the dictionary of the document's
// names is left for the caller to free or keep (Dictionaries::Return).
// Only the context's tables stay allocated.
void Empty(xmlParserCtxtPtr context) noexcept {
  // xmlCtxtReset drops a document's own catalogs without freeing them.
  if (context->catalogs) {
    xmlCatalogFreeLocal(context->catalogs);
    context->catalogs = nullptr;
  }
  xmlCtxtReset(context);  // frees myDoc, which holds a reference to the dictionary
  context->str_xml = context->str_xmlns = context->str_xml_ns = nullptr;
  context->intSubName = nullptr;
  context->entity = nullptr;
  context->nodelen = context->nodemem = 0;
  context->progressive = 0;
  context->input_id = 1;
  context->_private = nullptr;
  if (context->spaceTab) {
    context->spaceNr = 1;
    context->spaceTab[0] = -1;
    context->space = &context->spaceTab[0];
  }
}

// The parser context that a thread keeps between its parses, so that a
// parse does not make and free one with its tables. Trivially destructible
// and constant-initialised, so that it can be asked at any time, even while
// the thread's other thread_local objects are being destroyed.
struct ThreadContext {
  xmlParserCtxtPtr context = nullptr;
  // A dictionary that a parse left holding only the names it was made with
  // (Dictionaries), and the list of common names it was made with, for the
  // next parse whose source names the same list.
  xmlDictPtr names = nullptr;
  const char* const* commonNames = nullptr;
  bool inUse = false;  // by a running parse, one of whose callbacks parses
  bool ended = false;  // the thread is ending: parses make their own context
};
thread_local ThreadContext tContext;

// A context in use (the process ends from inside a parse's callback) is left
// to the parse.
void FreeThreadContext() noexcept {
  tContext.ended = true;
  if (tContext.names) xmlDictFree(tContext.names);
  tContext.names = nullptr;
  if (tContext.inUse) return;
  if (tContext.context) xmlFreeParserCtxt(tContext.context);
  tContext.context = nullptr;
}

// The name dictionaries of the parses. Each starts with the names libxml2
// looks up in every parse (of the xml prefix, xmlns and the xml namespace),
// so that they do not count as the document's. A parse whose source names
// no common names gets a new dictionary and frees it at its end. One whose
// source does gets one holding the predefined entities' names and the
// common ones too; it is kept for the next parse with the same list
// (compared by address) only if the parse added no name to it, so that it
// never holds a name of a document that is gone. A document made of common
// names then makes no dictionary of its own.
class Dictionaries {
 public:
  // The dictionary for a parse of a source naming `commonNames` (a list
  // ending with a null, or null); null when there is no memory for it.
  static xmlDictPtr Take(const char* const* commonNames, std::size_t& size) noexcept {
    ThreadContext& kept = tContext;
    if (kept.names && (!commonNames || kept.commonNames != commonNames)) {
      xmlDictFree(kept.names);
      kept.names = nullptr;
    }
    xmlDictPtr names = kept.names;
    kept.names = nullptr;
    if (!names) names = Make(commonNames);
    size = names ? Size(names) : 0;
    return names;
  }

  // A new dictionary holding, with `commonNames`, the names every parse
  // looks up and those; null when there is no memory for it.
  static xmlDictPtr Make(const char* const* commonNames) noexcept {
    return commonNames ? Seeded(commonNames) : Made();
  }

  // Ends the use of `names`, taken for `commonNames` when it held `size`
  // names: kept when the parse added none, freed otherwise.
  static void Return(xmlDictPtr names, const char* const* commonNames, std::size_t size) noexcept {
    ThreadContext& kept = tContext;
    if (commonNames && !kept.names && !kept.ended && Size(names) == size) {
      kept.names = names;
      kept.commonNames = commonNames;
    } else {
      xmlDictFree(names);
    }
  }

 private:
  static constexpr const char* kLibxml2Names[] = {"xml", "xmlns",
                                                  "http://www.w3.org/XML/1998/namespace"};

  static std::size_t Size(xmlDictPtr names) noexcept {
    return static_cast<std::size_t>(xmlDictSize(names));
  }

  static bool Add(xmlDictPtr names, const char* name) noexcept {
    return xmlDictLookup(names, reinterpret_cast<const xmlChar*>(name), -1) != nullptr;
  }

  // libxml2's own names; one it finds no memory for counts as the document's.
  static xmlDictPtr Made() noexcept {
    xmlDictPtr names = xmlDictCreate();
    if (!names) return nullptr;
    xmlDictSetLimit(names, XML_MAX_DICTIONARY_LIMIT);
    for (const char* name : kLibxml2Names) Add(names, name);
    return names;
  }

  // Every name, or none: a dictionary short of one would never be kept.
  static xmlDictPtr Seeded(const char* const* commonNames) noexcept {
    static constexpr const char* kPredefinedEntities[] = {"lt", "gt", "amp", "apos", "quot"};
    xmlDictPtr names = Made();
    if (!names) return nullptr;
    const auto add = [names](const char* name) { return Add(names, name); };
    bool added = Size(names) == std::size(kLibxml2Names) &&
                 std::all_of(std::begin(kPredefinedEntities), std::end(kPredefinedEntities), add);
    for (const char* const* name = commonNames; added && *name; ++name) added = add(*name);
    if (added) return names;
    xmlDictFree(names);
    return nullptr;
  }
};

// Frees each thread's kept context as the thread ends, with a pthread key:
// unlike a thread_local destructor, whose registration aborts the process
// when it finds no memory, a key's value is set without allocating. Key
// destructors do not run for the thread that ends the process; this object's
// destructor, run at exit, frees that thread's context.
class ContextKey {
 public:
  ContextKey() noexcept
      : _made(pthread_key_create(&_key, [](void*) { FreeThreadContext(); }) == 0) {}
  ~ContextKey() { FreeThreadContext(); }
  ContextKey(const ContextKey&) = delete;
  ContextKey& operator=(const ContextKey&) = delete;

  // Asks for this thread's context to be freed when the thread ends; false
  // when that cannot be arranged, and the context must not be kept.
  bool FreeAtThreadExit() noexcept { return _made && pthread_setspecific(_key, &tContext) == 0; }

 private:
  pthread_key_t _key{};
  bool _made;
};

ContextKey& TheContextKey() noexcept {
  static ContextKey key;
  return key;
}

// The libxml2 context of one parse, pulling the text from `feed` as UTF-8:
// the thread's kept context when it is free, else (a parse from inside
// another's callback, or at thread exit) a new one. The kept one is emptied
// when the parse ends, and its dictionary given back (Dictionaries); a new
// one is freed.
class ParserContext {
 public:
  ParserContext(TextFeed& feed, const char* const* commonNames) noexcept {
    ThreadContext& kept = tContext;
    const bool keepable = !kept.inUse && !kept.ended;
    if (keepable && kept.context) {
      _context = kept.context;  // emptied, without a dictionary
      _kept = true;
    } else {
      _context = xmlNewParserCtxt();
      if (!_context) return;
      _kept = keepable && TheContextKey().FreeAtThreadExit();
      if (_kept) kept.context = _context;
    }
    // A made context comes with a dictionary of libxml2's, which gives way
    // to one of Dictionaries, the kept context taking the thread's, so that
    // names count alike in every context.
    if (_context->dict) xmlDictFree(_context->dict);
    _context->dict =
        _kept ? Dictionaries::Take(commonNames, _namesAtStart) : Dictionaries::Make(commonNames);
    _commonNames = commonNames;
    if (!_context->dict) {
      Close();
      return;
    }
    if (_kept) kept.inUse = true;
    if (!Open(feed)) Close();
  }
  ~ParserContext() { Close(); }
  ParserContext(const ParserContext&) = delete;
  ParserContext& operator=(const ParserContext&) = delete;

  // Null when there was no memory for it.
  xmlParserCtxtPtr get() const noexcept { return _context; }

 private:
  bool Open(TextFeed& feed) noexcept {
    *_context->sax = SaxBuilder::Handler();
    // Made here rather than by xmlCreateIOParserCtxt, which loses the buffer
    // when memory for its input runs out.
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateIO(&TextFeed::Read, nullptr, &feed, XML_CHAR_ENCODING_NONE);
    feed.ReadInto(buffer, _context);
    xmlParserInputPtr stream =
        buffer ? xmlNewIOInputStream(_context, buffer, XML_CHAR_ENCODING_NONE) : nullptr;
    if (!stream) {
      feed.ReadInto(nullptr, nullptr);
      if (buffer) xmlFreeParserInputBuffer(buffer);
      return false;
    }
    if (inputPush(_context, stream) < 0) return false;  // frees the stream
    return Configure(_context);
  }

  void Close() noexcept {
    if (!_context) return;
    Empty(_context);
    if (_kept) {
      if (_context->dict) Dictionaries::Return(_context->dict, _commonNames, _namesAtStart);
      _context->dict = nullptr;
      tContext.inUse = false;
    } else {
      xmlFreeParserCtxt(_context);
    }
    _context = nullptr;
  }

  xmlParserCtxtPtr _context = nullptr;
  bool _kept = false;
  // The kept context's dictionary: the list it was taken for, and its size then.
  const char* const* _commonNames = nullptr;
  std::size_t _namesAtStart = 0;
};

// Refuses the parse at `offset` of the input's bytes, told as a position in
// the text libxml2 would read, the declaration included.
void Refuse(QELISAXErrorHandler* errorHandler, const char* why, const ParseInput& input,
            std::size_t offset, const QELUnicodeString& systemId) {
  if (!errorHandler) return;
  qeltext::Position at = qeltext::PositionOf(input.bytes, offset);
  if (input.declared && at.line == 1) at.column += static_cast<int>(kDeclaration.size());
  try {
    errorHandler->fatalError(why, at.line, at.column, systemId);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

long BuildDocument(const ParseInput& given, const QELUnicodeString& systemId,
                   QELISAXErrorHandler* errorHandler, bool recordLocations, DocumentData& data) {
  InitLibxml2Once();

  ParseInput input = given;
  // A byte order mark stands only at the very start of the text.
  if (!input.declared && input.bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    input.bytes.remove_prefix(3);
  }
  const std::size_t inputBytes = (input.declared ? kDeclaration.size() : 0) + input.bytes.size();

  // Refusals that must come before libxml2 reads the text.
  // The declaration passes both checks, and leaves the scan where the
  // bytes begin.
  if (const std::size_t bad = qeltext::FindInvalidUtf8(input.bytes); bad != qeltext::npos) {
    Refuse(errorHandler, kNotUtf8, input, bad, systemId);
    return E_FAIL;
  }
  const MarkupScan scan = ScanMarkup(input.bytes, kMaxAttributes, kMaxDtdBytes);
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
  std::optional<ParserContext> parser;
  {
    ErrorRouting quiet(nullptr);
    parser.emplace(feed, input.commonNames);
  }
  xmlParserCtxtPtr context = parser->get();
  if (!context) return E_OUTOFMEMORY;

  DocumentData built;
  long result = E_FAIL;
  try {
    SaxBuilder builder(built, BudgetFor(inputBytes), context, errorHandler, systemId,
                       scan.subsetLength, recordLocations, inputBytes);
    builder.SetInput(input.bytes, inputBytes - input.bytes.size(),
                     recordLocations ? &dropped : nullptr);
    if (input.lent) {
      builder.Lend(input.bytes, inputBytes - input.bytes.size(), feed.lineEndsNormalised());
    }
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
  // The builder is gone: the context must not reach it.
  context->_private = nullptr;
  parser.reset();

  if (result == S_OK) data = std::move(built);
  return result;
}

}  // namespace qelxml
