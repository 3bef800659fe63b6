// SPDX-License-Identifier: MIT
// Tests of QELListValQELSSOCredential: ownership of copies, positions, search,
// removal, deduplication, resizing, comparison, sorting and the array forms.
#include "QELListValQELSSOCredential.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "CredentialSnapshot.h"

namespace {

// Builds lists from strings, one credential per letter, applies an operation and reads the names
// back as a string to check content and order together. Named derives the owner from the name, so
// equal letters make equal credentials and different letters differ in two members. Where
// ownership matters, the tests compare addresses instead, which tells a copied credential from one
// that was kept or merely moved. Positions count from 1, while the plain arrays beside them count
// from 0.
QELSSOCredential Named(const std::string& name) {
  QELSSOCredential c;
  c.SetCredentialName(name.c_str());
  c.SetOwner(("owner of " + name).c_str());
  return c;
}

std::string NameOf(const QELSSOCredential& c) {
  QELUnicodeString name;
  c.GetCredentialName(name);
  return name.ConvertToUTF8();
}

// The names of a list's credentials, concatenated: "PQR".
std::string Names(const QELListValQELSSOCredential& list) {
  std::string out;
  for (int p = 1; p <= list.Size(); ++p) out += NameOf(list[p]);
  return out;
}

// Turns "abc" into three credentials at positions 1 to 3; an empty string gives an empty list.
QELListValQELSSOCredential ListOf(const std::string& names) {
  QELListValQELSSOCredential list;
  for (char name : names) list.Append(Named(std::string(1, name)));
  return list;
}

TEST(QELListValQELSSOCredentialTest, ConstructorsStartAsTheySay) {
  EXPECT_EQ(QELListValQELSSOCredential().Size(), 0);
  EXPECT_EQ(QELListValQELSSOCredential(0).Size(), 0);
  // The number given to this constructor creates no credentials: even with 1000 the list starts
  // empty, and a negative number is accepted too.
  EXPECT_EQ(QELListValQELSSOCredential(1000).Size(), 0);
  EXPECT_EQ(QELListValQELSSOCredential(5, 9).Size(), 0);
  EXPECT_EQ(QELListValQELSSOCredential(-3).Size(), 0);

  QELSSOCredential array[] = {Named("a"), Named("b"), Named("c")};
  EXPECT_EQ(Names(QELListValQELSSOCredential(array, 3)), "abc");
  EXPECT_EQ(Names(QELListValQELSSOCredential(array, 0)), "");
  EXPECT_EQ(Names(QELListValQELSSOCredential(array, -1)), "");

  // A null entry is skipped and takes no position: c, null, a gives a list of two, "ca".
  QELSSOCredential* pointers[] = {&array[2], nullptr, &array[0]};
  QELListValQELSSOCredential fromPointers(pointers, 3);
  EXPECT_EQ(Names(fromPointers), "ca");
  EXPECT_NE(&fromPointers[1], &array[2]) << "the list keeps copies, not the caller's objects";
}

TEST(QELListValQELSSOCredentialTest, KeepsItsOwnCopies) {
  QELListValQELSSOCredential list;
  QELSSOCredential caller = Named("a");
  list.Append(caller);
  caller.SetCredentialName("changed by caller");
  EXPECT_EQ(NameOf(list[1]), "a");

  list[1].SetCredentialName("changed in list");
  EXPECT_EQ(list.Locate(Named("a"), 1), 0);
  // Renaming leaves the owner at "owner of a", so the probe is made by the same two steps.
  // Named("changed in list") would carry another owner and match nothing.
  QELSSOCredential changed = Named("a");
  changed.SetCredentialName("changed in list");
  EXPECT_EQ(list.Locate(changed, 1), 1);
}

TEST(QELListValQELSSOCredentialTest, RemoveValueTakesOnlyTheFirstEqualCredential) {
  QELListValQELSSOCredential list = ListOf("abcb");
  EXPECT_EQ(list.RemoveValue(Named("b")), 2);
  EXPECT_EQ(Names(list), "acb");
  // The second b of "abcb" was at 4 and moves to 3 once the first is gone.
  EXPECT_EQ(list.Locate(Named("b"), 1), 3);
  EXPECT_EQ(list.RemoveValue(Named("z")), 0);
  EXPECT_EQ(Names(list), "acb");
  list.RemovePosition(1);
  EXPECT_EQ(Names(list), "cb");
}

// The result the pairwise algorithm gives: the first of equal credentials
// stays and the rest keep their order.
std::string WithoutDuplicates(const std::string& names, int& removed) {
  std::string kept;
  // Reset here, so whatever the caller's variable held before does not matter; the -1 marker in
  // the table below relies on this.
  removed = 0;
  for (char name : names) {
    if (kept.find(name) == std::string::npos) {
      kept += name;
    } else {
      ++removed;
    }
  }
  return kept;
}

TEST(QELListValQELSSOCredentialTest, RemoveDuplicatesKeepsTheFirstOfEqualCredentials) {
  // The seed is fixed, but the standard leaves the algorithm of uniform_int_distribution to the
  // library, so the letters can differ between platforms. That is why the expected result of the
  // long list is computed and not written out.
  std::mt19937 random(7);
  std::string longList;
  for (int i = 0; i < 2000; ++i) {
    // Gives characters from the space (32) to z (122), 91 in all, so 2000 draws must contain at
    // least 1909 duplicates.
    longList += static_cast<char>(' ' + std::uniform_int_distribution<int>(0, 90)(random));
  }
  const struct {
    std::string names;
    int removed;
    std::string kept;
  } cases[] = {
      {"", 0, ""},
      {"P", 0, "P"},
      {"PQPRQ", 2, "PQR"},
      {"PPP", 2, "P"},
      {"PQRS", 0, "PQRS"},
      {"ABABABAB", 6, "AB"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {longList, -1, ""},  // checked against WithoutDuplicates
  };
  for (const auto& c : cases) {
    // Cut to 40 characters to keep the 2000-letter list out of failure messages.
    SCOPED_TRACE(c.names.substr(0, 40));
    int expectedRemoved = c.removed;
    std::string expectedKept = c.kept;
    // A negative count marks the row whose result is computed; the call fills in both the kept
    // names and the number removed.
    if (expectedRemoved < 0) expectedKept = WithoutDuplicates(c.names, expectedRemoved);
    QELListValQELSSOCredential list = ListOf(c.names);
    EXPECT_EQ(list.RemoveDuplicates(), expectedRemoved);
    EXPECT_EQ(Names(list), expectedKept);
  }
}

TEST(QELListValQELSSOCredentialTest, RemoveDuplicatesSeesEveryMember) {
  QELListValQELSSOCredential list;
  QELSSOCredential base = Named("x");
  // All three credentials share a name; one differs from the base in its owner, the other only in
  // the hidden state of its descriptor. A comparison that overlooked either member would leave
  // fewer than three.
  QELSSOCredential otherOwner = base;
  otherOwner.SetOwner("someone else");
  QELSSOCredential otherFlag = base;
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetHiddenState(2);
  otherFlag.SetDescriptor(descriptor);
  for (int round = 0; round < 20; ++round) {  // enough for the hashing path
    list.Append(base);
    list.Append(otherOwner);
    list.Append(otherFlag);
  }
  // Twenty rounds of three make 60 credentials, of which the first of each kind stays: 60 - 3 =
  // 57.
  EXPECT_EQ(list.RemoveDuplicates(), 57);
  ASSERT_EQ(list.Size(), 3);
  EXPECT_EQ(list[1] == base, 1);
  EXPECT_EQ(list[2] == otherOwner, 1);
  EXPECT_EQ(list[3] == otherFlag, 1);
}

TEST(QELListValQELSSOCredentialTest, SizeShrinksGrowsWithCopiesOrStaysPut) {
  QELListValQELSSOCredential list = ListOf("abcde");
  // Asking for the current size changes nothing, and the null fill is not needed.
  list.Size(5, nullptr);
  EXPECT_EQ(Names(list), "abcde");
  list.Size(2, nullptr);
  EXPECT_EQ(Names(list), "ab");

  const QELSSOCredential fill = Named("f");
  list.Size(4, &fill);
  EXPECT_EQ(Names(list), "abff");
  // Each added position gets its own copy of the fill, so renaming the one at 3 leaves the one at
  // 4 as it was.
  EXPECT_NE(&list[3], &list[4]);
  list[3].SetCredentialName("g");
  EXPECT_EQ(Names(list), "abgf");

  // Growing without a fill adds default credentials, here at positions 5 and 6.
  list.Size(6, nullptr);
  ASSERT_EQ(list.Size(), 6);
  EXPECT_EQ(list[6] == QELSSOCredential(), 1);
  list.Size(0, nullptr);
  EXPECT_EQ(list.Size(), 0);
}

TEST(QELListValQELSSOCredentialTest, EqualityIsPositionByPosition) {
  const struct {
    const char* a;
    const char* b;
    int equal;
  } cases[] = {
      {"", "", 1}, {"ab", "ab", 1}, {"ab", "ba", 0}, {"ab", "abc", 0}, {"a", "b", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const QELListValQELSSOCredential a = ListOf(c.a);
    const QELListValQELSSOCredential b = ListOf(c.b);
    EXPECT_EQ(a == b, c.equal);
    // The operators return 1 or 0 as int, so the expected value of != is 1 minus that of ==.
    EXPECT_EQ(a != b, 1 - c.equal);
  }
  const QELListValQELSSOCredential list = ListOf("abc");
  EXPECT_EQ(list == list, 1);
}

TEST(QELListValQELSSOCredentialTest, CopyAndAssignmentMakeIndependentLists) {
  QELListValQELSSOCredential source = ListOf("abc");
  QELListValQELSSOCredential copy(source);
  QELListValQELSSOCredential assigned = ListOf("xyz");
  assigned = source;
  // The source changes only after both copies exist: the rename would show up through shared
  // credentials, the append through a shared list.
  source[1].SetCredentialName("changed");
  source.Append(Named("d"));
  EXPECT_EQ(Names(copy), "abc");
  EXPECT_EQ(Names(assigned), "abc");

  QELListValQELSSOCredential& alias = assigned;
  QELSSOCredential* before = &assigned[2];
  assigned = alias;
  EXPECT_EQ(Names(assigned), "abc");
  EXPECT_EQ(&assigned[2], before) << "self-assignment must not remake the credentials";

  // Assigning an empty list must drop the three credentials already held.
  assigned = QELListValQELSSOCredential();
  EXPECT_EQ(assigned.Size(), 0);
}

// Dereferences both pointers unchecked, so it relies on the sort and Compare never passing null.
int ByName(QELSSOCredential* a, QELSSOCredential* b) { return NameOf(*a).compare(NameOf(*b)); }

TEST(QELListValQELSSOCredentialTest, QuickSortAndCompareUseTheComparator) {
  QELListValQELSSOCredential list = ListOf("dbca");
  QELSSOCredential* addresses[4];
  // Writes one pointer per stored credential, so it has to run while the list holds four; the
  // fifth is appended afterwards and would not fit.
  list.Array(addresses);
  list.Append(Named("e"));
  list.QuickSort(&ByName);
  EXPECT_EQ(Names(list), "abcde");
  // In "dbca" the a was last, at index 3, and the very same object must now be at position 1.
  EXPECT_EQ(&list[1], addresses[3]) << "sorting must move pointers only";
  EXPECT_EQ(NameOf(*addresses[0]), "d");

  EXPECT_EQ(QELListValQELSSOCredential::Compare(ListOf("ab"), ListOf("ab"), &ByName), 0);
  EXPECT_LT(QELListValQELSSOCredential::Compare(ListOf("ab"), ListOf("ac"), &ByName), 0);
  // The first differing position decides before length does: b against a makes the shorter list
  // the greater one. Only when one list is a prefix of the other, as in the next check, does the
  // shorter come first.
  EXPECT_GT(QELListValQELSSOCredential::Compare(ListOf("b"), ListOf("ab"), &ByName), 0);
  EXPECT_LT(QELListValQELSSOCredential::Compare(ListOf("a"), ListOf("ab"), &ByName), 0);
}

// Comparators that are no ordering at all: sorting with them stays within the
// list (the sanitizers watch) and only reorders its credentials.
TEST(QELListValQELSSOCredentialTest, QuickSortWithAComparatorThatIsNoOrderingKeepsEveryCredential) {
  const struct {
    const char* name;
    QELListValQELSSOCredential::Comparator compare;
  } comparators[] = {
      {"always less", [](QELSSOCredential*, QELSSOCredential*) { return -1; }},
      {"always greater", [](QELSSOCredential*, QELSSOCredential*) { return 1; }},
      {"a cycle",
       [](QELSSOCredential* a, QELSSOCredential* b) {
         // Adding 300 keeps the left side of % positive, as the letters used differ by at most 89.
         // The outcome is circular: for ! and " it is (-1 + 300) % 3 = 2, so ! is greater than ",
         // likewise " is greater than #, yet # is greater than ! because (2 + 300) % 3 = 2.
         const int difference = (NameOf(*a)[0] - NameOf(*b)[0] + 300) % 3;
         return difference == 0 ? 0 : (difference == 1 ? -1 : 1);
       }},
  };
  std::string names;
  // 37 and 90 share no factor, so the first 90 steps reach every character from ! to z once; 200
  // steps give each at least twice and twenty of them a third time, in scrambled order.
  for (int i = 0; i < 200; ++i) names += static_cast<char>('!' + (i * 37) % 90);
  for (const auto& c : comparators) {
    SCOPED_TRACE(c.name);
    QELListValQELSSOCredential list = ListOf(names);
    list.QuickSort(c.compare);
    std::string sorted = Names(list);
    std::string expected = names;
    // No particular order can be expected from such comparators, so both strings are sorted first;
    // a credential lost or stored twice would still make them differ.
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
  }
}

TEST(QELListValQELSSOCredentialTest, ArrayCopiesOrPointsAtTheStoredCredentials) {
  const QELListValQELSSOCredential list = ListOf("abc");
  QELSSOCredential copies[3];
  // The element type of the argument picks the form: an array of credentials receives copies, an
  // array of pointers receives the addresses of the stored ones. Either needs room for Size()
  // entries.
  list.Array(copies);
  EXPECT_EQ(NameOf(copies[0]) + NameOf(copies[1]) + NameOf(copies[2]), "abc");
  EXPECT_NE(&copies[0], &list[1]);

  // Starts out as null pointers, so an entry that Array left unwritten would fail the address
  // check.
  QELSSOCredential* pointers[3] = {};
  list.Array(pointers);
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(pointers[p - 1], &list[p]);
}

}  // namespace
