// SPDX-License-Identifier: MIT
// Counts the guarded allocations the encryption code makes and fails the Nth
// (the seal tests link with --wrap=sodium_malloc).
#ifndef SSOCRED_TESTS_SODIUM_FAULTS_H
#define SSOCRED_TESTS_SODIUM_FAULTS_H

namespace sodium_faults {

// sodium_malloc calls since the last Reset.
int Allocations();
// Makes the allocation with index `index` (0: the next one) return null, and
// none with -1; resets the count.
void FailAt(int index);
inline void Reset() { FailAt(-1); }

}  // namespace sodium_faults

#endif  // SSOCRED_TESTS_SODIUM_FAULTS_H
