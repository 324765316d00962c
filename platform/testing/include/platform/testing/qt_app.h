#pragma once
// The one Qt application object of a test program. It is made once, named
// after the test program, and kept until the process ends (destroying it at
// exit races with Qt's own clean-up). GUI tests run offscreen unless
// QT_QPA_PLATFORM says otherwise.
//
//   const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

#include <gtest/gtest.h>

namespace platform::testing {

// Makes a QCoreApplication unless an application object exists already.
void EnsureCoreApp();
// Makes a QApplication unless an application object exists already.
void EnsureGuiApp();

// The same, as environments made before the first test.
class CoreAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureCoreApp(); }
};

class GuiAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnsureGuiApp(); }
};

}  // namespace platform::testing
