// SPDX-License-Identifier: MIT
// The fixture every handle test shares: scripted makers for both component
// names, a fresh component log, and a check that every component made during
// the test was released.
#ifndef MIRAVEX_TESTS_HANDLE_FIXTURE_H
#define MIRAVEX_TESTS_HANDLE_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "MockComponents.h"

namespace miravex_test {

class HandleFixture : public testing::Test {
 protected:
  void SetUp() override { gComponentLog = {}; }
  void TearDown() override { EXPECT_EQ(gComponentLog.alive, 0) << "a component was not released"; }

  ScriptedMaker<MockCredentialComponent> _credentials{"SSOCredential"};
  ScriptedMaker<MockDescriptorComponent> _descriptors{"SSOCredentialDescriptor"};
};

// Fills `list` with handles whose components (clones of one source's) answer
// IsEqualValue with `answers`, in order.
template <class Mock, class Handle, class List>
void FillWithAnswers(ScriptedMaker<Mock>& maker, List& list, const std::vector<int>& answers) {
  auto& source = maker.Prepare();
  auto& cloning = EXPECT_CALL(source, CloneValue()).Times(static_cast<int>(answers.size()));
  for (int answer : answers) {
    auto* clone = new testing::NiceMock<Mock>();
    ON_CALL(*clone, IsEqualValue(testing::_)).WillByDefault(testing::Return(answer));
    cloning.WillOnce(testing::Return(clone));
  }
  Handle handle;
  for (std::size_t i = 0; i < answers.size(); ++i) list.Append(handle);
}

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_HANDLE_FIXTURE_H
