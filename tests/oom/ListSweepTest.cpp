// SPDX-License-Identifier: MIT
// The value list, the list handle and a component handle with the Nth
// allocation failing, for every N. A value list reports nothing: it may end
// up with positions whose copy found no memory (they read as default
// credentials) or, without room for the pointers, with fewer positions, but
// never with a credential other than the one that belongs at a position.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "FailingAllocation.h"
#include "QELJWSUtilities.h"
#include "SSOCredentialDescriptor.h"
#include "SweepInputs.h"

namespace {

using miravex_test::Heap;
using miravex_test::Holds;
using miravex_test::HoldsPartOf;
using miravex_test::ListOf;
using miravex_test::ReportSweep;
using miravex_test::SweepAllocations;
using miravex_test::SweepCredential;
using miravex_test::SweepCredentials;
using miravex_test::Trial;

TEST(ValueListSweepTest, AppendKeepsWhatWasThere) {
  // The fixtures are built once, outside the sweep, and the list anew for each run, since a failed
  // append may leave its mark on it. Only the call inside trial is put under the failing
  // allocation; a failure in the setup would say nothing about Append.
  const std::vector<QELSSOCredential> before = SweepCredentials(3);
  std::vector<QELSSOCredential> after = before;
  after.push_back(SweepCredential(9));
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELListValQELSSOCredential list = ListOf(before);
    trial([&] { list.Append(after.back()); });
    // The list held three credentials before the call, and losing one of them is no acceptable
    // outcome of a failed append.
    EXPECT_TRUE(HoldsPartOf(list, after, 3));
  });
  ReportSweep("QELListValQELSSOCredential::Append", Heap::kCpp, figures);
}

// Six credentials: a copy whose first reservation failed grows its pointer
// storage twice on the way (to 4 and to 8 positions), so a growth can fail
// between two that succeed.
TEST(ValueListSweepTest, CopiesHoldTheSourceInOrder) {
  const std::vector<QELSSOCredential> credentials = SweepCredentials(6);
  const QELListValQELSSOCredential source = ListOf(credentials);
  const auto copied = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // The nothrow form makes the list object's own allocation one of those that can fail: it then
    // gives null without running the constructor, and the run ends with nothing to check or
    // delete.
    auto* copy = trial([&] { return new (std::nothrow) QELListValQELSSOCredential(source); });
    if (!copy) return;
    EXPECT_TRUE(HoldsPartOf(*copy, credentials));
    delete copy;
  });
  ReportSweep("QELListValQELSSOCredential(const QELListValQELSSOCredential&)", Heap::kCpp, copied);

  const auto assigned = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // The target starts with two credentials of its own, so the assignment has old contents to
    // replace. What it holds afterwards is compared with the source alone, whether or not an
    // allocation failed.
    QELListValQELSSOCredential target = ListOf(SweepCredentials(2, 20));
    trial([&] { target = source; });
    EXPECT_TRUE(HoldsPartOf(target, credentials));
  });
  ReportSweep("QELListValQELSSOCredential::operator=", Heap::kCpp, assigned);

  // This constructor takes a pointer to non-const credentials, so it gets a copy that can be
  // modified. The pointer array further down points into the same copy, which therefore has to
  // outlive both sweeps.
  std::vector<QELSSOCredential> array = credentials;
  const auto fromArray = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    auto* list =
        trial([&] { return new (std::nothrow) QELListValQELSSOCredential(array.data(), 6); });
    if (!list) return;
    EXPECT_TRUE(HoldsPartOf(*list, credentials));
    delete list;
  });
  ReportSweep("QELListValQELSSOCredential(QELSSOCredential*, int)", Heap::kCpp, fromArray);

  // Seven pointers for six credentials: the null has to be skipped without taking a position. If
  // it took position 2, array[1] would land at position 3, where credentials[2] belongs, and the
  // check would fail.
  QELSSOCredential* pointers[] = {&array[0], nullptr,   &array[1], &array[2],
                                  &array[3], &array[4], &array[5]};
  const auto fromPointers = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    auto* list = trial([&] { return new (std::nothrow) QELListValQELSSOCredential(pointers, 7); });
    if (!list) return;
    EXPECT_TRUE(HoldsPartOf(*list, credentials));
    delete list;
  });
  ReportSweep("QELListValQELSSOCredential(QELSSOCredential**, int)", Heap::kCpp, fromPointers);
}

