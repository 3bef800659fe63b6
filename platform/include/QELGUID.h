// SPDX-License-Identifier: MIT
/// @file
/// Globally unique identifiers of interfaces and classes.
#ifndef QEL_GUID_H
#define QEL_GUID_H

#include <cstdint>

/// A 16-byte identifier in the usual component-model layout: {Data1-Data2-Data3-
/// Data4[0..1]-Data4[2..7]}. A plain aggregate, so identifiers can be constant
/// initialised and compared byte for byte.
struct GUID {
  std::uint32_t Data1;    ///< The first group of 8 hexadecimal digits.
  std::uint16_t Data2;    ///< The second group of 4.
  std::uint16_t Data3;    ///< The third group of 4.
  std::uint8_t Data4[8];  ///< The last 16 digits, two to a byte.
};
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes without padding");

/// An interface identifier.
typedef GUID IID;
/// A class identifier.
typedef GUID CLSID;

/// 1 when `a` and `b` hold the same 16 bytes, else 0.
constexpr int IsEqualGUID(const GUID& a, const GUID& b) noexcept {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return 0;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return 0;
  }
  return 1;
}

/// IsEqualGUID's answer.
constexpr int operator==(const GUID& a, const GUID& b) noexcept { return IsEqualGUID(a, b); }
/// The opposite of IsEqualGUID's answer: 1 or 0.
constexpr int operator!=(const GUID& a, const GUID& b) noexcept { return !IsEqualGUID(a, b); }

#endif  // QEL_GUID_H
