// SPDX-License-Identifier: MIT
// Tests of the modern face against the fixed API on the same data: the texts
// it writes byte for byte, what it reads, the errors it reports and the
// conversions between its values and the records.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CredentialSnapshot.h"
#include "MiravexCoreModern.h"
#include "QELListOfQELSSOCredential.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace miravex {

// So that a failed expectation shows the values.
void PrintTo(const Credential& c, std::ostream* out) {
  *out << '{' << c.name << '|' << c.applicationType << '|' << c.applicationID << '|' << c.owner
       << '|' << c.descriptor.name << '|' << c.descriptor.type << '|' << c.descriptor.validator
       << '|' << c.descriptor.hiddenState << '|' << c.descriptor.passwordState << '|' << c.value
       << '}';
}

}  // namespace miravex

namespace {

using miravex::Credential;
using miravex::Descriptor;
using miravex_test::Prefilled;
using miravex_test::Snapshot;

// Takes the length from the string instead of stopping at a NUL, so comparisons cover the whole
// text.
std::string Std(const QELUnicodeString& text) {
  return std::string(text.ConvertToUTF8(), text.GetUTF8Length());
}

// The record of `c` made with the fixed API's own accessors, each flag byte
// as given.
QELSSOCredential RecordOf(const Credential& c, unsigned char hidden, unsigned char password) {
  // The flags come as separate bytes because the bools in the modern value cannot carry something
  // like 128. The flags inside the credential are ignored by this overload.
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(c.descriptor.name.c_str());
  descriptor.SetType(c.descriptor.type.c_str());
  descriptor.SetValidator(c.descriptor.validator.c_str());
  descriptor.SetHiddenState(hidden);
  descriptor.SetPasswordState(password);
  QELSSOCredential record;
  record.SetDescriptor(descriptor);
  record.SetCredentialName(c.name.c_str());
  record.SetCredentialApplicationType(c.applicationType.c_str());
  record.SetCredentialApplicationID(c.applicationID.c_str());
  record.SetOwner(c.owner.c_str());
  record.SetCredentialValue(c.value.c_str());
  return record;
}
QELSSOCredential RecordOf(const Credential& c) {
  // Folds each bool to 1 or 0, the same bytes that ToRecord is expected to store.
  return RecordOf(c, c.descriptor.hiddenState ? 1 : 0, c.descriptor.passwordState ? 1 : 0);
}

// Gives the reference text: what the fixed writer produces for the same data. The modern writer is
// compared with it byte for byte.
std::string FixedText(const Credential& c) {
  QELSSOCredential record = RecordOf(c);
  QELUnicodeString text;
  EXPECT_EQ(record.ConvertToString(text), S_OK);
  return Std(text);
}

// Pairs a credential with the name under which its case is reported.
struct RoundTrip {
  const char* name;
  Credential credential;
};

// The case's name, not its bytes, in test names and messages.
void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.name; }

// Values are listed as name, application type, application ID, owner, descriptor and value. The
// list tests use these rows too, so a new row must read back exactly as written; that is why line
// feeds occur only in a value and not in an attribute, where parsing would turn them into spaces.
// In the NonAscii row the letter c is written as a hex escape because a plain c would be taken as
// a further digit of the escape before it.
const RoundTrip kRoundTrips[] = {
    {"Defaults", {}},
    {"Plain",
     {"intranet", "web", "portal", "user1", {"login", "text", "none", false, false}, "abc"}},
    {"EscapedEverywhere",
     {"R&D <team>",
      "\"quoted\"",
      "it's",
      "a&b<c>d\"e'f",
      {"&amp; stays text", "<![CDATA[", "]]>", false, true},
      "v & <w> \"x\" 'y'"}},
    {"NonAscii",
     {"caf\xC3\xA9",
      "\xE2\x82\xAC",
      "\xE6\x97\xA5\xE6\x9C\xAC",
      "Zo\xC3\xAB",
      {"\xF0\x9F\x94\x91", "t\xC3\xBCp", "\xCE\xB1", true, false},
      "\xF0\x9F\x93\x9D s\xC3\xA9\x63ret"}},
    {"EmptyFieldsBesideFull", {"", "web", "", "owner", {"", "password", "", true, true}, ""}},
    {"SpacesKept", {"  a  b  ", " ", "x ", " y", {" d ", "t", "  ", false, false}, "  v  "}},
    {"ValueWithLineFeeds", {"n", "t", "i", "o", {}, "line 1\nline 2\n"}},
};

