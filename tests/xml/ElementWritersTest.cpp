// SPDX-License-Identifier: MIT
// Tests of the descriptor and credential element writers: exact text first,
// then well-formedness and values as an independent parser reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QELResult.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"

namespace {

using Descriptor = QELSSOCredentialDescriptor;
using Credential = QELSSOCredential;

// Copies the UTF-8 text into a std::string before the local QELUnicodeString is destroyed. The
// copy is made from a bare pointer, so it ends at the first NUL byte; texts that hold NUL need the
// length passed as well. A failed conversion is recorded with EXPECT because ASSERT cannot be used
// in a function that returns a value.
std::string Write(Descriptor& d) {
  QELUnicodeString text;
  EXPECT_EQ(d.ConvertToString(text), S_OK);
  return text.ConvertToUTF8();
}

// The credential counterpart, with the same stop at a NUL byte. Its result includes the nested
// descriptor element.
std::string Write(Credential& c) {
  QELUnicodeString text;
  EXPECT_EQ(c.ConvertToString(text), S_OK);
  return text.ConvertToUTF8();
}

// Builds a fresh record for each caller, so a test may change one field without affecting another
// test. The two descriptor flags are left unset here, and the expected text relies on them being
// written as false.
Credential WorkedExample() {
  Descriptor d;
  d.SetName("login");
  d.SetType("text");
  d.SetValidator("none");
  Credential c;
  c.SetDescriptor(d);
  c.SetCredentialName("intranet");
  c.SetCredentialApplicationType("web");
  c.SetCredentialApplicationID("portal");
  c.SetOwner("user1");
  c.SetCredentialValue("abc");
  return c;
}

// The exact text pins the attribute order and the place of the value: it follows the descriptor
// element directly, with no white space between them or before the end tag.
constexpr char kWorkedExample[] =
    "<SSOCredential name=\"intranet\" applicationType=\"web\" applicationID=\"portal\" "
    "owner=\"user1\"><SSOCredentialDescriptor name=\"login\" type=\"text\" validator=\"none\" "
    "hiddenState=\"false\" passwordState=\"false\"/>abc</SSOCredential>";
// Empty fields still get their attributes, so a default record lists the same attribute names as a
// full one.
constexpr char kDefaultDescriptor[] =
    "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
    "passwordState=\"false\"/>";
// The empty value adds nothing between the descriptor element and the end tag.
constexpr char kDefaultCredential[] =
    "<SSOCredential name=\"\" applicationType=\"\" applicationID=\"\" owner=\"\">"
    "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
    "passwordState=\"false\"/></SSOCredential>";

TEST(ElementWritersTest, WorkedExampleIsExact) {
  Credential c = WorkedExample();
  const std::string text = Write(c);
  EXPECT_EQ(text, kWorkedExample);
  // The size is the 181 bytes of the default credential plus the 38 bytes of field text: 22 in the
  // credential's attributes, 13 in the descriptor's and 3 in the value.
  EXPECT_EQ(text.size(), 219u);
}

TEST(ElementWritersTest, DefaultRecordsAreExact) {
  Descriptor d;
  Credential c;
  EXPECT_EQ(Write(d), kDefaultDescriptor);
  EXPECT_EQ(Write(d).size(), 97u);
  EXPECT_EQ(Write(c), kDefaultCredential);
  // The 181 bytes are the 97 of the descriptor element plus 68 for the credential's start tag and
  // 16 for its end tag.
  EXPECT_EQ(Write(c).size(), 181u);
}

TEST(ElementWritersTest, WorkedExampleVariants) {
  Credential password = WorkedExample();
  Descriptor d;
  // Reading the descriptor out, changing one flag and setting it again keeps the example's name,
  // type and validator.
  password.GetDescriptor(d);
  d.SetPasswordState(1);
  password.SetDescriptor(d);
  // The searched text runs from one flag through the value, so it also shows that hiddenState
  // stayed false and that abc still follows the tag.
  EXPECT_NE(Write(password).find("hiddenState=\"false\" passwordState=\"true\"/>abc"),
            std::string::npos);

  Credential owner = WorkedExample();
  owner.SetOwner("R&D");
  // Including the closing quote and bracket in the search checks that the owner is the last
  // attribute and that nothing follows its escaped text.
  EXPECT_NE(Write(owner).find(" owner=\"R&amp;D\">"), std::string::npos);
}

TEST(ElementWritersTest, EveryNonzeroFlagByteIsTrueAndHiddenComesFirst) {
  // The rows with one flag set would fail if the two flags were swapped. The values 2, 128 and 255
  // would fail if the writer compared with 1 or tested a single bit.
  const struct {
    unsigned char hidden;
    unsigned char password;
    const char* tail;
  } cases[] = {
      {0, 0, "hiddenState=\"false\" passwordState=\"false\"/>"},
      {1, 0, "hiddenState=\"true\" passwordState=\"false\"/>"},
      {0, 1, "hiddenState=\"false\" passwordState=\"true\"/>"},
      {2, 255, "hiddenState=\"true\" passwordState=\"true\"/>"},
      {128, 0, "hiddenState=\"true\" passwordState=\"false\"/>"},
  };
  for (const auto& c : cases) {
    // std::to_string prints the bytes as numbers, for example 2/255, where streaming an unsigned
    // char would print a character.
    SCOPED_TRACE(std::to_string(c.hidden) + "/" + std::to_string(c.password));
    Descriptor d;
    d.SetHiddenState(c.hidden);
    d.SetPasswordState(c.password);
    const std::string text = Write(d);
    const std::string tail = c.tail;
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap around, and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
}

TEST(ElementWritersTest, EscapesTheFiveSpecialCharactersInEveryField) {
  // Each row puts a text into one field of a default credential and names the markup that stands
  // just before it. The prefixes tell apart attributes that share a name, such as the credential's
  // name and the descriptor's name.
  const struct {
    const char* field;
    // Each lambda has a type of its own; std::function gives the column a single type.
    std::function<void(Credential&, const QELUnicodeString&)> set;
    const char* before;  // what precedes the field's text in the element
  } fields[] = {
      {"CredentialName", [](Credential& c, const QELUnicodeString& v) { c.SetCredentialName(v); },
       "<SSOCredential name=\""},
      {"CredentialApplicationType",
       [](Credential& c, const QELUnicodeString& v) { c.SetCredentialApplicationType(v); },
       " applicationType=\""},
      {"CredentialApplicationID",
       [](Credential& c, const QELUnicodeString& v) { c.SetCredentialApplicationID(v); },
       " applicationID=\""},
      {"Owner", [](Credential& c, const QELUnicodeString& v) { c.SetOwner(v); }, " owner=\""},
      {"Descriptor Name",
       [](Credential& c, const QELUnicodeString& v) {
         // SetDescriptor takes a whole descriptor, so the field under test is set on a default one
         // first and the remaining descriptor fields stay empty.
         Descriptor d;
         d.SetName(v);
         c.SetDescriptor(d);
       },
       "<SSOCredentialDescriptor name=\""},
      {"Descriptor Type",
       [](Credential& c, const QELUnicodeString& v) {
         Descriptor d;
         d.SetType(v);
         c.SetDescriptor(d);
       },
       " type=\""},
      {"Descriptor Validator",
       [](Credential& c, const QELUnicodeString& v) {
         Descriptor d;
         d.SetValidator(v);
         c.SetDescriptor(d);
       },
       " validator=\""},
      {"CredentialValue", [](Credential& c, const QELUnicodeString& v) { c.SetCredentialValue(v); },
       "passwordState=\"false\"/>"},
  };
  // Escaping treats its input as plain text: an ampersand that already begins a reference is
  // escaped again, so the five bytes of an escaped ampersand grow to nine. Line feeds, tabs and
  // multibyte characters must pass through unchanged.
  const struct {
    const char* raw;
    const char* written;
  } texts[] = {
      {"R&D", "R&amp;D"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&apos;s"},
      {"&&", "&amp;&amp;"},
      {"&amp;", "&amp;amp;"},
      {"line\nbreak\ttab", "line\nbreak\ttab"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
  };
  for (const auto& field : fields) {
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(field.field) + ": " + text.raw);
      Credential c;
      field.set(c, QELUnicodeString(text.raw));
      const std::string element = Write(c);
      EXPECT_NE(element.find(std::string(field.before) + text.written), std::string::npos)
          << element;
    }
  }
}

// What the writers must produce for a text, escaped a byte at a time.
std::string PlainEscape(const std::string& text) {
  // One pass over the input appends to a separate string, so the ampersands that the replacements
  // bring in are not visited and escaped again.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Copies the byte as it is, including NUL and the single bytes of a UTF-8 sequence.
        out += c;
    }
  }
  return out;
}

