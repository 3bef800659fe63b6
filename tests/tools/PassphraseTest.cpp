// SPDX-License-Identifier: MIT
// Reading passphrases: the first line of a file or a descriptor, and the
// terminal prompt, typed through a pseudo-terminal in a child process.
#include "Passphrase.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "SodiumFaults.h"
#include "ToolProcess.h"

namespace ssocred {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

struct LineCase {
  const char* name;
  std::string input;
  const char* passphrase;  // null when refused
  const char* error;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

const std::string kLongest(kMaxPassphraseLength, 'k');

const LineCase kLineCases[] = {
    {"line_feed", "secret\n", "secret", ""},
    {"crlf", "secret\r\n", "secret", ""},
    {"no_line_feed", "secret", "secret", ""},
    {"only_the_first_line", "first\nsecond\n", "first", ""},
    {"spaces_kept", "  two words \t\n", "  two words \t", ""},
    {"inner_carriage_return_kept", "a\rb\n", "a\rb", ""},
    {"only_one_carriage_return_dropped", "a\r\r\n", "a\r", ""},
    {"longest", kLongest + "\n", kLongest.c_str(), ""},
    {"longest_with_crlf", kLongest + "\r\n", kLongest.c_str(), ""},
    {"empty_input", "", nullptr, "empty passphrase"},
    {"empty_line", "\nsecond\n", nullptr, "empty passphrase"},
    {"empty_crlf_line", "\r\n", nullptr, "empty passphrase"},
    {"one_byte_too_long", kLongest + "x\n", nullptr, "passphrase longer than 1024 bytes"},
    {"much_too_long", std::string(100000, 'y'), nullptr, "passphrase longer than 1024 bytes"},
};

class PassphraseLineTest : public testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/passphrase-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + _dir + "'").c_str()); }

  void Check(bool read, const Passphrase& passphrase, const std::string& error) {
    const LineCase& c = GetParam();
    if (c.passphrase) {
      EXPECT_TRUE(read) << error;
      EXPECT_EQ(passphrase.View(), c.passphrase);
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(error, c.error);
      EXPECT_TRUE(passphrase.Empty());
    }
  }

  std::string _dir;
};

TEST_P(PassphraseLineTest, FromFile) {
  const std::string path = _dir + "/passphrase";
  std::ofstream(path, std::ios::binary) << GetParam().input;
  Passphrase passphrase;
  ASSERT_TRUE(passphrase.Assign("previous"));
  std::string error;
  Check(ReadPassphraseFromFile(path, passphrase, error), passphrase, error);
}

TEST_P(PassphraseLineTest, FromDescriptor) {
  // A file rather than a pipe, so that the longest inputs need no writer.
  const std::string path = _dir + "/passphrase";
  std::ofstream(path, std::ios::binary) << GetParam().input;
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Passphrase passphrase;
  std::string error;
  Check(ReadPassphraseFromFd(fd, passphrase, error), passphrase, error);
  EXPECT_EQ(fcntl(fd, F_GETFD), 0) << "the descriptor stays open";
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Lines, PassphraseLineTest, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& line) {
                           return std::string(line.param.name);
                         });

TEST(PassphraseTest, DescriptorKeepsWhatFollowsTheLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "pass phrase\nthe credential value";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  Passphrase passphrase;
  std::string error;
  ASSERT_TRUE(ReadPassphraseFromFd(fds[0], passphrase, error)) << error;
  EXPECT_EQ(passphrase.View(), "pass phrase");
  char rest[64] = {};
  EXPECT_EQ(read(fds[0], rest, sizeof rest), 20);
  EXPECT_STREQ(rest, "the credential value");
  close(fds[0]);
}

TEST(PassphraseTest, UnreadableSourcesAreNamed) {
  Passphrase passphrase;
  std::string error;
  EXPECT_FALSE(ReadPassphraseFromFile("/nonexistent/passphrase", passphrase, error));
  EXPECT_EQ(error, "passphrase file /nonexistent/passphrase: No such file or directory");
  EXPECT_FALSE(ReadPassphraseFromFile("/tmp", passphrase, error));
  EXPECT_EQ(error, "passphrase file /tmp: Is a directory");
  const int closed = dup(0);
  close(closed);
  EXPECT_FALSE(ReadPassphraseFromFd(closed, passphrase, error));
  EXPECT_EQ(error, "passphrase descriptor " + std::to_string(closed) + ": Bad file descriptor");
  EXPECT_TRUE(passphrase.Empty());
}

TEST(PassphraseTest, LackOfGuardedMemoryFailsCleanly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "secret\n", 7), 7);
  Passphrase passphrase;
  std::string error;
  sodium_faults::FailAt(0);
  EXPECT_FALSE(ReadPassphraseFromFd(fds[0], passphrase, error));
  EXPECT_EQ(error, "out of memory");
  sodium_faults::FailAt(0);
  EXPECT_FALSE(passphrase.Assign("secret"));
  EXPECT_TRUE(passphrase.Empty());
  sodium_faults::Reset();
  ASSERT_TRUE(ReadPassphraseFromFd(fds[0], passphrase, error)) << "nothing was consumed";
  EXPECT_EQ(passphrase.View(), "secret");
  close(fds[0]);
  close(fds[1]);
}

