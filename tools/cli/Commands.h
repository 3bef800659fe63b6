// SPDX-License-Identifier: MIT
// The commands, each run with the options parsed; each returns the exit
// status, having said why on standard error when it failed.
#ifndef SSOCRED_COMMANDS_H
#define SSOCRED_COMMANDS_H

#include "Options.h"

namespace ssocred {

// Reading: list, check, find and show.
int List(const Options& options);
int Check(const Options& options);
int Find(const Options& options);
int Show(const Options& options);

// Rewriting a file whole: dedupe and format.
int Dedupe(const Options& options);
int Format(const Options& options);

// Editing one credential: add, set and rm.
int Add(const Options& options);
int Set(const Options& options);
int Remove(const Options& options);

// Encrypting, decrypting and sealing with a new key a file in place.
int Encrypt(const Options& options);
int Decrypt(const Options& options);
int Rekey(const Options& options);

// The key derivation limits for a new key: --kdf's level, or limits tuned to
// its time (said on standard error), else DefaultKdf. False, with a message
// for a usage error, when --kdf names neither.
bool ChosenKdf(const Options& options, KdfParameters& kdf, std::string& error);

// Dropping the keys --remember kept: forget.
int Forget(const Options& options);

}  // namespace ssocred

#endif  // SSOCRED_COMMANDS_H
