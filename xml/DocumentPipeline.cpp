// The document pipeline: builder, options, SAX factory, declaration, input
// source, parse and root element, each step ending the pipeline on failure.
#include "DocumentPipeline.h"

#include "AppendLiteral.h"

#include <string>

#include "QELIXMLDOMDocumentBuilder.h"
#include "QELListValQELUnicodeString.h"
#include "QELResult.h"

namespace miravex {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";

// Whether the text opens with an XML declaration of its own: "<?xml" and then
// white space. A processing instruction such as "<?xml-stylesheet" is none.
bool BeginsWithDeclaration(const QELUnicodeString& text) {
  const char* bytes = text.ConvertToUTF8();
  if (text.GetUTF8Length() < 6 || std::char_traits<char>::compare(bytes, "<?xml", 5) != 0) {
    return false;
  }
  const char next = bytes[5];
  return next == ' ' || next == '\t' || next == '\r' || next == '\n';
}

}  // namespace

long ParseDocumentElement(const QELUnicodeString& text, QELIDOMNode_var& root) {
  root.reset();

  QELIXMLDOMDocumentBuilder_var builder;
  if (CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM) < 0 || !builder) return E_FAIL;

  QELListValQELUnicodeString optionNames;
  QELListValQELUnicodeString optionValues;
  optionNames.Append("QELDoValidation");
  optionValues.Append("false");

  QELIXMLSAXFactory_var factory;
  if (CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX) < 0 || !factory) return E_FAIL;

  // Built in one pass rather than by inserting, which would move the text.
  QELUnicodeString copy;
  if (BeginsWithDeclaration(text)) {
    copy = text;
  } else {
    copy.Reserve(sizeof(kDeclaration) - 1 + text.GetUTF8Length());
    AppendLiteral(copy, kDeclaration).Append(text);
  }

  QELIXMLInputSource_var source;
  if (factory->CreateInputSource(copy, "toto", source) < 0 || !source) return E_FAIL;
  copy = QELUnicodeString();  // the source holds its own; a long text need not be held twice

  QELIDOMDocument_var document;
  long parsed;
  {
    QELISAXEntityResolver_var entityResolver(nullptr);
    QELISAXErrorHandler_var errorHandler(nullptr);
    parsed =
        builder->Parse(source, document, optionNames, optionValues, entityResolver, errorHandler);
  }
  if (parsed < 0 || !document) return E_FAIL;

  if (document->getDocumentElement(root) < 0 || !root) {
    root.reset();
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace miravex
