// SPDX-License-Identifier: MIT
// Reads the virtual-table slot of a virtual member function.
#ifndef MIRAVEX_TESTS_VIRTUAL_SLOT_H
#define MIRAVEX_TESTS_VIRTUAL_SLOT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace miravex_test {

// Whether VirtualSlot can read slots with this compiler and platform.
#if defined(__GNUC__) && !defined(_WIN32)
inline constexpr bool kItaniumAbi = true;
#else
inline constexpr bool kItaniumAbi = false;
#endif

// Under the Itanium C++ ABI a pointer to a virtual member function holds one
// plus the byte offset of its slot in the virtual table.
template <class MemberFunction>
std::ptrdiff_t VirtualSlot(MemberFunction function) {
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } representation;
  static_assert(sizeof(function) == sizeof(representation));
  std::memcpy(&representation, &function, sizeof(representation));
  return static_cast<std::ptrdiff_t>((representation.pointer - 1) / sizeof(void*));
}

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_VIRTUAL_SLOT_H