// A child process whose controlling terminal is a new pseudo-terminal (forkpty
// runs setsid and makes the slave its controlling terminal), waiting in
// ReadPassphraseFromTerminal. The test types on the master side and reads
// what the terminal shows; the child reports its result through a pipe.
class TerminalPrompt : public tool_process::TerminalScreen {
 public:
  struct Options {
    bool confirm = false;
    int ignored = 0;  // a signal the child ignores before it asks
    // The prompt runs in a grandchild, in a foreground process group of its
    // own whose parent (the session leader) is in the same session, as under
    // a shell with job control: only there do stop signals stop it. The
    // session leader writes "[stopped PID]" to the terminal when it stops.
    bool jobControl = false;
  };

  explicit TerminalPrompt(const Options& options) {
    int results[2];
    if (pipe(results) != 0) return;
    _child = forkpty(&_master, nullptr, nullptr, nullptr);
    if (_child == 0) {
      close(results[0]);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would dump one
      // Default dispositions, whatever the test inherited: a shell without job
      // control starts background commands with SIGINT and SIGQUIT ignored.
      for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) {
        signal(number, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (options.ignored) signal(options.ignored, SIG_IGN);
      if (!options.jobControl) PromptAndReport(options.confirm, results[1]);
      const pid_t prompt = fork();
      if (prompt == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);  // taking the terminal from the background
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
        PromptAndReport(options.confirm, results[1]);
      }
      close(results[1]);
      int status = 0;
      while (waitpid(prompt, &status, WUNTRACED) == prompt && WIFSTOPPED(status)) {
        std::printf("[stopped %d]", static_cast<int>(prompt));
        std::fflush(stdout);
      }
      _exit(0);
    }
    close(results[1]);
    _results = results[0];
  }

