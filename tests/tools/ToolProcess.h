// SPDX-License-Identifier: MIT
// Runs a program as a child process in a temporary folder that a test owns:
// its standard input from a string, its output and errors captured, its
// standard output a file or a pseudo-terminal; or with a pseudo-terminal as
// its controlling terminal and standard input, for a test to type on.
#ifndef TESTS_TOOLS_TOOL_PROCESS_H
#define TESTS_TOOLS_TOOL_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tool_process {

struct Result {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ToolProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ssocred-output-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + _dir + "'").c_str()); }

  std::string Path(const std::string& name) const { return _dir + "/" + name; }

  // Runs `program` (looked up in PATH when it has no slash) with `arguments`
  // and `input` on standard input. With `terminal`, standard output is a
  // pseudo-terminal in raw mode, so that the output arrives unchanged.
  // Exit code 127: the program could not be run.
  Result RunProgram(const std::string& program, std::vector<std::string> arguments,
                    const std::string& input = "", bool terminal = false) {
    const std::string in = Path(".stdin"), out = Path(".stdout"), err = Path(".stderr");
    WriteAll(in, input);
    // The parent holds both ends of the terminal until the child has exited,
    // so that reading never depends on when the child opens or closes its end.
    int master = -1, slave = -1;
    if (terminal) {
      master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
          (slave = open(ptsname(master), O_RDWR | O_NOCTTY)) < 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
      }
      termios mode;
      tcgetattr(slave, &mode);
      cfmakeraw(&mode);
      tcsetattr(slave, TCSANOW, &mode);
    }
    const pid_t child = fork();
    if (child == 0) {
      const int fdIn = open(in.c_str(), O_RDONLY);
      const int fdOut = terminal ? slave : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fdIn, 0);
      dup2(fdOut, 1);
      dup2(fdErr, 2);
      if (terminal) close(master);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(program.c_str(), argv.data());
      _exit(127);
    }
    Result result;
    int status = 0;
    if (terminal) {
      // Read while the child runs, then what it left in the terminal.
      bool exited = false;
      for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, exited ? 0 : 20) > 0 && (ready.revents & POLLIN)) {
          char buffer[4096];
          const ssize_t n = read(master, buffer, sizeof buffer);
          if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (exited) break;
        exited = waitpid(child, &status, WNOHANG) == child;
      }
      close(slave);
      close(master);
    } else {
      waitpid(child, &status, 0);
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!terminal) result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
  }

  std::string _dir;
};

// The master side of a pseudo-terminal: what the terminal shows, and keys
// typed on it.
class TerminalScreen {
 public:
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Reads what the terminal shows until it holds `text`, from offset `from`
  // on; false after 10 s or once the program has gone.
  bool WaitFor(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (_shown.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadShown(100)) return false;
    }
    return true;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  bool EchoOn() {
    termios settings;
    EXPECT_EQ(tcgetattr(_master, &settings), 0);
    return settings.c_lflag & ECHO;
  }

  const std::string& Shown() const { return _shown; }

 protected:
  TerminalScreen() = default;
  ~TerminalScreen() {
    if (_master >= 0) close(_master);
  }

  // Adds what the terminal shows within `timeoutMs` to Shown(); false once
  // the program has gone (EIO), or when nothing came and no wait was asked.
  bool ReadShown(int timeoutMs) {
    pollfd wait{_master, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) != 1) return timeoutMs > 0;
    char buffer[256];
    const ssize_t got = read(_master, buffer, sizeof buffer);
    if (got <= 0) return false;
    _shown.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int _master = -1;
  std::string _shown;
};

// A program whose controlling terminal and standard input are a new
// pseudo-terminal, in the mode a shell leaves it (echo on, lines edited),
// and whose standard output and errors go to files in `dir`. The test types
// on the terminal and reads what it shows.
class TerminalSession : public TerminalScreen {
 public:
  TerminalSession(const std::string& dir, const std::string& program,
                  std::vector<std::string> arguments)
      : _out(dir + "/.terminal-stdout"), _err(dir + "/.terminal-stderr") {
    _child = forkpty(&_master, nullptr, nullptr, nullptr);
    if (_child == 0) {
      for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) {
        signal(number, SIG_DFL);
      }
      const int fdOut = open(_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fdErr = open(_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fdOut, 1);
      dup2(fdErr, 2);
      alarm(60);  // a prompt nobody answers fails instead of hanging
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~TerminalSession() {
    if (_child > 0 && !_reaped) {
      kill(_child, SIGKILL);
      waitpid(_child, nullptr, 0);
    }
  }

  bool Started() const { return _child > 0 && _master >= 0; }

  // Waits for the program to end; its status, output and errors.
  Result Finish() {
    Result result;
    int status = 0;
    while (!_reaped) {
      ReadShown(20);
      if (waitpid(_child, &status, WNOHANG) == _child) _reaped = true;
    }
    while (ReadShown(0)) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadAll(_out);
    result.err = ReadAll(_err);
    return result;
  }

 private:
  std::string _out, _err;
  pid_t _child = -1;
  bool _reaped = false;
};

}  // namespace tool_process

#endif  // TESTS_TOOLS_TOOL_PROCESS_H
