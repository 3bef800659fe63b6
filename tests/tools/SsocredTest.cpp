// SPDX-License-Identifier: MIT
// Runs the ssocred tool as a user would, on files the tests make.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ToolProcess.h"

namespace {

using testing::AnyOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using tool_process::Lines;
using tool_process::ReadAll;
using tool_process::Result;
using tool_process::RunOptions;
using tool_process::WriteAll;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info;
}

// The names of the temporary files ssocred left in `dir` (".NAME.ssocred-XXXXXX").
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* folder = opendir(dir.c_str())) {
    while (dirent* entry = readdir(folder)) {
      if (std::strstr(entry->d_name, ".ssocred-")) found.push_back(entry->d_name);
    }
    closedir(folder);
  }
  return found;
}

// One credential in the writer's exact form.
std::string CredentialText(const std::string& name, const std::string& value) {
  return "<SSOCredential name=\"" + name +
         "\" applicationType=\"t\" applicationID=\"i\" owner=\"o\"><SSOCredentialDescriptor "
         "name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" passwordState=\"false\"/>" +
         value + "</SSOCredential>";
}

// An array of `count` credentials in the writer's exact form, as add leaves it.
std::string ArrayText(int count, const std::string& padding = "") {
  std::string text = "<ArrayOfSSOCredential>";
  for (int i = 1; i <= count; ++i) {
    text += "\n" + CredentialText("n" + std::to_string(i), "value-" + std::to_string(i) + padding);
  }
  return text + "</ArrayOfSSOCredential>";
}

class SsocredTest : public tool_process::ToolProcessTest {
 protected:
  using ToolProcessTest::Run;

  // Makes `options` run the tool as uid:gid. That user may not reach the
  // build (a checkout in a private folder, or under /root), so the tool is
  // copied into a folder of the test's that anyone can enter, with each
  // shared library it loads that the user cannot read, found there through
  // LD_LIBRARY_PATH. The test's folder must be open to the user.
  void RunAsUser(uid_t uid, gid_t gid, RunOptions& options) {
    const std::string bin = Path("bin");
    std::string why;
    ASSERT_TRUE(tool_process::CopyToolForUser(SSOCRED_PATH, bin, uid, gid, why)) << why;
    options.asUser = true;
    options.uid = uid;
    options.gid = gid;
    options.program = bin + "/ssocred";
    options.environment.push_back("LD_LIBRARY_PATH=" + bin);
    const Result r = Run({"--version"}, options);
    ASSERT_EQ(r.exitCode, 0) << "user " << uid << " cannot run " << options.program << ": "
                             << r.err;
  }

  // Runs ssocred with `arguments`, feeding `input` on standard input. With
  // `fileSizeLimit`, writes beyond that many bytes fail (EFBIG).
  Result Run(std::vector<std::string> arguments, const std::string& input = "",
             long fileSizeLimit = -1) {
    RunOptions options;
    options.input = input;
    options.fileSizeLimit = fileSizeLimit;
    return Run(std::move(arguments), options);
  }

#if defined(FAILING_ALLOCATOR_PATH)
  // How many allocations the tool's main makes when run with `arguments`.
  long Allocations(std::vector<std::string> arguments) {
    RunOptions counting;
    counting.environment = {"LD_PRELOAD=" FAILING_ALLOCATOR_PATH, "SSOCRED_COUNT_ALLOCATIONS=1"};
    const Result r = Run(std::move(arguments), counting);
    const std::size_t at = r.err.rfind("allocations: ");
    EXPECT_NE(at, std::string::npos) << r.err;
    return at == std::string::npos ? -1 : std::stol(r.err.substr(at + 13));
  }
#endif

