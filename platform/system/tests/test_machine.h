#pragma once
// A fresh pair of machines in a temporary folder for each test, and helpers
// to drive the test child program.

#include <chrono>
#include <string>
#include <vector>

namespace platform::testing {

class TempMachines {
 public:
  TempMachines();
  ~TempMachines();
  TempMachines(const TempMachines&) = delete;
  TempMachines& operator=(const TempMachines&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Home() const { return m_root + "/desktop"; }
  std::string Device() const { return m_root + "/device"; }
  std::string DriveC() const { return Home() + "/drive_c"; }

 private:
  std::string m_root;
  std::string m_oldHome;
  std::string m_oldDevice;
  bool m_hadHome = false;
  bool m_hadDevice = false;
};

// The folder of the built programs (KV_BIN_DIR, else this test's own folder).
std::string BinDir();
std::string ChildPath();

// Waits until the file exists (written whole by the child) and returns its
// text; empty after the time limit.
std::string WaitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20));
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644);

}  // namespace platform::testing
