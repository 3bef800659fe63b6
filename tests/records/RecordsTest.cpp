// Tests of the credential records: defaults, accessors, copying and equality.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace {

using Descriptor = QELSSOCredentialDescriptor;
using Credential = QELSSOCredential;

// Signatures callers compile against, const-ness included.
static_assert(
    std::is_same_v<decltype(&Descriptor::GetName), long (Descriptor::*)(QELUnicodeString&)>);
static_assert(
    std::is_same_v<decltype(&Descriptor::SetName), long (Descriptor::*)(const QELUnicodeString&)>);
static_assert(
    std::is_same_v<decltype(&Descriptor::GetPasswordState), long (Descriptor::*)(unsigned char&)>);
static_assert(std::is_same_v<decltype(&Descriptor::SetHiddenState),
                             long (Descriptor::*)(const unsigned char&)>);
static_assert(std::is_same_v<decltype(&Descriptor::operator==),
                             int (Descriptor::*)(const Descriptor&) const>);
static_assert(std::is_same_v<decltype(&Credential::GetCredentialName),
                             long (Credential::*)(QELUnicodeString&) const>);
static_assert(std::is_same_v<decltype(&Credential::GetCredentialValue),
                             long (Credential::*)(QELUnicodeString&) const>);
static_assert(
    std::is_same_v<decltype(&Credential::GetOwner), long (Credential::*)(QELUnicodeString&)>);
static_assert(
    std::is_same_v<decltype(&Credential::GetDescriptor), long (Credential::*)(Descriptor&)>);
static_assert(std::is_same_v<decltype(&Credential::operator!=),
                             int (Credential::*)(const Credential&) const>);
static_assert(!std::is_polymorphic_v<Descriptor> && !std::is_polymorphic_v<Credential>);

std::string Text(const QELUnicodeString& s) { return s.ConvertToUTF8(); }

Descriptor MakeDescriptor() {
  Descriptor d;
  d.SetName("login");
  d.SetType("text");
  d.SetValidator("none");
  const unsigned char one = 1;
  d.SetPasswordState(one);
  return d;
}

Credential MakeCredential() {
  Credential c;
  c.SetDescriptor(MakeDescriptor());
  c.SetOwner("user1");
  c.SetCredentialName("intranet");
  c.SetCredentialValue("abc");
  c.SetCredentialApplicationType("web");
  c.SetCredentialApplicationID("portal");
  return c;
}

