// SPDX-License-Identifier: MIT
// What ssocred leaves of a secret outside the file, run as a process: no
// core dump and no readable memory from the start, no value left in its
// memory at exit, no temporary copy left by a writer killed mid-write (and
// the ones an older or fallback writer left removed and reported), the lock
// file's mode and the messages of a failed write.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Sealed.h"
#include "SealedFixture.h"
#include "ToolProcess.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using tool_process::ReadAll;
using tool_process::Result;
using tool_process::RunOptions;
using tool_process::WriteAll;

using tool_test::kPassphrase;
using tool_test::Sealed;
// Every value of the fixtures starts with it; nothing else the tool handles
// holds it.
constexpr char kMarker[] = "zqMARKvalue";

std::string CredentialText(const std::string& name, const std::string& value) {
  return "<SSOCredential name=\"" + name +
         "\" applicationType=\"t\" applicationID=\"i\" owner=\"o\"><SSOCredentialDescriptor "
         "name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" passwordState=\"true\"/>" +
         value + "</SSOCredential>";
}

// `count` credentials n1..nCOUNT whose values start with kMarker.
std::string MarkedArray(int count, std::size_t padding = 20) {
  std::string text = "<ArrayOfSSOCredential>";
  for (int i = 1; i <= count; ++i) {
    text += "\n" + CredentialText("n" + std::to_string(i),
                                  kMarker + std::to_string(i) + "-" + std::string(padding, 'v'));
  }
  return text + "</ArrayOfSSOCredential>";
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* folder = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
  }
  return names;
}

