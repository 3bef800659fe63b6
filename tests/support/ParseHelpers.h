// SPDX-License-Identifier: MIT
// Helpers for tests that parse text with the platform's XML parser and look
// at the resulting DOM.
#ifndef MIRAVEX_TESTS_PARSE_HELPERS_H
#define MIRAVEX_TESTS_PARSE_HELPERS_H

#include <string>

#include "QELIXMLDOMDocumentBuilder.h"

namespace miravex_test {

inline std::string Utf8(const QELUnicodeString& s) {
  return std::string(s.ConvertToUTF8(), s.GetUTF8Length());
}

// The parser's factory, asked for its in-place interface; empty if it has none.
inline QELVar<QELIXMLSAXFactoryInPlace> InPlaceFactory() {
  QELIXMLSAXFactory_var factory;
  void* object = nullptr;
  QELVar<QELIXMLSAXFactoryInPlace> inPlace;
  if (CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX) >= 0 &&
      factory->QueryInterface(IID_QELIXMLSAXFactoryInPlace, &object) >= 0 && object) {
    inPlace.Attach(static_cast<QELIXMLSAXFactoryInPlace*>(object));
  }
  return inPlace;
}

// A source over a copy of `text`, or, given `commonNames`, one that reads
// `text` in place (which must then outlive it) with those common names.
inline QELIXMLInputSource_var SourceFor(const std::string& text,
                                        const char* const* commonNames = nullptr) {
  QELIXMLInputSource_var source;
  if (commonNames) {
    if (auto inPlace = InPlaceFactory()) {
      inPlace->CreateInputSourceInPlace(text.data(), text.size(), false, false, commonNames, "toto",
                                        source);
    }
  } else if (QELIXMLSAXFactory_var factory;
             CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX) >= 0) {
    factory->CreateInputSource(QELUnicodeString(text.data(), text.size()), "toto", source);
  }
  return source;
}

// Parses `text` as the library does (no validation, no handlers unless given).
// With `recordLocations`, the option QELRecordLocations is passed with that
// value. With `commonNames`, the text is read in place with those common
// names.
inline long ParseText(const std::string& text, QELIDOMDocument_var& document,
                      QELISAXErrorHandler_var errorHandler = QELISAXErrorHandler_var(nullptr),
                      const char* recordLocations = nullptr,
                      const char* const* commonNames = nullptr) {
  document.reset();
  QELIXMLDOMDocumentBuilder_var builder;
  if (CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM) < 0) return E_FAIL;
  const QELIXMLInputSource_var source = SourceFor(text, commonNames);
  if (!source) return E_FAIL;
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  names.Append("QELDoValidation");
  values.Append("false");
  if (recordLocations) {
    names.Append("QELRecordLocations");
    values.Append(recordLocations);
  }
  QELISAXEntityResolver_var resolver(nullptr);
  return builder->Parse(source, document, names, values, resolver, errorHandler);
}

// Calls `visit` with each child of `node`, in document order.
template <class Visit>
void ForEachChild(QELIDOMNode& node, Visit visit) {
  QELIDOMNodeList_var children;
  node.getChildNodes(children);
  unsigned int length = 0;
  children->getLength(length);
  for (unsigned int i = 0; i < length; ++i) {
    QELIDOMNode_var child;
    children->item(i, child);
    visit(*child);
  }
}

// A compact picture of a node and everything under it: an element as
// <name a="v">children</name>, a text as "...", a CDATA section as [...], a
// comment as {...} and a processing instruction as ?target "data"?.
inline std::string Describe(QELIDOMNode& node) {
  int type = 0;
  QELUnicodeString name;
  QELUnicodeString value;
  node.getNodeType(type);
  node.getNodeName(name);
  node.getNodeValue(value);
  std::string out;
  switch (type) {
    case QELDOMTextNode:
      return "\"" + Utf8(value) + "\"";
    case QELDOMCDATASectionNode:
      return "[" + Utf8(value) + "]";
    case QELDOMCommentNode:
      return "{" + Utf8(value) + "}";
    case QELDOMProcessingInstructionNode:
      return "?" + Utf8(name) + " \"" + Utf8(value) + "\"?";
    case QELDOMElementNode: {
      out = "<" + Utf8(name);
      QELIDOMNamedNodeMap_var attributes;
      node.getAttributes(attributes);
      unsigned int count = 0;
      if (attributes) attributes->getLength(count);
      for (unsigned int i = 0; i < count; ++i) {
        QELIDOMNode_var attribute;
        attributes->item(i, attribute);
        attribute->getNodeName(name);
        attribute->getNodeValue(value);
        out += " " + Utf8(name) + "=\"" + Utf8(value) + "\"";
      }
      out += ">";
      break;
    }
    default:
      break;
  }
  ForEachChild(node, [&out](QELIDOMNode& child) { out += Describe(child); });
  if (type == QELDOMElementNode) {
    node.getNodeName(name);
    out += "</" + Utf8(name) + ">";
  }
  return out;
}

// "name@line:column" for every node under `node`, in document order;
// "name@none" for a node without a location.
inline std::string Locations(QELIDOMNode& node) {
  std::string out;
  ForEachChild(node, [&out](QELIDOMNode& child) {
    QELUnicodeString name;
    child.getNodeName(name);
    void* object = nullptr;
    QELVar<QELIDOMNodeLocation> location;
    if (child.QueryInterface(IID_QELIDOMNodeLocation, &object) >= 0 && object) {
      location.Attach(static_cast<QELIDOMNodeLocation*>(object));
      int line = 0;
      int column = 0;
      location->getLocation(line, column);
      out += Utf8(name) + "@" + std::to_string(line) + ":" + std::to_string(column) + " ";
    } else {
      out += Utf8(name) + "@none ";
    }
    out += Locations(child);
  });
  return out;
}

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_PARSE_HELPERS_H
