// QELListValQELSSOCredential: heap copies of credentials behind a raw pointer
// collection.
#include "QELListValQELSSOCredential.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "QELSSOCredentialDescriptor.h"

namespace {

QELSSOCredential* Stored(void* slot) {
  return static_cast<QELSSOCredential*>(slot);
}

// A copy made with a plain allocation that yields null instead of throwing.
QELSSOCredential* NewCopy(const QELSSOCredential& source) noexcept {
  try {
    return new (std::nothrow) QELSSOCredential(source);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Destroy(void* slot) noexcept {
  delete Stored(slot);
}

// What a position without a credential reads as.
const QELSSOCredential& DefaultCredential() {
  static const QELSSOCredential kDefault;
  return kDefault;
}

// The comparator of the QuickSort or Compare running on this thread, called
// through Adapt, which takes the raw collection's untyped pointers.
thread_local QELListValQELSSOCredential::Comparator tComparator = nullptr;

int Adapt(const void* a, const void* b) {
  // A comparator may write through its arguments, so an empty position gets
  // a fresh default credential of its own.
  QELSSOCredential emptyA;
  QELSSOCredential emptyB;
  return tComparator(a ? Stored(const_cast<void*>(a)) : &emptyA,
                     b ? Stored(const_cast<void*>(b)) : &emptyB);
}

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

// A hash over every member that equality looks at.
std::size_t Hash(const QELSSOCredential& stored) {
  // Most getters are not const, but none changes the record.
  auto& credential = const_cast<QELSSOCredential&>(stored);
  QELUnicodeString text;
  std::size_t seed = 0;
  credential.GetCredentialApplicationID(text);
  seed = Combine(seed, text);
  credential.GetCredentialApplicationType(text);
  seed = Combine(seed, text);
  credential.GetCredentialName(text);
  seed = Combine(seed, text);
  credential.GetCredentialValue(text);
  seed = Combine(seed, text);
  credential.GetOwner(text);
  seed = Combine(seed, text);
  QELSSOCredentialDescriptor descriptor;
  credential.GetDescriptor(descriptor);
  descriptor.GetValidator(text);
  seed = Combine(seed, text);
  descriptor.GetName(text);
  seed = Combine(seed, text);
  descriptor.GetType(text);
  seed = Combine(seed, text);
  unsigned char password = 0;
  unsigned char hidden = 0;
  descriptor.GetPasswordState(password);
  descriptor.GetHiddenState(hidden);
  return seed ^ (static_cast<std::size_t>(password) << 8 | hidden);
}

// Below this size RemoveDuplicates compares every pair: no allocation, and
// faster than hashing for the short lists that are the common case.
constexpr int kPairwiseLimit = 32;

}  // namespace

QELListValQELSSOCredential::QELListValQELSSOCredential() : _items(0) {}
QELListValQELSSOCredential::QELListValQELSSOCredential(int capacity) : _items(capacity) {}
QELListValQELSSOCredential::QELListValQELSSOCredential(int capacity, int) : _items(capacity) {}

QELListValQELSSOCredential::QELListValQELSSOCredential(QELSSOCredential* array, int count)
    : _items(count) {
  for (int i = 0; array && i < count; ++i)
    _AppendCopy(array[i]);
}

QELListValQELSSOCredential::QELListValQELSSOCredential(QELSSOCredential** array, int count)
    : _items(count) {
  for (int i = 0; array && i < count; ++i) {
    if (array[i])
      _AppendCopy(*array[i]);
  }
}

QELListValQELSSOCredential::QELListValQELSSOCredential(const QELListValQELSSOCredential& other)
    : QELCollecRoot(), _items(other.Size()) {
  for (int p = 1; p <= other.Size(); ++p)
    _AppendCopy(other._Element(p));
}

QELListValQELSSOCredential::~QELListValQELSSOCredential() {
  _DestroyAll();
}

QELListValQELSSOCredential& QELListValQELSSOCredential::operator=(
    const QELListValQELSSOCredential& other) {
  if (this == &other)
    return *this;
  _DestroyAll();
  _items.RemoveAll(QELCollec::KeepMemory);
  for (int p = 1; p <= other.Size(); ++p)
    _AppendCopy(other._Element(p));
  return *this;
}

// Positions hold null when their copy could not be allocated. Every reading
// operation goes through here and so reads such a position as a
// default-constructed credential.
const QELSSOCredential& QELListValQELSSOCredential::_Element(int position) const {
  const void* slot = _items[position];
  return slot ? *static_cast<const QELSSOCredential*>(slot) : DefaultCredential();
}

void QELListValQELSSOCredential::_AppendCopy(const QELSSOCredential& credential) {
  QELSSOCredential* copy = NewCopy(credential);
  if (_items.Append(copy) == 0)
    delete copy;  // no room even for the pointer
}

void QELListValQELSSOCredential::_DestroyAll() {
  for (int p = _items.Size(); p >= 1; --p)
    Destroy(_items[p]);
}

void QELListValQELSSOCredential::Append(const QELSSOCredential& credential) {
  _AppendCopy(credential);
}

int QELListValQELSSOCredential::Size() const {
  return _items.Size();
}

void QELListValQELSSOCredential::Size(int size, const QELSSOCredential* fill) {
  const int old = _items.Size();
  if (size < 0 || size == old)
    return;
  if (size < old) {
    for (int p = size + 1; p <= old; ++p)
      Destroy(_items[p]);
    _items.Size(size);
    return;
  }
  if (_items.Size(size) != size)
    return;  // no room for the new positions
  for (int p = old + 1; p <= size; ++p) {
    _items[p] = fill ? NewCopy(*fill) : new (std::nothrow) QELSSOCredential();
  }
}

const QELSSOCredential& QELListValQELSSOCredential::operator[](int position) const {
  return _Element(position);
}

QELSSOCredential& QELListValQELSSOCredential::operator[](int position) {
  void*& slot = _items[position];
  if (!slot)
    slot = new (std::nothrow) QELSSOCredential();
  if (slot)
    return *Stored(slot);
  // Still no memory: writes through the reference are lost, reads see a
  // default credential.
  static thread_local QELSSOCredential scratch;
  scratch = QELSSOCredential();
  return scratch;
}

int QELListValQELSSOCredential::Locate(const QELSSOCredential& credential, int start) const {
  const int size = Size();
  for (int p = start < 1 ? 1 : start; p <= size; ++p) {
    if (_Element(p) == credential)
      return p;
  }
  return 0;
}

int QELListValQELSSOCredential::RemoveValue(const QELSSOCredential& credential) {
  const int position = Locate(credential, 1);
  if (position != 0)
    RemovePosition(position);
  return position;
}

void QELListValQELSSOCredential::RemovePosition(int position) {
  Destroy(_items[position]);
  _items.RemovePosition(position);
}

void QELListValQELSSOCredential::RemoveAll(QELCollec::MemoryHandling handling) {
  _DestroyAll();
  _items.RemoveAll(handling);
}

int QELListValQELSSOCredential::RemoveDuplicates() {
  const int size = Size();
  if (size < 2)
    return 0;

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
      for (int p = 1; p <= size; ++p)
        byHash.emplace_back(Hash(_Element(p)), p);
    } catch (const std::bad_alloc&) {
      byHash.clear();
    }
  }