TEST(ValueListSweepTest, GrowingGivesCopiesOfTheFillOrNothing) {
  const std::vector<QELSSOCredential> before = SweepCredentials(3);
  const QELSSOCredential fill = SweepCredential(8);
  std::vector<QELSSOCredential> after = before;
  // The expected list is the three old credentials followed by two copies of the fill, which makes
  // the five positions that Size is asked for.
  after.insert(after.end(), {fill, fill});
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELListValQELSSOCredential list = ListOf(before);
    trial([&] { list.Size(5, &fill); });
    // A size still at 3 means that the growth did not happen, and then the stricter check applies:
    // each old credential must be there, with no position reading as a default one. Once the list
    // has grown, an added position may lack its copy.
    if (list.Size() == 3) {
      EXPECT_TRUE(Holds(list, before)) << "a growth that failed changed the list";
    } else {
      EXPECT_TRUE(HoldsPartOf(list, after, 5));
    }
  });
  ReportSweep("QELListValQELSSOCredential::Size(int, const QELSSOCredential*)", Heap::kCpp,
              figures);
}

TEST(ValueListSweepTest, RemoveDuplicatesIsExactWhateverFails) {
  // More than the 32 credentials up to which the list compares every pair,
  // so that the hashing path runs and can fail.
  std::vector<QELSSOCredential> credentials;
  std::vector<QELSSOCredential> unique;
  // Numbers 0 to 29 come first and then 0 to 9 again, so the last ten credentials repeat the first
  // ten. The list of unique ones takes the first 30 in their order, which is the order the list
  // must keep.
  for (int i = 0; i < 40; ++i) {
    credentials.push_back(SweepCredential(i % 30));
    if (i < 30) unique.push_back(credentials.back());
  }
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELListValQELSSOCredential list = ListOf(credentials);
    const int removed = trial([&] { return list.RemoveDuplicates(); });
    // There is no branch for a failed run: a missing allocation may change how the duplicates are
    // found, but neither the count of 40 - 30 = 10 nor what is left.
    EXPECT_EQ(removed, 10);
    EXPECT_TRUE(Holds(list, unique));
  });
  ReportSweep("QELListValQELSSOCredential::RemoveDuplicates (hashing)", Heap::kCpp, figures);
}

// Orders credentials by ranks looked up by address, so that the comparator
// itself needs no memory and only the sort's own allocations are swept.
const std::vector<std::pair<const QELSSOCredential*, int>>* gRanks = nullptr;

int RankOf(const QELSSOCredential* credential) {
  // A linear search by address, not by value, so it works only while the sort passes the very
  // pointers that Array gave out. gRanks has to be set before the first call, as it is
  // dereferenced without a check.
  for (const auto& [stored, rank] : *gRanks) {
    if (stored == credential) return rank;
  }
  return 0;
}

// A negative result puts a before b. The ranks run from 0 down to -19, so the difference cannot
// overflow: the first credential against the last gives 0 - (-19) = 19, which moves the last one
// ahead.
int ByRank(QELSSOCredential* a, QELSSOCredential* b) { return RankOf(a) - RankOf(b); }

TEST(ValueListSweepTest, QuickSortIsExactWhateverFails) {
  const std::vector<QELSSOCredential> credentials = SweepCredentials(20);
  const std::vector<QELSSOCredential> sorted(credentials.rbegin(), credentials.rend());
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELListValQELSSOCredential list = ListOf(credentials);
    // The pointer and rank tables are filled before the trial starts, so their own allocations are
    // not among those that fail.
    std::vector<QELSSOCredential*> stored(credentials.size());
    list.Array(stored.data());
    std::vector<std::pair<const QELSSOCredential*, int>> ranks;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // Later positions get lower ranks, so sorting in ascending order reverses the list. That is
      // the expected order, built above from the reverse iterators.
      ranks.emplace_back(stored[i], -static_cast<int>(i));
    }
    gRanks = &ranks;
    trial([&] { list.QuickSort(&ByRank); });
    // The table is local to this run, so the global pointer is cleared before the table goes out
    // of scope.
    gRanks = nullptr;
    EXPECT_TRUE(Holds(list, sorted));
  });
  ReportSweep("QELListValQELSSOCredential::QuickSort", Heap::kCpp, figures);
}

