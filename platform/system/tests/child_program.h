#pragma once
// The test child program (system_child.cpp), built beside the tests.

#include <string>

#include "platform/testing/programs.h"

namespace platform::testing {

inline std::string ChildPath() { return BinDir() + "/platform_system_child"; }

}  // namespace platform::testing
