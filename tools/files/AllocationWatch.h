// SPDX-License-Identifier: MIT
// A process-wide watch on failed allocations: library calls that allocate
// with nothrow new may turn a failure into an empty field and carry on, so
// whatever is read or made after one is not trusted.
#ifndef SSOCRED_ALLOCATION_WATCH_H
#define SSOCRED_ALLOCATION_WATCH_H

namespace ssocred {

// Records every failed allocation of operator new (then throws
// std::bad_alloc, as without it). Once one failed, nothing read or made is
// trusted (see AnAllocationFailed).
void WatchAllocations();

// Whether an allocation watched by WatchAllocations failed.
bool AnAllocationFailed();

}  // namespace ssocred

#endif  // SSOCRED_ALLOCATION_WATCH_H
