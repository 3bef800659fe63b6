// SPDX-License-Identifier: MIT
// Positions at the edges of the credential lists: where Locate starts for
// every start value, and positions outside 1..Size(), which debug builds stop
// at.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"

namespace {

QELSSOCredential Named(const char* name) {
  QELSSOCredential c;
  c.SetCredentialName(name);
  return c;
}

const struct {
  int start;
  int expected;  // the position of the first "a" in "a b a" from there
} kStarts[] = {
    {INT_MIN, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 3}, {3, 3}, {4, 0}, {INT_MAX, 0},
};

TEST(PositionsTest, LocateCountsAStartBelowOneAsOne) {
  QELListValQELSSOCredential values;
  QELListOfQELSSOCredential handle;
  for (const char* name : {"a", "b", "a"}) {
    values.Append(Named(name));
    handle.Append(Named(name));
  }
  for (const auto& c : kStarts) {
    SCOPED_TRACE("from " + std::to_string(c.start));
    EXPECT_EQ(values.Locate(Named("a"), c.start), c.expected);
    EXPECT_EQ(handle.Locate("a", c.start), c.expected);
  }
}

TEST(PositionsTest, RemoveValueSearchesFromTheFirstPosition) {
  QELListValQELSSOCredential values;
  QELListOfQELSSOCredential handle;
  for (const char* name : {"a", "b", "a"}) {
    values.Append(Named(name));
    handle.Append(Named(name));
  }
  EXPECT_EQ(values.RemoveValue(Named("a")), 1);
  EXPECT_EQ(handle.RemoveValue(Named("a")), 1);
  EXPECT_EQ(values.Locate(Named("a"), 1), 2);
  EXPECT_EQ(handle.Locate("a", 1), 2);
}

#ifndef NDEBUG
TEST(PositionsDeathTest, PositionsOutsideTheListStopDebugBuilds) {
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"operator[](0)",
       [] {
         QELListValQELSSOCredential list;
         list.Append(QELSSOCredential());
         list[0];
       }},
      {"operator[](Size() + 1)",
       [] {
         QELListValQELSSOCredential list;
         list.Append(QELSSOCredential());
         list[2];
       }},
      {"const operator[](-1)",
       [] {
         QELListValQELSSOCredential list;
         list.Append(QELSSOCredential());
         static_cast<const QELListValQELSSOCredential&>(list)[-1];
       }},
      {"RemovePosition(0)",
       [] {
         QELListValQELSSOCredential list;
         list.Append(QELSSOCredential());
         list.RemovePosition(0);
       }},
      {"RemovePosition on an empty list",
       [] {
         QELListValQELSSOCredential list;
         list.RemovePosition(1);
       }},
      {"list handle operator[](Size() + 1)",
       [] {
         QELListOfQELSSOCredential handle;
         handle.Append(QELSSOCredential());
         handle[2];
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.call(), "position out of range");
  }
}
#endif

}  // namespace
