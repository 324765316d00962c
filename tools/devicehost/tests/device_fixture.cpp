#include "device_fixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/wait.h"

namespace fs = std::filesystem;

DockedMachines::DockedMachines() {
  const char* bin = std::getenv("KV_BIN_DIR");
  m_bin = bin != nullptr ? bin : fs::read_symlink("/proc/self/exe").parent_path().string();
  char pattern[] = "/tmp/kvdock-XXXXXX";
  m_root = ::mkdtemp(pattern);
  m_home = m_root + "/home";
  m_device = m_root + "/device";
  fs::create_directories(m_home);
  ::setenv("KESTROVANE_HOME", m_home.c_str(), 1);
  ::setenv("KESTROVANE_DEVICE", m_device.c_str(), 1);
  RunTool(Bin("devicehost"), {"setup", m_home});
}

DockedMachines::~DockedMachines() {
  Kill();
  if (m_keep) return;
  std::error_code ec;
  fs::remove_all(m_root, ec);
}

bool DockedMachines::CreateDevice(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"create", m_device};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunTool(Bin("devicehost"), arguments) == 0;
}

void DockedMachines::SetDevice(const std::string& device) {
  m_device = device;
  ::setenv("KESTROVANE_DEVICE", m_device.c_str(), 1);
}

bool DockedMachines::Dock(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"serve", m_device, "--dock", m_home};
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (!platform::StartProcess(Bin("devicehost"), arguments, {}, m_server)) return false;
  const std::string socket = m_home + "/run/docking.sock";
  for (int i = 0; i < 500; ++i) {
    if (HostFileExists(socket)) return true;
    if (!platform::IsProcessAlive(m_server)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void DockedMachines::Undock() {
  if (m_server <= 0) return;
  ::kill(m_server, SIGTERM);
  platform::DWORD code = 0;
  if (platform::WaitForProcess(m_server, 5000, &code) != platform::WAIT_OBJECT_0) {
    ::kill(m_server, SIGKILL);
    platform::WaitForProcess(m_server, 5000, &code);
  }
  m_server = 0;
}

void DockedMachines::Kill() {
  if (m_server <= 0) return;
  ::kill(m_server, SIGKILL);
  platform::DWORD code = 0;
  platform::WaitForProcess(m_server, 5000, &code);
  m_server = 0;
}

bool DockedMachines::PutHandheldLibrary(const std::string& built, const std::string& stem) {
  // Copied under another name and renamed, so that a call loading it meanwhile
  // finds a whole file.
  const fs::path windows = fs::path(DeviceHostPath("Windows"));
  const fs::path temporary = windows / ("." + stem + ".new");
  std::error_code ec;
  fs::copy_file(Bin(built + ".so"), temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, windows / (stem + ".so"), ec);
  return !ec;
}

bool DockedMachines::IsDocked() const { return m_server > 0 && platform::IsProcessAlive(m_server); }

int RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  platform::DWORD code = 0;
  if (!platform::RunProcess(program, arguments, {}, 20000, code)) return -1;
  return static_cast<int>(code);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool HostFileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}
