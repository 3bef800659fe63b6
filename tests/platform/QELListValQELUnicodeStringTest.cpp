// SPDX-License-Identifier: MIT
// Tests of QELListValQELUnicodeString.
#include "QELListValQELUnicodeString.h"

#include <gtest/gtest.h>

namespace {

// Checks that the string list keeps its own copies in the order of appending, at positions counted
// from 1, and that a copied list shares nothing with its source.
TEST(QELListValQELUnicodeStringTest, AppendsCopiesInOrderAtPositionsFromOne) {
  QELListValQELUnicodeString list;
  EXPECT_EQ(list.Size(), 0);
  QELUnicodeString text("first");
  list.Append(text);
  list.Append(QELUnicodeString("second"));
  text = "changed";
  ASSERT_EQ(list.Size(), 2);
  EXPECT_TRUE(list[1] == "first");
  EXPECT_TRUE(list[2] == "second");
}

TEST(QELListValQELUnicodeStringTest, CopiesAreIndependent) {
  QELListValQELUnicodeString list;
  list.Append(QELUnicodeString("a"));
  QELListValQELUnicodeString copy(list);
  copy.Append(QELUnicodeString("b"));
  // Assigns through the reference that operator[] returns; the source list must still read "a".
  copy[1] = "z";
  EXPECT_EQ(list.Size(), 1);
  EXPECT_TRUE(list[1] == "a");
  list.RemoveAll();
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(copy.Size(), 2);
}

}  // namespace
