// SPDX-License-Identifier: MIT
// Tests of the XML parser stand-in: DOM semantics, well-formedness, options,
// encodings, object lifetimes and safety on hostile input.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CaseName.h"
#include "ParseHelpers.h"
#include "QELIXMLDOMDocumentBuilder.h"

namespace {

using miravex_test::Describe;
using miravex_test::ParseText;
using miravex_test::Utf8;

// The picture of a parsed document's children, or "FAIL".
std::string ParseAndDescribe(const std::string& text) {
  QELIDOMDocument_var document;
  // A negative result means failure, and the document is then empty, so returning here keeps
  // Describe from dereferencing nothing.
  if (ParseText(text, document) < 0) return "FAIL";
  return Describe(*document);
}

// The expected picture writes an element as a start and an end tag, text in double quotes, a
// comment in braces, a processing instruction between question marks and a CDATA section in square
// brackets. Nothing inside is escaped, so an attribute value that holds a quote shows it bare.
struct DomCase {
  const char* name;
  std::string text;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a parameter. Giving the
// name alone keeps a failure from dumping a text of 300,000 characters or raw bytes into the log.
void PrintTo(const DomCase& c, std::ostream* os) { *os << c.name; }

class XMLParserDomTest : public testing::TestWithParam<DomCase> {};

TEST_P(XMLParserDomTest, BuildsTheW3CTree) {
  EXPECT_EQ(ParseAndDescribe(GetParam().text), GetParam().expected);
}

// The pictures pin where text nodes begin and end. In the merged entity case, e stands for
// in<b>side</b>, so x&e;y&e; must give "xin", the element b, "yin" and b again: text from an
// entity joins the text before it and does not start a node of its own.
const DomCase kDomCases[] = {
    {"EmptyRoot", "<r/>", "<r></r>"},
    {"AttributesInDocumentOrder", "<r b=\"2\" a=\"1\"/>", "<r b=\"2\" a=\"1\"></r>"},
    {"WhitespaceBetweenElementsIsText", "<r>\n  <a/>\n</r>", "<r>\"\n  \"<a></a>\"\n\"</r>"},
    {"ReferencesResolved", "<r a=\"&lt;&amp;&#x41;&#66;&quot;&apos;\">&lt;&gt;&amp;&#233;</r>",
     "<r a=\"<&AB\"'\">\"<>&\xC3\xA9\"</r>"},
    {"AttributeWhitespaceNormalised", "<r a=\"x\ty\nz\"/>", "<r a=\"x y z\"></r>"},
    {"OtherNodeKinds", "<r><!--c--><?pi some data?><![CDATA[<raw>&]]></r>",
     "<r>{c}?pi \"some data\"?[<raw>&]</r>"},
    {"CommentsAndPIsAroundTheRoot", "<!--before--><r/><?after?>", "{before}<r></r>?after \"\"?"},
    {"TextAroundMarkupIsOneNodeEach", "<r>a<b/>c<!--x-->d</r>", "<r>\"a\"<b></b>\"c\"{x}\"d\"</r>"},
    {"QualifiedNamesAndNamespaceAttributes",
     "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:a=\"1\"><q/></p:r>",
     "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:a=\"1\"><q></q></p:r>"},
    {"InternalEntitiesExpandedAndMerged",
     "<!DOCTYPE r [<!ENTITY e \"in<b>side</b>\">]><r>x&e;y&e;</r>",
     "<r>\"xin\"<b>\"side\"</b>\"yin\"<b>\"side\"</b></r>"},
    {"InternalEntityInAttribute", "<!DOCTYPE r [<!ENTITY e \"v&amp;w\">]><r a=\"&e;!\"/>",
     "<r a=\"v&w!\"></r>"},
    {"EncodingDeclarationIgnored",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xC3\xA9</r>", "<r>\"caf\xC3\xA9\"</r>"},
    {"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF<r/>", "<r></r>"},
    {"LineEndsNormalised", "<r>a\r\nb\rc</r>", "<r>\"a\nb\nc\"</r>"},
    {"LongTextIsOneNode", "<r>" + std::string(300000, 'x') + "</r>",
     "<r>\"" + std::string(300000, 'x') + "\"</r>"},
    // Equal values of one attribute name are stored once; each still reads
    // back as written, beside longer, shorter and empty ones.
    {"RepeatedAttributeValues",
     "<r v=\"abc\"><a v=\"abc\" w=\"abc\"/><a v=\"ab\"/><a v=\"abcd\"/><a v=\"\"/><a v=\"\"/>"
     "<a v=\"a&amp;b\"/><a v=\"a&amp;b\"/><a v=\"abc\" w=\"\"/></r>",
     "<r v=\"abc\"><a v=\"abc\" w=\"abc\"></a><a v=\"ab\"></a><a v=\"abcd\"></a><a v=\"\"></a>"
     "<a v=\"\"></a><a v=\"a&b\"></a><a v=\"a&b\"></a><a v=\"abc\" w=\"\"></a></r>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserDomTest, testing::ValuesIn(kDomCases),
                         miravex_test::CaseName());

struct MalformedCase {
  const char* name;
  std::string text;
};

// Several of these texts hold control bytes or invalid UTF-8, so the name alone goes to the log.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class XMLParserMalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(XMLParserMalformedTest, FailsWithoutADocument) {
  QELIDOMDocument_var document;
  // Any negative code passes, since the table is about refusal and not about which error is given.
  // The document must stay empty too, so that a caller who looks at it alone draws the same
  // conclusion.
  EXPECT_LT(ParseText(GetParam().text, document), 0);
  EXPECT_FALSE(document);
}

// The two texts with NUL bytes pass their length of 10 to std::string, because the constructor
// without a length would stop at the first NUL and quietly test a shorter text. In the invalid
// UTF-8 case, 0xC3 opens a two-byte sequence but 0x28 is no continuation byte.
const MalformedCase kMalformedCases[] = {
    {"Empty", ""},
    {"OnlyADeclaration", "<?xml version=\"1.0\"?>"},
    {"UnclosedElement", "<r><a></r>"},
    {"UnescapedAmpersand", "<r>R&D</r>"},
    {"UnescapedLessThanInAttribute", "<r a=\"<\"/>"},
    {"TwoRoots", "<a/><b/>"},
    {"TextAfterRoot", "<r/>tail"},
    {"SecondDeclaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><r/>"},
    {"DeclarationAfterWhitespace", " <?xml version=\"1.0\"?><r/>"},
    {"UndeclaredEntity", "<r>&nope;</r>"},
    {"DuplicateAttribute", "<r a=\"1\" a=\"2\"/>"},
    {"NulByte", std::string("<r>a\0b</r>", 10)},
    {"InvalidUtf8", "<r>\xC3\x28</r>"},
    {"Utf16ByteOrderMark", std::string("\xFF\xFE<\0r\0/\0>\0", 10)},
    {"ControlCharacter", "<r>\x01</r>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserMalformedTest, testing::ValuesIn(kMalformedCases),
                         miravex_test::CaseName());

TEST(XMLParserTest, FactoriesAnswerOnlyTheirClassIdentifiers) {
  QELIXMLDOMDocumentBuilder_var builder;
  QELIXMLSAXFactory_var factory;
  // The wrong identifier comes first, while the variables are still empty, so the checks after it
  // show that a refused call hands out nothing.
  EXPECT_EQ(CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_SAX), E_FAIL);
  EXPECT_FALSE(builder);
  EXPECT_EQ(CreateQELIXMLSAXFactory(factory, CLSID_XML4C_DOM), E_FAIL);
  EXPECT_FALSE(factory);
  EXPECT_EQ(CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
  EXPECT_TRUE(builder);
  EXPECT_EQ(CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX), S_OK);
  EXPECT_TRUE(factory);

  void* node = nullptr;
  EXPECT_EQ(builder->QueryInterface(IID_QELIXMLDOMDocumentBuilder, &node), S_OK);
  EXPECT_EQ(node, builder.get());
  // QueryInterface handed out a counted reference through a raw pointer that no variable owns, so
  // it is given back by hand. Without this the builder would outlive the test.
  builder->Release();
  EXPECT_EQ(builder->QueryInterface(IID_QELIDOMNode, &node), E_NOINTERFACE);
}

TEST(XMLParserTest, InputSourceHoldsItsOwnCopy) {
  QELIXMLSAXFactory_var factory;
  ASSERT_EQ(CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX), S_OK);
  QELUnicodeString text("<r/>");
  QELIXMLInputSource_var source;
  ASSERT_EQ(factory->CreateInputSource(text, "toto", source), S_OK);
  // Overwriting the caller's string after the source was made is the point of the test: a source
  // that merely referred to it would now read back "changed".
  text = "changed";
  QELUnicodeString got;
  source->getText(got);
  EXPECT_EQ(Utf8(got), "<r/>");
  source->getSystemId(got);
  EXPECT_EQ(Utf8(got), "toto");
}

// The factory also answers for the interface that takes a text over: the
// source then holds the very bytes, the caller's text is left empty, and the
// source parses as one over a copy does.
TEST(XMLParserTest, TakingFactoryMovesTheTextIntoTheSource) {
  QELIXMLSAXFactory_var factory;
  ASSERT_EQ(CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX), S_OK);
  void* object = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_QELIXMLSAXFactoryTaking, &object), S_OK);
  QELVar<QELIXMLSAXFactoryTaking> taking;
  // The reference that QueryInterface counted passes to the variable here, which is why no Release
  // follows.
  taking.Attach(static_cast<QELIXMLSAXFactoryTaking*>(object));
  // The cast brings both pointers to one type, so the comparison shows that the two interfaces
  // belong to the same factory object.
  EXPECT_EQ(static_cast<QELIXMLSAXFactory*>(taking.get()), factory.get());

  // The text is long on purpose. A short one could sit inside the string object itself, where a
  // move has to copy the characters and addresses would prove nothing.
  QELUnicodeString text("<r a=\"a value too long for a string's own storage\"/>");
  // The address is noted before the move and used later for comparison alone, never read through.
  const char* bytes = text.ConvertToUTF8();
  QELIXMLInputSource_var source;
  ASSERT_EQ(taking->CreateInputSourceTaking(std::move(text), "toto", source), S_OK);
  // Reading a moved-from string is deliberate here: the taking call promises to leave it empty,
  // not merely in some valid state.
  EXPECT_TRUE(text.IsEmpty());
  QELUnicodeString got;
  source->getText(got);
  EXPECT_EQ(Utf8(got), "<r a=\"a value too long for a string's own storage\"/>");
  // The source is still alive and owns its buffer, so a different address means that the caller
  // received separate storage.
  EXPECT_NE(got.ConvertToUTF8(), bytes) << "getText hands out a copy";
  source->getSystemId(got);
  EXPECT_EQ(Utf8(got), "toto");

  QELIXMLDOMDocumentBuilder_var builder;
  ASSERT_EQ(CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
  QELIDOMDocument_var document;
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  // Neither a resolver nor a handler is supplied, so this parse also shows that both may be null.
  QELISAXEntityResolver_var resolver(nullptr);
  QELISAXErrorHandler_var handler(nullptr);
  EXPECT_EQ(builder->Parse(source, document, names, values, resolver, handler), S_OK);
  EXPECT_TRUE(document);
}