// Adds nothing to the base; it exists so that both tests below run once for each row of the table.
class ModernRoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(ModernRoundTripTest, WritesTheFixedBytesAndReadsThemBack) {
  const Credential& credential = GetParam().credential;
  const miravex::Result<std::string> text = miravex::WriteCredential(credential);
  ASSERT_TRUE(text.ok()) << text.code();
  // Compares with the fixed API before reading back, so an error shared by the modern writer and
  // reader cannot cancel itself out.
  EXPECT_EQ(text.value(), FixedText(credential));

  const miravex::Result<Credential> read = miravex::ReadCredential(text.value());
  ASSERT_TRUE(read.ok()) << read.code();
  EXPECT_EQ(read.value(), credential);
  // A result that holds a value still answers error(), with S_OK as its code.
  EXPECT_EQ(read.error().code, S_OK);
}

TEST_P(ModernRoundTripTest, ConvertsToAndFromTheFixedRecord) {
  const Credential& credential = GetParam().credential;
  const QELSSOCredential fixed = RecordOf(credential);
  const miravex::Result<Credential> from = miravex::FromRecord(fixed);  // a const record
  ASSERT_TRUE(from.ok());
  EXPECT_EQ(from.value(), credential);

  // Starting from a filled record exposes any field that the conversion skips, since its old
  // content would remain.
  QELSSOCredential record = Prefilled();  // every field replaced
  ASSERT_EQ(miravex::ToRecord(credential, record), S_OK);
  EXPECT_EQ(record == fixed, 1) << Snapshot(record);

  QELSSOCredentialDescriptor descriptor;
  // The old name serves the same purpose for the descriptor overload.
  descriptor.SetName("old");
  ASSERT_EQ(miravex::ToRecord(credential.descriptor, descriptor), S_OK);
  QELSSOCredentialDescriptor fixedDescriptor;
  // The getter is called on a temporary copy because the record itself is const.
  QELSSOCredential(fixed).GetDescriptor(fixedDescriptor);
  EXPECT_EQ(descriptor == fixedDescriptor, 1);
  const miravex::Result<Descriptor> fromDescriptor = miravex::FromRecord(fixedDescriptor);
  ASSERT_TRUE(fromDescriptor.ok());
  EXPECT_EQ(fromDescriptor.value(), credential.descriptor);
}

INSTANTIATE_TEST_SUITE_P(Credentials, ModernRoundTripTest, testing::ValuesIn(kRoundTrips),
                         miravex_test::CaseName());

