// SPDX-License-Identifier: MIT
// The parser's index of qualified names by libxml2's interned pointers.
#ifndef QEL_XML_NAME_INDEX_H
#define QEL_XML_NAME_INDEX_H

#include <libxml/xmlstring.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "DomDocument.h"

namespace qelxml::detail {

// The index of each qualified name by its (prefix, local name) pair of
// libxml2's interned pointers: open addressing over a power-of-two table
// that doubles before it is half full, so that a document's few names cost
// one allocation and its many names a handful.
class NameIndex {
 public:
  using Key = std::pair<const xmlChar*, const xmlChar*>;

  // Mixes both pointers into every bit, so that any bits make a slot.
  static std::size_t Hash(const Key& key) noexcept {
    const auto a = reinterpret_cast<std::uintptr_t>(key.first);
    const auto b = reinterpret_cast<std::uintptr_t>(key.second);
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  // The index stored for `key`, or kNone.
  std::uint32_t Find(const Key& key) const noexcept {
    if (_slots.empty()) return kNone;
    for (std::size_t i = Hash(key) & Mask();; i = (i + 1) & Mask()) {
      const Slot& slot = _slots[i];
      if (slot.index == kNone || slot.key == key) return slot.index;
    }
  }

  // Adds `key`, which is not in the index yet. Throws std::bad_alloc, and
  // then keeps what it held.
  void Add(const Key& key, std::uint32_t index) {
    if (2 * (_size + 1) > _slots.size()) Grow();
    Place(_slots, key, index);
    ++_size;
  }

 private:
  struct Slot {
    Key key{nullptr, nullptr};
    std::uint32_t index = kNone;  // free
  };

  std::size_t Mask() const noexcept { return _slots.size() - 1; }

  static void Place(std::vector<Slot>& slots, const Key& key, std::uint32_t index) noexcept {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = Hash(key) & mask;
    while (slots[i].index != kNone) i = (i + 1) & mask;
    slots[i] = Slot{key, index};
  }

  void Grow() {
    std::vector<Slot> larger(_slots.empty() ? 32 : 2 * _slots.size());
    for (const Slot& slot : _slots) {
      if (slot.index != kNone) Place(larger, slot.key, slot.index);
    }
    _slots.swap(larger);
  }

  std::vector<Slot> _slots;  // empty, or a power of two long
  std::size_t _size = 0;
};

}  // namespace qelxml::detail

#endif  // QEL_XML_NAME_INDEX_H
