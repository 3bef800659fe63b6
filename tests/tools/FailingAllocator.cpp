// SPDX-License-Identifier: MIT
// Preloaded into the tool by the tests: fails one allocation, the Nth after
// main starts (SSOCRED_FAIL_ALLOCATION=N), and can tell how many main makes
// (SSOCRED_COUNT_ALLOCATIONS=1 prints "allocations: N" on stderr at the end).
// Allocations before main (the libraries' static initialisers) are not
// counted: the tool cannot catch those.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

long gFailAt = 0;  // from 1; 0 fails none
long gCount = 0;
bool gArmed = false;
int (*gMain)(int, char**, char**) = nullptr;

bool ShouldFail() {
  if (!gArmed) return false;
  ++gCount;
  if (gCount != gFailAt) return false;
  errno = ENOMEM;
  return true;
}

int ArmedMain(int argc, char** argv, char** environment) {
  const char* failAt = getenv("SSOCRED_FAIL_ALLOCATION");
  const char* count = getenv("SSOCRED_COUNT_ALLOCATIONS");
  gFailAt = failAt ? atol(failAt) : 0;
  gArmed = true;
  const int result = gMain(argc, argv, environment);
  gArmed = false;
  if (count) dprintf(2, "allocations: %ld\n", gCount);
  return result;
}

}  // namespace

#define EXPORTED extern "C" __attribute__((visibility("default")))

EXPORTED void* malloc(std::size_t size) { return ShouldFail() ? nullptr : __libc_malloc(size); }

EXPORTED void* calloc(std::size_t count, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_calloc(count, size);
}

EXPORTED void* realloc(void* pointer, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_realloc(pointer, size);
}

EXPORTED void* memalign(std::size_t alignment, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_memalign(alignment, size);
}

EXPORTED void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return ShouldFail() ? nullptr : __libc_memalign(alignment, size);
}

EXPORTED int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  if (ShouldFail()) return ENOMEM;
  *pointer = __libc_memalign(alignment, size);
  return *pointer ? 0 : ENOMEM;
}

// Runs the program's main through ArmedMain.
EXPORTED int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv,
                               void (*init)(), void (*fini)(), void (*rtldFini)(), void* stackEnd) {
  using Start =
      int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(), void (*)(), void*);
  const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  gMain = main;
  return start(ArmedMain, argc, argv, init, fini, rtldFini, stackEnd);
}