TEST(ValueListSweepTest, ArrayAssignsEachRecordOrLeavesItAsItWas) {
  const std::vector<QELSSOCredential> credentials = SweepCredentials(3);
  const QELListValQELSSOCredential list = ListOf(credentials);
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    std::vector<QELSSOCredential> array(3, miravex_test::Prefilled());
    trial([&] { list.Array(array.data()); });
    for (std::size_t i = 0; i < array.size(); ++i) {
      // Each record is judged by itself: one may have been assigned while another kept its old
      // contents. A record with some fields new and others old equals neither side and fails.
      EXPECT_TRUE(array[i] == credentials[i] || array[i] == miravex_test::Prefilled()) << i;
    }
  });
  ReportSweep("QELListValQELSSOCredential::Array(QELSSOCredential*)", Heap::kCpp, figures);
}

// A comparator that calls any two credentials equal and needs no memory of its own.
int Same(QELSSOCredential*, QELSSOCredential*) { return 0; }

// What needs no memory cannot run out of it.
TEST(ValueListSweepTest, SearchesComparisonsAndRemovalsAllocateNothing) {
  const std::vector<QELSSOCredential> credentials = SweepCredentials(6);
  QELListValQELSSOCredential list = ListOf(credentials);
  const QELListValQELSSOCredential other = ListOf(credentials);
  QELListOfQELSSOCredential handle;
  for (const QELSSOCredential& c : credentials) handle.Append(c);
  QELUnicodeString name;
  // The name is fetched before the trial, because filling a string may allocate and would be
  // counted against the searches.
  credentials[4].GetCredentialName(name);
  QELSSOCredential* pointers[6];
  // This trial serves to count allocations; the calls in it are all expected to give their
  // ordinary answers.
  Trial trial(Heap::kCpp, 0, miravex_test::FailMode::kOnce);
  trial([&] {
    // Positions count from 1, so credentials[3] is found at 4, and the name of credentials[4] at 5
    // below.
    EXPECT_EQ(list.Locate(credentials[3], 1), 4);
    EXPECT_EQ(list == other, 1);
    EXPECT_EQ(list != other, 0);
    EXPECT_EQ(QELListValQELSSOCredential::Compare(list, other, &Same), 0);
    list.Array(pointers);
    EXPECT_EQ(handle.Locate(name, 1), 5);
    // The order of the removals matters to the expected results. Six credentials become five here,
    // four after RemovePosition and two after Size, and those two differ, so RemoveDuplicates
    // finds nothing. With so few it also compares pairs and has no need of the hashing path.
    EXPECT_EQ(list.RemoveValue(credentials[1]), 2);
    list.RemovePosition(1);
    list.Size(2, nullptr);
    EXPECT_EQ(list.RemoveDuplicates(), 0);
    EXPECT_EQ(handle.RemoveValue(credentials[0]), 1);
    list.RemoveAll(QELCollec::KeepMemory);
    handle.RemoveAll();
  });
  EXPECT_EQ(trial.counted(), 0);
}

TEST(ListHandleSweepTest, CopiesAndAppendsHoldWhatBelongsOrLess) {
  const std::vector<QELSSOCredential> credentials = SweepCredentials(3);
  QELListOfQELSSOCredential source;
  for (const QELSSOCredential& c : credentials) source.Append(c);
  // A handle's positions are read through operator[], which reads a position
  // without its copy as a default credential.
  const auto holdsPartOf = [&](const QELListOfQELSSOCredential& handle, int atLeast) {
    // The upper bound is the source's three credentials; the lower one is what the caller says
    // must have survived. It is 0 for copies and assignments, where even an empty handle is
    // accepted.
    if (handle.Size() < atLeast || handle.Size() > 3) return false;
    for (int p = 1; p <= handle.Size(); ++p) {
      const QELSSOCredential& got = handle[p];
      if (got != credentials[static_cast<std::size_t>(p - 1)] && got != QELSSOCredential()) {
        return false;
      }
    }
    return true;
  };
  const auto copied = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    auto* copy = trial([&] { return new (std::nothrow) QELListOfQELSSOCredential(source); });
    if (!copy) return;
    EXPECT_TRUE(holdsPartOf(*copy, 0));
    delete copy;
  });
  ReportSweep("QELListOfQELSSOCredential(const QELListOfQELSSOCredential&)", Heap::kCpp, copied);

  const auto assigned = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELListOfQELSSOCredential target;
    // This credential is not one of the source's, so a target that still held it at position 1
    // after the assignment would be rejected.
    target.Append(SweepCredential(30));
    trial([&] { target = source; });
    EXPECT_TRUE(holdsPartOf(target, 0));
  });
  ReportSweep("QELListOfQELSSOCredential::operator=", Heap::kCpp, assigned);

  const auto appended = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELListOfQELSSOCredential target;
    target.Append(credentials[0]);
    target.Append(credentials[1]);
    trial([&] { target.Append(credentials[2]); });
    // Both earlier credentials keep their positions; only the third may be missing or read as a
    // default one.
    EXPECT_TRUE(holdsPartOf(target, 2));
  });
  ReportSweep("QELListOfQELSSOCredential::Append", Heap::kCpp, appended);
}

