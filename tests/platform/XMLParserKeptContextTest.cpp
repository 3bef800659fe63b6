// SPDX-License-Identifier: MIT
// Tests of the parser context that each thread keeps between its parses:
// nothing of one document (its entities, attribute defaults, namespaces,
// names, document type, a stop half-way) reaches the next parse on the same
// thread, whether its source is a copy or names common names (whose
// dictionary the thread may keep too), and a parse from inside another's
// callback gets a context of its own.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "ParseHelpers.h"
#include "QELIXMLDOMDocumentBuilder.h"

namespace {

using miravex_test::Describe;
using miravex_test::ParseText;
using miravex_test::Utf8;

// Everything a parse gives: its result, the document's picture and every
// diagnostic, in order.
struct Outcome {
  long result = E_FAIL;
  std::string picture = "FAIL";
  std::vector<std::string> diagnostics;  // "fatal: message at line:column"

  bool operator==(const Outcome& other) const {
    return result == other.result && picture == other.picture && diagnostics == other.diagnostics;
  }
};

void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << outcome.result << " " << outcome.picture;
  for (const std::string& diagnostic : outcome.diagnostics) *os << "\n  " << diagnostic;
}

// Records every diagnostic, and runs `during` at each one, inside the parse.
class Recorder : public QELISAXErrorHandler {
 public:
  explicit Recorder(std::vector<std::string>& diagnostics, std::function<void()> during)
      : _diagnostics(diagnostics), _during(std::move(during)) {}
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<QELISAXErrorHandler>(this, IID_QELISAXErrorHandler, iid, object);
  }
  long warning(const QELUnicodeString& message, int line, int column,
               const QELUnicodeString&) override {
    return Record("warning", message, line, column);
  }
  long error(const QELUnicodeString& message, int line, int column,
             const QELUnicodeString&) override {
    return Record("error", message, line, column);
  }
  long fatalError(const QELUnicodeString& message, int line, int column,
                  const QELUnicodeString&) override {
    return Record("fatal", message, line, column);
  }

 private:
  long Record(const char* level, const QELUnicodeString& message, int line, int column) {
    _diagnostics.push_back(std::string(level) + ": " + Utf8(message) + " at " +
                           std::to_string(line) + ":" + std::to_string(column));
    if (_during) _during();
    return S_OK;
  }

  std::vector<std::string>& _diagnostics;
  std::function<void()> _during;
};

// The common names of the in-place sources: some documents below use only
// these, others more.
constexpr const char* kCommonNames[] = {"r", "a", "b", "i", "p:r", nullptr};

// The two kinds of source each case is parsed from: a copy, and the text in
// place naming kCommonNames.
const struct SourceKind {
  const char* name;
  const char* const* commonNames;
} kSourceKinds[] = {{"copy", nullptr}, {"in place with common names", kCommonNames}};

Outcome Parse(const std::string& text, const char* const* commonNames,
              std::function<void()> during = {}) {
  Outcome outcome;
  auto* recorder = new Recorder(outcome.diagnostics, std::move(during));
  QELISAXErrorHandler_var handler(recorder);  // takes its own reference
  recorder->Release();
  QELIDOMDocument_var document;
  outcome.result = ParseText(text, document, handler, nullptr, commonNames);
  if (document) outcome.picture = Describe(*document);
  return outcome;
}

// The outcome of `parses` on a thread of their own, one that has not parsed
// before: the last one's.
Outcome OnNewThread(const std::vector<std::string>& parses,
                    const char* const* commonNames = nullptr) {
  Outcome last;
  std::thread([&] {
    for (const std::string& text : parses) last = Parse(text, commonNames);
  }).join();
  return last;
}

// `<r><e0/><e1/>...</r>`: a document of `count` distinct element names
// besides r's.
std::string DistinctNames(int count) {
  std::string text = "<r>";
  for (int i = 0; i < count; ++i) text += "<e" + std::to_string(i) + "/>";
  return text + "</r>";
}

