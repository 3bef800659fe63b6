// SPDX-License-Identifier: MIT
// Safe replacement of files: link resolution, the writers' lock, the
// temporary file and its removal on failure and on the signals that end a
// process.
#include "SafeWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ssocred {
namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file being written, for the signal handler: a fixed buffer,
// since the handler may only call async-signal-safe functions.
char gTemporary[PATH_MAX];
volatile sig_atomic_t gTemporaryActive = 0;

extern "C" void RemoveTemporaryAndDie(int signal) {
  if (gTemporaryActive) unlink(gTemporary);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);  // delivered, with the default action, once the handler returns
}

// Installs the handler for the signals that end a process, except those the
// process was started ignoring (as under nohup).
void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : kCleanupSignals) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

// Holds the cleanup signals back for its lifetime, so that the temporary
// file's name is registered exactly while the file exists.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kCleanupSignals) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &_previous);
  }
  ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &_previous, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t _previous;
};

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Base(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Beside(const std::string& path, const std::string& name) {
  const std::string folder = Folder(path);
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Failure(const std::string& path, int code) { return path + ": " + std::strerror(code); }

// Follows symbolic links from `path` to the name of what is not one, or of
// nothing (a missing file, or a link's missing target).
bool ResolveLinks(const std::string& path, std::string& resolved, std::string& error) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        error = Failure(path, errno);
        return false;
      }
      resolved = current;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      resolved = current;
      return true;
    }
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    ssize_t length;
    while ((length = readlink(current.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(length) == target.size()) {
      target.resize(target.size() * 2);
    }
    if (length < 0) {
      error = Failure(path, errno);
      return false;
    }
    const std::string next(target.data(), static_cast<std::size_t>(length));
    current = next.front() == '/' ? next : Beside(current, next);
  }
  error = Failure(path, ELOOP);
  return false;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// Fills in whether the target exists and what it is; refuses anything that
// is not a regular file.
bool Inspect(const std::string& path, WriteTarget& target, std::string& error) {
  if (lstat(target.path.c_str(), &target.info) != 0) {
    if (errno != ENOENT) {
      error = Failure(path, errno);
      return false;
    }
    target.exists = false;
    target.info = {};
    return true;
  }
  target.exists = true;
  if (!S_ISREG(target.info.st_mode)) {
    error = path + ": is " + KindOf(target.info.st_mode) +
            ", not a regular file; only regular files are replaced";
    return false;
  }
  return true;
}

// Whether this process may write the file: for root, which the permissions
// do not stop, whether any write bit is set.
bool MayWrite(const WriteTarget& target, int& code) {
  if (geteuid() == 0) {
    code = EACCES;
    return (target.info.st_mode & 0222) != 0;
  }
  if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) == 0) return true;
  code = errno;
  return false;
}

