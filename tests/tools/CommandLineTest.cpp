// SPDX-License-Identifier: MIT
// ssocred's command line as a process: the default file that SSOCRED_FILE
// names, and the messages for words it does not know.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using tool_process::ReadAll;
using tool_process::Result;
using tool_process::RunOptions;
using tool_process::WriteAll;

using Words = std::vector<std::string>;

const std::string kTwo =
    "<ArrayOfSSOCredential>\n"
    "<SSOCredential name=\"vpn\" applicationType=\"t\" applicationID=\"i\" owner=\"o\">"
    "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
    "passwordState=\"false\"/>default-secret</SSOCredential>\n"
    "<SSOCredential name=\"mail\" applicationType=\"t\" applicationID=\"i\" owner=\"o\">"
    "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
    "passwordState=\"false\"/>mail-secret</SSOCredential></ArrayOfSSOCredential>";

class CommandLineTest : public tool_process::ToolProcessTest {
 protected:
  void SetUp() override {
    ToolProcessTest::SetUp();
    // The tests' own environment decides, not the developer's.
    unsetenv("SSOCRED_FILE");
    _default = Path("default.xml");
    WriteAll(_default, kTwo);
  }

  // Runs the tool with SSOCRED_FILE set to `file` (unset when empty).
  Result Tool(Words arguments, const std::string& file, const std::string& input = "") {
    RunOptions options;
    options.input = input;
    options.ownSession = true;
    if (!file.empty()) options.environment.push_back("SSOCRED_FILE=" + file);
    return Run(std::move(arguments), options);
  }

  std::string _default;
};

// Every command that takes FILE or FILES reads and writes the default file
// when given none.
TEST_F(CommandLineTest, DefaultFileStandsInForAMissingFile) {
  const struct {
    Words words;
    int exitCode;
    std::string out;
  } cases[] = {
      {{"show", "vpn"}, 0, "default-secret\n"},
      {{"show", "--no-newline", "mail"}, 0, "mail-secret"},
      {{"find", "--format", "tsv", "--show-values", "--no-header", "mail"},
       0,
       "mail\tt\ti\to\t\t\tno\tno\tmail-secret\n"},
      {{"list", "--tsv", "--no-header"},
       0,
       "vpn\tt\ti\to\t\t\tno\tno\t********\n"
       "mail\tt\ti\to\t\t\tno\tno\t********\n"},
      {{"check"}, 0, _default + ": 2 credentials\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Result r = Tool(c.words, _default);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(CommandLineTest, DefaultFileIsEditedInPlace) {
  ASSERT_EQ(Tool({"add", "--name", "git", "--application-type", "t", "--application-id", "i",
                  "--owner", "o", "--value-from-stdin"},
                 _default, "git-secret\n")
                .exitCode,
            0);
  ASSERT_EQ(Tool({"set", "vpn", "--owner", "carol"}, _default).exitCode, 0);
  ASSERT_EQ(Tool({"rm", "mail"}, _default).exitCode, 0);
  const std::string text = ReadAll(_default);
  EXPECT_THAT(text, HasSubstr("git-secret"));
  EXPECT_THAT(text, HasSubstr("owner=\"carol\""));
  EXPECT_THAT(text, Not(HasSubstr("mail-secret")));
  // A file that does not exist yet is created by add, as a named one is.
  const std::string fresh = Path("fresh.xml");
  EXPECT_EQ(Tool({"add", "--name", "n", "--application-type", "t", "--application-id", "i",
                  "--owner", "o", "--empty-value"},
                 fresh)
                .exitCode,
            0);
  EXPECT_THAT(ReadAll(fresh), HasSubstr("name=\"n\""));
}

// A FILE given wins over the default, and "-" is still standard input.
TEST_F(CommandLineTest, GivenFileWinsOverTheDefault) {
  const std::string other = Path("other.xml");
  WriteAll(other, "<ArrayOfSSOCredential></ArrayOfSSOCredential>");
  Result r = Tool({"show", "vpn", other}, _default);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  r = Tool({"list", "--tsv", "--no-header", other}, _default);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Tool({"show", "mail", "-"}, Path("missing.xml"), kTwo);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "mail-secret\n");
  // A missing default file is a missing file, named.
  r = Tool({"list"}, Path("missing.xml"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("missing.xml"));
}

// Without FILE and without SSOCRED_FILE (or with it empty), a usage error
// that says what to do.
TEST_F(CommandLineTest, NoFileAndNoDefaultIsAUsageErrorNamingTheVariable) {
  const Words commands[] = {
      {"list"},
      {"check"},
      {"find", "vpn"},
      {"show", "vpn"},
      {"set", "vpn", "--owner", "x"},
      {"rm", "vpn"},
      {"dedupe"},
      {"format"},
      {"encrypt"},
      {"decrypt"},
      {"add", "--name", "n", "--application-type", "t", "--application-id", "i", "--owner", "o"},
  };
  for (const std::string& variable : {std::string(), std::string("SSOCRED_FILE=")}) {
    for (const Words& words : commands) {
      SCOPED_TRACE(testing::PrintToString(words) + " " + variable);
      RunOptions options;
      options.ownSession = true;
      if (!variable.empty()) options.environment.push_back(variable);
      const Result r = Run(words, options);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_THAT(r.err, StartsWith("ssocred: no FILE"));
      EXPECT_THAT(r.err, HasSubstr("SSOCRED_FILE"));
      EXPECT_THAT(r.err, HasSubstr("\nUsage: ssocred " + words[0]));
    }
  }
  EXPECT_EQ(ReadAll(_default), kTwo);
}

// An option before the command is named as an unknown option, with the one
// probably meant, rather than said to be a missing command.
TEST_F(CommandLineTest, UnknownOptionBeforeTheCommandIsNamed) {
  const struct {
    Words words;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "ssocred: unknown option '--bogus'\n"},
      {{"--bogus", "list", "f.xml"}, "ssocred: unknown option '--bogus'\n"},
      {{"-V"}, "ssocred: unknown option '-V'; did you mean '--version'?\n"},
      {{"--verison"}, "ssocred: unknown option '--verison'; did you mean '--version'?\n"},
      {{"--hlep"}, "ssocred: unknown option '--hlep'; did you mean '--help'?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Result r = Tool(c.words, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + "Usage: ssocred [OPTIONS] SUBCOMMAND\n");
  }
  // The options the tool has still work.
  EXPECT_EQ(Tool({"--version"}, "").exitCode, 0);
  EXPECT_EQ(Tool({"--help"}, "").exitCode, 0);
  EXPECT_EQ(Tool({"-h"}, "").exitCode, 0);
}

}  // namespace
