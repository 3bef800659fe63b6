// SPDX-License-Identifier: MIT
// ssocred: lists, checks, searches, deduplicates, reformats, edits,
// encrypts and decrypts single-sign-on credential files (the array form that
// QELListOfQELSSOCredential writes).
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cctype>
#include <cerrno>
#include <optional>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CredentialFile.h"
#include "Matching.h"
#include "Passphrase.h"
#include "QELListOfQELSSOCredential.h"
#include "QELListValQELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "SafeWrite.h"
#include "Table.h"
#include "Text.h"

namespace ssocred {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// find and show answer as grep does: found, nothing found, or an error.
constexpr int kNotFound = 1;
constexpr int kError = 2;

// Whether `message` starts with "FILE:LINE:COLUMN: ".
bool StartsWithPlace(const std::string& message) {
  const std::size_t end = message.find(": ");
  if (end == std::string::npos) return false;
  std::size_t at = end;
  for (int number = 0; number < 2; ++number) {
    const std::size_t digits = at;
    while (at > 0 && std::isdigit(static_cast<unsigned char>(message[at - 1]))) --at;
    if (at == digits || at == 0 || message[at - 1] != ':') return false;
    --at;
  }
  return at > 0;
}

// Says `message` on standard error: as "FILE:LINE:COLUMN: message" when it
// has a place in a file, as editors and compilers write it, else after
// "ssocred: ". Returns `status`.
int Fail(const std::string& message, int status = kFailed) {
  std::cerr << (StartsWithPlace(message) ? "" : "ssocred: ") << message << '\n';
  return status;
}

struct Options {
  std::string file;
  std::vector<std::string> files;  // list and check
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
  bool emptyValue = false;
  // show
  bool noNewline = false;
  // show, set and rm: which credential; for set, what changes (the fields
  // above, those given) and the flags set or cleared.
  CredentialMatch match;
  std::optional<std::string> newName, newApplicationType, newApplicationID, newOwner,
      newDescriptorName, newType, newValidator;
  std::optional<bool> newPassword, newHidden;
  // encrypted files
  PassphraseSource passphrase;
  bool plain = false;
  // The usage of the command, for usage errors found after parsing.
  std::string usage;
};

int UsageError(const Options& options, const std::string& message) {
  std::cerr << "ssocred: " << message << '\n' << options.usage << '\n';
  return kUsage;
}

LoadOptions Loading(const Options& options) {
  LoadOptions load;
  load.passphrase = &options.passphrase;
  return load;
}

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
  return file.Sealed() && !options.plain ? &file.key : nullptr;
}

// Prints what was made, unless an allocation failed on the way; `failure`
// is the status when it cannot.
int Print(std::string_view text, int failure = kFailed) {
  if (AnAllocationFailed()) return Fail("out of memory", failure);
  std::string error;
  return WriteStandardOutput(text, error) ? kOk : Fail(error, failure);
}

ValueDisclosure Disclosure(const Options& options) {
  return options.showSecrets  ? ValueDisclosure::kAll
         : options.showValues ? ValueDisclosure::kPlain
                              : ValueDisclosure::kMasked;
}

