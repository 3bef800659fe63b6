// SPDX-License-Identifier: MIT
// ssocred --remember and forget, run as a process: a key kept in the
// kernel's keyring opens the file without a passphrase, for its own file
// only, until it expires or is forgotten; a wrong key kept is dropped. Each
// test runs in a new anonymous session keyring of its own, so the user's
// keys are never touched; a kernel that refuses keyrings skips the tests.
#include <keyutils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Sealed.h"
#include "SealedFixture.h"
#include "ToolProcess.h"

namespace {

using testing::HasSubstr;
using tool_process::ReadAll;
using tool_process::Result;
using tool_process::RunOptions;
using tool_process::WriteAll;

using Words = std::vector<std::string>;

using tool_test::kPassphrase;
using tool_test::Sealed;
const std::string kPlain =
    "<ArrayOfSSOCredential>\n"
    "<SSOCredential name=\"vpn\" applicationType=\"t\" applicationID=\"i\" owner=\"o\">"
    "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
    "passwordState=\"true\"/>kept-secret</SSOCredential></ArrayOfSSOCredential>";
// What a run that finds no key and has no passphrase says.
constexpr char kNoTerminal[] = "no terminal to ask for the passphrase on";

// The description a key for `sealed` is kept under: "ssocred:" and the hex
// of the header's operations limit, memory limit and salt (bytes 10 to 41).
std::string Description(const std::string& sealed) {
  std::string description = "ssocred:";
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 10; i < 42; ++i) {
    const unsigned char byte = static_cast<unsigned char>(sealed[i]);
    description += kDigits[byte >> 4];
    description += kDigits[byte & 0xf];
  }
  return description;
}

// The key kept under `description` in the session keyring, or -1.
long Kept(const std::string& description) {
  return keyctl_search(KEY_SPEC_SESSION_KEYRING, "user", description.c_str(), 0);
}

class KeyCacheTest : public tool_process::ToolProcessTest {
 protected:
  void SetUp() override {
    ToolProcessTest::SetUp();
    // A keyring of the test's own, inherited by the tool it runs.
    if (keyctl_join_session_keyring(nullptr) < 0) {
      GTEST_SKIP() << "the kernel refuses a session keyring: " << std::strerror(errno);
    }
    const key_serial_t probe =
        add_key("user", "ssocred-test:probe", "x", 1, KEY_SPEC_SESSION_KEYRING);
    if (probe < 0) GTEST_SKIP() << "the kernel refuses keys: " << std::strerror(errno);
    keyctl_unlink(probe, KEY_SPEC_SESSION_KEYRING);
    _file = Path("a.enc");
    _sealed = Sealed(kPlain);
    WriteAll(_file, _sealed);
  }

  // The tool without a terminal; with `passphrase`, it is given on
  // descriptor 3.
  Result Tool(Words arguments, bool passphrase, const std::string& input = "") {
    RunOptions options;
    options.ownSession = true;
    options.input = input;
    if (passphrase) {
      options.descriptor3 = std::string(kPassphrase) + "\n";
      arguments.push_back("--passphrase-fd");
      arguments.push_back("3");
    }
    return Run(std::move(arguments), options);
  }

  // `show vpn FILE`: its value, or what it said.
  std::string Show(const std::string& file, bool passphrase, Words more = {}) {
    Words words{"show", "vpn", file};
    words.insert(words.end(), more.begin(), more.end());
    const Result r = Tool(words, passphrase);
    return r.exitCode == 0 ? r.out : r.err;
  }

  std::string _file;
  std::string _sealed;
};

// Remembered once, the key opens the file for every command, reading or
// rewriting, without a passphrase; the file stays encrypted with it.
TEST_F(KeyCacheTest, RememberedKeyNeedsNoPassphrase) {
  // Not kept unless asked.
  EXPECT_EQ(Show(_file, true), "kept-secret\n");
  EXPECT_THAT(Show(_file, false), HasSubstr(kNoTerminal));
  EXPECT_EQ(Kept(Description(_sealed)), -1);

  EXPECT_EQ(Show(_file, true, {"--remember"}), "kept-secret\n");
  EXPECT_GE(Kept(Description(_sealed)), 0);
  EXPECT_EQ(Show(_file, false), "kept-secret\n");
  Result r = Tool({"set", "vpn", _file, "--owner", "carol"}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = Tool({"list", "--tsv", "--no-header", _file}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("carol"));
  // Written again with the same salt and limits: the same key opens it.
  const std::string rewritten = ReadAll(_file);
  EXPECT_TRUE(ssocred::IsSealed(rewritten));
  EXPECT_EQ(Description(rewritten), Description(_sealed));
}

// On a terminal: the passphrase is asked once, then not again.
TEST_F(KeyCacheTest, TerminalAsksOnceWhileTheKeyIsKept) {
  {
    tool_process::TerminalSession session(_dir, {"show", "vpn", _file, "--remember"});
    ASSERT_TRUE(session.Started());
    ASSERT_TRUE(session.WaitFor("Passphrase for " + _file + ": "));
    session.Type(std::string(kPassphrase) + "\n");
    const Result r = session.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "kept-secret\n");
  }
  tool_process::TerminalSession session(_dir, {"show", "vpn", _file});
  ASSERT_TRUE(session.Started());
  const Result r = session.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "kept-secret\n");
  EXPECT_THAT(session.Shown(), testing::Not(HasSubstr("Passphrase")));
}