TEST(QELSSOCredentialDescriptorTest, DefaultHoldsEmptyTextsAndZeroFlags) {
  Descriptor d;
  QELUnicodeString text("not empty");
  unsigned char flag = 9;
  EXPECT_EQ(d.GetName(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  text = "x";
  EXPECT_EQ(d.GetType(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  text = "x";
  EXPECT_EQ(d.GetValidator(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(d.GetPasswordState(flag), S_OK);
  EXPECT_EQ(flag, 0);
  flag = 9;
  EXPECT_EQ(d.GetHiddenState(flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(d == Descriptor(), 1);
  EXPECT_EQ(d != Descriptor(), 0);
}

TEST(QELSSOCredentialDescriptorTest, AccessorsStoreAndReturnValuesUnchanged) {
  Descriptor d;
  const unsigned char two = 2;
  const unsigned char twoHundred = 200;
  EXPECT_EQ(d.SetName(QELUnicodeString("  padded  ")), S_OK);
  EXPECT_EQ(d.SetType(QELUnicodeString("")), S_OK);
  EXPECT_EQ(d.SetValidator(QELUnicodeString("v")), S_OK);
  EXPECT_EQ(d.SetPasswordState(two), S_OK);
  EXPECT_EQ(d.SetHiddenState(twoHundred), S_OK);

  QELUnicodeString text("previous content");
  d.GetName(text);
  EXPECT_EQ(Text(text), "  padded  ");
  d.GetType(text);
  EXPECT_EQ(Text(text), "");
  d.GetValidator(text);
  EXPECT_EQ(Text(text), "v");
  unsigned char flag = 0;
  d.GetPasswordState(flag);
  EXPECT_EQ(flag, 2);
  d.GetHiddenState(flag);
  EXPECT_EQ(flag, 200);
}

TEST(QELSSOCredentialDescriptorTest, EachMemberTakesPartInEquality) {
  const struct {
    const char* member;
    std::function<void(Descriptor&)> change;
  } cases[] = {
      {"Validator", [](Descriptor& d) { d.SetValidator("other"); }},
      {"Name", [](Descriptor& d) { d.SetName("other"); }},
      {"Type", [](Descriptor& d) { d.SetType("other"); }},
      {"PasswordState 1 to 2", [](Descriptor& d) { d.SetPasswordState(2); }},
      {"HiddenState", [](Descriptor& d) { d.SetHiddenState(1); }},
  };
  const Descriptor base = MakeDescriptor();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    Descriptor changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, 0);
    EXPECT_EQ(changed != base, 1);
    EXPECT_EQ(base == changed, 0);
    EXPECT_EQ(base != changed, 1);
  }
}

TEST(QELSSOCredentialTest, DefaultHoldsADefaultDescriptorAndEmptyTexts) {
  Credential c;
  const Credential& constCredential = c;
  QELUnicodeString text("x");
  EXPECT_EQ(constCredential.GetCredentialName(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  text = "x";
  EXPECT_EQ(constCredential.GetCredentialValue(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  text = "x";
  EXPECT_EQ(c.GetOwner(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  text = "x";
  EXPECT_EQ(c.GetCredentialApplicationType(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  text = "x";
  EXPECT_EQ(c.GetCredentialApplicationID(text), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  Descriptor d = MakeDescriptor();
  EXPECT_EQ(c.GetDescriptor(d), S_OK);
  EXPECT_EQ(d == Descriptor(), 1);
  EXPECT_EQ(c == Credential(), 1);
  EXPECT_EQ(c != Credential(), 0);
}

TEST(QELSSOCredentialTest, DescriptorGoesInAndOutWhole) {
  Credential c;
  Descriptor given = MakeDescriptor();
  given.SetHiddenState(7);
  EXPECT_EQ(c.SetDescriptor(given), S_OK);
  Descriptor taken;
  EXPECT_EQ(c.GetDescriptor(taken), S_OK);
  EXPECT_EQ(taken == given, 1);
  given.SetName("changed after");
  c.GetDescriptor(taken);
  EXPECT_EQ(taken == given, 0);
}

TEST(QELSSOCredentialTest, EachMemberTakesPartInEquality) {
  const struct {
    const char* member;
    std::function<void(Credential&)> change;
  } cases[] = {
      {"CredentialApplicationID", [](Credential& c) { c.SetCredentialApplicationID("x"); }},
      {"CredentialApplicationType", [](Credential& c) { c.SetCredentialApplicationType("x"); }},
      {"CredentialName", [](Credential& c) { c.SetCredentialName("x"); }},
      {"CredentialValue", [](Credential& c) { c.SetCredentialValue("x"); }},
      {"Descriptor HiddenState",
       [](Credential& c) {
         Descriptor d;
         c.GetDescriptor(d);
         d.SetHiddenState(1);
         c.SetDescriptor(d);
       }},
      {"Owner", [](Credential& c) { c.SetOwner("x"); }},
  };
  const Credential base = MakeCredential();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    Credential changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, 0);
    EXPECT_EQ(changed != base, 1);
    EXPECT_EQ(base != changed, 1);
  }
}

TEST(QELSSOCredentialTest, CopiesAreIndependentBothWays) {
  Credential source = MakeCredential();
  Credential constructed(source);
  Credential assigned;
  assigned = source;
  EXPECT_EQ(constructed == source, 1);
  EXPECT_EQ(assigned == source, 1);

  constructed.SetOwner("copy owner");
  source.SetCredentialValue("source value");
  Descriptor d;
  assigned.GetDescriptor(d);
  d.SetName("copy descriptor");
  assigned.SetDescriptor(d);

  QELUnicodeString text;
  source.GetOwner(text);
  EXPECT_EQ(Text(text), "user1");
  constructed.GetCredentialValue(text);
  EXPECT_EQ(Text(text), "abc");
  source.GetDescriptor(d);
  EXPECT_EQ(d == MakeDescriptor(), 1);
}

TEST(QELSSOCredentialTest, SelfAssignmentChangesNothing) {
  Credential c = MakeCredential();
  Credential& alias = c;
  c = alias;
  EXPECT_EQ(c == MakeCredential(), 1);

  Descriptor d = MakeDescriptor();
  Descriptor& descriptorAlias = d;
  d = descriptorAlias;
  EXPECT_EQ(d == MakeDescriptor(), 1);
}

}  // namespace
