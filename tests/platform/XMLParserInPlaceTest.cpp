// SPDX-License-Identifier: MIT
// Tests of input sources that read the caller's bytes where they lie, behind
// a declaration they serve themselves: each parses as a source over a copy
// with the declaration written in front does, diagnostics and node locations
// included.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ParseHelpers.h"

namespace {

using miravex_test::Describe;
using miravex_test::InPlaceFactory;
using miravex_test::Locations;
using miravex_test::Utf8;

constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";

// Every diagnostic, one line each: severity, line, column, message.
class Diagnostics : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  long warning(const QELUnicodeString& m, int line, int column, const QELUnicodeString&) override {
    return Record("warning", m, line, column);
  }
  long error(const QELUnicodeString& m, int line, int column, const QELUnicodeString&) override {
    return Record("error", m, line, column);
  }
  long fatalError(const QELUnicodeString& m, int line, int column,
                  const QELUnicodeString&) override {
    return Record("fatal", m, line, column);
  }

  std::string seen;

 private:
  long Record(const char* level, const QELUnicodeString& message, int line, int column) {
    seen += std::string(level) + " " + std::to_string(line) + ":" + std::to_string(column) + " " +
            Utf8(message) + "\n";
    return S_OK;
  }
};

// What a parse of `source` gives, with node locations: the result, the
// document's picture and locations, and the diagnostics.
std::string Outcome(const QELIXMLInputSource_var& source) {
  QELIXMLDOMDocumentBuilder_var builder;
  EXPECT_EQ(CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  names.Append("QELRecordLocations");
  values.Append("true");
  auto* diagnostics = new Diagnostics;
  QELISAXErrorHandler_var handler(diagnostics);  // takes its own reference
  diagnostics->Release();
  QELISAXEntityResolver_var resolver(nullptr);
  QELIDOMDocument_var document;
  const long result = builder->Parse(source, document, names, values, resolver, handler);
  std::string out = "result " + std::to_string(result) + "\n" + diagnostics->seen;
  if (document) out += Describe(*document) + "\n" + Locations(*document) + "\n";
  return out;
}

// The outcome of a copy of `text` with the declaration in front, or without.
std::string OutcomeOfCopy(const std::string& text, bool declared) {
  QELIXMLSAXFactory_var factory;
  EXPECT_EQ(CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX), S_OK);
  const std::string copy = (declared ? kDeclaration : "") + text;
  QELIXMLInputSource_var source;
  EXPECT_EQ(factory->CreateInputSource(QELUnicodeString(copy.data(), copy.size()), "toto", source),
            S_OK);
  return Outcome(source);
}

// A source in place over `text`.
QELIXMLInputSource_var SourceOver(const std::string& text, bool declared, bool lent) {
  QELIXMLInputSource_var source;
  EXPECT_EQ(InPlaceFactory()->CreateInputSourceInPlace(text.data(), text.size(), declared, lent,
                                                       nullptr, "toto", source),
            S_OK);
  return source;
}

std::string OutcomeInPlace(const std::string& text, bool declared, bool lent = false) {
  return Outcome(SourceOver(text, declared, lent));
}

// The document parsed from `source` without options or handlers.
QELIDOMDocument_var Parse(const QELIXMLInputSource_var& source) {
  QELIXMLDOMDocumentBuilder_var builder;
  EXPECT_EQ(CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  QELISAXEntityResolver_var resolver(nullptr);
  QELISAXErrorHandler_var handler(nullptr);
  QELIDOMDocument_var document;
  EXPECT_EQ(builder->Parse(source, document, names, values, resolver, handler), S_OK);
  return document;
}

std::string ManyAttributes(int count) {
  std::string text = "<a";
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"v\"";
  return text + "/>";
}

TEST(XMLParserInPlaceTest, ParsesAsACopyWithTheDeclarationInFront) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Credential", "<c n=\"name\" v=\"a &amp; b\"><d t=\"x\"/>secret</c>"},
      {"LineEnds", "<a>\r\n <b x=\"1\"/>\r<c/>\r\n<!--c-->\r\n</a>\r\n"},
      {"DocumentType", "<!DOCTYPE a [<!ENTITY e \"v\">]><a x=\"&e;\">&e;<b/></a>"},
      {"LibxmlErrorOnLineOne", "<a><b></a>"},
      {"LibxmlErrorOnLineTwo", "<a>\n<b></a>"},
      {"NotUtf8OnLineOne", "<a>\xFF</a>"},
      {"NotUtf8OnLineTwo", "<a>\n\xC3</a>"},
      {"TooManyAttributes", ManyAttributes(300)},
      {"SubsetTooLong", "<!DOCTYPE a [<!--" + std::string(70000, 'x') + "-->]><a/>"},
      {"ByteOrderMarkBehindTheDeclaration", "\xEF\xBB\xBF<a/>"},
      {"SecondDeclaration", "<?xml version=\"1.0\"?><a/>"},
      {"Empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = OutcomeOfCopy(c.text, true);
    EXPECT_EQ(OutcomeInPlace(c.text, true), expected);
  }
}

