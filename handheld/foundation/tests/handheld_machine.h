#pragma once
// A fresh pair of machines for each test, this program belonging to the
// handheld, with the message box answered by a hook that records what was
// shown.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/messagebox.h"
#include "platform/process.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

class HandheldMachineTest : public platform::testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    if (HasFatalFailure()) return;
    m_machine = platform::ProcessMachine();
    platform::SetProcessMachine(platform::Machine::Handheld);
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_shown.push_back(request);
      return m_answer;
    });
  }

  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    platform::SetProcessMachine(m_machine);
    TempMachines::TearDown();
  }

  // The host path of a handheld path below the root ("a/b" for "\a\b").
  std::string Host(const std::string& relative) const { return m_device + "/" + relative; }

  // Makes this test's handheld with devicehost and installs the client into
  // it, as a person would.
  void CreateDeviceWithClient() {
    const std::string devicehost = platform::testing::BinDir() + "/devicehost";
    for (const char* command : {"create", "install-client"}) {
      platform::DWORD code = 1;
      ASSERT_TRUE(platform::RunProcess(devicehost, {command, m_deviceHome}, {}, 30000, code)) << command;
      ASSERT_EQ(code, 0u) << command;
    }
  }

  std::vector<platform::MessageBoxRequest> m_shown;
  int m_answer = platform::IDYES;

 private:
  platform::Machine m_machine = platform::Machine::Desktop;
};
