// SPDX-License-Identifier: MIT
// Tests of the result codes and of GUID.
#include "QELGUID.h"
#include "QELResult.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks the numeric form of the result codes and the comparison of GUIDs. Failure is carried by
// the sign, so the codes must be negative even where long has 64 bits.
TEST(QELResultTest, FailureCodesAreNegativeWithTheir32BitPatterns) {
  EXPECT_EQ(S_OK, 0);
  EXPECT_LT(E_FAIL, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  // Going through the signed 32-bit type extends the sign; converted directly to a 64-bit long,
  // the pattern would be the positive number 2147500037.
  EXPECT_EQ(E_FAIL, static_cast<long>(static_cast<std::int32_t>(0x80004005u)));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(FAILED(E_NOINTERFACE));
  EXPECT_FALSE(FAILED(S_OK));
  EXPECT_TRUE(SUCCEEDED(S_OK));
  EXPECT_TRUE(SUCCEEDED(1L));
  EXPECT_FALSE(SUCCEEDED(-1L));
}

TEST(GUIDTest, EqualityLooksAtEveryField) {
  constexpr GUID base = {
      0xDF9BCDD5, 0x8163, 0x44B3, {0x8B, 0x9B, 0x33, 0x18, 0x36, 0x4A, 0x03, 0xF1}};
  static_assert(sizeof(GUID) == 16);
  EXPECT_TRUE(base == base);
  EXPECT_FALSE(base != base);

  GUID other = base;
  // Flipping one bit in one field at a time shows that no field is skipped.
  other.Data1 ^= 1;
  EXPECT_FALSE(other == base);
  other = base;
  other.Data2 ^= 1;
  EXPECT_FALSE(other == base);
  other = base;
  other.Data3 ^= 1;
  EXPECT_FALSE(other == base);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    other = base;
    other.Data4[i] ^= 1;
    EXPECT_FALSE(other == base);
    EXPECT_TRUE(other != base);
  }
}

}  // namespace
