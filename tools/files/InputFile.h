// SPDX-License-Identifier: MIT
// Reading a credential file's bytes, or standard input, within a limit and
// with a message naming the file when it cannot be read.
#ifndef SSOCRED_INPUT_FILE_H
#define SSOCRED_INPUT_FILE_H

#include <cstddef>
#include <string>

#include "QELUnicodeString.h"

namespace ssocred {

// The most a credential file, or standard input, may hold.
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// Reads a regular file, a pipe, or ("-") standard input, whatever it is,
// into `bytes`, named `name` in messages. Anything else is refused before it
// is opened, since opening a device may act on it. False, with
// "NAME: message" in `error`, when the file is missing (`missing` set: "no
// such file"), unreadable, of another kind or larger than kMaxInputBytes.
bool ReadInputFile(const std::string& path, const std::string& name, QELUnicodeString& bytes,
                   std::string& error, bool& missing);

// Reads all of standard input, at most `limit` bytes; false, with a message
// in `error`, when it cannot or there is more.
bool ReadStandardInput(std::string& bytes, std::size_t limit, std::string& error);

}  // namespace ssocred

#endif  // SSOCRED_INPUT_FILE_H
