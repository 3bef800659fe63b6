// SPDX-License-Identifier: MIT
// Preloaded into the tool by the tests, to see from inside what no other
// process may see once the tool is not dumpable:
// - SSOCRED_PROBE_REPORT=FILE: when the process exits, after the tool's own
//   destructors, writes "dumpable D", "core C" (the soft core size limit, -1
//   for unlimited) and "found N" to FILE, N being how many times the text
//   SSOCRED_PROBE_MARKER occurs, in UTF-8 or UTF-16, in the process's
//   writable memory that is not a stack: the heap, anonymous mappings and
//   the libraries' data;
// - SSOCRED_PROBE_NO_TMPFILE=1: open and openat refuse O_TMPFILE with
//   EOPNOTSUPP, as a filesystem without it does.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>

namespace {

// Counts `needle` in [begin, end).
long CountIn(const char* begin, const char* end, const char* needle, std::size_t length) {
  long count = 0;
  while (static_cast<std::size_t>(end - begin) >= length) {
    const void* at = memmem(begin, static_cast<std::size_t>(end - begin), needle, length);
    if (!at) break;
    ++count;
    begin = static_cast<const char*>(at) + length;
  }
  return count;
}

// The maps text; static, since the heap is what is scanned.
char gMaps[1 << 20];

long CountMarker(const char* marker) {
  const std::size_t length = strlen(marker);
  if (length == 0 || length > 256) return -1;
  char wide[512];  // on the stack, which is not scanned
  for (std::size_t i = 0; i < length; ++i) {
    wide[2 * i] = marker[i];
    wide[2 * i + 1] = 0;
  }
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t size = 0;
  ssize_t n;
  while (size < sizeof gMaps - 1 && (n = read(fd, gMaps + size, sizeof gMaps - 1 - size)) > 0) {
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  gMaps[size] = '\0';
  long found = 0;
  for (char* line = gMaps; *line;) {
    char* next = strchr(line, '\n');
    if (next) *next = '\0';
    unsigned long from = 0, to = 0;
    char permissions[8] = {};
    int nameAt = 0;
    if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, permissions, &nameAt) >= 3) {
      const char* name = line + nameAt;
      const bool stack = strncmp(name, "[stack", 6) == 0;
      if (permissions[0] == 'r' && permissions[1] == 'w' && !stack && strncmp(name, "[v", 2) != 0) {
        const char* begin = reinterpret_cast<const char*>(from);
        const char* end = reinterpret_cast<const char*>(to);
        found += CountIn(begin, end, marker, length);
        found += CountIn(begin, end, wide, 2 * length);
      }
    }
    if (!next) break;
    line = next + 1;
  }
  return found;
}

__attribute__((destructor)) void Report() {
  const char* report = getenv("SSOCRED_PROBE_REPORT");
  if (!report) return;
  const char* marker = getenv("SSOCRED_PROBE_MARKER");
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  const long found = marker ? CountMarker(marker) : -1;
  const int fd = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  dprintf(fd, "dumpable %d\ncore %ld\nfound %ld\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
          core.rlim_cur == RLIM_INFINITY ? -1L : static_cast<long>(core.rlim_cur), found);
  close(fd);
}

bool RefuseTemporary(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || !getenv("SSOCRED_PROBE_NO_TMPFILE")) return false;
  errno = EOPNOTSUPP;
  return true;
}

bool TakesMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define EXPORTED extern "C" __attribute__((visibility("default")))

// open and open64: the mode is read only when the flags say there is one.
#define SSOCRED_PROBE_OPEN(name)                                           \
  EXPORTED int name(const char* path, int flags, ...) {                    \
    mode_t mode = 0;                                                       \
    if (TakesMode(flags)) {                                                \
      va_list arguments;                                                   \
      va_start(arguments, flags);                                          \
      mode = static_cast<mode_t>(va_arg(arguments, int));                  \
      va_end(arguments);                                                   \
    }                                                                      \
    if (RefuseTemporary(flags)) return -1;                                 \
    return Next<int (*)(const char*, int, ...)>(#name)(path, flags, mode); \
  }
SSOCRED_PROBE_OPEN(open)
SSOCRED_PROBE_OPEN(open64)
#undef SSOCRED_PROBE_OPEN

EXPORTED int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (TakesMode(flags)) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (RefuseTemporary(flags)) return -1;
  return Next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}
