// SPDX-License-Identifier: MIT
// Tests of the credential records: defaults, accessors, copying and equality.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "EncodeUtf8.h"
#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace {

using Descriptor = QELSSOCredentialDescriptor;
using Credential = QELSSOCredential;

// Signatures callers compile against, const-ness included.
static_assert(
    std::is_same_v<decltype(&Descriptor::GetName), long (Descriptor::*)(QELUnicodeString&)>);
// Setters take their argument by const reference, so a temporary or a literal converted to
// `QELUnicodeString` can be passed, as `MakeDescriptor()` does with "login".
static_assert(
    std::is_same_v<decltype(&Descriptor::SetName), long (Descriptor::*)(const QELUnicodeString&)>);
static_assert(
    std::is_same_v<decltype(&Descriptor::GetPasswordState), long (Descriptor::*)(unsigned char&)>);
static_assert(std::is_same_v<decltype(&Descriptor::SetHiddenState),
                             long (Descriptor::*)(const unsigned char&)>);
// The comparison operators return `int`, not `bool`, which is why the tests below compare their
// results with 1 and 0.
static_assert(std::is_same_v<decltype(&Descriptor::operator==),
                             int (Descriptor::*)(const Descriptor&) const>);
static_assert(std::is_same_v<decltype(&Credential::GetCredentialName),
                             long (Credential::*)(QELUnicodeString&) const>);
static_assert(std::is_same_v<decltype(&Credential::GetCredentialValue),
                             long (Credential::*)(QELUnicodeString&) const>);
// `GetOwner` and `GetDescriptor` are not const, unlike the two getters above. A const `Credential`
// can therefore be compared and copied, but its owner can't be read.
static_assert(
    std::is_same_v<decltype(&Credential::GetOwner), long (Credential::*)(QELUnicodeString&)>);
static_assert(
    std::is_same_v<decltype(&Credential::GetDescriptor), long (Credential::*)(Descriptor&)>);
static_assert(std::is_same_v<decltype(&Credential::operator!=),
                             int (Credential::*)(const Credential&) const>);
// Adding a virtual function to either record, even just a virtual destructor, stops this file from
// compiling.
static_assert(!std::is_polymorphic_v<Descriptor> && !std::is_polymorphic_v<Credential>);

// Reads up to the first NUL, which is enough for the plain literals it is used on. `Get()` below
// passes the length as well, because its texts may hold a NUL.
std::string Text(const QELUnicodeString& s) { return s.ConvertToUTF8(); }

// The hidden state is left at its default of 0, so tests can set it to 1 or 7 and be sure of a
// difference. The password state is 1 so that a change to 2 shows whether equality compares the
// number or just zero against non-zero.
Descriptor MakeDescriptor() {
  Descriptor d;
  d.SetName("login");
  d.SetType("text");
  d.SetValidator("none");
  const unsigned char one = 1;
  d.SetPasswordState(one);
  return d;
}

// Each text is non-empty and different from the others, so a copy that loses or swaps members
// doesn't compare equal to a fresh result of this function.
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

// The members of the records behind their accessors, as tables.
template <class Record, class Value>
struct Member {
  // Also the key by which `ExpectMembers()` finds the changed member, so names must be unique
  // across the text and flag tables of a record.
  const char* name;
  // Takes a non-const record because some getters need one. `std::function` hides the difference,
  // so const and non-const getters fit in one table.
  std::function<long(Record&, Value&)> get;
  std::function<long(Record&, const Value&)> set;
};
template <class Record>
using TextMember = Member<Record, QELUnicodeString>;
template <class Record>
using FlagMember = Member<Record, unsigned char>;

// `Record` and `Value` are spelled out by the caller, while the two member pointer types are
// deduced. The pointers are captured by value, so the entries stay valid after this function
// returns.
template <class Record, class Value, class Getter, class Setter>
Member<Record, Value> Accessors(const char* name, Getter get, Setter set) {
  return {name,
          [get](Record& r, Value& v) {
            // Through a const reference wherever the getter allows it.
            if constexpr (std::is_invocable_v<Getter, const Record&, Value&>) {
              // `GetCredentialName` takes this branch and `GetOwner` the other. The choice has to
              // be `if constexpr`, since calling a non-const getter through a const reference
              // would not compile even in a branch that never runs.
              return (std::as_const(r).*get)(v);
            } else {
              return (r.*get)(v);
            }
          },
          [set](Record& r, const Value& v) { return (r.*set)(v); }};
}

