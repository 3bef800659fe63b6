// SPDX-License-Identifier: MIT
// The man page and the bash, zsh and fish completions of ssocred agree with
// what the tool says it has, and work: the page formats without warnings,
// the completions offer the right words in their shells.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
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

// Every option name, short and long, of one help text's option lines
// ("  -o,--output TEXT ..." gives -o and --output).
std::set<std::string> AllOptions(const std::string& help) {
  std::set<std::string> options;
  static const std::regex name("-{1,2}[A-Za-z][A-Za-z0-9-]*");
  for (const std::string& line : Lines(help)) {
    if (line.rfind("  -", 0) != 0) continue;
    const std::string names = line.substr(2, line.find(' ', 2) - 2);
    for (std::sregex_iterator at(names.begin(), names.end(), name), end; at != end; ++at) {
      options.insert(at->str());
    }
  }
  return options;
}

// What a completion file offers: the commands, and the options of each
// command ("" for those before a command).
struct Offered {
  std::set<std::string> commands;
  std::map<std::string, std::set<std::string>> options;
};

// The option names that a line of zsh _arguments specs offers.
void AddZshOptions(const std::string& line, std::set<std::string>& options) {
  // [descriptions], and (exclusion lists) and (values), which name no
  // option offered.
  static const std::regex description("\\[[^\\]]*\\]|\\([^)]*\\)");
  static const std::regex name("(^|[^A-Za-z0-9-])(-{1,2}[A-Za-z][A-Za-z0-9-]*)");
  // _arguments' own flags (-s, -C) are no options of the tool.
  if (line.find("_arguments ") != std::string::npos) return;
  const std::string specs = std::regex_replace(line, description, "");
  for (std::sregex_iterator at(specs.begin(), specs.end(), name), end; at != end; ++at) {
    options.insert((*at)[2].str());
  }
}

// tools/completion/_ssocred: the commands of _ssocred_commands, the options
// of _ssocred's first _arguments, then one "(command)" block per command.
Offered ZshOffers(const std::string& text) {
  Offered offered;
  static const std::regex commandEntry("^    '([a-z][a-z0-9-]*):.*");
  static const std::regex blockStart("^    \\(([a-z][a-z0-9-]*)\\)$");
  enum { kBefore, kCommands, kTop, kCases, kBlock } where = kBefore;
  std::string block;
  for (const std::string& line : Lines(text)) {
    std::smatch match;
    if (line.rfind("_ssocred_commands() {", 0) == 0) {
      where = kCommands;
    } else if (line.rfind("_ssocred() {", 0) == 0) {
      where = kTop;
      offered.options[""];
    } else if (where == kCommands && std::regex_match(line, match, commandEntry)) {
      offered.commands.insert(match[1]);
    } else if (where == kTop && line.find("case $words[1] in") != std::string::npos) {
      where = kCases;
    } else if (where == kTop) {
      AddZshOptions(line, offered.options[""]);
    } else if (where == kCases && std::regex_match(line, match, blockStart)) {
      where = kBlock;
      block = match[1];
      EXPECT_EQ(offered.options.count(block), 0u) << "two blocks for " << block;
      offered.options[block];
    } else if (where == kBlock && line == "      ;;") {
      where = kCases;
    } else if (where == kBlock) {
      AddZshOptions(line, offered.options[block]);
    }
  }
  return offered;
}

