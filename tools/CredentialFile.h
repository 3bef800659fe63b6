// Reading credential files with clear diagnostics, and rewriting them so that
// nothing is lost.
#ifndef SSOCRED_CREDENTIAL_FILE_H
#define SSOCRED_CREDENTIAL_FILE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lossless.h"
#include "QELListOfQELSSOCredential.h"
#include "SafeWrite.h"

namespace ssocred {

// The most a credential file, or standard input, may hold.
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// A file read as a credential array.
struct CredentialFile {
  std::unique_ptr<QELListOfQELSSOCredential> list;
  // What writing the list back would lose, in document order (FindLosses).
  std::vector<Finding> losses;
};

struct LoadOptions {
  // A file that does not exist reads as an empty list.
  bool missingIsEmpty = false;
  // The file's name in messages; the path when empty.
  std::string name;
};

// Reads the credential array in `path` ("-" for standard input). A file
// whose root is one <SSOCredential> reads as that credential. False, with
// "NAME: message" or "NAME:LINE:COLUMN: message" in `error` (lines and
// columns from 1, in characters), when the file is missing, unreadable, not a
// regular file or a pipe, larger than kMaxInputBytes, empty, not UTF-8, ends
// early ("file ends inside element X"), is not well-formed XML, or holds a
// credential without one of its four attributes; "NAME: out of memory" when
// memory runs out.
bool LoadCredentialFile(const std::string& path, CredentialFile& file, std::string& error,
                        const LoadOptions& options = {});

// Why the file named `name` cannot be written to `output`: its first loss,
// as "NAME:LINE:COLUMN: message", and that `output` is left as it was.
std::string RefusalToRewrite(const std::string& name, const CredentialFile& file,
                             const std::string& output);

// Changes the credential list; false, with a message in `error`, to write
// nothing.
using CredentialEdit = std::function<bool(QELListOfQELSSOCredential& list, std::string& error)>;

// The read-modify-write of a credential file: under the writers' lock, reads
// `path` (a missing or empty file as an empty list), refuses when the rewrite would
// lose anything (RefusalToRewrite), applies `edit` and writes the list back
// with WriteFileSafely. False, with a message in `error` and the file as it
// was, on any failure.
bool RewriteCredentialFile(const std::string& path, const WriteOptions& options,
                           const CredentialEdit& edit, std::string& error);

// Records every failed allocation of operator new (then throws
// std::bad_alloc, as without it). Library calls that allocate with nothrow
// new may turn a failure into an empty field and carry on; once one failed,
// nothing read or made is trusted (see AnAllocationFailed).
void WatchAllocations();

// Whether an allocation watched by WatchAllocations failed.
bool AnAllocationFailed();

// Reads all of standard input, at most `limit` bytes; false, with a message
// in `error`, when it cannot or there is more.
bool ReadStandardInput(std::string& bytes, std::size_t limit, std::string& error);

}  // namespace ssocred

#endif  // SSOCRED_CREDENTIAL_FILE_H
