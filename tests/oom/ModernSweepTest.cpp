// SPDX-License-Identifier: MIT
// The modern face with the Nth allocation failing, for every N: each function
// either fails with E_OUTOFMEMORY (a read also with E_FAIL, when the parser
// could not be made or stopped), leaving a record as it was and a list
// empty, or succeeds with exactly what an unfailed run gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CredentialSnapshot.h"
#include "FailingAllocation.h"
#include "MiravexCoreModern.h"
#include "QELListOfQELSSOCredential.h"
#include "QELSSOCredential.h"
#include "SweepInputs.h"

namespace {

using miravex::Credential;
using miravex_test::Heap;
using miravex_test::Prefilled;
using miravex_test::ReportSweep;
using miravex_test::Snapshot;
using miravex_test::SweepAllocations;
using miravex_test::SweepCredentials;
using miravex_test::Trial;

std::vector<Credential> Modern(const std::vector<QELSSOCredential>& records) {
  std::vector<Credential> out;
  // Taking value() without a check relies on the conversion having succeeded, so this helper is
  // for fixtures, outside the trials.
  for (const QELSSOCredential& record : records) out.push_back(miravex::FromRecord(record).value());
  return out;
}

std::string Std(const QELUnicodeString& text) {
  // The length is passed explicitly, so the copy does not end early at a zero byte within the
  // text.
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

// What the fixed API writes for the records, unfailed.
std::string FixedText(QELSSOCredential record) {
  QELUnicodeString text;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns one.
  EXPECT_EQ(record.ConvertToString(text), S_OK);
  return Std(text);
}
std::string FixedText(const std::vector<QELSSOCredential>& records) {
  // The records go through one list, so the text is the array form as a whole and not single
  // credentials joined together.
  QELListOfQELSSOCredential list;
  for (const QELSSOCredential& record : records) list.Append(record);
  QELUnicodeString text;
  EXPECT_EQ(list.ConvertToString(text), S_OK);
  return Std(text);
}

// The outcome of one failing run: exactly `expected`, or a failure code the
// function may give.
template <class T>
void ExpectExactOrFailed(const miravex::Result<T>& result, const T& expected, bool parses) {
  if (result.ok()) {
    EXPECT_TRUE(result.value() == expected) << "a success that gave the wrong value";
  } else if (parses) {
    // E_FAIL is accepted only from functions that run the parser; from a writer or a conversion it
    // counts as an error.
    EXPECT_TRUE(result.code() == E_OUTOFMEMORY || result.code() == E_FAIL) << result.code();
  } else {
    EXPECT_EQ(result.code(), E_OUTOFMEMORY);
  }
}

// Three credentials whose texts live on the heap, with escapes and non-ASCII.
const std::vector<QELSSOCredential>& Records() {
  // Built on the first call and shared from then on. That first call has to come before a trial,
  // or the fixture's own allocations would be swept with the function under test.
  static const std::vector<QELSSOCredential> records = SweepCredentials(3);
  return records;
}

TEST(ModernSweepTest, WritersGiveTheFixedTextOrOutOfMemory) {
  const Credential credential = miravex::FromRecord(Records()[0]).value();
  // The expected text comes from the fixed API, so the sweep also holds the two writers to the
  // same bytes.
  const std::string one = FixedText(Records()[0]);
  const auto single = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    const auto result = trial([&] { return miravex::WriteCredential(credential); });
    ExpectExactOrFailed(result, one, false);
  });
  ReportSweep("miravex::WriteCredential", Heap::kCpp, single);

  const std::vector<Credential> credentials = Modern(Records());
  const std::string three = FixedText(Records());
  const auto array = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    const auto result = trial([&] { return miravex::WriteCredentials(credentials); });
    ExpectExactOrFailed(result, three, false);
  });
  ReportSweep("miravex::WriteCredentials", Heap::kCpp, array);
}

