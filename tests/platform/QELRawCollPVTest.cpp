// SPDX-License-Identifier: MIT
// Tests of QELRawCollPV: 1-based positions, null pointers, resizing, removal,
// comparison and sorting.
#include "QELRawCollPV.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises a collection of untyped pointers whose positions count from 1. The tests append
// addresses from this array, where each element equals its index, so a stored pointer can be read
// back as a number. Contents turns a collection into such numbers for comparison, and ByValue
// orders pointers by the integers behind them. The collection holds pointers and not the integers,
// so what they point to must outlive its use.
int Values[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// Receives the stored pointers themselves, not addresses of slots as a qsort callback would, and
// reads them without a null check. The subtraction cannot overflow for the small values used here.
int ByValue(const void* a, const void* b) {
  return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

std::vector<int> Contents(const QELRawCollPV& c) {
  std::vector<int> out;
  for (int p = 1; p <= c.Size(); ++p) {
    // A null pointer becomes -1, a value no element of the array has.
    out.push_back(c[p] ? *static_cast<const int*>(c[p]) : -1);
  }
  return out;
}

TEST(QELRawCollPVTest, AppendsAtPositionsFromOneAndAcceptsNull) {
  QELRawCollPV c(100);
  EXPECT_EQ(c.Size(), 0);
  EXPECT_EQ(c.Append(&Values[3]), 1);
  EXPECT_EQ(c.Append(nullptr), 2);
  EXPECT_EQ(c.Append(&Values[5]), 3);
  EXPECT_EQ(Contents(c), (std::vector<int>{3, -1, 5}));
  c[2] = &Values[4];
  EXPECT_EQ(Contents(c), (std::vector<int>{3, 4, 5}));
}

TEST(QELRawCollPVTest, GrowingKeepsThePointersAndNewPositionsAreNull) {
  QELRawCollPV c;
  for (int i = 0; i < 1000; ++i) c.Append(&Values[i % 8]);
  EXPECT_EQ(c.Size(), 1000);
  EXPECT_EQ(c[1000], &Values[999 % 8]);
  // Size with an argument resizes and returns the new size: growing fills with null, shrinking
  // drops the tail, and a negative size counts as zero.
  EXPECT_EQ(c.Size(1002), 1002);
  EXPECT_EQ(c[1001], nullptr);
  EXPECT_EQ(c[1002], nullptr);
  EXPECT_EQ(c.Size(2), 2);
  EXPECT_EQ(Contents(c), (std::vector<int>{0, 1}));
  EXPECT_EQ(c.Size(-1), 0);
}

// The value lists read a long collection through the address of its first
// slot: the positions are one array, whatever grew, moved or removed them.
TEST(QELRawCollPVTest, PositionsAreOneArray) {
  const auto contiguous = [](QELRawCollPV& c) {
    for (int p = 1; p <= c.Size(); ++p) {
      // Slot p must lie p - 1 slots after the first. In an empty collection the loop does not run,
      // so position 1 is not touched.
      if (&c[p] != &c[1] + (p - 1)) return false;
    }
    return true;
  };
  QELRawCollPV c;
  for (int i = 0; i < 100; ++i) c.Append(&Values[i % 8]);
  EXPECT_TRUE(contiguous(c));
  c.QuickSort(&ByValue);
  c.RemovePosition(3);
  EXPECT_TRUE(contiguous(c));
  c.Size(1000);
  EXPECT_TRUE(contiguous(c));
  QELRawCollPV copy(c);
  EXPECT_TRUE(contiguous(copy));
}

TEST(QELRawCollPVTest, RemovePositionMovesTheRestDown) {
  QELRawCollPV c;
  for (int i = 1; i <= 4; ++i) c.Append(&Values[i]);
  c.RemovePosition(2);
  EXPECT_EQ(Contents(c), (std::vector<int>{1, 3, 4}));
  // Three pointers are left, so this removes the last one, where nothing has to move down.
  c.RemovePosition(3);
  c.RemovePosition(1);
  EXPECT_EQ(Contents(c), (std::vector<int>{3}));
}

TEST(QELRawCollPVTest, RemoveAllEitherKeepsOrFreesItsStorage) {
  // Whichever way the storage is handled, the collection must accept new pointers afterwards.
  for (QELCollec::MemoryHandling handling : {QELCollec::KeepMemory, QELCollec::FreeMemory}) {
    QELRawCollPV c;
    c.Append(&Values[1]);
    c.RemoveAll(handling);
    EXPECT_EQ(c.Size(), 0);
    c.Append(&Values[2]);
    EXPECT_EQ(Contents(c), (std::vector<int>{2}));
  }
}

TEST(QELRawCollPVTest, CopiesAreIndependent) {
  QELRawCollPV a;
  a.Append(&Values[1]);
  QELRawCollPV b(a);
  b.Append(&Values[2]);
  QELRawCollPV c;
  c = b;
  c[1] = &Values[7];
  EXPECT_EQ(Contents(a), (std::vector<int>{1}));
  EXPECT_EQ(Contents(b), (std::vector<int>{1, 2}));
  EXPECT_EQ(Contents(c), (std::vector<int>{7, 2}));
}

TEST(QELRawCollPVTest, CompareDecidesAtTheFirstDifferenceThenBySize) {
  const struct {
    std::vector<int> a;
    std::vector<int> b;
    int expected;
  } cases[] = {
      {{}, {}, 0},      {{1, 2}, {1, 2}, 0}, {{1, 2}, {1, 3}, -1},
      {{4}, {1, 7}, 1}, {{1}, {1, 0}, -1},   {{1, 0}, {1}, 1},
  };
  // The numbers in the rows index the array of values, so they must stay within 0 to 7.
  for (const auto& c : cases) {
    QELRawCollPV a;
    QELRawCollPV b;
    for (int v : c.a) a.Append(&Values[v]);
    for (int v : c.b) b.Append(&Values[v]);
    // The result is exactly -1, 0 or 1, whatever the callback returns: for {4} against {1, 7} the
    // callback gives 3 and 1 is expected. That row also shows that the first difference outweighs
    // the size.
    EXPECT_EQ(QELRawCollPV::Compare(a, b, &ByValue), c.expected);
  }
}

TEST(QELRawCollPVTest, QuickSortMovesPointersOnlyAndKeepsEqualOnesInOrder) {
  // Two variables of equal value, so that their order after sorting can be told by address.
  int twoA = 2;
  int twoB = 2;
  QELRawCollPV c;
  for (int* p : {&Values[5], &twoA, &Values[1], &twoB, &Values[0]}) c.Append(p);
  c.QuickSort(&ByValue);
  EXPECT_EQ(Contents(c), (std::vector<int>{0, 1, 2, 2, 5}));
  EXPECT_EQ(c[3], &twoA);
  EXPECT_EQ(c[4], &twoB);
}

}  // namespace