// The key is only ever tried on a file of the same salt and limits: another
// file with the same passphrase, or this one with other limits, asks.
TEST_F(KeyCacheTest, KeptKeyServesOnlyItsOwnDerivation) {
  ASSERT_EQ(Show(_file, true, {"--remember=1m"}), "kept-secret\n");
  const std::string other = Path("b.enc");
  WriteAll(other, Sealed(kPlain));
  EXPECT_THAT(Show(other, false), HasSubstr(kNoTerminal));
  std::string moreMemory = _sealed;
  moreMemory[18 + 1] = static_cast<char>(moreMemory[18 + 1] + 1);  // memory limit + 256 bytes
  const std::string changed = Path("c.enc");
  WriteAll(changed, moreMemory);
  EXPECT_THAT(Show(changed, false), HasSubstr(kNoTerminal));
  // Neither took the kept key away.
  EXPECT_EQ(Show(_file, false), "kept-secret\n");
}

// A kept key expires after its duration: a functional wait, not a timing.
TEST_F(KeyCacheTest, KeptKeyExpires) {
  ASSERT_EQ(Show(_file, true, {"--remember=1s"}), "kept-secret\n");
  sleep(2);
  EXPECT_THAT(Show(_file, false), HasSubstr(kNoTerminal));
}

// A key kept under the file's description that does not open it is dropped
// and the passphrase asked for; a --remember then keeps the right one.
TEST_F(KeyCacheTest, WrongKeptKeyIsDroppedNotRetried) {
  const std::string description = Description(_sealed);
  const std::string wrong(32, 'w');
  ASSERT_GE(
      add_key("user", description.c_str(), wrong.data(), wrong.size(), KEY_SPEC_SESSION_KEYRING),
      0);
  EXPECT_THAT(Show(_file, false), HasSubstr(kNoTerminal));
  EXPECT_EQ(Kept(description), -1);

  ASSERT_GE(
      add_key("user", description.c_str(), wrong.data(), wrong.size(), KEY_SPEC_SESSION_KEYRING),
      0);
  EXPECT_EQ(Show(_file, true, {"--remember"}), "kept-secret\n");
  EXPECT_EQ(Show(_file, false), "kept-secret\n");
}

// forget FILE drops that file's key; forget alone every key of ssocred, and
// no other key.
TEST_F(KeyCacheTest, ForgetDropsKeys) {
  const std::string other = Path("b.enc");
  const std::string otherSealed = Sealed(kPlain);
  WriteAll(other, otherSealed);
  ASSERT_EQ(Show(_file, true, {"--remember"}), "kept-secret\n");
  ASSERT_EQ(Show(other, true, {"--remember"}), "kept-secret\n");
  const key_serial_t foreign = add_key("user", "other:key", "x", 1, KEY_SPEC_SESSION_KEYRING);
  ASSERT_GE(foreign, 0);

  Result r = Tool({"forget", _file}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_THAT(Show(_file, false), HasSubstr(kNoTerminal));
  EXPECT_EQ(Show(other, false), "kept-secret\n");
  // Forgetting what is not kept is no error.
  EXPECT_EQ(Tool({"forget", _file}, false).exitCode, 0);

  r = Tool({"forget"}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Show(other, false), HasSubstr(kNoTerminal));
  EXPECT_EQ(Kept("other:key"), foreign);

  const std::string plain = Path("plain.xml");
  WriteAll(plain, kPlain);
  r = Tool({"forget", plain}, false);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + plain + ": is not encrypted\n");
}

// encrypt --remember keeps the key it derived for the new file.
TEST_F(KeyCacheTest, EncryptRemembersTheNewKey) {
  const std::string plain = Path("p.xml");
  WriteAll(plain, kPlain);
  const Result r = Tool({"encrypt", plain, "--remember"}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Show(plain, false), "kept-secret\n");
}

