// SPDX-License-Identifier: MIT
// The document pipeline: builder, options, SAX factory, prepared text, input
// source, parse and root element, each step ending the pipeline on failure.
#include "DocumentPipeline.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "AppendLiteral.h"
#include "FormNames.h"
#include "QELIXMLDOMDocumentBuilder.h"
#include "QELListValQELUnicodeString.h"
#include "QELResult.h"

namespace miravex {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Whether `bytes` opens with an XML declaration: "<?xml" and then white
// space. A processing instruction such as "<?xml-stylesheet" is none.
bool BeginsWithDeclaration(const char* bytes, std::size_t length) {
  if (length < 6 || std::memcmp(bytes, "<?xml", 5) != 0) return false;
  const char next = bytes[5];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

// The caller's bytes as the parser reads them: a byte order mark, which says
// nothing about UTF-8 text, dropped, and whether the declaration goes in
// front (no declaration of their own).
struct TextToParse {
  const char* bytes;
  std::size_t length;
  bool declared;
  // Characters the declaration puts in front of the caller's first line.
  int firstLineShift() const noexcept {
    return declared ? static_cast<int>(sizeof(kDeclaration) - 1) : 0;
  }
};

TextToParse ToParse(const QELUnicodeString& text) noexcept {
  TextToParse parse{text.ConvertToUTF8(), text.GetUTF8Length(), false};
  if (parse.length >= 3 && std::memcmp(parse.bytes, kByteOrderMark, 3) == 0) {
    parse.bytes += 3;
    parse.length -= 3;
  }
  parse.declared = !BeginsWithDeclaration(parse.bytes, parse.length);
  return parse;
}

// Frees a text's storage for real: assigning an empty text would keep it.
void Release(QELUnicodeString& text) noexcept { QELUnicodeString released(std::move(text)); }

// Passes diagnostics on with the columns of line 1 counted as in the
// caller's text, before a declaration was put in front of it.
class ShiftedErrorHandler final : public QELISAXErrorHandler {
 public:
  ShiftedErrorHandler(QELISAXErrorHandler& target, int firstLineShift) noexcept
      : _target(target), _shift(firstLineShift) {}

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  using QELBaseUnknown::QueryInterface;

  long warning(const QELUnicodeString& message, int line, int column,
               const QELUnicodeString& systemId) override {
    return _target.warning(message, line, Shift(line, column), systemId);
  }
  long error(const QELUnicodeString& message, int line, int column,
             const QELUnicodeString& systemId) override {
    return _target.error(message, line, Shift(line, column), systemId);
  }
  long fatalError(const QELUnicodeString& message, int line, int column,
                  const QELUnicodeString& systemId) override {
    return _target.fatalError(message, line, Shift(line, column), systemId);
  }

 private:
  int Shift(int line, int column) const noexcept {
    return line == 1 && column > _shift ? column - _shift : column;
  }

  QELISAXErrorHandler& _target;
  int _shift;
};

// Whether the parser can be handed `text` as it is: no byte order mark, and
// a declaration of its own.
bool NeedsNoPreparation(const QELUnicodeString& text) {
  return BeginsWithDeclaration(text.ConvertToUTF8(), text.GetUTF8Length());
}

// The in-place interface of the shared SAX factory, asked for once: null when
// the factory does not offer it. Its reference is kept, like the factory's.
QELIXMLSAXFactoryInPlace* InPlaceFactory(QELIXMLSAXFactory& factory) {
  static QELIXMLSAXFactoryInPlace* const inPlace = [&factory]() -> QELIXMLSAXFactoryInPlace* {
    void* object = nullptr;
    if (factory.QueryInterface(IID_QELIXMLSAXFactoryInPlace, &object) < 0) return nullptr;
    return static_cast<QELIXMLSAXFactoryInPlace*>(object);
  }();
  return inPlace;
}

// An input source over the prepared `text`. A factory that can take the text
// over does; any other copies it, and `text` is then freed. Either way `text`
// is left empty once a source holds it.
long CreateSource(QELIXMLSAXFactory& factory, QELUnicodeString& text, const char* systemId,
                  QELIXMLInputSource_var& source) {
  void* object = nullptr;
  if (factory.QueryInterface(IID_QELIXMLSAXFactoryTaking, &object) >= 0 && object) {
    QELVar<QELIXMLSAXFactoryTaking> taking;
    taking.Attach(static_cast<QELIXMLSAXFactoryTaking*>(object));
    return taking->CreateInputSourceTaking(std::move(text), systemId, source);
  }
  const long result = factory.CreateInputSource(text, systemId, source);
  if (result >= 0) Release(text);
  return result;
}

// The builder and the SAX factory of every parse, made by the first parse
// that finds them missing and then shared: neither holds anything of a
// parse, and making and freeing them cost each parse two allocations. They
// are never freed, so that a parse run from a static destructor still finds
// them.
std::atomic<QELIXMLDOMDocumentBuilder*> gBuilder{nullptr};
std::atomic<QELIXMLSAXFactory*> gFactory{nullptr};

// The shared object in `shared`, made with `create` when there is none yet;
// null when it cannot be made (then a later parse tries again).
template <class Interface, class Var>
Interface* Shared(std::atomic<Interface*>& shared, long (*create)(Var&, const GUID&),
                  const GUID& clsid) {
  if (Interface* object = shared.load(std::memory_order_acquire)) return object;
  Var made;
  if (create(made, clsid) < 0 || !made) return nullptr;
  Interface* expected = nullptr;
  if (shared.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
    return made.Detach();  // the reference is the shared one's
  }
  return expected;  // another thread's came first; `made` goes
}

// The parse options: never validating, and recording node locations or not.
struct OptionLists {
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
};

// The lists for `recordLocations`, made once, like the builder; null when
// memory for them ran out.
const OptionLists* Options(bool recordLocations) {
  static std::atomic<const OptionLists*> shared[2] = {nullptr, nullptr};
  std::atomic<const OptionLists*>& slot = shared[recordLocations ? 1 : 0];
  if (const OptionLists* lists = slot.load(std::memory_order_acquire)) return lists;
  auto* made = new (std::nothrow) OptionLists;
  if (!made) return nullptr;
  made->names.Append("QELDoValidation");
  made->values.Append("false");
  if (recordLocations) {
    made->names.Append("QELRecordLocations");
    made->values.Append("true");
  }
  const int count = recordLocations ? 2 : 1;
  const OptionLists* expected = nullptr;
  if (made->names.Size() != count || made->values.Size() != count ||
      !slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    delete made;
    return expected;  // null when the lists were short of memory
  }
  return made;
}

}  // namespace

long PrepareText(const QELUnicodeString& text, PreparedText& prepared) {
  try {
    const TextToParse parse = ToParse(text);
    // Built in one pass rather than by inserting, which would move the text.
    QELUnicodeString copy;
    copy.Reserve(static_cast<std::size_t>(parse.firstLineShift()) + parse.length);
    if (parse.declared) AppendLiteral(copy, kDeclaration);
    copy.Append(parse.bytes, parse.length);
    prepared.firstLineShift = parse.firstLineShift();
    prepared.text = std::move(copy);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

// The pipeline. The parser's own factory reads the caller's text in place;
// for any other the text is prepared in a copy. With `consumed`, the
// caller's text is freed as soon as its prepared copy exists, or is itself
// handed over when it needs no preparation, so that a long text is held at
// most twice at once; a text read in place the caller frees once parsed.
long Parse(const QELUnicodeString& text, QELUnicodeString* consumed, ParsedDocument& parsed,
           const ParseOptions& options) {
  QELIDOMDocument_var& document = parsed.document;
  document.reset();
  parsed.firstLineShift = 0;
  try {
    QELIXMLDOMDocumentBuilder* const builder =
        Shared(gBuilder, CreateQELIXMLDOMDocumentBuilder, CLSID_XML4C_DOM);
    if (!builder) return E_FAIL;
    const OptionLists* const optionLists = Options(options.recordLocations);
    if (!optionLists) return E_OUTOFMEMORY;
    const QELListValQELUnicodeString& optionNames = optionLists->names;
    const QELListValQELUnicodeString& optionValues = optionLists->values;
    QELIXMLSAXFactory* const factory = Shared(gFactory, CreateQELIXMLSAXFactory, CLSID_XML4C_SAX);
    if (!factory) return E_FAIL;

    QELIXMLInputSource_var source;
    int firstLineShift = 0;
    long created = E_FAIL;
    if (QELIXMLSAXFactoryInPlace* const inPlace = InPlaceFactory(*factory)) {
      const TextToParse parse = ToParse(text);
      const bool lent = options.lendText && !consumed;  // a consumed text goes first
      firstLineShift = parse.firstLineShift();
      created = inPlace->CreateInputSourceInPlace(parse.bytes, parse.length, parse.declared, lent,
                                                  form::kNames, options.systemId, source);
    } else {
      PreparedText prepared;
      if (consumed && NeedsNoPreparation(*consumed)) {
        prepared.text = std::move(*consumed);
        Release(*consumed);  // empty, as the caller is told
      } else {
        if (const long result = PrepareText(text, prepared); result < 0) return result;
        if (consumed) Release(*consumed);
      }
      firstLineShift = prepared.firstLineShift;
      created = CreateSource(*factory, prepared.text, options.systemId, source);
    }
    if (created < 0 || !source) return created == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;

    long result;
    {
      QELISAXEntityResolver_var entityResolver(nullptr);
      QELISAXErrorHandler_var handler(nullptr);
      if (options.errorHandler) {
        handler.Attach(new ShiftedErrorHandler(*options.errorHandler, firstLineShift));
        if (!handler) return E_OUTOFMEMORY;  // rather than parse without telling why
      }
      result = builder->Parse(source, document, optionNames, optionValues, entityResolver, handler);
    }
    if (result < 0 || !document) {
      document.reset();
      return result == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
    }
    parsed.firstLineShift = firstLineShift;
    return S_OK;
  } catch (const std::bad_alloc&) {
    document.reset();
    return E_OUTOFMEMORY;
  }
}

}  // namespace

long ParseDocument(const QELUnicodeString& text, ParsedDocument& parsed,
                   const ParseOptions& options) {
  return Parse(text, nullptr, parsed, options);
}

long ParseDocument(QELUnicodeString&& text, ParsedDocument& parsed, const ParseOptions& options) {
  const long result = Parse(text, &text, parsed, options);
  Release(text);  // read in place, or already freed
  return result;
}

long LocateNode(const ParsedDocument& parsed, QELIDOMNode& node, int& line, int& column) {
  line = column = 0;
  QELVar<QELIDOMNodeLocation> location;
  void* object = nullptr;
  if (node.QueryInterface(IID_QELIDOMNodeLocation, &object) < 0 || !object) return E_FAIL;
  location.Attach(static_cast<QELIDOMNodeLocation*>(object));
  if (location->getLocation(line, column) < 0) return E_FAIL;
  if (line == 1 && column > parsed.firstLineShift) column -= parsed.firstLineShift;
  return S_OK;
}

long ParseDocumentElement(const QELUnicodeString& text, QELIDOMNode_var& root,
                          const ParseOptions& options) {
  root.reset();
  ParsedDocument parsed;
  if (const long result = ParseDocument(text, parsed, options); result < 0) return result;
  if (parsed.document->getDocumentElement(root) < 0 || !root) {
    root.reset();
    return E_FAIL;
  }
  return S_OK;
}

long IsCredentialElement(QELIDOMNode_var& node, bool& isCredential) {
  isCredential = false;
  int type = 0;
  if (!node || node->getNodeType(type) < 0) return E_FAIL;
  if (type != QELDOMElementNode) return S_OK;
  QELUnicodeString name;
  if (const long result = node->getNodeName(name); result < 0) {
    return result == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
  }
  isCredential = name == kCredentialElement;
  return S_OK;
}

}  // namespace miravex
