// ssocred: lists, checks, searches, deduplicates, reformats, extends,
// encrypts and decrypts single-sign-on credential files (the array form that
// QELListOfQELSSOCredential writes).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CredentialFile.h"
#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "SafeWrite.h"
#include "Table.h"
#include "Text.h"

namespace ssocred {
namespace {

// Parses the command line into one Options object and runs the subcommand it names. The list and
// find commands load a CredentialFile, collect positions in its list and print those rows; dedupe
// and format hand a transform to Emit, which loads, transforms and writes; add, encrypt and
// decrypt pass the path to functions that rewrite the file. Errors travel up as a false result
// with a text, which Fail prints and turns into the exit status. main reserves the standard
// descriptors and starts watching allocations before Run, and Run reads a given passphrase before
// it dispatches.
constexpr int kOk = 0;
constexpr int kFailed = 1;
// Returned for a command line that does not parse, so that a script can tell a wrong call from a
// file that failed.
constexpr int kUsage = 2;

// Returns the failure status so that a caller can report and leave in one statement, as in return
// Fail(error). Check calls it for the message alone.
int Fail(const std::string& message) {
  std::cerr << "ssocred: " << message << '\n';
  return kFailed;
}

// One instance serves every subcommand: several of them bind the same field, such as file or
// output, which works because a run accepts exactly one subcommand. Fields that the chosen command
// has no option for keep the defaults given here.
struct Options {
  std::string file;
  std::string output;
  std::string name;
  std::string format;  // empty: a table on a terminal, tsv otherwise
  bool tsv = false;
  bool noHeader = false;
  bool showValues = false;
  bool showSecrets = false;
  bool force = false;
  // add
  std::string applicationType;
  std::string applicationID;
  std::string owner;
  std::string descriptorName;
  std::string type;
  std::string validator;
  bool password = false;
  bool hidden = false;
  bool valueFromStdin = false;
  // encrypted files
  PassphraseSource passphrase;
  bool plain = false;
};

// The result borrows a pointer to options.passphrase, so the Options object must outlive it. The
// one in Run lives until the command has returned.
LoadOptions Loading(const Options& options) {
  LoadOptions load;
  load.passphrase = &options.passphrase;
  return load;
}

// Borrows the passphrase in the same way as Loading, and carries --force to the functions that
// replace files.
WriteOptions Writing(const Options& options) {
  WriteOptions write;
  write.force = options.force;
  write.passphrase = &options.passphrase;
  return write;
}

bool Load(const Options& options, CredentialFile& file, std::string& error) {
  return LoadCredentialFile(options.file, file, error, Loading(options));
}

// The key to seal the output with: the input's, unless it was plain or
// --plain asks for plain output.
const SealKey* OutputKey(const Options& options, const CredentialFile& file) {
  // The pointer leads into `file`, so it is valid only as long as that object is. Null stands for
  // plain output, both for a plain input and for a sealed one with --plain.
  return file.Sealed() && !options.plain ? &file.key : nullptr;
}

// Prints what was made, unless an allocation failed on the way.
int Print(std::string_view text) {
  // Tested before the first byte goes out, so that a text cut short by a failed allocation is
  // reported instead of printed as if it were complete.
  if (AnAllocationFailed()) return Fail("out of memory");
  std::string error;
  return WriteStandardOutput(text, error) ? kOk : Fail(error);
}

int PrintCredentials(const Options& options, const QELListOfQELSSOCredential& list,
                     const std::vector<int>& positions) {
  // The wider permission is tested first: with both --show-values and --show-secrets the result is
  // kAll.
  const ValueDisclosure disclosure = options.showSecrets  ? ValueDisclosure::kAll
                                     : options.showValues ? ValueDisclosure::kPlain
                                                          : ValueDisclosure::kMasked;
  CredentialTable table(disclosure);
  for (int p : positions) table.Add(list[p]);
  // The terminal test sets just the default; the lines after it override it. The parser refuses
  // --tsv together with --format, so at most one of them applies.
  OutputFormat format = isatty(STDOUT_FILENO) ? OutputFormat::kTable : OutputFormat::kTsv;
  if (options.format == "table") format = OutputFormat::kTable;
  if (options.format == "tsv" || options.tsv) format = OutputFormat::kTsv;
  if (options.format == "json") format = OutputFormat::kJson;
  // The table is rendered in memory first, which lets Print check for a failed allocation before
  // anything is written.
  std::ostringstream out;
  table.Print(out, format, !options.noHeader);
  return Print(out.str());
}

int List(const Options& options) {
  std::string error;
  CredentialFile file;
  if (!Load(options, file, error)) return Fail(error);
  std::vector<int> all;
  // List positions run from 1 to Size() inclusive. An empty list gives no positions, and the table
  // is then printed without rows.
  for (int p = 1; p <= file.list->Size(); ++p) all.push_back(p);
  return PrintCredentials(options, *file.list, all);
}

// The count, and everything a rewrite would lose; fails when there is any.
int Check(const Options& options) {
  std::string error;
  CredentialFile file;
  if (!Load(options, file, error)) return Fail(error);
  const int count = file.list->Size();
  // The count goes to standard output and the findings to standard error, so the two can be
  // redirected apart. The count is printed even when there are findings.
  const int printed = Print(options.file + ": " + std::to_string(count) +
                            (count == 1 ? " credential" : " credentials") + "\n");
  // The status that Fail returns is dropped here on purpose: the next line works out the result,
  // which is success only if the count was printed and there are no losses.
  for (const Finding& finding : file.losses) Fail(FormatFinding(options.file, finding));
  return printed == kOk && file.losses.empty() ? kOk : kFailed;
}

int Find(const Options& options) {
  std::string error;
  CredentialFile file;
  if (!Load(options, file, error)) return Fail(error);
  const QELListOfQELSSOCredential& list = *file.list;
  const QELUnicodeString name(options.name.data(), options.name.size());
  std::vector<int> found;
  // Locate returns the next matching position at or after its second argument, and 0 when there is
  // none. With matches at 2 and 5 the calls start at 1, 3 and 6 and give 2, 5 and 0. Starting
  // again at p instead of p + 1 would find the same entry forever.
  for (int p = list.Locate(name, 1); p != 0; p = list.Locate(name, p + 1)) found.push_back(p);
  // No match counts as a failure, so a script can test for a name by the exit status.
  if (found.empty()) return Fail("no credential named \"" + options.name + "\" in " + options.file);
  return PrintCredentials(options, list, found);
}

// Makes the list to write from the file read.
using Transform = std::function<bool(CredentialFile& file, std::string& error)>;

// Reads the input, transforms it and writes the array to the standard output
// (no -o, or -o -) or safely to the output file. Replacing a file that
// exists needs an input that a rewrite loses nothing of. The output of an
// encrypted input is encrypted with its key, unless --plain.
int Emit(const Options& options, const Transform& transform) {
  std::string error;
  // On standard output nothing is replaced, so losses in the input do not stop the command on this
  // path; they matter only when an existing file would be overwritten.
  if (options.output.empty() || options.output == "-") {
    CredentialFile file;
    // The || keeps the transform from running on a file that did not load. Either call leaves its
    // reason in `error`.
    if (!Load(options, file, error) || !transform(file, error)) return Fail(error);
    const SealKey* key = OutputKey(options, file);
    // Refused before the text is made. A redirected or piped output passes this test and receives
    // the encrypted form.
    if (key && isatty(STDOUT_FILENO)) {
      return Fail(options.file +
                  ": its output would be encrypted, which is not written to a terminal; use -o "
                  "FILE, or --plain for the plain text");
    }
    QELUnicodeString text;
    if (!MakeCredentialText(*file.list, key, text, error)) return Fail(error);
    return Print(std::string_view(text.ConvertToUTF8(), text.GetUTF8Length()));
  }
  WriteOptions write = Writing(options);
  // Any prompt for the passphrase comes here, before WriteFileSafely begins its work on the
  // output.
  if (!AskPassphraseIfSealed(options.file, Loading(options), error)) return Fail(error);
  // Called from within WriteFileSafely, which tells it about the target. The input is loaded
  // inside, so the loss check and the written content come from the same read. The lambda captures
  // locals by reference and must not outlive this call.
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    CredentialFile file;
    if (!Load(options, file, why)) return false;
    // This concerns the output path: an input with losses may still be written to a new file, but
    // not over one that exists, be it the input itself or another file.
    if (target.exists && !file.losses.empty()) {
      why = RefusalToRewrite(options.file, file, options.output);
      return false;
    }
    if (!transform(file, why)) return false;
    return MakeCredentialText(*file.list, OutputKey(options, file), content, why);
  };
  return WriteFileSafely(options.output, write, make, error) ? kOk : Fail(error);
}

// The transform runs inside Emit and leaves its count in `removed`. It assigns the count instead
// of adding to it, so the number belongs to the last run of the transform.
int Dedupe(const Options& options) {
  int removed = 0;
  const int result = Emit(options, [&](CredentialFile& file, std::string&) {
    QELListOfQELSSOCredential& list = *file.list;
    QELListValQELSSOCredential values(list.Size());
    // The entries move through a QELListValQELSSOCredential because that is the type whose
    // RemoveDuplicates is used; the survivors are then appended, in its order, to a new list for
    // Emit to write.
    for (int p = 1; p <= list.Size(); ++p) values.Append(list[p]);
    removed = values.RemoveDuplicates();
    auto kept = std::make_unique<QELListOfQELSSOCredential>();
    for (int p = 1; p <= values.Size(); ++p) kept->Append(values[p]);
    // From here on `list` refers to the list that was replaced and must not be used.
    file.list = std::move(kept);
    return true;
  });
  // Reported only once the output has been written, and on standard error, so that the line does
  // not mix with a list sent to standard output.
  if (result == kOk) {
    std::cerr << "ssocred: removed " << removed << (removed == 1 ? " duplicate" : " duplicates")
              << '\n';
  }
  return result;
}

int Format(const Options& options) {
  // The transform changes nothing: the new form comes from Emit, which parses the file and has
  // MakeCredentialText write the list again.
  return Emit(options, [](CredentialFile&, std::string&) { return true; });
}

// Why a field's text cannot go into the file, or empty when it can.
std::string WhyNotAField(const std::string& field, const std::string& text, bool isAttribute) {
  std::size_t bad = 0;
  // Validity comes first because WhyNotStorable expects valid UTF-8 and counts characters on that
  // basis.
  if (!IsValidUtf8(text, bad)) {
    return field + " is not UTF-8 at character " + std::to_string(CharacterPosition(text, bad));
  }
  const std::string why = WhyNotStorable(text, isAttribute);
  return why.empty() ? why : field + " holds " + why;
}

int Add(const Options& options) {
  // Pairs each option's name with its text so that one loop can check them and name the offending
  // option. These texts are checked by the attribute rules, under which a tab or line feed is
  // refused. All of this happens before any prompt or read from standard input.
  const struct {
    const char* option;
    const std::string* text;
  } fields[] = {
      {"--name", &options.name},
      {"--application-type", &options.applicationType},
      {"--application-id", &options.applicationID},
      {"--owner", &options.owner},
      {"--descriptor-name", &options.descriptorName},
      {"--type", &options.type},
      {"--validator", &options.validator},
  };
  for (const auto& field : fields) {
    const std::string why = WhyNotAField(field.option, *field.text, true);
    if (!why.empty()) return Fail(why);
  }
  if (options.file == "-") return Fail("add needs a file; standard input cannot be rewritten");

  std::string value;
  std::string error;
  // A passphrase asked for on the terminal, before the value is read.
  if (!AskPassphraseIfSealed(options.file, Loading(options), error)) return Fail(error);
  // Without --value-from-stdin the value stays empty, and the credential is added with an empty
  // value.
  if (options.valueFromStdin) {
    if (!ReadStandardInput(value, kMaxInputBytes, error)) return Fail(error);
    // Drops one line feed at most: "abc\n\n" becomes "abc\n". From "abc\r\n" the carriage return
    // remains, and the check below then refuses the value.
    if (!value.empty() && value.back() == '\n') value.pop_back();  // the line's own end
    // The value is checked by the rules for element text, so tabs and line feeds inside it are
    // allowed, unlike in the fields above.
    const std::string why = WhyNotAField("the value", value, false);
    if (!why.empty()) return Fail(why);
  }

  const auto text = [](const std::string& s) { return QELUnicodeString(s.data(), s.size()); };
  QELSSOCredentialDescriptor descriptor;
  descriptor.SetName(text(options.descriptorName));
  descriptor.SetType(text(options.type));
  descriptor.SetValidator(text(options.validator));
  descriptor.SetPasswordState(options.password ? 1 : 0);
  descriptor.SetHiddenState(options.hidden ? 1 : 0);
  QELSSOCredential credential;
  credential.SetDescriptor(descriptor);
  credential.SetCredentialName(text(options.name));
  credential.SetCredentialApplicationType(text(options.applicationType));
  credential.SetCredentialApplicationID(text(options.applicationID));
  credential.SetOwner(text(options.owner));
  credential.SetCredentialValue(text(value));

  const WriteOptions write = Writing(options);
  const bool written = RewriteCredentialFile(
      options.file, write,
      [&](QELListOfQELSSOCredential& list, std::string& why) {
        // The size shows whether the credential arrived: a list of 3 must hold 4 afterwards.
        // Otherwise the callback returns false with a reason, so that a list without the new entry
        // is not taken for a good result.
        const int before = list.Size();
        list.Append(credential);
        if (list.Size() == before + 1) return true;
        why = "out of memory";
        return false;
      },
      error);
  return written ? kOk : Fail(error);
}

int Encrypt(const Options& options) {
  std::string error;
  // The key derivation settings are chosen here and cannot be set by an option. The list is not
  // loaded here, since the callee works from the path.
  return EncryptCredentialFile(options.file, Writing(options), DefaultKdf(), error) ? kOk
                                                                                    : Fail(error);
}

int Decrypt(const Options& options) {
  std::string error;
  return DecryptCredentialFile(options.file, Writing(options), error) ? kOk : Fail(error);
}

// --passphrase-file and --passphrase-fd, for a command that reads or writes
// files. There is no option for the passphrase itself, nor one naming an
// environment variable: other users can see both.
void AddPassphraseOptions(CLI::App* command, Options& options) {
  // The option is kept in a variable so that --passphrase-fd can exclude it: a command line that
  // gives both is refused by the parser.
  CLI::Option* file = command->add_option(
      "--passphrase-file", options.passphrase.file,
      "read the passphrase of an encrypted file from the first line of this file");
  command
      ->add_option("--passphrase-fd", options.passphrase.fd,
                   "read the passphrase of an encrypted file from the first line of this open "
                   "file descriptor")
      ->check(CLI::NonNegativeNumber)
      ->excludes(file);
}

// The usage line of the (sub)command that was being parsed, with the full
// command name.
std::string Usage(const CLI::App& app) {
  const CLI::App* command = &app;
  // Ends on the last subcommand parsed, or stays on the application itself if parsing failed
  // before one was reached.
  for (const CLI::App* sub : app.get_subcommands()) command = sub;
  const std::string help = command->help();
  std::size_t start = help.find("Usage: ");
  if (start == std::string::npos) return "Usage: ssocred --help";
  // Skips the seven characters of "Usage: ", which line up with the prefix added again below.
  start += 7;
  // Without a line feed after it, find returns npos; the count is then larger than the rest of the
  // text, and substr stops at the end.
  const std::string usage = help.substr(start, help.find('\n', start) - start);
  // A subcommand's own help starts with its bare name, so "find ..." becomes "Usage: ssocred find
  // ...".
  return command == &app ? "Usage: " + usage : "Usage: ssocred " + usage;
}

}  // namespace
}  // namespace ssocred

