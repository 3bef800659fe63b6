// SPDX-License-Identifier: MIT
// The fixture every handle test shares: scripted makers for both component
// names, a fresh component log, and a check that every component made during
// the test was released.
#ifndef MIRAVEX_TESTS_HANDLE_FIXTURE_H
#define MIRAVEX_TESTS_HANDLE_FIXTURE_H

#include <gtest/gtest.h>

#include "MockComponents.h"

namespace miravex_test {

class HandleFixture : public testing::Test {
 protected:
  void SetUp() override { gComponentLog = {}; }
  void TearDown() override { EXPECT_EQ(gComponentLog.alive, 0) << "a component was not released"; }

  ScriptedMaker<MockCredentialComponent> _credentials{"SSOCredential"};
  ScriptedMaker<MockDescriptorComponent> _descriptors{"SSOCredentialDescriptor"};
};

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_HANDLE_FIXTURE_H
