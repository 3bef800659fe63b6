// SPDX-License-Identifier: MIT
// add, set and rm: they change one credential of a file, under the writers'
// lock, or of standard input onto the standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AllocationWatch.h"
#include "Commands.h"
#include "CredentialOutput.h"
#include "Generate.h"
#include "QELSSOCredentialDescriptor.h"
#include "Text.h"

namespace ssocred {
namespace {

QELUnicodeString Unicode(const std::string& text) {
  return QELUnicodeString(text.data(), text.size());
}

// The text a command gives a field, or null to leave it as it is.
using FieldText = std::function<const std::string*(const TextField& field)>;

// Sets each field that `text` gives on `credential`, or on `descriptor`,
// whichever it belongs to; false when one fails (the others are still set).
bool SetFields(const FieldText& text, QELSSOCredential* credential,
               QELSSOCredentialDescriptor* descriptor) {
  bool ok = true;
  for (const TextField& field : kTextFields) {
    const std::string* given = text(field);
    if (!given) continue;
    if (credential && field.setOnCredential) {
      ok = (credential->*field.setOnCredential)(Unicode(*given)) >= 0 && ok;
    }
    if (descriptor && field.setOnDescriptor) {
      ok = (descriptor->*field.setOnDescriptor)(Unicode(*given)) >= 0 && ok;
    }
  }
  return ok;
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

// The classes of a generated value: those of --characters, or all (but the
// symbols with --no-symbols).
std::vector<std::string> GeneratedClasses(const Options& options) {
  if (!options.characters.empty()) return options.characters;
  std::vector<std::string> classes = CharacterClassNames();
  if (options.noSymbols) classes.erase(std::find(classes.begin(), classes.end(), "symbols"));
  return classes;
}

// The value for add and set: empty with --empty-value; generated with
// --generate; from standard input with --value-from-stdin or when it is not
// a terminal (one trailing line feed dropped); else typed twice on the
// terminal with echo off. Never empty unless asked.
bool ReadValue(const Options& options, const std::string& name, std::string& value,
               std::string& error) {
  value.clear();
  if (options.emptyValue) return true;
  if (options.generate)
    return GenerateValue(options.length, GeneratedClasses(options), value, error);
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
  return !options.emptyValue && !options.generate &&
         (options.valueFromStdin || !isatty(STDIN_FILENO));
}

// A generated value is printed on standard output, which "-" gives the file.
bool PrintsValueOverTheFile(const Options& options) {
  return options.printValue && options.file == "-";
}

// After a successful add or set: the generated value once, with --print-value.
int Finished(const Options& options, const std::string& value) {
  return options.printValue ? Print(value + "\n") : kOk;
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

// What an edit may end in: with a passphrase given (unless --plain) or
// add --encrypt, only an encrypted file.
RewritePolicy Policy(const Options& options) {
  RewritePolicy policy;
  policy.sealedOnly = (options.passphrase.Given() && !options.plain) || options.encrypt;
  return policy;
}

// Writes the edited list: back to the file, safely and under the lock, or,
// for "-", from standard input to standard output.
bool EditFile(const Options& options, const CredentialEdit& edit, std::string& error,
              const RewritePolicy& policy) {
  if (options.file != "-") {
    return RewriteCredentialFile(options.file, Writing(options), &options.passphrase, edit, error,
                                 policy);
  }
  CredentialFile file;
  if (!LoadCredentialFile("-", file, error, Loading(options))) return false;
  if (policy.sealedOnly && !file.Sealed()) {
    error = NotEncryptedRefusal("standard input");
    return false;
  }
  if (!edit(*file.list, error)) return false;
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

// set and rm: the file they change must exist, its passphrase is asked for
// on the terminal before the writers' lock is taken, `prepare` has what the
// edit needs, and the edit is written. A failure is said, with `listing`
// after it: the candidates, when the credential was not one.
int EditOneCredential(const Options& options, const std::function<bool(std::string&)>& prepare,
                      const CredentialEdit& edit, const std::string& listing) {
  std::string error;
  if (!Exists(options, error)) return Fail(error);
  if (options.file != "-" && !AskPassphraseIfSealed(options.file, Loading(options), error)) {
    return Fail(error);
  }
  const RewritePolicy policy = Policy(options);
  if (!CheckRewritable(options.file, policy, error)) return Fail(error);
  if (prepare(error) && EditFile(options, edit, error, policy)) return kOk;
  Fail(error);
  std::cerr << listing;
  return kFailed;
}

// One credential per identity: show, set and rm could not tell a second one
// apart. Whether `list` holds one with `identity`, said in `why`.
bool HoldsIdentity(const Options& options, const QELListOfQELSSOCredential& list,
                   const CredentialMatch& identity, std::string& why) {
  const std::vector<int> same = FindMatches(list, identity);
  if (same.empty()) return false;
  why = options.file + ": credential " + std::to_string(same.front()) + " is already " +
        Describe(identity) + "; nothing added (use set to change it)";
  return true;
}

}  // namespace

int Add(const Options& options) {
  for (const TextField& field : kTextFields) {
    const std::string why = WhyNotAField(field.option, options.*field.given, true);
    if (!why.empty()) return Fail(why);
  }
  if (options.file == "-" && ValueFromStdin(options)) {
    return UsageError(options.usage,
                      "add -: standard input holds the file, so the value cannot come from it "
                      "(use --empty-value, or name a file)");
  }
  if (PrintsValueOverTheFile(options)) {
    return UsageError(options.usage,
                      "add -: standard output takes the file, so --print-value cannot print there");
  }

  std::string value;
  std::string error;
  // A passphrase asked for on the terminal, before the value is read.
  if (!AskPassphraseIfSealed(options.file, Loading(options), error)) return Fail(error);
  // With --encrypt, a file that is missing now is created encrypted, with a
  // key derived before the lock is taken (the passphrase asked twice).
  RewritePolicy policy = Policy(options);
  SealKey newKey;
  KdfParameters kdf;
  struct stat info;
  if (options.encrypt && !ChosenKdf(options, kdf, error)) return UsageError(options.usage, error);
  if (options.encrypt && options.file != "-" && stat(options.file.c_str(), &info) != 0 &&
      errno == ENOENT) {
    const Passphrase* passphrase =
        options.passphrase.Get(NewPassphrasePrompt(options.file), true, error);
    if (!passphrase || !newKey.Derive(*passphrase, kdf, error)) {
      return Fail(options.file + ": " + error);
    }
    policy.newFileKey = &newKey;
  }
  bool created = false;
  policy.created = &created;
  if (!CheckRewritable(options.file, policy, error)) return Fail(error);
  const CredentialMatch identity{options.name, options.owner, options.applicationID,
                                 options.applicationType};
  // Before a value is typed on the terminal, see that it can be added; the
  // write looks again, under the lock.
  if (options.file != "-" && !ValueFromStdin(options) && !options.emptyValue && !options.generate) {
    CredentialFile file;
    LoadOptions load = Loading(options);
    load.missingIsEmpty = true;
    if (!LoadCredentialFile(options.file, file, error, load) ||
        HoldsIdentity(options, *file.list, identity, error)) {
      return Fail(error);
    }
  }
  if (!ReadValue(options, options.name, value, error)) return Fail(error);

  const FieldText given = [&](const TextField& field) { return &(options.*field.given); };
  QELSSOCredentialDescriptor descriptor;
  SetFields(given, nullptr, &descriptor);
  descriptor.SetPasswordState(options.password ? 1 : 0);
  descriptor.SetHiddenState(options.hidden ? 1 : 0);
  QELSSOCredential credential;
  credential.SetDescriptor(descriptor);
  SetFields(given, &credential, nullptr);
  credential.SetCredentialValue(Unicode(value));

  const bool written = EditFile(
      options,
      [&](QELListOfQELSSOCredential& list, std::string& why) {
        if (const int same = SameAs(list, credential, 0)) {
          why = options.file + ": credential " + std::to_string(same) +
                " is already the same; nothing added";
          return false;
        }
        if (HoldsIdentity(options, list, identity, why)) return false;
        const int before = list.Size();
        list.Append(credential);
        if (list.Size() == before + 1) return true;
        why = "out of memory";
        return false;
      },
      error, policy);
  if (!written) return Fail(error);
  // A mistyped path shows here, rather than as a file that seems empty.
  if (created) {
    std::cerr << "ssocred: created " << options.file << (newKey.Empty() ? "" : ", encrypted")
              << '\n';
  }
  return Finished(options, value);
}

namespace {

// Applies set's changes to `credential`; false when memory runs out.
bool Change(const Options& options, const std::optional<std::string>& value,
            QELSSOCredential& credential) {
  const FieldText changed = [&](const TextField& field) {
    const std::optional<std::string>& change = options.*field.change;
    return change ? &*change : nullptr;
  };
  bool ok = SetFields(changed, &credential, nullptr);
  if (value && ok) ok = credential.SetCredentialValue(Unicode(*value)) >= 0;
  QELSSOCredentialDescriptor descriptor;
  if (!ok || credential.GetDescriptor(descriptor) < 0) return false;
  ok = SetFields(changed, nullptr, &descriptor);
  if (options.newPassword) descriptor.SetPasswordState(*options.newPassword ? 1 : 0);
  if (options.newHidden) descriptor.SetHiddenState(*options.newHidden ? 1 : 0);
  return ok && credential.SetDescriptor(descriptor) >= 0 && !AnAllocationFailed();
}

// Whether set changes any field but the value.
bool ChangesAField(const Options& options) {
  for (const TextField& field : kTextFields) {
    if (options.*field.change) return true;
  }
  return options.newPassword || options.newHidden;
}

}  // namespace

// Changes the one credential that matches: the fields given, and the value
// when asked (--value-from-stdin, --empty-value) or when no field is given.
int Set(const Options& options) {
  for (const TextField& field : kTextFields) {
    const std::optional<std::string>& change = options.*field.change;
    if (!change) continue;
    const std::string why = WhyNotAField(field.option, *change, true);
    if (!why.empty()) return Fail(why);
  }
  const bool changesValue =
      options.valueFromStdin || options.emptyValue || options.generate || !ChangesAField(options);
  if (options.file == "-" && changesValue && ValueFromStdin(options)) {
    return UsageError(options.usage,
                      "set -: standard input holds the file, so the value cannot come from it "
                      "(use --empty-value, or name a file)");
  }
  if (PrintsValueOverTheFile(options)) {
    return UsageError(options.usage,
                      "set -: standard output takes the file, so --print-value cannot print there");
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
  std::optional<std::string> value;
  const auto prepare = [&](std::string& error) {
    // Before asking for a value on the terminal, see that there is something
    // to set; the rewrite looks again, under the lock.
    std::string name = options.match.name.value_or("");
    if (changesValue && !ValueFromStdin(options) && !options.emptyValue && !options.generate) {
      CredentialFile file;
      int position = 0;
      LoadOptions load = Loading(options);
      load.missingIsEmpty = true;
      if (!LoadCredentialFile(options.file, file, error, load) ||
          !pick(*file.list, position, error)) {
        return false;
      }
      name = *IdentityOf((*file.list)[position]).name;
    }
    if (!changesValue) return true;
    value.emplace();
    return ReadValue(options, name, *value, error);
  };
  const int result = EditOneCredential(
      options, prepare,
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
        // A new name, application type, application identifier or owner
        // must not be another credential's: it could not be told apart.
        const CredentialMatch identity = IdentityOf(changed);
        const CredentialMatch before = IdentityOf(list[position]);
        if (identity.name != before.name || identity.owner != before.owner ||
            identity.applicationID != before.applicationID ||
            identity.applicationType != before.applicationType) {
          if (const std::vector<int> taken = FindMatches(list, identity); !taken.empty()) {
            why = options.file + ": the change gives credential " + std::to_string(position) +
                  " the name, application type, application identifier and owner of credential " +
                  std::to_string(taken.front()) + "; nothing changed";
            return false;
          }
        }
        list[position] = changed;
        if (!AnAllocationFailed()) return true;
        why = "out of memory";
        return false;
      },
      listing);
  return result == kOk && value ? Finished(options, *value) : result;
}

// Removes the one credential that matches.
int Remove(const Options& options) {
  std::string listing;
  return EditOneCredential(
      options, [](std::string&) { return true; },
      [&](QELListOfQELSSOCredential& list, std::string& why) {
        const std::vector<int> found = FindMatches(list, options.match);
        if (found.size() != 1) {
          SayWhyNotOne(options.file, options.match, list, found, false, why, listing);
          return false;
        }
        // RemoveValue takes the first equal credential; when that lies
        // before the one at `position`, the credentials between move back
        // one place, so that the order is as if `position` had gone.
        const int position = found.front();
        const int removed = list.RemoveValue(list[position]);
        if (removed == 0 || removed > position) {
          why = "out of memory";
          return false;
        }
        if (removed < position) {
          QELSSOCredential moved(list[position - 1]);
          for (int p = position - 1; p > removed; --p) list[p] = list[p - 1];
          list[removed] = moved;
        }
        if (!AnAllocationFailed()) return true;
        why = "out of memory";
        return false;
      },
      listing);
}

}  // namespace ssocred
