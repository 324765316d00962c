#pragma once
// A fresh pair of machines for each test (the desktop's is the one used), and
// a message-box hook that records what the library shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deskfoundation/message_box.h"
#include "platform/path.h"
#include "platform/testing/machines.h"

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

class DesktopMachineTest : public platform::testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    if (HasFatalFailure()) return;
    ShownBoxes().clear();
    SetMessageBoxHook(&RecordBox);
  }
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    TempMachines::TearDown();
  }
  // The host path of a desktop path on drive C.
  std::string Host(const std::string& windowsPath) const {
    std::string host;
    EXPECT_TRUE(platform::ToHostPath(windowsPath, host));
    return host;
  }
};
