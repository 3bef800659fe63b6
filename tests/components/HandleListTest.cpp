// SPDX-License-Identifier: MIT
// Tests of the handle value lists QELListValSSOCredential and
// QELListValSSOCredentialDescriptor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandleFixture.h"
#include "MockComponents.h"
#include "QELListValSSOCredential.h"
#include "QELListValSSOCredentialDescriptor.h"

namespace {

using miravex_test::gComponentLog;
using miravex_test::MockCredentialComponent;
using miravex_test::MockDescriptorComponent;
using miravex_test::ScriptedMaker;

// Exercises lists of credential handles against mock components: appending, searching, comparing,
// copying, removing and position checks. A list stores a clone of each appended handle, so an
// append first gives the source a component through the factory and then clones that component
// directly. The tests follow this through the fixture's makers, which record requests, and the
// global component log, whose ids follow construction order. Exact ids and counts therefore depend
// on which handles the same test has already used.
struct ComponentLogSnapshot {
  int constructed;
  std::size_t released;
};

class HandleListTest : public miravex_test::HandleFixture {};

TEST_F(HandleListTest, AppendingGivesTheSourceAComponentAndKeepsAClone) {
  SSOCredential source;
  QELListValSSOCredential list;
  list.Append(source);
  // One request but two components: the clone comes from CloneValue and not from the factory.
  ASSERT_EQ(_credentials.requests.size(), 1u);
  EXPECT_EQ(gComponentLog.constructed, 2) << "the source's component and its clone";
  EXPECT_EQ(list.Size(), 1);
  EXPECT_NE(&list[1], &source);
}

TEST_F(HandleListTest, DestructionRunsFromTheLastHandleToTheFirst) {
  std::vector<int> cloneIds;
  {
    QELListValSSOCredentialDescriptor list;
    for (int i = 0; i < 3; ++i) {
      SSOCredentialDescriptor source;
      list.Append(source);  // component 2i+1 for the source, 2i+2 its clone
      cloneIds.push_back(2 * i + 2);
    }
    // Each source released its own component at the end of its pass, which logged 1, 3 and 5.
    // Clearing them leaves the list's own releases, 6, 4 and 2.
    gComponentLog.released.clear();
  }
  EXPECT_EQ(gComponentLog.released, (std::vector<int>{cloneIds[2], cloneIds[1], cloneIds[0]}));
}

void FillWithAnswers(ScriptedMaker<MockCredentialComponent>& maker, QELListValSSOCredential& list,
                     const std::vector<int>& answers) {
  miravex_test::FillWithAnswers<MockCredentialComponent, SSOCredential>(maker, list, answers);
}

TEST_F(HandleListTest, LocateCountsAnyNonzeroAnswerAsEqual) {
  QELListValSSOCredential list;
  FillWithAnswers(_credentials, list, {0, 2, 1});
  const std::size_t requests = _credentials.requests.size();
  SSOCredential probe;
  // Position 1 answers 0 and position 2 answers 2, so the search from 1 stops at 2; the search
  // from 3 meets the answer 1.
  EXPECT_EQ(list.Locate(probe, 1), 2);
  EXPECT_EQ(list.Locate(probe, 3), 3);
  // The result is the position removed and not a count: the size drops by one.
  EXPECT_EQ(list.RemoveValue(probe), 2);
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(_credentials.requests.size(), requests) << "the probe is not given a component";
}

TEST_F(HandleListTest, LocateFindsNothingWhenEveryComponentDiffers) {
  QELListValSSOCredential list;
  FillWithAnswers(_credentials, list, {0, 0});
  SSOCredential probe;
  EXPECT_EQ(list.Locate(probe, 1), 0);
  EXPECT_EQ(list.RemoveValue(probe), 0);
}

TEST_F(HandleListTest, ListsCompareHandleByHandle) {
  QELListValSSOCredentialDescriptor a;
  QELListValSSOCredentialDescriptor b;
  SSOCredentialDescriptor handle;
  a.Append(handle);
  a.Append(handle);
  b.Append(handle);
  // The components answer 1 when asked, so it is the sizes, 2 against 1, that make the lists
  // differ.
  EXPECT_EQ(a == b, 0);
  EXPECT_EQ(a != b, 1);
  b.Append(handle);
  EXPECT_EQ(a == b, 1) << "every component answers equality";
  EXPECT_EQ(a != b, 0);
  EXPECT_EQ(a == a, 1);
}

TEST_F(HandleListTest, CopiesAndAssignmentCloneEveryHandle) {
  QELListValSSOCredential list;
  SSOCredential handle;
  list.Append(handle);
  list.Append(handle);
  const int before = gComponentLog.constructed;
  QELListValSSOCredential copy(list);
  QELListValSSOCredential assigned;
  assigned.Append(handle);
  assigned = list;
  EXPECT_EQ(copy.Size(), 2);
  EXPECT_EQ(assigned.Size(), 2);
  // Two clones for copy, one for the handle appended to assigned and two for the assignment. The
  // handle got its own component before the count was taken.
  EXPECT_EQ(gComponentLog.constructed, before + 5);
}

TEST_F(HandleListTest, SelfAssignmentKeepsHandlesAndComponents) {
  QELListValSSOCredentialDescriptor list;
  SSOCredentialDescriptor handle;
  list.Append(handle);
  const SSOCredentialDescriptor* stored = &list[1];
  const ComponentLogSnapshot before{gComponentLog.constructed, gComponentLog.released.size()};
  QELListValSSOCredentialDescriptor& alias = list;
  list = alias;
  // A list assigned to itself leaves its elements in place, unlike a single handle, which replaces
  // its component with a clone.
  EXPECT_EQ(&list[1], stored);
  EXPECT_EQ(gComponentLog.constructed, before.constructed);
  EXPECT_EQ(gComponentLog.released.size(), before.released);
}

TEST_F(HandleListTest, RemovalAndArrayWorkOnTheStoredHandles) {
  QELListValSSOCredential list;
  SSOCredential handle;
  for (int i = 0; i < 3; ++i) list.Append(handle);
  list.RemovePosition(2);
  EXPECT_EQ(list.Size(), 2);
  // Array is told no length, so this must have room for the handles left, here 3 - 1 = 2.
  SSOCredential copies[2];
  list.Array(copies);
  list.RemoveAll(QELCollec::FreeMemory);
  EXPECT_EQ(list.Size(), 0);
  QELUnicodeString text;
  EXPECT_EQ(copies[0].GetOwner(text), S_OK) << "array elements hold clones of their own";
}

#ifndef NDEBUG
using HandleListDeathTest = HandleListTest;

TEST_F(HandleListDeathTest, PositionsOutsideTheListStopDebugBuilds) {
  // Positions start at 1, so an empty list has none. EXPECT_DEATH runs the statement in a child
  // process, and the test program itself goes on.
  EXPECT_DEATH(QELListValSSOCredential()[1], "position out of range");
  EXPECT_DEATH(
      {
        QELListValSSOCredentialDescriptor list;
        list.Append(SSOCredentialDescriptor());
        list.RemovePosition(2);
      },
      "position out of range");
  // The cast selects the const operator[], which has to check the position as well.
  EXPECT_DEATH(
      static_cast<const QELListValSSOCredentialDescriptor&>(QELListValSSOCredentialDescriptor())[0],
      "position out of range");
}
#endif

}  // namespace
