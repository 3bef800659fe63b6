// SPDX-License-Identifier: MIT
// QELRawCollPV: a growable array of pointers.
#include "QELRawCollPV.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <new>

// A capacity that cannot be had is simply not reserved: the collection then
// grows on demand, and reports a failed growth through Append's result.
QELRawCollPV::QELRawCollPV(int capacity) {
  if (capacity > 0) Reserve(capacity);
}

QELRawCollPV::QELRawCollPV(const QELRawCollPV& other) : QELRawCollPV() { *this = other; }

QELRawCollPV& QELRawCollPV::operator=(const QELRawCollPV& other) {
  if (this != &other) {
    _size = 0;
    if (Reserve(other._size)) {
      if (other._size > 0) {
        std::memcpy(_items, other._items, sizeof(void*) * static_cast<std::size_t>(other._size));
      }
      _size = other._size;
    }
  }
  return *this;
}

QELRawCollPV::~QELRawCollPV() { ::operator delete(_items); }

// The storage comes from the global operator new, as every other allocation
// of the platform's does, so that a program's replacement of it (a limit, or
// a test's failing one) governs the collections too.
bool QELRawCollPV::Reserve(int capacity) noexcept {
  if (capacity <= _capacity) return true;
  void* grown = ::operator new(sizeof(void*) * static_cast<std::size_t>(capacity), std::nothrow);
  if (!grown) return false;
  if (_size > 0) std::memcpy(grown, _items, sizeof(void*) * static_cast<std::size_t>(_size));
  ::operator delete(_items);
  _items = static_cast<void**>(grown);
  _capacity = capacity;
  return true;
}

int QELRawCollPV::Append(void* pointer) noexcept {
  if (_size == _capacity) {
    if (_capacity > INT_MAX / 2 || !Reserve(_capacity < 4 ? 4 : 2 * _capacity)) return 0;
  }
  _items[_size++] = pointer;
  return _size;
}

int QELRawCollPV::Size(int size) noexcept {
  if (size < 0) size = 0;
  // Growing a position at a time stays amortised constant.
  const int grown = _capacity > INT_MAX / 2 ? size : std::max(size, 2 * _capacity);
  if (size > _capacity && !Reserve(grown) && !Reserve(size)) return _size;
  for (int i = _size; i < size; ++i) _items[i] = nullptr;
  _size = size;
  return _size;
}

void*& QELRawCollPV::operator[](int position) noexcept {
  assert(position >= 1 && position <= _size && "position out of range");
  return _items[position - 1];
}

void* QELRawCollPV::operator[](int position) const noexcept {
  assert(position >= 1 && position <= _size && "position out of range");
  return _items[position - 1];
}

void QELRawCollPV::RemovePosition(int position) noexcept {
  assert(position >= 1 && position <= _size && "position out of range");
  std::memmove(_items + position - 1, _items + position,
               sizeof(void*) * static_cast<std::size_t>(_size - position));
  --_size;
}

void QELRawCollPV::RemoveAll(QELCollec::MemoryHandling handling) noexcept {
  _size = 0;
  if (handling == QELCollec::FreeMemory) {
    ::operator delete(_items);
    _items = nullptr;
    _capacity = 0;
  }
}

int QELRawCollPV::Compare(const QELRawCollPV& a, const QELRawCollPV& b, Comparator compare) {
  const int common = std::min(a._size, b._size);
  for (int i = 0; i < common; ++i) {
    const int verdict = compare(a._items[i], b._items[i]);
    if (verdict != 0) return verdict < 0 ? -1 : 1;
  }
  return a._size < b._size ? -1 : (a._size > b._size ? 1 : 0);
}

// A merge sort: it stays within the array even when `compare` is not a
// consistent ordering, which introsort does not promise.
void QELRawCollPV::QuickSort(Comparator compare) {
  std::stable_sort(_items, _items + _size,
                   [compare](const void* a, const void* b) { return compare(a, b) < 0; });
}
