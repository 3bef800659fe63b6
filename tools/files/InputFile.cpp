// SPDX-License-Identifier: MIT
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ssocred {
namespace {

// Takes the code as an argument instead of reading errno here, because building the message may
// itself change errno.
std::string SystemError(const std::string& name, int error) {
  return name + ": " + std::strerror(error);
}

constexpr char kTooLarge[] = "is larger than 1 GiB, the most ssocred reads";
// Stops the build if the limit moves while the wording above still says 1 GiB.
static_assert(kMaxInputBytes == std::size_t{1} << 30, "kTooLarge names the limit");

// Reads from `fd` until the end, failing beyond `limit` bytes.
bool ReadUntilEnd(int fd, std::size_t limit, QELUnicodeString& bytes, int& code, bool& tooLarge) {
  // Cleared first, so that after a false return it tells the two failures apart: when it is still
  // false, `code` holds the errno of the read.
  tooLarge = false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      // A signal arrived before any byte was read, so nothing is lost by asking again.
      if (errno == EINTR) continue;
      code = errno;
      return false;
    }
    // Checked before appending, so `bytes` never grows past the limit: with a limit of 10 and 8
    // bytes held, a read of 2 is kept and a read of 3 fails. Whatever `bytes` held on entry counts
    // too, and what was appended before a failure stays in it.
    if (bytes.GetUTF8Length() + static_cast<std::size_t>(n) > limit) {
      tooLarge = true;
      return false;
    }
    bytes.Append(buffer, static_cast<std::size_t>(n));
  }
}

// Why a file of this kind is not read, or empty when it is.
std::string Refusal(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISREG(info.st_mode)) {
    // A size of exactly the limit passes. This only spares reading a file known to be too large;
    // one that grows later is stopped by ReadUntilEnd.
    return static_cast<std::size_t>(info.st_size) > kMaxInputBytes ? kTooLarge : "";
  }
  // A pipe has no size to judge beforehand, so its limit rests on ReadUntilEnd alone.
  if (S_ISFIFO(info.st_mode)) return "";
  const char* kind = S_ISCHR(info.st_mode)    ? "a character device"
                     : S_ISBLK(info.st_mode)  ? "a block device"
                     : S_ISSOCK(info.st_mode) ? "a socket"
                                              : "of another kind";
  return std::string("is ") + kind + ", not a regular file or a pipe";
}

// Reads all from `fd` into `bytes`; the message in `error` on failure.
bool ReadAllFrom(int fd, const std::string& name, QELUnicodeString& bytes, std::string& error) {
  int code = 0;
  bool tooLarge = false;
  if (ReadUntilEnd(fd, kMaxInputBytes, bytes, code, tooLarge)) return true;
  error = tooLarge ? name + ": " + kTooLarge : SystemError(name, code);
  return false;
}

}  // namespace

bool ReadInputFile(const std::string& path, const std::string& name, QELUnicodeString& bytes,
                   std::string& error, bool& missing) {
  missing = false;
  // Skips Refusal, so a terminal or a device is accepted as standard input.
  if (path == "-") return ReadAllFrom(STDIN_FILENO, name, bytes, error);
  const auto failed = [&](int code) {
    // ENOENT also covers a missing folder in the path and a symbolic link whose target is gone.
    missing = code == ENOENT;
    error = missing ? name + ": no such file" : SystemError(name, code);
    return false;
  };
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return failed(errno);
  std::string why = Refusal(info);
  if (!why.empty()) {
    error = name + ": " + why;
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(errno);
  // Closes the descriptor on every way out below, exceptions included.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &info) != 0) return failed(errno);
  why = Refusal(info);  // what was opened, which may not be what was asked about
  if (!why.empty()) {
    error = name + ": " + why;
    return false;
  }
  // Refusal has just bounded this size, so no more than kMaxInputBytes is asked for.
  if (S_ISREG(info.st_mode)) bytes.Reserve(static_cast<std::size_t>(info.st_size));
  return ReadAllFrom(fd, name, bytes, error);
}

bool ReadStandardInput(std::string& bytes, std::size_t limit, std::string& error) {
  QELUnicodeString read;
  int code = 0;
  bool tooLarge = false;
  if (!ReadUntilEnd(STDIN_FILENO, limit, read, code, tooLarge)) {
    error = tooLarge ? "standard input holds more than " + std::to_string(limit) + " bytes"
                     : std::string("cannot read standard input: ") + std::strerror(code);
    return false;
  }
  // Reached only on success, so a failure leaves the caller's string as it was. The explicit
  // length keeps zero bytes inside the input.
  bytes.assign(read.ConvertToUTF8(), read.GetUTF8Length());
  return true;
}

}  // namespace ssocred
