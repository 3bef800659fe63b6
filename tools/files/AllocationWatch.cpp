// SPDX-License-Identifier: MIT
#include "AllocationWatch.h"

#include <new>

namespace ssocred {
namespace {

// Notes a failed operator new in a flag, then throws; nothing clears the flag, so a caught failure
// still shows.
volatile bool gAllocationFailed = false;

void NoteAllocationFailure() {
  gAllocationFailed = true;
  throw std::bad_alloc();
}

}  // namespace

void WatchAllocations() { std::set_new_handler(NoteAllocationFailure); }

bool AnAllocationFailed() { return gAllocationFailed; }

}  // namespace ssocred
