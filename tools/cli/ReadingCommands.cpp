// SPDX-License-Identifier: MIT
// list, check, find and show: they read files and print what they hold.
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "CredentialOutput.h"
#include "SafeWrite.h"
#include "Text.h"

namespace ssocred {

// Every credential of every file, in one table; with several files, each
// row names its file. A file that cannot be read is reported and the others
// are still listed. With --positions, each row says where in its file the
// credential is.
int List(const Options& options) {
  CredentialTable table(Disclosure(options), options.positions);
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
    for (int p = 1; p <= files[i].list->Size(); ++p) table.Add((*files[i].list)[p], name, p);
  }
  if (failed && options.files.size() == 1) return kFailed;
  const int printed = PrintTable(options, table, kFailed);
  return printed == kOk && !failed ? kOk : kFailed;
}

// How many of a file's findings check prints; the rest are counted.
constexpr std::size_t kFindingsShown = 20;

// The count of each file, and what a rewrite would lose: the first
// kFindingsShown findings and how many more there are. Fails when a file
// cannot be read or has any. A temporary file a killed writer left beside a
// file is named, as a warning: the file itself is sound.
int Check(const Options& options) {
  bool failed = false;
  LoadOptions load = Loading(options);
  load.keptLosses = kFindingsShown;
  load.countLosses = true;
  for (const std::string& path : options.files) {
    if (path != "-") {
      for (const std::string& left : TemporariesLeftBeside(path)) {
        Fail(path + ": warning: " + left +
             " is the temporary file of a write that did not finish; it holds a copy of the "
             "file's content (the next write removes it)");
      }
    }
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

}  // namespace ssocred
