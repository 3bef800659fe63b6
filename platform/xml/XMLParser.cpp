// SPDX-License-Identifier: MIT
// The parser's entry points: the two factory functions, the document builder,
// the SAX factory and its input sources.
#include <new>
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

class InputSource final : public QELIXMLInputSource {
 public:
  InputSource(const QELUnicodeString& text, const QELUnicodeString& systemId)
      : _systemId(systemId), _text(text) {}
  // The name is copied first: when that throws, `text` is still the caller's.
  InputSource(QELUnicodeString&& text, const QELUnicodeString& systemId)
      : _systemId(systemId), _text(std::move(text)) {}

  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELIXMLInputSource>(this, IID_QELIXMLInputSource, iid, object);
  }
  long getText(QELUnicodeString& text) override { return Copy(_text, text); }
  long getSystemId(QELUnicodeString& systemId) override { return Copy(_systemId, systemId); }

  const QELUnicodeString& text() const noexcept { return _text; }
  const QELUnicodeString& systemId() const noexcept { return _systemId; }

 private:
  QELUnicodeString _systemId;
  QELUnicodeString _text;
};

class SAXFactory final : public QELIXMLSAXFactoryTaking {
 public:
  long QueryInterface(const IID& iid, void** object) override {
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

    // Sources of our own factory are read in place; any other is asked for a
    // copy of its text.
    QELUnicodeString text;
    QELUnicodeString systemId;
    const QELUnicodeString* input = &text;
    const QELUnicodeString* name = &systemId;
    if (auto* own = dynamic_cast<InputSource*>(source.get())) {
      input = &own->text();
      name = &own->systemId();
    } else if (source->getText(text) < 0 || source->getSystemId(systemId) < 0) {
      return E_FAIL;
    }

    DocumentData data;
    const long result = BuildDocument(*input, *name, errorHandler.get(), recordLocations, data);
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