// Writes a table to the standard output as it is made, a block at a time,
// so that the table of a large file is never held whole. A block is written
// only while no allocation has failed, since a row made after a failure may
// hold a field the library left empty: the output then ends with the rows
// made before it, and the command fails.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(_block, _block + sizeof _block); }
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  // Writes the rest; kOk, or `failure` once said why not.
  int Finish(int failure) {
    Flush();
    if (_outOfMemory) return Fail("out of memory", failure);
    return _error.empty() ? kOk : Fail(_error, failure);
  }

 protected:
  int_type overflow(int_type c) override {
    Flush();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  void Flush() {
    const std::string_view made(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(_block, _block + sizeof _block);
    if (_outOfMemory || !_error.empty() || made.empty()) return;
    if (AnAllocationFailed()) {
      _outOfMemory = true;
      return;
    }
    WriteStandardOutput(made, _error);
  }

  char _block[1 << 16];
  bool _outOfMemory = false;
  std::string _error;
};

int PrintTable(const Options& options, const CredentialTable& table, int failure) {
  OutputFormat format = isatty(STDOUT_FILENO) ? OutputFormat::kTable : OutputFormat::kTsv;
  if (options.format == "table") format = OutputFormat::kTable;
  if (options.format == "tsv" || options.tsv) format = OutputFormat::kTsv;
  if (options.format == "json") format = OutputFormat::kJson;
  StandardOutputBuffer buffer;
  std::ostream out(&buffer);
  table.Print(out, format, !options.noHeader);
  return buffer.Finish(failure);
}

int PrintCredentials(const Options& options, const QELListOfQELSSOCredential& list,
                     const std::vector<int>& positions, int failure = kFailed) {
  CredentialTable table(Disclosure(options));
  for (int p : positions) table.Add(list[p]);
  return PrintTable(options, table, failure);
}

// Every credential of every file, in one table; with several files, each
// row names its file. A file that cannot be read is reported and the others
// are still listed.
int List(const Options& options) {
  CredentialTable table(Disclosure(options));
  bool failed = false;
  std::vector<CredentialFile> files(options.files.size());
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    std::string error;
    if (!LoadCredentialFile(options.files[i], files[i], error, Loading(options))) {
      Fail(error);
      failed = true;
      continue;
    }
    const std::string* name = options.files.size() > 1 ? &options.files[i] : nullptr;
    for (int p = 1; p <= files[i].list->Size(); ++p) table.Add((*files[i].list)[p], name);
  }
  if (failed && options.files.size() == 1) return kFailed;
  const int printed = PrintTable(options, table, kFailed);
  return printed == kOk && !failed ? kOk : kFailed;
}

// How many of a file's findings check prints; the rest are counted.
constexpr std::size_t kFindingsShown = 20;

// The count of each file, and what a rewrite would lose: the first
// kFindingsShown findings and how many more there are. Fails when a file
// cannot be read or has any.
int Check(const Options& options) {
  bool failed = false;
  LoadOptions load = Loading(options);
  load.keptLosses = kFindingsShown;
  load.countLosses = true;
  for (const std::string& path : options.files) {
    std::string error;
    CredentialFile file;
    if (!LoadCredentialFile(path, file, error, load)) {
      Fail(error);
      failed = true;
      continue;
    }
    const int count = file.list->Size();
    if (Print(path + ": " + std::to_string(count) + (count == 1 ? " credential" : " credentials") +
              "\n") != kOk) {
      return kFailed;
    }
    const Losses& losses = file.losses;
    for (const Finding& finding : losses.kept) Fail(FormatFinding(path, finding));
    if (losses.count > losses.kept.size()) {
      Fail(path + ": ... and " + std::to_string(losses.count - losses.kept.size()) + " more (" +
           std::to_string(losses.count) + " in all)");
    }
    failed = failed || !losses.Empty();
  }
  return failed ? kFailed : kOk;
}

int Find(const Options& options) {
  std::string error;
  CredentialFile file;
  if (!Load(options, file, error)) return Fail(error, kError);
  const QELListOfQELSSOCredential& list = *file.list;
  const QELUnicodeString name(options.name.data(), options.name.size());
  std::vector<int> found;
  for (int p = list.Locate(name, 1); p != 0; p = list.Locate(name, p + 1)) found.push_back(p);
  if (found.empty()) {
    return Fail("no credential named \"" + options.name + "\" in " + options.file, kNotFound);
  }
  return PrintCredentials(options, list, found, kError);
}

// The narrowing options of a command, for messages.
std::string NarrowingOptions(bool forSet) {
  return forSet ? "--match-owner, --match-application-id or --match-application-type"
                : "--owner, --application-id or --application-type";
}

// Says that no credential, or several, match; the several are listed,
// masked, on standard error so that standard output stays clean.
void SayWhyNotOne(const std::string& path, const CredentialMatch& match,
                  const QELListOfQELSSOCredential& list, const std::vector<int>& found, bool forSet,
                  std::string& why, std::string& listing) {
  if (found.empty()) {
    why = path + ": no credential " + Describe(match);
    return;
  }
  why = path + ": " + std::to_string(found.size()) + " credentials " + Describe(match) +
        "; narrow with " + NarrowingOptions(forSet) + ":";
  CredentialTable table(ValueDisclosure::kMasked);
  for (int p : found) table.Add(list[p]);
  std::ostringstream out;
  table.Print(out, isatty(STDERR_FILENO) ? OutputFormat::kTable : OutputFormat::kTsv);
  listing = out.str();
}

