// SPDX-License-Identifier: MIT
// The parser's entry points: the two factory functions, the document builder,
// the SAX factory and its input sources.
#include <cstddef>
#include <new>
#include <string_view>
#include <utility>

#include "Components.h"
#include "DomDocument.h"
#include "QELIXMLDOMDocumentBuilder.h"
#include "SaxDomBuilder.h"

const IID IID_QELIDOMNode = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x01}};
const IID IID_QELIDOMNamedNodeMap = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x02}};
const IID IID_QELIDOMNodeList = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x03}};
const IID IID_QELIDOMDocument = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x04}};
const IID IID_QELIXMLInputSource = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x05}};
const IID IID_QELIXMLSAXFactory = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x06}};
const IID IID_QELIXMLSAXFactoryTaking = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x0B}};
const IID IID_QELIXMLSAXFactoryInPlace = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x0D}};
const IID IID_QELISAXErrorHandler = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x07}};
const IID IID_QELISAXEntityResolver = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x08}};
const IID IID_QELIXMLDOMDocumentBuilder = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x09}};
const IID IID_QELIDOMNodeLocation = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x0A}};
const IID IID_QELIDOMElement = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xB8, 0x0C}};
const CLSID CLSID_XML4C_DOM = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xC0, 0x01}};
const CLSID CLSID_XML4C_SAX = {
    0x5E0B6A51, 0x2F4C, 0x4C1E, {0x9A, 0x61, 0x0C, 0x7D, 0x31, 0x42, 0xC0, 0x02}};

