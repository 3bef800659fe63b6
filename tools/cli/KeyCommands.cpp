// SPDX-License-Identifier: MIT
// forget: drops the keys that --remember kept in the kernel's keyring.
#include <string>
#include <string_view>

#include "Commands.h"
#include "InputFile.h"
#include "KeyCache.h"
#include "Messages.h"
#include "Sealed.h"

namespace ssocred {

// Without a file it drops every remembered key; with one, it hands the file's sealed bytes to
// KeyCache to pick the key, and asks for no passphrase.
int Forget(const Options& options) {
  std::string error;
  if (options.file.empty()) {
    int dropped = 0;
    return KeyCache::ForgetAll(dropped, error) ? kOk : Fail(error);
  }
  QELUnicodeString bytes;
  bool missing = false;
  if (!ReadInputFile(options.file, options.file, bytes, error, missing)) return Fail(error);
  // A view into `bytes`, which must stay alive and unchanged until Forget returns.
  const std::string_view sealed(bytes.ConvertToUTF8(), bytes.GetUTF8Length());
  if (!IsSealed(sealed)) return Fail(options.file + ": is not encrypted");
  if (!CheckSealedHeader(sealed, error)) return Fail(options.file + ": " + error);
  // Not read afterwards: the exit status follows the call's result alone.
  bool dropped = false;
  return KeyCache::Forget(sealed, dropped, error) ? kOk : Fail(error);
}

}  // namespace ssocred
