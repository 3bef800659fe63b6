// SPDX-License-Identifier: MIT
#include "Options.h"

namespace ssocred {

// Turns the parsed options into what loading, writing, sealing and printing take. The passphrase
// and the key are passed on as pointers into the Options and the CredentialFile, which must
// outlive their use.
LoadOptions Loading(const Options& options) {
  LoadOptions load;
  load.passphrase = &options.passphrase;
  return load;
}

WriteOptions Writing(const Options& options) {
  WriteOptions write;
  write.force = options.force;
  return write;
}

bool Load(const Options& options, CredentialFile& file, std::string& error) {
  return LoadCredentialFile(options.file, file, error, Loading(options));
}

const SealKey* OutputKey(const Options& options, const CredentialFile& file) {
  return file.Sealed() && !options.plain ? &file.key : nullptr;
}

// --show-secrets wins when both flags are given.
ValueDisclosure Disclosure(const Options& options) {
  return options.showSecrets  ? ValueDisclosure::kAll
         : options.showValues ? ValueDisclosure::kPlain
                              : ValueDisclosure::kMasked;
}

}  // namespace ssocred
