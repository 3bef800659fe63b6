// SPDX-License-Identifier: MIT
// The parser's work on hostile input, counted in libxml2's allocations, which
// counting wrappers see (FailingAllocation.cpp): a number that grows with
// the work and, unlike a time, is the same on every machine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "FailingAllocation.h"
#include "ParseHelpers.h"

namespace {

using miravex_test::FailMode;
using miravex_test::Heap;
using miravex_test::ParseText;
using miravex_test::Trial;

// Entities ten references wide that refer to one another in a loop, with
// `firstOfL1` the first reference of l1, which fails the parse as soon as
// libxml2 reaches it, and `use` referencing l3 (after the subset's end).
std::string LoopingEntities(const std::string& firstOfL1, const std::string& use) {
  std::string dtd = "<!DOCTYPE r [<!ENTITY l0 'lol'><!ENTITY l1 '" + firstOfL1;
  for (int i = 0; i < 8; ++i) dtd += "&l0;";
  dtd += "&l2;'><!ENTITY l2 '&l1;&l1;&l9;";
  for (int i = 0; i < 7; ++i) dtd += "&l1;";
  dtd += "'>";
  for (int n = 3; n <= 8; ++n) {
    dtd += "<!ENTITY l" + std::to_string(n) + " '";
    for (int i = 0; i < 10; ++i) dtd += "&l" + std::to_string(n - 1) + ";";
    dtd += "'>";
  }
  dtd += "<!ENTITY l9 '&l8;&l8;&l8;&l6;";
  for (int i = 0; i < 6; ++i) dtd += "&l8;";
  return dtd + "'>" + use;
}

struct WorkCase {
  const char* name;
  std::string text;
};

void PrintTo(const WorkCase& c, std::ostream* out) { *out << c.name; }

// Where libxml2 checks an attribute value's references, and how the check
// first fails: at a reference to an undeclared entity, or at libxml2's
// bound on nesting, which the loop reaches.
const WorkCase kLoopCases[] = {
    {"UndeclaredInAStartTag", LoopingEntities("&l0.;", "]><r a='&l3;'/>")},
    {"UndeclaredInADefault", LoopingEntities("&l0.;", "<!ATTLIST r a CDATA '&l3;'>]><r/>")},
    {"UndeclaredInAnEntitysMarkup",
     LoopingEntities("&l0.;", "<!ENTITY x \"<a b='&l3;'/>\">]><r>&x;</r>")},
    {"NestedTooDeepInAStartTag", LoopingEntities("&l0;", "]><r a='&l3;'/>")},
    {"NestedTooDeepInADefault", LoopingEntities("&l0;", "<!ATTLIST r a CDATA '&l3;'>]><r/>")},
};

class ParserWorkTest : public testing::TestWithParam<WorkCase> {};

// libxml2 goes on checking an attribute value's references after the check
// has failed; where they loop, that took 20 million of its allocations (and
// seconds) for each of these texts of some 550 bytes. The parse ends with
// the failure, in a few hundred.
TEST_P(ParserWorkTest, AnAttributeValuesLoopingEntitiesFailAtOnce) {
  const std::string& text = GetParam().text;
  Trial count(Heap::kLibxml2, 0, FailMode::kOnce);
  QELIDOMDocument_var document;
  EXPECT_EQ(count([&] { return ParseText(text, document); }), E_FAIL);
  EXPECT_FALSE(document);
  EXPECT_LT(count.counted(), 2000) << text.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserWorkTest, testing::ValuesIn(kLoopCases),
                         miravex_test::CaseName());

}  // namespace
