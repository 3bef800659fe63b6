// SPDX-License-Identifier: MIT
// The output formats of ssocred list and find (table, TSV, JSON), run as a
// user would run them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using tool_process::Lines;
using tool_process::Result;
using tool_process::WriteAll;

// One credential as XML text: the fields are written into the file as they
// are, so they may hold character references.
struct Fields {
  // The order of these members is part of the tests' contract: Sample, Hostile and
  // PositionsAreShownWhenAsked fill them by position in braces, so a member moved or inserted here
  // shifts values into other attributes. The defaults serve callers that set just a few members,
  // as TableAlignsByTerminalColumns does.
  std::string name;
  std::string applicationType = "web";
  std::string applicationID = "portal";
  std::string owner = "alice";
  std::string descriptorName;
  std::string type;
  std::string validator;
  bool password = false;
  bool hidden = false;
  std::string value;
};

// Joins the fields into one document without escaping anything, so a caller writes "R&amp;D" to
// get "R&D", and a raw double quote is possible in value but would end an attribute early. A
// descriptor element is written even when its fields are all empty.
std::string Xml(const std::vector<Fields>& credentials) {
  std::string xml = "<ArrayOfSSOCredential>\n";
  for (const Fields& f : credentials) {
    xml += "<SSOCredential name=\"" + f.name + "\" applicationType=\"" + f.applicationType +
           "\" applicationID=\"" + f.applicationID + "\" owner=\"" + f.owner +
           "\"><SSOCredentialDescriptor name=\"" + f.descriptorName + "\" type=\"" + f.type +
           "\" validator=\"" + f.validator + "\" hiddenState=\"" + (f.hidden ? "true" : "false") +
           "\" passwordState=\"" + (f.password ? "true" : "false") + "\"/>" + f.value +
           "</SSOCredential>";
  }
  return xml + "</ArrayOfSSOCredential>";
}

// Fixture for running the tool on small files written for one test. Expected texts below depend on
// the order and the exact fields of Sample and Hostile, so change those together with the tests.
class OutputTest : public tool_process::ToolProcessTest {
 protected:
  // With terminal left false the tool sees no terminal and list falls back to TSV; passing true is
  // how a test gets the behaviour reserved for a terminal, such as the table by default.
  Result Run(std::vector<std::string> arguments, bool terminal = false) {
    return RunProgram(SSOCRED_PATH, std::move(arguments), "", terminal);
  }

  // A password, a plain value, a hidden one and an empty hidden one.
  std::string Sample() {
    // The order matters to the tests: alice is position 1, wiki 2, bob 3 and empty 4. Two
    // credentials share the name "intranet" with another between them, so find has to return two
    // matches that are not adjacent.
    const std::string file = Path("sample.xml");
    WriteAll(file, Xml({
                       {"intranet", "web", "portal", "alice", "login", "password", "rule-7", true,
                        false, "alice-value"},
                       {"wiki", "web", "wiki", "R&amp;D &lt;team&gt;", "", "", "", false, false,
                        "plain &amp; \"quoted\""},
                       {"intranet", "web", "portal", "bob", "", "", "", false, true, "bob-value"},
                       {"empty", "web", "e", "carol", "", "", "", false, true, ""},
                   }));
    return file;
  }

  // Credentials whose fields hold what a terminal must not receive raw: tab,
  // line feed and carriage return (as character references), DEL and C1
  // controls, bidirectional overrides and isolates, separators, backslash.
  std::string Hostile() {
    // The tab, line feed and carriage return are character references because an XML parser turns
    // raw ones in an attribute into spaces. Some literals are split because a hex escape takes
    // every hex digit that follows: "\x9B2J" would read 9B2 as one number, and "\xAEevil" would
    // swallow the e.
    const std::string file = Path("hostile.xml");
    WriteAll(file, Xml({
                       {"a&#9;b&#10;c&#13;d",
                        "\xC2\x9B"
                        "2J",
                        "x\x7F",
                        "\xE2\x80\xAE"
                        "evil",
                        "back\\slash",
                        "\xE2\x81\xA6"
                        "iso\xE2\x81\xA9",
                        "\xE2\x80\x8F"
                        "rlm",
                        false, false,
                        "line&#10;feed\xE2\x80\xA8sep\xE2\x80\xA9"
                        "par\xC2\x85"
                        "nel\xE2\x80\x8F"},
                   }));
    return file;
  }
};

