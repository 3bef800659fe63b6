// SPDX-License-Identifier: MIT
// Tests of the array form: the writer's exact text and the parsing
// constructor of the list handle.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "CredentialSnapshot.h"
#include "QELListOfQELSSOCredential.h"

namespace {

using miravex_test::Snapshot;

// Checks the list handle in both directions: what ConvertToString appends to a string, and what
// the constructor taking text picks out of a document. Writing is compared with literals, with
// text assembled from the credentials' own ConvertToString, and through a round trip that goes
// back in by the constructor. Reading runs through a table whose expected strings are Snapshots,
// one line per credential. List positions start at 1, so loops over a list run from 1 to Size()
// inclusive.
constexpr char kDefaultElement[] =
    "<SSOCredential name=\"\" applicationType=\"\" applicationID=\"\" owner=\"\">"
    "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
    "passwordState=\"false\"/></SSOCredential>";

// Starts the string with `before`, so a test can tell appending from overwriting. The check is an
// EXPECT because GoogleTest's ASSERT macros return without a value and do not compile in a
// function that returns one.
std::string Write(QELListOfQELSSOCredential& list, const char* before = "") {
  QELUnicodeString text(before);
  EXPECT_EQ(list.ConvertToString(text), S_OK);
  return text.ConvertToUTF8();
}

TEST(ArrayFormTest, EmptyListIsTheTwoTags) {
  QELListOfQELSSOCredential list;
  EXPECT_EQ(Write(list), "<ArrayOfSSOCredential></ArrayOfSSOCredential>");
}

TEST(ArrayFormTest, TwoDefaultCredentialsAre409Characters) {
  QELListOfQELSSOCredential list;
  list.Append(QELSSOCredential());
  list.Append(QELSSOCredential());
  const std::string text = Write(list);
  EXPECT_EQ(text, std::string("<ArrayOfSSOCredential>\n") + kDefaultElement + "\n" +
                      kDefaultElement + "</ArrayOfSSOCredential>");
  // Two elements of 181 characters, the opening tag's 22, the closing tag's 23 and two line
  // breaks: 362 + 45 + 2 = 409.
  EXPECT_EQ(text.size(), 409u);
}

TEST(ArrayFormTest, AppendsAfterWhatTheArgumentHeld) {
  QELListOfQELSSOCredential list;
  list.Append(QELSSOCredential());
  EXPECT_EQ(Write(list, "kept "), std::string("kept <ArrayOfSSOCredential>\n") + kDefaultElement +
                                      "</ArrayOfSSOCredential>");
}

// The flags are the two low bits of i, so 0 to 3 give the four combinations: i = 2 gives hidden 0
// and password 1. Between them the texts hold the five characters that XML has predefined entities
// for.
QELSSOCredential Make(int i) {
  const std::string n = std::to_string(i);
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(("d&" + n).c_str());
  descriptor.SetType("t<");
  descriptor.SetValidator("v\"");
  descriptor.SetHiddenState(static_cast<unsigned char>(i % 2));
  descriptor.SetPasswordState(static_cast<unsigned char>(i / 2 % 2));
  QELSSOCredential c;
  c.SetDescriptor(descriptor);
  c.SetCredentialName(("name " + n).c_str());
  c.SetCredentialApplicationType("web's");
  c.SetCredentialApplicationID(("id>" + n).c_str());
  c.SetOwner("R&D");
  // The value for 2 is empty, so its element has no text to read back. The temporary string lives
  // until the call returns, which keeps c_str() valid for the setter.
  c.SetCredentialValue(i == 2 ? "" : ("value " + n + " <&>").c_str());
  return c;
}

TEST(ArrayFormTest, WhatTheWriterWritesReadsBackEqual) {
  QELListOfQELSSOCredential written;
  for (int i = 0; i < 5; ++i) written.Append(Make(i));
  QELUnicodeString text;
  written.ConvertToString(text);
  const QELUnicodeString before(text);

  QELListOfQELSSOCredential read(text);
  EXPECT_TRUE(text == before);
  ASSERT_EQ(read.Size(), 5);
  for (int p = 1; p <= 5; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(read[p] == written[p], 1) << Snapshot(read[p]);
  }
}

// A credential for each choice of which of its eight texts hold a special
// character: bit k of `fields` for the k-th text the element writes.
QELSSOCredential WithSpecialsIn(unsigned fields) {
  // The shift binds tighter than &, so this tests bit k. With fields = 5 the texts 0 and 2 end in
  // the five special characters, while text 1 is plain "text-1-5".
  const auto text = [fields](unsigned k) {
    const std::string base = "text-" + std::to_string(k) + "-" + std::to_string(fields);
    return QELUnicodeString(((fields >> k & 1u) ? base + " <&\"'>" : base).c_str());
  };
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(text(4));
  descriptor.SetType(text(5));
  descriptor.SetValidator(text(6));
  descriptor.SetHiddenState(static_cast<unsigned char>(fields & 1u));
  QELSSOCredential c;
  c.SetCredentialName(text(0));
  c.SetCredentialApplicationType(text(1));
  c.SetCredentialApplicationID(text(2));
  c.SetOwner(text(3));
  c.SetDescriptor(descriptor);
  c.SetCredentialValue(text(7));
  return c;
}

TEST(ArrayFormTest, EachElementIsTheCredentialsOwnText) {
  QELListOfQELSSOCredential list;
  list.Append(QELSSOCredential());
  // Eight texts give 256 subsets; with the default credential in front, the list holds 257
  // elements.
  for (unsigned fields = 0; fields < 256; ++fields) list.Append(WithSpecialsIn(fields));
  std::string expected = "<ArrayOfSSOCredential>";
  for (int p = 1; p <= list.Size(); ++p) {
    QELUnicodeString element;
    list[p].ConvertToString(element);
    expected += "\n" + std::string(element.ConvertToUTF8());
  }
  expected += "</ArrayOfSSOCredential>";
  EXPECT_EQ(Write(list, "kept "), "kept " + expected);
}

struct ReadCase {
  const char* name;
  std::string text;
  std::string expected;  // the names of the credentials read, or their Snapshots
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ArrayFormReadTest : public testing::TestWithParam<ReadCase> {};

// Each credential read, as a Snapshot, one per line.
std::string Contents(const QELListOfQELSSOCredential& list) {
  std::string out;
  for (int p = 1; p <= list.Size(); ++p) out += Snapshot(list[p]) + "\n";
  return out;
}

TEST_P(ArrayFormReadTest, KeepsTheChildrenNamedSSOCredential) {
  QELUnicodeString text(GetParam().text.data(), GetParam().text.size());
  const QELUnicodeString before(text);
  QELListOfQELSSOCredential list(text);
  EXPECT_EQ(Contents(list), GetParam().expected);
  EXPECT_TRUE(text == before) << "the caller's text changed";
}

// `n` must be a string literal, since it is joined to its neighbours by literal concatenation.
// CRED("1") reads back as i1|t|n1|o with an empty value, an empty descriptor and both flags 0.
#define CRED(n) \
  "<SSOCredential applicationID=\"i" n "\" applicationType=\"t\" name=\"n" n "\" owner=\"o\"/>"

// The root's name does not matter, but a credential must be its direct child. Text that is not
// well formed gives an empty list, even when a complete credential precedes the error. In
// MissingOwnerAppendedPartly the reader stops at the owner, so value and descriptor stay empty,
// yet the credential is appended and the next one is still read.
const ReadCase kReadCases[] = {
    {"OtherRootName", "<Whatever>" CRED("1") "<x/>" CRED("2") "</Whatever>",
     "i1|t|n1|o|||||0|0\ni2|t|n2|o|||||0|0\n"},
    {"SingleCredentialIsNoArray", kDefaultElement, ""},
    {"MissingOwnerAppendedPartly",
     "<a><SSOCredential applicationID=\"i\" applicationType=\"t\" name=\"n\">"
     "<SSOCredentialDescriptor name=\"ignored\"/>value</SSOCredential>" CRED("2") "</a>",
     "i|t|n||||||0|0\ni2|t|n2|o|||||0|0\n"},
    // Only elements are credentials: an instruction of the same name is none.
    {"ProcessingInstructionNamedSSOCredential", "<a><?SSOCredential data?>" CRED("1") "</a>",
     "i1|t|n1|o|||||0|0\n"},
    {"CommentsTextAndOtherElementsPassedOver",
     "<a>text<!--SSOCredential--><ssocredential applicationID=\"x\"/>" CRED("1") "</a>",
     "i1|t|n1|o|||||0|0\n"},
    {"NestedCredentialsAreNotChildren", "<a><b>" CRED("1") "</b></a>", ""},
    {"NotWellFormed", "<ArrayOfSSOCredential>" CRED("1"), ""},
    {"Empty", "", ""},
    {"EncodingDeclaration",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ArrayOfSSOCredential>" CRED(
         "1") "</ArrayOfSSOCredential>",
     "i1|t|n1|o|||||0|0\n"},
    // A UTF-8 byte order mark reads as if it were not there.
    {"ByteOrderMark", "\xEF\xBB\xBF<a>" CRED("1") "</a>", "i1|t|n1|o|||||0|0\n"},
    {"ByteOrderMarkThenDeclaration",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>" CRED("1") "</a>",
     "i1|t|n1|o|||||0|0\n"},
    {"ByteOrderMarkTwice", "\xEF\xBB\xBF\xEF\xBB\xBF<a>" CRED("1") "</a>", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArrayFormReadTest, testing::ValuesIn(kReadCases),
                         miravex_test::CaseName());

}  // namespace
