// SPDX-License-Identifier: MIT
// ssocred: lists, checks, searches, deduplicates, reformats, edits,
// encrypts and decrypts single-sign-on credential files (the array form that
// QELListOfQELSSOCredential writes).
#include <sys/prctl.h>
#include <sys/resource.h>

#include <exception>
#include <new>
#include <string_view>

// After a header of the C library, which says whether it is glibc.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "AllocationWatch.h"
#include "CommandLine.h"
#include "Messages.h"
#include "SafeWrite.h"

namespace ssocred {
namespace {

// The status of a failure that ends the command before it could say: find
// and show answer as grep does, so theirs is 2, not the 1 of nothing found.
// Reads the words as given, so that it needs no memory.
int FailureStatus(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    const std::string_view command(argv[i]);
    return command == "find" || command == "show" ? kError : kFailed;
  }
  return kFailed;
}

}  // namespace
}  // namespace ssocred

int main(int argc, char** argv) {
  // First of all, while nothing secret is held: no core dump, whatever the
  // limit the process was started with, and no other process of the user
  // may read this one's memory (ptrace, /proc/PID/mem); a crash would
  // otherwise write every decrypted value to disk.
  const rlimit noCore{0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return ssocred::Fail("cannot turn core dumps off", ssocred::kFailed);
  }
  // Before anything is opened: a closed standard descriptor would otherwise
  // be taken by a file, and output meant for it would land there.
  if (!ssocred::ReserveStandardDescriptors()) return ssocred::kFailed;
#if defined(__GLIBC__)
  // Blocks of 128 KiB and more are always mapped, and unmapped when freed.
  // glibc would otherwise raise that threshold to the size of the largest
  // mapped block freed (the file's text, once the parser holds its copy) and
  // keep the smaller large blocks freed after it (the parsed document's) in
  // the process while the list is used and printed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
  ssocred::WatchAllocations();
  try {
    return ssocred::RunCommandLine(argc, argv);
  } catch (const std::bad_alloc&) {
    return ssocred::Fail("out of memory", ssocred::FailureStatus(argc, argv));
  } catch (const std::exception& e) {
    return ssocred::Fail(e.what(), ssocred::FailureStatus(argc, argv));
  }
}
