// SPDX-License-Identifier: MIT
// Locate from a start position, one table over every list type: the record
// lists search by value or by name, the handle lists ask each stored
// component whether it equals the probe.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "CaseName.h"
#include "HandleFixture.h"
#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"
#include "QELListValSSOCredential.h"
#include "QELListValSSOCredentialDescriptor.h"

namespace {

using miravex_test::MockCredentialComponent;
using miravex_test::MockDescriptorComponent;
using miravex_test::ScriptedMaker;

// A list of one-letter names, a probe and where the search starts.
struct Search {
  const char* name;
  // Read up to its terminating null, so the letter at index i becomes position i + 1: "aba" puts a
  // at positions 1 and 3 and b at 2.
  const char* names;  // one credential per letter, in order
  const char* probe;
  // Positions count from 1; the rows expect a start below 1 to act as 1 and a start beyond the
  // last position to find nothing.
  int start;
  // A position counted from the front of the list, not from start; 0 stands for no match.
  int expected;
};

// Each of the 25 rows runs against four list types, 100 cases in all, so a new row must hold for
// searches by value, by name and by handle alike.
const Search kSearches[] = {
    {"StartAtMinimumCountsAsOne", "aba", "a", INT_MIN, 1},
    {"StartAtMinusOneCountsAsOne", "aba", "a", -1, 1},
    {"StartAtZeroCountsAsOne", "aba", "a", 0, 1},
    {"StartAtOneFindsTheFirst", "aba", "a", 1, 1},
    {"StartPastTheFirstFindsTheNext", "aba", "a", 2, 3},
    {"StartOnAMatchFindsIt", "aba", "a", 3, 3},
    {"StartPastTheLastFindsNothing", "aba", "a", 4, 0},
    {"StartAtMaximumFindsNothing", "aba", "a", INT_MAX, 0},
    {"NoMatchAfterTheStart", "aba", "b", 3, 0},
    {"MatchInTheMiddle", "aba", "b", 1, 2},
    {"CaseCounts", "aba", "A", 1, 0},
    {"EmptyProbeMatchesNoName", "aba", "", 1, 0},
    {"SecondOfFourFromTwo", "abab", "a", 2, 3},
    {"SecondOfFourFromThree", "abab", "a", 3, 3},
    {"NothingAfterTheLastA", "abab", "a", 4, 0},
    {"FirstBOfFour", "abab", "b", 1, 2},
    {"StartOneBeyondTheEnd", "abab", "b", 5, 0},
    {"AbsentName", "abab", "c", 1, 0},
    {"StartFarBeyondTheEnd", "abab", "a", 100, 0},
    {"FirstMatchSecondFromMinimum", "baa", "a", INT_MIN, 2},
    {"FirstMatchSecondFromMinusOne", "baa", "a", -1, 2},
    {"FirstMatchSecondFromZero", "baa", "a", 0, 2},
    {"LastFromThree", "baa", "a", 3, 3},
    {"PastTheEndOfThree", "baa", "a", 4, 0},
    {"FirstMatchSecondFromMaximum", "baa", "a", INT_MAX, 0},
};

// Holds references only, so the makers of the fixture must outlive it; it hands those protected
// members to free functions.
struct Makers {
  ScriptedMaker<MockCredentialComponent>& credentials;
  ScriptedMaker<MockDescriptorComponent>& descriptors;
};

// The owner follows from the name, so a probe built here equals a stored credential exactly when
// their names match.
QELSSOCredential Named(const std::string& name) {
  QELSSOCredential c;
  c.SetCredentialName(name.c_str());
  c.SetOwner(("owner of " + name).c_str());
  return c;
}

// What each stored handle's component answers the probe: equal (1) where
// its letter is the probe.
std::vector<int> Answers(const Search& s) {
  std::vector<int> answers;
  // The whole probe is compared with a one-letter string: "aba" with probe "a" gives 1, 0, 1,
  // while "A" and the empty probe give only zeros.
  for (const char* n = s.names; *n; ++n) answers.push_back(std::string(1, *n) == s.probe ? 1 : 0);
  return answers;
}

// The makers go unused here; the parameter keeps the signature that Row::locate needs.
int InValueList(Makers&, const Search& s) {
  QELListValQELSSOCredential list;
  for (const char* n = s.names; *n; ++n) list.Append(Named(std::string(1, *n)));
  // The cast makes the search run on a const list, which a plain call on the local variable would
  // not do.
  return static_cast<const QELListValQELSSOCredential&>(list).Locate(Named(s.probe), s.start);
}

// Searches with the bare name, so the owner that Named sets plays no part in the match.
int InListHandle(Makers&, const Search& s) {
  QELListOfQELSSOCredential list;
  for (const char* n = s.names; *n; ++n) list.Append(Named(std::string(1, *n)));
  return list.Locate(s.probe, s.start);
}

int InCredentialHandles(Makers& makers, const Search& s) {
  QELListValSSOCredential list;
  // Appends one handle per answer, and each stored clone gives its scripted answer whatever probe
  // it is asked about.
  miravex_test::FillWithAnswers<MockCredentialComponent, SSOCredential>(makers.credentials, list,
                                                                        Answers(s));
  // The probe carries no letter because the scripted answers already encode it. With answers 1, 0,
  // 1 and start 2, the first position is skipped and the result is 3.
  return list.Locate(SSOCredential(), s.start);
}

int InDescriptorHandles(Makers& makers, const Search& s) {
  QELListValSSOCredentialDescriptor list;
  miravex_test::FillWithAnswers<MockDescriptorComponent, SSOCredentialDescriptor>(
      makers.descriptors, list, Answers(s));
  return list.Locate(SSOCredentialDescriptor(), s.start);
}

struct Row {
  std::string name;
  int (*locate)(Makers&, const Search&);
  Search search;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row;
// without it a failing case would print the bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<Row> Rows() {
  const struct {
    const char* name;
    int (*locate)(Makers&, const Search&);
  } lists[] = {
      {"ValueList", InValueList},
      {"ListHandle", InListHandle},
      {"CredentialHandles", InCredentialHandles},
      {"DescriptorHandles", InDescriptorHandles},
  };
  std::vector<Row> rows;
  for (const auto& list : lists) {
    // Joins list and search names, as in "ValueList_StartAtZeroCountsAsOne", so that a failure
    // tells both the list type and the row.
    for (const Search& s : kSearches)
      rows.push_back({std::string(list.name) + "_" + s.name, list.locate, s});
  }
  return rows;
}

class LocateTest : public miravex_test::HandleFixture, public testing::WithParamInterface<Row> {};

TEST_P(LocateTest, FindsTheFirstMatchFromTheStartPosition) {
  Makers makers{_credentials, _descriptors};
  // The list lives inside the called function and is gone when it returns, before TearDown checks
  // that no component is still alive.
  EXPECT_EQ(GetParam().locate(makers, GetParam().search), GetParam().search.expected);
}

INSTANTIATE_TEST_SUITE_P(AllLists, LocateTest, testing::ValuesIn(Rows()), miravex_test::CaseName());

}  // namespace
