// SPDX-License-Identifier: MIT
// ssocred on encrypted credential files, run as a process: the conversions,
// every command on an encrypted file, the passphrase sources and the prompt
// through a pseudo-terminal, damaged files, and what a write leaves on disk.
// Fixtures are sealed here with the cheapest key derivation; the tool's own
// `encrypt` uses its default.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Sealed.h"
#include "SealedFixture.h"
#include "ToolProcess.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using tool_process::ReadAll;
using tool_process::Result;
using tool_process::TerminalSession;
using tool_process::WriteAll;

using tool_test::kPassphrase;
using tool_test::Sealed;

// Two credentials whose values must never be seen on disk in plain.
const std::string kPlain =
    "<ArrayOfSSOCredential>\n"
    "<SSOCredential name=\"intranet\" applicationType=\"web\" applicationID=\"portal\" "
    "owner=\"alice\"><SSOCredentialDescriptor name=\"login\" type=\"password\" validator=\"\" "
    "hiddenState=\"false\" passwordState=\"true\"/>VALUE-ONE-s3cret</SSOCredential>\n"
    "<SSOCredential name=\"mail\" applicationType=\"imap\" applicationID=\"mx\" "
    "owner=\"bob\"><SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" "
    "hiddenState=\"false\" passwordState=\"false\"/>VALUE-TWO-plain</SSOCredential>"
    "</ArrayOfSSOCredential>";

// The plain text of an encrypted file, or "" when it does not open.
std::string Opened(const std::string& sealed, const std::string& passphrase = kPassphrase) {
  // Assign can refuse a passphrase, which EXPECT_TRUE reports as a test failure without ending the
  // helper, so a string is returned in every case.
  ssocred::Passphrase p;
  ssocred::SecureBuffer text;
  std::string error;
  EXPECT_TRUE(p.Assign(passphrase));
  // A text that does not open gives "" without failing the test. The rekey test depends on this to
  // show that the old passphrase no longer works, so do not turn it into an expectation.
  if (!ssocred::Open(sealed, p, text, error)) return "";
  return std::string(text.View());
}

// Lists a directory through the shell, hidden names included, which is how leftover temporary
// files come to light. The path stands between single quotes, so it must not contain one. ls sorts
// the names, and tests that expect several names in order rely on that.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  FILE* listing = popen(("ls -A '" + dir + "'").c_str(), "r");
  // A file name has at most 255 bytes on Linux, so 512 holds a whole name with its newline and no
  // name is split over two reads.
  char line[512];
  // If popen fails, listing is null: the loop is skipped, pclose is not called and the result is
  // an empty list.
  while (listing && fgets(line, sizeof line, listing)) {
    std::string name(line);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  if (listing) pclose(listing);
  return names;
}

// Gives each test a folder with a private passphrase file holding kPassphrase, and a path for the
// credential file. That file is not created here: each test writes it, or leaves it missing on
// purpose. Tool and the helpers built on it run ssocred and return its exit code and output.
class EncryptionTest : public tool_process::ToolProcessTest {
 protected:
  // The base class goes first because the paths below are made in its folder. The mode of the
  // passphrase file matters beyond this function: several tests compare the whole of standard
  // error, and a warning about the file would break them.
  void SetUp() override {
    ToolProcessTest::SetUp();
    _file = Path("c.xml");
    _passphraseFile = Path("passphrase");
    WriteAll(_passphraseFile, std::string(kPassphrase) + "\n");
    // A passphrase file open to others is warned about.
    ASSERT_EQ(chmod(_passphraseFile.c_str(), 0600), 0);
  }

  // Runs the tool in a session of its own, so without a controlling
  // terminal; with `fd3`, descriptor 3 is a pipe holding those bytes.
  Result Tool(std::vector<std::string> arguments, const std::string& input = "",
              const std::string* fd3 = nullptr) {
    // Without a controlling terminal the tool cannot stop to prompt whoever runs the tests; a
    // missing passphrase becomes an error that a test can check.
    tool_process::RunOptions options;
    options.input = input;
    options.ownSession = true;
    if (fd3) options.descriptor3 = *fd3;
    return Run(std::move(arguments), options);
  }

  // The same with --passphrase-file.
  Result WithPassphrase(std::vector<std::string> arguments, const std::string& input = "") {
    // The passphrase comes from a file so that standard input stays free for a value or for the
    // credential file itself.
    arguments.push_back("--passphrase-file");
    arguments.push_back(_passphraseFile);
    return Tool(std::move(arguments), input);
  }

  // Only the name and the value vary. Two calls with the same pair therefore describe an exact
  // duplicate, which the test of all commands uses to provoke a refusal.
  Result Add(const std::string& name, const std::string& value) {
    return WithPassphrase({"add", _file, "--name", name, "--application-type", "web",
                           "--application-id", "app", "--owner", "carol", "--value-from-stdin"},
                          value);
  }

  // What the folder holds beside the passphrase and lock files.
  std::vector<std::string> DataFiles() {
    // What is left is compared with an exact list, so a forgotten temporary file or an unwanted
    // output file makes a test fail. The passphrase file is matched by its full name, so
    // "new-passphrase" is still listed. rfind with position 0 can match only at the start, which
    // makes it a prefix test.
    std::vector<std::string> files;
    for (const std::string& name : FilesIn(_dir)) {
      if (name != "passphrase" && name.rfind(".terminal-", 0) != 0 &&
          name.find(".lock") == std::string::npos) {
        files.push_back(name);
      }
    }
    return files;
  }

  // The credential file under test, c.xml in the test's folder; error messages are expected to
  // begin with this path.
  std::string _file;
  // Holds kPassphrase and a newline, mode 0600. One test changes its mode and owner.
  std::string _passphraseFile;
};

// The limits as the header holds them (offsets 10 to 26).
std::string Sealed10To26(const ssocred::KdfParameters& kdf) {
  // Each limit takes eight bytes, lowest byte first, the passes before the memory. For {1, 256
  // MiB} the memory is 0x10000000, so the result is 01 and seven zero bytes, then 00 00 00 10 and
  // four zero bytes.
  std::string bytes;
  for (const std::uint64_t value : {kdf.opsLimit, kdf.memLimit}) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// The word struct is needed because the function stat hides the type of the same name. The result
// starts zeroed, so after a failed call the caller compares zeros, not leftover memory, and the
// failure is already reported with the path.
struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// Recognising the header says nothing about what follows it, so the bytes are also searched for
// pieces of the plain text. The pieces must be strings that really occur in the text, or the
// search proves nothing.
void ExpectSealedWithout(const std::string& bytes, const std::vector<std::string>& secrets) {
  EXPECT_TRUE(ssocred::IsSealed(bytes));
  for (const std::string& secret : secrets) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " is on disk in plain";
  }
}

