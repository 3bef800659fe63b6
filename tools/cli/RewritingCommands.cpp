// SPDX-License-Identifier: MIT
// dedupe and format: they write a file again whole, to the standard output
// or safely to another file.
#include <unistd.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Commands.h"
#include "Messages.h"
#include "QELListValQELSSOCredential.h"

namespace ssocred {
namespace {

// Makes the list to write from the file read.
using Transform = std::function<bool(CredentialFile& file, std::string& error)>;

// A plain input gives a plain output: refused when a passphrase was given,
// unless --plain says so.
bool PlainAllowed(const Options& options, const CredentialFile& file, std::string& error) {
  if (file.Sealed() || !options.passphrase.Given() || options.plain) return true;
  error = NotEncryptedRefusal(options.file == "-" ? "standard input" : options.file);
  return false;
}

// Reads the input, transforms it and writes the array to the standard output
// (no -o, or -o -) or safely to the output file. Replacing a file that
// exists needs an input that a rewrite loses nothing of. The output of an
// encrypted input is encrypted with its key, unless --plain.
int Emit(const Options& options, const Transform& transform) {
  std::string error;
  if (options.output.empty() || options.output == "-") {
    CredentialFile file;
    if (!Load(options, file, error) || !PlainAllowed(options, file, error) ||
        !transform(file, error)) {
      return Fail(error);
    }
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
    if (!Load(options, file, why) || !PlainAllowed(options, file, why)) return false;
    if (target.exists && !file.losses.Empty()) {
      why = RefusalToRewrite(options.file, file, options.output);
      return false;
    }
    if (!transform(file, why)) return false;
    return MakeCredentialText(*file.list, OutputKey(options, file), content, why);
  };
  return WriteFileSafely(options.output, write, make, error) ? kOk : Fail(error);
}

}  // namespace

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

}  // namespace ssocred
