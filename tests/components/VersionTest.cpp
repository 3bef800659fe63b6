// SPDX-License-Identifier: MIT
// Tests of the version: the header's macros against the project version the
// build was configured with, and the library loaded at run time against both.
#include <gtest/gtest.h>

#include <cstdio>

#include "MiravexCore.h"

// The number is for the preprocessor too.
#if !defined(MIRAVEXCORE_VERSION) || MIRAVEXCORE_VERSION < 1
#error "MIRAVEXCORE_VERSION is not a positive number in #if"
#endif

namespace {

struct Version {
  int major = -1;
  int minor = -1;
  int patch = -1;
};

// "major.minor.patch" and nothing after it; -1 everywhere when it is not.
Version Parse(const char* text) {
  Version version;
  char rest = 0;
  if (std::sscanf(text, "%d.%d.%d%c", &version.major, &version.minor, &version.patch, &rest) != 3) {
    return Version{};
  }
  return version;
}

// The version CMake's project() declares, given to this test by the build.
constexpr const char* kProjectVersion = MIRAVEX_TEST_PROJECT_VERSION;

TEST(VersionTest, MacrosAreTheProjectVersion) {
  const Version project = Parse(kProjectVersion);
  ASSERT_GE(project.major, 0) << kProjectVersion;
  EXPECT_EQ(MIRAVEXCORE_VERSION_MAJOR, project.major);
  EXPECT_EQ(MIRAVEXCORE_VERSION_MINOR, project.minor);
  EXPECT_EQ(MIRAVEXCORE_VERSION_PATCH, project.patch);
  EXPECT_EQ(MIRAVEXCORE_VERSION, project.major * 10000 + project.minor * 100 + project.patch);
  EXPECT_STREQ(MIRAVEXCORE_VERSION_STRING, kProjectVersion);
}

TEST(VersionTest, LoadedLibraryIsTheHeadersVersion) {
  ASSERT_NE(MiravexCoreVersion(), nullptr);
  EXPECT_STREQ(MiravexCoreVersion(), MIRAVEXCORE_VERSION_STRING);
  EXPECT_EQ(MiravexCoreVersionNumber(), MIRAVEXCORE_VERSION);
  EXPECT_EQ(MiravexCoreVersion(), MiravexCoreVersion()) << "one text that the library keeps";

  // The text and the number agree, as a program that has only the library
  // reads them.
  const Version loaded = Parse(MiravexCoreVersion());
  ASSERT_GE(loaded.major, 0) << MiravexCoreVersion();
  EXPECT_EQ(MiravexCoreVersionNumber(), loaded.major * 10000 + loaded.minor * 100 + loaded.patch);
}

}  // namespace
