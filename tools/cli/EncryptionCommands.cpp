// SPDX-License-Identifier: MIT
// encrypt, decrypt and rekey: they convert a file in place; and the key
// derivation a new key gets.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "Commands.h"
#include "Messages.h"

namespace ssocred {
namespace {

// The seconds of a time such as "1s", "1.5s" or "500ms"; false for anything
// else, and for no time at all.
bool ParseTime(std::string_view text, double& seconds) {
  double unit = 1;
  // The "ms" suffix has to be tried first, because "500ms" also ends in "s": taken as seconds it
  // would leave "500m", which the loop below refuses. A bare "ms" or "s" has no number in front
  // and ends up refused too.
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    unit = 0.001;
    text.remove_suffix(2);
  } else if (text.size() > 1 && text.back() == 's') {
    text.remove_suffix(1);
  } else {
    return false;
  }
  // Only digits and at most one point pass, so std::stod never sees a sign, an exponent, "inf" or
  // a hexadecimal number, all of which it would accept.
  bool point = false, digit = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  // A lone "." gets through the loop, and std::stod would throw on it.
  if (!digit) return false;
  // "500ms" gives 500 * 0.001 = 0.5, and "1.5s" gives 1.5. A zero time such as "0s" is well formed
  // but still refused by the return below.
  seconds = std::stod(std::string(text)) * unit;
  return seconds > 0;
}

// A command that converts a file in place takes no standard input.
int InPlaceOnly(const Options& options, const char* command) {
  return UsageError(options.usage, std::string(command) +
                                       " converts a file in place, so it takes no standard "
                                       "input; name a file");
}

}  // namespace

// Settles `kdf` from the first source that fits: the default when no --kdf was given, then a named
// setting, then a time to tune for. On false, `error` holds a message that quotes the option,
// ready for UsageError.
bool ChosenKdf(const Options& options, KdfParameters& kdf, std::string& error) {
  if (options.kdf.empty()) {
    kdf = DefaultKdf();
    return true;
  }
  if (NamedKdf(options.kdf, kdf)) return true;
  double seconds = 0;
  if (!ParseTime(options.kdf, seconds)) {
    error = "--kdf " + options.kdf +
            ": not interactive, moderate, sensitive or a time such as 1s or 500ms";
    return false;
  }
  double estimate = 0;
  if (!TunedKdf(seconds, kdf, estimate, error)) {
    // TunedKdf left its reason in `error`; the option is put in front of it.
    error = "--kdf " + options.kdf + ": " + error;
    return false;
  }
  char taken[32];
  std::snprintf(taken, sizeof taken, "%.2f", estimate);
  // Said only for a tuned key, whose cost the user did not spell out, and on standard error, so
  // standard output stays free of it. The shift turns bytes into MiB: 67108864 >> 20 is 64.
  std::cerr << "ssocred: key derivation: " << kdf.opsLimit
            << (kdf.opsLimit == 1 ? " pass" : " passes") << " over " << (kdf.memLimit >> 20)
            << " MiB, about " << taken << " s on this machine\n";
  return true;
}

int Encrypt(const Options& options) {
  if (options.file == "-") return InPlaceOnly(options, "encrypt");
  std::string error;
  KdfParameters kdf;
  // A bad --kdf ends here with kUsage, before the file is passed on for conversion; a conversion
  // that fails gives kFailed instead.
  if (!ChosenKdf(options, kdf, error)) return UsageError(options.usage, error);
  return EncryptCredentialFile(options.file, Writing(options), &options.passphrase, kdf, error)
             ? kOk
             : Fail(error);
}

int Decrypt(const Options& options) {
  if (options.file == "-") return InPlaceOnly(options, "decrypt");
  std::string error;
  return DecryptCredentialFile(options.file, Writing(options), &options.passphrase, error)
             ? kOk
             : Fail(error);
}

// Takes both passphrases, and the chosen derivation as Encrypt does, so without --kdf a rekeyed
// file gets the default derivation.
int Rekey(const Options& options) {
  if (options.file == "-") return InPlaceOnly(options, "rekey");
  std::string error;
  KdfParameters kdf;
  if (!ChosenKdf(options, kdf, error)) return UsageError(options.usage, error);
  return RekeyCredentialFile(options.file, Writing(options), &options.passphrase,
                             &options.newPassphrase, kdf, error)
             ? kOk
             : Fail(error);
}

}  // namespace ssocred
