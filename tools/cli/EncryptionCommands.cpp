// SPDX-License-Identifier: MIT
// encrypt and decrypt: they convert a file in place.
#include <string>

#include "Commands.h"
#include "Messages.h"

namespace ssocred {

int Encrypt(const Options& options) {
  std::string error;
  return EncryptCredentialFile(options.file, Writing(options), &options.passphrase, DefaultKdf(),
                               error)
             ? kOk
             : Fail(error);
}

int Decrypt(const Options& options) {
  std::string error;
  return DecryptCredentialFile(options.file, Writing(options), &options.passphrase, error)
             ? kOk
             : Fail(error);
}

}  // namespace ssocred
