// A component test double that counts what happens to it.
#ifndef MIRAVEX_TESTS_COUNTING_UNKNOWN_H
#define MIRAVEX_TESTS_COUNTING_UNKNOWN_H

#include "QELBaseUnknown.h"

namespace miravex_test {

// Counts constructions, destructions, AddRef, Release and QueryInterface over
// all instances. Reset() at the start of each test.
class CountingUnknown : public QELBaseUnknown {
 public:
  struct Counts {
    int constructed;
    int destroyed;
    int addRefs;
    int releases;
    int queries;
  };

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

  static void Reset() { counts = Counts{}; }
  static int Alive() { return counts.constructed - counts.destroyed; }

  static inline Counts counts{};
};

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_COUNTING_UNKNOWN_H