// A descriptor component held in memory, made by the factory for the handle.
class InMemoryDescriptor final : public SSOCredentialDescriptorItf {
 public:
  long QueryInterface(const IID& iid, void** object) override {
    return QELQueryFor<SSOCredentialDescriptorItf>(this, ClassId(), iid, object);
  }
  using QELBaseUnknown::QueryInterface;
  SSOCredentialDescriptorItf* CloneValue() override { return nullptr; }
  // Equality here is identity: two components with the same contents still count as different.
  int IsEqualValue(SSOCredentialDescriptorItf* other) override { return other == this; }
  unsigned char IsNullValue() override { return 0; }
  long SetNullValue() override { return S_OK; }
  // The property methods from here on pass straight to the record and return its result code
  // unchanged, so a failure to store or copy a text reaches the component's caller.
  long GetHiddenState(unsigned char& state) override { return _value.GetHiddenState(state); }
  long SetHiddenState(unsigned char state) override { return _value.SetHiddenState(state); }
  long GetName(QELUnicodeString& name) override { return _value.GetName(name); }
  long SetName(const QELUnicodeString& name) override { return _value.SetName(name); }
  long GetPasswordState(unsigned char& state) override { return _value.GetPasswordState(state); }
  long SetPasswordState(unsigned char state) override { return _value.SetPasswordState(state); }
  long GetType(QELUnicodeString& type) override { return _value.GetType(type); }
  long SetType(const QELUnicodeString& type) override { return _value.SetType(type); }
  long GetValidator(QELUnicodeString& validator) override { return _value.GetValidator(validator); }
  long SetValidator(const QELUnicodeString& validator) override {
    return _value.SetValidator(validator);
  }

 private:
  QELSSOCredentialDescriptor _value;
};

TEST(HandleSweepTest, AHandleSucceedsExactlyOrFails) {
  // Registering comes before the sweep, so that its allocations are not among those that fail.
  QELJWSUtilities::RegisterComponent(
      "MiravexCore", "SSOCredentialDescriptor", [](const GUID& iid, QELBaseUnknown*& component) {
        return QELJWSUtilities::HandOutInterface(new InMemoryDescriptor, iid, component);
      });
  const QELUnicodeString name("a descriptor name long enough for the heap \xC3\xA9");
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    SSOCredentialDescriptor handle;
    // The output string starts with a known text, made outside the trial, so that a failed call
    // that touched it can be told from one that did not.
    QELUnicodeString out("previous");
    const long result = trial([&] {
      const long set = handle.SetName(name);
      // GetName runs only after a successful SetName, so the result is the code of the first call
      // that failed.
      return set < 0 ? set : handle.GetName(out);
    });
    if (result >= 0) {
      EXPECT_STREQ(out.ConvertToUTF8(), name.ConvertToUTF8());
    } else {
      EXPECT_TRUE(result == E_FAIL || result == E_OUTOFMEMORY) << result;
      // This holds for either call: a GetName that fails must not leave an empty or partly written
      // string behind.
      EXPECT_STREQ(out.ConvertToUTF8(), "previous");
    }
  });
  // Takes back the registration made above under the same two names, so that it does not outlast
  // the test.
  QELJWSUtilities::UnregisterComponent("MiravexCore", "SSOCredentialDescriptor");
  ReportSweep("SSOCredentialDescriptor::SetName, GetName", Heap::kCpp, figures);
}

}  // namespace
