// SPDX-License-Identifier: MIT
// Allocation failure on demand, for sweeps that fail the Nth allocation of an
// operation for every N, in the manner of pugixml's and SQLite's tests.
//
// FailingAllocation.cpp replaces the global operator new and delete (every
// form: throwing, non-throwing, array, aligned) and installs counting wrappers
// as libxml2's allocator (xmlMemSetup) before main runs. That replaces
// allocation for the whole program, so it belongs in a test executable of its
// own.
#ifndef MIRAVEX_TESTS_FAILING_ALLOCATION_H
#define MIRAVEX_TESTS_FAILING_ALLOCATION_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace miravex_test {

// The two heaps that can be made to fail, each counted on its own.
enum class Heap {
  kCpp,      // the global operator new, all forms
  kLibxml2,  // xmlMalloc, xmlMallocAtomic, xmlRealloc and xmlMemStrdup
};

// Which allocations fail once the count reaches N.
enum class FailMode {
  kOnce,      // only the Nth; later ones succeed again
  kFromThen,  // the Nth and every later one, as when memory has run out
};

const char* Name(Heap heap);
const char* Name(FailMode mode);

// Parameterized tests print a heap by its name.
inline void PrintTo(Heap heap, std::ostream* out) { *out << Name(heap); }

// Blocks of `heap` allocated and not yet freed.
long LiveBlocks(Heap heap) noexcept;

// Frees what the parser keeps between parses on purpose: libxml2's copy of
// the thread's last error, held until the next error replaces it, and the
// thread's dictionary of common names, kept after a parse that added no
// name to it. Dropping them keeps one run's blocks out of the next run's
// count.
void DropRetainedState() noexcept;

// Whether libxml2 allocates through the wrappers (xmlMemGet gives them back).
bool Libxml2UsesTheWrappers() noexcept;

// One run of an operation: which allocation of which heap fails, if any, and
// what happened while the fault was armed.
class Trial {
 public:
  Trial(Heap heap, long failAt, FailMode mode) noexcept
      : _heap(heap), _failAt(failAt), _mode(mode) {}

  // Runs `operation` with the fault armed, counting the heap's allocations,
  // and returns what it returns. Call it once per trial, around the operation
  // alone: inputs are built before it and checked after it.
  template <class Operation>
  decltype(auto) operator()(Operation&& operation) {
    Arm();
    struct Disarm {
      Trial* trial;
      ~Disarm() { trial->Disarm(); }
    } disarm{this};
    return operation();
  }

  // 0 in the counting run, else the number of the allocation made to fail.
  long failAt() const noexcept { return _failAt; }
  // Allocations asked of the heap while armed, failed ones included.
  long counted() const noexcept { return _counted; }
  // Whether an allocation was made to fail.
  bool injected() const noexcept { return _injected; }

 private:
  void Arm() noexcept;
  void Disarm() noexcept;

  Heap _heap;
  long _failAt;
  FailMode _mode;
  long _counted = 0;
  bool _injected = false;
};

// What one sweep did: the allocations K that the operation makes when nothing
// fails, and the failing runs made (N from 1 to K, in each mode).
struct SweepFigures {
  long allocations = 0;
  long cases = 0;
};

// Runs `run(trial)` once to warm up (lazily made state, libxml2's set-up) and
// once more to count K, then again for every N from 1 to K in each FailMode.
// `run` builds its inputs, calls `trial(operation)` and checks the outcome
// with gtest assertions. Each run must give back every block of both heaps
// that it took; the sweep stops at the first run that fails, naming it.
template <class Run>
SweepFigures SweepAllocations(Heap heap, Run&& run) {
  SweepFigures figures;
  {
    Trial warmUp(heap, 0, FailMode::kOnce);
    run(warmUp);
  }
  // libxml2 seeds its hash tables at random, so a run may make a few
  // allocations fewer than the counting run: one that never reaches its Nth
  // ran without a failure, and `run` has checked that it read exactly. Most
  // runs must have had their allocation failed, or the sweep tested nothing.
  long injected = 0;
  const auto once = [&](long failAt, FailMode mode) {
    SCOPED_TRACE(std::string("failing allocation ") + std::to_string(failAt) + " of " + Name(heap) +
                 ", " + Name(mode));
    DropRetainedState();
    const long cppBefore = LiveBlocks(Heap::kCpp);
    const long xmlBefore = LiveBlocks(Heap::kLibxml2);
    Trial trial(heap, failAt, mode);
    run(trial);
    DropRetainedState();
    EXPECT_EQ(LiveBlocks(Heap::kCpp) - cppBefore, 0) << "C++ blocks leaked";
    EXPECT_EQ(LiveBlocks(Heap::kLibxml2) - xmlBefore, 0) << "libxml2 blocks leaked";
    if (trial.injected()) ++injected;
    return trial.counted();
  };
  figures.allocations = once(0, FailMode::kOnce);
  EXPECT_GT(figures.allocations, 0) << "nothing to sweep";
  for (FailMode mode : {FailMode::kOnce, FailMode::kFromThen}) {
    for (long n = 1; n <= figures.allocations && !testing::Test::HasFailure(); ++n) {
      once(n, mode);
      ++figures.cases;
    }
  }
  EXPECT_GE(injected, figures.cases - 8) << "runs made fewer allocations than counted";
  return figures;
}

// Prints the figures of a sweep on one line, for the record of what was swept.
void ReportSweep(const std::string& operation, Heap heap, const SweepFigures& figures);

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_FAILING_ALLOCATION_H