// Prints the value of the one credential that matches, and a line feed
// unless --no-newline.
int Show(const Options& options) {
  std::string error;
  CredentialFile file;
  if (!Load(options, file, error)) return Fail(error, kError);
  const std::vector<int> found = FindMatches(*file.list, options.match);
  if (found.size() != 1) {
    std::string listing;
    SayWhyNotOne(options.file, options.match, *file.list, found, false, error, listing);
    Fail(error);
    std::cerr << listing;
    return kNotFound;
  }
  QELUnicodeString value;
  if ((*file.list)[found.front()].GetCredentialValue(value) < 0) {
    return Fail("out of memory", kError);
  }
  std::string text = ToStd(value);
  if (!options.noNewline) text += '\n';
  return Print(text, kError);
}

// Makes the list to write from the file read.
using Transform = std::function<bool(CredentialFile& file, std::string& error)>;

// Reads the input, transforms it and writes the array to the standard output
// (no -o, or -o -) or safely to the output file. Replacing a file that
// exists needs an input that a rewrite loses nothing of. The output of an
// encrypted input is encrypted with its key, unless --plain.
int Emit(const Options& options, const Transform& transform) {
  std::string error;
  if (options.output.empty() || options.output == "-") {
    CredentialFile file;
    if (!Load(options, file, error) || !transform(file, error)) return Fail(error);
    const SealKey* key = OutputKey(options, file);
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
  if (!AskPassphraseIfSealed(options.file, Loading(options), error)) return Fail(error);
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    CredentialFile file;
    if (!Load(options, file, why)) return false;
    if (target.exists && !file.losses.Empty()) {
      why = RefusalToRewrite(options.file, file, options.output);
      return false;
    }
    if (!transform(file, why)) return false;
    return MakeCredentialText(*file.list, OutputKey(options, file), content, why);
  };
  return WriteFileSafely(options.output, write, make, error) ? kOk : Fail(error);
}

int Dedupe(const Options& options) {
  int removed = 0;
  const int result = Emit(options, [&](CredentialFile& file, std::string&) {
    QELListOfQELSSOCredential& list = *file.list;
    QELListValQELSSOCredential values(list.Size());
    for (int p = 1; p <= list.Size(); ++p) values.Append(list[p]);
    removed = values.RemoveDuplicates();
    auto kept = std::make_unique<QELListOfQELSSOCredential>();
    for (int p = 1; p <= values.Size(); ++p) kept->Append(values[p]);
    file.list = std::move(kept);
    return true;
  });
  if (result == kOk) {
    std::cerr << "ssocred: removed " << removed << (removed == 1 ? " duplicate" : " duplicates")
              << '\n';
  }
  return result;
}

int Format(const Options& options) {
  return Emit(options, [](CredentialFile&, std::string&) { return true; });
}

// Why a field's text cannot go into the file, or empty when it can.
std::string WhyNotAField(const std::string& field, const std::string& text, bool isAttribute) {
  std::size_t bad = 0;
  if (!IsValidUtf8(text, bad)) {
    return field + " is not UTF-8 at character " + std::to_string(CharacterPosition(text, bad));
  }
  const std::string why = WhyNotStorable(text, isAttribute);
  return why.empty() ? why : field + " holds " + why;
}

// The longest value typed at the prompt: a terminal line holds no more.
constexpr std::size_t kMaxTypedValue = 4095;

// The value for add and set: empty with --empty-value; from standard input
// with --value-from-stdin or when it is not a terminal (one trailing line
// feed dropped); else typed twice on the terminal with echo off. Never
// empty unless asked.
bool ReadValue(const Options& options, const std::string& name, std::string& value,
               std::string& error) {
  value.clear();
  if (options.emptyValue) return true;
  const bool fromStdin = options.valueFromStdin || !isatty(STDIN_FILENO);
  if (fromStdin) {
    if (!ReadStandardInput(value, kMaxInputBytes, error)) return false;
    if (!value.empty() && value.back() == '\n') value.pop_back();  // the line's own end
  } else {
    TerminalQuestion question;
    const std::string prompt = "Value for " + Escaped(name) + ": ";
    question.prompt = prompt;
    question.repeatPrompt = "Repeat the value: ";
    question.what = "value";
    question.maxLength = kMaxTypedValue;
    question.confirm = true;
    SecureBuffer typed;
    if (!ReadSecretFromTerminal(question, typed, error)) {
      if (error == "empty value") error += "; use --empty-value to store one";
      return false;
    }
    value.assign(typed.View());
  }
  if (value.empty()) {
    error = "the value on standard input is empty; use --empty-value to store an empty value";
    return false;
  }
  std::size_t bad = 0;
  if (!IsValidUtf8(value, bad)) {
    error = "the value is not UTF-8 at character " + std::to_string(CharacterPosition(value, bad));
    return false;
  }
  const std::string why = WhyNotStorable(value, false);
  if (!why.empty()) {
    error = "the value holds " + why;
    return false;
  }
  return true;
}

