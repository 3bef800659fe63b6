// SPDX-License-Identifier: MIT
// A component test double that counts what happens to it.
#ifndef MIRAVEX_TESTS_COUNTING_UNKNOWN_H
#define MIRAVEX_TESTS_COUNTING_UNKNOWN_H

#include <atomic>
#include <initializer_list>

#include "QELBaseUnknown.h"

namespace miravex_test {

// What happened to all CountingUnknown objects. Atomic, as objects may be used
// from several threads.
struct CountingUnknownCounts {
  std::atomic<int> constructed{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> addRefs{0};
  std::atomic<int> releases{0};
  std::atomic<int> queries{0};
};

// Counts constructions, destructions, AddRef, Release and QueryInterface over
// all instances. Reset() at the start of each test, while no other thread
// uses one.
class CountingUnknown : public QELBaseUnknown {
 public:
  using Counts = CountingUnknownCounts;

  CountingUnknown() { ++counts.constructed; }
  CountingUnknown(const CountingUnknown& other) : QELBaseUnknown(other) { ++counts.constructed; }
  CountingUnknown& operator=(const CountingUnknown& other) = default;
  ~CountingUnknown() override { ++counts.destroyed; }

  unsigned long AddRef() override {
    ++counts.addRefs;
    return QELBaseUnknown::AddRef();
  }
  unsigned long Release() override {
    ++counts.releases;
    return QELBaseUnknown::Release();
  }
  long QueryInterface(const IID& iid, void** object) override {
    ++counts.queries;
    return QELBaseUnknown::QueryInterface(iid, object);
  }
  using QELBaseUnknown::QueryInterface;

  static void Reset() {
    for (std::atomic<int>* count : {&counts.constructed, &counts.destroyed, &counts.addRefs,
                                    &counts.releases, &counts.queries}) {
      count->store(0);
    }
  }
  static int Alive() { return counts.constructed - counts.destroyed; }

  static inline Counts counts;
};

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_COUNTING_UNKNOWN_H