// The key is readable only through the keyring that holds it, and kept
// with a timeout.
TEST_F(KeyCacheTest, KeptKeyIsPrivateAndTimed) {
  ASSERT_EQ(Show(_file, true, {"--remember=90"}), "kept-secret\n");
  const long id = Kept(Description(_sealed));
  ASSERT_GE(id, 0);
  char* text = nullptr;
  ASSERT_GE(keyctl_describe_alloc(static_cast<key_serial_t>(id), &text), 0);
  const std::string description(text);
  free(text);
  // "type;uid;gid;permissions;description": possessor all, user view only.
  EXPECT_THAT(description, testing::MatchesRegex("user;[0-9]+;[0-9]+;3f010000;ssocred:.*"));
  char line[512];
  bool timed = false;
  if (FILE* keys = fopen("/proc/keys", "r")) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx ", id);
    while (fgets(line, sizeof line, keys)) {
      // The fourth column is the time left, "perm" for none.
      if (std::strncmp(line, hex, 9) == 0) timed = std::strstr(line, " perm ") == nullptr;
    }
    fclose(keys);
  } else {
    GTEST_SKIP() << "no /proc/keys to read the timeout from";
  }
  EXPECT_TRUE(timed);
}

// A kernel that refuses the keyring (as a container's system call filter
// does; here strace makes every keyring call fail) is said once, and the
// command goes on without the key.
TEST_F(KeyCacheTest, RefusedKeyringIsSaidOnceAndTheCommandGoesOn) {
  const std::string other = Path("b.enc");
  WriteAll(other, Sealed(kPlain));
  RunOptions options;
  options.program = "strace";
  options.ownSession = true;
  options.descriptor3 = std::string(kPassphrase) + "\n";
  // LeakSanitizer cannot run under ptrace; the other tests check for leaks.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                (asan && *asan ? ":" : "") + "detect_leaks=0");
  const Result r = Run({"-f", "-o", "/dev/null", "-e", "trace=add_key,keyctl", "-e",
                        "inject=add_key,keyctl:error=EPERM", SSOCRED_PATH, "list", "--tsv",
                        "--no-header", "--remember", _file, other, "--passphrase-fd", "3"},
                       options);
  if (r.exitCode == 127) GTEST_SKIP() << "no strace";
  if (r.err.find("ssocred") == std::string::npos) GTEST_SKIP() << "strace cannot run: " << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "ssocred: " + _file +
                       ": cannot remember the key (cannot reach the kernel's keyring: Operation "
                       "not permitted); the passphrase will be asked for again\n");
  EXPECT_EQ(tool_process::Lines(r.out).size(), 2u) << r.out;
  EXPECT_EQ(Kept(Description(_sealed)), -1);
}

// --remember takes its duration only after "=", so the word after it is
// still FILE; a bad duration is a usage error.
TEST_F(KeyCacheTest, RememberDurations) {
  EXPECT_EQ(Show(_file, true, {"--remember=2m"}), "kept-secret\n");
  const Result r = Tool({"show", "--remember", "vpn", _file}, true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* bad : {"--remember=0", "--remember=5x", "--remember=169h", "--remember=m"}) {
    SCOPED_TRACE(bad);
    const Result refused = Tool({"show", "vpn", _file, bad}, true);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("ssocred: --remember: "));
    EXPECT_THAT(refused.err, HasSubstr("Usage: ssocred show"));
  }
}

}  // namespace

// rekey drops the key of the old salt, which opens nothing now, and with
// --remember keeps the new one.
TEST_F(KeyCacheTest, RekeyDropsTheOldKeyAndKeepsTheNewWhenAsked) {
  const std::string passphraseFile = Path("pw");
  WriteAll(passphraseFile, std::string(kPassphrase) + "\n");
  chmod(passphraseFile.c_str(), 0600);
  for (const bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "--remember" : "without --remember");
    WriteAll(_file, _sealed);
    ASSERT_EQ(Show(_file, true, {"--remember"}), "kept-secret\n");
    ASSERT_GE(Kept(Description(_sealed)), 0);
    Words words{"rekey", _file, "--kdf", "interactive", "--new-passphrase-file", passphraseFile};
    if (remember) words.push_back("--remember");
    const Result r = Tool(words, true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string rekeyed = ReadAll(_file);
    ASSERT_NE(Description(rekeyed), Description(_sealed));
    EXPECT_EQ(Kept(Description(_sealed)), -1);
    EXPECT_EQ(Kept(Description(rekeyed)) >= 0, remember);
    EXPECT_EQ(Show(_file, false) == "kept-secret\n", remember);
  }
}
