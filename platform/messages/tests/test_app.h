#pragma once
// A QCoreApplication for the whole test program (made before the first test)
// and a fresh desktop machine in a temporary folder for each test.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::test {

class CoreAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "platform_messages_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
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