TEST_F(EncryptionTest, EncryptThenDecryptGivesTheSameBytes) {
  // A declaration, line ends and odd spacing that a rewrite would change:
  // the conversions keep every byte.
  const std::string original = "<?xml version=\"1.0\"?>\r\n  " + kPlain + "\n\n";
  WriteAll(_file, original);
  // Mode 0640 is set on purpose: it differs from the 0600 that a newly made private file would
  // have, so finding it again after each conversion shows that the mode was carried over.
  ASSERT_EQ(chmod(_file.c_str(), 0640), 0);

  Result r = WithPassphrase({"encrypt", _file, "--kdf", "interactive"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string sealed = ReadAll(_file);
  // "intranet" is a credential name and "version" comes from the XML declaration: names and markup
  // must be hidden as well as values.
  ExpectSealedWithout(sealed, {"VALUE-ONE", "VALUE-TWO", "intranet", "version"});
  // The encrypted text is exactly as long as the plain text, without padding, so the size is
  // header plus text plus tag to the byte.
  EXPECT_EQ(sealed.size(), ssocred::kSealedHeaderSize + original.size() + ssocred::kSealedTagSize);
  EXPECT_EQ(Opened(sealed), original);
  struct stat info;
  ASSERT_EQ(stat(_file.c_str(), &info), 0);
  // The mask drops the file type from st_mode and keeps the permission bits with the set-id and
  // sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  r = WithPassphrase({"decrypt", _file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(_file), original);
  ASSERT_EQ(stat(_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Two conversions have run by now, and neither may leave a backup or a temporary file beside the
  // result.
  EXPECT_THAT(DataFiles(), testing::ElementsAre("c.xml"));
}

TEST_F(EncryptionTest, ConversionsRefuseWhatTheyCannotDo) {
  struct Case {
    const char* command;
    std::string content;  // empty: no file
    const char* error;
  };
  const Case cases[] = {
      {"encrypt", Sealed(kPlain), "c.xml: is already encrypted"},
      {"decrypt", kPlain, "c.xml: is not encrypted"},
      {"encrypt", "<ArrayOf", "c.xml:1:9: file ends inside the tag <ArrayOf"},
      {"encrypt", "", "c.xml: no such file"},
      {"decrypt", "", "c.xml: no such file"},
      // Sealed, a file is rewritten by every command that changes it.
      {"encrypt", "<!-- note -->\n" + kPlain, "c.xml:1:1: a comment would be lost"},
      {"encrypt",
       "<?xml version=\"1.0\"?>\n<project xmlns=\"http://maven.apache.org/POM/4.0.0\">\n"
       "  <modelVersion>4.0.0</modelVersion>\n</project>\n",
       "c.xml:2:1: root element is <project>, not <ArrayOfSSOCredential>; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.error);
    // Clears what the previous case left, so that a case with empty content really starts without
    // a file. In the first round there is nothing to remove, and the result is ignored.
    std::remove(_file.c_str());
    if (!c.content.empty()) WriteAll(_file, c.content);
    const Result r = WithPassphrase({c.command, _file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    // With no file there is nothing to compare; the listing below then expects an empty folder, so
    // the failed command must not have created one.
    if (!c.content.empty()) {
      EXPECT_EQ(ReadAll(_file), c.content);
    }
    EXPECT_THAT(DataFiles(),
                testing::ElementsAreArray(c.content.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"c.xml"}));
  }
}

// One file goes through the commands in turn, and each step starts from what the one before left.
// Texts are compared after opening them, because a fresh nonce makes the encrypted bytes differ
// even when the text is the same.
TEST_F(EncryptionTest, EveryCommandReadsAnEncryptedFileAndKeepsItEncrypted) {
  const std::string original = Sealed(kPlain);
  WriteAll(_file, original);

  Result r = WithPassphrase({"list", _file, "--show-secrets", "--no-header"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("VALUE-ONE-s3cret"));
  EXPECT_THAT(r.out, HasSubstr("VALUE-TWO-plain"));
  r = WithPassphrase({"find", "mail", _file, "--show-values", "--no-header"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("VALUE-TWO-plain"));
  // find must print the matching credential alone, although the whole file had to be decrypted to
  // look for it.
  EXPECT_THAT(r.out, Not(HasSubstr("intranet")));
  r = WithPassphrase({"check", _file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, _file + ": 2 credentials\n");
  // Equal bytes show that nothing was written at all: sealing even the same text again would have
  // changed the nonce.
  EXPECT_EQ(ReadAll(_file), original) << "reading changes nothing";

  r = Add("vpn", "VALUE-THREE-added\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string added = ReadAll(_file);
  ExpectSealedWithout(added, {"VALUE-ONE", "VALUE-TWO", "VALUE-THREE", "vpn"});
  // Written again with the same salt and limits, and a fresh nonce.
  EXPECT_EQ(added.substr(0, 50 - 8), original.substr(0, 50 - 8));
  // The nonce is the 24 bytes from offset 50. The comparison of the headers above stops at 42
  // because the eight bytes between hold the text length, which grew with the added credential.
  EXPECT_NE(added.substr(50, 24), original.substr(50, 24));
  EXPECT_THAT(Opened(added), HasSubstr(">VALUE-THREE-added</SSOCredential>"));

  r = WithPassphrase({"format", _file, "-o", _file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectSealedWithout(ReadAll(_file), {"VALUE-ONE", "VALUE-THREE"});
  // The text written by add is already in the form that format gives, so formatting it changes
  // nothing in the plain text.
  EXPECT_EQ(Opened(ReadAll(_file)), Opened(added));

  // An exact duplicate is refused, and the encrypted file stays as it was.
  const std::string formatted = ReadAll(_file);
  // Same name and value as the first Add, and the helper fixes the other fields, so this is an
  // exact duplicate.
  r = Add("vpn", "VALUE-THREE-added\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("is already the same; nothing added"));
  EXPECT_EQ(ReadAll(_file), formatted);
  r = WithPassphrase({"dedupe", _file, "-o", Path("deduped.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The count is reported even when it is 0. The file holds three different credentials, as the
  // duplicate was refused above.
  EXPECT_EQ(r.err, "ssocred: removed 0 duplicates\n");
  const std::string deduped = ReadAll(Path("deduped.xml"));
  // An output file that did not exist before is encrypted too, with the passphrase of the input,
  // which is why Opened can read it with its default passphrase.
  ExpectSealedWithout(deduped, {"VALUE-ONE", "VALUE-THREE"});
  EXPECT_EQ(Opened(deduped), Opened(added));

  r = WithPassphrase({"dedupe", _file, "-o", Path("plain.xml"), "--plain"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(Path("plain.xml")), Opened(added));

  // Standard output too: encrypted, unless --plain.
  r = WithPassphrase({"format", _file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectSealedWithout(r.out, {"VALUE-ONE"});
  EXPECT_THAT(Opened(r.out), HasSubstr("VALUE-THREE-added"));
  r = WithPassphrase({"format", _file, "--plain"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("<ArrayOfSSOCredential>"));
  EXPECT_THAT(r.out, HasSubstr("VALUE-ONE-s3cret"));
}

TEST_F(EncryptionTest, EncryptedOutputIsNotWrittenToATerminal) {
  WriteAll(_file, Sealed(kPlain));
  // RunProgram is called directly because Tool has no way to ask for a terminal as the output.
  // Encrypted bytes would be useless on a screen, so the tool must refuse and name the ways out.
  const Result r =
      RunProgram(SSOCRED_PATH, {"format", _file, "--passphrase-file", _passphraseFile}, "", true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("use -o FILE, or --plain"));
  EXPECT_EQ(r.out.find("SSOCRED"), std::string::npos);
}

// format and dedupe --in-place keep an encrypted file encrypted with its
// key; --plain writes it plain, as with -o FILE.
TEST_F(EncryptionTest, InPlaceKeepsAnEncryptedFileEncrypted) {
  const std::string original = Sealed(kPlain);
  for (const char* command : {"format", "dedupe"}) {
    SCOPED_TRACE(command);
    // Written afresh for each command, so both are compared with the same header and neither works
    // on the other's result.
    WriteAll(_file, original);
    const Result r = WithPassphrase({command, _file, "--in-place"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string rewritten = ReadAll(_file);
    ExpectSealedWithout(rewritten, {"VALUE-ONE", "VALUE-TWO"});
    // The first 42 bytes include the limits and the salt. With the same passphrase, equal limits
    // and salt mean the same key.
    EXPECT_EQ(rewritten.substr(0, 50 - 8), original.substr(0, 50 - 8)) << "the same key";
    EXPECT_THAT(Opened(rewritten), HasSubstr("VALUE-ONE-s3cret"));
  }
  // Works on the file that the last round left encrypted. -i is the short form of --in-place.
  const Result r = WithPassphrase({"format", _file, "-i", "--plain"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(ReadAll(_file), StartsWith("<ArrayOfSSOCredential>"));
}

TEST_F(EncryptionTest, PassphraseFromADescriptorOrAFile) {
  WriteAll(_file, Sealed(kPlain));
  // The newline ends the passphrase and is not part of it.
  const std::string onPipe = std::string(kPassphrase) + "\n";
  // Neither a terminal nor a passphrase file is available to this run, so descriptor 3 is the only
  // source the passphrase can come from.
  Result r = Tool({"list", _file, "--passphrase-fd", "3", "--show-secrets"}, "", &onPipe);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("VALUE-ONE-s3cret"));

  // On standard input, before the value: the value is what follows the line.
  r = Tool({"add", _file, "--name", "n", "--application-type", "t", "--application-id", "i",
            "--owner", "o", "--value-from-stdin", "--passphrase-fd", "0"},
           std::string(kPassphrase) + "\nVALUE-FROM-STDIN\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string opened = Opened(ReadAll(_file));
  EXPECT_THAT(opened, HasSubstr(">VALUE-FROM-STDIN</SSOCredential>"));
  EXPECT_THAT(opened, Not(HasSubstr("horse")));

  // An encrypted standard input, its passphrase from a file.
  r = WithPassphrase({"list", "-", "--no-header"}, ReadAll(_file));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The two credentials of kPlain and the one just added, one line each, as --no-header leaves out
  // the heading.
  EXPECT_EQ(tool_process::Lines(r.out).size(), 3u);

  // A plain file reads as before, whatever passphrase option is given.
  WriteAll(Path("plain.xml"), kPlain);
  // Reading is harmless here. A command that writes treats the same combination as an error, which
  // APassphraseNeverEndsInPlainText checks.
  r = WithPassphrase({"check", Path("plain.xml")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(EncryptionTest, PassphraseProblemsAreClearErrors) {
  const std::string sealed = Sealed(kPlain);
  WriteAll(_file, sealed);
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    const char* error;
  };
  // Exit code 1 stands for a failure while running and 2 for a wrong command line. Where the error
  // is "", HasSubstr matches anything, so only the exit code counts. There is no option that takes
  // the passphrase itself, since arguments can be seen by other users in the process list.
  const Case cases[] = {
      {{}, 1, "no terminal to ask for the passphrase on"},
      {{"--passphrase-file", "/nonexistent"}, 1, "passphrase file /nonexistent: No such file"},
      {{"--passphrase-fd", "250"}, 1, "passphrase descriptor 250: Bad file descriptor"},
      {{"--passphrase-fd", "-1"}, 2, ""},
      {{"--passphrase-fd", "3", "--passphrase-file", "p"}, 2, "excludes"},
      {{"--passphrase", "x"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    for (const char* command : {"list", "add"}) {
      std::vector<std::string> arguments{command, _file};
      // add gets its required options, or it would fail for lack of them and the passphrase option
      // would never be tested. No value is given, so the passphrase problem has to be reported
      // before the value is asked for.
      if (std::string(command) == "add") {
        arguments.insert(arguments.end(), {"--name", "n", "--application-type", "t",
                                           "--application-id", "i", "--owner", "o"});
      }
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      const Result r = Tool(arguments);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
      EXPECT_THAT(r.err, HasSubstr(c.error));
      // add could have written, so the file is compared after each run, not only after those that
      // look harmless.
      EXPECT_EQ(ReadAll(_file), sealed);
    }
  }
  const Result r = Tool({"list", _file});
  EXPECT_THAT(r.err, HasSubstr("give it with --passphrase-file or --passphrase-fd"));
}

// A damaged encrypted file: whatever the command, exit 1, a message and
// nothing written.
struct Damage {
  // Also becomes the end of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  std::size_t offset;  // the byte changed, or where the file is cut
  bool fromEnd;        // the offset counts back from the end
  unsigned char mask;  // 0: cut the file there instead
  // The message that follows the path; the test compares the whole of standard error with it, so
  // it must be complete.
  const char* error;
};

// GoogleTest finds this through the namespace of Damage and prints the case by name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

// One message for two causes: a wrong key and a changed byte both show up as a tag that does not
// match, and the tool cannot tell them apart.
constexpr char kWrong[] = "wrong passphrase or damaged file";
// Used when the file is shorter than its header, or than the length in the header says it should
// be.
constexpr char kTruncated[] = "file is truncated";

// Offsets in a file with MinimumKdf (1 pass, 8 KiB): the limits flipped to
// other values in bounds, so that only the tag tells.
const Damage kDamages[] = {
    {"magic", 3, false, 0x01, "looks like a damaged encrypted file: its magic is damaged"},
    {"magic_first_byte", 0, false, 0x01,
     "looks like a damaged encrypted file: its magic is damaged"},
    {"version", 8, false, 0x03, "unknown encrypted file version 2"},
    {"algorithm", 9, false, 0x02, "unknown key derivation algorithm 3"},
    {"passes_in_bounds", 10, false, 0x02, kWrong},
    {"passes_out_of_bounds", 17, false, 0x01, "key derivation parameters out of bounds"},
    {"memory_in_bounds", 19, false, 0x40, kWrong},
    {"salt", 30, false, 0x80, kWrong},
    {"length", 43, false, 0x80, kTruncated},
    {"nonce", 60, false, 0x01, kWrong},
    {"ciphertext", 74 + 100, false, 0x04, kWrong},
    {"tag", 5, true, 0x10, kWrong},
    {"cut_in_magic", 5, false, 0, kTruncated},
    {"cut_in_header", 40, false, 0, kTruncated},
    {"cut_in_ciphertext", 200, false, 0, kTruncated},
    {"cut_in_tag", 1, true, 0, kTruncated},
};

// EncryptionTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedFileTest : public EncryptionTest, public testing::WithParamInterface<Damage> {};

// Flips bits in one byte of a good file, or cuts it short, then tries commands that read, convert,
// write elsewhere and edit. The flips can be traced: pass count 1 ^ 0x02 is 3, and memory 0x2000 ^
// 0x4000 is 0x6000, or 24 KiB; both are valid, so only the tag fails. Bit 0x80 at offset 43 adds
// 32768 to the length, far beyond the file's end, hence "truncated".
TEST_P(DamagedFileTest, IsRefusedAndLeftAsItWas) {
  const Damage& d = GetParam();
  std::string bytes = Sealed(kPlain);
  // Counting from the end reaches the tag whatever the length of kPlain: an offset of 1 is the
  // last byte, and cutting there removes just that one.
  const std::size_t at = d.fromEnd ? bytes.size() - d.offset : d.offset;
  if (d.mask) {
    // A flip with a non-zero mask always changes the byte, which setting a fixed value might not.
    // The version byte 1 ^ 0x03 becomes 2, the number the message shows.
    bytes[at] = static_cast<char>(bytes[at] ^ d.mask);
  } else {
    bytes.resize(at);
  }
  WriteAll(_file, bytes);
  // add gets --empty-value so that it neither reads a value nor asks for one; the damaged file is
  // then its only problem.
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"list", _file},
           {"decrypt", _file},
           {"format", _file, "-o", Path("out.xml")},
           {"add", _file, "--name", "n", "--application-type", "t", "--application-id", "i",
            "--owner", "o", "--empty-value"}}) {
    SCOPED_TRACE(command[0]);
    const Result r = WithPassphrase(command);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ssocred: " + _file + ": " + d.error + "\n");
    EXPECT_EQ(ReadAll(_file), bytes);
    // format must not have created out.xml, and decrypt must not have left any partly decrypted
    // text behind.
    EXPECT_THAT(DataFiles(), testing::ElementsAre("c.xml"));
  }
}

// The generator turns the name field into the test name, so a single case can be run with a filter
// ending in, for example, "/cut_in_tag".
INSTANTIATE_TEST_SUITE_P(Regions, DamagedFileTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& d) { return d.param.name; });

TEST_F(EncryptionTest, WrongPassphraseChangesNothing) {
  // Sealed with a passphrase other than the one in the passphrase file, so the file itself is
  // undamaged and only the key is wrong.
  const std::string sealed = Sealed(kPlain, "another passphrase");
  WriteAll(_file, sealed);
  for (const char* command : {"list", "check", "decrypt"}) {
    const Result r = WithPassphrase({command, _file});
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_EQ(r.err, "ssocred: " + _file + ": wrong passphrase or damaged file\n") << command;
  }
  // An edit has to fail on the wrong passphrase before it writes; otherwise the old contents would
  // be lost or replaced by a file with another key.
  const Result r = Add("vpn", "VALUE-THREE");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + _file + ": wrong passphrase or damaged file\n");
  EXPECT_EQ(ReadAll(_file), sealed);
  EXPECT_THAT(DataFiles(), testing::ElementsAre("c.xml"));
}

TEST_F(EncryptionTest, HeaderAskingForATerabyteIsRefused) {
  std::string bytes = Sealed(kPlain);
  const std::uint64_t terabyte = std::uint64_t{1} << 40;
  // Bytes 18 to 25 are the memory limit, lowest byte first. 2^40 shifted right by 40 is 1, so
  // offset 23 becomes 1 and the other seven become 0.
  for (int i = 0; i < 8; ++i) bytes[18 + i] = static_cast<char>(terabyte >> (8 * i));
  WriteAll(_file, bytes);
  const Result r = WithPassphrase({"list", _file});
  EXPECT_EQ(r.exitCode, 1);
  // The limits have to be checked before the key is derived. The tag cannot vouch for the header
  // until there is a key, and deriving one with this limit would mean asking for a terabyte of
  // memory.
  EXPECT_EQ(r.err, "ssocred: " + _file + ": key derivation parameters out of bounds\n");
}

TEST_F(EncryptionTest, EncryptAsksTwiceOnTheTerminal) {
  WriteAll(_file, kPlain);
  {
    TerminalSession tool(_dir, {"encrypt", _file, "--kdf", "interactive"});
    ASSERT_TRUE(tool.Started());
    // Typing has to wait for the prompt: earlier input could still be echoed, or be thrown away
    // when the tool turns the echo off.
    ASSERT_TRUE(tool.WaitFor("New passphrase for " + _file + ": ")) << tool.Shown();
    tool.Type("typed secret\n");
    ASSERT_TRUE(tool.WaitFor("Repeat the passphrase: ")) << tool.Shown();
    tool.Type("typed secret\n");
    const Result r = tool.Finish();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "typed" is the start of the passphrase, so finding it in what the terminal showed would mean
    // that the input was echoed.
    EXPECT_EQ(tool.Shown().find("typed"), std::string::npos) << "echoed: " << tool.Shown();
  }
  EXPECT_EQ(Opened(ReadAll(_file), "typed secret"), kPlain);

  // Every other command asks once.
  TerminalSession list(_dir, {"list", _file, "--show-secrets", "--no-header"});
  // The capital P tells this prompt from "New passphrase for", so the wait cannot be satisfied by
  // the wrong question.
  ASSERT_TRUE(list.WaitFor("Passphrase for " + _file + ": ")) << list.Shown();
  list.Type("typed secret\n");
  const Result r = list.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("VALUE-ONE-s3cret"));
  EXPECT_EQ(list.Shown().find("Repeat"), std::string::npos);
}

TEST_F(EncryptionTest, EncryptRefusesTwoDifferentPassphrases) {
  WriteAll(_file, kPlain);
  TerminalSession tool(_dir, {"encrypt", _file, "--kdf", "interactive"});
  ASSERT_TRUE(tool.WaitFor("New passphrase for " + _file + ": ")) << tool.Shown();
  tool.Type("typed secret\n");
  ASSERT_TRUE(tool.WaitFor("Repeat the passphrase: ")) << tool.Shown();
  // Differs from the first entry in the case of the last letter alone, so the two entries must be
  // compared exactly.
  tool.Type("typed secreT\n");
  const Result r = tool.Finish();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + _file + ": passphrases do not match\n");
  EXPECT_EQ(ReadAll(_file), kPlain);
  // The refusal must come before any output file is made, and the plain file stays as it was.
  EXPECT_THAT(DataFiles(), testing::ElementsAre("c.xml"));
}

// A write to a large encrypted file, stopped while its temporary file is
// being written and then killed: what the temporary file holds, then and
// after, is encrypted; for an edit and for a new key. The folder refuses
// O_TMPFILE here (the probe), so the temporary file has a name to watch
// while it is written.
class TemporaryFileTest : public EncryptionTest,
                          public testing::WithParamInterface<std::vector<std::string>> {};

// Watches the folder, starts the tool, and stops it at the first write seen to its temporary file.
// The file is read once while the tool is stopped and once after it was killed. The test works on
// processes directly because it needs the child's id while the tool is still running.
TEST_P(TemporaryFileTest, OfAWriteIsEncrypted) {
  std::string text = "<ArrayOfSSOCredential>";
  // The values alone come to 40000 times 200, or 8,000,000 bytes, so that the write lasts long
  // enough to be caught halfway.
  for (int i = 0; i < 40000; ++i) {
    text += "\n<SSOCredential name=\"n" + std::to_string(i) +
            "\" applicationType=\"t\" applicationID=\"i\" owner=\"o\">"
            "<SSOCredentialDescriptor name=\"\" type=\"\" validator=\"\" hiddenState=\"false\" "
            "passwordState=\"false\"/>PLAIN-VALUE-" +
            std::string(200, 'v') + "</SSOCredential>";
  }
  text += "</ArrayOfSSOCredential>";
  const std::string sealed = Sealed(text);
  WriteAll(_file, sealed);

  // The watch has to exist before the tool starts, or the first writes could be missed. IN_CLOEXEC
  // keeps the descriptor out of the tool, and IN_NONBLOCK keeps a read from hanging.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, _dir.c_str(), IN_MODIFY), 0);
  // Becomes the tool's standard input: for add it is the value, for rekey the new passphrase.
  // Writing it raises events as well, which the name test in the loop below passes over.
  WriteAll(Path(".value"), "NEW-VALUE\n");
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(Path(".value").c_str(), O_RDONLY);
    dup2(in, 0);
    // Loads the probe into the tool; the second variable tells it to refuse O_TMPFILE. Both are
    // set in the child, so the test's own environment does not change.
    setenv("LD_PRELOAD", PROCESS_PROBE_PATH, 1);
    setenv("SSOCRED_PROBE_NO_TMPFILE", "1", 1);
    // A parameter holds the command first and then its options, and the file goes between them:
    // ssocred, rekey, c.xml, --kdf, interactive and so on. The vector keeps pointers only, so the
    // strings behind them must live until execv.
    std::vector<const char*> argv{SSOCRED_PATH, GetParam().front().c_str(), _file.c_str()};
    for (std::size_t i = 1; i < GetParam().size(); ++i) argv.push_back(GetParam()[i].c_str());
    for (const char* option : {"--passphrase-file", _passphraseFile.c_str()})
      argv.push_back(option);
    argv.push_back(nullptr);
    execv(SSOCRED_PATH, const_cast<char* const*>(argv.data()));
    // Reached only if execv fails. _exit ends the child without flushing inherited output buffers
    // or running the test program's own clean-up.
    _exit(127);
  }
  // Stops the tool at the first write to its temporary file.
  std::string temporary;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (temporary.empty() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{watch, POLLIN, 0};
    // Waits 100 ms at a time, so the deadline is looked at again even if no event ever comes; a
    // timeout or an interrupted call just starts another round.
    if (poll(&ready, 1, 100) != 1) continue;
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char events[4096];
    const ssize_t n = read(watch, events, sizeof events);
    // One read can return several events of different sizes. If it fails, n is -1 and the loop
    // does not run.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // An event with len 0 carries no name, so the length is tested before the name is looked at.
      if (event->len > 0 && std::strstr(event->name, ".ssocred-")) {
        // The signal comes before anything else is done, to leave as much of the write undone as
        // possible.
        kill(child, SIGSTOP);
        temporary = Path(event->name);
        break;
      }
      // len counts the padding after the name, so the sum is exactly where the next event begins.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  ASSERT_FALSE(temporary.empty()) << "no write to a temporary file was seen";
  const std::string partial = ReadAll(temporary);
  // SIGKILL works on a stopped process and cannot be caught, so the tool gets no chance to delete
  // or finish its temporary file.
  kill(child, SIGKILL);
  // Waits until the process is really gone and collects it, so the next read sees the final state
  // of the file.
  waitpid(child, nullptr, 0);
  const std::string leftover = ReadAll(temporary);

  // An empty file would pass the searches below without showing anything.
  ASSERT_FALSE(partial.empty());
  // The file must be recognisable as sealed although it is incomplete, so the header has to be
  // written before the encrypted text.
  ExpectSealedWithout(partial, {"PLAIN-VALUE", "NEW-VALUE", "SSOCredential"});
  ExpectSealedWithout(leftover, {"PLAIN-VALUE", "NEW-VALUE", "SSOCredential"});
  // The credential file is untouched by an interrupted write, since new contents go to the
  // temporary file first.
  EXPECT_EQ(ReadAll(_file), sealed);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TemporaryFileTest,
    testing::Values(
        std::vector<std::string>{"add", "--name", "x", "--application-type", "t",
                                 "--application-id", "i", "--owner", "o", "--value-from-stdin"},
        std::vector<std::string>{"rekey", "--kdf", "interactive", "--new-passphrase-fd", "0"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& command) {
      // The command's name becomes the test's name, so two parameters with the same command would
      // clash.
      return command.param.front();
    });

// What a writing command given a passphrase finds instead of an encrypted
// file, and what it must do: refuse, leave the file as it was and write no
// plain text; --plain lets a plain file be written.
TEST_F(EncryptionTest, APassphraseNeverEndsInPlainText) {
  // "new" is not in kPlain and "mail" is, so add, set and rm would all succeed but for the
  // refusal. The second half of each case, with --plain, needs that.
  const std::vector<std::string> addArguments{
      "add", _file,     "--name", "new",          "--application-type", "t", "--application-id",
      "i",   "--owner", "o",      "--empty-value"};
  const std::vector<std::string> setArguments{"set", "mail", _file, "--owner", "eve"};
  const std::vector<std::string> rmArguments{"rm", "mail", _file};
  const std::string out = Path("out.xml");
  const std::vector<std::string> dedupeArguments{"dedupe", _file, "-o", out};
  const std::vector<std::string> formatArguments{"format", _file, "-o", out};
  const std::vector<std::string> toStdout{"format", _file};
  struct Case {
    const char* name;
    // Optional, because here a missing file and an empty one are different cases with different
    // messages.
    std::optional<std::string> content;  // none: no file
    std::vector<std::string> arguments;
    const char* error;
  };
  const char* kMissing = "no such file; as a passphrase was given, it is not created in plain";
  const char* kEmpty = "is empty, which no credential file is";
  const char* kPlainFile = "is not encrypted, and a passphrase was given: nothing is written in";
  const Case cases[] = {
      {"add to a missing file", std::nullopt, addArguments, kMissing},
      {"add to an emptied file", "", addArguments, kEmpty},
      {"set in an emptied file", "", setArguments, kEmpty},
      {"rm in an emptied file", "", rmArguments, kEmpty},
      {"add to a plain file", kPlain, addArguments, kPlainFile},
      {"set in a plain file", kPlain, setArguments, kPlainFile},
      {"rm in a plain file", kPlain, rmArguments, kPlainFile},
      {"dedupe -o of a plain file", kPlain, dedupeArguments, kPlainFile},
      {"format -o of a plain file", kPlain, formatArguments, kPlainFile},
      {"format of a plain file", kPlain, toStdout, kPlainFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed so that a result of the previous case cannot be taken for output of
    // this one.
    std::remove(_file.c_str());
    std::remove(out.c_str());
    if (c.content) WriteAll(_file, *c.content);
    const Result r = WithPassphrase(c.arguments);
    EXPECT_EQ(r.exitCode, 1);
    // Matters most for format without -o, where the plain text would go to standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(_file + ": " + c.error));
    if (c.content) {
      EXPECT_EQ(ReadAll(_file), *c.content);
    } else {
      EXPECT_NE(access(_file.c_str(), F_OK), 0) << "created";
    }
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "written";

    // --plain allows a plain file; an empty one is never taken for new.
    if (c.content && !c.content->empty()) {
      std::vector<std::string> plain = c.arguments;
      plain.push_back("--plain");
      const Result allowed = WithPassphrase(plain);
      EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
      // The two commands with -o are the only ones with exactly four arguments, so their result is
      // in out.xml; for the others the credential file is looked at. format to standard output
      // does not write it, so there it is still the plain original.
      EXPECT_FALSE(ssocred::IsSealed(ReadAll(c.arguments.size() == 4 ? out : _file)));
    }
  }

  // Standard input, edited onto the standard output.
  const Result r = WithPassphrase({"add", "-", "--name", "n", "--application-type", "t",
                                   "--application-id", "i", "--owner", "o", "--empty-value"},
                                  kPlain);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // With "-" there is no path to name, so the message says "standard input" in its place.
  EXPECT_THAT(r.err, HasSubstr("standard input: is not encrypted"));
}

// The refusal comes before the value is asked for on the terminal.
TEST_F(EncryptionTest, APlainFileIsRefusedBeforeTheValueIsAskedFor) {
  WriteAll(_file, kPlain);
  for (const char* command : {"set", "add"}) {
    SCOPED_TRACE(command);
    // set takes the credential's name before the file, while add takes the file and then --name,
    // so add gets a list of its own.
    std::vector<std::string> arguments{command, "mail", _file, "--passphrase-file",
                                       _passphraseFile};
    if (std::string(command) == "add") {
      arguments = {"add",
                   _file,
                   "--name",
                   "n",
                   "--application-type",
                   "t",
                   "--application-id",
                   "i",
                   "--owner",
                   "o",
                   "--passphrase-file",
                   _passphraseFile};
    }
    TerminalSession tool(_dir, arguments);
    // Nothing is typed: the tool has to end by itself, and a prompt for the value would show up in
    // the check below.
    const Result r = tool.Finish();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(_file + ": is not encrypted"));
    EXPECT_EQ(tool.Shown().find("Value for"), std::string::npos) << tool.Shown();
    EXPECT_EQ(ReadAll(_file), kPlain);
  }
}

// Without a passphrase, an emptied file is not taken for a new one either;
// a missing one is created, and the tool says so.
TEST_F(EncryptionTest, AddCreatesOnlyAMissingFileAndSaysSo) {
  std::vector<std::string> add{
      "add",     _file, "--name",       "n", "--application-type", "t", "--application-id", "i",
      "--owner", "o",   "--empty-value"};
  // An existing file of zero bytes may be the remains of a failed write, so it must not be treated
  // like a missing one.
  WriteAll(_file, "");
  Result r = Tool(add);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("remove it to start a new file, or write an empty list "
                               "(<ArrayOfSSOCredential/>) into it"));
  EXPECT_EQ(ReadAll(_file), "");

  std::remove(_file.c_str());
  r = Tool(add);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "ssocred: created " + _file + "\n");
  // Element 3 is the value of --name. Another name keeps the second add from being refused as a
  // duplicate.
  add[3] = "m";
  r = Tool(add);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The file exists now, so nothing is created and nothing is reported.
  EXPECT_EQ(r.err, "");
}

TEST_F(EncryptionTest, AddEncryptStartsAnEncryptedFile) {
  const std::vector<std::string> add{"add",         _file,
                                     "--encrypt",   "--kdf",
                                     "interactive", "--name",
                                     "n",           "--application-type",
                                     "t",           "--application-id",
                                     "i",           "--owner",
                                     "o",           "--value-from-stdin"};
  Result r = WithPassphrase(add, "FIRST-SECRET\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "ssocred: created " + _file + ", encrypted\n");
  const std::string sealed = ReadAll(_file);
  ExpectSealedWithout(sealed, {"FIRST-SECRET", "ArrayOf"});
  EXPECT_THAT(Opened(sealed), HasSubstr(">FIRST-SECRET</SSOCredential>"));
  // The limits in the header are those of the level named by --kdf, not the default.
  EXPECT_EQ(sealed.substr(10, 16), Sealed10To26(ssocred::InteractiveKdf()));
  // A file created by the tool can be read and written by its owner alone.
  EXPECT_EQ(StatOf(_file).st_mode & 07777, 0600u);

  // On an encrypted file it adds as add does; a plain one is refused.
  std::vector<std::string> again = add;
  // Element 6 is the value of --name in this list. The --kdf option is still present, and is
  // accepted although the file already has a key.
  again[6] = "m";
  r = WithPassphrase(again, "SECOND\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(Opened(ReadAll(_file)), HasSubstr(">SECOND</SSOCredential>"));
  WriteAll(_file, kPlain);
  // Run through Tool, so no passphrase and no terminal are available. The error is still about the
  // plain file, which shows that the file is looked at before a passphrase is sought.
  r = Tool(again, "SECOND\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("is not encrypted"));
  EXPECT_EQ(ReadAll(_file), kPlain);
  again.push_back("--plain");
  EXPECT_EQ(Tool(again, "v\n").exitCode, 2) << "--plain excludes --encrypt";
}

TEST_F(EncryptionTest, AddEncryptAsksTheNewPassphraseTwice) {
  TerminalSession tool(_dir, {"add", _file, "--encrypt", "--kdf", "interactive", "--name", "n",
                              "--application-type", "t", "--application-id", "i", "--owner", "o"});
  // The prompts are waited for in order: both passphrase entries come before the value is asked
  // for, and each is typed twice because a slip in hidden input cannot be seen.
  ASSERT_TRUE(tool.WaitFor("New passphrase for " + _file + ": ")) << tool.Shown();
  tool.Type("typed secret\n");
  ASSERT_TRUE(tool.WaitFor("Repeat the passphrase: ")) << tool.Shown();
  tool.Type("typed secret\n");
  ASSERT_TRUE(tool.WaitFor("Value for n: ")) << tool.Shown();
  tool.Type("TYPED-VALUE\n");
  ASSERT_TRUE(tool.WaitFor("Repeat the value: ")) << tool.Shown();
  tool.Type("TYPED-VALUE\n");
  const Result r = tool.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Opened(ReadAll(_file), "typed secret"), HasSubstr(">TYPED-VALUE</SSOCredential>"));
}

TEST_F(EncryptionTest, InPlaceCommandsRefuseStandardInput) {
  for (const char* command : {"encrypt", "decrypt", "rekey"}) {
    SCOPED_TRACE(command);
    const Result r = WithPassphrase({command, "-"}, kPlain);
    // A wrong use of the command line, so exit code 2 and the usage of that very command, not a
    // failure on the contents.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(std::string("ssocred: ") + command +
                                  " converts a file in place, so it takes no standard input"));
    EXPECT_THAT(r.err, HasSubstr(std::string("Usage: ssocred ") + command));
  }
}

TEST_F(EncryptionTest, RekeySealsTheSameTextUnderANewKey) {
  const std::string original = Sealed(kPlain);
  WriteAll(_file, original);
  ASSERT_EQ(chmod(_file.c_str(), 0640), 0);
  const std::string newFile = Path("new-passphrase");
  WriteAll(newFile, "another one\n");
  // Keeps the new passphrase file free of the warning as well; further down the whole of standard
  // error is compared.
  ASSERT_EQ(chmod(newFile.c_str(), 0600), 0);

  Result r =
      WithPassphrase({"rekey", _file, "--kdf", "interactive", "--new-passphrase-file", newFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string rekeyed = ReadAll(_file);
  EXPECT_EQ(Opened(rekeyed, "another one"), kPlain);
  // Opened gives "" for a text that the passphrase does not open.
  EXPECT_EQ(Opened(rekeyed), "") << "the old passphrase still opens it";
  EXPECT_EQ(rekeyed.substr(10, 16), Sealed10To26(ssocred::InteractiveKdf()));
  // The salt is the 16 bytes from offset 26. A new one gives a different key even if the
  // passphrase stays the same.
  EXPECT_NE(rekeyed.substr(26, 16), original.substr(26, 16)) << "the salt is the old one";
  EXPECT_EQ(StatOf(_file).st_mode & 07777, 0640u);

  // Both passphrases on one descriptor: the old one's line, then the new.
  const std::string lines = "another one\nthird\n";
  // The first rekey made "another one" the current passphrase. The tool must stop reading at the
  // first newline: whatever it took beyond that would be missing when the new passphrase is read
  // from the same pipe.
  r = Tool(
      {"rekey", _file, "--kdf", "interactive", "--passphrase-fd", "3", "--new-passphrase-fd", "3"},
      "", &lines);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Opened(ReadAll(_file), "third"), kPlain);

  // A wrong old passphrase changes nothing; nor does a plain file.
  const std::string before = ReadAll(_file);
  // The passphrase file still holds the original passphrase, but the file now opens with "third".
  r = WithPassphrase({"rekey", _file, "--kdf", "interactive", "--new-passphrase-file", newFile});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + _file + ": wrong passphrase or damaged file\n");
  EXPECT_EQ(ReadAll(_file), before);
  WriteAll(_file, kPlain);
  r = WithPassphrase({"rekey", _file, "--new-passphrase-file", newFile});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ssocred: " + _file + ": is not encrypted\n");
  EXPECT_EQ(ReadAll(_file), kPlain);
  // new-passphrase belongs to the test and is not filtered out by DataFiles; the point is that
  // nothing else is there.
  EXPECT_THAT(DataFiles(), testing::ElementsAre("c.xml", "new-passphrase"));
}

TEST_F(EncryptionTest, RekeyAsksTheOldPassphraseFirstThenTheNewTwice) {
  WriteAll(_file, Sealed(kPlain));
  {
    TerminalSession tool(_dir, {"rekey", _file, "--kdf", "interactive"});
    ASSERT_TRUE(tool.WaitFor("Passphrase for " + _file + ": ")) << tool.Shown();
    tool.Type("wrong\n");
    const Result r = tool.Finish();
    EXPECT_EQ(r.exitCode, 1);
    // A wrong old passphrase is noticed at once, before the user is made to invent and repeat a
    // new one. The file is unchanged, so the second session can start from it.
    EXPECT_EQ(tool.Shown().find("New passphrase"), std::string::npos) << tool.Shown();
  }
  TerminalSession tool(_dir, {"rekey", _file, "--kdf", "interactive"});
  ASSERT_TRUE(tool.WaitFor("Passphrase for " + _file + ": ")) << tool.Shown();
  tool.Type(std::string(kPassphrase) + "\n");
  ASSERT_TRUE(tool.WaitFor("New passphrase for " + _file + ": ")) << tool.Shown();
  tool.Type("typed secret\n");
  ASSERT_TRUE(tool.WaitFor("Repeat the passphrase: ")) << tool.Shown();
  tool.Type("typed secret\n");
  const Result r = tool.Finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Opened(ReadAll(_file), "typed secret"), kPlain);
}

// A new key is derived at the moderate level by default; --kdf names a
// level, or a time that is met with the moderate level's memory.
TEST_F(EncryptionTest, KdfOfANewKey) {
  WriteAll(_file, kPlain);
  Result r = WithPassphrase({"encrypt", _file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compares the sixteen header bytes that hold both limits with those of the moderate level.
  EXPECT_EQ(ReadAll(_file).substr(10, 16), Sealed10To26(ssocred::ModerateKdf()));

  // No target is below one pass.
  r = WithPassphrase({"rekey", _file, "--kdf", "1ms", "--new-passphrase-file", _passphraseFile});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The measured time depends on the machine, so only the text before it is compared.
  EXPECT_THAT(r.err, StartsWith("ssocred: key derivation: 1 pass over 256 MiB, about "));
  // 256u << 20 is 268435456 bytes, the 256 MiB of the message.
  EXPECT_EQ(ReadAll(_file).substr(10, 16), Sealed10To26({1, 256u << 20}));
  // The new passphrase was read from the same file as the old one, so the default passphrase still
  // opens the result.
  EXPECT_EQ(Opened(ReadAll(_file)), kPlain);

  // In turn: an unknown word, a number without unit, zero in both units, a negative number, two
  // decimal points, units without a number, an exponent, and a unit that is not accepted.
  for (const char* bad : {"fast", "1", "0s", "0ms", "-1s", "1.2.3s", "s", "ms", "1e3s", "1h"}) {
    SCOPED_TRACE(bad);
    r = WithPassphrase({"rekey", _file, "--kdf", bad, "--new-passphrase-file", _passphraseFile});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(std::string("--kdf ") + bad +
                                 ": not interactive, moderate, sensitive or a time"));
  }
  EXPECT_EQ(
      WithPassphrase({"add", _file, "--kdf", "interactive", "--name", "n", "--application-type",
                      "t", "--application-id", "i", "--owner", "o", "--empty-value"})
          .exitCode,
      2)
      << "--kdf needs --encrypt";
}

// The largest plain file whose encrypted form ssocred still reads, and one
// byte more: refused on its size, before a byte of it is read. Sparse files:
// nothing is written.
TEST_F(EncryptionTest, EncryptRefusesAFileWhoseEncryptedFormWouldBeTooLarge) {
  // The first size is one byte over the limit for a plain text. The second equals the input limit,
  // so it is the header and the tag that make its encrypted form too large.
  for (const std::size_t size : {ssocred::kMaxSealedText + 1, ssocred::kMaxInputBytes}) {
    SCOPED_TRACE(size);
    const int fd = open(_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Sets the size without storing any data, so a file of this size takes almost no room on disk.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
    const Result r = WithPassphrase({"encrypt", _file, "--kdf", "interactive"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ssocred: " + _file +
                         ": is too large to encrypt: its encrypted form would be larger than 1 "
                         "GiB, the most ssocred reads\n");
    // Only the size is checked, since comparing contents would mean reading up to a gigabyte.
    EXPECT_EQ(StatOf(_file).st_size, static_cast<off_t>(size));
  }
}

// A passphrase file others can read or change is used, with a warning on
// standard error, as ssh warns of a private key.
TEST_F(EncryptionTest, APassphraseFileOpenToOthersIsWarnedAbout) {
  WriteAll(_file, Sealed(kPlain));
  struct Case {
    mode_t mode;
    const char* warning;  // null: none
  };
  // Access for the group or for others, to read or to write, is enough for a warning; 0620 covers
  // writing alone. 0400 is as private as 0600.
  const Case cases[] = {
      {0600, nullptr},     {0400, nullptr},     {0640, "mode 0640"}, {0644, "mode 0644"},
      {0604, "mode 0604"}, {0620, "mode 0620"}, {0666, "mode 0666"},
  };
  for (const Case& c : cases) {
    // The mode appears in the trace as a decimal number: 0640 is shown as 416.
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(_passphraseFile.c_str(), c.mode), 0);
    const Result r = WithPassphrase({"check", _file});
    // A warning never turns into a failure; the passphrase is still used.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.warning) {
      EXPECT_EQ(r.err, "ssocred: warning: passphrase file " + _passphraseFile +
                           " is open to other users (" + c.warning +
                           "); make it private: chmod 600 " + _passphraseFile + "\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  // A pipe is private to the process.
  const std::string onPipe = std::string(kPassphrase) + "\n";
  // Goes through --passphrase-file like a normal path, so the tool has to notice that what it
  // opened is a pipe and leave out the warning.
  Result r = Tool({"check", _file, "--passphrase-file", "/dev/fd/3"}, "", &onPipe);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Giving a file away needs root. This part stands last because the skip ends the test here,
  // after the checks above have run.
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
  // The loop left the file at mode 0666, which would bring up the warning about the mode in place
  // of the one about the owner.
  ASSERT_EQ(chmod(_passphraseFile.c_str(), 0600), 0);
  ASSERT_EQ(chown(_passphraseFile.c_str(), 65534, 65534), 0);
  r = WithPassphrase({"check", _file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "ssocred: warning: passphrase file " + _passphraseFile +
                       " is owned by another user (uid 65534), who can read and change it\n");
}

}  // namespace
