// Reading credential files with clear diagnostics, and writing them so that a
// failure never leaves a half-written file.
#ifndef SSOCRED_CREDENTIAL_FILE_H
#define SSOCRED_CREDENTIAL_FILE_H

#include <memory>
#include <string>
#include <string_view>

#include "QELListOfQELSSOCredential.h"

namespace ssocred {

// Reads the credential array in `path`. Null, with a message naming the file
// and what is wrong in `error`, when the file is missing or unreadable, is not
// UTF-8, is not well-formed XML (with the parser's line and column), or holds
// a credential element without one of its four attributes. With
// `missingIsEmpty`, a file that does not exist reads as an empty list.
std::unique_ptr<QELListOfQELSSOCredential> LoadCredentialFile(const std::string& path,
                                                              std::string& error,
                                                              bool missingIsEmpty = false);

// Writes `content` to `path` through a temporary file in the same folder,
// renamed over `path` only once everything was written and flushed. An
// existing file keeps its permissions; a new one is readable by its owner
// only. False, with a message in `error` and `path` untouched, on failure.
bool WriteFileSafely(const std::string& path, std::string_view content, std::string& error);

}  // namespace ssocred

#endif  // SSOCRED_CREDENTIAL_FILE_H
