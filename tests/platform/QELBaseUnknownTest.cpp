// SPDX-License-Identifier: MIT
// Tests of QELBaseUnknown and its smart pointer: reference counting, identity,
// the neutral operations, class-level storage and the virtual slot order.
#include "QELBaseUnknown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "CountingUnknown.h"
#include "QELMetaClass.h"
#include "VirtualSlot.h"

namespace {

using miravex_test::CountingUnknown;

// Exercises a reference-counted base object through CountingUnknown, whose static counters record
// AddRef calls, Release calls and destructions, and then the smart pointer built on that object.
// The counters are shared by all tests, so SetUp clears them first; that is what lets a test
// compare them with exact numbers. An object made with new starts with one reference, and a test
// must give back that one and each it adds before the destruction count can match. The layout test
// creates no object and so does without the fixture.
class QELBaseUnknownTest : public testing::Test {
 protected:
  void SetUp() override { CountingUnknown::Reset(); }
};

TEST_F(QELBaseUnknownTest, NewObjectCarriesOneReferenceAndDiesAtZero) {
  auto* object = new CountingUnknown;
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(CountingUnknown::counts.destroyed, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(CountingUnknown::counts.destroyed, 1);
}

// The original holds two references when it is copied. Construction and assignment must both leave
// the counts alone: if the 2 came across, the first release of the copy would return 1 and the
// object would leak.
TEST_F(QELBaseUnknownTest, CopyingStartsAFreshCount) {
  auto* original = new CountingUnknown;
  original->AddRef();
  auto* copy = new CountingUnknown(*original);
  *copy = *original;
  EXPECT_EQ(copy->Release(), 0u);
  EXPECT_EQ(original->Release(), 1u);
  EXPECT_EQ(original->Release(), 0u);
  EXPECT_EQ(CountingUnknown::counts.destroyed, 2);
}

TEST_F(QELBaseUnknownTest, CountingIsSafeAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  auto* object = new CountingUnknown;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < kRounds; ++i) {
        // The reference from new is held throughout, so with eight threads the count moves between
        // 1 and 9 and cannot reach zero inside the loop.
        object->AddRef();
        object->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(CountingUnknown::counts.addRefs, kThreads * kRounds);
  EXPECT_EQ(CountingUnknown::counts.releases, kThreads * kRounds);
  EXPECT_EQ(CountingUnknown::counts.destroyed, 0);
  // Returns 0 only if no increment or decrement was lost among the 160000 of each.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(CountingUnknown::counts.destroyed, 1);
}

TEST_F(QELBaseUnknownTest, QueryInterfaceAnswersItsOwnIdentifierOnly) {
  auto* object = new CountingUnknown;
  // A non-null value that is no object's address, so the comparison below proves that the call
  // wrote the pointer.
  void* out = reinterpret_cast<void*>(std::uintptr_t{1});
  EXPECT_EQ(object->QueryInterface(IID_QELBaseUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<QELBaseUnknown*>(object));
  EXPECT_EQ(CountingUnknown::counts.addRefs, 1);
  // Gives back the reference the query added; the one from new stays until the end of the test.
  object->Release();

  const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Preset to a live pointer to show that a failed query clears the output instead of leaving it
  // as it was.
  out = object;
  EXPECT_EQ(object->QueryInterface(other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_QELBaseUnknown, nullptr), E_POINTER);
  // Still 1: neither the unknown identifier nor the null output pointer added a reference.
  EXPECT_EQ(CountingUnknown::counts.addRefs, 1);
  object->Release();
}

TEST_F(QELBaseUnknownTest, QueryInterfaceByNameKnowsTheBaseClass) {
  auto* object = new CountingUnknown;
  EXPECT_STREQ(object->IsA(), "QELBaseUnknown");
  EXPECT_TRUE(object->IsAKindOf("QELBaseUnknown"));
  EXPECT_FALSE(object->IsAKindOf("SomethingElse"));
  EXPECT_FALSE(object->IsAKindOf(nullptr));

  // The overload taking a name returns the object directly, again with a reference the caller must
  // release.
  QELBaseUnknown* found = object->QueryInterface("QELBaseUnknown");
  EXPECT_EQ(found, object);
  EXPECT_EQ(CountingUnknown::counts.addRefs, 1);
  found->Release();
  EXPECT_EQ(object->QueryInterface("SomethingElse"), nullptr);
  object->Release();
}

TEST_F(QELBaseUnknownTest, OpenOperationsAreNeutral) {
  // Lives on the stack, so this test must not release it: a count of zero destroys the object.
  CountingUnknown object;
  // The 7 here and the non-null pointer below are there to be overwritten: the calls fail, yet
  // must still set their outputs to zero and null.
  unsigned int count = 7;
  void* typeInfo = &object;
  EXPECT_EQ(object.GetTypeInfoCount(&count), E_FAIL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(object.GetTypeInfo(0, 0, &typeInfo), E_FAIL);
  EXPECT_EQ(typeInfo, nullptr);
  EXPECT_EQ(object.GetIDsOfNames(IID_QELBaseUnknown, nullptr, 0, 0, nullptr), E_FAIL);
  EXPECT_EQ(object.Invoke(0, IID_QELBaseUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_FAIL);
  ASSERT_NE(object.GetMetaObject(), nullptr);
  EXPECT_EQ(object.GetMetaObject(), QELBaseUnknown::MetaObject());
  EXPECT_STREQ(object.GetMetaObject()->IsA(), "QELBaseUnknown");
  EXPECT_TRUE(object.GetMetaObject()->GetClassId() == IID_QELBaseUnknown);
  EXPECT_EQ(object.GetImpl(), nullptr);
  EXPECT_EQ(object.SetImpl(&object), E_FAIL);
  EXPECT_EQ(object.IsNull(), 0);
  EXPECT_EQ(object.IsEqual(&object), 1);
  CountingUnknown other;
  // Equality is identity: a second object in the same fresh state is still unequal.
  EXPECT_EQ(object.IsEqual(&other), 0);
  EXPECT_EQ(object.ChangeComponentState(1), E_FAIL);
}

TEST_F(QELBaseUnknownTest, ClassLevelStorageYieldsNullWhenExhausted) {
  // Far more than can be allocated. The class-level operator reports this with null where the
  // global one would throw std::bad_alloc.
  void* storage = QELBaseUnknown::operator new(SIZE_MAX / 2);
  EXPECT_EQ(storage, nullptr);
  // Deleting the null result must do nothing.
  QELBaseUnknown::operator delete(storage);
}

// Compiled callers reach a virtual function by its slot number, so reordering, inserting or
// removing one in the class breaks them without a compile error.
TEST(QELBaseUnknownLayoutTest, VirtualOperationsKeepTheirSlotOrder) {
  if (!miravex_test::kItaniumAbi)
    GTEST_SKIP() << "slot numbers are read under the Itanium C++ ABI only";
  using miravex_test::VirtualSlot;
  using B = QELBaseUnknown;
  // QueryInterface is overloaded; the cast selects the one taking an identifier, and the one
  // taking a name is checked at slot 7.
  EXPECT_EQ(VirtualSlot(static_cast<long (B::*)(const IID&, void**)>(&B::QueryInterface)), 0);
  EXPECT_EQ(VirtualSlot(&B::AddRef), 1);
  EXPECT_EQ(VirtualSlot(&B::Release), 2);
  EXPECT_EQ(VirtualSlot(&B::GetTypeInfoCount), 3);
  EXPECT_EQ(VirtualSlot(&B::GetTypeInfo), 4);
  EXPECT_EQ(VirtualSlot(&B::GetIDsOfNames), 5);
  EXPECT_EQ(VirtualSlot(&B::Invoke), 6);
  EXPECT_EQ(VirtualSlot(static_cast<B* (B::*)(const char*) const>(&B::QueryInterface)), 7);
  // Slots 8 and 9: the complete and the deleting destructor.
  EXPECT_EQ(VirtualSlot(&B::GetMetaObject), 10);
  EXPECT_EQ(VirtualSlot(&B::IsA), 11);
  EXPECT_EQ(VirtualSlot(&B::IsAKindOf), 12);
  EXPECT_EQ(VirtualSlot(&B::GetImpl), 13);
  EXPECT_EQ(VirtualSlot(&B::SetImpl), 14);
  EXPECT_EQ(VirtualSlot(&B::IsNull), 15);
  EXPECT_EQ(VirtualSlot(&B::IsEqual), 16);
  EXPECT_EQ(VirtualSlot(&B::ChangeComponentState), 17);
}

// Inherits SetUp, so the counters start from zero here as well.
class QELBaseUnknownVarTest : public QELBaseUnknownTest {};

TEST_F(QELBaseUnknownVarTest, EmptyByDefault) {
  QELBaseUnknown_var var;
  EXPECT_FALSE(var);
  EXPECT_EQ(var != nullptr, 0);
  EXPECT_EQ(var.get(), nullptr);
}

TEST_F(QELBaseUnknownVarTest, AttachAdoptsAndDestructionReleasesOnce) {
  {
    QELBaseUnknown_var var;
    // Attach takes over the reference from new without adding one, hence no AddRef and a single
    // Release when the scope ends.
    var.Attach(new CountingUnknown);
    EXPECT_TRUE(var);
    EXPECT_NE(var != nullptr, 0);
    EXPECT_STREQ(var->IsA(), "QELBaseUnknown");
    EXPECT_EQ(CountingUnknown::counts.addRefs, 0);
  }
  EXPECT_EQ(CountingUnknown::counts.releases, 1);
  EXPECT_EQ(CountingUnknown::counts.destroyed, 1);
}

TEST_F(QELBaseUnknownVarTest, CopiesCountTheirOwnReference) {
  auto* object = new CountingUnknown;
  {
    // Adopting adds nothing; second and third add one each, which makes three references.
    QELBaseUnknown_var first(object, QELAdoptRef);
    QELBaseUnknown_var second(first);
    QELBaseUnknown_var third;
    third = second;
    EXPECT_EQ(CountingUnknown::counts.addRefs, 2);
    // Moving hands over the reference of third and leaves it empty, so the count stays at three
    // and the scope ends with three releases, not four.
    QELBaseUnknown_var moved(std::move(third));
    EXPECT_FALSE(third);
    EXPECT_EQ(moved.get(), object);
    EXPECT_EQ(CountingUnknown::counts.addRefs, 2);
  }
  EXPECT_EQ(CountingUnknown::counts.releases, 3);
  EXPECT_EQ(CountingUnknown::Alive(), 0);
}

TEST_F(QELBaseUnknownVarTest, ResetDetachAndSwap) {
  auto* a = new CountingUnknown;
  auto* b = new CountingUnknown;
  QELBaseUnknown_var varA(a, QELAdoptRef);
  QELBaseUnknown_var varB(b, QELAdoptRef);
  // Swapping exchanges the pointers only: varA now holds b and varB holds a, each still with one
  // reference.
  varA.swap(varB);
  EXPECT_EQ(varA.get(), b);
  EXPECT_EQ(varB.get(), a);

  varA.reset(a);  // adds a reference to a, releases b's last
  EXPECT_EQ(CountingUnknown::counts.destroyed, 1);
  // Two references from varA and varB, plus this one.
  EXPECT_EQ(a->AddRef(), 3u);
  a->Release();

  // Detach empties varB without releasing, so its reference passes to the caller. Releasing it
  // leaves the one of varA, which the reset below drops to destroy a.
  QELBaseUnknown* detached = varB.Detach();
  EXPECT_FALSE(varB);
  EXPECT_EQ(detached->Release(), 1u);
  varA.reset();
  EXPECT_EQ(CountingUnknown::Alive(), 0);
}

}  // namespace
