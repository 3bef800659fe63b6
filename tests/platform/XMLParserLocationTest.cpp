// SPDX-License-Identifier: MIT
// Tests of the parser's node locations and document type nodes.
#include <gtest/gtest.h>

#include <string>

#include "ParseHelpers.h"

namespace {

using miravex_test::Locations;
using miravex_test::Utf8;

// Parses `text` with the location option set as given.
long ParseWithLocations(const std::string& text, const char* record,
                        QELIDOMDocument_var& document) {
  return miravex_test::ParseText(text, document, QELISAXErrorHandler_var(nullptr), record);
}

TEST(XMLParserLocationTest, EveryNodeStandsWhereItsMarkupBegins) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"Nodes",
       "<?xml version=\"1.0\"?>\n<a>\n  <!--c--><b x=\"1\">t</b>\n<?p d?><![CDATA[z]]></a>",
       "a@2:1 #text@2:4 #comment@3:3 b@3:11 #text@3:20 #text@3:25 p@4:1 #cdata-section@4:8 "},
      // Character data and CDATA sections are reported before libxml2 moves
      // past them; what follows still stands where its markup begins.
      {"AfterTextAndCData", "<a>text<b/>more<!--c-->x<?p?>y<![CDATA[z]]>w<c>q</c></a>",
       "a@1:1 #text@1:4 b@1:8 #text@1:12 #comment@1:16 #text@1:24 p@1:25 #text@1:30 "
       "#cdata-section@1:31 #text@1:44 c@1:45 #text@1:48 "},
      {"AdjacentCData", "<a><![CDATA[x]]><![CDATA[y]]><b/>t&amp;u<c/></a>",
       "a@1:1 #cdata-section@1:4 #cdata-section@1:17 b@1:30 #text@1:34 c@1:41 "},
      // Columns count characters, not bytes.
      {"Characters", "<a>\xC3\xA9\xE2\x82\xAC<b/></a>", "a@1:1 #text@1:4 b@1:6 "},
      {"DocumentType", "<!DOCTYPE a [<!ENTITY e \"v\">]>\n<a>&e;</a>", "a@1:1 a@2:1 #text@2:4 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QELIDOMDocument_var document;
    ASSERT_EQ(ParseWithLocations(c.text, "true", document), S_OK);
    EXPECT_EQ(Locations(*document), c.expected);
  }
}

TEST(XMLParserLocationTest, WithoutTheOptionNodesHaveNoLocation) {
  QELIDOMDocument_var document;
  ASSERT_EQ(ParseWithLocations("<a><b/></a>", "false", document), S_OK);
  EXPECT_EQ(Locations(*document), "a@none b@none ");
  ASSERT_EQ(miravex_test::ParseText("<a/>", document), S_OK);
  EXPECT_EQ(Locations(*document), "a@none ");
}

TEST(XMLParserLocationTest, OtherOptionValuesAreRefused) {
  QELIDOMDocument_var document;
  EXPECT_EQ(ParseWithLocations("<a/>", "yes", document), E_FAIL);
  EXPECT_FALSE(document);
}

TEST(XMLParserLocationTest, TheDocumentTypeIsAChildOfTheDocument) {
  QELIDOMDocument_var document;
  // The internal subset's comments and instructions are no children of the
  // document.
  ASSERT_EQ(miravex_test::ParseText("<!DOCTYPE root [<!--c--><?p d?>]><root/>", document), S_OK);
  QELIDOMNodeList_var children;
  ASSERT_EQ(document->getChildNodes(children), S_OK);
  unsigned int length = 0;
  children->getLength(length);
  ASSERT_EQ(length, 2u);
  QELIDOMNode_var doctype;
  children->item(0, doctype);
  int type = 0;
  QELUnicodeString name;
  QELUnicodeString value("x");
  doctype->getNodeType(type);
  doctype->getNodeName(name);
  doctype->getNodeValue(value);
  EXPECT_EQ(type, QELDOMDocumentTypeNode);
  EXPECT_EQ(Utf8(name), "root");
  EXPECT_EQ(Utf8(value), "");
  QELIDOMNode_var root;
  ASSERT_EQ(document->getDocumentElement(root), S_OK);
  root->getNodeName(name);
  EXPECT_EQ(Utf8(name), "root");
}

}  // namespace
