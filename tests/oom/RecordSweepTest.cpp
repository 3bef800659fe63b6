// SPDX-License-Identifier: MIT
// The records' accessors, copies and writers with the Nth allocation failing,
// for every N: S_OK and exactly the right value, or E_OUTOFMEMORY with the
// target in its stated state; copies that cannot report are exact or in
// their stated state.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <string>

#include "CaseName.h"
#include "FailingAllocation.h"
#include "QELListOfQELSSOCredential.h"
#include "SweepInputs.h"

namespace {

using miravex_test::Heap;
using miravex_test::Prefilled;
using miravex_test::ReportSweep;
using miravex_test::Snapshot;
using miravex_test::SweepAllocations;
using miravex_test::SweepCredential;
using miravex_test::Trial;

// Made once, before any sweep, so that only the accessor's own copy is swept.
const QELUnicodeString kLongText(
    "a text long enough for the heap: R&D \xE2\x80\x94 Zo\xC3\xAB <x>");

// The length is passed along with the pointer, so a text holding a NUL byte is compared whole
// rather than only up to that byte.
std::string Utf8(const QELUnicodeString& text) {
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

// What an accessor case works on: a credential and a descriptor of its own.
struct Records {
  // The credential and the descriptor are separate values, so SetDescriptor can copy from the
  // second into the first and GetDescriptor the other way, with both checked afterwards.
  QELSSOCredential credential;
  QELSSOCredentialDescriptor descriptor;
};

// The descriptor is put into an otherwise default credential so that the credential overload of
// Snapshot can render it too. One string then covers both records, and a call that changes the
// wrong one shows up as a difference.
std::string Snapshot(const Records& records) {
  QELSSOCredential holder;
  holder.SetDescriptor(records.descriptor);
  return Snapshot(records.credential) + " / " + Snapshot(holder);
}

// One accessor called on filled records: it either succeeds and the records
// (and the out-argument) hold exactly what an unfailed call gives, or it
// reports E_OUTOFMEMORY and changes nothing.
struct AccessorCase {
  const char* name;
  // Setters ignore the second parameter and getters write to it. With one signature for both, the
  // test can check the out-argument in every case: after a setter it must still hold its starting
  // text.
  std::function<long(Records&, QELUnicodeString&)> call;
};

// GoogleTest calls this to print a parameter in its messages; without it a case would be shown as
// raw bytes.
void PrintTo(const AccessorCase& c, std::ostream* os) { *os << c.name; }

// Number 7 differs from the number 1 that the test gives its credential, so the two descriptors
// have different names ("descriptor name & number 7" against "... 1"). SetDescriptor and
// GetDescriptor therefore make a visible change when they succeed.
QELSSOCredentialDescriptor SweepDescriptor() {
  QELSSOCredentialDescriptor descriptor;
  SweepCredential(7).GetDescriptor(descriptor);
  return descriptor;
}

// GetDescriptor is the one getter here that leaves the out-argument alone: it overwrites the
// descriptor in the records, so its result is checked through their snapshot.
const AccessorCase kAccessorCases[] = {
    {"SetOwner", [](Records& r, QELUnicodeString&) { return r.credential.SetOwner(kLongText); }},
    {"SetCredentialName",
     [](Records& r, QELUnicodeString&) { return r.credential.SetCredentialName(kLongText); }},
    {"SetCredentialValue",
     [](Records& r, QELUnicodeString&) { return r.credential.SetCredentialValue(kLongText); }},
    {"SetCredentialApplicationType",
     [](Records& r, QELUnicodeString&) {
       return r.credential.SetCredentialApplicationType(kLongText);
     }},
    {"SetCredentialApplicationID",
     [](Records& r, QELUnicodeString&) {
       return r.credential.SetCredentialApplicationID(kLongText);
     }},
    {"SetDescriptor",
     [](Records& r, QELUnicodeString&) { return r.credential.SetDescriptor(r.descriptor); }},
    {"GetDescriptor",
     [](Records& r, QELUnicodeString&) { return r.credential.GetDescriptor(r.descriptor); }},
    {"GetOwner", [](Records& r, QELUnicodeString& out) { return r.credential.GetOwner(out); }},
    {"GetCredentialName",
     [](Records& r, QELUnicodeString& out) { return r.credential.GetCredentialName(out); }},
    {"GetCredentialValue",
     [](Records& r, QELUnicodeString& out) { return r.credential.GetCredentialValue(out); }},
    {"GetCredentialApplicationType",
     [](Records& r, QELUnicodeString& out) {
       return r.credential.GetCredentialApplicationType(out);
     }},
    {"GetCredentialApplicationID",
     [](Records& r, QELUnicodeString& out) {
       return r.credential.GetCredentialApplicationID(out);
     }},
    {"DescriptorGetName",
     [](Records& r, QELUnicodeString& out) { return r.descriptor.GetName(out); }},
    {"DescriptorGetType",
     [](Records& r, QELUnicodeString& out) { return r.descriptor.GetType(out); }},
    {"DescriptorGetValidator",
     [](Records& r, QELUnicodeString& out) { return r.descriptor.GetValidator(out); }},
    {"DescriptorSetName",
     [](Records& r, QELUnicodeString&) { return r.descriptor.SetName(kLongText); }},
    {"DescriptorSetType",
     [](Records& r, QELUnicodeString&) { return r.descriptor.SetType(kLongText); }},
    {"DescriptorSetValidator",
     [](Records& r, QELUnicodeString&) { return r.descriptor.SetValidator(kLongText); }},
};

class AccessorSweepTest : public testing::TestWithParam<AccessorCase> {};

TEST_P(AccessorSweepTest, SucceedsExactlyOrChangesNothing) {
  const AccessorCase& c = GetParam();
  const Records before{SweepCredential(1), SweepDescriptor()};
  // The expected state comes from running the same call on a copy outside the sweep. If that run
  // does not give S_OK, the assertion ends the test, since there would be nothing to compare the
  // trials with.
  Records expected = before;
  QELUnicodeString expectedOut("previous");
  ASSERT_EQ(c.call(expected, expectedOut), S_OK);

  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // Each trial starts from fresh copies, so a change made by one cannot reach the next. The
    // copies and the snapshot are made outside the callable given to trial, which holds only the
    // accessor call.
    Records records = before;
    QELUnicodeString out("previous");
    const std::string old = Snapshot(records);
    const long result = trial([&] { return c.call(records, out); });
    // Any non-negative result counts as success, and the next check then narrows it to S_OK, so
    // another success code such as S_FALSE fails the test.
    if (result >= 0) {
      EXPECT_EQ(result, S_OK);
      EXPECT_EQ(Utf8(out), Utf8(expectedOut));
      EXPECT_EQ(Snapshot(records), Snapshot(expected));
    } else {
      EXPECT_EQ(result, E_OUTOFMEMORY);
      EXPECT_EQ(Snapshot(records), old) << "a failed call changed the records";
      EXPECT_EQ(Utf8(out), "previous") << "a failed call changed its argument";
    }
  });
  ReportSweep(c.name, Heap::kCpp, figures);
}