// `ExpectMembers()` sees just what these tables list. A new member needs an entry here, or a
// setter that disturbs it goes unnoticed.
const TextMember<Descriptor> kDescriptorTexts[] = {
    Accessors<Descriptor, QELUnicodeString>("Name", &Descriptor::GetName, &Descriptor::SetName),
    Accessors<Descriptor, QELUnicodeString>("Type", &Descriptor::GetType, &Descriptor::SetType),
    Accessors<Descriptor, QELUnicodeString>("Validator", &Descriptor::GetValidator,
                                            &Descriptor::SetValidator),
};
const FlagMember<Descriptor> kDescriptorFlags[] = {
    Accessors<Descriptor, unsigned char>("PasswordState", &Descriptor::GetPasswordState,
                                         &Descriptor::SetPasswordState),
    Accessors<Descriptor, unsigned char>("HiddenState", &Descriptor::GetHiddenState,
                                         &Descriptor::SetHiddenState),
};
// The descriptor held by a credential is not a text and has no entry, so the credential tests
// check it separately.
const TextMember<Credential> kCredentialTexts[] = {
    Accessors<Credential, QELUnicodeString>("Owner", &Credential::GetOwner, &Credential::SetOwner),
    Accessors<Credential, QELUnicodeString>("CredentialName", &Credential::GetCredentialName,
                                            &Credential::SetCredentialName),
    Accessors<Credential, QELUnicodeString>("CredentialValue", &Credential::GetCredentialValue,
                                            &Credential::SetCredentialValue),
    Accessors<Credential, QELUnicodeString>("CredentialApplicationType",
                                            &Credential::GetCredentialApplicationType,
                                            &Credential::SetCredentialApplicationType),
    Accessors<Credential, QELUnicodeString>("CredentialApplicationID",
                                            &Credential::GetCredentialApplicationID,
                                            &Credential::SetCredentialApplicationID),
};

// Texts stored and returned byte for byte, none of them special to a record.
const std::string kTexts[] = {
    "",
    "v",
    "  padded  ",
    "R&D <x> \"q\" 'a'",
    std::string("nul\0inside", 10),
    "line\nbreak\ttab\rreturn",
    "caf" + miravex_test::EncodeUtf8({0xE9, ' ', 0x1F600}),  // U+00E9, U+1F600
};
// Values above 1 catch a setter or getter that reduces a flag to true or false: 200 would come
// back as 1.
const unsigned char kFlags[] = {0, 1, 2, 128, 200, 255};

// A getter's argument starts out holding something, so that a getter which
// appends to it or leaves it alone is caught.
template <class Record>
std::string Get(const TextMember<Record>& member, Record& record) {
  QELUnicodeString text("previous content");
  EXPECT_EQ(member.get(record, text), S_OK) << member.name;
  // The length is passed so that a NUL inside the text survives. "nul\0inside" is 10 bytes long,
  // but the pointer alone would give just "nul".
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

template <class Record>
int Get(const FlagMember<Record>& member, Record& record) {
  // 9 is neither the default 0 nor one of `kFlags`, so a getter that writes nothing can't match an
  // expected value.
  unsigned char flag = 9;
  EXPECT_EQ(member.get(record, flag), S_OK) << member.name;
  // Widened to `int`, so a failed expectation prints a number and not a character.
  return flag;
}

// Every text member of `record` reads `changedText` for `changed` and empty
// otherwise; every flag reads `changedFlag` for `changed` and 0 otherwise.
template <class Record, std::size_t Texts, std::size_t Flags>
void ExpectMembers(Record& record, const TextMember<Record> (&texts)[Texts],
                   const FlagMember<Record> (&flags)[Flags], const char* changed,
                   const std::string& changedText, int changedFlag) {
  for (const auto& member : texts) {
    // The `std::string` makes this a comparison of contents; two `const char*` would be compared
    // by address. With `changed` "Type" and `changedText` "v", "Type" must read "v" and "Name" and
    // "Validator" must read empty.
    EXPECT_EQ(Get(member, record), member.name == std::string(changed) ? changedText : "")
        << member.name;
  }
  for (const auto& member : flags) {
    EXPECT_EQ(Get(member, record), member.name == std::string(changed) ? changedFlag : 0)
        << member.name;
  }
}

TEST(QELSSOCredentialDescriptorTest, DefaultHoldsEmptyTextsAndZeroFlags) {
  Descriptor d;
  // No member is named "", so every one of them is expected to hold its default.
  ExpectMembers(d, kDescriptorTexts, kDescriptorFlags, "", "", 0);
  EXPECT_EQ(d == Descriptor(), 1);
  EXPECT_EQ(d != Descriptor(), 0);
}

TEST(QELSSOCredentialDescriptorTest, EachSetterStoresItsOwnMemberUnchanged) {
  for (const auto& member : kDescriptorTexts) {
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(std::string(member.name) + ": " + text);
      // A new record for each text, so nothing left by an earlier round can pass for the result of
      // this one.
      Descriptor d;
      // Built from pointer and length, so the text with a NUL inside reaches the setter whole.
      EXPECT_EQ(member.set(d, QELUnicodeString(text.data(), text.size())), S_OK);
      ExpectMembers(d, kDescriptorTexts, kDescriptorFlags, member.name, text, 0);
    }
  }
  for (const auto& member : kDescriptorFlags) {
    for (const unsigned char flag : kFlags) {
      SCOPED_TRACE(std::string(member.name) + ": " + std::to_string(flag));
      Descriptor d;
      EXPECT_EQ(member.set(d, flag), S_OK);
      ExpectMembers(d, kDescriptorTexts, kDescriptorFlags, member.name, "", flag);
    }
  }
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
    // Starts equal to `base` and then differs in one member, so an `operator==` that skips that
    // member still returns 1 and fails here.
    Descriptor changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, 0);
    EXPECT_EQ(changed != base, 1);
    // The operands are swapped as well, to catch a comparison that depends on which side holds the
    // change.
    EXPECT_EQ(base == changed, 0);
    EXPECT_EQ(base != changed, 1);
  }
}

