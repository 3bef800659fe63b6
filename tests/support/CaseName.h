// SPDX-License-Identifier: MIT
// Names each case of a parameterized test after its `name` member, so that a
// failure says which row of the table failed.
#ifndef MIRAVEX_TESTS_CASE_NAME_H
#define MIRAVEX_TESTS_CASE_NAME_H

#include <gtest/gtest.h>

#include <string>

namespace miravex_test {

struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace miravex_test

#endif  // MIRAVEX_TESTS_CASE_NAME_H
