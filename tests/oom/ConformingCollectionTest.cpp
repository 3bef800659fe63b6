// SPDX-License-Identifier: MIT
// The credential value list over another conforming raw pointer collection:
// one whose Append and Size(int) return values that the platform's contract
// leaves unspecified, here the opposite of the stand-in's, and whose growth
// can be refused. This file defines QELRawCollPV's members, and the
// executable exports them, so that the dynamic linker binds MiravexCore's
// calls to them instead of to the platform library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "FailingAllocation.h"
#include "QELRawCollPV.h"
#include "SweepInputs.h"

// Two definitions of QELRawCollPV's vtable, this one and the platform
// library's, are the point here; AddressSanitizer would report them as an
// ODR violation. Read only by AddressSanitizer, when it is linked in.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

namespace {

bool gRefuseGrowth = false;
long gAppendCalls = 0;

}  // namespace

QELRawCollPV::QELRawCollPV(int capacity) {
  if (capacity > 0) Reserve(capacity);
}
QELRawCollPV::QELRawCollPV(const QELRawCollPV& other) : QELRawCollPV() { *this = other; }
QELRawCollPV& QELRawCollPV::operator=(const QELRawCollPV& other) {
  if (this != &other && Reserve(other._size)) {
    std::copy(other._items, other._items + other._size, _items);
    _size = other._size;
  }
  return *this;
}
QELRawCollPV::~QELRawCollPV() { ::operator delete(_items); }

bool QELRawCollPV::Reserve(int capacity) noexcept {
  if (capacity <= _capacity) return true;
  if (gRefuseGrowth) return false;
  auto* grown = static_cast<void**>(
      ::operator new(sizeof(void*) * static_cast<std::size_t>(capacity), std::nothrow));
  if (!grown) return false;
  std::copy(_items, _items + _size, grown);
  ::operator delete(_items);
  _items = grown;
  _capacity = capacity;
  return true;
}

// 0 when the pointer was stored, 1 when it was not.
int QELRawCollPV::Append(void* pointer) noexcept {
  ++gAppendCalls;
  if (_size == _capacity && !Reserve(_capacity + 1)) return 1;
  _items[_size++] = pointer;
  return 0;
}

// -1, whatever happened.
int QELRawCollPV::Size(int size) noexcept {
  if (size < 0) size = 0;
  if (!Reserve(size)) return -1;
  std::fill(_items + std::min(_size, size), _items + size, nullptr);
  _size = size;
  return -1;
}

void*& QELRawCollPV::operator[](int position) noexcept { return _items[position - 1]; }
void* QELRawCollPV::operator[](int position) const noexcept { return _items[position - 1]; }

void QELRawCollPV::RemovePosition(int position) noexcept {
  std::copy(_items + position, _items + _size, _items + position - 1);
  --_size;
}

void QELRawCollPV::RemoveAll(QELCollec::MemoryHandling) noexcept { _size = 0; }

int QELRawCollPV::Compare(const QELRawCollPV& a, const QELRawCollPV& b, Comparator compare) {
  for (int i = 0; i < std::min(a._size, b._size); ++i) {
    if (const int verdict = compare(a._items[i], b._items[i])) return verdict;
  }
  return a._size - b._size;
}

void QELRawCollPV::QuickSort(Comparator compare) {
  std::stable_sort(_items, _items + _size,
                   [compare](const void* a, const void* b) { return compare(a, b) < 0; });
}

namespace {

using miravex_test::Heap;
using miravex_test::Holds;
using miravex_test::LiveBlocks;
using miravex_test::SweepCredential;
using miravex_test::SweepCredentials;

class ConformingCollectionTest : public testing::Test {
 protected:
  void TearDown() override { gRefuseGrowth = false; }
};

TEST_F(ConformingCollectionTest, TheListsRunOnThisCollection) {
  const long before = gAppendCalls;
  QELListValQELSSOCredential list;
  list.Append(SweepCredential(1));
  EXPECT_EQ(gAppendCalls, before + 1);
}

TEST_F(ConformingCollectionTest, AppendKeepsEveryCopyWhateverAppendAnswers) {
  const std::vector<QELSSOCredential> credentials = SweepCredentials(5);
  QELListValQELSSOCredential list;
  for (const QELSSOCredential& c : credentials) list.Append(c);
  EXPECT_TRUE(Holds(list, credentials));
  QELListValQELSSOCredential copy(list);
  EXPECT_TRUE(Holds(copy, credentials));
}

TEST_F(ConformingCollectionTest, ACopyWithNoRoomForItsPointerIsDestroyed) {
  QELListValQELSSOCredential list;
  list.Append(SweepCredential(1));  // capacity 1: the next append must grow
  const QELSSOCredential refused = SweepCredential(2);
  const long live = LiveBlocks(Heap::kCpp);
  gRefuseGrowth = true;
  list.Append(refused);
  EXPECT_EQ(LiveBlocks(Heap::kCpp), live) << "the copy that found no room leaked";
  EXPECT_TRUE(Holds(list, {SweepCredential(1)}));
}

TEST_F(ConformingCollectionTest, GrowingFillsTheNewPositionsWhateverSizeAnswers) {
  const QELSSOCredential fill = SweepCredential(7);
  QELListValQELSSOCredential list;
  list.Append(SweepCredential(1));
  list.Size(3, &fill);
  EXPECT_TRUE(Holds(list, {SweepCredential(1), fill, fill}));

  gRefuseGrowth = true;
  const long live = LiveBlocks(Heap::kCpp);
  list.Size(6, &fill);
  EXPECT_TRUE(Holds(list, {SweepCredential(1), fill, fill})) << "a refused growth changed it";
  EXPECT_EQ(LiveBlocks(Heap::kCpp), live);

  list.Size(1, &fill);
  EXPECT_TRUE(Holds(list, {SweepCredential(1)}));
}

}  // namespace