TEST(XMLParserTest, OnlyANonValidatingParseIsOffered) {
  QELIXMLDOMDocumentBuilder_var builder;
  QELIXMLSAXFactory_var factory;
  CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM);
  CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX);
  QELIXMLInputSource_var source;
  factory->CreateInputSource("<r/>", "toto", source);
  QELISAXEntityResolver_var resolver(nullptr);
  QELISAXErrorHandler_var handler(nullptr);

  // Names and values are parallel lists, paired by position. The last row has a name with no value
  // to go with it, which must fail even though the option itself is a known one.
  const struct {
    const char* name;
    std::vector<const char*> names;
    std::vector<const char*> values;
    bool parses;
  } cases[] = {
      {"no options", {}, {}, true},
      {"validation off", {"QELDoValidation"}, {"false"}, true},
      {"validation on", {"QELDoValidation"}, {"true"}, false},
      {"unknown option", {"QELSomethingElse"}, {"false"}, false},
      {"unpaired", {"QELDoValidation"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QELListValQELUnicodeString names;
    QELListValQELUnicodeString values;
    for (const char* n : c.names) names.Append(n);
    for (const char* v : c.values) values.Append(v);
    QELIDOMDocument_var document;
    // One source serves all the rows, and two of them succeed, so a parse must leave its source
    // readable for the next one.
    const long result = builder->Parse(source, document, names, values, resolver, handler);
    EXPECT_EQ(result >= 0, c.parses);
    // The result and the document have to agree: an option that is refused leaves no half-made
    // document behind.
    EXPECT_EQ(static_cast<bool>(document), c.parses);
  }
  QELIDOMDocument_var document;
  QELListValQELUnicodeString none;
  // An empty source variable must come back as an error code and not be dereferenced.
  EXPECT_EQ(builder->Parse(QELIXMLInputSource_var(), document, none, none, resolver, handler),
            E_FAIL);
}

TEST(XMLParserTest, NodesAnswerTheirDomQueries) {
  QELIDOMDocument_var document;
  ASSERT_EQ(ParseText("<p:r xmlns:p=\"urn:p\" p:a=\"1\" b=\"2\">text</p:r>", document), S_OK);

  int type = 0;
  QELUnicodeString name;
  document->getNodeType(type);
  document->getNodeName(name);
  EXPECT_EQ(type, QELDOMDocumentNode);
  EXPECT_EQ(Utf8(name), "#document");

  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  QELIDOMNamedNodeMap_var attributes;
  ASSERT_EQ(root->getAttributes(attributes), S_OK);
  ASSERT_TRUE(attributes);

  QELIDOMNode_var attribute;
  EXPECT_EQ(attributes->getNamedItem("p:a", attribute), S_OK);
  ASSERT_TRUE(attribute);
  attribute->getNodeType(type);
  attribute->getNodeName(name);
  EXPECT_EQ(type, QELDOMAttributeNode);
  EXPECT_EQ(Utf8(name), "p:a");
  QELIDOMNodeList_var none;
  ASSERT_EQ(attribute->getChildNodes(none), S_OK);
  // The starting value is one that the call cannot rightly give, so a getLength that wrote nothing
  // would be noticed.
  unsigned int length = 99;
  none->getLength(length);
  EXPECT_EQ(length, 0u);

  // A name that is not there is no error: the call succeeds and clears the variable, which still
  // held p:a from the lookup above. Callers must therefore test the node and not just the result.
  EXPECT_EQ(attributes->getNamedItem("a", attribute), S_OK);
  EXPECT_FALSE(attribute) << "found by local name";
  // The element has three attributes, xmlns:p, p:a and b, at positions 0 to 2, so 3 is the first
  // position past the end. Unlike an unknown name, a bad position is an error.
  EXPECT_EQ(attributes->item(3, attribute), E_FAIL);
  EXPECT_FALSE(attribute);

  QELIDOMNodeList_var children;
  ASSERT_EQ(root->getChildNodes(children), S_OK);
  QELIDOMNode_var text;
  ASSERT_EQ(children->item(0, text), S_OK);
  QELIDOMNamedNodeMap_var textAttributes;
  // A text node has no attribute map at all, and asking for one succeeds with a null map. Code
  // that walks mixed nodes has to check the map before using it, as Walk does.
  EXPECT_EQ(text->getAttributes(textAttributes), S_OK);
  EXPECT_FALSE(textAttributes);
  // The variable still holds the text node from position 0, so this also checks that a failed
  // lookup clears what was there.
  EXPECT_EQ(children->item(1, text), E_FAIL);
  EXPECT_FALSE(text);
}

// An element reads each attribute's value by name as its attribute node
// gives it: references expanded, namespace declarations and the DTD's
// defaults included. Only elements answer for the interface.
TEST(XMLParserTest, ElementsReadAttributesByName) {
  QELIDOMDocument_var document;
  ASSERT_EQ(ParseText("<!DOCTYPE r [<!ATTLIST r d CDATA 'given'>]>"
                      "<r xmlns:p=\"urn:p\" p:a=\"1 &amp; &#x41;\" b=\"\" c=\"&lt;t&gt;\">t</r>",
                      document),
            S_OK);
  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  QELVar<QELIDOMElement> element;
  element.__CastTo(root.get(), IID_QELIDOMElement);
  ASSERT_TRUE(element);

  QELIDOMNamedNodeMap_var attributes;
  ASSERT_EQ(root->getAttributes(attributes), S_OK);
  unsigned int length = 0;
  attributes->getLength(length);
  // The five are xmlns:p, p:a, b and c from the tag and d, which the DTD supplies as a default.
  ASSERT_EQ(length, 5u);
  for (unsigned int i = 0; i < length; ++i) {
    QELIDOMNode_var attribute;
    ASSERT_EQ(attributes->item(i, attribute), S_OK);
    // The value starts as "stale" because b is empty: if getAttribute skipped writing an empty
    // value, a string that began empty would hide it.
    QELUnicodeString name, expected, value("stale");
    attribute->getNodeName(name);
    attribute->getNodeValue(expected);
    SCOPED_TRACE(Utf8(name));
    EXPECT_EQ(element->getAttribute(name, value), S_OK);
    EXPECT_EQ(Utf8(value), Utf8(expected));
  }
  QELUnicodeString value;
  element->getAttribute("d", value);
  EXPECT_EQ(Utf8(value), "given");
  element->getAttribute("p:a", value);
  EXPECT_EQ(Utf8(value), "1 & A");

  // The names are near misses: the local part of p:a, the prefix of xmlns:p, a letter nobody used
  // and the empty name. Absence is reported as S_FALSE, which is a success code, and leaves the
  // caller's string alone, so a test for a negative result cannot tell it from a present
  // attribute.
  for (const char* absent : {"a", "xmlns", "e", ""}) {
    QELUnicodeString kept("kept");
    EXPECT_EQ(element->getAttribute(absent, kept), S_FALSE) << absent;
    EXPECT_EQ(Utf8(kept), "kept") << absent;
  }

  // The text child, an attribute and the document give no element.
  QELIDOMNodeList_var children;
  ASSERT_EQ(root->getChildNodes(children), S_OK);
  QELIDOMNode_var text, attribute;
  ASSERT_EQ(children->item(0, text), S_OK);
  ASSERT_EQ(attributes->item(0, attribute), S_OK);
  // The document pointer is cast because a braced list in a range-based for needs elements of one
  // type.
  for (QELIDOMNode* node :
       {text.get(), attribute.get(), static_cast<QELIDOMNode*>(document.get())}) {
    // The pointer starts out non-null, holding its own address, so the null check below proves
    // that the refused query cleared it.
    void* object = &object;
    EXPECT_EQ(node->QueryInterface(IID_QELIDOMElement, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
}

TEST(XMLParserTest, NodesKeepTheirDocumentAlive) {
  // Declared outside the block so that it is the one reference left when the document, the root
  // and the list are released at the closing brace. Everything read afterwards depends on that
  // single node keeping the tree alive.
  QELIDOMNode_var child;
  {
    QELIDOMDocument_var document;
    ASSERT_EQ(ParseText("<r><a x=\"kept\"/></r>", document), S_OK);
    QELIDOMNode_var root;
    document->getDocumentElement(root);
    QELIDOMNodeList_var children;
    root->getChildNodes(children);
    children->item(0, child);
  }
  QELIDOMNamedNodeMap_var attributes;
  ASSERT_EQ(child->getAttributes(attributes), S_OK);
  QELIDOMNode_var attribute;
  attributes->getNamedItem("x", attribute);
  ASSERT_TRUE(attribute);
  QELUnicodeString value;
  attribute->getNodeValue(value);
  EXPECT_EQ(Utf8(value), "kept");
}

// The text of one node's attributes and children, read through fresh
// lookups: "name=value ..." then each child's name, recursively.
std::string Walk(QELIDOMNode& node) {
  std::string out;
  QELUnicodeString text;
  node.getNodeName(text);
  out += Utf8(text);
  QELIDOMNamedNodeMap_var attributes;
  node.getAttributes(attributes);
  unsigned int length = 0;
  // Text nodes and other nodes without attributes give a null map, and the length then stays 0 and
  // the loop is skipped.
  if (attributes) attributes->getLength(length);
  for (unsigned int i = 0; i < length; ++i) {
    // Declared inside the loop so that each attribute node is released before the next lookup. The
    // tests below rely on this to give the parser nodes that it may hand out again.
    QELIDOMNode_var attribute;
    attributes->item(i, attribute);
    attribute->getNodeName(text);
    out += " " + Utf8(text);
    attribute->getNodeValue(text);
    out += "=" + Utf8(text);
  }
  out += "(";
  // Children are appended between the parentheses in document order, so <x c="3">t</x> becomes x
  // c=3(#text()). The content of a text node is not part of the walk, just its name.
  miravex_test::ForEachChild(node, [&out](QELIDOMNode& child) { out += Walk(child); });
  return out + ")";
}

// Lookups may hand out again a node, map or list that nothing holds any
// more; one that is still held keeps answering for what it was given as.
TEST(XMLParserTest, HeldNodesMapsAndListsKeepTheirTargets) {
  QELIDOMDocument_var document;
  ASSERT_EQ(ParseText("<r a=\"1\" b=\"2\"><x c=\"3\">t</x><y d=\"4\"/></r>", document), S_OK);
  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);

  QELIDOMNamedNodeMap_var attributes;
  ASSERT_EQ(root->getAttributes(attributes), S_OK);
  QELIDOMNode_var a;
  QELIDOMNode_var b;
  ASSERT_EQ(attributes->getNamedItem("a", a), S_OK);
  ASSERT_EQ(attributes->getNamedItem("b", b), S_OK);
  ASSERT_TRUE(a && b);
  // Both attributes are held at once, so the second lookup must not reuse the object given for the
  // first.
  EXPECT_NE(a.get(), b.get());

  QELIDOMNodeList_var children;
  ASSERT_EQ(root->getChildNodes(children), S_OK);
  QELIDOMNode_var x;
  QELIDOMNode_var y;
  ASSERT_EQ(children->item(0, x), S_OK);
  ASSERT_EQ(children->item(1, y), S_OK);
  // Maps and lists of two siblings are held side by side, and the siblings differ: x has attribute
  // c and one child, y has attribute d and none. A map or list that was redirected to the other
  // element would answer wrongly below.
  QELIDOMNamedNodeMap_var xAttributes;
  QELIDOMNamedNodeMap_var yAttributes;
  ASSERT_EQ(x->getAttributes(xAttributes), S_OK);
  ASSERT_EQ(y->getAttributes(yAttributes), S_OK);
  QELIDOMNodeList_var xChildren;
  QELIDOMNodeList_var yChildren;
  ASSERT_EQ(x->getChildNodes(xChildren), S_OK);
  ASSERT_EQ(y->getChildNodes(yChildren), S_OK);

  // Walks that drop what they are given between the holds above.
  EXPECT_EQ(Walk(*root), "r a=1 b=2(x c=3(#text())y d=4())");
  // This walk starts from a node that is itself held, and asks for its map and list again while
  // earlier ones are still in use.
  EXPECT_EQ(Walk(*x), "x c=3(#text())");

  QELUnicodeString text;
  a->getNodeValue(text);
  EXPECT_EQ(Utf8(text), "1");
  b->getNodeValue(text);
  EXPECT_EQ(Utf8(text), "2");
  x->getNodeName(text);
  EXPECT_EQ(Utf8(text), "x");
  y->getNodeName(text);
  EXPECT_EQ(Utf8(text), "y");
  unsigned int length = 0;
  xAttributes->getLength(length);
  EXPECT_EQ(length, 1u);
  QELIDOMNode_var d;
  ASSERT_EQ(yAttributes->getNamedItem("d", d), S_OK);
  ASSERT_TRUE(d);
  xChildren->getLength(length);
  EXPECT_EQ(length, 1u);
  yChildren->getLength(length);
  EXPECT_EQ(length, 0u);
}

// One document walked by eight threads at once, each walk dropping what it
// was handed before the next lookup: every walk reads what one thread reads.
TEST(XMLParserTest, ThreadsWalkingOneDocumentAgree) {
  std::string text = "<r>";
  // Child 7 becomes <c n="7" m="v7"><d k="7"/>7</c>. Every child carries its own number in its
  // attributes, so a node mixed up between threads changes the text of a walk.
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    text += "<c n=\"" + n + "\" m=\"v" + n + "\"><d k=\"" + n + "\"/>" + n + "</c>";
  }
  text += "</r>";
  QELIDOMDocument_var document;
  ASSERT_EQ(ParseText(text, document), S_OK);
  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  // The reference is taken on one thread before the others start, so no concurrent access can have
  // affected it.
  const std::string expected = Walk(*root);

  constexpr int kThreads = 8;
  // The vector has its full size before any thread starts. Each thread writes to its own element
  // and nothing reallocates, so no lock is needed.
  std::vector<std::string> walks(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run;
    // the rest is shared by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const std::string walk = Walk(*root);
        // The first walk that differs is kept as evidence and ends the thread. The comparison is
        // left to the main thread, where a failure shows the text that was read.
        if (walk != expected) {
          walks[t] = walk;
          return;
        }
      }
      walks[t] = expected;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& walk : walks) EXPECT_EQ(walk, expected);
}

// A root with `count` children named c0, c1, ..., and the list of them.
struct NumberedChildren {
  explicit NumberedChildren(int count) {
    std::string text = "<r>";
    for (int i = 0; i < count; ++i) text += "<c" + std::to_string(i) + "/>";
    text += "</r>";
    // GoogleTest's ASSERT macros return from the function, which a constructor does not allow, so
    // a failed parse is recorded with EXPECT.
    EXPECT_EQ(ParseText(text, document), S_OK);
    document->getDocumentElement(root);
    root->getChildNodes(children);
  }

  // The name of child `index`, or what went wrong.
  static std::string NameAt(QELIDOMNodeList& list, unsigned int index) {
    QELIDOMNode_var child;
    // Both a negative result and an empty node count as failure. The text returned can never equal
    // a child's name, so callers need one string comparison to catch every kind of fault.
    if (const long result = list.item(index, child); result < 0 || !child) {
      return "item " + std::to_string(index) + " failed";
    }
    QELUnicodeString name;
    child->getNodeName(name);
    return Utf8(name);
  }

  QELIDOMDocument_var document;
  QELIDOMNode_var root;
  QELIDOMNodeList_var children;
};

struct AccessOrder {
  const char* name;
  std::vector<unsigned int> indices;
};

std::vector<unsigned int> Backward(unsigned int count) {
  std::vector<unsigned int> indices;
  // The test comes before the decrement, so the body sees count - 1 down to 0 and the unsigned
  // index never wraps inside it. A count of 3 gives 2, 1, 0, and a count of 0 gives an empty list.
  for (unsigned int i = count; i-- > 0;) indices.push_back(i);
  return indices;
}

// Children read in orders that step, jump and turn back, on one list.
TEST(XMLParserTest, ChildListAnswersInAnyOrder) {
  constexpr unsigned int kCount = 300;
  std::vector<unsigned int> forward(kCount);
  for (unsigned int i = 0; i < kCount; ++i) forward[i] = i;
  std::vector<unsigned int> strided;  // jumps longer than a walk
  // This gives 0, 97, 194 and 291.
  for (unsigned int i = 0; i < kCount; i += 97) strided.push_back(i);
  std::vector<unsigned int> alternating;
  // The pairs close in from both ends: 0, 299, 1, 298 and so on to 19, 280, so nearly every read
  // crosses much of the list and turns round.
  for (unsigned int i = 0; i < 20; ++i) alternating.insert(alternating.end(), {i, kCount - 1 - i});
  const AccessOrder orders[] = {
      {"forward", forward},
      {"backward", Backward(kCount)},
      {"strided", strided},
      {"alternating", alternating},
      {"repeated", {5, 5, 5, 6, 6, 4, 4}},
      {"last first", {kCount - 1, 0, kCount - 1}},
  };
  for (const AccessOrder& order : orders) {
    SCOPED_TRACE(order.name);
    // Each order gets a fresh tree, so a position that the list may remember from the previous
    // order cannot influence this one.
    NumberedChildren tree(static_cast<int>(kCount));
    unsigned int length = 0;
    tree.children->getLength(length);
    ASSERT_EQ(length, kCount);
    for (const unsigned int i : order.indices) {
      ASSERT_EQ(NumberedChildren::NameAt(*tree.children, i), "c" + std::to_string(i));
    }
    QELIDOMNode_var none;
    // The read past the end comes after the whole order, when the list has already been used, and
    // must still fail cleanly.
    EXPECT_EQ(tree.children->item(kCount, none), E_FAIL);
    EXPECT_FALSE(none);
  }
}

// Thousands of distinct names, some told apart only by their prefix, each
// used again after many others were added: every node keeps its own name.
TEST(XMLParserTest, EveryNameOfAManyNamedDocumentIsKept) {
  constexpr int kCount = 4000;
  std::string text = "<r xmlns:p=\"urn:p\">";
  std::vector<std::string> expected;
  // Markup and expectation grow together, so the position in the vector is the position of the
  // child in the document.
  const auto add = [&](const std::string& name) {
    text += "<" + name + "/>";
    expected.push_back(name);
  };
  for (int i = 0; i < kCount; ++i) {
    add("c" + std::to_string(i));
    add("p:c" + std::to_string(i));
  }
  // Names are used again from the end in steps of 7. The step is odd, so parity alternates and so
  // does the prefix: p:c3999, c3992, p:c3985. That adds 572 children to the first 8,000.
  for (int i = kCount - 1; i >= 0; i -= 7) add((i % 2 ? "p:c" : "c") + std::to_string(i));
  text += "</r>";

  QELIDOMDocument_var document;
  ASSERT_EQ(ParseText(text, document), S_OK);
  QELIDOMNode_var root;
  QELIDOMNodeList_var children;
  ASSERT_GE(document->getDocumentElement(root), 0);
  ASSERT_GE(root->getChildNodes(children), 0);
  unsigned int length = 0;
  children->getLength(length);
  ASSERT_EQ(length, expected.size());
  for (unsigned int i = 0; i < length; ++i) {
    ASSERT_EQ(NumberedChildren::NameAt(*children, i), expected[i]) << "child " << i;
  }
}

// One list shared by threads that read it forward, backward and by jumps.
TEST(XMLParserTest, ThreadsSharingOneChildListAgree) {
  constexpr unsigned int kCount = 500;
  NumberedChildren tree(static_cast<int>(kCount));
  constexpr int kThreads = 8;
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (unsigned int step = 0; step < kCount; ++step) {
          // Threads 0, 3 and 6 read forward, 1, 4 and 7 backward, and 2 and 5 jump by 89. Since 89
          // and 500 share no factor, the jumps still reach every child once per round; thread 2
          // starts with 2, 91, 180.
          const unsigned int i = t % 3 == 0   ? step
                                 : t % 3 == 1 ? kCount - 1 - step
                                              : (step * 89 + static_cast<unsigned int>(t)) % kCount;
          const std::string name = NumberedChildren::NameAt(*tree.children, i);
          if (name != "c" + std::to_string(i)) {
            // Stored in the thread's own slot and compared after the join; an empty slot means
            // that no child was misread.
            faults[t] = "child " + std::to_string(i) + " read as " + name;
            return;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& fault : faults) EXPECT_EQ(fault, "");
}

TEST(XMLParserTest, ParsesTensOfMegabytes) {
  const std::string element = "\n<c n=\"name\" v=\"value &amp; more\">text</c>";
  const int count = 800000;
  std::string text = "<r>";
  // The 10 extra characters cover the root's two tags, so the text of more than 30 MB is built
  // without being copied again and again as it grows.
  text.reserve(element.size() * count + 10);
  for (int i = 0; i < count; ++i) text += element;
  text += "</r>";
  // An element is 42 bytes long, which makes 33,600,007 bytes in all. The check keeps the test
  // honest if someone shortens the element or the count.
  ASSERT_GT(text.size(), 30u << 20);

  QELIDOMDocument_var document;
  ASSERT_EQ(ParseText(text, document), S_OK);
  QELIDOMNode_var root;
  document->getDocumentElement(root);
  QELIDOMNodeList_var children;
  root->getChildNodes(children);
  unsigned int length = 0;
  children->getLength(length);
  // The newline before each element is a text node of its own, so every repetition gives two
  // children, 1,600,000 in total. Nothing follows the last element, which is why the final child
  // is an element and not text.
  EXPECT_EQ(length, 2u * count);
  QELIDOMNode_var last;
  ASSERT_EQ(children->item(length - 1, last), S_OK);
  EXPECT_EQ(Describe(*last), "<c n=\"name\" v=\"value & more\">\"text\"</c>");
}

// Collects the diagnostics that the parser reports.
class RecordingErrorHandler : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  long warning(const QELUnicodeString& m, int, int, const QELUnicodeString&) override {
    return Record("warning", m);
  }
  long error(const QELUnicodeString& m, int, int, const QELUnicodeString&) override {
    return Record("error", m);
  }
  // Only fatal errors keep their line and system identifier, and a later one overwrites an earlier
  // one, while the messages accumulate.
  long fatalError(const QELUnicodeString& m, int line, int, const QELUnicodeString& id) override {
    lastFatalLine = line;
    systemId = Utf8(id);
    return Record("fatal", m);
  }

  std::vector<std::string> messages;
  int lastFatalLine = 0;
  std::string systemId;

 private:
  long Record(const char* level, const QELUnicodeString& message) {
    messages.push_back(std::string(level) + ": " + Utf8(message));
    return S_OK;
  }
};

TEST(XMLParserTest, DiagnosticsGoToTheErrorHandler) {
  auto* recorder = new RecordingErrorHandler;
  QELISAXErrorHandler_var handler(recorder);  // takes its own reference
  // Gives back the reference that came with new, which leaves the variable above as the owner. The
  // raw pointer stays usable for the checks below just as long as that variable lives.
  recorder->Release();

  QELIDOMDocument_var document;
  EXPECT_EQ(ParseText("<r>\n<a>\n</r>", document, handler), E_FAIL);
  ASSERT_FALSE(recorder->messages.empty());
  // Searching backwards from position 0 can match at the start alone, so this asks whether the
  // message begins with the prefix.
  EXPECT_EQ(recorder->messages.front().rfind("fatal: ", 0), 0u) << recorder->messages.front();
  EXPECT_EQ(recorder->lastFatalLine, 3);
  EXPECT_EQ(recorder->systemId, "toto");
}

// Hostile input: each case fails (or drops what it must not load) because the
// parser refuses, not because a timer runs out.
class XMLParserHostileInputTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing, or deleting, one
    // another's marker.
    _marker = testing::TempDir() + "xml_parser_marker_" + std::to_string(getpid()) + ".txt";
    // The temporary stream is closed at the end of this statement, before the watch exists, so
    // writing the marker does not count as touching it.
    std::ofstream(_marker) << kSecret;
    // Non-blocking, because the usual answer is that nothing happened, and a blocking read would
    // then wait forever.
    _watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(_watch, 0);
    ASSERT_GE(inotify_add_watch(_watch, _marker.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  void TearDown() override {
    close(_watch);
    unlink(_marker.c_str());
  }

  // Whether anything opened or read the marker file since SetUp.
  bool MarkerTouched() {
    char buffer[4096];
    const ssize_t n = read(_watch, buffer, sizeof buffer);
    // EAGAIN means that no event is queued. Any other error counts as touched, so a broken watch
    // fails the test and does not pass as silence. Events that were read are gone from the queue.
    return n > 0 || (n < 0 && errno != EAGAIN);
  }

  std::string MarkerUrl() const { return "file://" + _marker; }

  static constexpr char kSecret[] = "marker-file-content";
  std::string _marker;
  int _watch = -1;
};

TEST_F(XMLParserHostileInputTest, ExternalEntitiesAndDtdsAreNeverLoaded) {
  const std::string url = MarkerUrl();
  // The same file is offered as a general entity in content and in an attribute, through a public
  // identifier, as a parameter entity and as the external DTD, because a parser can treat each of
  // these on its own path.
  const std::string cases[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r a=\"&e;\"/>",
      "<!DOCTYPE r [<!ENTITY e PUBLIC \"-//x//y\" \"" + url + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
      "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>",
      "<!DOCTYPE r SYSTEM \"" + url + "\"><r>&fromdtd;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]><r>&e;</r>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Both outcomes are acceptable: the parse may fail, giving "FAIL", or succeed without the
    // reference. What counts is that the content is absent and the file was not opened.
    const std::string picture = ParseAndDescribe(text);
    EXPECT_EQ(picture.find(kSecret), std::string::npos) << picture;
    EXPECT_FALSE(MarkerTouched());
  }
}

TEST_F(XMLParserHostileInputTest, TheMarkerWatchSeesAnOpen) {
  // Checks the instrument itself: if the watch missed a real open and read, every "not touched"
  // result in this suite would be worthless.
  std::ifstream(_marker).get();
  EXPECT_TRUE(MarkerTouched());
}

std::string Laughs(const std::string& use) {
  std::string dtd = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
  // Each entity refers ten times to the one before it, so l1 is 10 copies of "lol", l2 is 100, and
  // l10 is 10 to the power of 10, or 30 billion characters from a DTD of a few hundred bytes.
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  return dtd + "]>" + use;
}

std::string Nested(int depth) {
  std::string s;
  // The root counts as a level, so a depth of 2 gives <a><a></a></a>.
  for (int i = 0; i < depth; ++i) s += "<a>";
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

TEST(XMLParserBoundsTest, ExpansionAndNestingBombsFail) {
  // One entity of 100,000 characters used 100,000 times would expand to 10 billion characters from
  // about 400 KB of input. No entity refers to another here, so a limit on entity depth alone
  // would not stop it.
  const std::string wide(100000, 'x');
  std::string quadratic = "<!DOCTYPE r [<!ENTITY a \"" + wide + "\">]><r>";
  for (int i = 0; i < 100000; ++i) quadratic += "&a;";
  quadratic += "</r>";

  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"billion laughs in content", Laughs("<r>&l10;</r>")},
      {"billion laughs in an attribute", Laughs("<r a=\"&l10;\"/>")},
      {"quadratic blow-up", quadratic},
      {"5000 levels", Nested(5000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QELIDOMDocument_var document;
    EXPECT_EQ(ParseText(c.text, document), E_FAIL);
  }
}

TEST(XMLParserBoundsTest, NestingIsBoundedAt256Levels) {
  QELIDOMDocument_var document;
  // The two calls sit on either side of the limit: 256 nested elements, the root included, still
  // parse, and one more is refused.
  EXPECT_EQ(ParseText(Nested(256), document), S_OK);
  EXPECT_EQ(ParseText(Nested(257), document), E_FAIL);
}

TEST(XMLParserBoundsTest, ModestEntityUseParses) {
  std::string text = "<!DOCTYPE r [<!ENTITY co \"Example Company Ltd.\">]><r>";
  // The counterweight to the tests above: 20,000 references to a 20-character entity expand to
  // 400,000 characters from about 240 KB of input. Tightening the expansion limit too far would
  // break ordinary documents like this one.
  for (int i = 0; i < 10000; ++i) text += "<c owner=\"&co;\">&co;</c>";
  text += "</r>";
  QELIDOMDocument_var document;
  EXPECT_EQ(ParseText(text, document), S_OK);
}

}  // namespace
