#pragma once
// A fresh pair of machines in a temporary directory for each test, with the
// handheld folder "\ofuser" for a database, and helpers to look at its files
// from the host side.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"

class DatabaseMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mailboxdb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    setenv("KESTROVANE_DEVICE", (m_dir + "/device").c_str(), 1);
    setenv("KESTROVANE_HOME", (m_dir + "/desktop").c_str(), 1);
    platform::SetProcessMachine(platform::Machine::Handheld);
    ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Handheld));
    ASSERT_TRUE(platform::EnsureMachineLayout(platform::Machine::Desktop));
    m_root = platform::MachineFileRoot(platform::Machine::Handheld);
    std::filesystem::create_directories(m_root + "/ofuser");
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  // The host path of a file in the handheld's "\ofuser".
  std::string Host(const std::string& name) const { return m_root + "/ofuser/" + name; }

  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::ifstream in(Host(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  static uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }

  std::string m_dir;
  std::string m_root;
};