INSTANTIATE_TEST_SUITE_P(Accessors, AccessorSweepTest, testing::ValuesIn(kAccessorCases),
                         miravex_test::CaseName());

TEST(RecordCopySweepTest, ACopyIsExactOrDefault) {
  const QELSSOCredential source = SweepCredential(3);
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // A constructor returns no result code. If the object's own storage cannot be had, the nothrow
    // new gives null and there is no copy to check; if a later allocation fails, the object exists
    // and its content is judged below.
    QELSSOCredential* copy = trial([&] { return new (std::nothrow) QELSSOCredential(source); });
    if (!copy) return;
    const std::string got = Snapshot(*copy);
    delete copy;
    // A copy that took some fields but not others matches neither the source nor a default
    // credential, so it fails here.
    if (got != Snapshot(source)) {
      EXPECT_EQ(got, Snapshot(QELSSOCredential())) << "a copy that is neither";
    }
  });
  ReportSweep("QELSSOCredential(const QELSSOCredential&)", Heap::kCpp, figures);
}

TEST(RecordCopySweepTest, AnAssignmentIsExactOrChangesNothing) {
  const QELSSOCredential source = SweepCredential(3);
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // The assignment reports nothing, so the target's content alone tells the outcome. A second
    // call to Prefilled gives the starting state to compare with.
    QELSSOCredential target = Prefilled();
    trial([&] { target = source; });
    const std::string got = Snapshot(target);
    if (got != Snapshot(source)) {
      EXPECT_EQ(got, Snapshot(Prefilled())) << "an assignment that is neither";
    }
  });
  ReportSweep("QELSSOCredential::operator=", Heap::kCpp, figures);

  const QELSSOCredentialDescriptor descriptor = SweepDescriptor();
  const auto descriptorFigures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELSSOCredentialDescriptor target;
    // The name makes the starting state differ from a default descriptor, so an assignment that
    // failed and cleared its target would not pass as unchanged.
    target.SetName("old");
    const QELSSOCredentialDescriptor old = target;
    trial([&] { target = descriptor; });
    EXPECT_TRUE(target == descriptor || target == old) << "an assignment that is neither";
  });
  ReportSweep("QELSSOCredentialDescriptor::operator=", Heap::kCpp, descriptorFigures);
}