namespace qelxml {
namespace {

// `to` becomes a copy of `from`; E_OUTOFMEMORY, with `to` as it was, when
// there is no memory for the copy.
long Copy(const QELUnicodeString& from, QELUnicodeString& to) noexcept {
  try {
    to = from;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// A text to parse: one the source holds, or bytes of the caller's that it
// reads in place, behind the declaration or not.
class InputSource final : public QELIXMLInputSource {
 public:
  InputSource(const QELUnicodeString& text, const QELUnicodeString& systemId)
      : _systemId(systemId), _text(text), _input{Bytes(_text), false, false} {}
  // The name is copied first: when that throws, `text` is still the caller's.
  InputSource(QELUnicodeString&& text, const QELUnicodeString& systemId)
      : _systemId(systemId), _text(std::move(text)), _input{Bytes(_text), false, false} {}
  InputSource(const ParseInput& input, const QELUnicodeString& systemId)
      : _systemId(systemId), _input(input) {}

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIXMLInputSource>(this, IID_QELIXMLInputSource, iid, object);
  }
  long getText(QELUnicodeString& text) override {
    try {
      QELUnicodeString copy;
      copy.Reserve((_input.declared ? kDeclaration.size() : 0) + _input.bytes.size());
      if (_input.declared) copy.Append(kDeclaration.data(), kDeclaration.size());
      copy.Append(_input.bytes.data(), _input.bytes.size());
      text = std::move(copy);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  long getSystemId(QELUnicodeString& systemId) override { return Copy(_systemId, systemId); }

  const ParseInput& input() const noexcept { return _input; }
  const QELUnicodeString& systemId() const noexcept { return _systemId; }

 private:
  static std::string_view Bytes(const QELUnicodeString& text) noexcept {
    return {text.ConvertToUTF8(), text.GetUTF8Length()};
  }

  QELUnicodeString _systemId;
  QELUnicodeString _text;  // empty when the bytes are the caller's
  ParseInput _input;
};

class SAXFactory final : public QELIXMLSAXFactoryInPlace {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_QELIXMLSAXFactoryInPlace) {
      return QELQueryFor<QELIXMLSAXFactoryInPlace>(this, IID_QELIXMLSAXFactoryInPlace, iid, object);
    }
    if (iid == IID_QELIXMLSAXFactoryTaking) {
      return QELQueryFor<QELIXMLSAXFactoryTaking>(this, IID_QELIXMLSAXFactoryTaking, iid, object);
    }
    return QELQueryFor<QELIXMLSAXFactory>(this, IID_QELIXMLSAXFactory, iid, object);
  }
  using QELBaseUnknown::QueryInterface;
  long CreateInputSource(const QELUnicodeString& text, const QELUnicodeString& systemId,
                         QELIXMLInputSource_var& source) override {
    source.reset();
    return MakeComponent<InputSource>(source, text, systemId);
  }
  long CreateInputSourceTaking(QELUnicodeString&& text, const QELUnicodeString& systemId,
                               QELIXMLInputSource_var& source) override {
    source.reset();
    return MakeComponent<InputSource>(source, std::move(text), systemId);
  }
  long CreateInputSourceInPlace(const char* bytes, std::size_t length, bool declared, bool lent,
                                const char* const* commonNames, const QELUnicodeString& systemId,
                                QELIXMLInputSource_var& source) override {
    source.reset();
    if (!bytes && length > 0) return E_FAIL;
    const ParseInput input{std::string_view(bytes ? bytes : "", length), declared, lent,
                           commonNames};
    return MakeComponent<InputSource>(source, input, systemId);
  }
};

// Reads the options: a parse is never validating ("QELDoValidation" may only
// be "false"), and "QELRecordLocations" ("true" or "false") asks for node
// locations. False for any other option or value.
bool ReadOptions(const QELListValQELUnicodeString& names, const QELListValQELUnicodeString& values,
                 bool& recordLocations) {
  recordLocations = false;
  if (names.Size() != values.Size()) return false;
  for (int i = 1; i <= names.Size(); ++i) {
    const bool isTrue = values[i] == "true";
    if (!isTrue && values[i] != "false") return false;
    if (names[i] == "QELRecordLocations") {
      recordLocations = isTrue;
    } else if (names[i] != "QELDoValidation" || isTrue) {
      return false;
    }
  }
  return true;
}

class DocumentBuilder final : public QELIXMLDOMDocumentBuilder {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIXMLDOMDocumentBuilder>(this, IID_QELIXMLDOMDocumentBuilder, iid, object);
  }

  long Parse(const QELIXMLInputSource_var& source, QELIDOMDocument_var& document,
             const QELListValQELUnicodeString& optionNames,
             const QELListValQELUnicodeString& optionValues, QELISAXEntityResolver_var&,
             QELISAXErrorHandler_var& errorHandler) override {
    document.reset();
    bool recordLocations = false;
    if (!source || !ReadOptions(optionNames, optionValues, recordLocations)) return E_FAIL;

    // Sources of our own factory are read as they stand; any other is asked
    // for a copy of its text.
    QELUnicodeString text;
    QELUnicodeString systemId;
    ParseInput input;
    const QELUnicodeString* name = &systemId;
    if (auto* own = dynamic_cast<InputSource*>(source.get())) {
      input = own->input();
      name = &own->systemId();
    } else if (source->getText(text) < 0 || source->getSystemId(systemId) < 0) {
      return E_FAIL;
    } else {
      input.bytes = {text.ConvertToUTF8(), text.GetUTF8Length()};
    }

    DocumentData data;
    const long result = BuildDocument(input, *name, errorHandler.get(), recordLocations, data);
    if (result < 0) return result;
    return MakeComponent<DomDocument>(document, std::move(data));
  }
};

}  // namespace
}  // namespace qelxml

long CreateQELIXMLDOMDocumentBuilder(QELIXMLDOMDocumentBuilder_var& builder, const GUID& clsid) {
  builder.reset();
  if (clsid != CLSID_XML4C_DOM) return E_FAIL;
  return qelxml::MakeComponent<qelxml::DocumentBuilder>(builder);
}

long CreateQELIXMLSAXFactory(QELIXMLSAXFactory_var& factory, const GUID& clsid) {
  factory.reset();
  if (clsid != CLSID_XML4C_SAX) return E_FAIL;
  return qelxml::MakeComponent<qelxml::SAXFactory>(factory);
}