// The writers' lock: an advisory lock on a lock file beside the target that
// is never renamed or removed, so that the rename of the target does not
// hand a waiting writer a file the others no longer lock.
class WriterLock {
 public:
  WriterLock() = default;
  ~WriterLock() { Release(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  bool Take(const std::string& path, const WriteTarget& target, std::string& error) {
    Release();
    const std::string lockPath = Beside(target.path, "." + Base(target.path) + ".lock");
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    _fd = open(lockPath.c_str(), flags | O_CREAT | O_EXCL, 0600);
    if (_fd >= 0) {
      // Mode 0600, whatever the umask and whether the file exists or not. When root makes the lock
      // file, it goes to the file's owner, who could not open it otherwise; should that fail, the
      // owner's next write says it cannot open the lock file, and nothing is lost.
      if (fchmod(_fd, 0600) != 0 || (target.exists && geteuid() == 0 &&
                                     fchown(_fd, target.info.st_uid, target.info.st_gid) != 0)) {
        // The lock works all the same.
      }
    } else if (errno == EEXIST) {
      _fd = open(lockPath.c_str(), flags);
    }
    struct stat info;
    if (_fd < 0 || fstat(_fd, &info) != 0) {
      error = path + ": cannot open the lock file " + lockPath + ": " + std::strerror(errno);
      Release();
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      error = path + ": the lock file " + lockPath + " is not a regular file";
      Release();
      return false;
    }
    if (flock(_fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) {
      const std::string waiting = "ssocred: waiting for another writer of " + path + "\n";
      if (write(STDERR_FILENO, waiting.data(), waiting.size()) < 0) {
        // Waiting goes on, said or not.
      }
      int result;
      while ((result = flock(_fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (result == 0) return true;
    }
    error = path + ": cannot lock " + lockPath + ": " + std::strerror(errno);
    Release();
    return false;
  }

  void Release() {
    if (_fd >= 0) close(_fd);
    _fd = -1;
  }

 private:
  int _fd = -1;
};

// The name pattern of a temporary file of the target named `base`:
// ".BASE.ssocred-" and six letters or digits, so that a writer of one file
// can tell the temporary files of its own file's dead writers from anything
// else in the folder.
std::string TemporaryPrefix(const std::string& base) { return "." + base + ".ssocred-"; }
constexpr std::size_t kTemporarySuffix = 6;

bool IsTemporaryOf(const std::string& base, const char* name) {
  const std::string prefix = TemporaryPrefix(base);
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* suffix = name + prefix.size();
  if (std::strlen(suffix) != kTemporarySuffix) return false;
  for (const char* c = suffix; *c; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

// The temporary files of the target `resolved` that a writer left: regular
// files with one link matching the pattern exactly, owned by this process's
// user or by `owner` (a temporary file gets the target's owner before its
// rename).
std::vector<std::string> TemporariesLeft(const std::string& resolved, uid_t owner) {
  std::vector<std::string> found;
  const std::string base = Base(resolved);
  DIR* folder = opendir(Folder(resolved).c_str());
  if (!folder) return found;
  while (const dirent* entry = readdir(folder)) {
    if (!IsTemporaryOf(base, entry->d_name)) continue;
    struct stat info;
    if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) continue;
    if (info.st_uid != geteuid() && info.st_uid != owner) continue;
    found.push_back(Beside(resolved, entry->d_name));
  }
  closedir(folder);
  return found;
}

// Six letters or digits from the kernel's random source.
bool RandomSuffix(char* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kTemporarySuffix];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  for (std::size_t i = 0; i < kTemporarySuffix; ++i) out[i] = kAlphabet[bytes[i] % 62];
  out[kTemporarySuffix] = '\0';
  return true;
}

// The temporary file beside the target, removed unless committed. Where the
// filesystem allows, it has no name while it is written (O_TMPFILE): a
// process killed then leaves nothing behind. It is given its name just before
// the rename. Elsewhere it is named from the start, as mkstemp names files.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (_fd >= 0) close(_fd);
    CleanupSignalsBlocked blocked;
    if (gTemporaryActive) unlink(gTemporary);
    gTemporaryActive = 0;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file beside `target` with mode 0600; errno on failure.
  bool Create(const std::string& target) {
    _name = Beside(target, TemporaryPrefix(Base(target)) + "XXXXXX");
    if (_name.size() >= sizeof gTemporary) {
      errno = ENAMETOOLONG;
      return false;
    }
    _fd = open(Folder(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (_fd >= 0) {
      // It is named through /proc/self/fd; without /proc it is named from
      // the start instead.
      std::snprintf(_proc, sizeof _proc, "/proc/self/fd/%d", _fd);
      struct stat info;
      if (stat(_proc, &info) == 0) {
        _unnamed = true;
        return true;
      }
      close(_fd);
      _fd = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return false;
    }
    CleanupSignalsBlocked blocked;
    std::memcpy(gTemporary, _name.c_str(), _name.size() + 1);
    _fd = mkostemp(gTemporary, O_CLOEXEC);
    if (_fd < 0) return false;
    gTemporaryActive = 1;
    return true;
  }

  int fd() const { return _fd; }

  // Gives a file without a name its name beside the target, once written
  // and synced; errno on failure.
  bool Name() {
    if (!_unnamed) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
      CleanupSignalsBlocked blocked;
      std::memcpy(gTemporary, _name.c_str(), _name.size() + 1);
      if (!RandomSuffix(gTemporary + _name.size() - kTemporarySuffix)) return false;
      if (linkat(AT_FDCWD, _proc, AT_FDCWD, gTemporary, AT_SYMLINK_FOLLOW) == 0) {
        gTemporaryActive = 1;
        _unnamed = false;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  bool Close() {
    const int fd = _fd;
    _fd = -1;
    return close(fd) == 0;
  }

  // Renames the file over `target`; errno on failure.
  bool Commit(const std::string& target) {
    CleanupSignalsBlocked blocked;
    if (rename(gTemporary, target.c_str()) != 0) return false;
    gTemporaryActive = 0;
    return true;
  }

 private:
  int _fd = -1;
  bool _unnamed = false;
  char _proc[32] = {};  // the file as /proc/self/fd/N
  std::string _name;    // the pattern, "XXXXXX" at its end
};

bool WriteAll(int fd, const char* bytes, std::size_t length) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length < kChunk ? length : kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the new file the old one's owner, group and mode; errno on failure.
bool KeepOwnerAndMode(int fd, const WriteTarget& target, bool force, std::string& why) {
  struct stat created;
  if (fstat(fd, &created) != 0) return false;
  if (created.st_uid != target.info.st_uid || created.st_gid != target.info.st_gid) {
    if (fchown(fd, target.info.st_uid, target.info.st_gid) != 0 && !force) {
      why = "cannot give the new file its owner and group (" + std::to_string(target.info.st_uid) +
            ":" + std::to_string(target.info.st_gid) + "): " + std::strerror(errno) +
            "; use --force to write it with this process's owner and group";
      return false;
    }
  }
  // After the owner, since a change of owner clears the set-ID bits.
  return fchmod(fd, target.info.st_mode & 07777) == 0;
}

}  // namespace

bool WriteFileSafely(const std::string& path, const WriteOptions& options, const ContentMaker& make,
                     std::string& error) {
  if (path.empty()) {
    error = "no file name";
    return false;
  }
  InstallCleanupHandlers();

  WriteTarget target;
  WriterLock lock;
  for (int attempt = 0;; ++attempt) {
    if (!ResolveLinks(path, target.path, error) || !Inspect(path, target, error) ||
        !lock.Take(path, target, error)) {
      return false;
    }
    std::string again;
    if (!ResolveLinks(path, again, error)) return false;
    if (again == target.path) break;
    if (attempt == 10) {
      error = path + ": its symbolic links changed while it was being locked";
      return false;
    }
  }
  // What the file is now that no other writer can change it.
  if (!Inspect(path, target, error)) return false;
  // No writer of this file is at work while the lock is held, so any
  // temporary file of it is one a killed writer left, a copy of the content.
  const uid_t owner = target.exists ? target.info.st_uid : geteuid();
  for (const std::string& left : TemporariesLeft(target.path, owner)) {
    unlink(left.c_str());
  }
  if (target.exists && !options.force) {
    if (target.info.st_nlink > 1) {
      error = path + ": has " + std::to_string(target.info.st_nlink) +
              " hard links; writing would split them (use --force to split them)";
      return false;
    }
    int code = 0;
    if (!MayWrite(target, code)) {
      error = path + ": " +
              (code == EACCES ? std::string("has no write permission")
                              : std::string(std::strerror(code))) +
              " (use --force to replace it anyway)";
      return false;
    }
  }

  QELUnicodeString content;
  if (!make(target, content, error)) return false;

  const auto failed = [&](const char* doing) {
    error = path + ": " + doing + ": " + std::strerror(errno) +
            (target.exists ? "; the file is unchanged"
                           : "; nothing was written: the file was not created");
    return false;
  };
  // The folder's name is worked out before the rename, so that nothing up to
  // the rename's success needs memory it might not get. After the rename the
  // file is written: the one failure left, the folder's sync, builds a
  // message that says so, and that message allocates.
  const std::string folder = Folder(target.path);
  TemporaryFile temporary;
  if (!temporary.Create(target.path)) return failed("cannot create a temporary file beside it");
  if (!WriteAll(temporary.fd(), content.ConvertToUTF8(), content.GetUTF8Length())) {
    return failed("cannot write");
  }
  content = QELUnicodeString();
  std::string why;
  if (target.exists && !KeepOwnerAndMode(temporary.fd(), target, options.force, why)) {
    if (!why.empty()) {
      error = path + ": " + why;
      return false;
    }
    return failed("cannot keep its mode");
  }
  if (fsync(temporary.fd()) != 0) return failed("cannot sync");
  if (!temporary.Name()) return failed("cannot name the temporary file");
  if (!temporary.Close()) return failed("cannot write");
  if (!temporary.Commit(target.path)) return failed("cannot replace it");

  // The rename is durable once the folder is.
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0 || fsync(folderFd) != 0) {
    const int code = errno;
    if (folderFd >= 0) close(folderFd);
    error = path + ": written, but its folder could not be synced: " + std::strerror(code);
    return false;
  }
  close(folderFd);
  return true;
}

std::vector<std::string> TemporariesLeftBeside(const std::string& path) {
  std::string resolved, error;
  if (!ResolveLinks(path, resolved, error)) return {};
  struct stat info;
  const uid_t owner = lstat(resolved.c_str(), &info) == 0 ? info.st_uid : geteuid();
  return TemporariesLeft(resolved, owner);
}

bool WriteStandardOutput(std::string_view bytes, std::string& error) {
  if (WriteAll(STDOUT_FILENO, bytes.data(), bytes.size())) return true;
  error = std::string("cannot write to standard output: ") + std::strerror(errno);
  return false;
}

bool ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const int moved = dup2(opened, fd);
      close(opened);
      if (moved != fd) return false;
    }
  }
  return true;
}

}  // namespace ssocred
