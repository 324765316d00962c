#pragma once
// The platform's demonstration bundle, built beside the tests.

#include <string>

#include "platform/testing/programs.h"

namespace platform::test {

inline std::string DemoBundlePath() { return testing::BinDir() + "/kvdemoUS.rcc"; }

}  // namespace platform::test
