// SPDX-License-Identifier: MIT
// QELListValQELSSOCredential: heap copies of credentials behind a raw pointer
// collection.
#include "QELListValQELSSOCredential.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "QELSSOCredentialDescriptor.h"
#include "RecordAccess.h"
#include "ValueList.h"

namespace {

using List = miravex::ValueList<QELSSOCredential, miravex::PlainAllocation<QELSSOCredential>>;

QELSSOCredential* Stored(void* slot) { return static_cast<QELSSOCredential*>(slot); }

// A position whose copy could not be made reads as a default credential, made
// for the one comparison.
int CompareWithDefaults(QELListValQELSSOCredential::Comparator compare, const void* a,
                        const void* b) {
  QELSSOCredential emptyA;
  QELSSOCredential emptyB;
  return compare(a ? Stored(const_cast<void*>(a)) : &emptyA,
                 b ? Stored(const_cast<void*>(b)) : &emptyB);
}

// Compares two stored credentials with `compare`.
int CompareSlots(QELListValQELSSOCredential::Comparator compare, const void* a, const void* b) {
  if (a && b) return compare(Stored(const_cast<void*>(a)), Stored(const_cast<void*>(b)));
  return CompareWithDefaults(compare, a, b);
}

// The comparator of the Compare running on this thread, called through Adapt,
// which takes the raw collection's untyped pointers.
thread_local QELListValQELSSOCredential::Comparator tComparator = nullptr;

int Adapt(const void* a, const void* b) { return CompareSlots(tComparator, a, b); }

class UseComparator {
 public:
  explicit UseComparator(QELListValQELSSOCredential::Comparator comparator)
      : _previous(std::exchange(tComparator, comparator)) {}
  ~UseComparator() { tComparator = _previous; }
  UseComparator(const UseComparator&) = delete;
  UseComparator& operator=(const UseComparator&) = delete;