struct AfterCase {
  const char* name;
  std::string before;  // parsed first on the thread
  std::string text;    // then parsed as on a thread of its own
  bool parses;         // whether `text` parses
};

void PrintTo(const AfterCase& c, std::ostream* os) { *os << c.name; }

const AfterCase kAfterCases[] = {
    {"entity_declared_before", "<!DOCTYPE r [<!ENTITY e \"from before\">]><r>&e;</r>", "<r>&e;</r>",
     false},
    {"entity_declared_through_a_parameter_entity_before",
     "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'from before'>\"> %p;]><r>&e;</r>", "<r>&e;</r>",
     false},
    {"entity_text_recorded_before", "<!DOCTYPE r [<!ENTITY e \"<a b='1'/>\">]><r>&e;&e;</r>",
     "<!DOCTYPE r [<!ENTITY e \"<c/>\">]><r>&e;&e;</r>", true},
    {"attribute_default_before", "<!DOCTYPE r [<!ATTLIST r a CDATA \"default\">]><r/>", "<r/>",
     true},
    {"tokenized_attribute_before", "<!DOCTYPE r [<!ATTLIST r a NMTOKENS #IMPLIED>]><r a=' x '/>",
     "<r a=' x '/>", true},
    {"namespace_in_scope_when_the_text_ended",
     "<p:r xmlns:p=\"urn:before\"><p:a xmlns:q=\"urn:q\">", "<p:r><q:a/></p:r>", true},
    {"namespace_in_scope_when_the_markup_went_wrong",
     "<p:r xmlns:p=\"urn:before\">" + std::string(300, '<') + "</p:r>", "<p:r/>", true},
    {"namespaces_and_elements_open_when_a_limit_stopped_it",
     [] {
       std::string deep;
       for (int i = 0; i < 300; ++i) deep += "<d xmlns:n" + std::to_string(i) + "=\"urn:n\">";
       return deep;
     }(),
     "<r><d/></r>", true},
    {"names_of_the_document_before",
     // Within the names limit, and then a text of more names, most of them
     // the same: they count as the document's own.
     DistinctNames(9000), DistinctNames(10500), false},
    {"names_within_the_limit_twice", DistinctNames(9000), DistinctNames(9500), true},
    {"common_names_only_before", "<r a='1'><b/><i/></r>", "<r><b a='2'/><x/></r>", true},
    {"names_beyond_the_limit_after_common_names_only", "<r><a/></r>", DistinctNames(10001), false},
    {"a_name_besides_the_common_ones_before",
     // One name more than the limit if the name of the document before does
     // not count as the document's own.
     "<r><extra/></r>", "<r><extra/>" + DistinctNames(10000).substr(3), false},
    {"document_type_and_declaration_before",
     "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE before SYSTEM \"before.dtd\" "
     "[<!ELEMENT before ANY>]><before/>",
     "<r>&undeclared;</r>", false},
    {"external_subset_named_before", "<!DOCTYPE r SYSTEM \"before.dtd\"><r/>",
     "<r>&undeclared;</r>", false},
    {"stopped_inside_an_entity_before", "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>",
     "<r>text</r>", true},
    {"not_utf8_before", "<r>\xC3</r>", "<r>\xC3\xA9</r>", true},
};

class XMLParserKeptContextTest : public testing::TestWithParam<AfterCase> {};

// A text parses on a thread that has parsed another document before just as
// on a thread of its own.
TEST_P(XMLParserKeptContextTest, NothingOfTheDocumentBeforeReachesTheNext) {
  const AfterCase& c = GetParam();
  for (const SourceKind& kind : kSourceKinds) {
    SCOPED_TRACE(kind.name);
    const Outcome alone = OnNewThread({c.text}, kind.commonNames);
    ASSERT_EQ(alone.result, c.parses ? S_OK : E_FAIL) << testing::PrintToString(alone);
    // After the document before, and after it twice (whose first parse may
    // leave its dictionary for the second).
    EXPECT_EQ(OnNewThread({c.before, c.text}, kind.commonNames), alone);
    EXPECT_EQ(OnNewThread({c.before, c.before, c.text}, kind.commonNames), alone);
    // And the thread that parsed them both parses the first again alike.
    EXPECT_EQ(OnNewThread({c.before, c.text, c.before}, kind.commonNames),
              OnNewThread({c.before}, kind.commonNames));
  }
}

