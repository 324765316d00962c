#pragma once
// A QApplication for the whole test program (offscreen in the test runner) and
// a fresh desktop machine in a temporary folder for each test.

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::test {

class GuiAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
};

class MachineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ::setenv("KESTROVANE_HOME", (m_dir.path() + "/home").toUtf8().constData(), 1);
    ::setenv("KESTROVANE_DEVICE", (m_dir.path() + "/device").toUtf8().constData(), 1);
  }
  QTemporaryDir m_dir;
};

}  // namespace platform::test