// Texts of every length up to a few hundred bytes with a special character at
// the start, in the middle or at the end, or nothing but special characters;
// the filler holds NUL, UTF-8 and other bytes that are never escaped.
TEST(ElementWritersTest, EscapingMatchesAPlainEscaperAtEveryLengthAndPosition) {
  // The explicit length of 13 is needed because the third byte is NUL; without it the string would
  // end after ab.
  const std::string filler("ab\0c\xC3\xA9\x7F\xFF;=?@d", 13);
  const std::string specials = "&<>\"'";
  std::vector<std::string> texts;
  // Steps by one from 0 to 40 and then by 37, so the lengths after 40 are 77, 114 and so on up to
  // 595.
  for (std::size_t length = 0; length <= 600; length += length < 40 ? 1 : 37) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i) plain += filler[i % filler.size()];
    texts.push_back(plain);
    // For length 0 the last position wraps to the largest size_t, and the break below leaves
    // before it can index anything. For length 1 the three positions are all 0, which merely
    // repeats a text.
    for (std::size_t position : {std::size_t{0}, length / 2, length - 1}) {
      if (length == 0) break;
      std::string text = plain;
      // The choice varies with length and position. Length 7 has positions 0, 3 and 6, giving
      // indexes 2, 0 and 3: a greater-than sign, an ampersand and a double quote.
      text[position] = specials[(length + position) % specials.size()];
      texts.push_back(text);
    }
    std::string dense;
    // A text of nothing but specials grows the most, since each byte becomes four to six.
    for (std::size_t i = 0; i < length; ++i) dense += specials[i % specials.size()];
    texts.push_back(dense);
  }
  for (const std::string& raw : texts) {
    SCOPED_TRACE(testing::PrintToString(raw));
    // Passing the size keeps the bytes after a NUL, which a construction from the pointer alone
    // would lose.
    const QELUnicodeString text(raw.data(), raw.size());
    // The same text goes into a descriptor attribute, a credential attribute and the element
    // content, so one comparison covers the three places.
    Descriptor d;
    d.SetValidator(text);
    Credential c;
    c.SetDescriptor(d);
    c.SetOwner(text);
    c.SetCredentialValue(text);
    const std::string escaped = PlainEscape(raw);
    const std::string expected =
        "<SSOCredential name=\"\" applicationType=\"\" applicationID=\"\" owner=\"" + escaped +
        "\"><SSOCredentialDescriptor name=\"\" type=\"\" validator=\"" + escaped +
        "\" hiddenState=\"false\" passwordState=\"false\"/>" + escaped + "</SSOCredential>";
    // Write is not used here because it would cut the result at the first NUL; the explicit length
    // compares the complete output.
    QELUnicodeString written;
    c.ConvertToString(written);
    ASSERT_EQ(std::string(written.ConvertToUTF8(), written.GetUTF8Length()), expected);
  }
}

