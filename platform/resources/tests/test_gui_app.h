#pragma once
// A QApplication for the whole test program (offscreen in the test runner),
// and where the built bundles are.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platform::test {

class GuiAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "platform_resources_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
};

// The folder of the built programs and bundles (KV_BIN_DIR when the test
// runner sets it, else the test program's own).
inline std::string BinDir() {
  const QString bin = QString::fromLocal8Bit(qgetenv("KV_BIN_DIR"));
  return (bin.isEmpty() ? QCoreApplication::applicationDirPath() : bin).toStdString();
}

inline std::string DemoBundlePath() { return BinDir() + "/kvdemoUS.rcc"; }

}  // namespace platform::test
