// SPDX-License-Identifier: MIT
// The algorithms that every value list shares, over its element type: heap
// copies behind a QELRawCollPV, 1-based positions, destruction from the last
// position to the first.
#ifndef MIRAVEX_COLLECTIONS_VALUE_LIST_H
#define MIRAVEX_COLLECTIONS_VALUE_LIST_H

#include <new>

#include "QELRawCollPV.h"

namespace miravex {

// `Traits` makes and destroys elements: NewCopy(const T&) and NewDefault()
// return null instead of throwing when there is no memory; Destroy(T*) takes
// null.
template <class T, class Traits>
class ValueList {
 public:
  // The element at `position`. A position holds null when its copy could not
  // be made; every operation reads such a position as a default-constructed
  // element, which it first tries to store there. When even that fails it
  // reads a per-thread default element, and writes through it are lost. This
  // is the one place that decides it.
  static T& At(QELRawCollPV& items, int position) {
    void*& slot = items[position];
    if (!slot) slot = Traits::NewDefault();
    if (slot) return *static_cast<T*>(slot);
    static thread_local T fallback;
    fallback.~T();  // back to a default element, without allocating
    ::new (static_cast<void*>(&fallback)) T();
    return fallback;
  }

  // Appends a copy of `value`, or null when the copy could not be made;
  // false when there was no room even for the pointer. The collection's
  // Append returns 0 when it could not grow, and its size is then unchanged,
  // which is what is checked here.
  static bool AppendCopy(QELRawCollPV& items, const T& value) {
    T* copy = Traits::NewCopy(value);
    const int before = items.Size();
    items.Append(copy);
    if (items.Size() != before) return true;
    Traits::Destroy(copy);
    return false;
  }

  // Stops at the first element that finds no room, so that what was copied
  // keeps the source's positions.
  static void AppendCopies(QELRawCollPV& items, QELRawCollPV& source) {
    for (int p = 1; p <= source.Size(); ++p) {
      if (!AppendCopy(items, At(source, p))) return;
    }
  }

  static void DestroyAll(QELRawCollPV& items) {
    for (int p = items.Size(); p >= 1; --p) Traits::Destroy(static_cast<T*>(items[p]));
  }

  // Assignment from another list; nothing happens for the list itself.
  static void Assign(QELRawCollPV& items, QELRawCollPV& source) {
    if (&items == &source) return;
    DestroyAll(items);
    items.RemoveAll(QELCollec::KeepMemory);
    AppendCopies(items, source);
  }

  // The first position from `start` whose element satisfies `matches`, else
  // 0. Stored elements are read in place.
  //
  // `reads` gives the address in an element that `matches` reads first. The
  // elements are separate heap blocks, so a scan waits on memory for each;
  // fetching that address a few positions ahead overlaps those waits.
  template <class Matches, class Reads>
  static int LocateIf(QELRawCollPV& items, int start, Matches matches, Reads reads) {
    const int size = items.Size();
    if (start < 1) start = 1;
    if (start > size) return 0;
    // The collection keeps its pointers in one array, position p in the slot
    // p - 1 places after position 1's.
    void* const* const slots = &items[1];
    constexpr int kAhead = 32;
    for (int p = start; p <= size; ++p) {
      if (p + kAhead <= size) {
        if (const void* const ahead = slots[p - 1 + kAhead]) {
          __builtin_prefetch(reads(*static_cast<const T*>(ahead)));
        }
      }
      const void* const slot = slots[p - 1];
      if (matches(slot ? *static_cast<const T*>(slot) : At(items, p))) return p;
    }
    return 0;
  }

  template <class Matches>
  static int LocateIf(QELRawCollPV& items, int start, Matches matches) {
    return LocateIf(items, start, matches, [](const T& element) { return &element; });
  }

  // The first position from `start` whose element equals `value` (stored
  // element on the left, any nonzero answer counting), else 0.
  static int Locate(QELRawCollPV& items, const T& value, int start) {
    return LocateIf(items, start, [&value](const T& element) { return (element == value) != 0; });
  }

  static void RemovePosition(QELRawCollPV& items, int position) {
    Traits::Destroy(static_cast<T*>(items[position]));
    items.RemovePosition(position);
  }

  static int RemoveValue(QELRawCollPV& items, const T& value) {
    const int position = Locate(items, value, 1);
    if (position != 0) RemovePosition(items, position);
    return position;
  }

  static void RemoveAll(QELRawCollPV& items, QELCollec::MemoryHandling handling) {
    DestroyAll(items);
    items.RemoveAll(handling);
  }

  // 1 when the lists differ in size or at a position (this list's element on
  // the left of operator!=), else 0; a list never differs from itself.
  static int Differ(QELRawCollPV& items, QELRawCollPV& other) {
    if (&items == &other) return 0;
    if (items.Size() != other.Size()) return 1;
    for (int p = 1; p <= items.Size(); ++p) {
      if ((At(items, p) != At(other, p)) != 0) return 1;
    }
    return 0;
  }

  // Assigns the element at each position p to array[p - 1], last first.
  static void ToArray(QELRawCollPV& items, T* array) {
    for (int p = items.Size(); p >= 1; --p) array[p - 1] = At(items, p);
  }
};

// Elements made with a plain allocation that yields null. A record's copy
// constructor cannot report: one that finds no memory for the members makes
// a record unlike its source, which counts as no copy.
template <class T>
struct PlainAllocation {
  static T* NewCopy(const T& source) noexcept {
    try {
      T* copy = new (std::nothrow) T(source);
      if (copy && !(*copy == source)) {
        delete copy;
        return nullptr;
      }
      return copy;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  static T* NewDefault() noexcept {
    try {
      return new (std::nothrow) T();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  static void Destroy(T* element) noexcept { delete element; }
};

// Handle elements: storage from QELBaseUnknown's class-level operator new,
// which yields null, and deletion through the virtual destructor.
template <class T>
struct ComponentAllocation {
  static T* NewCopy(const T& source) noexcept { return new T(source); }
  static T* NewDefault() noexcept { return new T(); }
  static void Destroy(T* element) noexcept { delete element; }
};

}  // namespace miravex

#endif  // MIRAVEX_COLLECTIONS_VALUE_LIST_H
