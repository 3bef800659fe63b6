// SPDX-License-Identifier: MIT
// ssocred's commands for one credential (show, set, rm), the value prompt on
// a terminal, and the shell's conventions: "-", several files, grep's exit
// statuses, unknown commands, help. Run as a user would run them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolProcess.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using tool_process::Lines;
using tool_process::ReadAll;
using tool_process::Result;
using tool_process::TerminalSession;
using tool_process::WriteAll;

// Fixture for tests that run the tool at SSOCRED_PATH as a separate process and judge it by exit
// status, standard output, standard error and the file it leaves. Files are read back in two ways:
// through the tool (Rows, show) when the meaning matters, and with ReadAll when a refused command
// must leave the bytes as they were. TwinsTest and GenerateTest build on the same helpers.
class EditCommandsTest : public tool_process::ToolProcessTest {
 protected:
  // Runs the tool with `input` as its standard input. The default matters: a command that needs a
  // value and gets this empty input is refused, so tests that store a value must pass one or name
  // an option that makes input unnecessary.
  Result Run(std::vector<std::string> arguments, const std::string& input = "") {
    return RunProgram(SSOCRED_PATH, std::move(arguments), input);
  }

  // Adds through the tool, the value piped.
  void Add(const std::string& file, const std::string& name, const std::string& owner,
           const std::string& value, std::vector<std::string> extra = {}) {
    // The application type and identifier are fixed, so credentials added here differ in identity
    // by name and owner alone. Two calls with the same name therefore need different owners, or
    // add refuses the second.
    std::vector<std::string> arguments{
        "add",    file,      "--name", name, "--application-type", "web", "--application-id",
        "portal", "--owner", owner};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const Result r = Run(arguments, value);
    // ASSERT needs a function returning void and leaves just this helper, not the test that called
    // it. A failed Add is reported, but the test's next lines still run.
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // vpn of alice (a password), vpn of bob (hidden), wiki of alice.
  std::string Sample() {
    // The order of the three calls is relied on: tests refer to these credentials as positions 1,
    // 2 and 3 and as Rows indexes 0, 1 and 2. The line feed ending each value is dropped by add,
    // so "alice-secret\n" is stored as "alice-secret".
    const std::string file = Path("creds.xml");
    Add(file, "vpn", "alice", "alice-secret\n", {"--password"});
    Add(file, "vpn", "bob", "bob-secret\n", {"--hidden"});
    Add(file, "wiki", "alice", "wiki-value\n");
    return file;
  }

  // The rows of `list --tsv --show-secrets`, without the header.
  std::vector<std::string> Rows(const std::string& file) {
    // Without a header, index 0 is credential 1. The columns, split by tabs, are name, application
    // type, application identifier, owner, descriptor name, descriptor type, password, hidden and
    // value. EXPECT is used because ASSERT cannot return from a function with a result.
    const Result r = Run({"list", file, "--tsv", "--no-header", "--show-secrets"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Lines(r.out);
  }
};

// --- Entering a secret ---------------------------------------------------------

// On a terminal, add asks twice with echo off; nothing typed is shown.
TEST_F(EditCommandsTest, AddAsksForTheValueOnTheTerminal) {
  const std::string file = Path("creds.xml");
  TerminalSession terminal(_dir, SSOCRED_PATH,
                           {"add", file, "--name", "vpn", "--application-type", "web",
                            "--application-id", "p", "--owner", "alice", "--password"});
  ASSERT_TRUE(terminal.Started());
  // The prompt has to be seen before echo is checked or anything is typed; earlier, the tool might
  // not yet have changed the terminal's mode, and the typed text could be echoed.
  ASSERT_TRUE(terminal.WaitFor("Value for vpn: ")) << terminal.Shown();
  EXPECT_FALSE(terminal.EchoOn());
  // The space and the backslash show that the line is taken as typed, with no trimming, splitting
  // or escape handling. The last check reads the same characters back through show.
  terminal.Type("s3 cr\\et\n");
  ASSERT_TRUE(terminal.WaitFor("Repeat the value: ")) << terminal.Shown();
  terminal.Type("s3 cr\\et\n");
  const Result r = terminal.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Echo must be back on once the tool has ended, or the user's shell would be left not showing
  // what is typed.
  EXPECT_TRUE(terminal.EchoOn());
  EXPECT_EQ(terminal.Shown().find("s3"), std::string::npos) << terminal.Shown();
  EXPECT_EQ(Run({"show", "vpn", file}).out, "s3 cr\\et\n");
}

// Two different answers, an empty line or the end of input at the prompt
// store nothing.
TEST_F(EditCommandsTest, ThePromptRefusesAMismatchAndAnEmptyValue) {
  // The byte \x04 is what Ctrl-D sends. At the start of a line the terminal turns it into end of
  // input, so the tool reads nothing at all, while "\n" gives it an empty line. Both must end in
  // the same message, without a second prompt.
  const struct {
    const char* first;
    const char* second;  // null: no second prompt
    const char* error;
  } cases[] = {
      {"one\n", "two\n", "ssocred: values do not match\n"},
      {"\n", nullptr, "ssocred: empty value; use --empty-value to store one\n"},
      {"\x04", nullptr, "ssocred: empty value; use --empty-value to store one\n"},
  };
  // One path serves all the cases because none of them may create the file; a case that did would
  // also make the existence check of the later ones fail.
  const std::string file = Path("creds.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TerminalSession terminal(_dir, SSOCRED_PATH,
                             {"add", file, "--name", "vpn", "--application-type", "web",
                              "--application-id", "p", "--owner", "alice"});
    ASSERT_TRUE(terminal.WaitFor("Value for vpn: ")) << terminal.Shown();
    terminal.Type(c.first);
    if (c.second) {
      ASSERT_TRUE(terminal.WaitFor("Repeat the value: ")) << terminal.Shown();
      terminal.Type(c.second);
    }
    const Result r = terminal.Finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_TRUE(terminal.EchoOn());
    // access returns 0 when the file exists, so a result other than 0 means that the refused add
    // did not even leave an empty file.
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "nothing was written";
  }
}

// From a pipe, the value is standard input without its line feed; it is
// never silently empty.
TEST_F(EditCommandsTest, APipedValueIsReadAndNeverSilentlyEmpty) {
  // Just one final line feed is dropped, and show adds one when printing: "two\nlines\n" is stored
  // as "two\nlines" and shown as "two\nlines\n", while "no line feed" gains one. An input of "\n"
  // is empty after the drop, so it is refused like no input. With --empty-value the input is not
  // stored, and show prints a bare line feed. Clashing options exit 2, a missing value 1.
  const struct {
    std::vector<std::string> flags;
    std::string input;
    int exitCode;
    const char* shown;  // what show prints, on success
    const char* error;
  } cases[] = {
      {{}, "piped\n", 0, "piped\n", ""},
      {{}, "no line feed", 0, "no line feed\n", ""},
      {{}, "two\nlines\n", 0, "two\nlines\n", ""},
      {{"--value-from-stdin"}, "flagged\n", 0, "flagged\n", ""},
      {{"--empty-value"}, "ignored\n", 0, "\n", ""},
      {{}, "", 1, nullptr, "the value on standard input is empty; use --empty-value"},
      {{}, "\n", 1, nullptr, "the value on standard input is empty"},
      {{"--value-from-stdin"}, "", 1, nullptr, "the value on standard input is empty"},
      {{"--value-from-stdin", "--empty-value"}, "v", 2, nullptr, "excludes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + " " + testing::PrintToString(c.input));
    const std::string file = Path("value.xml");
    // Every case adds the same name, type, identifier and owner, so a file left by an earlier case
    // would make add refuse. It would also spoil the check that a failed case creates no file. On
    // the first pass there is nothing to remove, hence the ignored result.
    unlink(file.c_str());
    std::vector<std::string> arguments{
        "add", file,      "--name", "n", "--application-type", "t", "--application-id",
        "i",   "--owner", "o"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const Result r = Run(arguments, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // A null `shown` marks a case that must fail; then the message is checked and the file must
    // not exist.
    if (c.shown) {
      EXPECT_EQ(Run({"show", "n", file}).out, c.shown);
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.error));
      EXPECT_NE(access(file.c_str(), F_OK), 0);
    }
  }
}

// Here the value is equal as well as the identity, which gives the "already the same" message.
// AddAndSetKeepOneCredentialPerIdentity covers the other refusal, where the identity is equal and
// the value differs.
TEST_F(EditCommandsTest, AddRefusesAnExactDuplicate) {
  const std::string file = Sample();
  const std::string before = ReadAll(file);
  Result r = Run({"add", file, "--name", "wiki", "--application-type", "web", "--application-id",
                  "portal", "--owner", "alice"},
                 "wiki-value\n");
  EXPECT_EQ(r.exitCode, 1);
  // The number in the message is the position in the file, counted from 1: wiki is the third
  // credential that Sample adds.
  EXPECT_EQ(r.err, "ssocred: " + file + ": credential 3 is already the same; nothing added\n");
  EXPECT_EQ(ReadAll(file), before);
  // A field that tells credentials apart makes another credential.
  Add(file, "wiki", "bob", "wiki-value\n");
  EXPECT_EQ(Rows(file).size(), 4u);
}

// --- Getting one secret out -----------------------------------------------------

TEST_F(EditCommandsTest, ShowPrintsOnlyTheValue) {
  const std::string file = Sample();
  // Two credentials are named vpn, so those rows need --owner to leave one match; wiki is unique
  // and needs nothing. The --no-newline row expects the stored value with no byte added.
  const struct {
    std::vector<std::string> arguments;
    const char* out;
  } cases[] = {
      {{"show", "wiki", file}, "wiki-value\n"},
      {{"show", "wiki", file, "--no-newline"}, "wiki-value"},
      {{"show", "vpn", file, "--owner", "alice"}, "alice-secret\n"},  // a password too
      {{"show", "vpn", file, "--owner", "bob", "--application-id", "portal"}, "bob-secret\n"},
      {{"show", "wiki", "-"}, "wiki-value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    // The file's text goes to standard input in all cases, but it is there for the row that names
    // "-" as its file.
    const Result r = Run(c.arguments, ReadAll(file));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Exit 0 found, 1 nothing found (or several, for show), 2 error, as grep.
TEST_F(EditCommandsTest, FindAndShowExitAsGrepDoes) {
  const std::string file = Sample();
  WriteAll(Path("broken.xml"), "<ArrayOfSSOCredential>");
  // The same two vpn credentials make find succeed with 0 and show fail with 1, since show must
  // print one value. A missing file, malformed XML and a missing FILE argument all exit 2, which
  // lets a script tell "not there" from "could not look". With one word after the command, as in
  // {"find", "vpn"}, that word is the name and the file is what is missing.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* error;
  } cases[] = {
      {{"find", "vpn", file}, 0, ""},
      {{"find", "nothing", file}, 1, "no credential named \"nothing\""},
      {{"find", "vpn", Path("missing.xml")}, 2, "missing.xml: no such file"},
      {{"find", "vpn", Path("broken.xml")}, 2, "broken.xml:1:23: file ends inside element"},
      {{"find", "vpn"}, 2, "Usage: ssocred find"},
      {{"show", "wiki", file}, 0, ""},
      {{"show", "nothing", file}, 1, "no credential named \"nothing\""},
      {{"show", "vpn", file, "--owner", "carol"},
       1,
       "no credential named \"vpn\", owner \"carol\""},
      {{"show", "vpn", file}, 1, "2 credentials named \"vpn\"; narrow with --owner"},
      {{"show", "vpn", Path("missing.xml")}, 2, "missing.xml: no such file"},
      {{"show", "vpn", Path("broken.xml")}, 2, "broken.xml:1:23: file ends inside element"},
      {{"show", "vpn"}, 2, "Usage: ssocred show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    // A failed show must print nothing on standard output, because a script that captures it would
    // take any text there for the secret.
    if (c.arguments[0] == "show" && c.exitCode != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// Several matches are listed on standard error, values masked, so that no
// secret reaches a pipe that expected one.
TEST_F(EditCommandsTest, SeveralMatchesAreListedMasked) {
  const std::string file = Sample();
  const Result r = Run({"show", "vpn", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = Lines(r.err);
  // The four lines are the message, a header and one row for each of the two matches, so the rows
  // start at index 2.
  ASSERT_EQ(lines.size(), 4u) << r.err;
  EXPECT_EQ(lines[0], "ssocred: " + file +
                          ": 2 credentials named \"vpn\"; narrow with --owner, --application-id "
                          "or --application-type:");
  EXPECT_EQ(lines[2], "vpn\tweb\tportal\talice\t\t\tyes\tno\t********");
  EXPECT_EQ(lines[3], "vpn\tweb\tportal\tbob\t\t\tno\tyes\t********");
  // Both stored values, alice-secret and bob-secret, contain this word, so one search shows that
  // neither leaked.
  EXPECT_EQ(r.err.find("secret"), std::string::npos);
}

// --- Changing and removing ------------------------------------------------------

TEST_F(EditCommandsTest, SetChangesFieldsOrTheValue) {
  const std::string file = Sample();
  // For set, --owner is the new owner, so the credential to change is chosen with --match-owner;
  // for show and rm, --owner itself does the choosing. As fields are given and --value-from-stdin
  // is not, the value is left alone and the empty standard input is no error.
  Result r = Run({"set", "vpn", file, "--match-owner", "bob", "--owner", "carol", "--no-hidden",
                  "--type", "token"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Bob's credential keeps its place, index 1, and its value. Owner, descriptor type and the
  // hidden column have changed; the hidden column went from yes to no.
  EXPECT_EQ(Rows(file)[1], "vpn\tweb\tportal\tcarol\t\ttoken\tno\tno\tbob-secret");

  // No field given: the value changes, read as add reads it.
  r = Run({"set", "vpn", file, "--match-owner", "carol"}, "new-secret\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Run({"show", "vpn", file, "--owner", "carol"}).out, "new-secret\n");

  // A field and the value together; the name too.
  r = Run({"set", "wiki", file, "--name", "docs", "--password", "--value-from-stdin"}, "d\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Rows(file)[2], "docs\tweb\tportal\talice\t\t\tyes\tno\td");
  // The other credential of alice must come through both edits with its value and flags as they
  // were.
  EXPECT_EQ(Rows(file)[0], "vpn\tweb\tportal\talice\t\t\tyes\tno\talice-secret");

  // Piping no value is refused, as for add.
  const std::string before = ReadAll(file);
  r = Run({"set", "docs", file}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("the value on standard input is empty"));
  EXPECT_EQ(ReadAll(file), before);
}

// set and rm change exactly one credential: none or several is a failure
// that leaves the file as it was.
TEST_F(EditCommandsTest, SetAndRmNeedExactlyOneMatch) {
  const std::string file = Sample();
  // One copy of the text serves all cases, because not one of them may alter the file. If a case
  // did, the later comparisons would fail as well.
  const std::string before = ReadAll(file);
  // None or several matches exit 1, while options that contradict each other exit 2. The row that
  // turns bob into alice also sets her flags and her value, so credential 2 would equal credential
  // 1 in full, which has its own message. Equal identity alone gives the different message tested
  // in AddAndSetKeepOneCredentialPerIdentity. A tab in a field is refused; in the tab-separated
  // listing it would look like a column break.
  const struct {
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string error;
  } cases[] = {
      {{"set", "vpn", file, "--owner", "x"},
       "",
       1,
       ": 2 credentials named \"vpn\"; narrow with --match-owner, --match-application-id or "
       "--match-application-type:"},
      {{"set", "vpn", file}, "v\n", 1, ": 2 credentials named \"vpn\""},
      {{"set", "nothing", file, "--owner", "x"}, "", 1, ": no credential named \"nothing\""},
      {{"set", "vpn", file, "--match-owner", "alice", "--password", "--no-password"},
       "",
       2,
       "excludes"},
      // Made equal to another credential: refused, as add refuses one.
      {{"set", "vpn", file, "--match-owner", "bob", "--owner", "alice", "--password", "--no-hidden",
        "--value-from-stdin"},
       "alice-secret\n",
       1,
       ": the change makes credential 2 the same as credential 1; nothing changed"},
      {{"set", "wiki", file, "--owner", "a\tb"}, "", 1, "--owner holds a tab"},
      {{"rm", "vpn", file}, "", 1, ": 2 credentials named \"vpn\"; narrow with --owner"},
      {{"rm", "vpn", file, "--application-type", "ftp"},
       "",
       1,
       ": no credential named \"vpn\", application type \"ftp\""},
      {{"rm", "nothing", Path("missing.xml")}, "", 1, "missing.xml: no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Result r = Run(c.arguments, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadAll(file), before);
  }
}

TEST_F(EditCommandsTest, RmRemovesTheOneThatMatches) {
  const std::string file = Sample();
  Result r = Run({"rm", "vpn", file, "--owner", "alice"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The tabs around bob tie the match to a whole column, so the text cannot match inside another
  // field.
  EXPECT_THAT(Rows(file), testing::ElementsAre(HasSubstr("\tbob\t"), HasSubstr("wiki\t")));
  // No --owner is needed now: with alice's gone, bob's is the one credential named vpn left.
  r = Run({"rm", "vpn", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Run({"rm", "wiki", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Removing the last credential leaves an empty list, not an empty or deleted file, so the file
  // is still well formed and check can count 0 in it.
  EXPECT_EQ(ReadAll(file), "<ArrayOfSSOCredential></ArrayOfSSOCredential>");
  EXPECT_EQ(Run({"check", file}).out, file + ": 0 credentials\n");
}

// A set that asks on the terminal first makes sure there is one credential
// to change, so that nobody types a secret for nothing.
TEST_F(EditCommandsTest, SetAsksOnTheTerminalOnlyWhenThereIsOneToChange) {
  const std::string file = Sample();
  {
    // With --match-owner bob there is exactly one match, so the tool goes on to ask. No field
    // option is given, which is what makes set ask for a value.
    TerminalSession terminal(_dir, SSOCRED_PATH, {"set", "vpn", file, "--match-owner", "bob"});
    ASSERT_TRUE(terminal.WaitFor("Value for vpn: ")) << terminal.Shown();
    terminal.Type("typed\n");
    ASSERT_TRUE(terminal.WaitFor("Repeat the value: ")) << terminal.Shown();
    terminal.Type("typed\n");
    const Result r = terminal.Finish();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Run({"show", "vpn", file, "--owner", "bob"}).out, "typed\n");
  }
  // Nothing is typed in this session: two credentials match, so the tool must end by itself. The
  // last check makes sure that no prompt was shown on the way.
  TerminalSession terminal(_dir, SSOCRED_PATH, {"set", "vpn", file});
  const Result r = terminal.Finish();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("2 credentials named \"vpn\""));
  EXPECT_EQ(terminal.Shown().find("Value for"), std::string::npos) << terminal.Shown();
}

// --- One credential per identity, and addressing by position --------------------

// The name, application type, application identifier and owner tell
// credentials apart: add refuses a second credential with all four, and set
// refuses to give a credential another's.
TEST_F(EditCommandsTest, AddAndSetKeepOneCredentialPerIdentity) {
  const std::string file = Sample();
  const std::string before = ReadAll(file);
  // The identity is that of credential 1 but the value is new, so this is not an exact duplicate.
  // The message therefore points to set, which is the command that can replace a value.
  Result r = Run({"add", file, "--name", "vpn", "--application-type", "web", "--application-id",
                  "portal", "--owner", "alice", "--password"},
                 "new-secret\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + file +
                       ": credential 1 is already named \"vpn\", owner \"alice\", application "
                       "identifier \"portal\", application type \"web\"; nothing added (use set "
                       "to change it)\n");
  EXPECT_EQ(ReadAll(file), before);
  {  // On a terminal, before the value is asked for.
    TerminalSession terminal(_dir, SSOCRED_PATH,
                             {"add", file, "--name", "vpn", "--application-type", "web",
                              "--application-id", "portal", "--owner", "alice"});
    r = terminal.Finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(": credential 1 is already named \"vpn\""));
    EXPECT_EQ(terminal.Shown().find("Value for"), std::string::npos) << terminal.Shown();
  }
  // The way it points to works, and show still finds the one.
  r = Run({"set", "vpn", file, "--match-owner", "alice"}, "new-secret\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Run({"show", "vpn", file, "--owner", "alice"}).out, "new-secret\n");

  // The set above has changed the file, so the two refusals below are compared with this newer
  // text rather than with `before`.
  const std::string changed = ReadAll(file);
  // Bob's credential would get alice's identity while its value and hidden flag still differ from
  // hers. That is enough for a refusal: the four identity fields decide, not the whole credential.
  r = Run({"set", "vpn", file, "--match-owner", "bob", "--owner", "alice"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + file +
                       ": the change gives credential 2 the name, application type, application "
                       "identifier and owner of credential 1; nothing changed\n");
  // A new name alone can cause the clash. Wiki already has type web, identifier portal and owner
  // alice, so as vpn it would match credential 1 in all four.
  r = Run({"set", "wiki", file, "--name", "vpn"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("gives credential 3 the name, application type, application "
                               "identifier and owner of credential 1"));
  EXPECT_EQ(ReadAll(file), changed);
}

// Fixture for files that hold several credentials with one identity. The file is written directly
// as XML because add refuses to create such a state.
class TwinsTest : public EditCommandsTest {
 protected:
  // vpn of alice twice (different values), wiki, and vpn of alice again, an
  // exact copy of the first: what older versions let add write.
  std::string Twins() {
    const std::string file = Path("twins.xml");
    // Name and value are the only parts that vary, so all credentials named vpn share their
    // identity and flags and can be told apart by value or position alone.
    const auto credential = [](const std::string& name, const std::string& value) {
      return "<SSOCredential name=\"" + name +
             "\" applicationType=\"web\" applicationID=\"portal\" owner=\"alice\">"
             "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
             "passwordState=\"true\"/>" +
             value + "</SSOCredential>";
    };
    // The positions used throughout these tests are 1 vpn "old", 2 vpn "new", 3 wiki "w" and 4 vpn
    // "old".
    WriteAll(file, "<ArrayOfSSOCredential>\n" + credential("vpn", "old") +
                       credential("vpn", "new") + credential("wiki", "w") +
                       credential("vpn", "old") + "</ArrayOfSSOCredential>");
    return file;
  }
};

// Credentials that no narrowing option tells apart are listed with their
// positions, and --position picks one for show, set and rm.
TEST_F(TwinsTest, AreListedWithTheirPositions) {
  const std::string file = Twins();
  // Show gives all the narrowing options and rm gives none, yet both must end in the same advice,
  // because narrowing further could not separate these credentials.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"show", "vpn", file, "--owner", "alice", "--application-id", "portal",
            "--application-type", "web"},
           {"rm", "vpn", file}}) {
    SCOPED_TRACE(arguments[0]);
    const Result r = Run(arguments);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = Lines(r.err);
    // The message, a header and three rows. The positions run 1, 2, 4 because they count
    // credentials in the file, not matches; wiki holds position 3. A number counted among the
    // matches would make --position act on the wrong credential.
    ASSERT_EQ(lines.size(), 5u) << r.err;
    EXPECT_THAT(lines[0], HasSubstr(": 3 credentials named \"vpn\""));
    EXPECT_THAT(lines[0], testing::EndsWith(" with the same application type, application "
                                            "identifier and owner; choose one with --position:"));
    EXPECT_THAT(lines[1], testing::StartsWith("POSITION\tNAME\t"));
    EXPECT_EQ(lines[2], "1\tvpn\tweb\tportal\talice\t\t\tyes\tno\t********");
    EXPECT_EQ(lines[3], "2\tvpn\tweb\tportal\talice\t\t\tyes\tno\t********");
    EXPECT_EQ(lines[4], "4\tvpn\tweb\tportal\talice\t\t\tyes\tno\t********");
  }
}

TEST_F(TwinsTest, PositionPicksOneForShowSetAndRm) {
  const std::string file = Twins();
  const std::string before = ReadAll(file);
  // show: FILE alone, or NAME FILE with the name checked, narrowing too.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* out;
    std::string error;
  } cases[] = {
      {{"show", "--position", "2", file}, 0, "new\n", ""},
      {{"show", "vpn", file, "--position", "2"}, 0, "new\n", ""},
      {{"show", "wiki", file, "--position", "3", "--owner", "alice"}, 0, "w\n", ""},
      {{"show", "--position=4", file, "--no-newline"}, 0, "old", ""},
      {{"show", "wiki", file, "--position", "2"},
       1,
       "",
       "ssocred: " + file + ": credential 2 is not the one named \"wiki\":\n"},
      {{"show", "vpn", file, "--position", "2", "--owner", "bob"},
       1,
       "",
       ": credential 2 is not the one named \"vpn\", owner \"bob\":"},
      {{"show", "--position", "5", file}, 1, "", ": no credential at position 5; it holds 4\n"},
      {{"show", "--position", "0", file}, 2, "", "--position"},
      {{"show", "--position", "1"},
       2,
       "",
       "ssocred: no FILE given, and SSOCRED_FILE is not set\nUsage: ssocred show"},
      {{"show", file},
       2,
       "",
       "ssocred: no FILE given, and SSOCRED_FILE is not set\nUsage: ssocred show"},
      {{"show"}, 2, "", "ssocred: NAME is required\nUsage: ssocred show"},
      {{"rm", "--position", "1"},
       2,
       "",
       "ssocred: no FILE given, and SSOCRED_FILE is not set\nUsage: ssocred rm"},
      {{"set", "--position", "7", file, "--owner", "x"},
       1,
       "",
       ": no credential at position 7; it holds 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    // Both mismatch rows ask for position 2, a vpn of alice, so the same masked line is expected.
    // The line feeds at its ends make sure it is a whole line with no position column in front.
    if (c.error.find("is not the one") != std::string::npos) {  // the credential there, masked
      EXPECT_THAT(r.err, HasSubstr("\nvpn\tweb\tportal\talice\t\t\tyes\tno\t********\n"));
    }
    EXPECT_EQ(ReadAll(file), before);
  }

  // set mends a twin: another owner, or a change of value only.
  Result r = Run({"set", "--position", "2", file, "--owner", "carol"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Run({"set", "vpn", file, "--position", "4", "--value-from-stdin"}, "older\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Rows(file), testing::ElementsAre("vpn\tweb\tportal\talice\t\t\tyes\tno\told",
                                               "vpn\tweb\tportal\tcarol\t\t\tyes\tno\tnew",
                                               "wiki\tweb\tportal\talice\t\t\tyes\tno\tw",
                                               "vpn\tweb\tportal\talice\t\t\tyes\tno\tolder"));
  // Position 2 has an identity of its own now, so name and owner find it without --position.
  EXPECT_EQ(Run({"show", "vpn", file, "--owner", "carol"}).out, "new\n");

  // Asked on the terminal, the prompt names the credential at the position.
  TerminalSession terminal(_dir, SSOCRED_PATH, {"set", "--position", "3", file});
  ASSERT_TRUE(terminal.WaitFor("Value for wiki: ")) << terminal.Shown();
  terminal.Type("typed\n");
  ASSERT_TRUE(terminal.WaitFor("Repeat the value: ")) << terminal.Shown();
  terminal.Type("typed\n");
  r = terminal.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Run({"show", "wiki", file}).out, "typed\n");
}

// rm --position removes that position, also when an equal credential comes
// before it: the order of the rest stays.
TEST_F(TwinsTest, RmAtAPositionKeepsTheOrderOfTheRest) {
  // Positions 1 and 4 are equal in every field, so the number of credentials left cannot tell
  // which one was removed; the order can. Removing 4 leaves old, new, w, and removing 1 leaves
  // new, w, old.
  const struct {
    const char* position;
    std::vector<std::string> values;  // left, in order
  } cases[] = {
      {"4", {"old", "new", "w"}},
      {"1", {"new", "w", "old"}},
      {"2", {"old", "w", "old"}},
      {"3", {"old", "new", "old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // The file is written anew for each case, since the previous rm has shifted the positions.
    const std::string file = Twins();
    const Result r = Run({"rm", "--position", c.position, file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> values;
    // The value is the last column, so it is what follows the last tab: a row ending in
    // "\tno\told" gives "old".
    for (const std::string& row : Rows(file)) values.push_back(row.substr(row.rfind('\t') + 1));
    EXPECT_EQ(values, c.values);
  }
  // Standard input to standard output, too.
  const std::string file = Twins();
  const Result r = Run({"rm", "--position", "4", "-"}, ReadAll(file));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The output is saved to a file so that Rows can list it through the tool, which also shows that
  // it can be read again.
  WriteAll(Path("out.xml"), r.out);
  EXPECT_EQ(Rows(Path("out.xml")).size(), 3u);
  EXPECT_THAT(Rows(Path("out.xml")).back(), testing::EndsWith("\tw"));
}

// dedupe says which credential went and which was kept, by position, never
// a value; past ten, how many more.
TEST_F(EditCommandsTest, DedupeSaysWhatItKept) {
  const std::string file = Path("copies.xml");
  std::string xml = "<ArrayOfSSOCredential>\n";
  const auto credential = [](const std::string& owner) {
    return "<SSOCredential name=\"vpn\" applicationType=\"web\" applicationID=\"portal\" owner=\"" +
           owner + "\">secret-" + owner + "</SSOCredential>";
  };
  xml += credential("a") + credential("b");
  // The originals are credentials 1 (a) and 2 (b), and copy number n lands at position n + 3. Even
  // copies repeat a and odd ones b, so copy 0 is credential 3, equal to 1, and copy 9 is
  // credential 12, equal to 2.
  for (int copy = 0; copy < 12; ++copy) xml += credential(copy % 2 ? "b" : "a");
  WriteAll(file, xml + "</ArrayOfSSOCredential>");
  const Result r = Run({"dedupe", file, "-o", Path("out.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  // Twelve copies are removed but ten are described: ten lines, one that says "2 more", and the
  // total make 12 lines. The tenth, at index 9, is about credential 12.
  ASSERT_EQ(lines.size(), 12u) << r.err;
  EXPECT_EQ(lines[0],
            "ssocred: " + file +
                ": removed credential 3, the same as credential 1 (kept): named \"vpn\", "
                "owner \"a\", application identifier \"portal\", application type \"web\"");
  EXPECT_THAT(lines[1], HasSubstr(": removed credential 4, the same as credential 2 (kept): "
                                  "named \"vpn\", owner \"b\""));
  EXPECT_THAT(lines[9], HasSubstr(": removed credential 12, the same as credential 2 (kept)"));
  EXPECT_EQ(lines[10], "ssocred: " + file + ": ... and 2 more");
  EXPECT_EQ(lines[11], "ssocred: removed 12 duplicates");
  // Both values start with "secret-", so this one search covers all the credentials in the file.
  EXPECT_EQ(r.err.find("secret"), std::string::npos);
  EXPECT_EQ(Rows(Path("out.xml")).size(), 2u);
}

// --- Generated values -----------------------------------------------------------

class GenerateTest : public EditCommandsTest {
 protected:
  // The value that add --generate with `options` stores; it is not printed.
  std::string Generated(std::vector<std::string> options) {
    const std::string file = Path("generated.xml");
    // Tests call this repeatedly with the same identity, which add would refuse if the earlier
    // file were still there.
    unlink(file.c_str());
    std::vector<std::string> arguments{
        "add", file,      "--name", "n",         "--application-type", "t", "--application-id",
        "i",   "--owner", "o",      "--generate"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The input is bait. If add read it in spite of --generate, the stored value would contain
    // spaces, which are in none of the character classes, and would have the wrong length.
    const Result r = Run(arguments, "not the value\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string value = Run({"show", "n", file}).out;
    // Show ends its output with a line feed that is not part of the value. The test for empty
    // output is needed because pop_back on an empty string is undefined, and a failed show prints
    // nothing.
    if (!value.empty()) value.pop_back();
    return value;
  }
};

// Returns the characters of `value` that are not in `characters`, in order and with repeats, so an
// empty result means that all of them are allowed. For example, "a1b" checked against the digits
// gives "ab".
std::string Only(const std::string& value, const std::string& characters) {
  std::string outside;
  for (char c : value) {
    if (characters.find(c) == std::string::npos) outside += c;
  }
  return outside;
}

constexpr char kLower[] = "abcdefghijklmnopqrstuvwxyz";
constexpr char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kDigits[] = "0123456789";
// The 32 ASCII punctuation characters, without the space. They include <, & and the quotes, which
// have a meaning in XML, so the generated values also test that storing and showing a value keeps
// such characters intact.
constexpr char kSymbols[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// The length and classes asked for, each class at least once.
TEST_F(GenerateTest, HasTheLengthAndClassesAskedFor) {
  const std::string all = std::string(kLower) + kUpper + kDigits + kSymbols;
  // Without --length a value has 24 characters, and without --characters all four classes are
  // used. Classes can be listed with commas or by repeating the option. The tightest rows are
  // length 4 with four classes and length 2 with two, where each class must appear exactly once.
  const struct {
    std::vector<std::string> options;
    std::size_t length;
    std::vector<std::string> classes;
  } cases[] = {
      {{}, 24, {kLower, kUpper, kDigits, kSymbols}},
      {{"--length", "64"}, 64, {kLower, kUpper, kDigits, kSymbols}},
      {{"--no-symbols"}, 24, {kLower, kUpper, kDigits}},
      {{"--characters", "digits", "--length", "6"}, 6, {kDigits}},
      {{"--characters=lower,symbols"}, 24, {kLower, kSymbols}},
      {{"--characters", "upper", "--characters", "digits", "--length", "2"}, 2, {kUpper, kDigits}},
      {{"--length", "4"}, 4, {kLower, kUpper, kDigits, kSymbols}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::string allowed;
    for (const std::string& characters : c.classes) allowed += characters;
    const std::string value = Generated(c.options);
    EXPECT_EQ(value.size(), c.length) << value;
    // Two checks are needed for the classes: this one finds characters from a class that was not
    // asked for, and the loop below finds a class that is absent.
    EXPECT_EQ(Only(value, allowed), "") << value;
    for (const std::string& characters : c.classes) {
      EXPECT_NE(value.find_first_of(characters), std::string::npos) << value << " " << characters;
    }
  }
  // Two runs with the same options must give different values. With 24 characters drawn from all
  // the classes, two equal results by chance are too unlikely to matter.
  EXPECT_NE(Generated({}), Generated({}));
}

TEST_F(GenerateTest, IsPrintedOnceOnlyWhenAsked) {
  const std::string file = Sample();
  Result r = Run({"set", "wiki", file, "--generate", "--print-value", "--no-symbols"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The 24 characters of the default length plus the line feed. Show prints its value in the same
  // form, so the two outputs can be compared directly.
  ASSERT_EQ(r.out.size(), 25u) << r.out;
  EXPECT_EQ(Run({"show", "wiki", file}).out, r.out);
  EXPECT_EQ(r.err, "");

  // Without --print-value the new secret appears nowhere in the output, so it has to be fetched
  // with show. Comparing it with bob-secret proves that it was replaced.
  r = Run({"set", "vpn", file, "--match-owner", "bob", "--generate"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string generated = Run({"show", "vpn", file, "--owner", "bob"}).out;
  EXPECT_EQ(generated.size(), 25u) << generated;
  EXPECT_NE(generated, "bob-secret\n");

  // On a terminal, nothing is asked and nothing shown.
  TerminalSession terminal(_dir, SSOCRED_PATH,
                           {"add", file, "--name", "new", "--application-type", "web",
                            "--application-id", "portal", "--owner", "alice", "--generate"});
  r = terminal.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string value = Run({"show", "new", file}).out;
  ASSERT_EQ(value.size(), 25u);
  EXPECT_EQ(terminal.Shown(), "");
  EXPECT_EQ(r.out, "");
}

TEST_F(GenerateTest, MistakesAreRefused) {
  const std::string file = Sample();
  const std::string before = ReadAll(file);
  const std::vector<std::string> add{
      "add", file,      "--name", "n", "--application-type", "t", "--application-id",
      "i",   "--owner", "o"};
  // `arguments` is taken by value, so the shared `add` words stay unchanged from one case to the
  // next.
  const auto with = [](std::vector<std::string> arguments, std::vector<std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  // Options that are wrong in themselves or together exit 2. Length 3 exits 1: it is an acceptable
  // length, but four classes are in use and each needs at least one character. Editing "-" sends
  // the resulting file to standard output, so a value printed there would be mixed into it.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* error;
  } cases[] = {
      {with(add, {"--generate", "--value-from-stdin"}), 2, "excludes"},
      {with(add, {"--generate", "--empty-value"}), 2, "excludes"},
      {with(add, {"--length", "8"}), 2, "requires --generate"},
      {with(add, {"--print-value"}), 2, "requires --generate"},
      {with(add, {"--generate", "--length", "0"}), 2, "--length"},
      {with(add, {"--generate", "--length", "4096"}), 2, "--length"},
      {with(add, {"--generate", "--characters", "emoji"}), 2, "--characters"},
      {with(add, {"--generate", "--characters", "digits", "--no-symbols"}), 2, "excludes"},
      {with(add, {"--generate", "--length", "3"}), 1,
       "ssocred: a generated value of 3 characters cannot hold one of each of the 4 character "
       "classes\n"},
      {{"set", "wiki", file, "--generate", "--value-from-stdin"}, 2, "excludes"},
      {{"set", "wiki", "-", "--generate", "--print-value"},
       2,
       "set -: standard output takes the file, so --print-value cannot print there"},
      {{"add", "-", "--name", "n", "--application-type", "t", "--application-id", "i", "--owner",
        "o", "--generate", "--print-value"},
       2,
       "add -: standard output takes the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const Result r = Run(c.arguments, before);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadAll(file), before);
  }
  // From standard input to standard output, a generated value needs no input.
  const Result r = Run({"add", "-", "--name", "n", "--application-type", "t", "--application-id",
                        "i", "--owner", "o", "--generate"},
                       before);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("name=\"n\""));
}

// --- Shell conventions ----------------------------------------------------------

// "-" is standard input; a command that edits it writes standard output, and
// one that would also read the value there is a usage error.
TEST_F(EditCommandsTest, DashIsStandardInputAndOutput) {
  const std::string file = Sample();
  const std::string text = ReadAll(file);
  Result r = Run({"rm", "wiki", "-"}, text);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WriteAll(Path("removed.xml"), r.out);
  EXPECT_EQ(Rows(Path("removed.xml")).size(), 2u);

  // Changing just a field needs no value, so standard input is free to carry the file. The add
  // below gets the same freedom from --empty-value.
  r = Run({"set", "wiki", "-", "--owner", "carol"}, text);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("name=\"wiki\" applicationType=\"web\" applicationID=\"portal\" "
                               "owner=\"carol\""));
  r = Run({"add", "-", "--name", "n", "--application-type", "t", "--application-id", "i", "--owner",
           "o", "--empty-value"},
          text);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WriteAll(Path("added.xml"), r.out);
  EXPECT_EQ(Rows(Path("added.xml")).size(), 4u);
  // All three edits worked on the text piped in, so the named file that the text came from must be
  // untouched.
  EXPECT_EQ(ReadAll(file), text);

  // Each of these would need standard input twice, for the file and for the value: add with no
  // option about the value, set told to read it, and set with no field, which changes the value by
  // default.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"add", "-", "--name", "n", "--application-type", "t",
                                              "--application-id", "i", "--owner", "o"},
                                             {"set", "wiki", "-", "--value-from-stdin"},
                                             {"set", "wiki", "-"}}) {
    SCOPED_TRACE(arguments[0]);
    r = Run(arguments, text);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(arguments[0] + " -: standard input holds the file"));
    EXPECT_THAT(r.err, HasSubstr("Usage: ssocred " + arguments[0]));
    EXPECT_EQ(r.out, "");
  }
}

// list and check take several files; list names each row's file then.
TEST_F(EditCommandsTest, ListAndCheckTakeSeveralFiles) {
  const std::string first = Sample();
  const std::string second = Path("second.xml");
  Add(second, "ftp", "dave", "f\n");
  Result r = Run({"list", first, second, "--tsv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // One header for both files, then the three rows of the first and the one row of the second, so
  // the second file's row is at index 4.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_THAT(lines[0], testing::StartsWith("FILE\tNAME\t"));
  EXPECT_EQ(lines[1], first + "\tvpn\tweb\tportal\talice\t\t\tyes\tno\t********");
  EXPECT_EQ(lines[4], second + "\tftp\tweb\tportal\tdave\t\t\tno\tno\t********");
  r = Run({"list", first, second, "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("{\"file\": \"" + second + "\", \"name\": \"ftp\""));
  EXPECT_EQ(Run({"list", first, "--tsv"}).out.find("FILE"), std::string::npos)
      << "one file: no FILE column";

  // A file that cannot be read is said, and the others are still listed.
  r = Run({"list", first, Path("missing.xml"), second, "--tsv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out).size(), 5u);
  EXPECT_EQ(r.err, "ssocred: " + Path("missing.xml") + ": no such file\n");

  // The start tag takes columns 1 to 22, so the comment begins at column 23, the place named in
  // the message. The file can be read, but its comment could not survive a rewrite by the tool,
  // and check counts that as a failure.
  WriteAll(Path("lossy.xml"), "<ArrayOfSSOCredential><!-- c --></ArrayOfSSOCredential>");
  // Standard input is reported under the name "-". The file with the problem still gets its count
  // on standard output, while the problem itself goes to standard error and makes the exit status
  // 1.
  r = Run({"check", first, "-", Path("lossy.xml")}, ReadAll(second));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            first + ": 3 credentials\n-: 1 credential\n" + Path("lossy.xml") + ": 0 credentials\n");
  EXPECT_EQ(r.err, Path("lossy.xml") + ":1:23: a comment would be lost\n");
  r = Run({"check", first, second});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(EditCommandsTest, AnUnknownCommandIsNamedWithTheClosest) {
  // Swapped or missing letters bring a suggestion, as "lsit" does for list. Words too far from any
  // command, such as "remove", must bring none: the whole line is compared, so an unwanted
  // suggestion would fail the test. A word after help is treated in the same way.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"lsit", "f.xml"}, "ssocred: unknown command 'lsit'; did you mean 'list'?"},
      {{"sohw"}, "ssocred: unknown command 'sohw'; did you mean 'show'?"},
      {{"chekc", "f.xml"}, "ssocred: unknown command 'chekc'; did you mean 'check'?"},
      {{"ad"}, "ssocred: unknown command 'ad'; did you mean 'add'?"},
      {{"remove"}, "ssocred: unknown command 'remove'"},
      {{"frobnicate"}, "ssocred: unknown command 'frobnicate'"},
      {{"x"}, "ssocred: unknown command 'x'"},
      {{"help", "lsit"}, "ssocred: unknown command 'lsit'; did you mean 'list'?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, 2);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], c.error);
    EXPECT_THAT(lines[1], testing::StartsWith("Usage: ssocred"));
  }
}

TEST_F(EditCommandsTest, HelpCommandIsTheCommandsHelp) {
  const Result all = Run({"--help"});
  ASSERT_EQ(all.exitCode, 0);
  EXPECT_EQ(Run({"help"}).out, all.out);
  // The help command and --help must print the same text for each of these commands, so that the
  // two ways of asking cannot drift apart. Help is in the list too, as it has a help text of its
  // own.
  for (const char* command :
       {"list", "check", "find", "dedupe", "format", "add", "show", "set", "rm", "help"}) {
    SCOPED_TRACE(command);
    const Result help = Run({"help", command});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out, Run({command, "--help"}).out);
    EXPECT_THAT(help.out, HasSubstr(std::string("Usage: ssocred ") + command));
  }
}

}  // namespace
