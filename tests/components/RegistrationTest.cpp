// SPDX-License-Identifier: MIT
// Tests of what the library registers while it loads, and of the interfaces'
// identifiers, metaclasses and names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MiravexCore.h"
#include "MockComponents.h"
#include "QELDictionary.h"
#include "QELDictionaryCalls.h"
#include "QELMetaClass.h"

namespace {

// Checks what the library enters into the dictionary while loading, and that identifiers, names
// and metaclasses agree however they are looked up. One table of expectations drives most tests,
// and its order is also the expected registration order. The call record is copied before the
// first test runs, because a later test adds an interface of its own. The remaining tests read the
// live dictionary, directly or through a component's QueryInterface by name.
struct Interface {
  const char* name;
  // A reference to the library's variable and not a copy, because one test compares its address.
  const GUID& iid;
  // Written out separately from the library's value, so that a changed identifier is noticed.
  GUID expected;
  QELMetaClass* (*metaObject)();
  const GUID& (*classId)();
  const char* (*className)();
};

// The order matters: entry i is matched with recorded calls 2i and 2i + 1.
const Interface kInterfaces[] = {
    {"PLMISecSSOCLogContentProvider",
     IID_PLMISecSSOCLogContentProvider,
     {0x4010F1A1, 0x413E, 0x448C, {0x81, 0xD5, 0xF2, 0xD0, 0x6B, 0xB6, 0x50, 0x72}},
     &PLMISecSSOCLogContentProvider::MetaObject,
     &PLMISecSSOCLogContentProvider::ClassId,
     &PLMISecSSOCLogContentProvider::ClassName},
    {"SSOCredentialItf",
     IID_SSOCredentialItf,
     {0xDF9BCDD5, 0x8163, 0x44B3, {0x8B, 0x9B, 0x33, 0x18, 0x36, 0x4A, 0x03, 0xF1}},
     &SSOCredentialItf::MetaObject,
     &SSOCredentialItf::ClassId,
     &SSOCredentialItf::ClassName},
    {"SSOCredentialDescriptorItf",
     IID_SSOCredentialDescriptorItf,
     {0x9C5FBC93, 0xAADD, 0x4D48, {0x90, 0xBF, 0xA4, 0x67, 0x38, 0x94, 0x54, 0x93}},
     &SSOCredentialDescriptorItf::MetaObject,
     &SSOCredentialDescriptorItf::ClassId,
     &SSOCredentialDescriptorItf::ClassName},
};

// The record once main has started, before any test can add to it: every
// initialiser of the program has run then, so this is what loading the
// library did. Taken in the environment's set-up rather than by this file's
// own initialiser, which a static link may run before the library's.
std::vector<QELDictionaryCall> gCallsAtLoad;

class CallsAtLoad : public testing::Environment {
 public:
  // GoogleTest runs this before the first test. It takes a copy, so later registrations do not
  // alter it.
  void SetUp() override { gCallsAtLoad = QELGetDictionaryCalls(); }
};

// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest owns the object and deletes it.
testing::Environment* const kCallsAtLoad = testing::AddGlobalTestEnvironment(new CallsAtLoad);

TEST(RegistrationTest, LoadingRegistersTheThreeInterfacesInOrder) {
  const std::vector<QELDictionaryCall>& calls = gCallsAtLoad;
  // An assertion that stops the test, because the loop indexes calls up to 2 * 2 + 1 = 5.
  ASSERT_EQ(calls.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    const Interface& itf = kInterfaces[i];
    SCOPED_TRACE(itf.name);
    // Each interface makes two calls in a row, first adding its entry and then filling it; the
    // third uses calls 4 and 5.
    const QELDictionaryCall& add = calls[2 * i];
    const QELDictionaryCall& fill = calls[2 * i + 1];

    EXPECT_EQ(add.kind, QELDictionaryCall::kAddDictionary);
    EXPECT_TRUE(add.interfaceId == itf.expected);
    EXPECT_TRUE(add.classId == CLSID_QELMetaClass);
    EXPECT_EQ(add.className, itf.name);
    EXPECT_EQ(add.accessorName, "MetaObject");
    EXPECT_TRUE(add.nullTexts);
    // The numbers count AddDictionary's arguments from one, so these are the 1, 0, 2 near the end
    // of its argument list.
    EXPECT_EQ(add.argument9, 1);
    EXPECT_EQ(add.argument10, 0);
    EXPECT_EQ(add.argument11, 2);
    EXPECT_EQ(add.metaObject, itf.metaObject());
    EXPECT_EQ(add.frameworkNameAtCall, "") << "the framework name comes after the entry";

    EXPECT_EQ(fill.kind, QELDictionaryCall::kFillDictionary);
    EXPECT_TRUE(fill.interfaceId == itf.expected);
    EXPECT_TRUE(fill.classId == CLSID_QELMetaClass);
    EXPECT_EQ(fill.metaObject, itf.metaObject());
    EXPECT_EQ(fill.extra, nullptr);
    // The name was empty at the first call and is set at the second, which fixes the order: add
    // the entry, set the framework name, fill the dictionary.
    EXPECT_EQ(fill.frameworkNameAtCall, "Miravex");
  }
}

TEST(RegistrationTest, MetaclassesNamesAndIdentifiersAreStable) {
  // Asking for a metaclass again must return the existing one and leave this count unchanged.
  const std::size_t before = QELGetDictionaryCalls().size();
  for (const Interface& itf : kInterfaces) {
    SCOPED_TRACE(itf.name);
    QELMetaClass* meta = itf.metaObject();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(itf.metaObject(), meta);
    EXPECT_STREQ(itf.className(), itf.name);
    EXPECT_STREQ(meta->IsA(), itf.name);
    EXPECT_TRUE(itf.classId() == itf.expected);
    EXPECT_TRUE(itf.iid == itf.expected);
    // Addresses are compared here, so an equal copy of the identifier would not pass.
    EXPECT_EQ(&meta->GetClassId(), &itf.iid) << "the metaclass reads the identifier variable";
    EXPECT_STREQ(meta->GetFWname(), "Miravex");
    EXPECT_EQ(meta->GetBaseMetaClass(), QELBaseUnknown::MetaObject());
    EXPECT_EQ(meta->GetTypeOfClass(), QELTypeOfClassInterface);
    EXPECT_TRUE(meta->IsAKindOf("QELBaseUnknown"));
  }
  EXPECT_EQ(QELGetDictionaryCalls().size(), before) << "nothing is registered twice";
}

TEST(RegistrationTest, TheDictionaryAnswersByIdentifierAndByName) {
  for (const Interface& itf : kInterfaces) {
    SCOPED_TRACE(itf.name);
    EXPECT_EQ(QELFindMetaClass(itf.iid), itf.metaObject());
    const info_dic* byId = QELFindDictionaryEntry(itf.iid);
    ASSERT_NE(byId, nullptr);
    EXPECT_STREQ(byId->className, itf.name);
    EXPECT_STREQ(byId->accessorName, "MetaObject");
    // Both lookups must give the same entry object and not merely equal contents.
    EXPECT_EQ(QELFindDictionaryEntryByName(itf.name), byId);
  }
  EXPECT_EQ(QELFindDictionaryEntryByName("NoSuchInterface"), nullptr);
}

TEST(RegistrationTest, QueryInterfaceByNameUsesTheDictionary) {
  auto* component = new testing::NiceMock<miravex_test::MockCredentialComponent>();
  // The name is turned into an identifier through the dictionary, and the component is then asked
  // for that identifier.
  QELBaseUnknown* found = component->QueryInterface("SSOCredentialItf");
  EXPECT_EQ(found, static_cast<QELBaseUnknown*>(component));
  // A successful query hands out a reference of its own, which must be released besides the one
  // from construction.
  if (found) found->Release();
  // This name is in the dictionary but the component does not implement the interface; the next
  // one is not in the dictionary at all. Both give null.
  EXPECT_EQ(component->QueryInterface("SSOCredentialDescriptorItf"), nullptr);
  EXPECT_EQ(component->QueryInterface("NoSuchInterface"), nullptr);
  component->Release();
}

// Another library entering an interface later: the three keep their entries,
// and asking a component for the newcomer by name finds its identifier.
TEST(RegistrationTest, ALaterRegistrationLeavesTheThreeAsTheyWere) {
  // Static because its address goes to the metaclass and the dictionary, and the registration
  // lasts beyond this test.
  static const GUID kLater = {
      0x0E6A11D0, 0x52C4, 0x4B7F, {0xA1, 0x3D, 0x7C, 0x20, 0x5E, 0x91, 0x44, 0x0B}};
  static QELMetaClass* const laterMeta =
      new QELMetaClass(&kLater, "RegistrationTestLaterItf", QELBaseUnknown::MetaObject(), nullptr,
                       QELTypeOfClassInterface);
  // Uses the accessor name and the 1, 0, 2 that the library's own entries have, and adds before
  // filling as they do.
  AddDictionary(&kLater, &CLSID_QELMetaClass, "RegistrationTestLaterItf", "MetaObject", nullptr,
                laterMeta, nullptr, nullptr, 1, 0, 2, nullptr);
  QELFillDictionary(kLater, CLSID_QELMetaClass, laterMeta, nullptr);

  EXPECT_EQ(QELFindMetaClass(kLater), laterMeta);
  for (const Interface& itf : kInterfaces) {
    SCOPED_TRACE(itf.name);
    EXPECT_EQ(QELFindMetaClass(itf.iid), itf.metaObject());
    const info_dic* byName = QELFindDictionaryEntryByName(itf.name);
    ASSERT_NE(byName, nullptr);
    EXPECT_TRUE(byName->interfaceId == itf.expected);
  }
  auto* component = new testing::NiceMock<miravex_test::MockCredentialComponent>();
  // The name is now known, yet the answer is null: being registered does not make a component
  // implement an interface.
  EXPECT_EQ(component->QueryInterface("RegistrationTestLaterItf"), nullptr);
  QELBaseUnknown* found = component->QueryInterface("SSOCredentialItf");
  EXPECT_EQ(found, static_cast<QELBaseUnknown*>(component));
  if (found) found->Release();
  component->Release();
}

TEST(RegistrationTest, MarkerReturnsOne) { EXPECT_EQ(ORVANTE_TPX2_INTERNAL_MiravexCore(), 1); }

}  // namespace
