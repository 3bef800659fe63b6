// ssocred: lists, checks, searches, deduplicates, reformats and extends
// single-sign-on credential files (the array form that
// QELListOfQELSSOCredential writes).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "CredentialFile.h"
#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "Table.h"
#include "Text.h"

namespace ssocred {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& message) {
  std::cerr << "ssocred: " << message << '\n';
  return kFailed;
}

struct Options {
  std::string file;
  std::string output;
  std::string name;
  std::string format;  // empty: a table on a terminal, tsv otherwise
  bool tsv = false;
  bool noHeader = false;
  bool showValues = false;
  bool showSecrets = false;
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
};

std::unique_ptr<QELListOfQELSSOCredential> Load(const Options& options, std::string& error,
                                                bool missingIsEmpty = false) {
  return LoadCredentialFile(options.file, error, missingIsEmpty);
}

int PrintCredentials(const Options& options, const QELListOfQELSSOCredential& list,
                     const std::vector<int>& positions) {
  const ValueDisclosure disclosure = options.showSecrets  ? ValueDisclosure::kAll
                                     : options.showValues ? ValueDisclosure::kPlain
                                                          : ValueDisclosure::kMasked;
  CredentialTable table(disclosure);
  for (int p : positions) table.Add(list[p]);
  OutputFormat format = isatty(STDOUT_FILENO) ? OutputFormat::kTable : OutputFormat::kTsv;
  if (options.format == "table") format = OutputFormat::kTable;
  if (options.format == "tsv" || options.tsv) format = OutputFormat::kTsv;
  if (options.format == "json") format = OutputFormat::kJson;
  table.Print(std::cout, format, !options.noHeader);
  return kOk;
}

int List(const Options& options) {
  std::string error;
  auto list = Load(options, error);
  if (!list) return Fail(error);
  std::vector<int> all;
  for (int p = 1; p <= list->Size(); ++p) all.push_back(p);
  return PrintCredentials(options, *list, all);
}

int Check(const Options& options) {
  std::string error;
  auto list = Load(options, error);
  if (!list) return Fail(error);
  const int count = list->Size();
  std::cout << options.file << ": " << count << (count == 1 ? " credential" : " credentials")
            << '\n';
  return kOk;
}

int Find(const Options& options) {
  std::string error;
  auto list = Load(options, error);
  if (!list) return Fail(error);
  const QELUnicodeString name(options.name.data(), options.name.size());
  std::vector<int> found;
  for (int p = list->Locate(name, 1); p != 0; p = list->Locate(name, p + 1)) found.push_back(p);
  if (found.empty()) return Fail("no credential named \"" + options.name + "\" in " + options.file);
  return PrintCredentials(options, *list, found);
}

// The array text to stdout, or safely to the output file.
int Emit(const Options& options, QELListOfQELSSOCredential& list) {
  QELUnicodeString text;
  if (list.ConvertToString(text) < 0) return Fail("out of memory");
  const std::string_view bytes(text.ConvertToUTF8(), text.GetUTF8Length());
  if (options.output.empty()) {
    std::cout << bytes;
    std::cout.flush();
    return std::cout ? kOk : Fail("cannot write to standard output");
  }
  std::string error;
  return WriteFileSafely(options.output, bytes, error) ? kOk : Fail(error);
}

int Dedupe(const Options& options) {
  std::string error;
  auto list = Load(options, error);
  if (!list) return Fail(error);
  QELListValQELSSOCredential values(list->Size());
  for (int p = 1; p <= list->Size(); ++p) values.Append((*list)[p]);
  const int removed = values.RemoveDuplicates();
  QELListOfQELSSOCredential kept;
  for (int p = 1; p <= values.Size(); ++p) kept.Append(values[p]);
  const int result = Emit(options, kept);
  if (result == kOk) {
    std::cerr << "ssocred: removed " << removed << (removed == 1 ? " duplicate" : " duplicates")
              << '\n';
  }
  return result;
}

int Format(const Options& options) {
  std::string error;
  auto list = Load(options, error);
  if (!list) return Fail(error);
  return Emit(options, *list);
}

int Add(const Options& options) {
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
    std::size_t bad = 0;
    if (!IsValidUtf8(*field.text, bad)) return Fail(std::string(field.option) + " is not UTF-8");
    const std::string why = WhyNotStorable(*field.text, true);
    if (!why.empty()) return Fail(std::string(field.option) + " holds " + why);
  }

  std::string value;
  if (options.valueFromStdin) {
    value.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (!value.empty() && value.back() == '\n') value.pop_back();  // the line's own end
    std::size_t bad = 0;
    if (!IsValidUtf8(value, bad)) return Fail("the value is not UTF-8");
    const std::string why = WhyNotStorable(value, false);
    if (!why.empty()) return Fail("the value holds " + why);
  }

  std::string error;
  auto list = Load(options, error, true);
  if (!list) return Fail(error);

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
  list->Append(credential);

  Options write = options;
  write.output = options.file;
  return Emit(write, *list);
}

// The usage line of the (sub)command that was being parsed, with the full
// command name.
std::string Usage(const CLI::App& app) {
  const CLI::App* command = &app;
  for (const CLI::App* sub : app.get_subcommands()) command = sub;
  const std::string help = command->help();
  std::size_t start = help.find("Usage: ");
  if (start == std::string::npos) return "Usage: ssocred --help";
  start += 7;
  const std::string usage = help.substr(start, help.find('\n', start) - start);
  return command == &app ? "Usage: " + usage : "Usage: ssocred " + usage;
}

}  // namespace
}  // namespace ssocred

int main(int argc, char** argv) {
  using namespace ssocred;
  Options options;
  CLI::App app("Lists, checks and edits single-sign-on credential files.", "ssocred");
  app.set_version_flag("--version", std::string("ssocred ") + SSOCRED_VERSION);
  app.require_subcommand(1);

  const auto addFile = [&](CLI::App* command) {
    command->add_option("FILE", options.file, "the credential file")->required();
  };
  const auto addDisplay = [&](CLI::App* command) {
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

  CLI::App* check = app.add_subcommand("check", "check that a file reads as a credential array");
  addFile(check);

  CLI::App* find = app.add_subcommand("find", "list the credentials with a given name");
  find->add_option("NAME", options.name, "the credential name")->required();
  addFile(find);
  addDisplay(find);

  CLI::App* dedupe = app.add_subcommand("dedupe", "remove duplicate credentials");
  addFile(dedupe);
  dedupe->add_option("-o,--output", options.output, "write here instead of standard output");

  CLI::App* format = app.add_subcommand("format", "write a file again in the writer's form");
  addFile(format);
  format->add_option("-o,--output", options.output, "write here instead of standard output");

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

  if (list->parsed()) return List(options);
  if (check->parsed()) return Check(options);
  if (find->parsed()) return Find(options);
  if (dedupe->parsed()) return Dedupe(options);
  if (format->parsed()) return Format(options);
  if (add->parsed()) return Add(options);
  return kUsage;
}
