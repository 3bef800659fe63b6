// SPDX-License-Identifier: MIT
// Passphrases for encrypted credential files: held in guarded memory and read
// from a file, a file descriptor or the terminal, never from an argument or
// the environment.
#ifndef SSOCRED_PASSPHRASE_H
#define SSOCRED_PASSPHRASE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "SecureBuffer.h"

namespace ssocred {

class KeyCache;

// The longest passphrase the readers accept, in bytes.
constexpr std::size_t kMaxPassphraseLength = 1024;

// A passphrase's bytes, in a SecureBuffer. Movable, not copyable.
class Passphrase {
 public:
  // Copies `text` into guarded memory; false ("out of memory") when the
  // memory cannot be had, leaving the passphrase empty.
  bool Assign(std::string_view text);

  std::string_view View() const noexcept { return _bytes.View(); }
  bool Empty() const noexcept { return _bytes.Empty(); }

  // The readers fill the buffer in place.
  SecureBuffer& Buffer() noexcept { return _bytes; }

 private:
  SecureBuffer _bytes;
};

// Each reader takes the first line of its input: the bytes up to the first
// line feed or the end, without the line feed or a carriage return just
// before it. Nothing after that line is read. False, with a message in
// `error` and `passphrase` empty, when the input cannot be read, the line is
// empty ("empty passphrase") or longer than kMaxPassphraseLength bytes.

// From the file at `path` (--passphrase-file). With `warning`, receives
// (whether the read succeeds or not) why the file is not private, as ssh
// says of a private key: a regular file whose mode gives other users any
// access (mode & 077), or that is owned by neither this user nor root;
// empty when it is private.
bool ReadPassphraseFromFile(const std::string& path, Passphrase& passphrase, std::string& error,
                            std::string* warning = nullptr);

// From the open descriptor `fd` (--passphrase-fd), which stays open. Reads
// byte by byte, so whatever follows the line is still there for the caller.
bool ReadPassphraseFromFd(int fd, Passphrase& passphrase, std::string& error);

// From the controlling terminal (/dev/tty), with `prompt` written there and
// echo off while the user types; with `confirm`, asks a second time and
// fails with "passphrases do not match" when the two differ. The terminal's
// settings are restored on every path out. SIGINT, SIGTERM, SIGHUP or SIGQUIT
// while it waits restores the terminal and raises the signal again with the
// disposition it had before (one the process ignores stays ignored). A stop
// signal (Ctrl-Z, SIGTTIN, SIGTTOU) restores the terminal, stops the process
// and, once it is continued, asks again from the first prompt. Fails with a
// message when there is no controlling terminal.
bool ReadPassphraseFromTerminal(std::string_view prompt, bool confirm, Passphrase& passphrase,
                                std::string& error);

// Where a command's passphrase comes from: the file or the descriptor the
// user named, else the terminal. It is read at most once; every later Get
// returns the same passphrase.
class PassphraseSource {
 public:
  std::string file;  // --passphrase-file; empty for none
  int fd = -1;       // --passphrase-fd; -1 for none
  // Keys derived already, tried before the passphrase is asked for; none
  // when null.
  const KeyCache* keys = nullptr;

  // Whether a file or a descriptor was named: the command must then not
  // write plain text where it would have written encrypted.
  bool Given() const noexcept { return !file.empty() || fd >= 0; }

  // Reads the passphrase from the file or descriptor now, when one is named,
  // so that what follows it on the descriptor is left for the command;
  // nothing to do otherwise.
  bool ReadGiven(std::string& error) const;

  // Why the passphrase file is not private (see ReadPassphraseFromFile),
  // once it has been read; empty otherwise.
  const std::string& Warning() const noexcept { return _warning; }

  // The passphrase: the one read already, else from the file or descriptor,
  // else asked on the terminal with `prompt` (twice with `confirm`). Null,
  // with a message in `error`, when it cannot be had; without a terminal the
  // message names the two options.
  const Passphrase* Get(std::string_view prompt, bool confirm, std::string& error) const;

 private:
  mutable Passphrase _passphrase;
  mutable bool _read = false;
  mutable std::string _warning;
};

// What the terminal asks for, when it is not a passphrase.
struct TerminalQuestion {
  std::string_view prompt;
  // The second prompt, when `confirm`.
  std::string_view repeatPrompt;
  // What is asked for, in the messages: "empty WHAT", "WHAT longer than N
  // bytes", "WHATs do not match", "no terminal to ask for the WHAT on".
  std::string_view what;
  std::size_t maxLength = kMaxPassphraseLength;
  bool confirm = false;
};

// As ReadPassphraseFromTerminal, for any secret typed on the terminal.
bool ReadSecretFromTerminal(const TerminalQuestion& question, SecureBuffer& secret,
                            std::string& error);

}  // namespace ssocred

#endif  // SSOCRED_PASSPHRASE_H