namespace {

int Run(int argc, char** argv) {
  using namespace ssocred;
  // Declared before the application because the CLI options hold references to these fields, which
  // parsing writes through.
  Options options;
  CLI::App app("Lists, checks and edits single-sign-on credential files.", "ssocred");
  app.set_version_flag("--version", std::string("ssocred ") + SSOCRED_VERSION);
  app.require_subcommand(1);

  const auto addFile = [&](CLI::App* command) {
    command->add_option("FILE", options.file, "the credential file")->required();
  };
  const auto addForce = [&](CLI::App* command) {
    command->add_flag("--force", options.force,
                      "replace a file without write permission, with several hard links, or "
                      "whose owner and group cannot be kept");
  };
  const auto addDisplay = [&](CLI::App* command) {
    // Kept so that --tsv can exclude it; PrintCredentials relies on not getting two different
    // choices.
    CLI::Option* format =
        command
            ->add_option("--format", options.format,
                         "table, tsv or json (default: a table on a terminal, tsv otherwise)")
            ->check(CLI::IsMember({"table", "tsv", "json"}));
    command->add_flag("--tsv", options.tsv, "the same as --format tsv")->excludes(format);
    command->add_flag("--no-header", options.noHeader, "no header line in a table or tsv");
    command->add_flag("--show-values", options.showValues,
                      "show values, except those marked as a password or hidden");
    command->add_flag("--show-secrets", options.showSecrets,
                      "show every value, passwords and hidden ones included");
  };

  CLI::App* list = app.add_subcommand("list", "list the credentials of a file (values masked)");
  addFile(list);
  addDisplay(list);

  CLI::App* check = app.add_subcommand(
      "check", "check that a file is a credential array, and list what a rewrite would lose");
  addFile(check);

  CLI::App* find = app.add_subcommand("find", "list the credentials with a given name");
  // Positional arguments are filled in the order they are added, so NAME must be added before FILE
  // to give "find NAME FILE".
  find->add_option("NAME", options.name, "the credential name")->required();
  addFile(find);
  addDisplay(find);

  CLI::App* dedupe = app.add_subcommand("dedupe", "remove duplicate credentials");
  addFile(dedupe);
  dedupe->add_option("-o,--output", options.output,
                     "write here instead of standard output (- for standard output)");
  addForce(dedupe);

  CLI::App* format = app.add_subcommand("format", "write a file again in the writer's form");
  addFile(format);
  format->add_option("-o,--output", options.output,
                     "write here instead of standard output (- for standard output)");
  addForce(format);

  CLI::App* add = app.add_subcommand(
      "add",
      "append a credential to a file (created when missing); the value comes only from "
      "standard input");
  addFile(add);
  add->add_option("--name", options.name, "the credential's name")->required();
  add->add_option("--application-type", options.applicationType, "its application type")
      ->required();
  add->add_option("--application-id", options.applicationID, "its application identifier")
      ->required();
  add->add_option("--owner", options.owner, "its owner")->required();
  add->add_option("--descriptor-name", options.descriptorName, "the descriptor's name");
  add->add_option("--type", options.type, "the descriptor's type");
  add->add_option("--validator", options.validator, "the descriptor's validator");
  add->add_flag("--password", options.password, "the value is a password");
  add->add_flag("--hidden", options.hidden, "the credential is hidden");
  add->add_flag("--value-from-stdin", options.valueFromStdin,
                "read the value from standard input (one trailing line feed is dropped)");
  addForce(add);

  CLI::App* encrypt = app.add_subcommand(
      "encrypt", "encrypt a file in place (the new passphrase is asked twice on the terminal)");
  addFile(encrypt);
  addForce(encrypt);

  CLI::App* decrypt = app.add_subcommand("decrypt", "decrypt a file in place");
  addFile(decrypt);
  addForce(decrypt);

  // Only these two commands go through Emit, where OutputKey looks at this flag.
  for (CLI::App* command : {dedupe, format}) {
    command->add_flag("--plain", options.plain,
                      "write the output in plain text even when the input is encrypted");
  }
  for (CLI::App* command : {list, check, find, dedupe, format, add, encrypt, decrypt}) {
    AddPassphraseOptions(command, options);
  }

  // Help and version requests are exceptions derived from ParseError. Their handlers must come
  // before the general one, or --help would be reported as a usage error with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "ssocred: " << e.what() << '\n' << Usage(app) << '\n';
    return kUsage;
  }

  // A passphrase file or descriptor is read before anything else, so that a
  // descriptor shared with standard input gives its first line to it.
  if (std::string error; !options.passphrase.ReadGiven(error)) return Fail(error);

  if (list->parsed()) return List(options);
  if (check->parsed()) return Check(options);
  if (find->parsed()) return Find(options);
  if (dedupe->parsed()) return Dedupe(options);
  if (format->parsed()) return Format(options);
  if (add->parsed()) return Add(options);
  if (encrypt->parsed()) return Encrypt(options);
  if (decrypt->parsed()) return Decrypt(options);
  // require_subcommand(1) makes a command line without a command fail in parsing, so this is
  // reached only if a command is added above without a branch here.
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would otherwise
  // be taken by a file, and output meant for it would land there.
  if (!ssocred::ReserveStandardDescriptors()) return ssocred::kFailed;
  // Must come before Run, because Print later asks whether any allocation has failed.
  ssocred::WatchAllocations();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler has to stand first to give its
    // own message.
    return ssocred::Fail("out of memory");
  } catch (const std::exception& e) {
    return ssocred::Fail(e.what());
  }
}