TEST(ModernSweepTest, ConversionsAreWholeOrLeaveTheTargetAsSaid) {
  const Credential credential = miravex::FromRecord(Records()[1]).value();
  const std::string before = Snapshot(Prefilled());
  const std::string after = Snapshot(Records()[1]);
  const auto toRecord = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // A fresh prefilled record for each run, as an earlier run may have overwritten it.
    QELSSOCredential record = Prefilled();
    const long result = trial([&] { return miravex::ToRecord(credential, record); });
    EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY) << result;
    // The snapshot must match one side completely. A record with some fields converted and the
    // rest old matches neither, so a conversion that stores field by field and then fails is
    // caught.
    EXPECT_EQ(Snapshot(record), result == S_OK ? after : before);
  });
  ReportSweep("miravex::ToRecord(const Credential&, QELSSOCredential&)", Heap::kCpp, toRecord);

  const std::vector<Credential> credentials = Modern(Records());
  const auto toList = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELListOfQELSSOCredential list;
    // One credential is there beforehand to tell the outcomes apart: a success that appended would
    // give 4 instead of 3, and a failure that left the list alone would give 1 instead of 0.
    list.Append(Prefilled());
    const long result = trial([&] { return miravex::ToRecord(credentials, list); });
    if (result == S_OK) {
      // ASSERT leaves only this run of the lambda, which keeps the loop from reading positions
      // that are not there. List positions count from 1 and the vector from 0, hence p - 1.
      ASSERT_EQ(list.Size(), 3);
      for (int p = 1; p <= 3; ++p) EXPECT_EQ(list[p] == Records()[p - 1], 1) << p;
    } else {
      EXPECT_EQ(result, E_OUTOFMEMORY);
      EXPECT_EQ(list.Size(), 0);
    }
  });
  ReportSweep("miravex::ToRecord(const std::vector<Credential>&, QELListOfQELSSOCredential&)",
              Heap::kCpp, toList);

  const auto fromRecord = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // Records() is called inside the trial, but its vector was already made at the top of this
    // test, so only the conversion allocates here.
    const auto result = trial([&] { return miravex::FromRecord(Records()[1]); });
    ExpectExactOrFailed(result, credential, false);
  });
  ReportSweep("miravex::FromRecord(const QELSSOCredential&)", Heap::kCpp, fromRecord);

  // One list serves all the runs, because the conversion only reads it.
  QELListOfQELSSOCredential list;
  for (const QELSSOCredential& record : Records()) list.Append(record);
  const auto fromList = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    const auto result = trial([&] { return miravex::FromRecord(list); });
    ExpectExactOrFailed(result, credentials, false);
  });
  ReportSweep("miravex::FromRecord(const QELListOfQELSSOCredential&)", Heap::kCpp, fromList);
}

// The readers allocate from both heaps, their own through operator new and the parser's through
// libxml2, so each reader test runs once for either.
class ModernReaderSweepTest : public testing::TestWithParam<Heap> {};

TEST_P(ModernReaderSweepTest, ReadersFailCleanlyOrReadExactly) {
  const std::string one = FixedText(Records()[2]);
  const Credential credential = miravex::FromRecord(Records()[2]).value();
  const auto single = SweepAllocations(GetParam(), [&](Trial& trial) {
    const auto result = trial([&] { return miravex::ReadCredential(one); });
    ExpectExactOrFailed(result, credential, true);
  });
  ReportSweep("miravex::ReadCredential", GetParam(), single);

  // The second credential lacks its owner: kept with what was read of it.
  std::string three = FixedText(Records());
  // The search resumes one character past the first match and so finds the second credential. The
  // space at the end of the pattern keeps it from matching the descriptor elements, whose names
  // begin the same way.
  const std::size_t second = three.find("<SSOCredential ", three.find("<SSOCredential ") + 1);
  // The + 1 steps over the space, so just the five letters of the attribute's name are replaced.
  // The element stays well-formed, with an attribute called lost in place of owner, and the first
  // credential is untouched because the search starts at the second.
  three.replace(three.find(" owner=", second) + 1, 5, "lost");
  QELUnicodeString fixedText(three.c_str());
  const miravex::Result<std::vector<Credential>> unfailed =
      miravex::FromRecord(QELListOfQELSSOCredential(fixedText));
  // These checks show that the edit hit its mark before the sweep relies on it: the array still
  // has three credentials, and the second is kept with an empty owner.
  ASSERT_TRUE(unfailed.ok());
  ASSERT_EQ(unfailed.value().size(), 3u);
  ASSERT_EQ(unfailed.value()[1].owner, "");
  const auto array = SweepAllocations(GetParam(), [&](Trial& trial) {
    const auto result = trial([&] { return miravex::ReadCredentials(three); });
    ExpectExactOrFailed(result, unfailed.value(), true);
  });
  ReportSweep("miravex::ReadCredentials", GetParam(), array);
}

INSTANTIATE_TEST_SUITE_P(Heaps, ModernReaderSweepTest, testing::Values(Heap::kCpp, Heap::kLibxml2),
                         [](const testing::TestParamInfo<Heap>& param) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ between the parameters.
                           return param.param == Heap::kCpp ? "OperatorNew" : "Libxml2";
                         });

}  // namespace
