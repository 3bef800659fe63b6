// SPDX-License-Identifier: MIT
// Tests of the XML parser stand-in on hostile input: external entities stay
// unread whatever the host process does with libxml2, the limits that keep
// the cost in proportion to the input, the bytes and line ends that XML 1.0
// rules on, and failed allocations on the way.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "ParseHelpers.h"
#include "QELIXMLDOMDocumentBuilder.h"

namespace {

// The allocation, counted from when gFailAt is set, that fails; 0: none.
int gFailAt = 0;
int gAllocations = 0;

bool FailThisAllocation() { return gFailAt > 0 && ++gAllocations == gFailAt; }

// Out of line, so that the compiler does not pair a delete it inlines with
// the malloc behind the new.
[[gnu::noinline]] void Free(void* pointer) noexcept { std::free(pointer); }

}  // namespace

void* operator new(std::size_t size) {
  if (!FailThisAllocation()) {
    if (void* pointer = std::malloc(size ? size : 1)) return pointer;
  }
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return FailThisAllocation() ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }

namespace {

using miravex_test::Describe;
using miravex_test::ParseText;
using miravex_test::Utf8;

// Keeps the fatal diagnostics of one parse.
class FatalRecorder : public QELISAXErrorHandler {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  long warning(const QELUnicodeString&, int, int, const QELUnicodeString&) override { return S_OK; }
  long error(const QELUnicodeString& message, int, int, const QELUnicodeString&) override {
    errors.push_back(Utf8(message));
    return S_OK;
  }
  long fatalError(const QELUnicodeString& message, int line, int column,
                  const QELUnicodeString&) override {
    fatal.push_back(Utf8(message) + " at " + std::to_string(line) + ":" + std::to_string(column));
    return S_OK;
  }
  std::vector<std::string> fatal;
  std::vector<std::string> errors;
};

struct Parsed {
  long result;
  std::string picture;             // of the document, or "FAIL"
  std::vector<std::string> fatal;  // "message at line:column"
  std::vector<std::string> errors;
};

Parsed Parse(const std::string& text) {
  auto* recorder = new FatalRecorder;
  QELISAXErrorHandler_var handler(recorder);  // takes its own reference
  recorder->Release();
  QELIDOMDocument_var document;
  Parsed parsed{ParseText(text, document, handler), "FAIL", recorder->fatal, recorder->errors};
  if (document) parsed.picture = Describe(*document);
  return parsed;
}

std::string FirstFatal(const Parsed& parsed) {
  return parsed.fatal.empty() ? std::string("(none)") : parsed.fatal.front();
}

// ---------------------------------------------------------------------------
// External entities

std::atomic<int> gHostLoaderCalls{0};

// A host program's loader: reads local files as libxml2's no-network loader
// does, and counts its calls. libxml2 calls the installed loader for every
// external entity or DTD it loads, after looking at the file, so no call
// means that nothing named was looked at.
xmlParserInputPtr HostLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
  ++gHostLoaderCalls;
  return xmlNoNetExternalEntityLoader(url, id, context);
}