  // The child's side: asks, then reports what it read, or its error, and
  // whether echo is on afterwards.
  [[noreturn]] static void PromptAndReport(bool confirm, int results) {
    Passphrase passphrase;
    std::string error;
    const bool read =
        ReadPassphraseFromTerminal("Passphrase for f.xml: ", confirm, passphrase, error);
    termios after;
    tcgetattr(STDIN_FILENO, &after);
    std::string report = read ? "ok:" + std::string(passphrase.View()) : "error:" + error;
    report += (after.c_lflag & ECHO) ? "|echo on" : "|echo off";
    const ssize_t written = write(results, report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }

  ~TerminalPrompt() {
    if (_child > 0 && !_reaped) {
      kill(_child, SIGKILL);
      waitpid(_child, nullptr, 0);
    }
    if (_results >= 0) close(_results);
  }

  bool Started() const { return _child > 0 && _master >= 0; }

  void Signal(int number) { kill(_child, number); }

  // The child's report, once it has exited.
  std::string Report() {
    std::string report;
    char buffer[256];
    pollfd wait{_results, POLLIN, 0};
    while (poll(&wait, 1, 10000) == 1) {
      const ssize_t got = read(_results, buffer, sizeof buffer);
      if (got <= 0) break;
      report.append(buffer, static_cast<std::size_t>(got));
    }
    Reap();
    while (ReadShown(0)) {
    }
    return report;
  }

  int Reap() {
    if (!_reaped) {
      waitpid(_child, &_status, 0);
      _reaped = true;
    }
    return _status;
  }

 private:
  pid_t _child = -1;
  int _results = -1;
  int _status = 0;
  bool _reaped = false;
};

TEST(TerminalPromptTest, ReadsWithEchoOffAndRestoresIt) {
  TerminalPrompt prompt({});
  ASSERT_TRUE(prompt.Started());
  ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: "));
  EXPECT_FALSE(prompt.EchoOn());
  prompt.Type("correct horse\n");
  EXPECT_EQ(prompt.Report(), "ok:correct horse|echo on");
  EXPECT_EQ(prompt.Shown().find("correct"), std::string::npos) << prompt.Shown();
  EXPECT_TRUE(WIFEXITED(prompt.Reap()) && WEXITSTATUS(prompt.Reap()) == 0);
}

TEST(TerminalPromptTest, ConfirmsByAskingTwice) {
  TerminalPrompt prompt({true});
  ASSERT_TRUE(prompt.Started());
  ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: "));
  prompt.Type("correct horse\n");
  ASSERT_TRUE(prompt.WaitFor("Repeat the passphrase: "));
  EXPECT_FALSE(prompt.EchoOn());
  prompt.Type("correct horse\n");
  EXPECT_EQ(prompt.Report(), "ok:correct horse|echo on");
  EXPECT_EQ(prompt.Shown().find("correct"), std::string::npos) << prompt.Shown();
}

TEST(TerminalPromptTest, RefusesAMismatch) {
  TerminalPrompt prompt({true});
  ASSERT_TRUE(prompt.Started());
  ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: "));
  prompt.Type("correct horse\n");
  ASSERT_TRUE(prompt.WaitFor("Repeat the passphrase: "));
  prompt.Type("correct hose\n");
  EXPECT_EQ(prompt.Report(), "error:passphrases do not match|echo on");
}

TEST(TerminalPromptTest, RefusesAnEmptyLineAndEndOfInput) {
  for (const char* keys : {"\n", "\x04"}) {
    TerminalPrompt prompt({});
    ASSERT_TRUE(prompt.Started());
    ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: "));
    prompt.Type(keys);
    EXPECT_EQ(prompt.Report(), "error:empty passphrase|echo on");
  }
}

// A signal while the prompt waits ends the process as it would have without
// the prompt, but the terminal gets its echo back first.
TEST(TerminalPromptTest, SignalsRestoreEchoAndStillEndTheProcess) {
  const struct {
    const char* name;
    const char* keys;  // typed, or null to send `signal` with kill()
    int signal;
  } cases[] = {
      {"Ctrl-C", "\x03", SIGINT},
      {"Ctrl-\\", "\x1c", SIGQUIT},
      {"SIGTERM", nullptr, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalPrompt prompt({});
    ASSERT_TRUE(prompt.Started());
    ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: "));
    ASSERT_FALSE(prompt.EchoOn());
    if (c.keys) {
      // Typed keys reach the line discipline in order, so the half-typed
      // passphrase is read with echo off before the signal key restores it.
      // A kill() has no such order with typing, so nothing is typed then.
      prompt.Type(std::string("half typed") + c.keys);
    } else {
      prompt.Signal(c.signal);
    }
    const int status = prompt.Reap();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_TRUE(prompt.EchoOn());
    EXPECT_EQ(prompt.Report(), "") << "the child ended in the prompt";
    EXPECT_EQ(prompt.Shown().find("half"), std::string::npos) << prompt.Shown();
  }
}

// Ctrl-Z stops the process with echo back on, as a shell expects of a
// stopped job; once continued, it asks again with echo off.
TEST(TerminalPromptTest, CtrlZRestoresEchoAndAsksAgainOnContinuing) {
  TerminalPrompt prompt({false, 0, true});
  ASSERT_TRUE(prompt.Started());
  ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: "));
  EXPECT_FALSE(prompt.EchoOn());
  prompt.Type("half typed\x1a");
  ASSERT_TRUE(prompt.WaitFor("]"));
  const std::size_t stopped = prompt.Shown().find("[stopped ");
  ASSERT_NE(stopped, std::string::npos) << prompt.Shown();
  const pid_t child = std::atoi(prompt.Shown().c_str() + stopped + 9);
  EXPECT_TRUE(prompt.EchoOn());

  const std::size_t continued = prompt.Shown().size();
  kill(child, SIGCONT);
  ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: ", continued)) << prompt.Shown();
  EXPECT_FALSE(prompt.EchoOn());
  prompt.Type("correct horse\n");
  EXPECT_EQ(prompt.Report(), "ok:correct horse|echo on");
  EXPECT_EQ(prompt.Shown().find("half"), std::string::npos) << prompt.Shown();
  EXPECT_EQ(prompt.Shown().find("correct"), std::string::npos) << prompt.Shown();
}

TEST(TerminalPromptTest, KeepsAnIgnoredSignalIgnored) {
  // SIGINT ignored before the prompt (as for a command started in the
  // background by a shell): Ctrl-C neither ends the child nor stops the read.
  TerminalPrompt prompt({false, SIGINT});
  ASSERT_TRUE(prompt.Started());
  ASSERT_TRUE(prompt.WaitFor("Passphrase for f.xml: "));
  prompt.Type("\x03");
  prompt.Type("after\n");
  EXPECT_EQ(prompt.Report(), "ok:after|echo on");
}

TEST(TerminalPromptTest, FailsWithoutATerminal) {
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    Passphrase passphrase;
    std::string error;
    const bool read = ReadPassphraseFromTerminal("Passphrase: ", false, passphrase, error);
    const std::string report = read ? "read" : error;
    _exit(write(results[1], report.data(), report.size()) > 0 ? 0 : 1);
  }
  close(results[1]);
  char buffer[256] = {};
  const ssize_t got = read(results[0], buffer, sizeof buffer - 1);
  close(results[0]);
  waitpid(child, nullptr, 0);
  ASSERT_GT(got, 0);
  EXPECT_THAT(buffer, StartsWith("no terminal to ask for the passphrase on (/dev/tty: "));
}

}  // namespace
}  // namespace ssocred
