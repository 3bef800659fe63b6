// SPDX-License-Identifier: MIT
/// @file
/// Result codes of the platform and of every library built on it.
#ifndef QEL_RESULT_H
#define QEL_RESULT_H

#include <cstdint>

/// A result is a `long`: zero or positive is success, negative is failure. The
/// failure codes are 32-bit patterns with the top bit set, sign-extended so that
/// they stay negative where `long` is 64 bits wide. This gives the result of
/// such a pattern.
constexpr long QELResultFromBits(std::uint32_t bits) noexcept {
  return static_cast<long>(static_cast<std::int32_t>(bits));
}

/// Success.
inline constexpr long S_OK = 0;
/// Success, with nothing found to give.
inline constexpr long S_FALSE = 1;
/// The object does not implement the interface asked for.
inline constexpr long E_NOINTERFACE = QELResultFromBits(0x80004002u);
/// A pointer argument that must not be null was null.
inline constexpr long E_POINTER = QELResultFromBits(0x80004003u);
/// The operation failed.
inline constexpr long E_FAIL = QELResultFromBits(0x80004005u);
/// Memory ran out.
inline constexpr long E_OUTOFMEMORY = QELResultFromBits(0x8007000Eu);

/// True for a failure: a negative result.
constexpr bool QELFailed(long result) noexcept { return result < 0; }
/// True for a success: zero or positive.
constexpr bool QELSucceeded(long result) noexcept { return result >= 0; }

#ifndef FAILED
/// QELFailed as a macro, unless one of that name exists already.
#define FAILED(result) (QELFailed(result))
#endif
#ifndef SUCCEEDED
/// QELSucceeded as a macro, unless one of that name exists already.
#define SUCCEEDED(result) (QELSucceeded(result))
#endif

#endif  // QEL_RESULT_H