// Whether the value would be read from standard input.
bool ValueFromStdin(const Options& options) {
  return !options.emptyValue && (options.valueFromStdin || !isatty(STDIN_FILENO));
}

// Whether set and rm may go on: the file they change must exist.
bool Exists(const Options& options, std::string& error) {
  struct stat info;
  if (options.file == "-" || stat(options.file.c_str(), &info) == 0 || errno != ENOENT) {
    return true;
  }
  error = options.file + ": no such file";
  return false;
}

// Writes the edited list: back to the file, safely and under the lock, or,
// for "-", from standard input to standard output.
bool EditFile(const Options& options, const CredentialEdit& edit, std::string& error) {
  if (options.file != "-")
    return RewriteCredentialFile(options.file, Writing(options), edit, error);
  CredentialFile file;
  if (!LoadCredentialFile("-", file, error, Loading(options)) || !edit(*file.list, error)) {
    return false;
  }
  QELUnicodeString text;
  if (!MakeCredentialText(*file.list, OutputKey(options, file), text, error)) return false;
  return WriteStandardOutput(std::string_view(text.ConvertToUTF8(), text.GetUTF8Length()), error);
}

// The position of another credential of `list` equal to the one at
// `position` (0 to look at all), or 0.
int SameAs(const QELListOfQELSSOCredential& list, const QELSSOCredential& credential,
           int position) {
  for (int p = 1; p <= list.Size(); ++p) {
    if (p != position && list[p] == credential) return p;
  }
  return 0;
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
    const std::string why = WhyNotAField(field.option, *field.text, true);
    if (!why.empty()) return Fail(why);
  }
  if (options.file == "-" && ValueFromStdin(options)) {
    return UsageError(options,
                      "add -: standard input holds the file, so the value cannot come from it "
                      "(use --empty-value, or name a file)");
  }

  std::string value;
  std::string error;
  // A passphrase asked for on the terminal, before the value is read.
  if (!AskPassphraseIfSealed(options.file, Loading(options), error)) return Fail(error);
  if (!ReadValue(options, options.name, value, error)) return Fail(error);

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

  const bool written = EditFile(
      options,
      [&](QELListOfQELSSOCredential& list, std::string& why) {
        if (const int same = SameAs(list, credential, 0)) {
          why = options.file + ": credential " + std::to_string(same) +
                " is already the same; nothing added";
          return false;
        }
        const int before = list.Size();
        list.Append(credential);
        if (list.Size() == before + 1) return true;
        why = "out of memory";
        return false;
      },
      error);
  return written ? kOk : Fail(error);
}

// Applies set's changes to `credential`; false when memory runs out.
bool Change(const Options& options, const std::optional<std::string>& value,
            QELSSOCredential& credential) {
  const auto text = [](const std::string& s) { return QELUnicodeString(s.data(), s.size()); };
  bool ok = true;
  const auto set = [&](const std::optional<std::string>& field,
                       long (QELSSOCredential::*setter)(const QELUnicodeString&)) {
    if (field && ok) ok = (credential.*setter)(text(*field)) >= 0;
  };
  set(options.newName, &QELSSOCredential::SetCredentialName);
  set(options.newApplicationType, &QELSSOCredential::SetCredentialApplicationType);
  set(options.newApplicationID, &QELSSOCredential::SetCredentialApplicationID);
  set(options.newOwner, &QELSSOCredential::SetOwner);
  set(value, &QELSSOCredential::SetCredentialValue);
  QELSSOCredentialDescriptor descriptor;
  if (!ok || credential.GetDescriptor(descriptor) < 0) return false;
  const auto setText = [&](const std::optional<std::string>& field,
                           long (QELSSOCredentialDescriptor::*setter)(const QELUnicodeString&)) {
    if (field && ok) ok = (descriptor.*setter)(text(*field)) >= 0;
  };
  setText(options.newDescriptorName, &QELSSOCredentialDescriptor::SetName);
  setText(options.newType, &QELSSOCredentialDescriptor::SetType);
  setText(options.newValidator, &QELSSOCredentialDescriptor::SetValidator);
  if (options.newPassword) descriptor.SetPasswordState(*options.newPassword ? 1 : 0);
  if (options.newHidden) descriptor.SetHiddenState(*options.newHidden ? 1 : 0);
  return ok && credential.SetDescriptor(descriptor) >= 0 && !AnAllocationFailed();
}

