// SPDX-License-Identifier: MIT
// Tests of QELSSOCredential::ReadFromString: the declaration rule, failures
// that leave the credential untouched, the round trip from the writer, and
// reads on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CaseName.h"
#include "CredentialSnapshot.h"
#include "QELSSOCredential.h"

namespace {

using miravex_test::kPrefilled;
using miravex_test::Prefilled;
using miravex_test::Snapshot;

constexpr char kElement[] =
    "<SSOCredential name=\"N\" applicationType=\"T\" applicationID=\"A\" owner=\"O\">"
    "<SSOCredentialDescriptor name=\"dn\" type=\"dt\" validator=\"dv\" hiddenState=\"false\" "
    "passwordState=\"true\"/>V</SSOCredential>";
constexpr char kRead[] = "A|T|N|O|V|dn|dt|dv|0|1";

struct DeclarationCase {
  const char* name;
  std::string text;
  long result;
};

void PrintTo(const DeclarationCase& c, std::ostream* os) { *os << c.name; }

class DocumentPipelineTest : public testing::TestWithParam<DeclarationCase> {};

// A declaration goes in front of a copy of the text unless the text opens
// with one of its own. Texts that open with a declaration naming an encoding,
// saying standalone or using single quotes therefore parse; everything else
// behaves as with an exact-sequence search.
TEST_P(DocumentPipelineTest, AddsADeclarationOnlyWhenTheTextOpensWithout) {
  const DeclarationCase& c = GetParam();
  const QELUnicodeString text(c.text.data(), c.text.size());
  const QELUnicodeString before(text);
  QELSSOCredential credential = Prefilled();
  EXPECT_EQ(QELSSOCredential::ReadFromString(text, credential), c.result);
  EXPECT_EQ(Snapshot(credential), c.result == S_OK ? kRead : kPrefilled);
  EXPECT_TRUE(text == before) << "the caller's text changed";
}

const DeclarationCase kDeclarationCases[] = {
    // Opening with a declaration of another form: parses (an exact-sequence
    // search would add a second declaration and fail).
    {"EncodingNamed", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kElement, S_OK},
    {"OtherEncodingNamed",
     std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + kElement, S_OK},
    {"Standalone", std::string("<?xml version=\"1.0\" standalone=\"yes\"?>") + kElement, S_OK},
    {"SingleQuotes", std::string("<?xml version='1.0'?>") + kElement, S_OK},
    {"DeclarationThenLineBreak", std::string("<?xml version=\"1.0\"?>\n") + kElement, S_OK},
    // As with the exact-sequence search.
    {"NoDeclaration", kElement, S_OK},
    {"ExactDeclaration", std::string("<?xml version=\"1.0\"?>") + kElement, S_OK},
    {"LeadingWhitespaceThenDeclaration", std::string(" <?xml version=\"1.0\"?>") + kElement,
     E_FAIL},
    {"Empty", "", E_FAIL},
    {"DeclarationInAComment", std::string("<!--<?xml version=\"1.0\"?>-->") + kElement, S_OK},
    {"DeclarationInCData",
     "<SSOCredential name=\"N\" applicationType=\"T\" applicationID=\"A\" owner=\"O\">"
     "<SSOCredentialDescriptor name=\"dn\" type=\"dt\" validator=\"dv\" hiddenState=\"false\" "
     "passwordState=\"true\"/><![CDATA[<?xml version=\"1.0\"?>]]>V</SSOCredential>",
     S_OK},
    {"StylesheetInstructionIsNoDeclaration",
     std::string("<?xml-stylesheet href=\"s.css\"?>") + kElement, S_OK},
    // A UTF-8 byte order mark reads as if it were not there.
    {"ByteOrderMark", std::string("\xEF\xBB\xBF") + kElement, S_OK},
    {"ByteOrderMarkThenDeclaration", std::string("\xEF\xBB\xBF<?xml version=\"1.0\"?>") + kElement,
     S_OK},
    {"ByteOrderMarkThenEncodingDeclaration",
     std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kElement, S_OK},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", E_FAIL},
    {"ByteOrderMarkThenWhitespaceThenDeclaration",
     std::string("\xEF\xBB\xBF <?xml version=\"1.0\"?>") + kElement, E_FAIL},
    {"UnclosedElement", "<SSOCredential name=\"N\">", E_FAIL},
    {"UnescapedAmpersand", std::string(kElement).replace(std::string(kElement).find('V'), 1, "&"),
     E_FAIL},
};

INSTANTIATE_TEST_SUITE_P(Cases, DocumentPipelineTest, testing::ValuesIn(kDeclarationCases),
                         miravex_test::CaseName());

TEST(DocumentPipelineReadTest, ElementReaderFailuresComeBackPartlyFilled) {
  QELSSOCredential credential = Prefilled();
  EXPECT_EQ(
      QELSSOCredential::ReadFromString(
          "<SSOCredential applicationID=\"A\" applicationType=\"T\" name=\"N\"/>", credential),
      E_FAIL);
  EXPECT_EQ(Snapshot(credential), "A|T|N|oldOwner|oldValue|oldDName|oldDType|oldDValidator|1|1");

  credential = Prefilled();
  EXPECT_EQ(
      QELSSOCredential::ReadFromString(
          "<Other applicationID=\"A\" applicationType=\"T\" name=\"N\" owner=\"O\"/>", credential),
      S_OK);
  EXPECT_EQ(Snapshot(credential), "A|T|N|O|oldValue|oldDName|oldDType|oldDValidator|1|1");
}

QELSSOCredential Make(const char* text, unsigned char hidden, unsigned char password) {
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(text);
  descriptor.SetType(text);
  descriptor.SetValidator(text);
  descriptor.SetHiddenState(hidden);
  descriptor.SetPasswordState(password);
  QELSSOCredential credential;
  credential.SetDescriptor(descriptor);
  credential.SetCredentialApplicationID(text);
  credential.SetCredentialApplicationType(text);
  credential.SetCredentialName(text);
  credential.SetOwner(text);
  credential.SetCredentialValue(text);
  return credential;
}

TEST(DocumentPipelineReadTest, WhatTheWriterWritesReadsBackEqual) {
  const struct {
    const char* text;
    unsigned char hidden;
    unsigned char password;
  } cases[] = {
      {"", 0, 0},
      {"plain", 1, 0},
      {"R&D <team> \"quoted\" 'single'", 0, 1},
      {"&amp; &lt; already escaped", 1, 1},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", 0, 0},
      {"  spaced  out  ", 1, 0},
      {"]]> and <![CDATA[", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QELSSOCredential written = Make(c.text, c.hidden, c.password);
    QELUnicodeString text;
    written.ConvertToString(text);
    QELSSOCredential read;
    ASSERT_EQ(QELSSOCredential::ReadFromString(text, read), S_OK) << text.ConvertToUTF8();
    EXPECT_EQ(read == written, 1) << Snapshot(read);
  }
}

TEST(DocumentPipelineReadTest, LineBreaksInAttributesComeBackAsSpaces) {
  QELSSOCredential written = Make("a\tb\nc", 0, 0);
  QELUnicodeString text;
  written.ConvertToString(text);
  QELSSOCredential read;
  ASSERT_EQ(QELSSOCredential::ReadFromString(text, read), S_OK);
  EXPECT_EQ(Snapshot(read), "a b c|a b c|a b c|a b c|a\tb\nc|a b c|a b c|a b c|0|0");
}

// The pipeline's builder, SAX factory and option lists are made by the
// first read that finds them missing and then shared. Reads that start
// together on several threads as the first of a process (a child process of
// its own) all read what one read alone reads, as do those that follow.
TEST(DocumentPipelineReadTest, ReadsOnSeveralThreadsAtOnceFromTheProcessFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::atomic<int> waiting{kThreads};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([&] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int round = 0; round < 20; ++round) {
              QELSSOCredential read = Prefilled();
              if (QELSSOCredential::ReadFromString(kElement, read) != S_OK ||
                  Snapshot(read) != kRead) {
                ++wrong;
              }
            }
          });
        }
        for (std::thread& thread : threads) thread.join();
        std::_Exit(wrong.load() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