// The writers either give exactly the unfailed text or report E_OUTOFMEMORY:
// the records' writers then leave the text empty, the array writer leaves it
// as it was.
TEST(WriterSweepTest, TheDescriptorWriterIsExactOrEmpty) {
  QELSSOCredentialDescriptor descriptor = SweepDescriptor();
  QELUnicodeString expected;
  ASSERT_EQ(descriptor.ConvertToString(expected), S_OK);
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    // The expected text was written into an empty string, while each trial starts with text in
    // place. Success must therefore replace that text, and failure must clear it.
    QELUnicodeString text("what the text held before");
    const long result = trial([&] { return descriptor.ConvertToString(text); });
    if (result >= 0) {
      EXPECT_EQ(Utf8(text), Utf8(expected));
    } else {
      EXPECT_EQ(result, E_OUTOFMEMORY);
      EXPECT_EQ(Utf8(text), "");
    }
  });
  ReportSweep("QELSSOCredentialDescriptor::ConvertToString", Heap::kCpp, figures);
}

TEST(WriterSweepTest, TheCredentialWriterIsExactOrEmpty) {
  // Number 2 gives a hidden state of 0 (2 % 2), where the descriptor test above uses 7 and so has
  // 1.
  QELSSOCredential credential = SweepCredential(2);
  QELUnicodeString expected;
  ASSERT_EQ(credential.ConvertToString(expected), S_OK);
  const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
    QELUnicodeString text("what the text held before");
    const long result = trial([&] { return credential.ConvertToString(text); });
    if (result >= 0) {
      EXPECT_EQ(Utf8(text), Utf8(expected));
    } else {
      EXPECT_EQ(result, E_OUTOFMEMORY);
      EXPECT_EQ(Utf8(text), "");
    }
  });
  ReportSweep("QELSSOCredential::ConvertToString", Heap::kCpp, figures);
}

TEST(WriterSweepTest, TheArrayWriterIsExactOrLeavesTheTextAsItWas) {
  QELListOfQELSSOCredential list;
  for (int i = 1; i <= 3; ++i) list.Append(SweepCredential(i));
  for (const char* before : {"", "what the text held before the array, long enough"}) {
    SCOPED_TRACE(std::string("text before: \"") + before + "\"");
    // The expected text starts from the same earlier text as each trial, so the comparison takes
    // in whatever the writer does with existing content.
    QELUnicodeString expected(before);
    ASSERT_EQ(list.ConvertToString(expected), S_OK);
    const auto figures = SweepAllocations(Heap::kCpp, [&](Trial& trial) {
      QELUnicodeString text(before);
      const long result = trial([&] { return list.ConvertToString(text); });
      if (result >= 0) {
        EXPECT_EQ(Utf8(text), Utf8(expected));
      } else {
        EXPECT_EQ(result, E_OUTOFMEMORY);
        // Unlike the two writers above, a failure must keep the earlier text. The long starting
        // text shows this, as an emptied string would differ from it; with "" the two outcomes
        // look the same.
        EXPECT_EQ(Utf8(text), before);
      }
    });
    // The first character of "" is the terminating zero, so that pass is reported as "into an
    // empty text" and the other as "after text".
    ReportSweep(std::string("QELListOfQELSSOCredential::ConvertToString, ") +
                    (*before ? "after text" : "into an empty text"),
                Heap::kCpp, figures);
  }
}

}  // namespace
