#pragma once
// A fresh desktop machine in a temporary directory for each test, and a
// message-box hook that records what the library shows.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "deskfoundation/message_box.h"
#include "platform/machine.h"
#include "platform/path.h"

struct ShownBox {
  platform::UINT style;
  std::string text;
};

inline std::vector<ShownBox>& ShownBoxes() {
  static std::vector<ShownBox> boxes;
  return boxes;
}

inline void RecordBox(platform::DWORD reserved, platform::UINT style, const char* text) {
  EXPECT_EQ(reserved, 0u);
  ShownBoxes().push_back({style, text});
}

class DesktopMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-deskfoundation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_home = pattern;
    setenv("KESTROVANE_HOME", m_home.c_str(), 1);
    ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Desktop));
    ShownBoxes().clear();
    SetMessageBoxHook(&RecordBox);
  }
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
  }
  // The host path of a desktop path on drive C.
  std::string Host(const std::string& windowsPath) const {
    std::string host;
    EXPECT_TRUE(platform::ToHostPath(windowsPath, host));
    return host;
  }
  std::string m_home;
};
