// SPDX-License-Identifier: MIT
// The passphrase the tool tests encrypt their files under, and the sealing of
// a test's text with the cheapest key derivation the format allows, so that a
// test pays milliseconds, not the default level's half second, for each file.
#ifndef TESTS_TOOLS_SEALED_FIXTURE_H
#define TESTS_TOOLS_SEALED_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "Sealed.h"

namespace tool_test {

inline constexpr char kPassphrase[] = "correct horse";

inline std::string Sealed(const std::string& text, const std::string& passphrase = kPassphrase) {
  ssocred::Passphrase p;
  std::string sealed, error;
  EXPECT_TRUE(p.Assign(passphrase));
  EXPECT_TRUE(ssocred::Seal(text, p, ssocred::MinimumKdf(), sealed, error)) << error;
  return sealed;
}

}  // namespace tool_test

#endif  // TESTS_TOOLS_SEALED_FIXTURE_H