// Whether set changes any field but the value.
bool ChangesAField(const Options& o) {
  return o.newName || o.newApplicationType || o.newApplicationID || o.newOwner ||
         o.newDescriptorName || o.newType || o.newValidator || o.newPassword || o.newHidden;
}

// Changes the one credential that matches: the fields given, and the value
// when asked (--value-from-stdin, --empty-value) or when no field is given.
int Set(const Options& options) {
  const struct {
    const char* option;
    const std::optional<std::string>* text;
  } fields[] = {
      {"--name", &options.newName},
      {"--application-type", &options.newApplicationType},
      {"--application-id", &options.newApplicationID},
      {"--owner", &options.newOwner},
      {"--descriptor-name", &options.newDescriptorName},
      {"--type", &options.newType},
      {"--validator", &options.newValidator},
  };
  for (const auto& field : fields) {
    if (!*field.text) continue;
    const std::string why = WhyNotAField(field.option, **field.text, true);
    if (!why.empty()) return Fail(why);
  }
  const bool changesValue = options.valueFromStdin || options.emptyValue || !ChangesAField(options);
  if (options.file == "-" && changesValue && ValueFromStdin(options)) {
    return UsageError(options,
                      "set -: standard input holds the file, so the value cannot come from it "
                      "(use --empty-value, or name a file)");
  }
  std::string error;
  if (!Exists(options, error)) return Fail(error);
  // A passphrase asked for on the terminal before the writers' lock is taken.
  if (options.file != "-" && !AskPassphraseIfSealed(options.file, Loading(options), error)) {
    return Fail(error);
  }
  std::string listing;
  const auto pick = [&](const QELListOfQELSSOCredential& list, int& position, std::string& why) {
    const std::vector<int> found = FindMatches(list, options.match);
    if (found.size() == 1) {
      position = found.front();
      return true;
    }
    SayWhyNotOne(options.file, options.match, list, found, true, why, listing);
    return false;
  };
  // Before asking for a value on the terminal, see that there is something
  // to set; the rewrite below looks again, under the lock.
  if (changesValue && !ValueFromStdin(options) && !options.emptyValue) {
    CredentialFile file;
    int position = 0;
    LoadOptions load = Loading(options);
    load.missingIsEmpty = true;
    if (!LoadCredentialFile(options.file, file, error, load)) return Fail(error);
    if (!pick(*file.list, position, error)) {
      Fail(error);
      std::cerr << listing;
      return kFailed;
    }
  }
  std::optional<std::string> value;
  if (changesValue) {
    value.emplace();
    if (!ReadValue(options, options.match.name, *value, error)) return Fail(error);
  }
  const bool written = EditFile(
      options,
      [&](QELListOfQELSSOCredential& list, std::string& why) {
        int position = 0;
        if (!pick(list, position, why)) return false;
        QELSSOCredential changed(list[position]);
        if (!Change(options, value, changed)) {
          why = "out of memory";
          return false;
        }
        if (const int same = SameAs(list, changed, position)) {
          why = options.file + ": the change makes credential " + std::to_string(position) +
                " the same as credential " + std::to_string(same) + "; nothing changed";
          return false;
        }
        list[position] = changed;
        if (!AnAllocationFailed()) return true;
        why = "out of memory";
        return false;
      },
      error);
  if (written) return kOk;
  Fail(error);
  std::cerr << listing;
  return kFailed;
}

// Removes the one credential that matches.
int Remove(const Options& options) {
  std::string error;
  if (!Exists(options, error)) return Fail(error);
  // A passphrase asked for on the terminal before the writers' lock is taken.
  if (options.file != "-" && !AskPassphraseIfSealed(options.file, Loading(options), error)) {
    return Fail(error);
  }
  std::string listing;
  const bool written = EditFile(
      options,
      [&](QELListOfQELSSOCredential& list, std::string& why) {
        const std::vector<int> found = FindMatches(list, options.match);
        if (found.size() != 1) {
          SayWhyNotOne(options.file, options.match, list, found, false, why, listing);
          return false;
        }
        // Equal credentials would both match, so the first equal one is it.
        if (list.RemoveValue(list[found.front()]) != found.front()) {
          why = "out of memory";
          return false;
        }
        return true;
      },
      error);
  if (written) return kOk;
  Fail(error);
  std::cerr << listing;
  return kFailed;
}