TEST(XMLParserInPlaceTest, WithoutTheDeclarationParsesAsACopyOfTheBytes) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"OwnDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>\n<b/></a>"},
      {"ByteOrderMark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a><b></a>"},
      {"NoDeclaration", "<a x=\"1\">\xFF</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutcomeInPlace(c.text, false), OutcomeOfCopy(c.text, false));
  }
}

// Many elements, so that libxml2 reads the text in many pieces and drops
// what it has read.
std::string ManyElements(const char* between) {
  std::string text = "<r>";
  for (int i = 0; i < 2000; ++i) {
    text += "<e v=\"value-" + std::to_string(i) + "\"" + between + "w='it\"s'/>";
  }
  return text + "</r>";
}

// A document lent the bytes reads the values it can from them, and gives
// what a copy of them gives.
TEST(XMLParserInPlaceTest, LentValuesReadAsCopiesDo) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Quotes", "<a d=\"it's\" s='say \"x\"' e=\"\" f=''/>"},
      {"References", "<a x=\"a &amp; b\" y=\"&#65;\" z=\"&lt;\"/>"},
      {"LineEndsInValues", "<a x=\"one\ntwo\" y=\"tab\there\" z=\"cr\r\nlf\"/>"},
      {"CarriageReturnsBefore", "<a>\r\n<b x=\"1\"/>\r<c y=\"2\"/>\r\n</a>"},
      {"Entities",
       "<!DOCTYPE a [<!ENTITY e \"<b x='in'/>\"><!ENTITY v \"val\">]>"
       "<a y=\"&v;\" z=\"plain\">&e;&e;</a>"},
      {"TokenizedAndDefaults",
       "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED d CDATA 'default' i ID #IMPLIED>]>"
       "<a t=\"  x   y  \" i=\" id1 \" u=\"  kept  \"/>"},
      {"Namespaces", "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\" y=\"2\"/>"},
      {"ManyPieces", ManyElements(" ")},
      {"ManyPiecesAfterACarriageReturn", "\r\n" + ManyElements(" ")},
      // Eight bytes fewer in libxml2's buffer than in the text put q's value
      // where "cd" stands between quotation marks.
      {"OffsetsMovedByLineEnds", "<r>\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n<a p='\"cd\"' q=\"ab\"/></r>"},
      {"Refused", "<a x=\"1\"><b y=\"2\"></a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutcomeInPlace(c.text, true, true), OutcomeOfCopy(c.text, true));
    EXPECT_EQ(OutcomeInPlace(c.text, false, true), OutcomeOfCopy(c.text, false));
  }
}

// Values that stand in the bytes as they read are read from them: changed
// in place after the parse, they read changed, wherever in a long text they
// stand; a value with a reference keeps what it read.
TEST(XMLParserInPlaceTest, LentValuesAreReadFromTheBytes) {
  std::string text = ManyElements(" r=\"&amp;\" ");
  QELIDOMDocument_var document = Parse(SourceOver(text, true, true));
  ASSERT_TRUE(document);
  for (std::size_t at = text.find("value-"); at != std::string::npos;
       at = text.find("value-", at)) {
    text.replace(at, 6, "VALUE-");
  }
  for (std::size_t at = text.find("it\"s"); at != std::string::npos; at = text.find("it\"s", at)) {
    text.replace(at, 4, "IT\"S");
  }
  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  int checked = 0;
  miravex_test::ForEachChild(*root, [&](QELIDOMNode& element) {
    const std::string expected =
        "<e v=\"VALUE-" + std::to_string(checked) + "\" r=\"&\" w=\"IT\"S\"></e>";
    EXPECT_EQ(Describe(element), expected);
    ++checked;
  });
  EXPECT_EQ(checked, 2000);
}

// The document keeps nothing of the bytes it was read from; the source's
// text is a copy with the declaration in front.
TEST(XMLParserInPlaceTest, TheDocumentOutlivesTheBytes) {
  std::string text = "<a x=\"value\">text that outlives its bytes</a>";
  QELIXMLInputSource_var source = SourceOver(text, true, false);
  ASSERT_TRUE(source);
  QELUnicodeString got;
  ASSERT_EQ(source->getText(got), S_OK);
  EXPECT_EQ(Utf8(got), kDeclaration + text);
  ASSERT_EQ(source->getSystemId(got), S_OK);
  EXPECT_EQ(Utf8(got), "toto");

  QELIDOMDocument_var document = Parse(source);
  ASSERT_TRUE(document);
  source.reset();
  text.assign(text.size(), 'x');
  text = std::string();
  EXPECT_EQ(Describe(*document), "<a x=\"value\">\"text that outlives its bytes\"</a>");
}

TEST(XMLParserInPlaceTest, NoBytesAtANullPointer) {
  auto inPlace = InPlaceFactory();
  QELIXMLInputSource_var source;
  EXPECT_EQ(inPlace->CreateInputSourceInPlace(nullptr, 4, true, false, nullptr, "toto", source),
            E_FAIL);
  EXPECT_FALSE(source);
  ASSERT_EQ(inPlace->CreateInputSourceInPlace(nullptr, 0, true, false, nullptr, "toto", source),
            S_OK);
  EXPECT_EQ(Outcome(source), OutcomeOfCopy("", true));
}

}  // namespace