// The temporary files of any writer of any file in `dir`, old name or new.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : FilesIn(dir)) {
    if (name.find("ssocred-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// A line "KEY N" of the probe's report; -2 when missing.
long Reported(const std::string& report, const std::string& key) {
  for (const std::string& line : tool_process::Lines(report)) {
    if (line.rfind(key + " ", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -2;
}

class HygieneTest : public tool_process::ToolProcessTest {
 protected:
  void SetUp() override {
    ToolProcessTest::SetUp();
    _passphraseFile = Path("passphrase");
    WriteAll(_passphraseFile, std::string(kPassphrase) + "\n");
  }

  // Runs the tool with the probe preloaded: with `marker`, it counts it in
  // the tool's memory at exit; with `noTmpfile`, the folder does not allow
  // O_TMPFILE.
  Result Probed(std::vector<std::string> arguments, const std::string& input, bool noTmpfile,
                std::string* report = nullptr) {
    RunOptions options;
    options.input = input;
    options.ownSession = true;
    options.environment = {std::string("LD_PRELOAD=") + PROCESS_PROBE_PATH,
                           "SSOCRED_PROBE_REPORT=" + Path(".report"),
                           std::string("SSOCRED_PROBE_MARKER=") + kMarker};
    if (noTmpfile) options.environment.push_back("SSOCRED_PROBE_NO_TMPFILE=1");
    const Result r = Run(std::move(arguments), options);
    if (report) *report = ReadAll(Path(".report"));
    std::remove(Path(".report").c_str());
    return r;
  }

  std::string _passphraseFile;
};

// --- Core dumps and dumpability ----------------------------------------------------

// The tool at its passphrase prompt on a pseudo-terminal, started in `dir`
// with no limit on the core size, as uid:gid when `asOther`.
class PromptedTool : public tool_process::TerminalScreen {
 public:
  // `program` is the tool, or a copy of it (CopyToolForUser) that finds its
  // libraries in its own folder.
  PromptedTool(const std::string& dir, std::vector<std::string> arguments, bool asOther, uid_t uid,
               gid_t gid, std::string program = SSOCRED_PATH) {
    _child = forkpty(&_master, nullptr, nullptr, nullptr);
    if (_child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      rlimit core{RLIM_INFINITY, RLIM_INFINITY};
      if (setrlimit(RLIMIT_CORE, &core) != 0) {
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
      }
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (asOther && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
        _exit(126);
      }
      if (program != SSOCRED_PATH) {
        setenv("LD_LIBRARY_PATH", program.substr(0, program.rfind('/')).c_str(), 1);
      }
      alarm(60);
      std::vector<char*> argv{program.data()};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~PromptedTool() {
    if (_child > 0 && !_reaped) {
      kill(_child, SIGKILL);
      waitpid(_child, nullptr, 0);
    }
  }
  PromptedTool(const PromptedTool&) = delete;
  PromptedTool& operator=(const PromptedTool&) = delete;

  pid_t pid() const { return _child; }

  // Sends `signal` and waits for the end; the wait status.
  int KillWith(int signal) {
    kill(_child, signal);
    int status = 0;
    waitpid(_child, &status, 0);
    _reaped = true;
    return status;
  }

 private:
  pid_t _child = -1;
  bool _reaped = false;
};

// The soft and hard "Max core file size" of /proc/PID/limits.
std::string CoreLimits(pid_t pid) {
  for (const std::string& line :
       tool_process::Lines(ReadAll("/proc/" + std::to_string(pid) + "/limits"))) {
    if (line.rfind("Max core file size", 0) == 0) {
      std::istringstream fields(line.substr(std::strlen("Max core file size")));
      std::string soft, hard;
      fields >> soft >> hard;
      return soft + " " + hard;
    }
  }
  return "";
}

// While the tool waits for a passphrase, started with no core size limit:
// its core size limit is 0, and it is not dumpable, so that its /proc files
// belong to root rather than its user and no other process of the user may
// read its memory. As root the tool runs as another user, whose files would
// otherwise be its own.
TEST_F(HygieneTest, CoreDumpsAreOffAndMemoryClosedFromTheStart) {
  const std::string file = Path("c.xml");
  WriteAll(file, Sealed(MarkedArray(3)));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chmod(_dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  }
  const uid_t user = root ? 65534 : geteuid();
  const gid_t group = root ? 65534 : getegid();
  std::string program = SSOCRED_PATH, why;
  if (root) {
    ASSERT_TRUE(tool_process::CopyToolForUser(SSOCRED_PATH, Path("bin"), user, group, why)) << why;
    program = Path("bin") + "/ssocred";
  }
  PromptedTool tool(_dir, {"list", file}, root, user, group, program);
  ASSERT_GT(tool.pid(), 0);
  ASSERT_TRUE(tool.WaitFor("Passphrase for " + file + ": ")) << tool.Shown();

  EXPECT_EQ(CoreLimits(tool.pid()), "0 0");
  struct stat status;
  ASSERT_EQ(stat(("/proc/" + std::to_string(tool.pid()) + "/status").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u) << "the tool's /proc files belong to its user " << user
                               << ": it is dumpable";
  tool.KillWith(SIGKILL);

#if !defined(SSOCRED_SANITIZED)
  // From inside, to the end (under the sanitizers the probe's scan would
  // read their shadow memory).
  std::string report;
  const Result r =
      Probed({"check", file, "--passphrase-file", _passphraseFile}, "", false, &report);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Reported(report, "dumpable"), 0) << report;
  EXPECT_EQ(Reported(report, "core"), 0) << report;
#endif
}

// Killed by a signal whose default action dumps core, at the prompt of an
// encrypted file, the tool writes no core, where core_pattern names a file
// in the process's folder.
TEST_F(HygieneTest, AKilledToolLeavesNoCore) {
  const std::string pattern = ReadAll("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
    GTEST_SKIP() << "core_pattern does not write into the process's folder: " << pattern;
  }
  const std::string file = Path("c.xml");
  WriteAll(file, Sealed(MarkedArray(3)));
  std::vector<int> signals = {SIGABRT, SIGQUIT};
#if !defined(SSOCRED_SANITIZED)
  signals.push_back(SIGSEGV);  // the sanitizer catches it, reports, and exits
#endif
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    PromptedTool tool(_dir, {"list", file, "--show-secrets"}, false, 0, 0);
    ASSERT_TRUE(tool.WaitFor("Passphrase for " + file + ": ")) << tool.Shown();
    const int status = tool.KillWith(signal);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(WCOREDUMP(status));
    for (const std::string& name : FilesIn(_dir)) {
      EXPECT_NE(name.rfind("core", 0), 0u) << "a core file: " << name;
    }
  }
}

// --- Freed memory ------------------------------------------------------------------

struct ScanCase {
  const char* name;
  bool encrypted;
  std::vector<std::string> arguments;  // FILE stands for the file
  std::string input;
  int status;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class HeapScanTest : public HygieneTest, public testing::WithParamInterface<ScanCase> {};

// At exit no value of the file is left anywhere in the tool's writable
// memory but its stack: every block that held one was zeroed when freed.
// Reading, printing every value, and rewriting the file, plain or encrypted.
TEST_P(HeapScanTest, NoValueIsLeftInMemoryAtExit) {
#if defined(SSOCRED_SANITIZED)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks as they were";
#endif
  const ScanCase& c = GetParam();
  const std::string file = Path("c.xml");
  // Few enough that the freed blocks stay in the heap rather than go back to
  // the system when it shrinks at exit.
  const std::string plain = MarkedArray(500);
  WriteAll(file, c.encrypted ? Sealed(plain) : plain);
  std::vector<std::string> arguments;
  for (const std::string& a : c.arguments) arguments.push_back(a == "FILE" ? file : a);
  if (c.encrypted) {
    arguments.push_back("--passphrase-file");
    arguments.push_back(_passphraseFile);
  }
  std::string report;
  const Result r = Probed(arguments, c.input, false, &report);
  ASSERT_EQ(r.exitCode, c.status) << r.err;
  if (c.arguments[0] == "list") {
    EXPECT_THAT(r.out, HasSubstr(std::string(kMarker) + "499-"));
  } else if (c.arguments[0] == "show") {
    EXPECT_THAT(r.out, HasSubstr(std::string(kMarker) + "17-"));
  }
  EXPECT_EQ(Reported(report, "found"), 0) << report;
}

const ScanCase kScanCases[] = {
    {"list_plain", false, {"list", "FILE", "--show-secrets"}, "", 0},
    {"list_encrypted", true, {"list", "FILE", "--show-secrets"}, "", 0},
    {"show_plain", false, {"show", "n17", "FILE"}, "", 0},
    {"show_encrypted", true, {"show", "n17", "FILE"}, "", 0},
    {"set_plain", false, {"set", "n17", "FILE", "--value-from-stdin"}, "new value\n", 0},
    {"set_encrypted", true, {"set", "n17", "FILE", "--value-from-stdin"}, "new value\n", 0},
    {"format_plain", false, {"format", "FILE", "-o", "FILE"}, "", 0},
    {"check_encrypted", true, {"check", "FILE"}, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Commands, HeapScanTest, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& param) {
                           return std::string(param.param.name);
                         });

// --- Temporary files ---------------------------------------------------------------

// Runs `format FILE -o FILE` with writes limited to `limit` bytes, whose
// default action (SIGXFSZ) ends it mid-write; with `noTmpfile`, the folder
// refuses O_TMPFILE (the probe). The wait status.
int FormatInPlaceUnderSizeLimit(const std::string& file, long limit, bool noTmpfile) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &size);
    if (noTmpfile) {
      setenv("LD_PRELOAD", PROCESS_PROBE_PATH, 1);
      setenv("SSOCRED_PROBE_NO_TMPFILE", "1", 1);
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(SSOCRED_PATH, SSOCRED_PATH, "format", file.c_str(), "-o", file.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// A writer killed while it writes (here by SIGXFSZ, whose default action
// ends the process as uncatchably as SIGKILL does the tool, at a file-size
// limit) leaves no temporary file: it had no name. The target is as it was.
TEST_F(HygieneTest, AWriterDeadMidWriteLeavesNoTemporaryFile) {
  const std::string file = Path("c.xml");
  const std::string original = MarkedArray(2000, 200);
  for (const long limit : {1L, 65536L, static_cast<long>(original.size()) - 1}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    WriteAll(file, original);
    const int status = FormatInPlaceUnderSizeLimit(file, limit, false);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_THAT(Temporaries(_dir), IsEmpty());
    EXPECT_TRUE(ReadAll(file) == original);
  }
}

// kill -9 at points spread over many writes of a large file: after each,
// the folder holds no temporary file, but for one killed in the moment
// between its naming (complete and synced) and its rename, which the next
// writer removes. The file is the old or the new one, never a part.
TEST_F(HygieneTest, KillNineDuringWritesLeavesNoPartialCopy) {
  const std::string file = Path("c.xml");
  const std::string original = MarkedArray(60000, 100);
  WriteAll(file, original);
  const std::vector<std::string> format = {"format", file, "-o", file};
  // One whole run, to spread the kills over its length.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(format, RunOptions{}).exitCode, 0);
  const auto length = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ReadAll(file) == original);
  constexpr int kRuns = 30;
  int named = 0;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const pid_t child = Start(format, RunOptions{});
    std::this_thread::sleep_for(length * (i + 1) / kRuns);
    kill(child, SIGKILL);
    Finish(child);
    for (const std::string& name : Temporaries(_dir)) {
      EXPECT_TRUE(ReadAll(Path(name)) == original) << name << " holds a part of the file";
      ++named;
    }
    EXPECT_TRUE(ReadAll(file) == original);
  }
  ASSERT_EQ(Run(format, RunOptions{}).exitCode, 0);
  EXPECT_THAT(FilesIn(_dir), UnorderedElementsAre("c.xml", ".c.xml.lock", "passphrase"))
      << named << " named temporary files were left";
}

// Where the folder does not allow O_TMPFILE, the temporary file is named
// from the start: one a dead writer left is reported by check, removed by
// the next writer of the same file, and only such files are. Others that
// look alike stay: another file's, an older name, links, a bad suffix.
TEST_F(HygieneTest, StaleTemporaryFilesAreReportedAndRemoved) {
  const std::string file = Path("c.xml");
  const std::string original = MarkedArray(2000, 200);
  WriteAll(file, original);
  // A named-temporary writer dies mid-write.
  const int status = FormatInPlaceUnderSizeLimit(file, 65536, true);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = Temporaries(_dir);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_THAT(left[0], testing::MatchesRegex("\\.c\\.xml\\.ssocred-[A-Za-z0-9]{6}"));
  // One made by hand, and look-alikes.
  WriteAll(Path(".c.xml.ssocred-AbC123"), "old copy");
  const std::vector<std::string> kept = {".c.xml.ssocred-AbC12",  ".c.xml.ssocred-AbC1234",
                                         ".c.xml.ssocred-AbC-12", ".d.xml.ssocred-AbC123",
                                         ".ssocred-AbC123",       ".c.xml.ssocred-Hard12",
                                         ".c.xml.ssocred-Link12", ".c.xml.ssocred-Fold12"};
  for (std::size_t i = 0; i < 5; ++i) WriteAll(Path(kept[i]), "not ours");
  ASSERT_EQ(link(Path(kept[1]).c_str(), Path(kept[5]).c_str()), 0);
  ASSERT_EQ(symlink("c.xml", Path(kept[6]).c_str()), 0);
  ASSERT_EQ(mkdir(Path(kept[7]).c_str(), 0700), 0);

  Result r = Run({"check", file}, RunOptions{});
  EXPECT_EQ(r.exitCode, 0) << "the file itself is sound";
  EXPECT_EQ(r.out, file + ": 2000 credentials\n");
  const std::string warning =
      " is the temporary file of a write that did not finish; it holds a copy of the file's "
      "content (the next write removes it)\n";
  EXPECT_THAT(
      tool_process::Lines(r.err),
      UnorderedElementsAre("ssocred: " + file + ": warning: " + Path(left[0]) +
                               warning.substr(0, warning.size() - 1),
                           "ssocred: " + file + ": warning: " + Path(".c.xml.ssocred-AbC123") +
                               warning.substr(0, warning.size() - 1)));

  // Through a link, too: the writer of the target removes them.
  ASSERT_EQ(symlink("c.xml", Path("link.xml").c_str()), 0);
  r = Run({"format", Path("link.xml"), "-o", Path("link.xml")}, RunOptions{});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Temporaries(_dir), UnorderedElementsAre(kept[0], kept[1], kept[2], kept[3], kept[4],
                                                      kept[5], kept[6], kept[7]));
  r = Run({"check", file}, RunOptions{});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ReadAll(file) == original);
}

// --- The lock file and the messages of a failed write -------------------------------

// The lock file is 0600 whichever way it is made: for a new file or an
// existing one readable by all, whatever the umask.
TEST_F(HygieneTest, TheLockFileIsOwnerOnly) {
  struct Case {
    const char* name;
    bool exists;
    mode_t fileMode;
    mode_t umask;
  };
  const Case cases[] = {
      {"new file", false, 0, 022},
      {"file readable by all", true, 0644, 022},
      {"file readable by its group, no umask", true, 0640, 0},
      {"owner-only file", true, 0600, 077},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("f.xml");
    std::remove(file.c_str());
    std::remove(Path(".f.xml.lock").c_str());
    if (c.exists) {
      WriteAll(file, MarkedArray(1));
      ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
    }
    const mode_t previous = umask(c.umask);
    const Result r = Run({"add", file, "--name", "x", "--application-type", "t", "--application-id",
                          "i", "--owner", "o", "--empty-value"},
                         RunOptions{});
    umask(previous);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat info;
    ASSERT_EQ(stat(Path(".f.xml.lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
}

// A write that fails on a new file (the file-size limit here, as a full
// disk would) says that nothing was written and leaves no file; one that
// fails on an existing file says that it is unchanged.
TEST_F(HygieneTest, AFailedWriteSaysWhatBecameOfTheFile) {
  const std::string in = Path("in.xml");
  WriteAll(in, MarkedArray(200));
  RunOptions limited;
  limited.fileSizeLimit = 4096;
  Result r = Run({"format", in, "-o", Path("new.xml")}, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + Path("new.xml") +
                       ": cannot write: File too large; nothing was written: the file was not "
                       "created\n");
  EXPECT_NE(access(Path("new.xml").c_str(), F_OK), 0);

  const std::string old = Path("old.xml");
  WriteAll(old, MarkedArray(1));
  r = Run({"format", in, "-o", old}, limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + old + ": cannot write: File too large; the file is unchanged\n");
  EXPECT_EQ(ReadAll(old), MarkedArray(1));
  EXPECT_THAT(Temporaries(_dir), IsEmpty());
}

// A file whose owner this process cannot give the new file: the refusal
// says what --force would do, in full.
TEST_F(HygieneTest, TheOwnerRefusalSaysWhatForceDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user on root's file";
  const std::string file = Path("c.xml");
  WriteAll(file, MarkedArray(2));
  ASSERT_EQ(chmod(_dir.c_str(), 0777), 0);
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  RunOptions other;
  other.asUser = true;
  other.uid = 65534;
  other.gid = 65534;
  std::string why;
  ASSERT_TRUE(tool_process::CopyToolForUser(SSOCRED_PATH, Path("bin"), 65534, 65534, why)) << why;
  other.program = Path("bin") + "/ssocred";
  other.environment.push_back("LD_LIBRARY_PATH=" + Path("bin"));
  const Result r = Run({"format", file, "-o", file}, other);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + file +
                       ": cannot give the new file its owner and group (0:0): Operation not "
                       "permitted; use --force to write it with this process's owner and group\n");
  EXPECT_THAT(Temporaries(_dir), IsEmpty());
}

}  // namespace