// Compares the output byte for byte, so key order, spacing and line breaks are fixed here as well
// as the masking.
TEST_F(OutputTest, JsonHoldsEveryFieldAndMasksValuesUnlessAsked) {
  const std::string file = Sample();
  // Builds one expected object from its leading members and a value already in JSON form. The mask
  // flag follows from that value: null gives true, while a quoted text, even the empty one, gives
  // false.
  const auto object = [](const std::string& head, const std::string& value) {
    return "{" + head + ", \"value\": " + value +
           ", \"valueMasked\": " + (value == "null" ? "true" : "false") + "}";
  };
  const std::string alice =
      "\"name\": \"intranet\", \"applicationType\": \"web\", \"applicationID\": \"portal\", "
      "\"owner\": \"alice\", \"descriptor\": {\"name\": \"login\", \"type\": \"password\", "
      "\"validator\": \"rule-7\", \"password\": true, \"hidden\": false}";
  // The owner is written as "R&amp;D &lt;team&gt;" in the file and expected here decoded, with &
  // and < left as they are in JSON.
  const std::string wiki =
      "\"name\": \"wiki\", \"applicationType\": \"web\", \"applicationID\": \"wiki\", "
      "\"owner\": \"R&D <team>\", \"descriptor\": {\"name\": \"\", \"type\": \"\", "
      "\"validator\": \"\", \"password\": false, \"hidden\": false}";
  const std::string bob =
      "\"name\": \"intranet\", \"applicationType\": \"web\", \"applicationID\": \"portal\", "
      "\"owner\": \"bob\", \"descriptor\": {\"name\": \"\", \"type\": \"\", "
      "\"validator\": \"\", \"password\": false, \"hidden\": true}";
  const std::string empty =
      "\"name\": \"empty\", \"applicationType\": \"web\", \"applicationID\": \"e\", "
      "\"owner\": \"carol\", \"descriptor\": {\"name\": \"\", \"type\": \"\", "
      "\"validator\": \"\", \"password\": false, \"hidden\": true}";
  // Without a flag all three values are null. --show-values uncovers just the plain one of wiki,
  // and --show-secrets also uncovers the password of alice and the hidden value of bob. The fourth
  // credential has no column because its empty value is expected as "" in every case.
  const struct {
    std::vector<std::string> flags;
    const char* alice;
    const char* wiki;
    const char* bob;
  } cases[] = {
      {{}, "null", "null", "null"},
      {{"--show-values"}, "null", "\"plain & \\\"quoted\\\"\"", "null"},
      {{"--show-secrets"}, "\"alice-value\"", "\"plain & \\\"quoted\\\"\"", "\"bob-value\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    std::vector<std::string> arguments{"list", file, "--format", "json"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const Result r = Run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "[\n" + object(alice, c.alice) + ",\n" + object(wiki, c.wiki) + ",\n" +
                         object(bob, c.bob) + ",\n" + object(empty, "\"\"") + "\n]\n");
  }

  // --no-header is accepted together with JSON and leaves its shape alone: the brackets still
  // stand on their own lines.
  Result r = Run({"find", "intranet", file, "--format", "json", "--no-header"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[\n" + object(alice, "null") + ",\n" + object(bob, "null") + "\n]\n");

  // No credentials must still give a valid JSON document, an empty array, rather than empty
  // output.
  WriteAll(Path("none.xml"), "<ArrayOfSSOCredential></ArrayOfSSOCredential>");
  r = Run({"list", Path("none.xml"), "--format", "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "[\n]\n");
}

// A JSON reader gets back exactly the texts of the file.
TEST_F(OutputTest, JsonReadsBackExactly) {
  const std::string file = Hostile();
  // The value has to be uncovered for the script below: a masked one is null, which Python reads
  // as None, and None has no encode method.
  const Result r = Run({"list", file, "--format", "json", "--show-secrets"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("\xE2\x80\xAE"))) << "an override stays escaped";
  WriteAll(Path("out.json"), r.out);
  // Python's own parser serves as an independent reader. It prints each text as the hex of its
  // UTF-8 bytes, so a line feed inside a text cannot split a line and the encoding of Python's
  // output does not matter. One credential gives eight hex lines and one line of flags.
  const Result python = RunProgram(
      "python3",
      {"-c",
       "import json, sys\n"
       "for c in json.load(open(sys.argv[1], encoding='utf-8')):\n"
       "  d = c['descriptor']\n"
       "  for text in (c['name'], c['applicationType'], c['applicationID'], c['owner'],\n"
       "               d['name'], d['type'], d['validator'], c['value']):\n"
       "    print(text.encode('utf-8').hex())\n"
       "  print(d['password'], d['hidden'], c['valueMasked'])\n",
       Path("out.json")});
  if (python.exitCode == 127) GTEST_SKIP() << "no python3";
  ASSERT_EQ(python.exitCode, 0) << python.err;
  // Matches the lowercase output of Python's bytes.hex(). The cast is needed because char may be
  // signed: byte C2 would be negative and index before the table, whereas as unsigned it gives 12
  // and 2, so "c2".
  const auto hex = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      static const char digits[] = "0123456789abcdef";
      out += digits[static_cast<unsigned char>(c) >> 4];
      out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
  };
  // Follows the order in which the script prints: four credential fields, three descriptor fields,
  // the value, then the flags.
  const std::vector<std::string> expected{
      hex("a\tb\nc\rd"),
      hex("\xC2\x9B"
          "2J"),
      hex("x\x7F"),
      hex("\xE2\x80\xAE"
          "evil"),
      hex("back\\slash"),
      hex("\xE2\x81\xA6"
          "iso\xE2\x81\xA9"),
      hex("\xE2\x80\x8F"
          "rlm"),
      hex("line\nfeed\xE2\x80\xA8sep\xE2\x80\xA9"
          "par\xC2\x85"
          "nel\xE2\x80\x8F"),
      "False False False",
  };
  EXPECT_EQ(Lines(python.out), expected);
}

TEST_F(OutputTest, TsvEscapesFieldsAndDropsTheHeaderWhenAsked) {
  const std::string file = Hostile();
  // Nine columns; the validator is not one of them, so the "rlm" text of Hostile appears in
  // neither the TSV row nor the table line, though JSON has it.
  const std::string header =
      "NAME\tAPPLICATION TYPE\tAPPLICATION ID\tOWNER\tDESCRIPTOR\tTYPE\tPASSWORD\tHIDDEN\tVALUE\n";
  // TSV escapes the backslash and the ASCII controls, which could break its rows and columns, but
  // passes C1 controls, bidirectional marks and Unicode separators through unchanged. The table is
  // stricter and escapes those too.
  const std::string row =
      "a\\tb\\nc\\rd\t\xC2\x9B"
      "2J\tx\\x7F\t\xE2\x80\xAE"
      "evil\tback\\\\slash\t\xE2\x81\xA6"
      "iso\xE2\x81\xA9\tno\tno\tline\\nfeed\xE2\x80\xA8sep\xE2\x80\xA9"
      "par\xC2\x85"
      "nel\xE2\x80\x8F\n";
  // The find case passes real control characters, since a name is matched in its decoded form and
  // not as the escaped text of the output. The last case cuts the expected row at the tab before
  // "line" and puts the mask there; the mask is eight asterisks although the value is longer.
  const struct {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"list", file, "--show-values"}, header + row},  // not a terminal: TSV
      {{"list", file, "--show-values", "--tsv"}, header + row},
      {{"list", file, "--show-values", "--format", "tsv"}, header + row},
      {{"list", file, "--show-values", "--format=tsv", "--no-header"}, row},
      {{"find", "a\tb\nc\rd", file, "--show-values", "--tsv", "--no-header"}, row},
      {{"list", file, "--no-header"}, row.substr(0, row.rfind("\tline")) + "\t********\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Result r = Run(c.arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(OutputTest, ATerminalGetsATableUnlessAFormatIsGiven) {
  const std::string file = Sample();
  Result r = Run({"list", file}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // The header and the four credentials of Sample.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // A column is as wide as its widest cell, header included, plus two spaces: "intranet" has 8
  // characters, so NAME is padded to 10, and "R&D <team>" has 10, so OWNER is padded to 12.
  EXPECT_EQ(lines[0],
            "NAME      APPLICATION TYPE  APPLICATION ID  OWNER       DESCRIPTOR  TYPE      "
            "PASSWORD  HIDDEN  VALUE");
  // The empty descriptor and type cells still take their room: 2 spaces after the owner, 12 for
  // DESCRIPTOR and 10 for TYPE make the gap of 24.
  EXPECT_EQ(lines[2],
            "wiki      web               wiki            R&D <team>                        "
            "no        no      ********");

  // An explicit format wins over the terminal's default of a table.
  r = Run({"list", file, "--format", "tsv"}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out).at(1), "intranet\tweb\tportal\talice\tlogin\tpassword\tyes\tno\t********");
  r = Run({"list", file, "--format", "json"}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The opening bracket, the line feed and {"name": " make exactly 12 characters.
  EXPECT_EQ(r.out.substr(0, 12), "[\n{\"name\": \"");
}

// Columns line up on a terminal whatever the characters take: two columns for
// wide ones, none for combining marks and joiners.
TEST_F(OutputTest, TableAlignsByTerminalColumns) {
  // Varies just the first two columns; the remaining fields keep their defaults, so the rest of
  // each line is the same.
  const auto named = [](const std::string& name, const std::string& applicationType) {
    Fields fields;
    fields.name = name;
    fields.applicationType = applicationType;
    return fields;
  };
  const std::string file = Path("wide.xml");
  WriteAll(file,
           Xml({
               named("\xE6\x97\xA5\xE6\x9C\xAC", "web"),  // 日本: 4 columns
               named("e\xCC\x81"
                     "e\xCC\x81",
                     "cafe\xCC\x81"),                                       // two é with marks: 2
               named("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "x"),  // woman ZWJ laptop: 4
               named("\xEF\xBD\x81", "y"),                                  // fullwidth a: 2
           }));
  // Output here does not go to a terminal, so the table has to be asked for. Without the header,
  // the cells alone set the column widths.
  const Result r = Run({"list", file, "--format", "table", "--no-header"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The gap of six spaces after the owner is three separators of two around the descriptor and
  // type columns, which have no width when all their cells are empty. The empty value adds no
  // trailing spaces.
  const std::string rest = "portal  alice      no  no";
  // The widest name takes 4 columns, so a name of 2 columns is followed by 2 spaces of padding and
  // 2 of separator. In the second column "café" also takes 4, so "web" is followed by 3 spaces and
  // "x" by 5. Padding by bytes or code points would give other counts.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "\xE6\x97\xA5\xE6\x9C\xAC  web   " + rest,
                              "e\xCC\x81"
                              "e\xCC\x81    cafe\xCC\x81  " +
                                  rest,
                              "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB  x     " + rest,
                              "\xEF\xBD\x81    y     " + rest,
                          }));
}

TEST_F(OutputTest, TableEscapesWhatCouldRewriteTheScreen) {
  const std::string file = Hostile();
  const Result r = Run({"list", file, "--format", "table", "--show-values", "--no-header"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1u) << "one line per credential";
  // The explicit length of 5 keeps the final NUL in the set, which a plain C string would drop.
  // Line feed is left out of the set because it properly ends the line.
  EXPECT_EQ(r.out.find_first_of(std::string("\t\r\x1b\x7f\0", 5)), std::string::npos);
  // The UTF-8 bytes of the characters that must show up below as escapes instead.
  for (const char* raw : {"\xC2\x9B", "\xC2\x85", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9",
                          "\xE2\x80\x8F", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    EXPECT_THAT(r.out, Not(HasSubstr(raw)));
  }
  EXPECT_EQ(lines[0],
            "a\\tb\\nc\\rd  \\u{009B}2J  x\\x7F  \\u{202E}evil  back\\\\slash  "
            "\\u{2066}iso\\u{2069}  no  no  "
            "line\\nfeed\\u{2028}sep\\u{2029}par\\u{0085}nel\\u{200F}");
}

TEST_F(OutputTest, FormatMistakesAreUsageErrors) {
  const std::string file = Sample();
  // An unknown format, a missing one, two format choices at once, and an unknown one given to
  // find.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"list", file, "--format", "xml"},
           {"list", file, "--format"},
           {"list", file, "--tsv", "--format", "json"},
           {"find", "wiki", file, "--format", "csv"},
       }) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Result r = Run(arguments);
    // Status 2 marks a mistake in the command line; the refusals in the rewrite tests below, where
    // the command line is well formed, end with 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

namespace {

// Positions count in each file, from 1; the default output has none.
TEST_F(OutputTest, PositionsAreShownWhenAsked) {
  const std::string file = Sample();
  Result r = Run({"list", file, "--tsv", "--positions"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0],
            "POSITION\tNAME\tAPPLICATION TYPE\tAPPLICATION ID\tOWNER\tDESCRIPTOR\tTYPE\t"
            "PASSWORD\tHIDDEN\tVALUE");
  // Bob is the third credential of Sample. His empty descriptor and type remain as empty fields
  // between tabs, so the later columns keep their places.
  EXPECT_EQ(lines[3], "3\tintranet\tweb\tportal\tbob\t\t\tno\tyes\t********");

  // A position belongs to the file and not to the list of results: the two matches are 1 and 3,
  // because wiki lies between them.
  r = Run({"find", "intranet", file, "--positions", "--no-header"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Lines(r.out),
              testing::ElementsAre(testing::StartsWith("1\tintranet\tweb\tportal\talice"),
                                   testing::StartsWith("3\tintranet\tweb\tportal\tbob")));

  // In JSON the position is a number without quotes and comes before the name.
  r = Run({"find", "intranet", file, "--positions", "--format", "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, testing::StartsWith("[\n{\"position\": 1, \"name\": \"intranet\", "));
  EXPECT_THAT(r.out, HasSubstr("},\n{\"position\": 3, \"name\": \"intranet\", "));

  // With several files, each file counts its own, after the file's name.
  const std::string second = Path("second.xml");
  WriteAll(second, Xml({{"ftp", "web", "f", "dave", "", "", "", false, false, "v"}}));
  r = Run({"list", file, second, "--positions", "--format", "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr("{\"file\": \"" + second + "\", \"position\": 1, \"name\": \"ftp\""));
  r = Run({"list", file, second, "--positions"}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  lines = Lines(r.out);
  // One header, four credentials of the first file and one of the second.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  // Patterns are used because the width of the FILE column depends on the path of the test's
  // files.
  EXPECT_THAT(lines[0], testing::MatchesRegex("FILE +POSITION +NAME +APPLICATION TYPE .*"));
  EXPECT_THAT(lines[5], testing::MatchesRegex(".*second.xml +1 +ftp +web +f +dave .*"));

  // Without --positions the output is what it always was.
  for (const std::string format : {"tsv", "table", "json"}) {
    SCOPED_TRACE(format);
    const std::string plain = Run({"list", file, "--format", format}).out;
    // Both spellings are looked for: the TSV and table headers use capitals, the JSON key
    // lowercase.
    EXPECT_EQ(plain.find("POSITION"), std::string::npos);
    EXPECT_EQ(plain.find("position"), std::string::npos);
  }
}

// Gives each test a fresh copy of a file that is valid but not in the tool's own layout, so the
// in-place test can overwrite it without affecting the other.
class RewriteOutputTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    _loose = Path("loose.xml");
    WriteAll(_loose, kLoose);
  }
  // Differs from the tool's layout in its declaration, indentation, single quotes, attribute order
  // and absent descriptors, so format has something to change. The two credentials are identical,
  // so dedupe has one to remove.
  static constexpr char kLoose[] =
      "<?xml version='1.0'?>\n<ArrayOfSSOCredential>\n  <SSOCredential owner='o' name='n' "
      "applicationID='i' applicationType='t'>v-secret</SSOCredential>\n  <SSOCredential "
      "owner='o' name='n' applicationID='i' applicationType='t'>v-secret</SSOCredential>\n"
      "</ArrayOfSSOCredential>\n";
  // Stops after the first credential on purpose: format keeps two credentials and dedupe one, yet
  // both outputs begin with this text. The absent descriptor is written out with empty and false
  // attributes.
  static constexpr char kFormatted[] =
      "<ArrayOfSSOCredential>\n<SSOCredential name=\"n\" applicationType=\"t\" "
      "applicationID=\"i\" owner=\"o\"><SSOCredentialDescriptor name=\"\" type=\"\" "
      "validator=\"\" hiddenState=\"false\" passwordState=\"false\"/>v-secret</SSOCredential>";
  std::string _loose;
};

// format and dedupe print every value; on a terminal only when asked, and
// then with a line feed at the end. A pipe gets the file's bytes.
TEST_F(RewriteOutputTest, ATerminalGetsTheValuesOnlyWhenAsked) {
  for (const std::string command : {"format", "dedupe"}) {
    SCOPED_TRACE(command);
    Result r = Run({command, _loose}, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ssocred: " + _loose +
                         ": would print every value to the terminal; use -o FILE, --in-place, or "
                         "--to-terminal\n");
    EXPECT_EQ(r.out, "");
    // Naming standard output with "-o -" does not count as asking for the values on a terminal.
    r = Run({command, _loose, "-o", "-"}, true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");

    r = Run({command, _loose, "--to-terminal"}, true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, testing::StartsWith(kFormatted));
    EXPECT_THAT(r.out, testing::EndsWith("</ArrayOfSSOCredential>\n"));

    // Away from a terminal no flag is needed, and the output ends at the closing tag with no line
    // feed added.
    r = Run({command, _loose});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, testing::StartsWith(kFormatted));
    EXPECT_THAT(r.out, testing::EndsWith("</SSOCredential></ArrayOfSSOCredential>"));
    // None of the runs above may touch the input, whether refused or successful.
    EXPECT_EQ(tool_process::ReadAll(_loose), kLoose);
  }
}

// -i writes the output over the input, through the same safe write as
// -o FILE: a file that a rewrite would lose something of is left as it is.
TEST_F(RewriteOutputTest, InPlaceReplacesTheFile) {
  Result r = Run({"format", _loose, "--in-place"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string text = tool_process::ReadAll(_loose);
  EXPECT_THAT(text, testing::StartsWith(kFormatted));
  // format changes the layout but keeps duplicates, so two rows remain; the dedupe below works on
  // this already formatted file.
  EXPECT_EQ(Lines(Run({"list", _loose, "--tsv", "--no-header"}).out).size(), 2u);

  r = Run({"dedupe", "-i", _loose}, true);  // nothing for the terminal
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The count goes to standard error, apart from the document itself.
  EXPECT_THAT(r.err, HasSubstr("removed 1 duplicate"));
  // With one credential left, the closing tag completes kFormatted to the whole file, which allows
  // an exact comparison, including the absent final line feed.
  EXPECT_EQ(tool_process::ReadAll(_loose), std::string(kFormatted) + "</ArrayOfSSOCredential>");

  const std::string lossy = Path("lossy.xml");
  const std::string comment = "<ArrayOfSSOCredential><!-- note --></ArrayOfSSOCredential>";
  WriteAll(lossy, comment);
  r = Run({"format", "-i", lossy});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("lossy.xml:1:23: a comment would be lost"));
  EXPECT_EQ(tool_process::ReadAll(lossy), comment);

  // In-place writing needs a real file and cannot be combined with another destination, be it -o
  // or the terminal.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } mistakes[] = {
      {{"format", "-i", "-"}, "--in-place needs a FILE, not standard input"},
      {{"format", "-i", lossy, "-o", Path("other.xml")}, "excludes"},
      {{"dedupe", "-i", lossy, "--to-terminal"}, "excludes"},
  };
  for (const auto& m : mistakes) {
    SCOPED_TRACE(m.error);
    r = Run(m.arguments);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(m.error));
    EXPECT_THAT(r.err, HasSubstr("Usage: ssocred "));
  }
  // Checked once more after the mistaken command lines, two of which name this file: a usage error
  // must come before any writing.
  EXPECT_EQ(tool_process::ReadAll(lossy), comment);
}

}  // namespace