class XMLParserExternalEntityTest : public testing::Test {
 protected:
  void SetUp() override {
    _previousLoader = xmlGetExternalEntityLoader();
    gHostLoaderCalls = 0;
    _marker = testing::TempDir() + "xml_safety_marker_" + std::to_string(getpid()) + ".txt";
    std::ofstream(_marker) << kSecret;
    _watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(_watch, 0);
    ASSERT_GE(inotify_add_watch(_watch, _marker.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  void TearDown() override {
    xmlSetExternalEntityLoader(_previousLoader);
    close(_watch);
    unlink(_marker.c_str());
  }

  // Whether anything opened or read the marker file since SetUp.
  bool MarkerTouched() {
    char buffer[4096];
    const ssize_t n = read(_watch, buffer, sizeof buffer);
    return n > 0 || (n < 0 && errno != EAGAIN);
  }

  // Every way a document can name the marker file.
  std::vector<std::string> Documents() const {
    const std::string url = "file://" + _marker;
    return {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + _marker + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r a=\"&e;\"/>",
        "<!DOCTYPE r [<!ENTITY e PUBLIC \"-//x//y\" \"" + url + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\"><!ENTITY i \"<a>&e;</a>\">]><r>&i;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
        "<!DOCTYPE r [<!ENTITY % p PUBLIC \"-//x//y\" \"" + url + "\"> %p;]><r>&e;</r>",
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>",
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r>&fromdtd;</r>",
        "<!DOCTYPE r PUBLIC \"-//x//y\" \"" + url + "\" [<!ENTITY i \"in\">]><r>&i;</r>",
    };
  }

  // Parses every document: none may show the file's text, and neither the
  // host's loader nor anything else may have touched the file.
  bool NothingRead() {
    bool clean = true;
    for (const std::string& text : Documents()) {
      const Parsed parsed = Parse(text);
      if (parsed.picture.find(kSecret) != std::string::npos) {
        ADD_FAILURE() << text << " read the file: " << parsed.picture;
        clean = false;
      }
    }
    if (gHostLoaderCalls != 0) {
      ADD_FAILURE() << "the host's loader was called " << gHostLoaderCalls.load() << " times";
      clean = false;
    }
    if (MarkerTouched()) {
      ADD_FAILURE() << "the marker file was opened or read";
      clean = false;
    }
    return clean;
  }

  static constexpr char kSecret[] = "marker-file-content";
  xmlExternalEntityLoader _previousLoader = nullptr;
  std::string _marker;
  int _watch = -1;
};

TEST_F(XMLParserExternalEntityTest, HostLoaderInstalledAfterOurFirstParse) {
  ASSERT_EQ(Parse("<r/>").result, S_OK);
  xmlSetExternalEntityLoader(HostLoader);
  EXPECT_TRUE(NothingRead());
  EXPECT_EQ(xmlGetExternalEntityLoader(), &HostLoader) << "the parser replaced the host's loader";
}

TEST_F(XMLParserExternalEntityTest, HostLoaderInstalledBeforeOurFirstParse) {
  // A fresh process, in which this test body makes the first parse.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        xmlSetExternalEntityLoader(HostLoader);
        const bool clean = NothingRead();
        _exit(clean && xmlGetExternalEntityLoader() == &HostLoader ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(XMLParserExternalEntityTest, ProcessWideDefaultsTurnNoLoadingOn) {
  // What a libxml2 user may set for its own parses: substitution, DTD
  // loading with default attributes, validation.
  const int substitute = xmlSubstituteEntitiesDefault(1);
  const int loadDtd = xmlLoadExtDtdDefaultValue;
  const int validate = xmlDoValidityCheckingDefaultValue;
  xmlLoadExtDtdDefaultValue = XML_DETECT_IDS | XML_COMPLETE_ATTRS;
  xmlDoValidityCheckingDefaultValue = 1;
  xmlSetExternalEntityLoader(HostLoader);

  EXPECT_TRUE(NothingRead());

  xmlSubstituteEntitiesDefault(substitute);
  xmlLoadExtDtdDefaultValue = loadDtd;
  xmlDoValidityCheckingDefaultValue = validate;
}

// Each thread keeps its parser context between parses: the defaults are
// cleared whether the thread's context was made before they were set or
// after. libxml2 keeps them for each thread, so each order runs on a thread
// of its own, which then leaves them behind.
TEST_F(XMLParserExternalEntityTest, ProcessWideDefaultsTurnNoLoadingOnWhicheverParseComesFirst) {
  xmlSetExternalEntityLoader(HostLoader);
  const std::string text =
      "<!DOCTYPE r [<!ENTITY e \"<a/>\"><!ATTLIST r d CDATA \"x\">]><r>  &e;  <b> </b></r>";
  Parsed expected{};
  std::thread([&] { expected = Parse(text); }).join();
  ASSERT_EQ(expected.result, S_OK);
  for (const bool parseFirst : {true, false}) {
    SCOPED_TRACE(parseFirst ? "set after the thread's first parse"
                            : "set before the thread's first parse");
    Parsed got{};
    std::thread([&] {
      if (parseFirst) Parse("<first/>");
      xmlSubstituteEntitiesDefault(1);
      xmlKeepBlanksDefault(0);
      xmlLoadExtDtdDefaultValue = XML_DETECT_IDS | XML_COMPLETE_ATTRS;
      xmlDoValidityCheckingDefaultValue = 1;
      EXPECT_TRUE(NothingRead());
      got = Parse(text);
    }).join();
    EXPECT_EQ(got.picture, expected.picture);
    EXPECT_EQ(got.fatal, expected.fatal);
    EXPECT_EQ(got.errors, expected.errors);
  }
}

// A reference to an entity whose text the document does not hold fails the
// parse; a declaration, or a DTD named, alone does not.
TEST_F(XMLParserExternalEntityTest, ReferencesToTextOutsideTheDocumentFail) {
  const std::string url = "file://" + _marker;
  const struct {
    const char* name;
    std::string text;
    std::string outcome;  // the picture, or the first fatal message
  } cases[] = {
      {"external entity declared, not used",
       "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>x</r>", "<r>\"x\"</r>"},
      {"external DTD named", "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>", "<r></r>"},
      {"external parameter entity declared, not used",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\">]><r/>", "<r></r>"},
      {"in content", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]>\n<r>&e;</r>",
       "entity 'e' is external and is not read at 2:7"},
      {"through an internal entity",
       "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\"><!ENTITY i \"[&e;]\">]><r>&i;</r>",
       "entity 'e' is external and is not read"},
      {"in an attribute", "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r a=\"&e;\"/>",
       "Attribute references external entity 'e'"},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
       "parameter entity '%p;' is external and is not read"},
      {"declared in the external DTD, maybe", "<!DOCTYPE r SYSTEM \"" + url + "\"><r>&d;</r>",
       "Entity 'd' not defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Parse(c.text);
    if (parsed.result == S_OK) {
      EXPECT_EQ(parsed.picture, c.outcome);
    } else {
      EXPECT_EQ(FirstFatal(parsed).rfind(c.outcome, 0), 0u) << FirstFatal(parsed);
      EXPECT_EQ(parsed.fatal.size(), 1u) << "one message for one refusal";
    }
  }
  EXPECT_EQ(gHostLoaderCalls, 0);
  EXPECT_FALSE(MarkerTouched());
}

// Parses on several threads at once give what one thread gets: no parse
// depends on state that another sets.
TEST_F(XMLParserExternalEntityTest, ParallelParsesAgree) {
  xmlSetExternalEntityLoader(HostLoader);
  std::vector<std::string> texts = Documents();
  texts.push_back("<!DOCTYPE r [<!ENTITY e \"a&#10;b\">]><r a=\"&e;\"><![CDATA[x\r\ny]]>&e;</r>");
  texts.push_back("<r>" + std::string(300000, 'x') + "\r\n</r>");
  std::vector<std::string> expected;
  for (const std::string& text : texts) expected.push_back(Parse(text).picture);

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (Parse(texts[i]).picture != expected[i]) ++mismatches;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(gHostLoaderCalls.load(), 0);
  EXPECT_FALSE(MarkerTouched());
}

// ---------------------------------------------------------------------------
// Limits

// ` a0="" a1="" ...`, or with `quote` for the quotation marks.
std::string Attributes(int count, char quote = '"', const std::string& prefix = "a") {
  std::string s;
  for (int i = 0; i < count; ++i) s += " " + prefix + std::to_string(i) + "=" + quote + quote;
  return s;
}

std::string NamespaceDeclarations(int count, const std::string& prefix) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += " xmlns:" + prefix + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  }
  return s;
}

std::string Elements(int count, const std::string& prefix = "e") {
  std::string s;
  for (int i = 0; i < count; ++i) s += "<" + prefix + std::to_string(i) + "/>";
  return s;
}

// The text of an internal subset of exactly `bytes` bytes, a comment.
std::string SubsetOf(std::size_t bytes) { return "<!--" + std::string(bytes - 7, 'x') + "-->"; }

struct LimitCase {
  const char* name;
  std::string text;
  std::string refusal;  // the first fatal message, or "" when the text parses
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class XMLParserLimitsTest : public testing::TestWithParam<LimitCase> {};

TEST_P(XMLParserLimitsTest, RefusedWithAClearMessageOrParsed) {
  const Parsed parsed = Parse(GetParam().text);
  if (GetParam().refusal.empty()) {
    EXPECT_EQ(parsed.result, S_OK) << FirstFatal(parsed);
  } else {
    EXPECT_EQ(parsed.result, E_FAIL);
    EXPECT_EQ(FirstFatal(parsed), GetParam().refusal);
    EXPECT_EQ(parsed.fatal.size(), 1u);
  }
}

std::string AttributeDeclarations(int count) {
  std::string s = "<!DOCTYPE r [<!ATTLIST r";
  for (int i = 0; i < count; ++i) s += " a" + std::to_string(i) + " CDATA \"v\"";
  return s + ">]>";
}

const LimitCase kLimitCases[] = {
    {"256Attributes", "<r" + Attributes(256) + "/>", ""},
    {"257Attributes", "<r>\n  <e" + Attributes(257) + "/></r>",
     "element has more than 256 attributes at 2:3"},
    {"QuotesAndMarkupInValuesAreNotAttributes",
     "<r" + Attributes(255) + " z='\" x=\"\" --> &lt;'/>", ""},
    {"AttributesInCommentsAndCDataAreNotCounted",
     "<r><!--<e" + Attributes(300) + "/>--><![CDATA[<e" + Attributes(300) + "/>]]><?p <e" +
         Attributes(300) + "/>?></r>",
     ""},
    {"NamespaceDeclarationsCountAsAttributes",
     "<r" + NamespaceDeclarations(200, "p") + Attributes(57) + "/>",
     "element has more than 256 attributes at 1:1"},
    {"InAnEntityReferenced",
     "<!DOCTYPE r [<!ENTITY e \"<e" + Attributes(257, '\'') + "/>\">]>\n<r>&e;</r>",
     "element has more than 256 attributes at 2:7"},
    {"InAnEntityNotReferenced",
     "<!DOCTYPE r [<!ENTITY e \"<e" + Attributes(257, '\'') + "/>\">]><r/>", ""},
    {"256NamespacesInScope",
     "<r" + NamespaceDeclarations(200, "p") + "><a" + NamespaceDeclarations(56, "q") + "/></r>",
     ""},
    {"257NamespacesInScope",
     "<r" + NamespaceDeclarations(200, "p") + "><a" + NamespaceDeclarations(57, "q") + "/></r>",
     "more than 256 namespace declarations in scope at 1:5049"},
    {"NamespacesLeaveScopeWithTheirElement",
     "<r><a" + NamespaceDeclarations(200, "p") + "/><a" + NamespaceDeclarations(200, "p") +
         "/></r>",
     ""},
    {"256DeclaredAttributes", AttributeDeclarations(256) + "<r/>", ""},
    {"DefaultsCountAsAttributes",
     AttributeDeclarations(200) + "<r" + Attributes(56, '\'', "w") + "/>", ""},
    {"DefaultsBeyondTheLimit", AttributeDeclarations(200) + "<r" + Attributes(57, '\'', "w") + "/>",
     "element has more than 256 attributes at 1:3309"},
    {"257DeclaredAttributes", AttributeDeclarations(257) + "<r/>",
     "DTD declares more than 256 attributes at 1:3770"},
    {"10000Names", "<r>" + Elements(9999) + "</r>", ""},
    {"10001Names", "<r>" + Elements(10000) + "</r>",
     "document uses more than 10000 distinct names at 1:78892"},
    {"RepeatedNamesCountOnce", "<r>" + Elements(9999) + Elements(9999) + "</r>", ""},
    {"ProcessingInstructionTargetsAreNames", "<r>" + Elements(9999) + "<?target?></r>",
     "document uses more than 10000 distinct names at 1:78896"},
    {"SubsetOf65536Bytes", "<!DOCTYPE r [" + SubsetOf(65536) + "]><r/>", ""},
    {"SubsetOf65537Bytes", "\n<!DOCTYPE r [" + SubsetOf(65537) + "]><r/>",
     "DTD longer than 65536 bytes at 2:1"},
    {"ParameterEntityTextCounts",
     "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY &#37; q '" + SubsetOf(30000) + "'>\">%p;%q;]><r/>",
     "DTD longer than 65536 bytes at 1:30053"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserLimitsTest, testing::ValuesIn(kLimitCases),
                         miravex_test::CaseName());

TEST(XMLParserLimitsTest, AnElementAtTheLimitKeepsEveryAttribute) {
  const Parsed parsed = Parse("<r" + NamespaceDeclarations(6, "p") + Attributes(250) + "/>");
  ASSERT_EQ(parsed.result, S_OK);
  EXPECT_EQ(parsed.picture, "<r" + NamespaceDeclarations(6, "p") + Attributes(250) + "></r>");
}

// Expansion stays bounded now that entities are expanded by the builder.
TEST(XMLParserLimitsTest, EmptyExpansionBombsFail) {
  std::string dtd = "<!DOCTYPE r [<!ENTITY l0 \"\">";
  for (int i = 1; i <= 10; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  EXPECT_EQ(Parse(dtd + "<r>&l10;</r>").result, E_FAIL);
  EXPECT_EQ(Parse(dtd + "<r a=\"&l10;\"/>").result, E_FAIL);
}

// ---------------------------------------------------------------------------
// A parse that fails from inside libxml2, in each state libxml2 can be in

// A parameter entity that libxml2 is reading as its own input when the parse
// fails: an empty one referenced first, so that libxml2 keeps the inputs of
// those that follow.
std::string InParameterEntity(const std::string& declarations) {
  return "<!DOCTYPE r [<!ENTITY % e \"\"> %e; <!ENTITY % p \"" + declarations + "\"> %p;]><r/>";
}

const LimitCase kStopCases[] = {
    {"UndeclaredEntityInADefaultFromAParameterEntity",
     "<!DOCTYPE r [<!ENTITY % e \"\"> %e; <!ENTITY % p \"'" + std::string(460, 'x') +
         "&u;'\"> <!ATTLIST r a CDATA %p;>]><r/>",
     "AttValue: \" or ' expected at 1:537"},
    {"UndeclaredEntityInADefaultInsideAParameterEntity",
     InParameterEntity("<!ATTLIST r a CDATA '" + std::string(600, 'x') + "&u;'>"),
     "Entity 'u' not defined at 1:681"},
    {"TooManyDeclaredAttributesInsideAParameterEntity",
     "<!DOCTYPE r [<!ENTITY % e \"\"> %e; <!ENTITY % p \"<!ATTLIST r" +
         [] {
           std::string s;
           for (int i = 0; i < 257; ++i) s += " a" + std::to_string(i) + " CDATA 'v'";
           return s;
         }() +
         ">\"> %p;]><r/>",
     "DTD declares more than 256 attributes at 1:3757"},
    {"ExternalParameterEntityInsideAParameterEntity",
     InParameterEntity("<!ENTITY &#37; x SYSTEM 'nowhere'> &#37;x;"),
     "parameter entity '%x;' is external and is not read at 1:35"},
    {"DtdTooLongInsideAParameterEntity",
     InParameterEntity("<!ENTITY &#37; q '" + SubsetOf(30000) + "'> &#37;q; &#37;q; &#37;q;"),
     "DTD longer than 65536 bytes at 1:30099"},
    {"UndeclaredEntityInsideAnEntityInContent",
     "<!DOCTYPE r [<!ENTITY % e \"\"> %e; <!ENTITY x \"<a>&u;</a>\">]><r>&x;<b/></r>",
     "Entity 'u' not defined at 1:7"},
    {"TooDeepInsideAnEntityInContent",
     "<!DOCTYPE r [<!ENTITY x \"" + std::string(30, 'y') + "<a><a><a></a></a></a>\">]><r>" +
         [] {
           std::string s;
           for (int i = 0; i < 254; ++i) s += "<d>";
           return s;
         }() +
         "&x;</r>",
     "elements nested deeper than 256 levels at 1:36"},
};

class XMLParserStopTest : public testing::TestWithParam<LimitCase> {};

// The parse ends with the first failure and nothing else: under the
// sanitizers, nothing of libxml2 is read after it was freed.
TEST_P(XMLParserStopTest, AFailureFromInsideLibxml2EndsTheParseCleanly) {
  const Parsed parsed = Parse(GetParam().text);
  EXPECT_EQ(parsed.result, E_FAIL);
  EXPECT_EQ(parsed.picture, "FAIL");
  EXPECT_EQ(FirstFatal(parsed), GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserStopTest, testing::ValuesIn(kStopCases),
                         miravex_test::CaseName());

// libxml2's push parser looks for the end of the internal subset with a scan
// that quotes and comments inside processing instructions mislead.
TEST(XMLParserSubsetTest, ProcessingInstructionsInTheSubsetDoNotEndIt) {
  // A subset that begins before 256 KiB, where the text used to be cut in
  // two, and a processing instruction in it whose "]>" straddles the cut.
  const std::string acrossTheCut = "<!--" + std::string(200000, 'x') + "--><!DOCTYPE r [<?pi ";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Apostrophe", "<!DOCTYPE r [<?pi don't?>]><r/>"},
      {"Quote", "<!DOCTYPE r [<?pi say \"?><!ENTITY e 'E'>]><r>&e;</r>"},
      {"CommentOpening", "<!DOCTYPE r [<?pi <!-- ?>]><r/>"},
      {"EndOfSubset", "<!DOCTYPE r [<?pi ]> ?>]><r/>"},
      {"EndOfSubsetAcrossTheCut",
       acrossTheCut + std::string(262140 - acrossTheCut.size(), ' ') + "]>]>]>]> ?>]><r/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Parse(c.text);
    EXPECT_EQ(parsed.result, S_OK) << FirstFatal(parsed);
  }
}

// ---------------------------------------------------------------------------
// Internal entities, expanded by the builder in attribute values

struct DomCase {
  const char* name;
  std::string text;
  std::string expected;  // the picture, or "FAIL"
};

void PrintTo(const DomCase& c, std::ostream* os) { *os << c.name; }

class XMLParserEntityTest : public testing::TestWithParam<DomCase> {};

TEST_P(XMLParserEntityTest, ExpandsAsXmlSays) {
  EXPECT_EQ(Parse(GetParam().text).picture, GetParam().expected);
}

const DomCase kEntityCases[] = {
    {"WhiteSpaceOfAReplacementTextBecomesSpaces",
     "<!DOCTYPE r [<!ENTITY e \"a&#10;b&#9;c&#13;d\">]><r a=\"&e;\" b=\"x&#10;y\"/>",
     "<r a=\"a b c d\" b=\"x\ny\"></r>"},
    {"NestedReferences", "<!DOCTYPE r [<!ENTITY f \"F\"><!ENTITY e \"[&f;]\">]><r a=\"&e;-&e;\"/>",
     "<r a=\"[F]-[F]\"></r>"},
    {"AmpersandsAndCharacterReferences",
     "<!DOCTYPE r [<!ENTITY e \"v&amp;w&#38;#60;&#38;#x263A;\">]><r a=\"&e;!&amp;&#38;&#x26;\"/>",
     "<r a=\"v&w<\xE2\x98\xBA!&&&\"></r>"},
    {"NamespaceDeclarationValue", "<!DOCTYPE r [<!ENTITY u \"urn:&amp;x\">]><r xmlns:p=\"&u;\"/>",
     "<r xmlns:p=\"urn:&x\"></r>"},
    {"AttributesInsideAnEntityText",
     "<!DOCTYPE r [<!ENTITY f \"F\"><!ENTITY e \"<a b='&f;&amp;'>&f;</a>\">]><r>&e;&e;</r>",
     "<r><a b=\"F&\">\"F\"</a><a b=\"F&\">\"F\"</a></r>"},
    {"LessThanFromAnEntityInAnAttribute", "<!DOCTYPE r [<!ENTITY e \"<\">]><r a=\"&e;\"/>", "FAIL"},
    {"LessThanFromACharacterReferenceInAnEntity",
     "<!DOCTYPE r [<!ENTITY e \"&#38;#60;\">]><r a=\"&e;\"/>", "<r a=\"<\"></r>"},
    {"EntityLoop", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r x=\"&a;\"/>", "FAIL"},
    // Sections 2.11 and 4.5: a CR from a character reference in an entity's
    // text is no line end of the document.
    {"CarriageReturnFromAReferenceInAnEntityStaysInContent",
     "<!DOCTYPE r [<!ENTITY e \"a&#13;b&#13;&#10;c\">]><r>&e;<b c=\"&e;\">&e;</b></r>",
     "<r>\"a\rb\r\nc\"<b c=\"a b  c\">\"a\rb\r\nc\"</b></r>"},
    {"CarriageReturnInATagOfAnEntityText",
     "<!DOCTYPE r [<!ENTITY e \"<a b='&#13;x' c='>&#13;'&#13;d='&#13;'>&#13;</a>\">]><r>&e;</r>",
     "<r><a b=\" x\" c=\"> \" d=\" \">\"\r\"</a></r>"},
    {"CarriageReturnInAnEntityInsideAnEntity",
     "<!DOCTYPE r [<!ENTITY f \"&#13;\"><!ENTITY e \"<a>&f;</a>&f;\">]><r>&e;</r>",
     "<r><a>\"\r\"</a>\"\r\"</r>"},
    // Section 3.3.3: a value of a declared type other than CDATA loses the
    // spaces at its ends and keeps one of each run, wherever they come from.
    {"TokenizedValueFromAnEntity",
     "<!DOCTYPE r [<!ATTLIST r t NMTOKENS #IMPLIED c CDATA #IMPLIED><!ENTITY s \" x  y \">]>"
     "<r t=\"&s;&#32;z&s;\" c=\"&s;\"/>",
     "<r t=\"x y z x y\" c=\" x  y \"></r>"},
    {"TokenizedDefaultFromAnEntity",
     "<!DOCTYPE r [<!ENTITY s \" x  y \"><!ATTLIST r t NMTOKENS \"&s;\">]><r/>",
     "<r t=\"x y\"></r>"},
    {"TokenizedValueOfAPrefixedName",
     "<!DOCTYPE p:r [<!ATTLIST p:r p:i ID #IMPLIED><!ENTITY s \" id1 \">]>"
     "<p:r xmlns:p=\"urn:p\" p:i=\"&s;\"/>",
     "<p:r xmlns:p=\"urn:p\" p:i=\"id1\"></p:r>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserEntityTest, testing::ValuesIn(kEntityCases),
                         miravex_test::CaseName());

// ---------------------------------------------------------------------------
// Internal entities in content, whose text libxml2 parses once

struct ReplayCase {
  const char* name;
  std::string dtd;
  std::string withReferences;
  std::string writtenOut;  // the same content, the references replaced
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

class XMLParserEntityReplayTest : public testing::TestWithParam<ReplayCase> {};

// Every reference after the first gives the nodes the first one gave: the
// document is the one with the entities' markup written out.
TEST_P(XMLParserEntityReplayTest, EveryReferenceGivesTheTextWrittenOut) {
  const Parsed referenced =
      Parse("<!DOCTYPE r [" + GetParam().dtd + "]>" + GetParam().withReferences);
  const Parsed writtenOut = Parse(GetParam().writtenOut);
  ASSERT_EQ(writtenOut.result, S_OK) << FirstFatal(writtenOut);
  EXPECT_EQ(referenced.result, S_OK) << FirstFatal(referenced);
  EXPECT_EQ(referenced.picture, writtenOut.picture);
}

const ReplayCase kReplayCases[] = {
    {"EveryKindOfNode",
     "<!ENTITY e \"t<a x='1' y='&#38;amp;'>in<![CDATA[c]]><!--m--><?p d?></a>\">",
     "<r>&e;<b>&e;</b>&e;</r>",
     "<r>t<a x='1' y='&amp;'>in<![CDATA[c]]><!--m--><?p d?></a><b>t<a x='1' y='&amp;'>in<![CDATA["
     "c]]><!--m--><?p d?></a></b>t<a x='1' y='&amp;'>in<![CDATA[c]]><!--m--><?p d?></a></r>"},
    {"TextsJoinTheTextAround", "<!ENTITY e \"b<i/>c\">", "<r>a&e;&e;d</r>",
     "<r>ab<i/>cb<i/>cd</r>"},
    {"TextOnly", "<!ENTITY e \"xy\">", "<r>&e;-&e;<s>&e;</s></r>", "<r>xy-xy<s>xy</s></r>"},
    {"Nested", "<!ENTITY f \"<f/>&amp;\"><!ENTITY e \"<e>&f;</e>&f;\"><!ENTITY g \"&e;&f;&e;\">",
     "<r>&f;&e;&g;&g;&e;</r>",
     "<r><f/>&amp;<e><f/>&amp;</e><f/>&amp;<e><f/>&amp;</e><f/>&amp;<f/>&amp;<e><f/>&amp;</e><f/>"
     "&amp;<e><f/>&amp;</e><f/>&amp;<f/>&amp;<e><f/>&amp;</e><f/>&amp;<e><f/>&amp;</e><f/>&amp;</"
     "r>"},
    {"FirstReferencedInsideAnother", "<!ENTITY f \"<f/>\"><!ENTITY e \"<e>&f;</e>\">",
     "<r>&e;&f;&e;</r>", "<r><e><f/></e><f/><e><f/></e></r>"},
    {"FirstReferencedInAnAttribute", "<!ENTITY e \"v\">", "<r a='&e;'>&e;&e;</r>",
     "<r a='v'>vv</r>"},
    {"DefaultsOfTheElementsInside", "<!ATTLIST a d CDATA 'def'><!ENTITY e \"<a/><a d='w'/>\">",
     "<r>&e;&e;</r>", "<r><a d='def'/><a d='w'/><a d='def'/><a d='w'/></r>"},
    {"PrefixesBoundAround", "<!ENTITY e \"<p:a p:x='1'/>\">",
     "<r xmlns:p='urn:p'>&e;<s xmlns:p='urn:q'>&e;</s></r>",
     "<r xmlns:p='urn:p'><p:a p:x='1'/><s xmlns:p='urn:q'><p:a p:x='1'/></s></r>"},
    {"PrefixesDeclaredInside", "<!ENTITY e \"<p:a xmlns:p='urn:p'><p:b/></p:a>\">", "<r>&e;&e;</r>",
     "<r><p:a xmlns:p='urn:p'><p:b/></p:a><p:a xmlns:p='urn:p'><p:b/></p:a></r>"},
    {"CarriageReturns", "<!ENTITY e \"<a>&#38;#13;</a>&#13;\">", "<r>&e;&e;</r>",
     "<r><a>&#13;</a>&#13;<a>&#13;</a>&#13;</r>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserEntityReplayTest, testing::ValuesIn(kReplayCases),
                         miravex_test::CaseName());

// A reference where a prefix that the text uses is not bound is read by
// libxml2 again, which reports it, as it does the first time.
TEST(XMLParserEntityReplayTest, AnUnboundPrefixIsReportedAtEachReference) {
  const Parsed parsed =
      Parse("<!DOCTYPE r [<!ENTITY e \"<p:a/>\">]><r><s xmlns:p='urn:p'>&e;</s>&e;<t>&e;</t></r>");
  EXPECT_EQ(parsed.result, S_OK) << FirstFatal(parsed);
  EXPECT_EQ(parsed.errors.size(), 2u);
}

// The limits hold for the nodes a reference gives, however it gives them.
TEST(XMLParserEntityReplayTest, TheLimitsHoldForEveryReference) {
  std::string deep;
  for (int i = 0; i < 254; ++i) deep += "<d>";
  const Parsed tooDeep = Parse("<!DOCTYPE r [<!ENTITY x \"<a><b/></a>\">]><r>&x;" + deep + "&x;");
  EXPECT_EQ(FirstFatal(tooDeep), "elements nested deeper than 256 levels at 1:812");

  std::string namespaces;
  for (int i = 0; i < 200; ++i) namespaces += " xmlns:p" + std::to_string(i) + "='urn:x'";
  std::string more;
  for (int i = 0; i < 57; ++i) more += " xmlns:q" + std::to_string(i) + "='urn:x'";
  const Parsed tooManyNamespaces = Parse("<!DOCTYPE r [<!ENTITY x \"<a" + more + "/>\">]><r>&x;<s" +
                                         namespaces + ">&x;</s></r>");
  EXPECT_EQ(FirstFatal(tooManyNamespaces).substr(0, 45),
            "more than 256 namespace declarations in scope");

  // 10^7 elements from 60 bytes of references: the budget stops it early.
  std::string bomb = "<!DOCTYPE r [<!ENTITY l0 \"<a/>\">";
  for (int i = 1; i <= 7; ++i) {
    bomb += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&l" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  const Parsed expanded = Parse(bomb + "]><r>&l7;&l7;</r>");
  EXPECT_EQ(expanded.result, E_FAIL);
}

// ---------------------------------------------------------------------------
// Bytes and line ends

struct BytesCase {
  const char* name;
  std::string text;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class XMLParserUtf8Test : public testing::TestWithParam<BytesCase> {};

TEST_P(XMLParserUtf8Test, NotUtf8IsRefused) {
  const Parsed parsed = Parse(GetParam().text);
  EXPECT_EQ(parsed.result, E_FAIL);
  EXPECT_EQ(parsed.picture, "FAIL");
}

const BytesCase kNotUtf8Cases[] = {
    {"OverlongTwoBytesInCData", "<a><![CDATA[\xC0\xBC]]></a>"},
    {"OverlongThreeBytesInCData", "<a><![CDATA[\xE0\x80\xBC]]></a>"},
    {"OverlongFourBytesInCData", "<a><![CDATA[\xF0\x80\x80\xBC]]></a>"},
    {"OverlongInText", "<a>\xC1\xBF</a>"},
    {"OverlongInAttribute", "<a b=\"\xE0\x9F\xBF\"/>"},
    {"OverlongInComment", "<a><!--\xC0\xBC--></a>"},
    {"OverlongInProcessingInstruction", "<a><?p \xC0\xBC?></a>"},
    {"SurrogateInCData", "<a><![CDATA[\xED\xA0\x80]]></a>"},
    {"LowSurrogateInText", "<a>\xED\xBF\xBF</a>"},
    {"AboveU10FFFFInCData", "<a><![CDATA[\xF4\x90\x80\x80]]></a>"},
    {"LeadByteF5", "<a>\xF5\x80\x80\x80</a>"},
    {"TruncatedInCData", "<a><![CDATA[\xE2\x82]]></a>"},
    {"TruncatedAtTheEnd", "<a/>\xE2\x82"},
    {"StrayContinuationByte", "<a>\x80</a>"},
    {"Latin1InAName", "<caf\xE9/>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserUtf8Test, testing::ValuesIn(kNotUtf8Cases),
                         miravex_test::CaseName());

TEST(XMLParserUtf8Test, TheRefusalSaysWhere) {
  const Parsed parsed = Parse("<a>\n<b>\xC3\xA9\xC0\xBC</b></a>");
  EXPECT_EQ(FirstFatal(parsed), "text is not well-formed UTF-8 at 2:5");
}

TEST(XMLParserUtf8Test, EveryEdgeOfTheCodeSpaceIsRead) {
  // U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFD, U+10000, U+10FFFF.
  const std::string edges =
      "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80"
      "\xF4\x8F\xBF\xBF";
  EXPECT_EQ(Parse("\xEF\xBB\xBF<a b=\"" + edges + "\">" + edges + "<![CDATA[" + edges + "]]></a>")
                .picture,
            "<a b=\"" + edges + "\">\"" + edges + "\"[" + edges + "]</a>");
}

TEST(XMLParserLineEndTest, NormalisedEverywhere) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"CData", "<a><![CDATA[x\r\ny\rz\r\r\n]]></a>", "<a>[x\ny\nz\n\n]</a>"},
      {"CDataEndingInCR", "<a><![CDATA[x\r]]></a>", "<a>[x\n]</a>"},
      {"Text", "<a>x\r\ny\rz</a>", "<a>\"x\ny\nz\"</a>"},
      {"Comment", "<a><!--x\r\ny\r--></a>", "<a>{x\ny\n}</a>"},
      {"ProcessingInstruction", "<a><?p x\r\ny\r?></a>", "<a>?p \"x\ny\n\"?</a>"},
      {"Attribute", "<a b=\"x\r\ny\rz\"/>", "<a b=\"x y z\"></a>"},
      {"EntityText", "<!DOCTYPE a [<!ENTITY e \"x\r\ny\">]><a>&e;</a>", "<a>\"x\ny\"</a>"},
      {"CharacterReferenceStays", "<a>x&#13;\ny</a>", "<a>\"x\r\ny\"</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text).picture, c.expected);
  }
}

// libxml2 takes a long text in pieces; a CR and its LF may fall in two.
TEST(XMLParserLineEndTest, NormalisedAcrossSlices) {
  std::string raw;
  std::string normalised;
  for (int i = 0; i < 400000; ++i) {  // 1.2 MB: CR LF meets every piece's edge
    raw += "x\r\n";
    normalised += "x\n";
  }
  raw += '\r';
  normalised += '\n';
  const std::string picture = Parse("<a><![CDATA[" + raw + "]]>" + raw + "</a>").picture;
  const std::string expected = "<a>[" + normalised + "]\"" + normalised + "\"</a>";
  // Megabyte strings are compared without printing them.
  const auto differ =
      std::mismatch(picture.begin(), picture.end(), expected.begin(), expected.end());
  EXPECT_TRUE(picture == expected)
      << "pictures differ from byte " << (differ.first - picture.begin()) << " of "
      << picture.size() << ": "
      << picture.substr(static_cast<std::size_t>(differ.first - picture.begin()), 20);
}

// ---------------------------------------------------------------------------
// Allocation failure

// Every allocation of a parse that expands entities in content and attribute
// values, reads a parameter entity and normalises line ends, and of one that
// is refused, is made to fail in turn: the parse fails with no document, or
// gives exactly the document it gives with memory to spare.
TEST(XMLParserAllocationTest, EachFailedAllocationFailsTheParseCleanly) {
  const std::string text =
      "<!DOCTYPE r [<!ENTITY e \"a&#10;&#13;<b c='&amp;'/>\"><!ENTITY % p \"<!ENTITY f "
      "'F'>\">%p;]>\r\n"
      "<r a=\"&f;&amp;\">&e;&e;<![CDATA[x\r\ny]]><d" +
      Attributes(257) + "/></r>";
  ASSERT_EQ(Parse(text).picture, "FAIL");
  const std::string accepted = text.substr(0, text.find("<d ")) + "</r>";
  const std::string picture = Parse(accepted).picture;
  ASSERT_NE(picture, "FAIL");

  QELIXMLDOMDocumentBuilder_var builder;
  QELIXMLSAXFactory_var factory;
  ASSERT_EQ(CreateQELIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM), S_OK);
  ASSERT_EQ(CreateQELIXMLSAXFactory(factory, CLSID_XML4C_SAX), S_OK);
  QELListValQELUnicodeString names;
  QELListValQELUnicodeString values;
  names.Append("QELDoValidation");
  values.Append("false");
  const struct {
    const std::string& text;
    const std::string expected;  // "FAIL" when refused whatever memory there is
  } runs[] = {{text, "FAIL"}, {accepted, picture}};
  for (const auto& run : runs) {
    QELIXMLInputSource_var source;
    ASSERT_EQ(factory->CreateInputSource(QELUnicodeString(run.text.data(), run.text.size()), "toto",
                                         source),
              S_OK);
    auto* recorder = new FatalRecorder;
    QELISAXErrorHandler_var handler(recorder);
    recorder->Release();
    QELISAXEntityResolver_var resolver(nullptr);
    for (int n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      QELIDOMDocument_var document;
      gAllocations = 0;
      gFailAt = n;
      const long result = builder->Parse(source, document, names, values, resolver, handler);
      gFailAt = 0;
      const bool injected = gAllocations >= n;
      if (result >= 0) {
        EXPECT_EQ(Describe(*document), run.expected);
      } else {
        EXPECT_TRUE(result == E_OUTOFMEMORY || result == E_FAIL) << result;
        EXPECT_FALSE(document);
        EXPECT_TRUE(injected || run.expected == "FAIL") << "failed with memory to spare";
      }
      if (!injected) break;
      ASSERT_LT(n, 100000);
    }
  }
}

}  // namespace