TEST(QELSSOCredentialTest, DefaultHoldsADefaultDescriptorAndEmptyTexts) {
  Credential c;
  for (const auto& member : kCredentialTexts) EXPECT_EQ(Get(member, c), "") << member.name;
  // Starts out filled, so a `GetDescriptor` that returns S_OK without writing leaves "login"
  // behind and fails the comparison.
  Descriptor d = MakeDescriptor();
  EXPECT_EQ(c.GetDescriptor(d), S_OK);
  EXPECT_EQ(d == Descriptor(), 1);
  EXPECT_EQ(c == Credential(), 1);
  EXPECT_EQ(c != Credential(), 0);
}

TEST(QELSSOCredentialTest, EachSetterStoresItsOwnMemberUnchanged) {
  for (const auto& member : kCredentialTexts) {
    for (const std::string& text : kTexts) {
      SCOPED_TRACE(std::string(member.name) + ": " + text);
      Credential c;
      EXPECT_EQ(member.set(c, QELUnicodeString(text.data(), text.size())), S_OK);
      for (const auto& other : kCredentialTexts) {
        // Identity is decided by address. This works because both loops bind references into the
        // same array; with `const auto` copies the addresses would never match.
        EXPECT_EQ(Get(other, c), &other == &member ? text : "") << other.name;
      }
      // Setting a text must leave the nested descriptor at its default.
      Descriptor d = MakeDescriptor();
      c.GetDescriptor(d);
      EXPECT_EQ(d == Descriptor(), 1);
    }
  }
}

TEST(QELSSOCredentialTest, DescriptorGoesInAndOutWhole) {
  Credential c;
  Descriptor given = MakeDescriptor();
  // With this, each member of `given` differs from those of the default `taken`, so one that is
  // dropped on the way in or out shows up.
  given.SetHiddenState(7);
  EXPECT_EQ(c.SetDescriptor(given), S_OK);
  Descriptor taken;
  EXPECT_EQ(c.GetDescriptor(taken), S_OK);
  EXPECT_EQ(taken == given, 1);
  // Changes the caller's object after it was handed over. Reading again must still give "login",
  // which shows that the credential holds its own copy.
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
         // `GetDescriptor` fills a copy, so the nested flag is changed by reading the descriptor,
         // altering it and setting it back. The other members stay as they were.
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

  // Each of the three objects is changed in a different member, so the checks below can tell whose
  // change leaked into whom.
  constructed.SetOwner("copy owner");
  source.SetCredentialValue("source value");
  Descriptor d;
  assigned.GetDescriptor(d);
  d.SetName("copy descriptor");
  // Until this call the new name exists only in the local `d`.
  assigned.SetDescriptor(d);

  QELUnicodeString text;
  // The owner was changed in `constructed` and the value in `source`, so each is read from the
  // other object and must still be the original.
  source.GetOwner(text);
  EXPECT_EQ(Text(text), "user1");
  constructed.GetCredentialValue(text);
  EXPECT_EQ(Text(text), "abc");
  // `d` still holds "copy descriptor" from above, so this passes only if the call overwrites it
  // and `source` was not touched through `assigned`.
  source.GetDescriptor(d);
  EXPECT_EQ(d == MakeDescriptor(), 1);
}

TEST(QELSSOCredentialTest, SelfAssignmentChangesNothing) {
  Credential c = MakeCredential();
  // Assigning through a reference keeps compilers from warning about a plain `c = c`.
  Credential& alias = c;
  c = alias;
  // Compared with a fresh credential, because `c == c` would hold even if the assignment had
  // emptied it.
  EXPECT_EQ(c == MakeCredential(), 1);

  Descriptor d = MakeDescriptor();
  Descriptor& descriptorAlias = d;
  d = descriptorAlias;
  EXPECT_EQ(d == MakeDescriptor(), 1);
}

}  // namespace
