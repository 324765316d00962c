/*
 * Sets up a temporary folder with desktop and device machine layouts for a test, pointing the
 * machine variables at it and restoring them afterwards. Free helpers locate the built child
 * program and read, write and wait for files the child produces.
 */
#include "test_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/machine.h"

namespace platform::testing {

TempMachines::TempMachines() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/kvsys-XXXXXX";
  // mkdtemp replaces XXXXXX in place, so pattern becomes the created folder's path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_root = pattern;
  if (const char* v = std::getenv("KESTROVANE_HOME")) m_hadHome = true, m_oldHome = v;
  if (const char* v = std::getenv("KESTROVANE_DEVICE")) m_hadDevice = true, m_oldDevice = v;
  ::setenv("KESTROVANE_HOME", Home().c_str(), 1);
  ::setenv("KESTROVANE_DEVICE", Device().c_str(), 1);
  // The variables are set first, because the layouts are made under the folders those variables
  // now name.
  if (!EnsureMachineLayout(Machine::Desktop) || !EnsureMachineLayout(Machine::Handheld)) {
    throw std::runtime_error("machine layout failed");
  }
}

TempMachines::~TempMachines() {
  std::error_code ignored;
  // Errors are ignored so cleanup in a destructor cannot throw.
  std::filesystem::remove_all(m_root, ignored);
  if (m_hadHome) ::setenv("KESTROVANE_HOME", m_oldHome.c_str(), 1); else ::unsetenv("KESTROVANE_HOME");
  if (m_hadDevice) ::setenv("KESTROVANE_DEVICE", m_oldDevice.c_str(), 1); else ::unsetenv("KESTROVANE_DEVICE");
}

std::string BinDir() {
  // A set but empty KV_BIN_DIR falls through to the executable's own folder.
  if (const char* dir = std::getenv("KV_BIN_DIR"); dir && *dir) return dir;
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // If readlink fails, the path is empty, and substr with npos returns an empty folder.
  const std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.find_last_of('/'));
}

std::string ChildPath() { return BinDir() + "/platform_system_child"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mode is set after writing, so a file created by this call ends with exactly that mode.
void WriteFile(const std::string& path, const std::string& text, unsigned mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

std::string WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Existence means the whole file is there, because the child writes OUT.tmp and renames it
    // into place. Polling every 2 ms bounds the delay. A file that exists but is empty reads the
    // same as a timeout.
    if (::access(path.c_str(), F_OK) == 0) return ReadFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

}  // namespace platform::testing
