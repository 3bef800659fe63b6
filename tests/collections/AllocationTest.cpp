// SPDX-License-Identifier: MIT
// Tests that need control of the heap: every credential a list makes is
// destroyed exactly once, in the stated order, and a failed allocation leaves
// a position that reads as a default credential (or a handle without inner
// list) instead of a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"

namespace {

// Heap accounting, kept in fixed arrays so that it never allocates itself.
constexpr int kMaxTracked = 1 << 14;
void* gLive[kMaxTracked];
int gLiveCount = 0;
void* gDestroyedInOrder[kMaxTracked];
int gMade = 0;
int gDestroyed = 0;
std::size_t gFailSize = 0;
int gFailCount = 0;

void Forget(void* pointer) {
  for (int i = 0; i < gLiveCount; ++i) {
    if (gLive[i] == pointer) {
      gLive[i] = gLive[--gLiveCount];
      if (gDestroyed < kMaxTracked) gDestroyedInOrder[gDestroyed] = pointer;
      ++gDestroyed;
      return;
    }
  }
}

}  // namespace

// The lists allocate their copies and inner lists with the non-throwing form;
// those of a credential's size are tracked, and any size can be made to fail.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gFailCount > 0 && size == gFailSize) {
    --gFailCount;
    return nullptr;
  }
  void* pointer = std::malloc(size ? size : 1);
  if (pointer && size == sizeof(QELSSOCredential) && gLiveCount < kMaxTracked) {
    gLive[gLiveCount++] = pointer;
    ++gMade;
  }
  return pointer;
}
void* operator new(std::size_t size) {
  if (void* pointer = std::malloc(size ? size : 1)) return pointer;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept {
  Forget(pointer);
  std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { operator delete(pointer); }

namespace {

QELSSOCredential Named(const std::string& name) {
  QELSSOCredential c;
  c.SetCredentialName(name.c_str());
  return c;
}

class AllocationTest : public testing::Test {
 protected:
  void SetUp() override {
    gLiveCount = 0;
    gMade = 0;
    gDestroyed = 0;
    gFailCount = 0;
  }
  void TearDown() override { gFailCount = 0; }

  static void FailNext(std::size_t size, int count) {
    gFailSize = size;
    gFailCount = count;
  }
};

TEST_F(AllocationTest, EveryCredentialTheListsMakeIsDestroyedOnce) {
  {
    QELListValQELSSOCredential list;
    for (int i = 0; i < 40; ++i) list.Append(Named(std::to_string(i % 10)));
    QELListValQELSSOCredential copy(list);
    QELListValQELSSOCredential assigned;
    assigned.Append(Named("x"));
    assigned = copy;
    QELListValQELSSOCredential& alias = assigned;
    assigned = alias;
    copy.RemoveDuplicates();  // hashing path
    QELListValQELSSOCredential small = copy;
    small.Size(12, nullptr);
    small.Size(14, &list[1]);
    small.Append(list[2]);
    small.RemoveDuplicates();  // pairwise path
    small.Size(3, nullptr);
    small.RemoveValue(list[1]);
    small.RemovePosition(1);
    list.RemoveAll(QELCollec::FreeMemory);

    QELListOfQELSSOCredential handle;
    handle.Append(Named("h"));
    QELListOfQELSSOCredential handleCopy(handle);
    handleCopy = handle;
    QELUnicodeString text;
    handle.ConvertToString(text);
    QELListOfQELSSOCredential parsed(text);
    parsed.RemoveAll();
    handleCopy.RemoveValue(Named("h"));
  }
  EXPECT_GT(gMade, 100);
  EXPECT_EQ(gDestroyed, gMade);
  EXPECT_EQ(gLiveCount, 0);
}

TEST_F(AllocationTest, DestructionRunsFromTheLastPositionToTheFirst) {
  QELSSOCredential* addresses[5];
  {
    QELListValQELSSOCredential list;
    for (const char* name : {"a", "b", "c"}) list.Append(Named(name));
    list.Array(addresses);
  }
  ASSERT_EQ(gDestroyed, 3);
  EXPECT_EQ(gDestroyedInOrder[0], addresses[2]);
  EXPECT_EQ(gDestroyedInOrder[1], addresses[1]);
  EXPECT_EQ(gDestroyedInOrder[2], addresses[0]);

  QELListValQELSSOCredential list;
  for (const char* name : {"a", "b", "c", "d", "e"}) list.Append(Named(name));
  list.Array(addresses);
  gDestroyed = 0;
  list.Size(2, nullptr);
  ASSERT_EQ(gDestroyed, 3);
  EXPECT_EQ(gDestroyedInOrder[0], addresses[2]) << "shrinking destroys in ascending order";
}

TEST_F(AllocationTest, AFailedCopyLeavesAPositionThatReadsAsDefault) {
  QELListValQELSSOCredential list;
  list.Append(Named("a"));
  FailNext(sizeof(QELSSOCredential), 1);
  list.Append(Named("lost"));
  list.Append(QELSSOCredential());
  ASSERT_EQ(list.Size(), 3);
  QELSSOCredential* pointers[3];
  list.Array(pointers);
  EXPECT_EQ(pointers[1], nullptr) << "the copy could not be made";

  // Reading the position gives it a default credential of its own.
  const QELListValQELSSOCredential& constList = list;
  EXPECT_EQ(constList[2] == QELSSOCredential(), 1);
  list.Array(pointers);
  EXPECT_NE(pointers[1], nullptr);
  EXPECT_EQ(list.Locate(QELSSOCredential(), 1), 2);

  // When even that fails, reads see a default credential and nothing breaks.
  FailNext(sizeof(QELSSOCredential), 3);
  list.Append(Named("lost too"));
  EXPECT_EQ(list.Size(), 4);
  EXPECT_EQ(constList[4] == QELSSOCredential(), 1);
  list[4].SetCredentialName("written");  // lost: there is no credential to write to
  EXPECT_EQ(list.Locate(Named("written"), 1), 0);
  EXPECT_EQ(list.RemoveDuplicates(), 2) << "positions 2, 3 and 4 all read as default";
  EXPECT_EQ(list.Size(), 2);
}

int gNullsCompared = 0;

int ByName(QELSSOCredential* a, QELSSOCredential* b) {
  if (!a || !b) ++gNullsCompared;
  QELUnicodeString x;
  QELUnicodeString y;
  a->GetCredentialName(x);
  b->GetCredentialName(y);
  return std::string(x.ConvertToUTF8()).compare(y.ConvertToUTF8());
}

std::string Names(const QELListValQELSSOCredential& list) {
  std::string names;
  for (int p = 1; p <= list.Size(); ++p) {
    QELUnicodeString name;
    list[p].GetCredentialName(name);
    names += std::string(name.ConvertToUTF8()) + ",";
  }
  return names;
}

// Sorting, comparing and locating by name read a position whose copy could
// not be made as a default credential, and the comparator never sees null.
TEST_F(AllocationTest, SortingAndLocatingReadAFailedCopyAsDefault) {
  QELListValQELSSOCredential list;
  for (const char* name : {"d", "b", "", "c"}) list.Append(Named(name));
  FailNext(sizeof(QELSSOCredential), 1);
  list.Append(Named("lost"));
  list.Append(Named("a"));
  QELSSOCredential* pointers[6];
  list.Array(pointers);
  ASSERT_EQ(pointers[4], nullptr);
  QELSSOCredential* const emptyName = pointers[2];

  gNullsCompared = 0;
  list.QuickSort(&ByName);
  EXPECT_EQ(gNullsCompared, 0);
  list.Array(pointers);
  EXPECT_EQ(pointers[0], emptyName) << "equal names keep their order";
  EXPECT_EQ(pointers[1], nullptr) << "the failed copy sorts as an empty name";
  EXPECT_EQ(Names(list), ",,a,b,c,d,");

  QELListValQELSSOCredential other;
  other.Append(QELSSOCredential());
  other.Append(QELSSOCredential());
  FailNext(sizeof(QELSSOCredential), 1);
  QELListValQELSSOCredential sameNames(list);  // its first copy fails
  sameNames.Size(2, nullptr);
  EXPECT_EQ(QELListValQELSSOCredential::Compare(sameNames, other, &ByName), 0);
  EXPECT_EQ(gNullsCompared, 0);

  QELListOfQELSSOCredential handle;
  handle.Append(Named("a"));
  FailNext(sizeof(QELSSOCredential), 1);
  handle.Append(Named("lost"));
  handle.Append(Named("c"));
  EXPECT_EQ(handle.Locate("lost", 1), 0);
  EXPECT_EQ(handle.Locate("c", 1), 3);
  EXPECT_EQ(handle.Locate("", 1), 2);
}

TEST_F(AllocationTest, AHandleWithoutInnerListIsAnEmptyListThatCannotGrow) {
  FailNext(sizeof(QELListValQELSSOCredential), 1);
  QELListOfQELSSOCredential handle;
  handle.Append(Named("a"));
  EXPECT_EQ(handle.Size(), 0);
  EXPECT_EQ(handle.Locate("a", 1), 0);
  EXPECT_EQ(handle.RemoveValue(Named("a")), 0);
  handle.RemoveAll();

  QELUnicodeString text("before:");
  EXPECT_EQ(handle.ConvertToString(text), E_FAIL);
  EXPECT_STREQ(text.ConvertToUTF8(), "before:<ArrayOfSSOCredential>");

  QELListOfQELSSOCredential copy(handle);
  copy.Append(Named("b"));
  EXPECT_EQ(copy.Size(), 1);

  handle = copy;  // gets an inner list of its own
  EXPECT_EQ(handle.Size(), 1);

  FailNext(sizeof(QELListValQELSSOCredential), 1);
  QELListOfQELSSOCredential empty;
  copy = empty;
  EXPECT_EQ(copy.Size(), 0);

  FailNext(sizeof(QELListValQELSSOCredential), 1);
  QELUnicodeString array(
      "<ArrayOfSSOCredential>\n<SSOCredential applicationID=\"\" "
      "applicationType=\"\" name=\"\" owner=\"\"/></ArrayOfSSOCredential>");
  QELListOfQELSSOCredential parsed(array);
  EXPECT_EQ(parsed.Size(), 0);
}

}  // namespace
