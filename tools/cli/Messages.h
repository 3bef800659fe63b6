// SPDX-License-Identifier: MIT
// What the tool says: its exit statuses, its messages on standard error and
// what it prints on standard output.
#ifndef SSOCRED_MESSAGES_H
#define SSOCRED_MESSAGES_H

#include <string>
#include <string_view>

namespace ssocred {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// find and show answer as grep does: found, nothing found, or an error.
constexpr int kNotFound = 1;
constexpr int kError = 2;

// Says `message` on standard error: as "FILE:LINE:COLUMN: message" when it
// has a place in a file, as editors and compilers write it, else after
// "ssocred: ". Returns `status`.
int Fail(const std::string& message, int status = kFailed);

// Says `message` on standard error, then `usage`; returns kUsage.
int UsageError(const std::string& usage, const std::string& message);

// Prints what was made, unless an allocation failed on the way; `failure`
// is the status when it cannot.
int Print(std::string_view text, int failure = kFailed);

}  // namespace ssocred

#endif  // SSOCRED_MESSAGES_H
