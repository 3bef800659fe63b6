// Runs the ssocred tool as a user would, on files the tests make.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::StartsWith;

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SsocredTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ssocred-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + _dir + "'").c_str()); }

  std::string Path(const std::string& name) const { return _dir + "/" + name; }

  // Runs ssocred with `arguments`, feeding `input` on standard input. With
  // `fileSizeLimit`, writes beyond that many bytes fail (EFBIG).
  Result Run(std::vector<std::string> arguments, const std::string& input = "",
             long fileSizeLimit = -1) {
    const std::string in = Path(".stdin"), out = Path(".stdout"), err = Path(".stderr");
    WriteAll(in, input);
    const pid_t child = fork();
    if (child == 0) {
      const int fdIn = open(in.c_str(), O_RDONLY);
      const int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fdIn, 0);
      dup2(fdOut, 1);
      dup2(fdErr, 2);
      if (fileSizeLimit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv{const_cast<char*>(SSOCRED_PATH)};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(SSOCRED_PATH, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Result result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
  }

  // Adds a credential to `file` through the tool.
  void Add(const std::string& file, std::vector<std::string> options, const std::string& value) {
    options.insert(options.begin(), {"add", file});
    options.push_back("--value-from-stdin");
    const Result r = Run(options, value + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // A file of four credentials: two named "intranet", one of them a password;
  // a hidden one; a duplicate of the first.
  std::string Sample() {
    const std::string file = Path("sample.xml");
    Add(file,
        {"--name", "intranet", "--application-type", "web", "--application-id", "portal", "--owner",
         "alice", "--descriptor-name", "login", "--type", "password", "--password"},
        "alice-value");
    Add(file,
        {"--name", "wiki", "--application-type", "web", "--application-id", "wiki", "--owner",
         "R&D <team>"},
        "plain & <visible>");
    Add(file,
        {"--name", "intranet", "--application-type", "web", "--application-id", "portal", "--owner",
         "bob", "--hidden"},
        "bob-value");
    Add(file,
        {"--name", "intranet", "--application-type", "web", "--application-id", "portal", "--owner",
         "alice", "--descriptor-name", "login", "--type", "password", "--password"},
        "alice-value");
    return file;
  }

  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string _dir;
};

constexpr char kHeader[] =
    "NAME\tAPPLICATION TYPE\tAPPLICATION ID\tOWNER\tDESCRIPTOR\tTYPE\tPASSWORD\tHIDDEN\tVALUE";

TEST_F(SsocredTest, ListMasksValuesUnlessAsked) {
  const std::string file = Sample();
  const struct {
    std::vector<std::string> flags;
    const char* alice;
    const char* wiki;
    const char* bob;
  } cases[] = {
      {{}, "********", "********", "********"},
      {{"--show-values"}, "********", "plain & <visible>", "********"},
      {{"--show-secrets"}, "alice-value", "plain & <visible>", "bob-value"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"list", file, "--tsv"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const Result r = Run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1],
              std::string("intranet\tweb\tportal\talice\tlogin\tpassword\tyes\tno\t") + c.alice);
    EXPECT_EQ(lines[2], std::string("wiki\tweb\twiki\tR&D <team>\t\t\tno\tno\t") + c.wiki);
    EXPECT_EQ(lines[3], std::string("intranet\tweb\tportal\tbob\t\t\tno\tyes\t") + c.bob);
  }
}

TEST_F(SsocredTest, CheckCountsCredentials) {
  const Result r = Run({"check", Sample()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr(": 4 credentials"));
}

TEST_F(SsocredTest, CheckNamesTheFileAndWhatIsWrong) {
  WriteAll(Path("broken.xml"), "<ArrayOfSSOCredential>\n<SSOCredential name=\"a\"\n");
  WriteAll(Path("no-owner.xml"),
           "<ArrayOfSSOCredential>\n<SSOCredential name=\"a\" applicationType=\"t\" "
           "applicationID=\"i\" owner=\"o\"/>\n<SSOCredential name=\"b\" applicationType=\"t\" "
           "applicationID=\"i\"/></ArrayOfSSOCredential>");
  WriteAll(Path("latin1.xml"), "<ArrayOfSSOCredential>caf\xE9</ArrayOfSSOCredential>");
  WriteAll(Path("amp.xml"), "<ArrayOfSSOCredential>\n\n  R&D</ArrayOfSSOCredential>");
  mkdir(Path("folder.xml").c_str(), 0700);
  const struct {
    std::string file;
    std::vector<std::string> expected;
  } cases[] = {
      {Path("missing.xml"), {"missing.xml: no such file"}},
      {Path("folder.xml"), {"folder.xml: is a directory"}},
      {Path("broken.xml"), {"broken.xml: not well-formed XML at line 3"}},
      {Path("amp.xml"), {"amp.xml: not well-formed XML at line 3, column 6", "expecting ';'"}},
      {Path("no-owner.xml"), {"no-owner.xml: credential 2 has no \"owner\" attribute"}},
      {Path("latin1.xml"), {"latin1.xml: not valid UTF-8 (line 1, byte 26)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Result r = Run({"check", c.file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("ssocred: " + c.file.substr(0, c.file.rfind('/') + 1)));
    for (const std::string& part : c.expected) EXPECT_THAT(r.err, HasSubstr(part));
  }
}

// The tool reads a file by the library's own rules: a byte order mark is no
// obstacle, only elements are credentials, and columns on the first line are
// counted in the file as written.
TEST_F(SsocredTest, ReadsFilesByTheLibrarysRules) {
  const std::string credential =
      "<SSOCredential name=\"a\" applicationType=\"t\" applicationID=\"i\" owner=\"o\"/>";
  const struct {
    const char* name;
    std::string text;
    int exitCode;
    std::string message;
  } cases[] = {
      {"bom.xml", "\xEF\xBB\xBF<ArrayOfSSOCredential>" + credential + "</ArrayOfSSOCredential>", 0,
       ": 1 credential\n"},
      {"bom-declaration.xml",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ArrayOfSSOCredential>" +
           credential + "</ArrayOfSSOCredential>",
       0, ": 1 credential\n"},
      {"instruction.xml",
       "<ArrayOfSSOCredential><?SSOCredential x?>" + credential + "</ArrayOfSSOCredential>", 0,
       ": 1 credential\n"},
      {"first-line.xml", "<ArrayOfSSOCredential>R&D</ArrayOfSSOCredential>", 1,
       "not well-formed XML at line 1, column 26"},
      {"bom-first-line.xml", "\xEF\xBB\xBF<ArrayOfSSOCredential>R&D</ArrayOfSSOCredential>", 1,
       "not well-formed XML at line 1, column 26"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path(c.name), c.text);
    const Result r = Run({"check", Path(c.name)});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.message));
  }
}

TEST_F(SsocredTest, FindListsEveryMatch) {
  const std::string file = Sample();
  Result r = Run({"find", "intranet", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_THAT(lines[1], HasSubstr("\talice\t"));
  EXPECT_THAT(lines[2], HasSubstr("\tbob\t"));
  EXPECT_THAT(lines[3], HasSubstr("\talice\t"));

  r = Run({"find", "nothing", file});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("no credential named \"nothing\""));
}

TEST_F(SsocredTest, DedupeRemovesTheLaterCopies) {
  const std::string file = Sample();
  Result r = Run({"dedupe", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "ssocred: removed 1 duplicate\n");
  EXPECT_THAT(r.out, StartsWith("<ArrayOfSSOCredential>\n<SSOCredential name=\"intranet\""));

  r = Run({"dedupe", file, "-o", Path("deduped.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Run({"check", Path("deduped.xml")});
  EXPECT_THAT(r.out, HasSubstr(": 3 credentials"));
}

TEST_F(SsocredTest, FormatWritesTheWritersExactForm) {
  WriteAll(Path("loose.xml"),
           "<?xml version='1.0' encoding='UTF-8'?>\n<ArrayOfSSOCredential>\n  <SSOCredential "
           "owner='o' name='n' applicationID='i' applicationType='t'>v</SSOCredential>\n"
           "</ArrayOfSSOCredential>\n");
  const Result r = Run({"format", Path("loose.xml")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "<ArrayOfSSOCredential>\n<SSOCredential name=\"n\" applicationType=\"t\" "
            "applicationID=\"i\" owner=\"o\"><SSOCredentialDescriptor name=\"\" type=\"\" "
            "validator=\"\" hiddenState=\"false\" passwordState=\"false\"/>v</SSOCredential>"
            "</ArrayOfSSOCredential>");
}

TEST_F(SsocredTest, AFailingWriteLeavesTheOldFileIntact) {
  const std::string file = Sample();
  const std::string out = Path("out.xml");
  WriteAll(out, "old content");
  const Result r = Run({"format", file, "-o", out}, "", 64);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("out.xml"));
  EXPECT_EQ(ReadAll(out), "old content");

  std::vector<std::string> leftovers;
  if (DIR* dir = opendir(_dir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::string(entry->d_name).rfind(".ssocred-", 0) == 0) leftovers.push_back(entry->d_name);
    }
    closedir(dir);
  }
  EXPECT_TRUE(leftovers.empty()) << leftovers.front();
}

TEST_F(SsocredTest, AddThenListRoundTripsEveryField) {
  const std::string file = Path("new.xml");
  Add(file,
      {"--name", "n & <m>", "--application-type", "t\"q\"", "--application-id", "i'd", "--owner",
       "caf\xC3\xA9", "--descriptor-name", "d", "--type", "ty", "--validator", "v"},
      "two\n\tlines");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a new credential file is private";

  const Result r = Run({"list", file, "--show-values"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(r.out).at(1), "n & <m>\tt\"q\"\ti'd\tcaf\xC3\xA9\td\tty\tno\tno\ttwo\\n\\tlines");
}

TEST_F(SsocredTest, AddRefusesWhatTheFileCannotCarryBack) {
  const std::string file = Path("refused.xml");
  const std::vector<std::string> base{
      "add", file, "--name", "n", "--application-type", "t", "--application-id", "i"};
  const struct {
    std::vector<std::string> extra;
    std::string value;
    const char* message;
  } cases[] = {
      {{"--owner", "a\tb"}, "", "--owner holds a tab"},
      {{"--owner", "a\nb"}, "", "--owner holds a line feed"},
      {{"--owner", "o", "--validator", "a\x01"},
       "",
       "--validator holds the control character U+0001"},
      {{"--owner", "o", "--value-from-stdin"}, "a\rb", "the value holds a carriage return"},
      {{"--owner", "o", "--value-from-stdin"}, "a\x1b", "the value holds the control character"},
      {{"--owner", "o", "--value-from-stdin"}, "\xff", "the value is not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const Result r = Run(arguments, c.value);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "nothing was written";
}

TEST_F(SsocredTest, UsageErrorsExitTwoWithTheUsage) {
  const struct {
    std::vector<std::string> arguments;
    const char* usage;
  } cases[] = {
      {{}, "Usage: ssocred"},
      {{"list"}, "Usage: ssocred list"},
      {{"frobnicate"}, "Usage: ssocred"},
      {{"add", "f.xml", "--name", "n"}, "Usage: ssocred add"},
      {{"list", "f.xml", "--no-such-flag"}, "Usage: ssocred list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    const Result r = Run(c.arguments);
    EXPECT_EQ(r.exitCode, 2);
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_THAT(lines[0], StartsWith("ssocred: "));
    EXPECT_THAT(lines[1], StartsWith(c.usage));
  }
}

TEST_F(SsocredTest, HelpAndVersion) {
  Result r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* command : {"list", "check", "find", "dedupe", "format", "add"}) {
    EXPECT_THAT(r.out, HasSubstr(command));
  }
  r = Run({"add", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("--value-from-stdin"));
  r = Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, StartsWith("ssocred "));
}

}  // namespace