// What does not read back as written reads as the fixed reader reads it.
TEST(ModernReadTest, ReadsWhatTheFixedReaderReads) {
  // The first text has tabs and line ends that parsing normalises: a carriage return with line
  // feed becomes one space in an attribute and one line feed in content. The second has another
  // root name, two descriptors and a value split by a comment. The third combines a byte order
  // mark, a declaration naming another encoding, an entity and a CDATA section.
  const char* const texts[] = {
      "<SSOCredential name=\"a\tb\" applicationType=\"c\r\nd\" applicationID=\"e\nf\" "
      "owner=\"g\rh\">\r\nv\rw\r\n</SSOCredential>",
      "<Other owner=\"o\" name=\"n\" applicationID=\"i\" applicationType=\"t\">"
      "<SSOCredentialDescriptor name=\"first\" hiddenState=\"true\"/>one<!-- c -->two"
      "<SSOCredentialDescriptor name=\"last\" passwordState=\"TRUE\" hiddenState=\"1\"/>"
      "</Other>",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE r [<!ENTITY e "
      "\"&#xE9;t&#xE9;\">]><r name=\"&e;\" applicationType=\"\" applicationID=\"\" owner=\"\">"
      "<![CDATA[<kept>]]></r>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    QELSSOCredential fixed;
    // Both readers must succeed before the values are compared, so two failures cannot pass as
    // agreement.
    ASSERT_EQ(QELSSOCredential::ReadFromString(text, fixed), S_OK);
    const miravex::Result<Credential> read = miravex::ReadCredential(text);
    ASSERT_TRUE(read.ok()) << read.code();
    // No expected value is spelled out; the fixed reader's record, converted, is the reference.
    EXPECT_EQ(read.value(), miravex::FromRecord(fixed).value());
  }
}

TEST(ModernReadTest, ReadsOnlyTheBytesOfTheView) {
  const std::string text =
      std::string(miravex::WriteCredential(Credential{"n", "t", "i", "o", {}, "v"}).value()) +
      "trailing bytes the view leaves out";
  // The view ends just before the trailing words, and no NUL stands there. A reader that went on
  // to the terminator would meet them and fail.
  const std::string_view view(text.data(), text.find("trailing"));
  const miravex::Result<Credential> read = miravex::ReadCredential(view);
  ASSERT_TRUE(read.ok()) << read.code();
  EXPECT_EQ(read.value().value, "v");
  // The complete text, trailing words included, is refused, which proves that the success above
  // came from respecting the view's length.
  EXPECT_EQ(miravex::ReadCredential(text).code(), E_FAIL);
}

// One refused text with the code and position expected for it. An unclosed start tag of 24
// characters stops the parser at column 25; a byte order mark in front does not move that, while a
// 21-character declaration that belongs to the text moves it to 46.
struct Refusal {
  const char* name;
  std::string text;
  long code;
  // Line and column are both 0 when the text parses but lacks a required attribute, because the
  // parser then has no stopping place to report.
  int line;
  int column;
};

// Prints the name alone, which keeps the refused text out of test names and messages.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// Lines and columns are those of the text as given, counted from 1: the
// declaration that the pipeline puts in front of a text without one moves
// nothing.
const Refusal kRefusals[] = {
    {"UnescapedAmpersandOnLine2", "<SSOCredential name=\"intranet\"\n  owner=\"R&D\"/>", E_FAIL, 2,
     13},
    {"MismatchedEndTag", "<SSOCredential>\n<SSOCredentialDescriptor>\n</SSOCredential>", E_FAIL, 3,
     17},
    {"UnclosedOnLine1", "<SSOCredential name=\"N\">", E_FAIL, 1, 25},
    {"UnclosedBehindAByteOrderMark", "\xEF\xBB\xBF<SSOCredential name=\"N\">", E_FAIL, 1, 25},
    {"UnclosedBehindItsOwnDeclaration", "<?xml version=\"1.0\"?><SSOCredential name=\"N\">", E_FAIL,
     1, 46},
    {"Empty", "", E_FAIL, 1, 1},
    {"NotUtf8", "<SSOCredential name=\"\xFF\"/>", E_FAIL, 1, 22},
    {"ExternalEntity", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n<r>&e;</r>",
     E_FAIL, 2, 7},
    {"MissingOwner",
     "<SSOCredential name=\"n\" applicationType=\"t\" applicationID=\"i\">v</SSOCredential>",
     E_FAIL, 0, 0},
    {"NoAttributes", "<SSOCredential/>", E_FAIL, 0, 0},
};

class ModernRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(ModernRefusalTest, GivesTheCodeAndWhereTheParserStopped) {
  const Refusal& refusal = GetParam();
  const miravex::Result<Credential> read = miravex::ReadCredential(refusal.text);
  // Has to stop the test on an unexpected success, since the error fields below would then
  // describe nothing.
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.code(), refusal.code);
  const miravex::Error error = read.error();
  EXPECT_EQ(error.code, refusal.code);
  EXPECT_EQ(error.line, refusal.line);
  EXPECT_EQ(error.column, refusal.column);

  // The fixed reader refuses the same texts with the same code.
  QELSSOCredential fixed;
  // The fixed reader returns only a code, so the position can be checked on the modern side alone.
  EXPECT_EQ(QELSSOCredential::ReadFromString(refusal.text.c_str(), fixed), refusal.code);
}

INSTANTIATE_TEST_SUITE_P(Texts, ModernRefusalTest, testing::ValuesIn(kRefusals),
                         miravex_test::CaseName());

// Collects the credentials of the round-trip rows in their order, leaving out the case names.
std::vector<Credential> Table() {
  std::vector<Credential> credentials;
  for (const RoundTrip& c : kRoundTrips) credentials.push_back(c.credential);
  return credentials;
}

// Appends in the order of the vector, which the position-by-position comparison further down
// depends on.
QELListOfQELSSOCredential FixedList(const std::vector<Credential>& credentials) {
  QELListOfQELSSOCredential list;
  for (const Credential& c : credentials) list.Append(RecordOf(c));
  return list;
}

