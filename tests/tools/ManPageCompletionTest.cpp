// SPDX-License-Identifier: MIT
// The man page and the bash completion of ssocred agree with what the tool
// says it has, and work: the page formats without warnings, the completion
// offers the right words in bash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

using testing::HasSubstr;
using tool_process::Lines;
using tool_process::ReadAll;
using tool_process::Result;
using tool_process::WriteAll;

class ToolTest : public tool_process::ToolProcessTest {
 protected:
  Result Run(std::vector<std::string> arguments) {
    return RunProgram(SSOCRED_PATH, std::move(arguments));
  }
};

// The subcommands listed by `ssocred --help`.
std::vector<std::string> Subcommands(const std::string& help) {
  std::vector<std::string> names;
  bool inList = false;
  for (const std::string& line : Lines(help)) {
    if (line.rfind("Subcommands:", 0) == 0) {
      inList = true;
    } else if (inList && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (inList && !line.empty() && line[0] != ' ') {
      inList = false;
    }
  }
  return names;
}

// The long options of one help text's option lines ("  -o,--output TEXT ...").
std::set<std::string> LongOptions(const std::string& help) {
  std::set<std::string> options;
  for (const std::string& line : Lines(help)) {
    if (line.rfind("  -", 0) != 0) continue;
    const std::string names = line.substr(2, line.find(' ', 2) - 2);
    for (std::size_t at = names.find("--"); at != std::string::npos; at = names.find("--", at)) {
      const std::size_t end = names.find(',', at);
      options.insert(names.substr(at, end - at));
      at = end;
    }
  }
  return options;
}

// Whether `word` occurs in `text` followed by something that cannot go on
// a name (so "--show" is not found in "--show-values").
bool HasWord(const std::string& text, const std::string& word) {
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const char next = at + word.size() < text.size() ? text[at + word.size()] : '\n';
    if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-') return true;
  }
  return false;
}

class SsocredManPageTest : public ToolTest {
 protected:
  // The man page's source with its escaped hyphens and font changes undone.
  static std::string ManPageText() {
    std::string text = ReadAll(SSOCRED_MAN_PAGE);
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "\\-") == 0) {
        plain += '-';
        ++i;
      } else if (text.compare(i, 2, "\\f") == 0) {
        i += 2;  // \fB, \fI, \fR, \fP
      } else {
        plain += text[i];
      }
    }
    return plain;
  }
};

// Every subcommand and option the tool knows has its place in the man page:
// a section for each command, an entry (a .TP tag) for each option.
TEST_F(SsocredManPageTest, NamesEveryCommandAndOption) {
  const std::string page = ManPageText();
  ASSERT_THAT(page, HasSubstr(".TH SSOCRED 1"));
  std::string tags;
  const std::vector<std::string> lines = Lines(page);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1] == ".TP") tags += lines[i] + "\n";
  }
  const Result help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> commands = Subcommands(help.out);
  ASSERT_GE(commands.size(), 6u) << help.out;
  for (const std::string& option : LongOptions(help.out)) {
    EXPECT_TRUE(HasWord(tags, option)) << option;
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(HasWord(page, "\n.SS " + command)) << "no section for " << command;
    const Result r = Run({command, "--help"});
    ASSERT_EQ(r.exitCode, 0);
    for (const std::string& option : LongOptions(r.out)) {
      EXPECT_TRUE(HasWord(tags, option)) << "no entry for " << option;
    }
  }
}

TEST_F(SsocredManPageTest, FormatsWithoutWarnings) {
  const Result r = RunProgram("groff", {"-man", "-Tutf8", "-ww", "-z", SSOCRED_MAN_PAGE});
  if (r.exitCode == 127) GTEST_SKIP() << "no groff";
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

class SsocredCompletionTest : public ToolTest {
 protected:
  // What the completion offers for the command line `words`, the last word
  // being completed, in bash's order.
  std::vector<std::string> Complete(std::vector<std::string> words) {
    std::vector<std::string> arguments{
        "--norc",
        "--noprofile",
        "-c",
        "source \"$1\" && shift && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && _ssocred && "
        "{ ((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\"; }",
        "bash",
        SSOCRED_COMPLETION,
        SSOCRED_PATH};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const Result r = RunProgram("bash", arguments);
    if (r.exitCode == 127) _noBash = true;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(r.out);
  }
  bool _noBash = false;
};

TEST_F(SsocredCompletionTest, OffersCommandsValuesAndFiles) {
  WriteAll(Path("sample.xml"), "");
  WriteAll(Path("second.xml"), "");
  const std::string dir = Path("");
  using Words = std::vector<std::string>;
  const struct {
    Words words;
    Words offered;
  } cases[] = {
      {{"l"}, {"list"}},
      {{"d"}, {"dedupe", "decrypt"}},
      {{"--v"}, {"--version"}},
      {{"list", "--format", ""}, {"table", "tsv", "json"}},
      {{"find", "--format", "=", "j"}, {"json"}},
      {{"list", "--format=t"}, {"--format=table", "--format=tsv"}},
      {{"list", "--show-"}, {"--show-values", "--show-secrets"}},
      {{"list", dir + "sa"}, {dir + "sample.xml"}},
      {{"dedupe", "f.xml", "-o", dir + "se"}, {dir + "second.xml"}},
      {{"list", "f.xml", "--passphrase-file", dir + "se"}, {dir + "second.xml"}},
      {{"list", "f.xml", "--passphrase-fd", ""}, {}},
      {{"add", "f.xml", "--owner", ""}, {}},
      {{"add", "f.xml", "--generate", "--characters", ""}, {"lower", "upper", "digits", "symbols"}},
      {{"set", "n", "f.xml", "--generate", "--length", ""}, {}},
      {{"list", "--pos"}, {"--positions"}},
      {{"show", "--pos"}, {"--position"}},
      {{"format", "f.xml", "--in"}, {"--in-place"}},
      {{"help", "li"}, {"list"}},
      {{"help", "s"}, {"show", "set"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const std::vector<std::string> offered = Complete(c.words);
    if (_noBash) GTEST_SKIP() << "no bash";
    EXPECT_EQ(offered, c.offered);
  }
}

// Completion and help agree on every subcommand and option.
TEST_F(SsocredCompletionTest, OffersWhatTheHelpLists) {
  const Result help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> commands = Subcommands(help.out);
  EXPECT_EQ(Complete({""}), commands);
  if (_noBash) GTEST_SKIP() << "no bash";
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const Result r = Run({command, "--help"});
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> offered = Complete({command, "--"});
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), LongOptions(r.out));
  }
}

}  // namespace