TEST(ElementWritersTest, ReplacesTheArgumentsContent) {
  Credential c = WorkedExample();
  // A writer that appended to its argument would leave this text in front of the element.
  QELUnicodeString text("leftover text that must go");
  c.ConvertToString(text);
  EXPECT_STREQ(text.ConvertToUTF8(), kWorkedExample);

  Descriptor d;
  // The argument now holds the 219 bytes of the credential, so the 97-byte descriptor must also
  // replace a longer text without leaving its end behind.
  d.ConvertToString(text);
  EXPECT_STREQ(text.ConvertToUTF8(), kDefaultDescriptor);
}

TEST(ElementWritersTest, CredentialCarriesTheDescriptorsOwnTextAndIsNotChanged) {
  Credential c = WorkedExample();
  // With an empty value the descriptor's text must stand directly between the start tag and the
  // end tag.
  c.SetCredentialValue("");
  Descriptor d;
  c.GetDescriptor(d);
  d.SetHiddenState(3);
  d.SetValidator("a&b");
  c.SetDescriptor(d);
  // Taken before the write, so the last comparison would show any field that writing altered.
  const Credential before = c;

  const std::string element = Write(c);
  const std::string descriptor = Write(d);
  const std::string startTag =
      "<SSOCredential name=\"intranet\" applicationType=\"web\" applicationID=\"portal\" "
      "owner=\"user1\">";
  EXPECT_EQ(element, startTag + descriptor + "</SSOCredential>");
  EXPECT_EQ(c == before, 1);
}

