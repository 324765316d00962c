#pragma once
// A fresh handheld machine in a temporary directory for each test, with the
// message box answered by a hook that records what was shown.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/messagebox.h"

class HandheldMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pdafoundation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    setenv("KESTROVANE_DEVICE", (m_dir + "/device").c_str(), 1);
    setenv("KESTROVANE_HOME", (m_dir + "/desktop").c_str(), 1);
    platform::SetProcessMachine(platform::Machine::Handheld);
    ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Handheld));
    m_root = platform::MachineFileRoot(platform::Machine::Handheld);
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
      m_shown.push_back(request);
      return m_answer;
    });
  }

  void TearDown() override {
    platform::SetMessageBoxHook(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  // The host path of a handheld path below the root ("a/b" for "\a\b").
  std::string Host(const std::string& relative) const { return m_root + "/" + relative; }

  std::string m_dir;
  std::string m_root;
  std::vector<platform::MessageBoxRequest> m_shown;
  int m_answer = platform::IDYES;
};
