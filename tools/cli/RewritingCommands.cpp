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
#include "Matching.h"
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
// (no -o, or -o -) or safely to the output file (-o FILE, or the input file
// itself with --in-place). Replacing a file that exists needs an input that
// a rewrite loses nothing of. The output of an encrypted input is encrypted
// with its key, unless --plain. Every value in the clear goes to a terminal
// only with --to-terminal, and then ends with a line feed.
int Emit(const Options& options, const Transform& transform) {
  std::string error;
  if (options.inPlace && options.file == "-") {
    return UsageError(options.usage, "--in-place needs a FILE, not standard input");
  }
  const std::string& output = options.inPlace ? options.file : options.output;
  if (output.empty() || output == "-") {
    CredentialFile file;
    if (!Load(options, file, error) || !PlainAllowed(options, file, error) ||
        !transform(file, error)) {
      return Fail(error);
    }
    const SealKey* key = OutputKey(options, file);
    const bool terminal = isatty(STDOUT_FILENO);
    if (key && terminal) {
      return Fail(options.file +
                  ": its output would be encrypted, which is not written to a terminal; use -o "
                  "FILE, or --plain for the plain text");
    }
    if (terminal && !options.toTerminal) {
      return Fail(options.file +
                  ": would print every value to the terminal; use -o FILE, --in-place, or "
                  "--to-terminal");
    }
    QELUnicodeString text;
    if (!MakeCredentialText(*file.list, key, text, error)) return Fail(error);
    std::string_view bytes(text.ConvertToUTF8(), text.GetUTF8Length());
    if (!terminal || (!bytes.empty() && bytes.back() == '\n')) return Print(bytes);
    return Print(std::string(bytes) + '\n');
  }
  WriteOptions write = Writing(options);
  if (!AskPassphraseIfSealed(options.file, Loading(options), error)) return Fail(error);
  const ContentMaker make = [&](const WriteTarget& target, QELUnicodeString& content,
                                std::string& why) {
    CredentialFile file;
    if (!Load(options, file, why) || !PlainAllowed(options, file, why)) return false;
    if (target.exists && !file.losses.Empty()) {
      why = RefusalToRewrite(options.file, file, output);
      return false;
    }
    if (!transform(file, why)) return false;
    return MakeCredentialText(*file.list, OutputKey(options, file), content, why);
  };
  return WriteFileSafely(output, write, make, error) ? kOk : Fail(error);
}

}  // namespace

// How many removed duplicates dedupe names; the rest are counted.
constexpr int kDuplicatesNamed = 10;

// Removes every credential equal to an earlier one, and says on standard
// error which went and which stayed, by position in the input: the first
// kDuplicatesNamed, then how many more, then the count. Values are never
// said.
int Dedupe(const Options& options) {
  int removed = 0;
  std::string report;
  const int result = Emit(options, [&](CredentialFile& file, std::string&) {
    QELListOfQELSSOCredential& list = *file.list;
    QELListValQELSSOCredential values(list.Size());
    for (int p = 1; p <= list.Size(); ++p) values.Append(list[p]);
    removed = values.RemoveDuplicates();
    // What stays is the input in order, less the later copies: a credential
    // of the input that is not the next one kept went.
    report.clear();
    int named = 0;
    for (int p = 1, k = 1; p <= list.Size() && named < kDuplicatesNamed; ++p) {
      if (k <= values.Size() && list[p] == values[k]) {
        ++k;
        continue;
      }
      int kept = 1;
      while (kept < p && !(list[kept] == list[p])) ++kept;
      report += "ssocred: " + options.file + ": removed credential " + std::to_string(p) +
                ", the same as credential " + std::to_string(kept) +
                " (kept): " + Describe(IdentityOf(list[p])) + "\n";
      ++named;
    }
    if (removed > named) {
      report +=
          "ssocred: " + options.file + ": ... and " + std::to_string(removed - named) + " more\n";
    }
    auto kept = std::make_unique<QELListOfQELSSOCredential>();
    for (int p = 1; p <= values.Size(); ++p) kept->Append(values[p]);
    file.list = std::move(kept);
    return true;
  });
  if (result == kOk) {
    std::cerr << report << "ssocred: removed " << removed
              << (removed == 1 ? " duplicate" : " duplicates") << '\n';
  }
  return result;
}

int Format(const Options& options) {
  return Emit(options, [](CredentialFile&, std::string&) { return true; });
}

}  // namespace ssocred
