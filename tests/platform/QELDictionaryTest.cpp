// SPDX-License-Identifier: MIT
// Tests of the interface dictionary: entering, replacing and finding entries,
// and what a caller may keep of an entry while other threads change it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QELDictionary.h"
#include "QELMetaClass.h"

namespace {

// Identifiers used by this file only: the dictionary lives as long as the
// process, so each test enters its own interfaces and passes whatever ran
// before it, or however often it runs.
GUID TestId(std::uint32_t n) {
  return {0x7E570000u + n, 0xD1C7, 0x4A11, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
}

// A metaclass to enter, made once and kept for the life of the process as the
// dictionary expects of its metaclasses.
QELMetaClass* MakeMeta(const char* className) {
  static const GUID kClassId = TestId(100);
  return new QELMetaClass(&kClassId, className, nullptr, nullptr, QELTypeOfClassInterface);
}

const info_dic* Enter(const GUID& iid, const char* className, const char* accessorName = nullptr,
                      void* metaObject = nullptr, int argument9 = 0) {
  return AddDictionary(&iid, &CLSID_QELMetaClass, className, accessorName, nullptr, metaObject,
                       nullptr, nullptr, argument9, 0, 0, nullptr);
}

TEST(QELDictionaryTest, AnEntryCarriesCopiesOfItsArguments) {
  const GUID iid = TestId(1);
  const GUID classId = TestId(101);
  static QELMetaClass* const meta = MakeMeta("DictionaryTestCopiedMeta");
  char className[] = "DictionaryTestCopiedName";
  char accessorName[] = "Accessor";
  const info_dic* entry = AddDictionary(&iid, &classId, className, accessorName, "five", meta,
                                        "seven", "eight", 9, 10, 11, "twelve");
  ASSERT_NE(entry, nullptr);
  std::strcpy(className, "Overwritten");
  std::strcpy(accessorName, "Changed");

  EXPECT_TRUE(entry->interfaceId == iid);
  EXPECT_TRUE(entry->classId == classId);
  EXPECT_STREQ(entry->className, "DictionaryTestCopiedName");
  EXPECT_STREQ(entry->accessorName, "Accessor");
  EXPECT_STREQ(entry->argument5, "five");
  EXPECT_EQ(entry->metaObject, meta);
  EXPECT_STREQ(entry->argument7, "seven");
  EXPECT_STREQ(entry->argument8, "eight");
  EXPECT_EQ(entry->argument9, 9);
  EXPECT_EQ(entry->argument10, 10);
  EXPECT_EQ(entry->argument11, 11);
  EXPECT_STREQ(entry->argument12, "twelve");

  EXPECT_EQ(QELFindDictionaryEntry(iid), entry);
  EXPECT_EQ(QELFindDictionaryEntryByName("DictionaryTestCopiedName"), entry);
  EXPECT_EQ(QELFindMetaClass(iid), meta);
}

TEST(QELDictionaryTest, NullArgumentsAndMissingEntries) {
  EXPECT_EQ(AddDictionary(nullptr, nullptr, "DictionaryTestNoIdentifier", nullptr, nullptr, nullptr,
                          nullptr, nullptr, 0, 0, 0, nullptr),
            nullptr);
  EXPECT_EQ(QELFindDictionaryEntryByName("DictionaryTestNoIdentifier"), nullptr);

  const GUID iid = TestId(2);
  const info_dic* entry = AddDictionary(&iid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, 0, 0, 0, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->classId == GUID{});
  EXPECT_EQ(entry->className, nullptr);
  EXPECT_EQ(entry->accessorName, nullptr);
  EXPECT_EQ(entry->argument5, nullptr);
  EXPECT_EQ(entry->argument12, nullptr);

  const GUID never = TestId(3);
  EXPECT_EQ(QELFindDictionaryEntry(never), nullptr);
  EXPECT_EQ(QELFindMetaClass(never), nullptr);
  EXPECT_EQ(QELFindDictionaryEntryByName(nullptr), nullptr);
  EXPECT_EQ(QELFindDictionaryEntryByName("DictionaryTestNoSuchName"), nullptr);
}

TEST(QELDictionaryTest, FillingNamesANewEntryAfterItsMetaclassAndKeepsAGivenName) {
  const GUID newId = TestId(4);
  const GUID enteredId = TestId(5);
  static QELMetaClass* const newMeta = MakeMeta("DictionaryTestFilledName");
  static QELMetaClass* const enteredMeta = MakeMeta("DictionaryTestMetaclassName");

  QELFillDictionary fillNew(newId, CLSID_QELMetaClass, newMeta, nullptr);
  const info_dic* made = QELFindDictionaryEntry(newId);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->className, "DictionaryTestFilledName");
  EXPECT_EQ(QELFindMetaClass(newId), newMeta);
  EXPECT_EQ(QELFindDictionaryEntryByName("DictionaryTestFilledName"), made);

  Enter(enteredId, "DictionaryTestEnteredName", "MetaObject");
  QELFillDictionary fillEntered(enteredId, CLSID_QELMetaClass, enteredMeta, nullptr);
  const info_dic* filled = QELFindDictionaryEntry(enteredId);
  ASSERT_NE(filled, nullptr);
  EXPECT_STREQ(filled->className, "DictionaryTestEnteredName");
  EXPECT_STREQ(filled->accessorName, "MetaObject");
  EXPECT_EQ(QELFindMetaClass(enteredId), enteredMeta);
  EXPECT_EQ(QELFindDictionaryEntryByName("DictionaryTestMetaclassName"), nullptr);
}

// A caller that looked an entry up keeps it, and the texts it points to, for
// good: replacing the interface's entry makes a new one.
TEST(QELDictionaryTest, WhatACallerHoldsOutlivesAReplace) {
  const GUID iid = TestId(6);
  // Longer than any short-string buffer, the second longer than the first,
  // so that a store that overwrote its text in place would have to move it.
  const char* const kFirst = "DictionaryTestFirstNameOfTheInterface";
  const char* const kSecond = "DictionaryTestSecondNameOfTheInterfaceAfterTheReplace";
  static QELMetaClass* const firstMeta = MakeMeta("DictionaryTestFirstMeta");
  static QELMetaClass* const secondMeta = MakeMeta("DictionaryTestSecondMeta");

  const info_dic* held = Enter(iid, kFirst, "FirstAccessor", firstMeta, 1);
  ASSERT_NE(held, nullptr);
  const char* heldName = QELFindDictionaryEntry(iid)->className;

  const info_dic* replaced = Enter(iid, kSecond, "SecondAccessor", secondMeta, 2);
  ASSERT_NE(replaced, nullptr);
  EXPECT_STREQ(heldName, kFirst);
  EXPECT_STREQ(held->className, kFirst);
  EXPECT_STREQ(held->accessorName, "FirstAccessor");
  EXPECT_EQ(held->metaObject, firstMeta);
  EXPECT_EQ(held->argument9, 1);

  EXPECT_EQ(QELFindDictionaryEntry(iid), replaced);
  EXPECT_STREQ(replaced->className, kSecond);
  EXPECT_EQ(QELFindMetaClass(iid), secondMeta);
  EXPECT_EQ(QELFindDictionaryEntryByName(kSecond), replaced);
  EXPECT_EQ(QELFindDictionaryEntryByName(kFirst), nullptr);

  const char* secondName = replaced->className;
  Enter(iid, nullptr);
  EXPECT_STREQ(secondName, kSecond);
  EXPECT_EQ(QELFindDictionaryEntry(iid)->className, nullptr);
  EXPECT_EQ(QELFindDictionaryEntryByName(kSecond), nullptr);
}

// Readers look one interface up, by identifier and by name, while a writer
// keeps replacing and filling its entry. Every entry a reader sees is the whole
// of one version, and stays so while the reader reads it.
TEST(QELDictionaryTest, LookupsWhileAnotherThreadReplaces) {
  static const GUID kId = TestId(7);
  struct Version {
    const char* className;
    const char* accessorName;
    QELMetaClass* meta;
  };
  static QELMetaClass* const metaOne = MakeMeta("DictionaryTestRaceOne");
  static QELMetaClass* const metaTwo = MakeMeta("DictionaryTestRaceTwo");
  static const Version kVersions[] = {
      {"DictionaryTestRaceVersionOneWithALongName", "AccessorOfVersionOne", metaOne},
      {"DictionaryTestRaceVersionTwoWithAnEvenLongerNameThanOne", "AccessorTwo", metaTwo},
  };
  constexpr int kReplaces = 2000;
  constexpr int kReaders = 4;

  auto enter = [](int version) {
    const Version& v = kVersions[version];
    AddDictionary(&kId, &CLSID_QELMetaClass, v.className, v.accessorName, nullptr, v.meta, nullptr,
                  nullptr, version, 0, 0, nullptr);
    QELFillDictionary(kId, CLSID_QELMetaClass, v.meta, nullptr);
  };
  auto matches = [](const info_dic* entry) {
    if (!entry || entry->argument9 < 0 || entry->argument9 > 1) return false;
    const Version& v = kVersions[entry->argument9];
    return std::strcmp(entry->className, v.className) == 0 &&
           std::strcmp(entry->accessorName, v.accessorName) == 0 && entry->metaObject == v.meta;
  };

  enter(0);
  std::atomic<bool> done{false};
  std::atomic<int> lookups{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      do {
        const info_dic* byId = QELFindDictionaryEntry(kId);
        if (!matches(byId)) ++torn;
        const info_dic* byName = QELFindDictionaryEntryByName(kVersions[r % 2].className);
        if (byName && !matches(byName)) ++torn;
        QELMetaClass* meta = QELFindMetaClass(kId);
        if (meta != metaOne && meta != metaTwo) ++torn;
        ++lookups;
      } while (!done.load());
    });
  }
  for (int i = 1; i <= kReplaces; ++i) enter(i % 2);
  done = true;
  for (std::thread& reader : readers) reader.join();

  EXPECT_EQ(torn.load(), 0) << "of " << lookups.load() << " lookups";
  EXPECT_GE(lookups.load(), kReaders);
  EXPECT_TRUE(matches(QELFindDictionaryEntry(kId)));
  EXPECT_EQ(QELFindDictionaryEntry(kId)->argument9, 0);
}

}  // namespace
