// SPDX-License-Identifier: MIT
// Positions at the edges of the credential lists: where RemoveValue starts,
// and positions outside 1..Size(), which debug builds stop at.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"

namespace {

// Builds short lists of named credentials and checks them at their edges. The first test removes
// by value from a value list and from a list handle and expects both to take the earliest match.
// The second, built only when NDEBUG is not defined, makes calls at positions just outside a list
// and expects each to end the process with a message.
QELSSOCredential Named(const char* name) {
  QELSSOCredential c;
  c.SetCredentialName(name);
  return c;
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
  // Removing the first "a" leaves "ba", so the other one is at 2; had the last one gone, "ab"
  // would give 1.
  EXPECT_EQ(values.Locate(Named("a"), 1), 2);
  EXPECT_EQ(handle.Locate("a", 1), 2);
}

#ifndef NDEBUG
TEST(PositionsDeathTest, PositionsOutsideTheListStopDebugBuilds) {
  const struct {
    const char* what;
    // Each call builds its own list, so no case depends on another.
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
    // The call runs in a child process, so the test goes on to the next case afterwards; the text
    // is matched against what the child writes to stderr.
    EXPECT_DEATH(c.call(), "position out of range");
  }
}
#endif

}  // namespace
