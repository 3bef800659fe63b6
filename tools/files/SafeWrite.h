// SPDX-License-Identifier: MIT
// Replacing a file so that nothing is ever lost: symbolic links followed,
// owner, group and mode kept, writers serialised by a lock, the new content
// made durable before it replaces the old, and no temporary copy left behind.
#ifndef SSOCRED_SAFE_WRITE_H
#define SSOCRED_SAFE_WRITE_H

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QELUnicodeString.h"

namespace ssocred {

struct WriteOptions {
  // Replace a file without write permission, one with several hard links
  // (the other links keep the old content) or one whose owner and group this
  // process cannot give the new file.
  bool force = false;
};

// The file a write replaces, as found under the lock.
struct WriteTarget {
  std::string path;  // symbolic links resolved
  bool exists = false;
  struct stat info {};
};

// Makes the new content, given the target as it is under the lock; false,
// with a message in `error`, to write nothing.
using ContentMaker =
    std::function<bool(const WriteTarget& target, QELUnicodeString& content, std::string& error)>;

// Replaces the file at `path` with what `make` returns, named `path` in
// messages:
// - a symbolic link is followed, at write time, to the file it names (which
//   is created when missing); the link stays;
// - anything but a regular file is refused, and so are a file without write
//   permission for this process (for root: without any write bit) and one
//   with several hard links, unless options.force;
// - an exclusive advisory lock (flock) on ".NAME.lock" beside the target is
//   held from before `make` runs until the new file is in place, so that
//   writers through ssocred take turns; the lock file, mode 0600, is never
//   removed;
// - under the lock, the temporary files of the target that killed writers
//   left (see TemporariesLeftBeside) are removed;
// - the content goes to a temporary file beside the target, created with
//   mode 0600 and without a name where the filesystem allows (O_TMPFILE),
//   given the old file's owner, group and mode (a new file stays 0600),
//   synced, named ".NAME.ssocred-XXXXXX", renamed over the target, and the
//   folder synced;
// - the temporary file is removed on every failure and when SIGINT, SIGTERM
//   or SIGHUP ends the process; one without a name vanishes with a process
//   killed in any way.
// False, with a message in `error` and the target untouched, on failure.
bool WriteFileSafely(const std::string& path, const WriteOptions& options, const ContentMaker& make,
                     std::string& error);

// The temporary files ".NAME.ssocred-XXXXXX" beside the file `path` names
// (links followed) that a writer killed before its rename left: regular
// files with one link, owned by this user or by the file's owner. Empty when
// there are none or the folder cannot be read.
std::vector<std::string> TemporariesLeftBeside(const std::string& path);

// Writes all of `bytes` to the standard output; false, with a message in
// `error`, when it cannot (closed, full, a broken pipe).
bool WriteStandardOutput(std::string_view bytes, std::string& error);

// Makes file descriptors 0, 1 and 2 refer to something, so that no file this
// process opens takes their place; one that was closed is opened on /dev/null
// in the direction its use never takes, so that reading or writing it still
// fails as on a closed descriptor. False when /dev/null cannot be opened.
bool ReserveStandardDescriptors();

}  // namespace ssocred

#endif  // SSOCRED_SAFE_WRITE_H