std::vector<Credential> Read(const QELListOfQELSSOCredential& list) {
  const miravex::Result<std::vector<Credential>> read = miravex::FromRecord(list);
  EXPECT_TRUE(read.ok());
  // A failed conversion is recorded above and then answered with an empty vector, so value() is
  // not asked of a result that has none.
  return read.ok() ? read.value() : std::vector<Credential>();
}

TEST(ModernListTest, WritesTheFixedBytesAndReadsThemBack) {
  // Covers an empty list, a list with one default credential and the seven rows of the table.
  for (const std::vector<Credential>& credentials :
       {std::vector<Credential>(), std::vector<Credential>(1), Table()}) {
    SCOPED_TRACE(credentials.size());
    QELListOfQELSSOCredential fixed = FixedList(credentials);
    QELUnicodeString fixedText;
    ASSERT_EQ(fixed.ConvertToString(fixedText), S_OK);

    const miravex::Result<std::string> text = miravex::WriteCredentials(credentials);
    ASSERT_TRUE(text.ok()) << text.code();
    // The fixed list's text is the reference, so separators and the enclosing element must agree
    // as well as the credentials.
    EXPECT_EQ(text.value(), Std(fixedText));

    const miravex::Result<std::vector<Credential>> read = miravex::ReadCredentials(text.value());
    ASSERT_TRUE(read.ok()) << read.code();
    // Compares whole vectors, so the number and order of the credentials count too.
    EXPECT_EQ(read.value(), credentials);
  }
}

TEST(ModernListTest, ReadsWhatTheParsingConstructorReads) {
  // Unlike a single credential, which is refused when its owner is missing, an incomplete entry in
  // a list does not make the list fail.
  const char* const texts[] = {
      "<ArrayOfSSOCredential/>",
      // A credential without its owner is kept with what was read of it.
      "<ArrayOfSSOCredential>\n<SSOCredential name=\"a\" applicationType=\"t\" "
      "applicationID=\"i\" owner=\"o\">v</SSOCredential>\n<SSOCredential name=\"no owner\" "
      "applicationType=\"t\" applicationID=\"i\"><SSOCredentialDescriptor name=\"lost\"/>"
      "lost</SSOCredential></ArrayOfSSOCredential>",
      // Any root; only element children named SSOCredential count.
      "<Other><?SSOCredential pi?><!-- SSOCredential --><x><SSOCredential name=\"nested\" "
      "applicationType=\"\" applicationID=\"\" owner=\"\"/></x>text<SSOCredential name=\"b\" "
      "applicationType=\"\" applicationID=\"\" owner=\"\"/></Other>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    QELUnicodeString fixedText(text);
    const QELListOfQELSSOCredential fixed(fixedText);
    const miravex::Result<std::vector<Credential>> read = miravex::ReadCredentials(text);
    ASSERT_TRUE(read.ok()) << read.code();
    // The fixed list is converted to modern values first, because the two sides have different
    // types.
    EXPECT_EQ(read.value(), Read(fixed));
  }
}

// Where the parsing constructor gives an empty list, the modern reader says
// why.
TEST(ModernListTest, RefusesWhatDoesNotParseWithWhere) {
  const Refusal refusals[] = {
      {"Unclosed", "<ArrayOfSSOCredential>\n<SSOCredential/>\n", E_FAIL, 3, 1},
      {"TwoRoots", "<ArrayOfSSOCredential/><ArrayOfSSOCredential/>", E_FAIL, 1, 24},
      {"Empty", "", E_FAIL, 1, 1},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    QELUnicodeString fixedText(refusal.text.c_str());
    // A constructor has no return code, so a failed parse shows only as a size of 0, the same as a
    // valid list without credentials.
    EXPECT_EQ(QELListOfQELSSOCredential(fixedText).Size(), 0);
    const miravex::Result<std::vector<Credential>> read = miravex::ReadCredentials(refusal.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, refusal.code);
    EXPECT_EQ(read.error().line, refusal.line);
    EXPECT_EQ(read.error().column, refusal.column);
  }
}