 private:
  QELListValQELSSOCredential::Comparator _previous;
};

std::size_t Combine(std::size_t seed, const QELUnicodeString& text) {
  const std::size_t h =
      std::hash<std::string_view>()(std::string_view(text.ConvertToUTF8(), text.GetUTF8Length()));
  return seed ^ (h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// A hash over every member that equality looks at, read in place.
std::size_t Hash(const QELSSOCredential& credential) {
  using miravex::RecordAccess;
  const QELSSOCredentialDescriptor& descriptor = RecordAccess::Descriptor(credential);
  std::size_t seed = 0;
  seed = Combine(seed, RecordAccess::ApplicationID(credential));
  seed = Combine(seed, RecordAccess::ApplicationType(credential));
  seed = Combine(seed, RecordAccess::CredentialName(credential));
  seed = Combine(seed, RecordAccess::CredentialValue(credential));
  seed = Combine(seed, RecordAccess::Owner(credential));
  seed = Combine(seed, RecordAccess::Validator(descriptor));
  seed = Combine(seed, RecordAccess::Name(descriptor));
  seed = Combine(seed, RecordAccess::Type(descriptor));
  const std::size_t password = RecordAccess::PasswordState(descriptor);
  const std::size_t hidden = RecordAccess::HiddenState(descriptor);
  return seed ^ (password << 8 | hidden);
}

// Below this size RemoveDuplicates compares every pair: no allocation, and
// faster than hashing for the short lists that are the common case.
constexpr int kPairwiseLimit = 32;

}  // namespace

QELListValQELSSOCredential::QELListValQELSSOCredential() : _items(0) {}
QELListValQELSSOCredential::QELListValQELSSOCredential(int capacity) : _items(capacity) {}
QELListValQELSSOCredential::QELListValQELSSOCredential(int capacity, int) : _items(capacity) {}

// Both stop at the first record that finds no room in the collection.
QELListValQELSSOCredential::QELListValQELSSOCredential(QELSSOCredential* array, int count)
    : _items(count) {
  for (int i = 0; array && i < count; ++i) {
    if (!List::AppendCopy(_items, array[i])) return;
  }
}

QELListValQELSSOCredential::QELListValQELSSOCredential(QELSSOCredential** array, int count)
    : _items(count) {
  for (int i = 0; array && i < count; ++i) {
    if (array[i] && !List::AppendCopy(_items, *array[i])) return;
  }
}

QELListValQELSSOCredential::QELListValQELSSOCredential(const QELListValQELSSOCredential& other)
    : QELCollecRoot(), _items(other.Size()) {
  List::AppendCopies(_items, other._items);
}

QELListValQELSSOCredential::~QELListValQELSSOCredential() { List::DestroyAll(_items); }

QELListValQELSSOCredential& QELListValQELSSOCredential::operator=(
    const QELListValQELSSOCredential& other) {
  List::Assign(_items, other._items);
  return *this;
}

void QELListValQELSSOCredential::Append(const QELSSOCredential& credential) {
  List::AppendCopy(_items, credential);
}

int QELListValQELSSOCredential::Size() const { return _items.Size(); }

void QELListValQELSSOCredential::Size(int size, const QELSSOCredential* fill) {
  const int old = _items.Size();
  if (size < 0 || size == old) return;
  if (size < old) {
    for (int p = size + 1; p <= old; ++p) delete Stored(_items[p]);
    _items.Size(size);
    return;
  }
  // Size(int) returns the size afterwards: the old one when it could not grow.
  _items.Size(size);
  if (_items.Size() != size) return;  // no room for the new positions
  using Allocation = miravex::PlainAllocation<QELSSOCredential>;
  for (int p = old + 1; p <= size; ++p) {
    _items[p] = fill ? Allocation::NewCopy(*fill) : Allocation::NewDefault();
  }
}

const QELSSOCredential& QELListValQELSSOCredential::operator[](int position) const {
  return List::At(_items, position);
}

QELSSOCredential& QELListValQELSSOCredential::operator[](int position) {
  return List::At(_items, position);
}

int QELListValQELSSOCredential::Locate(const QELSSOCredential& credential, int start) const {
  return List::Locate(_items, credential, start);
}

int QELListValQELSSOCredential::RemoveValue(const QELSSOCredential& credential) {
  return List::RemoveValue(_items, credential);
}

void QELListValQELSSOCredential::RemovePosition(int position) {
  List::RemovePosition(_items, position);
}

void QELListValQELSSOCredential::RemoveAll(QELCollec::MemoryHandling handling) {
  List::RemoveAll(_items, handling);
}

int QELListValQELSSOCredential::RemoveDuplicates() {
  const int size = Size();
  if (size < 2) return 0;

  // Sort positions by hash; equal credentials then share a run, in which each
  // is compared with the survivors before it. The result is the pairwise
  // algorithm's: the first of equal credentials stays, the rest keep their
  // order. Everything is allocated before the first credential is destroyed.
  std::vector<std::pair<std::size_t, int>> byHash;
  std::vector<char> removed;
  if (size > kPairwiseLimit) {
    try {
      byHash.reserve(static_cast<std::size_t>(size));
      removed.assign(static_cast<std::size_t>(size) + 1, 0);
      for (int p = 1; p <= size; ++p) byHash.emplace_back(Hash(List::At(_items, p)), p);
    } catch (const std::bad_alloc&) {
      byHash.clear();
    }
  }

  if (byHash.empty()) {  // compare every pair, as the list always may
    int count = 0;
    for (int i = 1; i <= Size(); ++i) {
      for (int j = i + 1; j <= Size();) {
        if (List::At(_items, i) == List::At(_items, j)) {
          RemovePosition(j);
          ++count;
        } else {
          ++j;
        }
      }
    }
    return count;
  }

  std::sort(byHash.begin(), byHash.end());
  int count = 0;
  for (std::size_t run = 0; run < byHash.size();) {
    std::size_t end = run + 1;
    while (end < byHash.size() && byHash[end].first == byHash[run].first) ++end;
    for (std::size_t k = run + 1; k < end; ++k) {
      const int later = byHash[k].second;
      for (std::size_t s = run; s < k; ++s) {
        const int earlier = byHash[s].second;
        if (!removed[static_cast<std::size_t>(earlier)] &&
            List::At(_items, earlier) == List::At(_items, later)) {
          removed[static_cast<std::size_t>(later)] = 1;
          ++count;
          break;
        }
      }
    }
    run = end;
  }

  int kept = 0;
  for (int p = 1; p <= size; ++p) {
    if (removed[static_cast<std::size_t>(p)]) {
      delete Stored(_items[p]);
    } else {
      _items[++kept] = _items[p];
    }
  }
  _items.Size(kept);
  return count;
}

int QELListValQELSSOCredential::operator!=(const QELListValQELSSOCredential& other) const {
  return List::Differ(_items, other._items);
}

int QELListValQELSSOCredential::operator==(const QELListValQELSSOCredential& other) const {
  return List::Differ(_items, other._items) ? 0 : 1;
}

int QELListValQELSSOCredential::Compare(const QELListValQELSSOCredential& a,
                                        const QELListValQELSSOCredential& b, Comparator compare) {
  UseComparator use(compare);
  return QELRawCollPV::Compare(a._items, b._items, &Adapt);
}

// The raw collection's own sort, std::stable_sort of its slots (a merge sort,
// which stays within them even when the comparator is no consistent
// ordering), run here over its one array so that the comparator is called
// directly rather than through the per-thread one.
void QELListValQELSSOCredential::QuickSort(Comparator compare) {
  const int size = Size();
  if (size < 2) return;
  void** const slots = &_items[1];
  std::stable_sort(slots, slots + size, [compare](const void* a, const void* b) {
    return CompareSlots(compare, a, b) < 0;
  });
}

void QELListValQELSSOCredential::Array(QELSSOCredential* array) const {
  List::ToArray(_items, array);
}

void QELListValQELSSOCredential::Array(QELSSOCredential** array) const {
  for (int p = Size(); p >= 1; --p) array[p - 1] = Stored(_items[p]);
}