// The writers' output, read by a parser that is not ours.
class ElementWritersXmllintTest : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so the test body does not run and the path stays
    // empty.
    if (std::string(MIRAVEX_XMLLINT).empty()) GTEST_SKIP() << "xmllint is not installed";
    // The process id keeps test processes that run at the same time from sharing one file.
    _path = testing::TempDir() + "element_writers_xmllint_" + std::to_string(getpid()) + ".xml";
  }
  void TearDown() override { std::remove(_path.c_str()); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before xmllint opens it. Binary mode keeps line feeds as they are.
  void WriteFile(const std::string& text) { std::ofstream(_path, std::ios::binary) << text; }

  // Runs xmllint with `arguments` on the file; returns its exit status and
  // puts what it printed in `output` (an --xpath result ends in a line feed).
  int Run(const std::string& arguments, std::string& output) {
    // The arguments reach the shell as given, so callers quote what needs quoting. Error output is
    // merged into the pipe so that a failed check can show the parser's message.
    const std::string command =
        std::string(MIRAVEX_XMLLINT) + " " + arguments + " '" + _path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    output.clear();
    // Reads to the end of the output before closing, so xmllint can finish writing however much it
    // prints.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, n);
    }
    // This is a wait status, which is 0 only when the command exited with 0; callers therefore
    // compare it with 0 alone.
    return pclose(pipe);
  }

  std::string _path;
};

TEST_F(ElementWritersXmllintTest, EscapedFieldsAreWellFormedAndReadBackExactly) {
  // Holds the five escaped characters and a two-byte one, but no line feed or tab, since a parser
  // turns those into spaces inside attributes.
  const char* const special = "R&D <x> \"q\" 'a' caf\xC3\xA9";
  Descriptor d;
  d.SetName(special);
  d.SetType(special);
  d.SetValidator(special);
  d.SetHiddenState(2);
  Credential c;
  c.SetDescriptor(d);
  c.SetCredentialName(special);
  c.SetCredentialApplicationType(special);
  c.SetCredentialApplicationID(special);
  c.SetOwner(special);
  c.SetCredentialValue(special);
  WriteFile(Write(c));

  std::string output;
  // Well-formedness is checked first, so a later failure points to a wrong value and not to a
  // broken document.
  ASSERT_EQ(Run("--noout", output), 0) << output;

  const char* const paths[] = {
      "/SSOCredential/@name",
      "/SSOCredential/@applicationType",
      "/SSOCredential/@applicationID",
      "/SSOCredential/@owner",
      "/SSOCredential/SSOCredentialDescriptor/@name",
      "/SSOCredential/SSOCredentialDescriptor/@type",
      "/SSOCredential/SSOCredentialDescriptor/@validator",
      "/SSOCredential/text()",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    // The single quotes keep the shell from interpreting the parentheses of the expression. The
    // string function returns the text with its references resolved, so it must equal the raw
    // field.
    ASSERT_EQ(Run(std::string("--xpath 'string(") + path + ")'", output), 0) << output;
    EXPECT_EQ(output, std::string(special) + "\n");
  }
  ASSERT_EQ(Run("--xpath 'string(//@hiddenState)'", output), 0);
  EXPECT_EQ(output, "true\n");
}

}  // namespace