TEST(ModernListTest, ConvertsToAndFromTheFixedList) {
  const std::vector<Credential> credentials = Table();
  // The list begins with one unrelated entry, so a conversion that appended would give a size one
  // too large.
  QELListOfQELSSOCredential list = FixedList({Credential{"old", "", "", "", {}, ""}});
  ASSERT_EQ(miravex::ToRecord(credentials, list), S_OK);  // what the list held goes
  // Must hold before the loop, which takes the list's own size as its bound and uses it to index
  // the vector.
  ASSERT_EQ(list.Size(), static_cast<int>(credentials.size()));
  for (int p = 1; p <= list.Size(); ++p) {
    SCOPED_TRACE(p);
    // The list counts from 1 and the vector from 0, so list entry 1 is compared with credential 0.
    EXPECT_EQ(list[p] == RecordOf(credentials[static_cast<std::size_t>(p - 1)]), 1);
  }
  EXPECT_EQ(Read(list), credentials);
  // Converting an empty vector must empty the list and not leave it as it was.
  ASSERT_EQ(miravex::ToRecord(std::vector<Credential>(), list), S_OK);
  EXPECT_EQ(list.Size(), 0);
}

// A flag is any byte to the records and a bool here: every nonzero byte is
// true, and true goes back as 1, as the writer folds it.
TEST(ModernConversionTest, AnyNonzeroFlagByteIsTrue) {
  // 0x80 has only its highest bit set and 0xFF has all eight, so a conversion that looked at the
  // lowest bit or compared with 1 would fail on one of the values.
  for (const int flag : {0, 1, 2, 0x80, 0xFF}) {
    const auto byte = static_cast<unsigned char>(flag);
    SCOPED_TRACE(static_cast<int>(byte));
    const Credential credential{"n", "t", "i", "o", {"d", "t", "v", true, false}, "v"};
    // The byte is stored in both flags and overrides the true and false given in the credential
    // above.
    QELSSOCredential record = RecordOf(credential, byte, byte);
    const miravex::Result<Credential> from = miravex::FromRecord(record);
    ASSERT_TRUE(from.ok());
    EXPECT_EQ(from.value().descriptor.hiddenState, byte != 0);
    EXPECT_EQ(from.value().descriptor.passwordState, byte != 0);

    QELUnicodeString fixedText;
    ASSERT_EQ(record.ConvertToString(fixedText), S_OK);
    // The text written from the bool must match the one written from the raw byte: both 1 and 0x80
    // come out as true.
    EXPECT_EQ(miravex::WriteCredential(from.value()).value(), Std(fixedText));

    QELSSOCredential back;
    ASSERT_EQ(miravex::ToRecord(from.value(), back), S_OK);
    QELSSOCredentialDescriptor descriptor;
    back.GetDescriptor(descriptor);
    // 9 is neither expected result, so a getter that left its argument untouched would be noticed.
    unsigned char hidden = 9;
    unsigned char password = 9;
    descriptor.GetHiddenState(hidden);
    descriptor.GetPasswordState(password);
    // The original byte does not survive the round trip: 0xFF is read as true and comes back as 1.
    EXPECT_EQ(hidden, byte != 0 ? 1 : 0);
    EXPECT_EQ(password, byte != 0 ? 1 : 0);
  }
}

// README.md's "Getting started" shows examples/getting_started.cpp, which
// runs as a test of its own, from its first #include to its end.
TEST(ModernReadmeTest, ShowsTheExampleProgram) {
  // Reads in binary so that line ends are compared as stored. A file that cannot be opened is
  // recorded as a failure and read as empty text.
  const auto slurp = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  };
  const std::string readme = slurp(MIRAVEX_README);
  const std::string example = slurp(MIRAVEX_GETTING_STARTED);
  // Adding 1 skips the line feed that was matched, so the program starts at the include itself and
  // the comments above it are left out. If nothing matched, npos plus 1 would be 0 and the whole
  // file would be used.
  const std::string program = example.substr(example.find("\n#include") + 1);
  // The line feeds on both sides match the heading as a complete line, not as part of a longer
  // heading or a sentence.
  const std::size_t section = readme.find("\n## Getting started\n");
  ASSERT_NE(section, std::string::npos);
  const std::size_t open = readme.find("```cpp\n", section);
  ASSERT_NE(open, std::string::npos);
  // 7 is the length of the opening fence: three backquotes, cpp and the line feed.
  const std::size_t begin = open + 7;
  // The search starts inside the block, so it finds the closing fence. The line feed before that
  // fence belongs to the compared text, so the example file has to end with one.
  const std::size_t end = readme.find("```\n", begin);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(readme.substr(begin, end - begin), program);
}

}  // namespace