// The words of a line of fish, its quotes taken off.
std::vector<std::string> FishWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// tools/completion/ssocred.fish: lines "complete -c ssocred -n
// '__ssocred_using COMMAND' ...", COMMAND "" before a command, whose -a
// words are the commands; help's -a words must be the commands too.
Offered FishOffers(const std::string& text, std::set<std::string>& helpTopics) {
  Offered offered;
  for (const std::string& line : Lines(text)) {
    const std::vector<std::string> words = FishWords(line);
    if (words.size() < 5 || words[0] != "complete" || words[3] != "-n") continue;
    const std::string condition = words[4];
    const std::string prefix = "__ssocred_using ";
    EXPECT_EQ(condition.rfind(prefix, 0), 0u) << line;
    std::string command = condition.substr(prefix.size());
    if (command == "\"\"") command.clear();
    std::set<std::string>& options = offered.options[command];
    for (std::size_t i = 5; i + 1 < words.size(); ++i) {
      if (words[i] == "-s") options.insert("-" + words[i + 1]);
      if (words[i] == "-l") options.insert("--" + words[i + 1]);
      if (words[i] == "-a" && (command.empty() || command == "help")) {
        std::set<std::string>& into = command.empty() ? offered.commands : helpTopics;
        for (const std::string& topic : FishWords(words[i + 1])) into.insert(topic);
      }
    }
  }
  return offered;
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

// Under OPTIONS, every heading has entries, and every option sits under a
// heading of commands that all have it: those the heading names ("Display
// options (list, find)", "Options of add and set"), else those that have
// any option of its section.
TEST_F(SsocredManPageTest, OptionsSitUnderTheCommandsThatHaveThem) {
  const Result help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  std::map<std::string, std::set<std::string>> optionsOf;
  for (const std::string& command : Subcommands(help.out)) {
    const Result r = Run({command, "--help"});
    ASSERT_EQ(r.exitCode, 0);
    optionsOf[command] = LongOptions(r.out);
  }
  struct Section {
    std::string heading;
    std::vector<std::string> options;
  };
  std::vector<Section> sections;
  bool inOptions = false;
  const std::vector<std::string> lines = Lines(ManPageText());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(".SH", 0) == 0) {
      inOptions = line == ".SH OPTIONS";
    } else if (inOptions && line.rfind(".SS ", 0) == 0) {
      std::string heading = line.substr(4);
      if (heading.size() > 1 && heading.front() == '"')
        heading = heading.substr(1, heading.size() - 2);
      sections.push_back({heading, {}});
    } else if (inOptions && line == ".TP" && i + 1 < lines.size() && !sections.empty()) {
      for (const std::string& option :
           LongOptions("  " + lines[i + 1].substr(lines[i + 1].find('-')))) {
        sections.back().options.push_back(option);
      }
    }
  }
  ASSERT_GE(sections.size(), 5u);
  for (const Section& section : sections) {
    SCOPED_TRACE(section.heading);
    EXPECT_FALSE(section.options.empty()) << "a heading without entries";
    if (section.heading.rfind("Other", 0) == 0) continue;  // --help and --version
    // The commands the heading names, when it names only commands.
    std::set<std::string> named;
    std::string list;
    const std::size_t open = section.heading.find('(');
    const std::size_t of = section.heading.find("Options of ");
    if (open != std::string::npos) {
      list = section.heading.substr(open + 1, section.heading.find(')') - open - 1);
    } else if (of == 0) {
      list = section.heading.substr(11);
    }
    static const std::regex word("[a-z]+");
    bool onlyCommands = !list.empty();
    for (std::sregex_iterator at(list.begin(), list.end(), word), end; at != end; ++at) {
      if (at->str() == "and") continue;
      if (optionsOf.count(at->str()) == 0) onlyCommands = false;
      named.insert(at->str());
    }
    if (!onlyCommands) {
      named.clear();
      for (const auto& [command, options] : optionsOf) {
        for (const std::string& option : section.options) {
          if (options.count(option)) named.insert(command);
        }
      }
    }
    for (const std::string& option : section.options) {
      for (const std::string& command : named) {
        EXPECT_EQ(optionsOf[command].count(option), 1u)
            << option << " is under this heading, and " << command << " has no such option";
      }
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

// The zsh and fish completions list, for every command, exactly the options
// of its --help, and exactly the tool's commands: nothing missing, nothing
// the tool does not have.
TEST_F(SsocredCompletionTest, ZshAndFishListWhatTheHelpLists) {
  const Result help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::vector<std::string> commandList = Subcommands(help.out);
  const std::set<std::string> commands(commandList.begin(), commandList.end());
  std::map<std::string, std::set<std::string>> expected{{"", AllOptions(help.out)}};
  for (const std::string& command : commands) {
    const Result r = Run({command, "--help"});
    ASSERT_EQ(r.exitCode, 0);
    expected[command] = AllOptions(r.out);
  }
  std::set<std::string> helpTopics;
  const struct {
    const char* shell;
    Offered offered;
  } completions[] = {
      {"zsh", ZshOffers(ReadAll(SSOCRED_ZSH_COMPLETION))},
      {"fish", FishOffers(ReadAll(SSOCRED_FISH_COMPLETION), helpTopics)},
  };
  for (const auto& completion : completions) {
    SCOPED_TRACE(completion.shell);
    EXPECT_EQ(completion.offered.commands, commands);
    for (const auto& [command, options] : expected) {
      SCOPED_TRACE("command '" + command + "'");
      const auto found = completion.offered.options.find(command);
      ASSERT_NE(found, completion.offered.options.end()) << "no options for the command";
      EXPECT_EQ(found->second, options);
    }
    for (const auto& [command, options] : completion.offered.options) {
      EXPECT_EQ(expected.count(command), 1u) << "a command the tool does not have: " << command;
    }
  }
  EXPECT_EQ(helpTopics, commands) << "fish's words after help";
}

// Each completion is valid in its shell, where the shell is installed.
TEST_F(SsocredCompletionTest, ZshAndFishReadTheirCompletions) {
  const struct {
    const char* shell;
    std::vector<std::string> arguments;
  } checks[] = {
      {"zsh", {"-n", SSOCRED_ZSH_COMPLETION}},
      {"fish", {"--no-execute", SSOCRED_FISH_COMPLETION}},
  };
  int ran = 0;
  for (const auto& check : checks) {
    SCOPED_TRACE(check.shell);
    const Result r = RunProgram(check.shell, check.arguments);
    if (r.exitCode == 127) continue;
    ++ran;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  if (ran == 0) GTEST_SKIP() << "neither zsh nor fish is installed";
}

// fish offers the right words: commands, a command's own options, the
// values of --format, files where a file goes.
TEST_F(SsocredCompletionTest, FishOffersCommandsValuesAndFiles) {
  WriteAll(Path("sample.xml"), "");
  const std::string dir = Path("");
  using Words = std::vector<std::string>;
  const struct {
    std::string line;
    Words offered;
  } cases[] = {
      {"ssocred d", {"decrypt", "dedupe"}},
      {"ssocred --v", {"--version"}},
      {"ssocred list --format ", {"json", "table", "tsv"}},
      {"ssocred list --show-", {"--show-secrets", "--show-values"}},
      {"ssocred show list --no", {"--no-newline"}},
      {"ssocred list " + dir + "sa", {dir + "sample.xml"}},
      {"ssocred add --owner ", {}},
      {"ssocred help fo", {"forget", "format"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Result r =
        RunProgram("fish", {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                            SSOCRED_FISH_COMPLETION, c.line});
    if (r.exitCode == 127) GTEST_SKIP() << "no fish";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Words offered;
    for (const std::string& line : Lines(r.out)) offered.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(offered, c.offered);
  }
}

}  // namespace