  // Adds a credential to `file` through the tool.
  void Add(const std::string& file, std::vector<std::string> options, const std::string& value) {
    options.insert(options.begin(), {"add", file});
    options.push_back("--value-from-stdin");
    const Result r = Run(options, value + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // A file of four credentials: two named "intranet", one of them a password;
  // a hidden one; a duplicate of the first.
  std::string Sample() {
    const std::string file = Path("sample.xml");
    Add(file,
        {"--name", "intranet", "--application-type", "web", "--application-id", "portal", "--owner",
         "alice", "--descriptor-name", "login", "--type", "password", "--password"},
        "alice-value");
    Add(file,
        {"--name", "wiki", "--application-type", "web", "--application-id", "wiki", "--owner",
         "R&D <team>"},
        "plain & <visible>");
    Add(file,
        {"--name", "intranet", "--application-type", "web", "--application-id", "portal", "--owner",
         "bob", "--hidden"},
        "bob-value");
    // add refuses a duplicate, so the copy of the first is written here.
    std::string text = ReadAll(file);
    const std::size_t first = text.find("\n<SSOCredential");
    const std::size_t end = text.find("</SSOCredential>") + std::strlen("</SSOCredential>");
    text.insert(text.rfind("</ArrayOfSSOCredential>"), text.substr(first, end - first));
    WriteAll(file, text);
    return file;
  }
};

constexpr char kHeader[] =
    "NAME\tAPPLICATION TYPE\tAPPLICATION ID\tOWNER\tDESCRIPTOR\tTYPE\tPASSWORD\tHIDDEN\tVALUE";

TEST_F(SsocredTest, ListMasksValuesUnlessAsked) {
  const std::string file = Sample();
  const struct {
    std::vector<std::string> flags;
    const char* alice;
    const char* wiki;
    const char* bob;
  } cases[] = {
      {{}, "********", "********", "********"},
      {{"--show-values"}, "********", "plain & <visible>", "********"},
      {{"--show-secrets"}, "alice-value", "plain & <visible>", "bob-value"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"list", file, "--tsv"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const Result r = Run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1],
              std::string("intranet\tweb\tportal\talice\tlogin\tpassword\tyes\tno\t") + c.alice);
    EXPECT_EQ(lines[2], std::string("wiki\tweb\twiki\tR&D <team>\t\t\tno\tno\t") + c.wiki);
    EXPECT_EQ(lines[3], std::string("intranet\tweb\tportal\tbob\t\t\tno\tyes\t") + c.bob);
  }
}

TEST_F(SsocredTest, CheckCountsCredentials) {
  const Result r = Run({"check", Sample()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr(": 4 credentials"));
}

TEST_F(SsocredTest, CheckNamesTheFileAndWhatIsWrong) {
  WriteAll(Path("broken.xml"), "<ArrayOfSSOCredential>\n<SSOCredential name=\"a\"\n");
  WriteAll(Path("no-owner.xml"),
           "<ArrayOfSSOCredential>\n<SSOCredential name=\"a\" applicationType=\"t\" "
           "applicationID=\"i\" owner=\"o\"/>\n<SSOCredential name=\"b\" applicationType=\"t\" "
           "applicationID=\"i\"/></ArrayOfSSOCredential>");
  WriteAll(Path("latin1.xml"), "<ArrayOfSSOCredential>caf\xE9</ArrayOfSSOCredential>");
  WriteAll(Path("amp.xml"), "<ArrayOfSSOCredential>\n\n  R&D</ArrayOfSSOCredential>");
  mkdir(Path("folder.xml").c_str(), 0700);
  // A message with a place in the file starts with it, as a compiler's does.
  const struct {
    std::string file;
    const char* prefix;
    std::vector<std::string> expected;
  } cases[] = {
      {Path("missing.xml"), "ssocred: ", {"missing.xml: no such file"}},
      {Path("folder.xml"), "ssocred: ", {"folder.xml: is a directory"}},
      {Path("broken.xml"), "", {"broken.xml:2:24: file ends inside element ArrayOfSSOCredential"}},
      {Path("amp.xml"), "", {"amp.xml:3:6: not well-formed XML", "expecting ';'"}},
      {Path("no-owner.xml"), "", {"no-owner.xml:3:1: credential 2 has no \"owner\" attribute"}},
      {Path("latin1.xml"), "", {"latin1.xml:1:26: not valid UTF-8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Run({"check", c.file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(c.prefix + c.file.substr(0, c.file.rfind('/') + 1)));
    for (const std::string& part : c.expected) EXPECT_THAT(r.err, HasSubstr(part));
  }
}

// The tool reads a file by the library's own rules: a byte order mark is no
// obstacle, only elements are credentials (though check says what else a
// rewrite would lose), and columns on the first line are counted in the file
// as written.
TEST_F(SsocredTest, ReadsFilesByTheLibrarysRules) {
  const std::string credential =
      "<SSOCredential name=\"a\" applicationType=\"t\" applicationID=\"i\" owner=\"o\"/>";
  const struct {
    const char* name;
    std::string text;
    int exitCode;
    std::string message;
  } cases[] = {
      {"bom.xml", "\xEF\xBB\xBF<ArrayOfSSOCredential>" + credential + "</ArrayOfSSOCredential>", 0,
       ": 1 credential\n"},
      {"bom-declaration.xml",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArrayOfSSOCredential>" +
           credential + "</ArrayOfSSOCredential>",
       0, ": 1 credential\n"},
      {"instruction.xml",
       "<ArrayOfSSOCredential><?SSOCredential x?>" + credential + "</ArrayOfSSOCredential>", 1,
       ": 1 credential\n"},
      {"instruction.xml",
       "<ArrayOfSSOCredential><?SSOCredential x?>" + credential + "</ArrayOfSSOCredential>", 1,
       "instruction.xml:1:23: a processing instruction would be lost"},
      {"first-line.xml", "<ArrayOfSSOCredential>R&D</ArrayOfSSOCredential>", 1,
       "first-line.xml:1:26: not well-formed XML"},
      {"bom-first-line.xml", "\xEF\xBB\xBF<ArrayOfSSOCredential>R&D</ArrayOfSSOCredential>", 1,
       "bom-first-line.xml:1:26: not well-formed XML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path(c.name), c.text);
    const Result r = Run({"check", Path(c.name)});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.message));
  }
}

TEST_F(SsocredTest, FindListsEveryMatch) {
  const std::string file = Sample();
  Result r = Run({"find", "intranet", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_THAT(lines[1], HasSubstr("\talice\t"));
  EXPECT_THAT(lines[2], HasSubstr("\tbob\t"));
  EXPECT_THAT(lines[3], HasSubstr("\talice\t"));

  r = Run({"find", "nothing", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("no credential named \"nothing\""));
}

TEST_F(SsocredTest, DedupeRemovesTheLaterCopies) {
  const std::string file = Sample();
  Result r = Run({"dedupe", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "ssocred: " + file +
                       ": removed credential 4, the same as credential 1 (kept): named "
                       "\"intranet\", owner \"alice\", application identifier \"portal\", "
                       "application type \"web\"\nssocred: removed 1 duplicate\n");
  EXPECT_THAT(r.out, StartsWith("<ArrayOfSSOCredential>\n<SSOCredential name=\"intranet\""));

  r = Run({"dedupe", file, "-o", Path("deduped.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Run({"check", Path("deduped.xml")});
  EXPECT_THAT(r.out, HasSubstr(": 3 credentials"));
}

TEST_F(SsocredTest, FormatWritesTheWritersExactForm) {
  WriteAll(Path("loose.xml"),
           "<?xml version='1.0' encoding='UTF-8'?>\n<ArrayOfSSOCredential>\n  <SSOCredential "
           "owner='o' name='n' applicationID='i' applicationType='t'>v</SSOCredential>\n"
           "</ArrayOfSSOCredential>\n");
  const Result r = Run({"format", Path("loose.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "<ArrayOfSSOCredential>\n<SSOCredential name=\"n\" applicationType=\"t\" "
            "applicationID=\"i\" owner=\"o\"><SSOCredentialDescriptor name=\"\" type=\"\" "
            "validator=\"\" hiddenState=\"false\" passwordState=\"false\"/>v</SSOCredential>"
            "</ArrayOfSSOCredential>");
}

TEST_F(SsocredTest, AFailingWriteLeavesTheOldFileIntact) {
  const std::string file = Sample();
  const std::string out = Path("out.xml");
  WriteAll(out, "old content");
  const Result r = Run({"format", file, "-o", out}, "", 64);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("out.xml"));
  EXPECT_EQ(ReadAll(out), "old content");

  EXPECT_THAT(Leftovers(_dir), IsEmpty());
}

TEST_F(SsocredTest, AddThenListRoundTripsEveryField) {
  const std::string file = Path("new.xml");
  Add(file,
      {"--name", "n & <m>", "--application-type", "t\"q\"", "--application-id", "i'd", "--owner",
       "caf\xC3\xA9", "--descriptor-name", "d", "--type", "ty", "--validator", "v"},
      "two\n\tlines");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a new credential file is private";

  const Result r = Run({"list", file, "--show-values"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out).at(1), "n & <m>\tt\"q\"\ti'd\tcaf\xC3\xA9\td\tty\tno\tno\ttwo\\n\\tlines");

  // An empty file is not taken for a new one (an encrypted file cut short
  // looks the same); one prepared with an empty list keeps its mode.
  const std::string empty = Path("prepared.xml");
  WriteAll(empty, "");
  ASSERT_EQ(chmod(empty.c_str(), 0640), 0);
  EXPECT_EQ(Run({"check", empty}).err, "ssocred: " + empty + ": file is empty\n");
  const std::vector<std::string> add{"add",
                                     empty,
                                     "--name",
                                     "n",
                                     "--application-type",
                                     "t",
                                     "--application-id",
                                     "i",
                                     "--owner",
                                     "o",
                                     "--value-from-stdin"};
  const Result refused = Run(add, "v\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr(empty + ": is empty"));
  EXPECT_EQ(ReadAll(empty), "");
  WriteAll(empty, "<ArrayOfSSOCredential/>");
  Add(empty, {"--name", "n", "--application-type", "t", "--application-id", "i", "--owner", "o"},
      "v");
  EXPECT_EQ(Run({"check", empty}).out, empty + ": 1 credential\n");
  EXPECT_EQ(StatOf(empty).st_mode & 07777, 0640u);
}

TEST_F(SsocredTest, AddRefusesWhatTheFileCannotCarryBack) {
  const std::string file = Path("refused.xml");
  const std::vector<std::string> base{
      "add", file, "--name", "n", "--application-type", "t", "--application-id", "i"};
  const struct {
    std::vector<std::string> extra;
    std::string value;
    const char* message;
  } cases[] = {
      {{"--owner", "a\tb"}, "", "--owner holds a tab"},
      {{"--owner", "a\nb"}, "", "--owner holds a line feed"},
      {{"--owner", "o", "--validator", "a\x01"},
       "",
       "--validator holds the control character U+0001"},
      {{"--owner", "o", "--value-from-stdin"}, "a\rb", "the value holds a carriage return"},
      {{"--owner", "o", "--value-from-stdin"}, "a\x1b", "the value holds the control character"},
      {{"--owner", "o", "--value-from-stdin"}, "\xff", "the value is not UTF-8"},
      // Outside XML's characters, and where.
      {{"--owner", "o", "--value-from-stdin"},
       "ab\xEF\xBF\xBE",
       "the value holds U+FFFE at character 3, which XML cannot hold"},
      {{"--owner", "caf\xC3\xA9\xEF\xBF\xBF"}, "", "--owner holds U+FFFF at character 5"},
      {{"--owner", "o", "--descriptor-name", "x\xEF\xBF\xBE"},
       "",
       "--descriptor-name holds U+FFFE at character 2"},
      {{"--owner", "o", "--type", "\xEF\xBF\xBF"}, "", "--type holds U+FFFF at character 1"},
      {{"--owner", "o", "--value-from-stdin"},
       std::string("a\0b", 3),
       "the value holds the control character U+0000 at character 2"},
      {{"--owner", "o", "--value-from-stdin"},
       "one\ntwo\rthree",
       "the value holds a carriage return at character 8"},
      {{"--owner", "\xC3\xA9\tb"}, "", "--owner holds a tab at character 2"},
      {{"--owner", "o", "--validator", "a\rb"},
       "",
       "--validator holds a carriage return at character 2"},
      {{"--owner", "o", "--value-from-stdin"}, "ok\xC3", "the value is not UTF-8 at character 3"},
      // Characters, not the columns wide ones take.
      {{"--owner", "\xE6\x97\xA5\xE6\x97\xA5\xFF"}, "", "--owner is not UTF-8 at character 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Result r = Run(arguments, c.value);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "nothing was written";

  // The edges of what XML holds go in, and come back.
  const std::string edges = "\xEF\xBF\xBD\xF4\x8F\xBF\xBF\x7F\t";
  Add(file, {"--name", "n", "--application-type", "t", "--application-id", "i", "--owner", "o"},
      edges);
  const Result r = Run({"list", file, "--show-values"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Lines(r.out).at(1), HasSubstr("\xEF\xBF\xBD\xF4\x8F\xBF\xBF"));
  EXPECT_EQ(Run({"check", file}).exitCode, 0);
}

TEST_F(SsocredTest, UsageErrorsExitTwoWithTheUsage) {
  const struct {
    std::vector<std::string> arguments;
    const char* usage;
  } cases[] = {
      {{}, "Usage: ssocred"},
      {{"list"}, "Usage: ssocred list"},
      {{"frobnicate"}, "Usage: ssocred"},
      {{"add", "f.xml", "--name", "n"}, "Usage: ssocred add"},
      {{"list", "f.xml", "--no-such-flag"}, "Usage: ssocred list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, 2);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_THAT(lines[0], StartsWith("ssocred: "));
    EXPECT_THAT(lines[1], StartsWith(c.usage));
  }
}

TEST_F(SsocredTest, HelpAndVersion) {
  Result r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* command : {"list", "check", "find", "dedupe", "format", "add"}) {
    EXPECT_THAT(r.out, HasSubstr(command));
  }
  r = Run({"add", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("--value-from-stdin"));
  r = Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, StartsWith("ssocred "));
}

// --- Rewrites that would lose something are refused --------------------------

// Attribute text of a credential that check finds clean.
constexpr char kAttributes[] = "name=\"a\" applicationType=\"t\" applicationID=\"i\" owner=\"o\"";
constexpr char kDescriptor[] =
    "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
    "passwordState=\"false\"/>";

struct LossCase {
  const char* name;
  std::string text;
  std::string finding;  // LINE:COLUMN: message of the first loss
};

std::vector<LossCase> LossCases() {
  const std::string open = std::string("<SSOCredential ") + kAttributes + ">";
  const std::string credential = open + kDescriptor + "v</SSOCredential>";
  const auto array = [](const std::string& inside) {
    return "<ArrayOfSSOCredential>\n" + inside + "\n</ArrayOfSSOCredential>\n";
  };
  return {
      {"pom.xml",
       "<?xml version=\"1.0\"?>\n<project xmlns=\"http://maven.apache.org/POM/4.0.0\">\n"
       "  <modelVersion>4.0.0</modelVersion>\n</project>\n",
       "2:1: root element is <project>, not <ArrayOfSSOCredential>"},
      {"single.xml", credential,
       "1:1: the file holds a single <SSOCredential>, not an <ArrayOfSSOCredential>; convert it "
       "with: ssocred format "},
      {"cdata.xml", array(open + kDescriptor + "\n  <![CDATA[s3cr3t]]>\n</SSOCredential>"),
       "3:3: a CDATA section would be lost"},
      {"split.xml", array(open + kDescriptor + "sec<!-- note -->ret</SSOCredential>"),
       "2:" + std::to_string(open.size() + std::strlen(kDescriptor) + 4) +
           ": a comment would be lost"},
      {"nested.xml", array("<group>" + credential + "</group>"),
       "2:1: element <group> would be lost"},
      {"comment.xml", "<!-- mine -->\n" + array(credential), "1:1: a comment would be lost"},
      {"trailing-comment.xml", array(credential) + "<!-- end -->", "4:1: a comment would be lost"},
      {"doctype.xml",
       "<!DOCTYPE ArrayOfSSOCredential [<!ENTITY v \"s3cr3t\">]>\n" +
           array(open + kDescriptor + "&v;</SSOCredential>"),
       "1:1: the document type declaration would be lost"},
      {"instruction.xml", array("<?editor fold?>" + credential),
       "2:1: a processing instruction would be lost"},
      {"attribute.xml", array("<SSOCredential id=\"7\" " + std::string(kAttributes) + "/>"),
       "2:1: attribute id of <SSOCredential> would be lost"},
      {"root-attribute.xml",
       "<ArrayOfSSOCredential version=\"2\">" + credential + "</ArrayOfSSOCredential>",
       "1:1: attribute version of <ArrayOfSSOCredential> would be lost"},
      {"flag.xml",
       array(open + "<SSOCredentialDescriptor passwordState=\"yes\"/>v</SSOCredential>"),
       "2:" + std::to_string(open.size() + 1) +
           ": passwordState=\"yes\" would be written as \"false\""},
      {"descriptors.xml",
       array(open + "<SSOCredentialDescriptor name=\"first\"/>" + kDescriptor +
             "v</SSOCredential>"),
       "2:" + std::to_string(open.size() + 1) +
           ": element <SSOCredentialDescriptor> would be lost (a credential keeps only its last "
           "descriptor)"},
      {"text-before.xml", array(open + "abc" + kDescriptor + "def</SSOCredential>"),
       "2:" + std::to_string(open.size() + 1) + ": text before the value would be lost"},
      {"outside.xml", array(credential + "stray"),
       "2:" + std::to_string(credential.size() + 1) + ": text outside a credential would be lost"},
      {"carriage-return.xml", array(open + kDescriptor + "a&#13;b</SSOCredential>"),
       "2:" + std::to_string(open.size() + std::strlen(kDescriptor) + 1) +
           ": the value holds a carriage return at character 2"},
      {"tab.xml",
       array("<SSOCredential name=\"a\" applicationType=\"t\" applicationID=\"i\" "
             "owner=\"x&#9;y\"/>"),
       "2:1: attribute owner holds a tab at character 2"},
  };
}

// add, and format or dedupe onto an existing file, refuse a file that the
// array form cannot carry back, leave it byte for byte as it was, and say
// where the first loss is.
TEST_F(SsocredTest, RewritesRefuseWhatTheArrayFormDoesNotCarry) {
  for (const LossCase& c : LossCases()) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    WriteAll(file, c.text);
    WriteAll(Path("other.xml"), ArrayText(1));
    const std::vector<std::vector<std::string>> commands = {
        {"add", file, "--name", "new", "--application-type", "t", "--application-id", "i",
         "--owner", "o", "--empty-value"},
        {"format", file, "-o", file},
        {"dedupe", file, "-o", file},
        {"format", file, "-o", Path("other.xml")},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0] + " -> " + command.back());
      const Result r = Run(command);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_THAT(r.err, HasSubstr(file + ":" + c.finding));
      EXPECT_EQ(ReadAll(file), c.text);
      EXPECT_EQ(ReadAll(Path("other.xml")), ArrayText(1));
    }
    // Reading and printing them loses nothing, so that is allowed.
    EXPECT_EQ(Run({"format", file, "-o", Path("new.xml")}).exitCode, 0);
    unlink(Path("new.xml").c_str());

    const Result r = Run({"check", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(file + ":" + c.finding));
  }
  EXPECT_THAT(Leftovers(_dir), IsEmpty());
}

// check lists every loss, in document order, and fails when there is any;
// succeeding means the file is clean.
TEST_F(SsocredTest, CheckListsEveryLoss) {
  const std::string file = Path("lossy.xml");
  WriteAll(file, "<!-- head -->\n<ArrayOfSSOCredential>\n<SSOCredential " +
                     std::string(kAttributes) +
                     " id=\"1\">sec<!--x-->ret</SSOCredential>\n<b/>\n</ArrayOfSSOCredential>\n");
  Result r = Run({"check", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, file + ": 1 credential\n");
  EXPECT_EQ(r.err, file + ":1:1: a comment would be lost\n" + file +
                       ":3:1: attribute id of <SSOCredential> would be lost\n" + file +
                       ":3:83: a comment would be lost\n" + file +
                       ":3:80: text before the value would be lost (a credential keeps only its "
                       "last text)\n" +
                       file + ":4:1: element <b> would be lost\n");

  r = Run({"check", Sample()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

// An array of one credential (named "a") whose first loss is a comment at
// 1:23, followed by `more` elements, each a loss at the start of a line of
// its own (lines 3, 4, ...).
std::string ManyLossesText(int more) {
  std::string text = "<ArrayOfSSOCredential><!--first-->\n<SSOCredential " +
                     std::string(kAttributes) + ">" + kDescriptor + "v</SSOCredential>";
  for (int i = 0; i < more; ++i) text += "\n<b/>";
  return text + "</ArrayOfSSOCredential>\n";
}

// A command that would rewrite a lossy file refuses with its first loss
// alone, exits 1 and leaves the file as it was, however many follow; it
// stops looking at the first, so that the later ones cost it nothing.
// Commands that only read the file still read it.
TEST_F(SsocredTest, ARefusalStopsAtTheFirstLoss) {
  const std::string other = Path("other.xml");
  const std::vector<std::vector<std::string>> refusals = {
      {"add", "FILE", "--name", "n", "--application-type", "t", "--application-id", "i", "--owner",
       "o", "--empty-value"},
      {"format", "FILE", "-o", "FILE"},
      {"dedupe", "FILE", "-o", "FILE"},
      {"format", "FILE", "-o", other},
      {"set", "a", "FILE", "--owner", "someone else"},
      {"rm", "a", "FILE"},
  };
  const auto on = [](std::vector<std::string> arguments, const std::string& file) {
    std::replace(arguments.begin(), arguments.end(), std::string("FILE"), file);
    return arguments;
  };
  for (const auto& command : refusals) {
    SCOPED_TRACE(command[0] + " -> " + (command[0] == "format" ? command.back() : "FILE"));
    for (const int more : {0, 1, 3000}) {
      SCOPED_TRACE(std::to_string(more) + " more");
      const std::string file = Path("lossy-" + std::to_string(more) + ".xml");
      const std::string text = ManyLossesText(more);
      WriteAll(file, text);
      WriteAll(other, ArrayText(1));
      const Result r = Run(on(command, file));
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, file + ":1:23: a comment would be lost; " +
                           (command.back() == other ? other : file) + " is left as it was\n");
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(ReadAll(file) == text);
      EXPECT_EQ(ReadAll(other), ArrayText(1));
    }
#if defined(FAILING_ALLOCATOR_PATH)
    // Each loss that is looked at makes allocations of its own.
    const long few = Allocations(on(command, Path("lossy-1.xml")));
    const long many = Allocations(on(command, Path("lossy-3000.xml")));
    EXPECT_LT(many - few, 100) << "the losses past the first are looked at";
#endif
  }

  const std::string file = Path("lossy-3000.xml");
  EXPECT_EQ(Run({"list", file}).exitCode, 0);
  EXPECT_EQ(Run({"find", "a", file}).exitCode, 0);
  EXPECT_EQ(Run({"show", "a", file}).out, "v\n");
  EXPECT_EQ(Run({"format", file, "-o", Path("new.xml")}).exitCode, 0);
  EXPECT_THAT(Leftovers(_dir), IsEmpty());
}

// check prints the first 20 losses of each file, in order, and then how many
// more there are; it fails as soon as there is one. What it holds does not
// grow with their number.
TEST_F(SsocredTest, CheckPrintsTheFirstLossesAndCountsTheRest) {
  const auto expected = [](const std::string& file, int losses) {
    std::string err = file + ":1:23: a comment would be lost\n";
    for (int i = 2; i <= std::min(losses, 20); ++i) {
      err += file + ":" + std::to_string(i + 1) + ":1: element <b> would be lost\n";
    }
    if (losses > 20) {
      err += "ssocred: " + file + ": ... and " + std::to_string(losses - 20) + " more (" +
             std::to_string(losses) + " in all)\n";
    }
    return err;
  };
  for (const int losses : {1, 2, 20, 21, 22, 3000}) {
    SCOPED_TRACE(std::to_string(losses) + " losses");
    const std::string file = Path("lossy-" + std::to_string(losses) + ".xml");
    WriteAll(file, ManyLossesText(losses - 1));
    const Result r = Run({"check", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, file + ": 1 credential\n");
    EXPECT_EQ(r.err, expected(file, losses));
  }

  // Each file has its own 20 and its own count; a clean one adds nothing.
  const std::string few = Path("lossy-2.xml"), many = Path("lossy-3000.xml"), clean = Sample();
  const Result r = Run({"check", many, clean, few});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            many + ": 1 credential\n" + clean + ": 4 credentials\n" + few + ": 1 credential\n");
  EXPECT_EQ(r.err, expected(many, 3000) + expected(few, 2));
  EXPECT_EQ(Run({"check", clean}).exitCode, 0);

#if defined(FAILING_ALLOCATOR_PATH)
  // Each loss that is kept makes allocations of its own.
  const long kept = Allocations({"check", Path("lossy-22.xml")});
  const long counted = Allocations({"check", many});
  EXPECT_LT(counted - kept, 100) << "the losses past the first 20 are kept";
#endif
}

// White space between elements, and around a credential's descriptor, is
// not read, so losing it loses nothing: a pretty-printed file is clean, and
// rewriting it keeps every value.
TEST_F(SsocredTest, WhiteSpaceBetweenElementsIsNoLoss) {
  const std::string file = Path("pretty.xml");
  WriteAll(file,
           "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArrayOfSSOCredential>\n"
           "  <SSOCredential " +
               std::string(kAttributes) +
               ">\n    <SSOCredentialDescriptor name=\"d\" type=\"t\" validator=\"\" "
               "hiddenState=\"false\" passwordState=\"false\">\n    </SSOCredentialDescriptor>"
               "two words</SSOCredential>\n  <SSOCredential " +
               std::string(kAttributes) +
               ">\n  spaced value\n</SSOCredential>\n"
               "</ArrayOfSSOCredential>\n");
  Result r = Run({"check", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string before = Run({"list", file, "--show-secrets"}).out;
  Add(file, {"--name", "z", "--application-type", "t", "--application-id", "i", "--owner", "o"},
      "v");
  const std::vector<std::string> rows = Lines(Run({"list", file, "--show-secrets"}).out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n", before);
  EXPECT_THAT(rows[2], HasSubstr("\\n  spaced value\\n"));
}

// A file holding one <SSOCredential> reads as that credential, but is not an
// array: rewriting it in place is refused, and format converts it.
TEST_F(SsocredTest, ASingleCredentialFileConvertsWithFormat) {
  const std::string file = Path("one.xml");
  const std::string text =
      "<SSOCredential " + std::string(kAttributes) + ">" + kDescriptor + "value</SSOCredential>";
  WriteAll(file, text);
  Result r = Run({"list", file, "--show-secrets"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(Lines(r.out).size(), 2u);
  EXPECT_THAT(Lines(r.out)[1], StartsWith("a\tt\ti\to\t"));
  EXPECT_EQ(Run({"find", "a", file}).exitCode, 0);

  r = Run({"add", file, "--name", "n", "--application-type", "t", "--application-id", "i",
           "--owner", "o", "--empty-value"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("convert it with: ssocred format " + file + " -o NEW"));
  EXPECT_EQ(ReadAll(file), text);

  r = Run({"format", file, "-o", Path("array.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(Path("array.xml")),
            "<ArrayOfSSOCredential>\n" + text + "</ArrayOfSSOCredential>");
  EXPECT_EQ(Run({"check", Path("array.xml")}).exitCode, 0);
}

// --- Links, owners, modes and file kinds --------------------------------------

TEST_F(SsocredTest, WritesGoThroughSymbolicLinks) {
  mkdir(Path("real").c_str(), 0700);
  mkdir(Path("links").c_str(), 0700);
  const std::string target = Path("real/credentials.xml");
  WriteAll(target, ArrayText(1));
  ASSERT_EQ(symlink("../real/credentials.xml", Path("links/relative").c_str()), 0);
  ASSERT_EQ(symlink(Path("links/relative").c_str(), Path("chain").c_str()), 0);
  ASSERT_EQ(symlink(Path("real/later.xml").c_str(), Path("dangling").c_str()), 0);

  const std::vector<std::string> fields = {
      "--application-type", "t", "--application-id", "i", "--owner", "o", "--empty-value"};
  const auto add = [&](const std::string& file, const std::string& name) {
    std::vector<std::string> arguments{"add", file, "--name", name};
    arguments.insert(arguments.end(), fields.begin(), fields.end());
    return Run(arguments);
  };
  ASSERT_EQ(add(Path("links/relative"), "second").exitCode, 0);
  ASSERT_EQ(add(Path("chain"), "third").exitCode, 0);
  Result r = Run({"format", target, "-o", Path("chain")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(StatOf(Path("links/relative")).st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(Path("chain")).st_mode));
  r = Run({"check", target});
  EXPECT_EQ(r.out, target + ": 3 credentials\n");

  // A link to a file that does not exist yet: the file is made where the
  // link points, and the link stays.
  ASSERT_EQ(add(Path("dangling"), "first").exitCode, 0);
  EXPECT_TRUE(S_ISLNK(StatOf(Path("dangling")).st_mode));
  EXPECT_EQ(Run({"check", Path("real/later.xml")}).out,
            Path("real/later.xml") + ": 1 credential\n");
  EXPECT_EQ(StatOf(Path("real/later.xml")).st_mode & 07777, 0600u);

  for (const char* dir : {"", "real", "links"}) EXPECT_THAT(Leftovers(Path(dir)), IsEmpty());
  // Writers through any of the links lock the same file, beside the target.
  EXPECT_EQ(access(Path("real/.credentials.xml.lock").c_str(), F_OK), 0);
  EXPECT_NE(access(Path("links/.relative.lock").c_str(), F_OK), 0);
  EXPECT_NE(access(Path(".chain.lock").c_str(), F_OK), 0);
}

TEST_F(SsocredTest, HardLinksAreSplitOnlyWithForce) {
  const std::string file = Path("a.xml");
  const std::string other = Path("b.xml");
  WriteAll(file, ArrayText(1));
  ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
  const std::vector<std::string> add{
      "add",     file, "--name",       "n", "--application-type", "t", "--application-id", "i",
      "--owner", "o",  "--empty-value"};
  Result r = Run(add);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr(file + ": has 2 hard links; writing would split them"));
  EXPECT_THAT(r.err, HasSubstr("--force"));
  EXPECT_EQ(StatOf(file).st_nlink, 2u);
  EXPECT_EQ(ReadAll(file), ArrayText(1));

  std::vector<std::string> forced = add;
  forced.push_back("--force");
  r = Run(forced);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(StatOf(file).st_nlink, 1u);
  EXPECT_EQ(Run({"check", file}).out, file + ": 2 credentials\n");
  EXPECT_EQ(ReadAll(other), ArrayText(1));
}

// The rewritten file keeps its owner, group and mode, even when root edits
// another user's file; a new file is private.
TEST_F(SsocredTest, OwnerGroupAndModeAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
  const struct {
    const char* name;
    mode_t mode;
    uid_t uid;
    gid_t gid;
  } cases[] = {
      {"group-readable.xml", 0640, 0, 0},
      {"someone-elses.xml", 0600, 12345, 23456},
      {"set-group-id.xml", 02660, 12345, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    WriteAll(file, ArrayText(1));
    ASSERT_EQ(chown(file.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    Add(file, {"--name", "n", "--application-type", "t", "--application-id", "i", "--owner", "o"},
        "v");
    const struct stat info = StatOf(file);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_uid, c.uid);
    EXPECT_EQ(info.st_gid, c.gid);
    EXPECT_EQ(Run({"check", file}).out, file + ": 2 credentials\n");
    // The owner can take the lock root made.
    EXPECT_EQ(StatOf(Path(std::string(".") + c.name + ".lock")).st_uid, c.uid);
  }
}

// Only regular files are replaced; the standard output is "-o -". (The
// device is a null device of the test's own, so that a tool that replaced it
// would not replace the system's.)
TEST_F(SsocredTest, OnlyRegularFilesAreReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a device";
  const std::string input = Sample();
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  ASSERT_EQ(mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  const struct {
    std::string target;
    const char* kind;
    mode_t type;
  } cases[] = {
      {Path("fifo"), "is a FIFO, not a regular file", S_IFIFO},
      {Path("null"), "is a character device, not a regular file", S_IFCHR},
      {Path("folder"), "is a directory, not a regular file", S_IFDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    for (const char* command : {"format", "dedupe"}) {
      const Result r = Run({command, input, "-o", c.target});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_THAT(r.err, HasSubstr(c.target + ": " + c.kind));
    }
    const Result r = Run({"add", c.target, "--name", "n", "--application-type", "t",
                          "--application-id", "i", "--owner", "o", "--empty-value"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(StatOf(c.target).st_mode & S_IFMT, c.type);
    EXPECT_NE(access(Path("." + c.target.substr(_dir.size() + 1) + ".lock").c_str(), F_OK), 0)
        << "no lock file beside what is not replaced";
  }

  const Result r = Run({"format", input, "-o", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("<ArrayOfSSOCredential>\n<SSOCredential"));
  // Standard input holds the file, so it cannot also give the value.
  EXPECT_EQ(Run({"add", "-", "--name", "n", "--application-type", "t", "--application-id", "i",
                 "--owner", "o"})
                .exitCode,
            2);
}

// A file without write permission is replaced only with --force. Root, whom
// permissions do not stop, is stopped by a file without any write bit.
TEST_F(SsocredTest, ReadOnlyFilesAreReplacedOnlyWithForce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  ASSERT_EQ(chmod(_dir.c_str(), 0777), 0);
  RunOptions user;
  ASSERT_NO_FATAL_FAILURE(RunAsUser(12345, 12345, user));
  const struct {
    const char* name;
    mode_t mode;
    bool asUser;
  } cases[] = {
      {"root-sees-no-write-bit.xml", 0444, false},
      {"user-owns-read-only.xml", 0400, true},
      {"user-cannot-write.xml", 0644, true},  // owned by root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    WriteAll(file, ArrayText(1));
    const bool userOwns = c.asUser && std::string(c.name).find("owns") != std::string::npos;
    if (userOwns) {
      ASSERT_EQ(chown(file.c_str(), 12345, 12345), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    const RunOptions options = c.asUser ? user : RunOptions{};
    std::vector<std::string> add{
        "add",     file, "--name",       "n", "--application-type", "t", "--application-id", "i",
        "--owner", "o",  "--empty-value"};
    Result r = Run(add, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(file + ": has no write permission"));
    EXPECT_THAT(r.err, HasSubstr("--force"));
    EXPECT_EQ(ReadAll(file), ArrayText(1));

    add.push_back("--force");
    r = Run(add, options);
    if (c.asUser && !userOwns) {
      // The user may replace it (the folder is writable) but cannot give the
      // new file root's ownership back; --force writes it as the user's.
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(StatOf(file).st_uid, 12345u);
    } else {
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(StatOf(file).st_mode & 07777, c.mode);
    }
    EXPECT_EQ(Run({"check", file}).out, file + ": 2 credentials\n");
  }
}

// A user who may write a file that belongs to someone else (through its
// group) cannot give the new file its owner: that needs --force too.
TEST_F(SsocredTest, AnOwnerThatCannotBeKeptNeedsForce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  ASSERT_EQ(chmod(_dir.c_str(), 0777), 0);
  const std::string file = Path("shared.xml");
  WriteAll(file, ArrayText(1));
  ASSERT_EQ(chown(file.c_str(), 23456, 12345), 0);
  ASSERT_EQ(chmod(file.c_str(), 0660), 0);
  RunOptions options;
  ASSERT_NO_FATAL_FAILURE(RunAsUser(12345, 12345, options));
  std::vector<std::string> add{
      "add",     file, "--name",       "n", "--application-type", "t", "--application-id", "i",
      "--owner", "o",  "--empty-value"};
  Result r = Run(add, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err,
              HasSubstr(file + ": cannot give the new file its owner and group (23456:12345)"));
  EXPECT_EQ(ReadAll(file), ArrayText(1));
  EXPECT_EQ(StatOf(file).st_uid, 23456u);
  EXPECT_THAT(Leftovers(_dir), IsEmpty());

  add.push_back("--force");
  r = Run(add, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0660u);
  EXPECT_EQ(Run({"check", file}).out, file + ": 2 credentials\n");
}

// --- Parallel writers ------------------------------------------------------------

// Writers take turns under the lock, and readers, which take none, only ever
// see a whole file.
TEST_F(SsocredTest, ParallelAddsLoseNothing) {
  const std::string file = Path("shared.xml");
  WriteAll(file, ArrayText(50));
  constexpr int kWriters = 20;
  std::vector<pid_t> writers, readers;
  for (int i = 0; i < kWriters; ++i) {
    RunOptions options;
    options.input = "secret-" + std::to_string(i) + "\n";
    writers.push_back(
        Start({"add", file, "--name", "parallel-" + std::to_string(i), "--application-type", "t",
               "--application-id", "i", "--owner", "o", "--value-from-stdin"},
              options, "-writer-" + std::to_string(i)));
    readers.push_back(Start({"check", file}, RunOptions{}, "-reader-" + std::to_string(i)));
  }
  for (int i = 0; i < kWriters; ++i) {
    const Result w = Finish(writers[i], "-writer-" + std::to_string(i));
    EXPECT_EQ(w.exitCode, 0) << w.err;
    const Result r = Finish(readers[i], "-reader-" + std::to_string(i));
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(Run({"check", file}).out,
            file + ": " + std::to_string(50 + kWriters) + " credentials\n");
  for (int i = 0; i < kWriters; ++i) {
    const Result r = Run({"find", "parallel-" + std::to_string(i), file, "--show-secrets"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 2u);
    EXPECT_THAT(r.out, HasSubstr("\tsecret-" + std::to_string(i) + "\n"));
  }
  EXPECT_THAT(Leftovers(_dir), IsEmpty());
}

// --- Interruption and durability ---------------------------------------------------

// Waits until the temporary file of the add `child` in `dir` holds some of
// the new content, and gives its size and mode then; false when the add
// ended first.
bool StartedWriting(pid_t child, const std::string& dir, off_t& temporarySize,
                    mode_t& temporaryMode) {
  for (;;) {
    for (const std::string& name : Leftovers(dir)) {
      struct stat info;
      if (stat((dir + "/" + name).c_str(), &info) == 0 && info.st_size > 0) {
        temporarySize = info.st_size;
        temporaryMode = info.st_mode & 07777;
        return true;
      }
    }
    int status;
    if (waitpid(child, &status, WNOHANG | WNOWAIT) == child) return false;
  }
}

// A signal that ends the process mid-write leaves the original as it was;
// SIGINT, SIGTERM and SIGHUP also take the temporary file, which holds the
// secrets, with them. The folder refuses O_TMPFILE here (the probe), so the
// temporary file is named from the start and can be watched. (SIGKILL cannot
// be caught: such a named temporary file stays, until the next write.)
TEST_F(SsocredTest, AnInterruptedWriteLeavesTheOriginalAndNoSecrets) {
  const std::string file = Path("large.xml");
  const std::string original = ArrayText(100000, std::string(100, 'x'));
  std::string written = original;
  written.insert(written.rfind("</ArrayOfSSOCredential>"), "\n" + CredentialText("n", ""));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    WriteAll(file, original);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    RunOptions named;
    named.environment = {std::string("LD_PRELOAD=") + PROCESS_PROBE_PATH,
                         "SSOCRED_PROBE_NO_TMPFILE=1"};
    const pid_t child = Start({"add", file, "--name", "n", "--application-type", "t",
                               "--application-id", "i", "--owner", "o", "--empty-value"},
                              named);
    off_t temporarySize = 0;
    mode_t temporaryMode = 0;
    const bool writing = StartedWriting(child, _dir, temporarySize, temporaryMode);
    kill(child, signal);
    const Result r = Finish(child);
    ASSERT_TRUE(writing) << "the write ended before the signal: " << r.err;
    EXPECT_EQ(r.signal, signal);
    // The temporary file is made with mode 0600 and gets the target's only
    // once it holds the whole new file (which may then still be syncing).
    if (temporarySize < static_cast<off_t>(written.size())) {
      EXPECT_EQ(temporaryMode, 0600u)
          << "the secrets are never readable by others while being written";
    } else {
      EXPECT_EQ(temporarySize, static_cast<off_t>(written.size()));
      EXPECT_THAT(temporaryMode, AnyOf(0600u, 0644u));
    }
    EXPECT_TRUE(ReadAll(file) == original) << "the original is intact";
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0644u);
    if (signal == SIGKILL) {
      for (const std::string& name : Leftovers(_dir)) unlink(Path(name).c_str());
    } else {
      EXPECT_THAT(Leftovers(_dir), IsEmpty());
    }
  }
}

// A full disk (a small tmpfs) fails the write, and leaves the original and
// no temporary file.
TEST_F(SsocredTest, AFullDiskLeavesTheOriginalIntact) {
  const std::string mountPoint = Path("small");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};

  const std::string file = mountPoint + "/credentials.xml";
  const std::string original = ArrayText(200);
  ASSERT_GT(original.size(), 36000u);
  WriteAll(file, original);
  ASSERT_EQ(ReadAll(file), original);
  Result r = Run({"add", file, "--name", "n", "--application-type", "t", "--application-id", "i",
                  "--owner", "o", "--empty-value"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr(file + ": cannot write: No space left on device"));
  EXPECT_EQ(ReadAll(file), original);
  EXPECT_THAT(Leftovers(mountPoint), IsEmpty());

  r = Run({"format", Sample(), "-o", file});
  EXPECT_EQ(r.exitCode, 0) << "room again once the temporary file is gone: " << r.err;
}

// --- Reading ----------------------------------------------------------------------

// Input is a regular file, a pipe or "-"; a device is refused before it is
// read, however long it would go on.
TEST_F(SsocredTest, ReadsRegularFilesAndPipes) {
  Result r = Run({"check", "/dev/zero"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: /dev/zero: is a character device, not a regular file or a pipe\n");

  const std::string sample = Sample();
  RunOptions fromFile;
  fromFile.stdinPath = sample;
  r = Run({"check", "-"}, fromFile);
  EXPECT_EQ(r.out, "-: 4 credentials\n");

  const std::string fifo = Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto feed = [&] {
    const pid_t writer = fork();
    if (writer == 0) {
      const std::string text = ReadAll(sample);
      const int fd = open(fifo.c_str(), O_WRONLY);
      _exit(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    return writer;
  };
  pid_t writer = feed();
  r = Run({"list", fifo, "--tsv"});
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out).size(), 5u);

  writer = feed();
  RunOptions fromPipe;
  fromPipe.stdinPath = fifo;
  r = Run({"check", "-"}, fromPipe);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(r.out, "-: 4 credentials\n");

  const std::string huge = Path("huge.xml");
  ASSERT_EQ(truncate((WriteAll(huge, ""), huge).c_str(), (off_t{1} << 30) + 1), 0);
  r = Run({"check", huge});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr(huge + ": is larger than 1 GiB"));
}

// An empty or cut-off file says so, at the place it ends; every cut of a
// written file does.
TEST_F(SsocredTest, EmptyAndTruncatedFilesSaySo) {
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty.xml", "", "empty.xml: file is empty"},
      {"blank.xml", " \n\t\n", "blank.xml: file holds only white space"},
      {"bom.xml", "\xEF\xBB\xBF", "bom.xml: file is empty"},
      {"declaration.xml", "<?xml version=\"1.0\"?>\n",
       "declaration.xml:1:22: file ends before its root element"},
      {"open.xml", "<ArrayOfSSOCredential>\n",
       "open.xml:1:23: file ends inside element ArrayOfSSOCredential"},
      {"value.xml", "<ArrayOfSSOCredential>\n<SSOCredential " + std::string(kAttributes) + ">val",
       "value.xml:2:" + std::to_string(15 + std::strlen(kAttributes) + 5) +
           ": file ends inside element SSOCredential"},
      {"tag.xml", "<ArrayOfSSOCred", "tag.xml:1:16: file ends inside the tag <ArrayOfSSOCred"},
      {"comment.xml", "<ArrayOfSSOCredential>\n<!-- not don",
       "comment.xml:2:13: file ends inside element ArrayOfSSOCredential"},
      // Where the last line holds wide characters.
      {"wide.xml", "<ArrayOfSSOCredential>\n<!-- \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "wide.xml:2:9: file ends inside element ArrayOfSSOCredential"},
      {"extra.xml", "<ArrayOfSSOCredential/>junk",
       "extra.xml:1:24: not well-formed XML: Extra content at the end of the document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path(c.name), c.text);
    const Result r = Run({"check", Path(c.name)});
    EXPECT_EQ(r.exitCode, 1);
    // Only a message with a line and column starts with the file.
    const bool placed = std::string(c.name) != "empty.xml" && std::string(c.name) != "blank.xml" &&
                        std::string(c.name) != "bom.xml";
    EXPECT_EQ(r.err, (placed ? "" : "ssocred: ") + Path(c.message) + "\n");
  }

  const std::string whole = ReadAll(Sample());
  for (std::size_t length = 1; length < whole.size(); length += 7) {
    SCOPED_TRACE(length);
    WriteAll(Path("cut.xml"), whole.substr(0, length));
    const Result r = Run({"check", Path("cut.xml")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(": file ends "));
  }
}

// Every message with a place gives it as line and column, in characters.
TEST_F(SsocredTest, PlacesAreLinesAndColumns) {
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"utf8.xml", "<ArrayOfSSOCredential>\n<!-- caf\xC3\xA9 \xE2\x82\xAC \xFF -->",
       "utf8.xml:2:13: not valid UTF-8"},
      {"utf8-bom.xml", "\xEF\xBB\xBF<A>\xC3\xA9\xC3", "utf8-bom.xml:1:5: not valid UTF-8"},
      {"attribute.xml",
       "<ArrayOfSSOCredential>\n  \xC3\xA9<b/>\n  <SSOCredential name=\"a\"/>\n"
       "</ArrayOfSSOCredential>",
       "attribute.xml:3:3: credential 1 has no \"applicationID\" attribute"},
      {"after-text.xml", "<ArrayOfSSOCredential>\xC3\xA9t\xC3\xA9<b/></ArrayOfSSOCredential>",
       "after-text.xml:1:26: element <b> would be lost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path(c.name), c.text);
    const Result r = Run({"check", Path(c.name)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(Path(c.message) + "\n"));
  }
}

// Running out of memory is said as such, never as a parse error or an abort,
// and a write that runs out leaves the file as it was.
TEST_F(SsocredTest, RunningOutOfMemoryIsReported) {
#if defined(SSOCRED_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits leave";
#endif
  const std::string file = Path("large.xml");
  const std::string original = ArrayText(30000);
  int outOfMemory = 0;
  int succeeded = 0;
  for (long megabytes = 40; megabytes <= 120; megabytes += 8) {
    const std::vector<std::string> commands[] = {
        {"check", file},
        {"add", file, "--name", "n", "--application-type", "t", "--application-id", "i", "--owner",
         "o", "--empty-value"},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(std::to_string(megabytes) + " MiB, " + command[0]);
      WriteAll(file, original);
      RunOptions options;
      options.addressSpaceLimit = megabytes << 20;
      const Result r = Run(command, options);
      if (r.exitCode == 127) continue;  // too little for the loader to start it
      EXPECT_EQ(r.signal, 0) << r.err;
      if (r.exitCode == 0) {
        ++succeeded;
        continue;
      }
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "ssocred: " + file + ": out of memory\n");
      EXPECT_TRUE(ReadAll(file) == original);
      ++outOfMemory;
    }
  }
  EXPECT_GT(outOfMemory, 0);
  EXPECT_GT(succeeded, 0);
  EXPECT_THAT(Leftovers(_dir), IsEmpty());
}

// Every allocation the tool makes may fail: each run that fails one, the
// first, the second and so on, either says "out of memory" and leaves the
// file as it was, or gives exactly the right result. Never an abort.
TEST_F(SsocredTest, EveryFailedAllocationIsReported) {
#if defined(SSOCRED_SANITIZED)
  GTEST_SKIP() << "the allocator cannot be replaced under the sanitizers";
#else
  const std::string file = Path("credentials.xml");
  const std::string original = ReadAll(Sample());
  // Each command, FILE standing for the file it works on, with what it
  // prints and leaves in the file when nothing fails.
  struct Command {
    std::vector<std::string> arguments;
    std::string out = {};
    std::string file = {};
  };
  std::vector<Command> commands = {
      {{"add", "FILE", "--name", "n", "--application-type", "t", "--application-id", "i", "--owner",
        "o", "--empty-value"}},
      {{"list", "FILE"}},
      {{"show", "wiki", "FILE"}},
      {{"set", "wiki", "FILE", "--owner", "someone else"}},
      {{"rm", "wiki", "FILE"}},
      // By position, and a position after an equal credential.
      {{"show", "--position", "2", "FILE"}},
      {{"rm", "--position", "4", "FILE"}},
      {{"dedupe", "FILE", "--in-place"}},
  };
  const auto on = [](std::vector<std::string> arguments, const std::string& path) {
    std::replace(arguments.begin(), arguments.end(), std::string("FILE"), path);
    return arguments;
  };
  for (Command& command : commands) {
    WriteAll(file, original);
    const Result r = Run(on(command.arguments, file));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    command.out = r.out;
    command.file = ReadAll(file);
  }

  // Each run works on a copy of its own; eight run at a time.
  constexpr int kWorkers = 8;
  const auto copy = [&](int worker) { return Path("copy-" + std::to_string(worker) + ".xml"); };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.arguments[0]);
    WriteAll(copy(0), original);
    RunOptions counting;
    counting.environment = {"LD_PRELOAD=" FAILING_ALLOCATOR_PATH, "SSOCRED_COUNT_ALLOCATIONS=1"};
    const Result counted = Run(on(command.arguments, copy(0)), counting);
    const std::size_t at = counted.err.rfind("allocations: ");
    ASSERT_NE(at, std::string::npos) << counted.err;
    const long allocations = std::stol(counted.err.substr(at + 13));
    ASSERT_GT(allocations, 100);
    int failures = 0;
    for (long first = 1; first <= allocations; first += kWorkers) {
      std::vector<pid_t> running;
      for (int worker = 0; worker < kWorkers && first + worker <= allocations; ++worker) {
        WriteAll(copy(worker), original);
        RunOptions options;
        options.environment = {"LD_PRELOAD=" FAILING_ALLOCATOR_PATH,
                               "SSOCRED_FAIL_ALLOCATION=" + std::to_string(first + worker)};
        running.push_back(
            Start(on(command.arguments, copy(worker)), options, "-" + std::to_string(worker)));
      }
      for (int worker = 0; worker < static_cast<int>(running.size()); ++worker) {
        SCOPED_TRACE("allocation " + std::to_string(first + worker) + " fails");
        const Result r = Finish(running[worker], "-" + std::to_string(worker));
        ASSERT_EQ(r.signal, 0) << r.err;
        if (r.exitCode == 0) {
          ASSERT_EQ(r.out, command.out);
          ASSERT_EQ(ReadAll(copy(worker)), command.file);
        } else {
          ++failures;
          // show fails as grep does, with 2.
          ASSERT_EQ(r.exitCode, command.arguments[0] == "show" ? 2 : 1);
          ASSERT_THAT(r.err, testing::EndsWith("out of memory\n"));
          ASSERT_EQ(ReadAll(copy(worker)), original) << r.err;
        }
      }
    }
    EXPECT_GT(failures, 0);
    EXPECT_THAT(Leftovers(_dir), IsEmpty());
  }
#endif
}

// --- Writing the standard output ---------------------------------------------------

TEST_F(SsocredTest, WriteErrorsOnTheStandardOutputAreErrors) {
  const std::string file = Sample();
  const std::vector<std::vector<std::string>> commands = {
      {"list", file},   {"find", "intranet", file}, {"check", file},
      {"format", file}, {"dedupe", file},           {"format", file, "-o", "-"},
  };
  for (const auto output : {RunOptions::Output::kClosed, RunOptions::Output::kFull}) {
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0] + (output == RunOptions::Output::kFull ? " > /dev/full" : " >&-"));
      RunOptions options;
      options.output = output;
      const Result r = Run(command, options);
      EXPECT_EQ(r.exitCode, command[0] == "find" ? 2 : 1) << "find exits as grep does";
      EXPECT_THAT(r.err, HasSubstr("ssocred: cannot write to standard output: "));
    }
  }
  // A closed standard output is not taken by a file the tool writes.
  RunOptions closed;
  closed.output = RunOptions::Output::kClosed;
  closed.input = "v\n";
  const Result r = Run({"add", file, "--name", "n", "--application-type", "t", "--application-id",
                        "i", "--owner", "o", "--value-from-stdin"},
                       closed);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Run({"check", file}).out, file + ": 5 credentials\n");
}

}  // namespace
