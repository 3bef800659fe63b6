// SPDX-License-Identifier: MIT
// Tests of the handles SSOCredential and SSOCredentialDescriptor against mock
// components made by the component factory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "HandleFixture.h"
#include "MockComponents.h"
#include "SSOCredential.h"
#include "SSOCredentialDescriptor.h"
#include "VirtualSlot.h"

namespace {

using miravex_test::gComponentLog;
using miravex_test::MockCredentialComponent;
using miravex_test::MockDescriptorComponent;
using miravex_test::ScriptedMaker;
using testing::_;
using testing::Ref;
using testing::Return;

// Checks how a single handle obtains, uses, clones and releases the component behind it. A handle
// starts without one and asks the factory on first use; after that its operations go to the same
// component, and copies get clones made by CloneValue. Tests script the factory through the
// fixture's makers: Prepare() must come before the handle's first use, because the prepared strict
// mock goes to the next successful request. Request counts and the global log of released and
// destroyed ids then show who asked and who let go. A last test pins the order of the virtual
// functions.
class HandleTest : public miravex_test::HandleFixture {};

TEST_F(HandleTest, NewHandlesAskTheFactoryOnlyWhenUsed) {
  {
    SSOCredential credential;
    SSOCredentialDescriptor descriptor;
    // IsNullValue answers 0 for a handle without a component and does not ask for one. The inner
    // scope ends before the checks, so destruction is shown to ask for nothing either.
    EXPECT_EQ(credential.IsNullValue(), 0);
    EXPECT_EQ(descriptor.IsNullValue(), 0);
  }
  EXPECT_TRUE(_credentials.requests.empty());
  EXPECT_TRUE(_descriptors.requests.empty());
  EXPECT_EQ(gComponentLog.constructed, 0);
}

TEST_F(HandleTest, EachHandleAsksForItsOwnComponentAndInterfaceOnce) {
  SSOCredential credential;
  SSOCredentialDescriptor descriptor;
  QELUnicodeString text;
  unsigned char flag = 0;
  EXPECT_EQ(credential.GetOwner(text), S_OK);
  EXPECT_EQ(credential.GetCredentialName(text), S_OK);
  EXPECT_EQ(descriptor.GetHiddenState(flag), S_OK);
  EXPECT_EQ(descriptor.GetName(text), S_OK);

  // Two calls were made on each handle but one request was recorded, so the second call reused the
  // first component.
  ASSERT_EQ(_credentials.requests.size(), 1u);
  EXPECT_TRUE(_credentials.requests[0] == IID_SSOCredentialItf);
  ASSERT_EQ(_descriptors.requests.size(), 1u);
  EXPECT_TRUE(_descriptors.requests[0] == IID_SSOCredentialDescriptorItf);
}

TEST_F(HandleTest, AFailingFactoryGivesEFailAndIsAskedAgain) {
  for (const long factoryResult : {QELResultFromBits(0x80040154u), E_NOINTERFACE}) {
    SCOPED_TRACE(factoryResult);
    // The maker outlives each pass, so its record is emptied for the counts below to start at
    // zero.
    _credentials.requests.clear();
    _credentials.result = factoryResult;
    SSOCredential handle;
    SSOCredential other;
    QELUnicodeString text;
    // The handle answers with its own E_FAIL whatever the factory's failure was, so callers cannot
    // tell the two results of this loop apart.
    EXPECT_EQ(handle.GetOwner(text), E_FAIL);
    EXPECT_EQ(handle.SetCredentialValue(text), E_FAIL);
    EXPECT_EQ(handle.SetNullValue(), E_FAIL);
    // Without a component on the left nothing can be compared, and the handles count as different.
    EXPECT_EQ(handle == other, 0);
    EXPECT_EQ(handle != other, 1);
    EXPECT_EQ(handle.IsNullValue(), 0);
    // A failure is not remembered: GetOwner, SetCredentialValue, SetNullValue, == and != ask once
    // each, which makes 5. IsNullValue adds none, and other is not asked for a component.
    EXPECT_EQ(_credentials.requests.size(), 5u);

    SSOCredential copy(handle);  // nothing to clone: a copy without component
    SSOCredential assigned;
    assigned = handle;
    EXPECT_EQ(copy.IsNullValue(), 0);
    // The copy and the assignment each made the source ask once more, 5 + 2 = 7; IsNullValue on
    // the copy asked nothing.
    EXPECT_EQ(_credentials.requests.size(), 7u);
  }
}

TEST_F(HandleTest, AFactoryThatSucceedsWithoutAComponentGivesEFail) {
  // The maker now returns S_OK and leaves the component pointer untouched, so a handle has to
  // check the pointer as well as the result.
  _descriptors.giveNothing = true;
  SSOCredentialDescriptor handle;
  QELUnicodeString text;
  unsigned char flag = 0;
  EXPECT_EQ(handle.GetName(text), E_FAIL);
  EXPECT_EQ(handle.SetPasswordState(1), E_FAIL);
  EXPECT_EQ(handle.GetHiddenState(flag), E_FAIL);
  EXPECT_EQ(handle.SetNullValue(), E_FAIL);
  // Even a handle compared with itself is unequal without a component: there is no shortcut by
  // address. The comparison makes one request, the fifth.
  EXPECT_EQ(handle == handle, 0);
  EXPECT_EQ(_descriptors.requests.size(), 5u);
}

// Every forwarding operation calls the component's operation of the same
// name with the caller's argument itself and returns its result unchanged.
TEST_F(HandleTest, CredentialOperationsForwardArgumentsAndResults) {
  // A strict mock fails the test on a call nobody expected, so forwarding to the wrong operation
  // shows up at once.
  auto& component = _credentials.Prepare();
  SSOCredential handle;
  QELUnicodeString out;
  const QELUnicodeString in("in");
  SSOCredentialDescriptor descriptor;
  // Each row pairs an expectation with the call that must meet it. Ref matches the argument by
  // address, so passing on a copy would fail, and 7 is neither S_OK nor E_FAIL, so it can only
  // have come from the component. The lambdas capture by reference and must not outlive these
  // locals.
  const struct {
    const char* name;
    std::function<void()> expect;
    std::function<long()> call;
  } cases[] = {
#define CASE(Operation, argument)                                                            \
  {                                                                                          \
#Operation, [&] { EXPECT_CALL(component, Operation(Ref(argument))).WillOnce(Return(7)); }, \
   [&] { return handle.Operation(argument); } \
  }
      CASE(GetCredentialApplicationID, out),
      CASE(SetCredentialApplicationID, in),
      CASE(GetCredentialApplicationType, out),
      CASE(SetCredentialApplicationType, in),
      CASE(GetCredentialName, out),
      CASE(SetCredentialName, in),
      CASE(GetCredentialValue, out),
      CASE(SetCredentialValue, in),
      CASE(GetDescriptor, descriptor),
      CASE(SetDescriptor, descriptor),
      CASE(GetOwner, out),
      CASE(SetOwner, in),
#undef CASE
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expectation has to be in place before its call, and is set one row at a time so that a
    // failure names its operation.
    c.expect();
    EXPECT_EQ(c.call(), 7);
  }
  // This differs from E_FAIL, the handle's own failure result, so the two cannot be confused.
  EXPECT_CALL(component, SetNullValue()).WillOnce(Return(E_NOINTERFACE));
  EXPECT_EQ(handle.SetNullValue(), E_NOINTERFACE) << "a component's failure comes back unchanged";
  EXPECT_CALL(component, IsNullValue()).WillOnce(Return(5));
  // Unlike the other results, this one is normalised: the component's 5 becomes 1.
  EXPECT_EQ(handle.IsNullValue(), 1);
  EXPECT_EQ(_credentials.requests.size(), 1u);
  EXPECT_EQ(descriptor.IsNullValue(), 0) << "the descriptor handle was passed, not its component";
  EXPECT_TRUE(_descriptors.requests.empty());
}

TEST_F(HandleTest, DescriptorOperationsForwardBytesUnchanged) {
  auto& component = _descriptors.Prepare();
  SSOCredentialDescriptor handle;
  unsigned char flag = 0;
  QELUnicodeString text;
  // The values 2 and 255 show that a flag is passed on as a byte and not reduced to 0 or 1.
  EXPECT_CALL(component, SetHiddenState(2)).WillOnce(Return(S_OK));
  EXPECT_CALL(component, SetPasswordState(255)).WillOnce(Return(3));
  // The action writes through the reference it receives, so the 9 read back below proves that the
  // caller's own byte reached the component.
  EXPECT_CALL(component, GetPasswordState(Ref(flag))).WillOnce([](unsigned char& f) {
    f = 9;
    return S_OK;
  });
  EXPECT_CALL(component, GetHiddenState(Ref(flag))).WillOnce(Return(S_OK));
  EXPECT_CALL(component, GetName(Ref(text))).WillOnce(Return(S_OK));
  EXPECT_CALL(component, SetName(Ref(text))).WillOnce(Return(S_OK));
  EXPECT_CALL(component, GetType(Ref(text))).WillOnce(Return(S_OK));
  EXPECT_CALL(component, SetType(Ref(text))).WillOnce(Return(S_OK));
  EXPECT_CALL(component, GetValidator(Ref(text))).WillOnce(Return(S_OK));
  EXPECT_CALL(component, SetValidator(Ref(text))).WillOnce(Return(S_OK));
  EXPECT_EQ(handle.SetHiddenState(2), S_OK);
  EXPECT_EQ(handle.SetPasswordState(255), 3);
  EXPECT_EQ(handle.GetPasswordState(flag), S_OK);
  EXPECT_EQ(flag, 9);
  // The results are not checked from here on. The expectations above do the work: a call that
  // never arrives is reported when the mock is destroyed.
  handle.GetHiddenState(flag);
  handle.GetName(text);
  handle.SetName(text);
  handle.GetType(text);
  handle.SetType(text);
  handle.GetValidator(text);
  handle.SetValidator(text);
}

TEST_F(HandleTest, EqualityReturnsTheComponentsAnswer) {
  SSOCredential a;
  SSOCredential b;
  // Preparing after both handles exist is early enough, since a asks for its component in the
  // first comparison.
  auto& first = _credentials.Prepare();
  // The component of a is asked, with the other side's pointer as argument; b has none, so that is
  // null. One answer serves ==, the other !=.
  EXPECT_CALL(first, IsEqualValue(nullptr)).WillOnce(Return(2)).WillOnce(Return(2));
  EXPECT_EQ(a == b, 2) << "the answer comes back unchanged";
  EXPECT_EQ(a != b, 0);
  EXPECT_EQ(_credentials.requests.size(), 1u) << "b must not be given a component";

  EXPECT_CALL(first, IsEqualValue(nullptr)).WillOnce(Return(0)).WillOnce(Return(0));
  EXPECT_EQ(a == b, 0);
  EXPECT_EQ(a != b, 1);

  // Here the right side does have a component, so its pointer arrives instead of null.
  EXPECT_CALL(first, IsEqualValue(&first)).WillOnce(Return(-1));
  EXPECT_EQ(a == a, -1) << "any nonzero answer, negative ones too";
}

TEST_F(HandleTest, CopyingGivesTheSourceAComponentAndTheCopyItsClone) {
  SSOCredential source;
  auto& original = _credentials.Prepare();
  // CloneValue hands this reference to the copy, which releases it at its end; the test must not
  // release it.
  auto* clone = new testing::StrictMock<MockCredentialComponent>();
  EXPECT_CALL(original, CloneValue()).WillOnce(Return(clone));
  SSOCredential copy(source);
  EXPECT_EQ(_credentials.last, &original);

  QELUnicodeString text;
  EXPECT_CALL(original, GetOwner(_)).WillOnce(Return(S_OK));
  // The different results, S_OK and 11, tell which component answered each handle.
  EXPECT_CALL(*clone, GetOwner(_)).WillOnce(Return(11));
  EXPECT_EQ(source.GetOwner(text), S_OK);
  EXPECT_EQ(copy.GetOwner(text), 11);
  EXPECT_EQ(_credentials.requests.size(), 1u);
}

TEST_F(HandleTest, SelfAssignmentLeavesACloneAndReleasesTheFormerOnce) {
  SSOCredentialDescriptor handle;
  auto& original = _descriptors.Prepare();
  EXPECT_CALL(original, SetNullValue()).WillOnce(Return(S_OK));
  EXPECT_EQ(handle.SetNullValue(), S_OK);  // gives the handle its component
  // Read now because the assignment destroys the original, and the reference must not be used
  // afterwards.
  const int originalId = original.id;
  auto* clone = new testing::StrictMock<MockDescriptorComponent>();
  EXPECT_CALL(original, CloneValue()).WillOnce(Return(clone));
  gComponentLog.released.clear();

  SSOCredentialDescriptor& alias = handle;
  // The clone has to be made before the former component is released, or CloneValue would run on a
  // destroyed object.
  handle = alias;
  EXPECT_EQ(gComponentLog.released, std::vector<int>{originalId});
  // The handle held the last reference, so its one Release also destroyed the component.
  EXPECT_EQ(gComponentLog.destroyed, std::vector<int>{originalId});

  EXPECT_CALL(*clone, SetType(_)).WillOnce(Return(4));
  EXPECT_EQ(handle.SetType("t"), 4);
}

TEST_F(HandleTest, AssignmentClonesTheSourceAndReleasesTheFormerComponent) {
  SSOCredential target;
  SSOCredential source;
  QELUnicodeString text;
  target.GetOwner(text);
  // Saved before source makes its request, which points last at another component. The ids run 1
  // for target, 2 for source and 3 for the clone, so just 1 may be released.
  const int formerId = _credentials.last->id;
  source.GetOwner(text);
  gComponentLog.released.clear();
  target = source;
  EXPECT_EQ(gComponentLog.released, std::vector<int>{formerId});
  EXPECT_EQ(_credentials.requests.size(), 2u);
}

TEST_F(HandleTest, DestructionReleasesTheComponentExactlyOnce) {
  {
    SSOCredential handle;
    QELUnicodeString text;
    handle.GetOwner(text);
    EXPECT_TRUE(gComponentLog.released.empty());
  }
  // Id 1 is the first component of this test, so the log must have started empty.
  EXPECT_EQ(gComponentLog.released, std::vector<int>{1});
  EXPECT_EQ(gComponentLog.destroyed, std::vector<int>{1});
}

TEST_F(HandleTest, HeapHandlesUseTheClassLevelStorage) {
  SSOCredential* handle = new SSOCredential;
  QELBaseUnknown* base = handle;
  QELUnicodeString text;
  handle->GetOwner(text);
  // As the destructor is virtual, delete looks up operator delete from SSOCredential, which
  // matches the new above.
  delete base;  // the virtual destructor releases the component
  EXPECT_EQ(gComponentLog.released.size(), 1u);
}

TEST(ComponentLayoutTest, OwnOperationsFollowTheBaseInTheirOrder) {
  if (!miravex_test::kItaniumAbi)
    GTEST_SKIP() << "slot numbers are read under the Itanium C++ ABI only";
  using miravex_test::VirtualSlot;
  // Callers compiled against these classes reach virtual functions by slot number, so inserting or
  // reordering one shifts those after it. Slots count from 0, so the base takes 0 to 17.
  constexpr std::ptrdiff_t kFirstOwn =
      18;  // after QELBaseUnknown's 16 operations and its destructor's 2 slots
  using C = SSOCredentialItf;
  EXPECT_EQ(VirtualSlot(&C::CloneValue), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&C::IsEqualValue), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&C::IsNullValue), kFirstOwn + 2);
  EXPECT_EQ(VirtualSlot(&C::SetNullValue), kFirstOwn + 3);
  EXPECT_EQ(VirtualSlot(&C::GetCredentialApplicationID), kFirstOwn + 4);
  EXPECT_EQ(VirtualSlot(&C::SetCredentialApplicationType), kFirstOwn + 7);
  EXPECT_EQ(VirtualSlot(&C::GetDescriptor), kFirstOwn + 12);
  // Four shared operations come first, then six get and set pairs: SetOwner is slot 18 + 4 + 11 =
  // 33.
  EXPECT_EQ(VirtualSlot(&C::SetOwner), kFirstOwn + 15);

  using D = SSOCredentialDescriptorItf;
  EXPECT_EQ(VirtualSlot(&D::CloneValue), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&D::SetNullValue), kFirstOwn + 3);
  EXPECT_EQ(VirtualSlot(&D::GetHiddenState), kFirstOwn + 4);
  EXPECT_EQ(VirtualSlot(&D::SetPasswordState), kFirstOwn + 9);
  EXPECT_EQ(VirtualSlot(&D::SetValidator), kFirstOwn + 13);

  // The handles have no CloneValue or IsEqualValue slot ahead of these, so IsNullValue comes first
  // here and third in the interfaces.
  EXPECT_EQ(VirtualSlot(&SSOCredential::IsNullValue), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&SSOCredential::SetNullValue), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&SSOCredentialDescriptor::IsNullValue), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&SSOCredentialDescriptor::SetNullValue), kFirstOwn + 1);
}

}  // namespace