// Sources that name different lists of common names, one after another on a
// thread, parse as they do alone: a dictionary kept for one list is not
// taken for another.
TEST(XMLParserKeptContextNamesTest, EachSourceParsesAloneWhateverListTheOneBeforeNamed) {
  constexpr const char* kOtherNames[] = {"x", "extra", nullptr};
  // Within the names limit with kCommonNames (extra, x and 9998 more), two
  // beyond it with kOtherNames (r, a, b, i and 9998 more).
  const std::string text = "<r><a/><b/><i/><extra/><x/>" + DistinctNames(9998).substr(3);
  const struct {
    const char* const* names;
    const char* onlyThese;  // a document of those names alone
  } lists[] = {{kCommonNames, "<r><a/></r>"}, {kOtherNames, "<x><extra/></x>"}};
  for (const auto& list : lists) {
    const Outcome alone = OnNewThread({text}, list.names);
    ASSERT_EQ(alone.result, list.names == kCommonNames ? S_OK : E_FAIL);
    std::vector<Outcome> got;
    std::thread([&] {
      for (const auto& before : {lists[0], lists[1], lists[0]}) {
        Parse(before.onlyThese, before.names);
        got.push_back(Parse(text, list.names));
      }
    }).join();
    for (const Outcome& each : got) EXPECT_EQ(each, alone);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XMLParserKeptContextTest, testing::ValuesIn(kAfterCases),
                         miravex_test::CaseName());

// Each diagnostic of a document that parses on after its errors runs another
// parse, from inside the first: each parse gives what it gives alone, and the
// thread parses alike afterwards.
TEST(XMLParserKeptContextNestingTest, AParseFromInsideACallbackHasAContextOfItsOwn) {
  const std::string outer =
      "<!DOCTYPE r [<!ENTITY e \"outer\">]><r><p:a>&e;</p:a><b/><q:c xmlns:n=\"urn:n\"/>&e;</r>";
  const struct {
    const char* name;
    std::string inner;
  } cases[] = {
      {"inner parse that succeeds",
       "<!DOCTYPE i [<!ENTITY e \"inner\">]><i xmlns:p=\"urn:inner\"><p:x>&e;</p:x></i>"},
      {"inner parse that fails", "<i><p:x>&undeclared;</p:x>"},
      {"inner parse with callbacks of its own", outer},
  };
  for (const SourceKind& kind : kSourceKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind.name);
      const Outcome outerAlone = OnNewThread({outer}, kind.commonNames);
      ASSERT_EQ(outerAlone.result, S_OK);
      ASSERT_FALSE(outerAlone.diagnostics.empty()) << "no callback to parse from";
      const Outcome innerAlone = OnNewThread({c.inner}, kind.commonNames);

      std::vector<Outcome> inner;
      int depth = 0;
      Outcome got;
      Outcome afterwards;
      std::thread([&] {
        // Only the outermost parse's callbacks parse, so that nesting ends.
        std::function<void()> parseInside = [&] {
          if (depth > 0) return;
          ++depth;
          inner.push_back(Parse(c.inner, kind.commonNames));
          --depth;
        };
        got = Parse(outer, kind.commonNames, parseInside);
        afterwards = Parse(outer, kind.commonNames);
      }).join();
      EXPECT_EQ(got, outerAlone);
      EXPECT_EQ(afterwards, outerAlone);
      ASSERT_EQ(inner.size(), outerAlone.diagnostics.size());
      for (const Outcome& each : inner) EXPECT_EQ(each, innerAlone);
    }
  }
}

}  // namespace
