// SPDX-License-Identifier: MIT
// Result codes of the platform and of every library built on it.
#ifndef QEL_RESULT_H
#define QEL_RESULT_H

#include <cstdint>

// A result is a `long`: zero or positive is success, negative is failure. The
// failure codes are 32-bit patterns with the top bit set, sign-extended so that
// they stay negative where `long` is 64 bits wide.
constexpr long QELResultFromBits(std::uint32_t bits) noexcept {
  return static_cast<long>(static_cast<std::int32_t>(bits));
}

inline constexpr long S_OK = 0;
inline constexpr long E_NOINTERFACE = QELResultFromBits(0x80004002u);
inline constexpr long E_POINTER = QELResultFromBits(0x80004003u);
inline constexpr long E_FAIL = QELResultFromBits(0x80004005u);
inline constexpr long E_OUTOFMEMORY = QELResultFromBits(0x8007000Eu);

constexpr bool QELFailed(long result) noexcept { return result < 0; }
constexpr bool QELSucceeded(long result) noexcept { return result >= 0; }

#ifndef FAILED
#define FAILED(result) (QELFailed(result))
#endif
#ifndef SUCCEEDED
#define SUCCEEDED(result) (QELSucceeded(result))
#endif

#endif  // QEL_RESULT_H
