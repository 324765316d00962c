#pragma once
// A fresh pair of machines in a temporary folder for each test, with helpers
// that reach the host files directly.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/error.h"
#include "platform/machine.h"

namespace platform::testing {

class TempMachines : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvfiles-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_base = pattern;
    ::setenv("KESTROVANE_HOME", (m_base + "/home").c_str(), 1);
    ::setenv("KESTROVANE_DEVICE", (m_base + "/device").c_str(), 1);
    ASSERT_TRUE(EnsureMachineLayout(Machine::Desktop));
    ASSERT_TRUE(EnsureMachineLayout(Machine::Handheld));
    m_driveC = MachineFileRoot(Machine::Desktop);
    m_device = MachineFileRoot(Machine::Handheld);
  }

  void TearDown() override {
    // Read-only folders made by a test must not stop the clean-up.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_base, ec))
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) ::chmod(entry.path().c_str(), 0700);
    std::filesystem::remove_all(m_base, ec);
  }

  static void writeHost(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static bool hostExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::string m_base;
  std::string m_driveC;  // host folder of C:\ .
  std::string m_device;  // host folder of the handheld's "\".
};

}  // namespace platform::testing
