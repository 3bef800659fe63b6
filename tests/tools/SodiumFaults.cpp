// SPDX-License-Identifier: MIT
// The wrapper the linker puts in place of sodium_malloc for the seal tests.
#include "SodiumFaults.h"

#include <cstddef>

extern "C" void* __real_sodium_malloc(std::size_t size);

namespace {
int gAllocations = 0;
int gFailAt = -1;
}  // namespace

extern "C" void* __wrap_sodium_malloc(std::size_t size) {
  if (gAllocations++ == gFailAt) return nullptr;
  return __real_sodium_malloc(size);
}

namespace sodium_faults {

int Allocations() { return gAllocations; }

void FailAt(int index) {
  gAllocations = 0;
  gFailAt = index;
}

}  // namespace sodium_faults