  if (byHash.empty()) {  // compare every pair, as the list always may
    int count = 0;
    for (int i = 1; i <= Size(); ++i) {
      for (int j = i + 1; j <= Size();) {
        if (_Element(i) == _Element(j)) {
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
    while (end < byHash.size() && byHash[end].first == byHash[run].first)
      ++end;
    for (std::size_t k = run + 1; k < end; ++k) {
      const int later = byHash[k].second;
      for (std::size_t s = run; s < k; ++s) {
        const int earlier = byHash[s].second;
        if (!removed[earlier] && _Element(earlier) == _Element(later)) {
          removed[later] = 1;
          ++count;
          break;
        }
      }
    }
    run = end;
  }

  int kept = 0;
  for (int p = 1; p <= size; ++p) {
    if (removed[p]) {
      Destroy(_items[p]);
    } else {
      _items[++kept] = _items[p];
    }
  }
  _items.Size(kept);
  return count;
}

int QELListValQELSSOCredential::operator!=(const QELListValQELSSOCredential& other) const {
  if (this == &other)
    return 0;
  if (Size() != other.Size())
    return 1;
  for (int p = 1; p <= Size(); ++p) {
    if (_Element(p) != other._Element(p))
      return 1;
  }
  return 0;
}

int QELListValQELSSOCredential::operator==(const QELListValQELSSOCredential& other) const {
  return (*this != other) ? 0 : 1;
}

int QELListValQELSSOCredential::Compare(const QELListValQELSSOCredential& a,
                                        const QELListValQELSSOCredential& b, Comparator compare) {
  UseComparator use(compare);
  return QELRawCollPV::Compare(a._items, b._items, &Adapt);
}

void QELListValQELSSOCredential::QuickSort(Comparator compare) {
  UseComparator use(compare);
  _items.QuickSort(&Adapt);
}

void QELListValQELSSOCredential::Array(QELSSOCredential* array) const {
  for (int p = Size(); p >= 1; --p)
    array[p - 1] = _Element(p);
}

void QELListValQELSSOCredential::Array(QELSSOCredential** array) const {
  for (int p = Size(); p >= 1; --p)
    array[p - 1] = Stored(_items[p]);
}
