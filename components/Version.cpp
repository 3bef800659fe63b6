// SPDX-License-Identifier: MIT
// The library's version at run time: the values of the version header that it
// was built with.
#include "MiravexCoreVersion.h"

extern "C" const char* MiravexCoreVersion() { return MIRAVEXCORE_VERSION_STRING; }

extern "C" int MiravexCoreVersionNumber() { return MIRAVEXCORE_VERSION; }
