// SPDX-License-Identifier: MIT
// Derived keys of encrypted files kept for a while in the Linux kernel's key
// retention service (the session keyring), so that a command need not ask
// for the passphrase and derive the key again.
#ifndef SSOCRED_KEY_CACHE_H
#define SSOCRED_KEY_CACHE_H

#include <functional>
#include <string>
#include <string_view>

#include "Sealed.h"
#include "SecureBuffer.h"

namespace ssocred {

// The longest time a key may be kept, in seconds (one week).
constexpr unsigned kMaxRememberSeconds = 7 * 24 * 60 * 60;

// A key is a "user" key in the session keyring (the user's session keyring
// when the process has none), readable only by a process that possesses it,
// with the description "ssocred:" and the hex of the header bytes the
// derivation depended on: the operations and memory limits and the salt.
// A key is thus only ever tried on a file derived with the same salt and
// limits. Its bytes go from guarded memory to the kernel and back, never to
// a file or the environment.
class KeyCache {
 public:
  // How long a key derived by this process is kept, in seconds; 0: no key
  // is kept, those kept already are still used.
  unsigned rememberSeconds = 0;
  // Said once when a key cannot be kept (the kernel refuses the keyring, as
  // containers' system call filters often do); the command goes on.
  std::function<void(const std::string& message)> warn;

  // Opens the encrypted bytes `sealed`, whose header has been checked, with
  // the key kept for them: true with the text in `plaintext` and the key in
  // `key`. False when no key is kept or the keyring cannot be reached; a
  // kept key that does not open the file is dropped from the keyring. With
  // rememberSeconds, a key found is kept that long again from now.
  bool Open(std::string_view sealed, SecureBuffer& plaintext, SealKey& key) const;

  // Keeps `key` for rememberSeconds, replacing a key kept for the same salt
  // and limits; nothing when rememberSeconds is 0. A keyring that refuses is
  // said once through `warn`, naming `name`.
  void Remember(const SealKey& key, const std::string& name) const;

  // Drops the key kept for the encrypted bytes `sealed` (header checked);
  // `dropped` says whether there was one. False, with a message, when the
  // keyring cannot be reached.
  static bool Forget(std::string_view sealed, bool& dropped, std::string& error);

  // Drops every key of ssocred in the session keyring; `dropped` counts
  // them. False, with a message, when the keyring cannot be reached.
  static bool ForgetAll(int& dropped, std::string& error);

  // The description a key for the encrypted bytes `sealed` (header checked)
  // is kept under.
  static std::string Description(std::string_view sealed);

 private:
  mutable bool _warned = false;
};

// Reads a duration: a whole number of seconds, or of minutes or hours with
// "m" or "h" after it ("s" for seconds is allowed). False, with a message,
// for anything else, 0, or more than kMaxRememberSeconds.
bool ParseDuration(std::string_view text, unsigned& seconds, std::string& error);

}  // namespace ssocred

#endif  // SSOCRED_KEY_CACHE_H
