// SPDX-License-Identifier: MIT
// Runs a program (by default the tool) as a child process in a temporary
// folder that a test owns: its standard input from a string or a file, its
// output and errors captured, its standard output a file, closed, full or a
// pseudo-terminal, with limits, as another user, in a session of its own; or
// with a pseudo-terminal as its controlling terminal and standard input, for
// a test to type on.
#ifndef TESTS_TOOLS_TOOL_PROCESS_H
#define TESTS_TOOLS_TOOL_PROCESS_H

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tool_process {

struct Result {
  int exitCode = -1;  // -1 when the child did not exit normally
  int signal = 0;     // the signal that ended it, if one did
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

// Whether user uid:gid (in no other group) may read `path`, asked as that
// user.
inline bool UserCanRead(const std::string& path, uid_t uid, gid_t gid) {
  const pid_t child = fork();
  if (child == 0) {
    const bool can = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 &&
                     access(path.c_str(), R_OK) == 0;
    _exit(can ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The shared libraries that the loader finds for `program`, as ldd lists
// them: the name it looks for, and the file it loads.
inline std::vector<std::pair<std::string, std::string>> SharedLibraries(
    const std::string& program) {
  std::vector<std::pair<std::string, std::string>> libraries;
  FILE* listing = popen(("ldd '" + program + "'").c_str(), "r");
  if (!listing) return libraries;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, listing)) > 0;) text.append(buffer, n);
  pclose(listing);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // "\tlibX.so.0 => /path/libX.so.0 (0x...)"
    const std::size_t arrow = line.find(" => /");
    if (arrow == std::string::npos) continue;
    const std::size_t start = line.find_first_not_of(" \t");
    const std::size_t end = line.find(" (", arrow);
    libraries.emplace_back(
        line.substr(start, arrow - start),
        line.substr(arrow + 4, end == std::string::npos ? end : end - arrow - 4));
  }
  return libraries;
}

// Copies `program` into `folder` (made, mode 0755) for user uid:gid, who
// may not reach the build (a checkout in a private folder, or under /root),
// with each shared library it loads that the user cannot read; the copy
// finds them with LD_LIBRARY_PATH=folder. False, saying why, on failure.
inline bool CopyToolForUser(const std::string& program, const std::string& folder, uid_t uid,
                            gid_t gid, std::string& why) {
  if (mkdir(folder.c_str(), 0755) != 0 || chmod(folder.c_str(), 0755) != 0) {
    why = folder + ": " + std::strerror(errno);
    return false;
  }
  const auto copy = [&](const std::string& from, const std::string& name) {
    const std::string to = folder + "/" + name;
    WriteAll(to, ReadAll(from));
    if (chmod(to.c_str(), 0755) == 0) return true;
    why = to + ": " + std::strerror(errno);
    return false;
  };
  const std::string base = program.substr(program.rfind('/') + 1);
  if (!copy(program, base)) return false;
  for (const auto& [soname, path] : SharedLibraries(program)) {
    if (!UserCanRead(path, uid, gid) && !copy(path, soname)) return false;
  }
  return true;
}

// How a program runs, beyond its arguments.
struct RunOptions {
  std::string input;      // on standard input
  std::string stdinPath;  // standard input from this file instead
  // Standard output captured in a file, closed, /dev/full, or a
  // pseudo-terminal in raw mode (so that the output arrives unchanged).
  enum class Output { kCaptured, kClosed, kFull, kTerminal } output = Output::kCaptured;
  long fileSizeLimit = -1;               // writes beyond this many bytes fail (EFBIG)
  long addressSpaceLimit = -1;           // allocations beyond this fail
  std::vector<std::string> environment;  // NAME=value pairs added to it
  bool asUser = false;                   // run as uid:gid below instead of root
  uid_t uid = 0;
  gid_t gid = 0;
  bool ownSession = false;                 // a session of its own: no controlling terminal
  std::optional<std::string> descriptor3;  // descriptor 3 a pipe holding these bytes
  // Looked up in PATH when it has no slash; empty: the tool under test.
  std::string program;
};

class ToolProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ssocred-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + _dir + "'").c_str()); }

  std::string Path(const std::string& name) const { return _dir + "/" + name; }

  // Starts the program with `arguments`, its output and errors captured in
  // files of the test's folder until Finish; `tag` keeps the files of runs
  // at the same time apart. Exit code 127: the program could not be run.
  pid_t Start(std::vector<std::string> arguments, const RunOptions& options,
              const std::string& tag = "") {
    if (options.output == RunOptions::Output::kTerminal) {
      ADD_FAILURE() << "a run on a terminal is had with Run";
      return -1;
    }
    return Launch(std::move(arguments), options, tag, -1, -1);
  }

  // Waits for the child started with `tag`; its status, output and errors.
  Result Finish(pid_t child, const std::string& tag = "") {
    int status = 0;
    waitpid(child, &status, 0);
    Result result = Ended(status);
    result.out = ReadAll(Path(".stdout" + tag));
    Collect(result, tag);
    return result;
  }

  Result Run(std::vector<std::string> arguments, const RunOptions& options) {
    if (options.output != RunOptions::Output::kTerminal) {
      return Finish(Start(std::move(arguments), options));
    }
    // The parent holds both ends of the terminal until the child has exited,
    // so that reading never depends on when the child opens or closes its end.
    int slave = -1;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        (slave = open(ptsname(master), O_RDWR | O_NOCTTY)) < 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    termios mode;
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    const pid_t child = Launch(std::move(arguments), options, "", master, slave);
    // Read while the child runs, then what it left in the terminal.
    std::string shown;
    int status = 0;
    bool exited = false;
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, exited ? 0 : 20) > 0 && (ready.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (exited) break;
      exited = waitpid(child, &status, WNOHANG) == child;
    }
    close(slave);
    close(master);
    Result result = Ended(status);
    result.out = shown;
    Collect(result, "");
    return result;
  }

  // Runs `program` with `arguments` and `input` on standard input; with
  // `terminal`, standard output is a pseudo-terminal.
  Result RunProgram(const std::string& program, std::vector<std::string> arguments,
                    const std::string& input = "", bool terminal = false) {
    RunOptions options;
    options.program = program;
    options.input = input;
    if (terminal) options.output = RunOptions::Output::kTerminal;
    return Run(std::move(arguments), options);
  }

  std::string _dir;

 private:
  pid_t Launch(std::vector<std::string> arguments, const RunOptions& options,
               const std::string& tag, int master, int slave) {
    std::string program = options.program;
#if defined(SSOCRED_PATH)
    if (program.empty()) program = SSOCRED_PATH;
#endif
    const std::string in = Path(".stdin" + tag), out = Path(".stdout" + tag),
                      err = Path(".stderr" + tag);
    if (options.stdinPath.empty()) WriteAll(in, options.input);
    const std::string inPath = options.stdinPath.empty() ? in : options.stdinPath;
    int pipeFds[2] = {-1, -1};
    if (options.descriptor3) {
      const std::string& bytes = *options.descriptor3;
      EXPECT_EQ(pipe(pipeFds), 0);
      EXPECT_EQ(write(pipeFds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(pipeFds[1]);
    }
    const pid_t child = fork();
    if (child == 0) {
      if (options.ownSession) setsid();
      const int fdIn = open(inPath.c_str(), O_RDONLY);
      const int fdOut = slave >= 0 ? slave : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fdIn, 0);
      dup2(fdOut, 1);
      dup2(fdErr, 2);
      close(fdIn);
      close(fdOut);
      close(fdErr);
      if (master >= 0) close(master);
      if (options.descriptor3) dup2(pipeFds[0], 3);
      if (options.output == RunOptions::Output::kClosed) close(1);
      if (options.output == RunOptions::Output::kFull) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        close(full);
      }
      if (options.fileSizeLimit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                           static_cast<rlim_t>(options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.addressSpaceLimit >= 0) {
        const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                           static_cast<rlim_t>(options.addressSpaceLimit)};
        setrlimit(RLIMIT_AS, &limit);
      }
      if (options.asUser &&
          (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0)) {
        _exit(126);
      }
      // The caller's default file never reaches a test's run.
      unsetenv("SSOCRED_FILE");
      for (const std::string& variable : options.environment) putenv(strdup(variable.c_str()));
      alarm(120);  // a run that hangs fails instead of stopping the tests
      std::vector<char*> argv{program.data()};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(program.c_str(), argv.data());
      _exit(127);
    }
    if (options.descriptor3) close(pipeFds[0]);
    return child;
  }

  static Result Ended(int status) {
    Result result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
  }

  // Reads the errors of the run with `tag`, and removes its files, which are
  // not the test's.
  void Collect(Result& result, const std::string& tag) {
    result.err = ReadAll(Path(".stderr" + tag));
    for (const char* stream : {".stdin", ".stdout", ".stderr"}) {
      std::remove(Path(stream + tag).c_str());
    }
  }
};

// The master side of a pseudo-terminal: what the terminal shows, and keys
// typed on it.
class TerminalScreen {
 public:
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Reads what the terminal shows until it holds `text`, from offset `from`
  // on; false after 20 s or once the program has gone.
  bool WaitFor(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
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
      unsetenv("SSOCRED_FILE");
      alarm(60);  // a prompt nobody answers fails instead of hanging
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(program.c_str(), argv.data());
      _exit(127);
    }
  }
#if defined(SSOCRED_PATH)
  // The tool under test.
  TerminalSession(const std::string& dir, std::vector<std::string> arguments)
      : TerminalSession(dir, SSOCRED_PATH, std::move(arguments)) {}
#endif
  ~TerminalSession() {
    if (_child > 0 && !_reaped) {
      kill(_child, SIGKILL);
      waitpid(_child, nullptr, 0);
    }
    std::remove(_out.c_str());
    std::remove(_err.c_str());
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
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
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
