// SPDX-License-Identifier: MIT
// What the command line asked for, and how the commands read and write
// files with it.
#ifndef SSOCRED_OPTIONS_H
#define SSOCRED_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "CredentialFile.h"
#include "KeyCache.h"
#include "Matching.h"
#include "Passphrase.h"
#include "QELSSOCredential.h"
#include "QELSSOCredentialDescriptor.h"
#include "SafeWrite.h"
#include "Table.h"

namespace ssocred {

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
  // list and find: each credential's position in its file
  bool positions = false;
  // dedupe and format: the output replaces the input file; standard output
  // may be a terminal
  bool inPlace = false;
  bool toTerminal = false;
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
  // add and set: a generated value, of `length` characters of the classes
  // named (all when none is), printed once on standard output when asked
  bool generate = false;
  std::size_t length = 24;
  std::vector<std::string> characters;
  bool noSymbols = false;
  bool printValue = false;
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
  // Derived keys kept in the kernel's keyring (--remember, forget).
  KeyCache keys;
  // add --encrypt, rekey's new passphrase, and --kdf for a new key (empty:
  // the default)
  bool encrypt = false;
  PassphraseSource newPassphrase;
  std::string kdf;
  // The usage of the command, for usage errors found after parsing.
  std::string usage;
};

// A text field of a credential as add and set take it: add stores `given`,
// set changes it when `change` was given; it is set on the credential or on
// its descriptor, whichever of the two setters there is.
struct TextField {
  const char* option;
  std::string Options::*given;
  std::optional<std::string> Options::*change;
  long (QELSSOCredential::*setOnCredential)(const QELUnicodeString&);
  long (QELSSOCredentialDescriptor::*setOnDescriptor)(const QELUnicodeString&);
  bool requiredByAdd;
  const char* addHelp;
  const char* setHelp;
};

inline constexpr TextField kTextFields[] = {
    {"--name", &Options::name, &Options::newName, &QELSSOCredential::SetCredentialName, nullptr,
     true, "the credential's name", "the new name"},
    {"--application-type", &Options::applicationType, &Options::newApplicationType,
     &QELSSOCredential::SetCredentialApplicationType, nullptr, true, "its application type",
     "the new application type"},
    {"--application-id", &Options::applicationID, &Options::newApplicationID,
     &QELSSOCredential::SetCredentialApplicationID, nullptr, true, "its application identifier",
     "the new application identifier"},
    {"--owner", &Options::owner, &Options::newOwner, &QELSSOCredential::SetOwner, nullptr, true,
     "its owner", "the new owner"},
    {"--descriptor-name", &Options::descriptorName, &Options::newDescriptorName, nullptr,
     &QELSSOCredentialDescriptor::SetName, false, "the descriptor's name",
     "the descriptor's new name"},
    {"--type", &Options::type, &Options::newType, nullptr, &QELSSOCredentialDescriptor::SetType,
     false, "the descriptor's type", "the descriptor's new type"},
    {"--validator", &Options::validator, &Options::newValidator, nullptr,
     &QELSSOCredentialDescriptor::SetValidator, false, "the descriptor's validator",
     "the descriptor's new validator"},
};

// Where the commands get an encrypted file's passphrase.
LoadOptions Loading(const Options& options);

WriteOptions Writing(const Options& options);

// Reads options.file.
bool Load(const Options& options, CredentialFile& file, std::string& error);

// The key to seal the output with: the input's, unless it was plain or
// --plain asks for plain output.
const SealKey* OutputKey(const Options& options, const CredentialFile& file);

// Which values a listing shows: --show-values, --show-secrets or none.
ValueDisclosure Disclosure(const Options& options);

}  // namespace ssocred

#endif  // SSOCRED_OPTIONS_H