int Encrypt(const Options& options) {
  std::string error;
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

namespace {

int Run(int argc, char** argv) {
  using namespace ssocred;
  Options options;
  CLI::App app("Lists, checks and edits single-sign-on credential files.", "ssocred");
  app.set_version_flag("--version", std::string("ssocred ") + SSOCRED_VERSION);
  app.require_subcommand(1);

  const auto addFile = [&](CLI::App* command) {
    command->add_option("FILE", options.file, "the credential file (- for standard input)")
        ->required();
  };
  const auto addFiles = [&](CLI::App* command) {
    command->add_option("FILES", options.files, "the credential files (- for standard input)")
        ->required();
  };
  // Options whose presence matters, with what to do when given.
  std::vector<std::pair<CLI::Option*, std::function<void()>>> whenGiven;
  std::string matchOwner, matchApplicationID, matchApplicationType;
  const auto addMatch = [&](CLI::App* command, const std::string& prefix) {
    command->add_option("NAME", options.match.name, "the credential's name")->required();
    addFile(command);
    whenGiven.emplace_back(command->add_option("--" + prefix + "owner", matchOwner,
                                               "only the credential of this owner"),
                           [&] { options.match.owner = matchOwner; });
    whenGiven.emplace_back(command->add_option("--" + prefix + "application-id", matchApplicationID,
                                               "only the credential with this application "
                                               "identifier"),
                           [&] { options.match.applicationID = matchApplicationID; });
    whenGiven.emplace_back(
        command->add_option("--" + prefix + "application-type", matchApplicationType,
                            "only the credential with this application type"),
        [&] { options.match.applicationType = matchApplicationType; });
  };
  const auto addValueSource = [&](CLI::App* command) {
    CLI::Option* fromStdin = command->add_flag(
        "--value-from-stdin", options.valueFromStdin,
        "read the value from standard input, even a terminal (one trailing line feed is dropped)");
    command->add_flag("--empty-value", options.emptyValue, "the value is empty")
        ->excludes(fromStdin);
  };
  const auto addForce = [&](CLI::App* command) {
    command->add_flag("--force", options.force,
                      "replace a file without write permission, with several hard links, or "
                      "whose owner and group cannot be kept");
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

  CLI::App* list = app.add_subcommand("list", "list the credentials of files (values masked)");
  addFiles(list);
  addDisplay(list);

  CLI::App* check = app.add_subcommand(
      "check", "check that files are credential arrays, and list what a rewrite would lose");
  addFiles(check);

  CLI::App* find = app.add_subcommand("find", "list the credentials with a given name");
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
      "append a credential to a file (created when missing); the value is asked for on the "
      "terminal, or read from standard input when that is not one");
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
  addValueSource(add);
  addForce(add);

  CLI::App* show = app.add_subcommand(
      "show", "print the value of one credential, and a line feed (exit 1 if none or several)");
  addMatch(show, "");
  show->add_flag("--no-newline", options.noNewline, "no line feed after the value");

  CLI::App* set = app.add_subcommand(
      "set",
      "change the fields given of one credential, or its value (asked for as add does) when "
      "none is");
  addMatch(set, "match-");
  const auto addField = [&](const char* name, std::optional<std::string>& target,
                            const char* description) {
    auto text = std::make_shared<std::string>();
    whenGiven.emplace_back(set->add_option(name, *text, description),
                           [&target, text] { target = *text; });
  };
  addField("--name", options.newName, "the new name");
  addField("--application-type", options.newApplicationType, "the new application type");
  addField("--application-id", options.newApplicationID, "the new application identifier");
  addField("--owner", options.newOwner, "the new owner");
  addField("--descriptor-name", options.newDescriptorName, "the descriptor's new name");
  addField("--type", options.newType, "the descriptor's new type");
  addField("--validator", options.newValidator, "the descriptor's new validator");
  // The flags' own storage is not read: whether each was given is.
  bool stateFlags[4] = {};
  const auto addState = [&](const char* on, const char* off, std::optional<bool>& target,
                            const char* what, bool* storage) {
    CLI::Option* yes = set->add_flag(on, storage[0], std::string("mark ") + what);
    CLI::Option* no = set->add_flag(off, storage[1], std::string("unmark ") + what)->excludes(yes);
    whenGiven.emplace_back(yes, [&target] { target = true; });
    whenGiven.emplace_back(no, [&target] { target = false; });
  };
  addState("--password", "--no-password", options.newPassword, "the value as a password",
           &stateFlags[0]);
  addState("--hidden", "--no-hidden", options.newHidden, "the credential as hidden",
           &stateFlags[2]);
  addValueSource(set);
  addForce(set);

  CLI::App* remove = app.add_subcommand("rm", "remove one credential");
  addMatch(remove, "");
  addForce(remove);

  CLI::App* encrypt = app.add_subcommand(
      "encrypt", "encrypt a file in place (the new passphrase is asked twice on the terminal)");
  addFile(encrypt);
  addForce(encrypt);

  CLI::App* decrypt = app.add_subcommand("decrypt", "decrypt a file in place");
  addFile(decrypt);
  addForce(decrypt);

  for (CLI::App* command : {dedupe, format}) {
    command->add_flag("--plain", options.plain,
                      "write the output in plain text even when the input is encrypted");
  }
  for (CLI::App* command :
       {list, check, find, dedupe, format, add, show, set, remove, encrypt, decrypt}) {
    AddPassphraseOptions(command, options);
  }

  std::string helpTopic;
  CLI::App* help = app.add_subcommand("help", "print the usage of ssocred or of a command");
  help->add_option("COMMAND", helpTopic, "the command");

  // A word where a command belongs that names none: said as such, with the
  // command that was probably meant.
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    commands.push_back(command->get_name());
  }
  const auto unknownCommand = [&](const std::string& word) {
    const std::string closest = ClosestWord(word, commands);
    std::cerr << "ssocred: unknown command '" << word << "'"
              << (closest.empty() ? "" : "; did you mean '" + closest + "'?") << '\n'
              << Usage(app) << '\n';
    return kUsage;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    if (std::find(commands.begin(), commands.end(), word) == commands.end()) {
      return unknownCommand(word);
    }
    break;
  }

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
  for (const auto& [option, apply] : whenGiven) {
    if (option->count() > 0) apply();
  }
  options.usage = Usage(app);

  if (help->parsed()) {
    // app.help() would give the help of the command parsed, "help" itself.
    if (helpTopic.empty()) {
      return Print(app.get_formatter()->make_help(&app, "ssocred", CLI::AppFormatMode::Normal));
    }
    if (std::find(commands.begin(), commands.end(), helpTopic) == commands.end()) {
      return unknownCommand(helpTopic);
    }
    return Print(app.get_subcommand(helpTopic)->help("ssocred"));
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
  if (show->parsed()) return Show(options);
  if (set->parsed()) return Set(options);
  if (remove->parsed()) return Remove(options);
  if (encrypt->parsed()) return Encrypt(options);
  if (decrypt->parsed()) return Decrypt(options);
  return kUsage;
}

}  // namespace

namespace ssocred {
namespace {

// The status of a failure that ends the command before it could say: find
// and show answer as grep does, so theirs is 2, not the 1 of nothing found.
// Reads the words as given, so that it needs no memory.
int FailureStatus(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    const std::string_view command(argv[i]);
    return command == "find" || command == "show" ? kError : kFailed;
  }
  return kFailed;
}

}  // namespace
}  // namespace ssocred

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would otherwise
  // be taken by a file, and output meant for it would land there.
  if (!ssocred::ReserveStandardDescriptors()) return ssocred::kFailed;
#if defined(__GLIBC__)
  // Blocks of 128 KiB and more are always mapped, and unmapped when freed.
  // glibc would otherwise raise that threshold to the size of the largest
  // mapped block freed (the file's text, once the parser holds its copy) and
  // keep the smaller large blocks freed after it (the parsed document's) in
  // the process while the list is used and printed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  ssocred::WatchAllocations();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return ssocred::Fail("out of memory", ssocred::FailureStatus(argc, argv));
  } catch (const std::exception& e) {
    return ssocred::Fail(e.what(), ssocred::FailureStatus(argc, argv));
  }
}
