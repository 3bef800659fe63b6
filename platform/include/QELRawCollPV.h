// SPDX-License-Identifier: MIT
/// @file
/// QELRawCollPV: an ordered array of untyped pointers, the storage of the
/// platform's value lists; QELCollecRoot, their common base; and
/// QELCollec::MemoryHandling.
#ifndef QEL_RAW_COLL_PV_H
#define QEL_RAW_COLL_PV_H

#include "QELBaseExport.h"

/// The scope of the collections' shared enumeration.
class QELBASE_API QELCollec {
 public:
  /// How a collection treats its own pointer storage when it is emptied.
  enum MemoryHandling : int {
    /// Keep the storage for the positions that follow.
    KeepMemory = 0,
    /// Give the storage back.
    FreeMemory = 1,
  };
};

/// The common base of the value lists. It holds nothing.
class QELBASE_API QELCollecRoot {
 protected:
  /// @{
  /// Only a value list makes, copies or destroys its base, which holds
  /// nothing to copy.
  QELCollecRoot() noexcept = default;
  QELCollecRoot(const QELCollecRoot&) noexcept = default;
  QELCollecRoot& operator=(const QELCollecRoot&) noexcept = default;
  ~QELCollecRoot() = default;
  /// @}
};

/// An ordered array of pointers, positions from 1 to Size(). The collection
/// owns its pointer storage only, never the objects pointed to; null pointers
/// are stored like any other. Appending is amortised constant time, and growing
/// or reordering moves pointers only. Nothing throws: when its storage cannot
/// grow, Append returns 0 and Size(int) keeps and returns the old size, and a
/// copy that cannot get storage is empty.
class QELBASE_API QELRawCollPV {
 public:
  /// Compares two stored pointers: negative, zero or positive.
  typedef int (*Comparator)(const void*, const void*);

  /// An empty collection with room for `capacity` pointers (0 or less: none).
  explicit QELRawCollPV(int capacity = 0);
  /// @{
  /// The same pointers in the same order; empty when there is no storage for
  /// them.
  QELRawCollPV(const QELRawCollPV& other);
  QELRawCollPV& operator=(const QELRawCollPV& other);
  /// @}
  virtual ~QELRawCollPV();

  /// Adds `pointer` after the last position; returns its position, or 0 when
  /// there is no memory for it.
  int Append(void* pointer) noexcept;
  /// The number of positions.
  int Size() const noexcept { return _size; }
  /// Sets the number of positions; dropped positions are forgotten, new ones
  /// hold null until the caller writes them. Returns the size afterwards.
  int Size(int size) noexcept;

  /// @{
  /// The slot at `position`, from 1 to Size().
  void*& operator[](int position) noexcept;
  void* operator[](int position) const noexcept;
  /// @}

  /// Removes `position`, from 1 to Size(); later positions move down by one.
  void RemovePosition(int position) noexcept;
  /// Removes every position.
  void RemoveAll(QELCollec::MemoryHandling handling = QELCollec::KeepMemory) noexcept;

  /// Compares position by position with `compare`; the first nonzero verdict
  /// decides, else the shorter collection is the smaller. Returns -1, 0 or 1.
  static int Compare(const QELRawCollPV& a, const QELRawCollPV& b, Comparator compare);
  /// Reorders the positions so that `compare` sees them ascending. Positions
  /// that compare equal keep their order.
  void QuickSort(Comparator compare);

 private:
  bool Reserve(int capacity) noexcept;

  void** _items = nullptr;
  int _size = 0;
  int _capacity = 0;
};

#endif  // QEL_RAW_COLL_PV_H
