/*
 * Builds a desktop home and a handheld folder under a fresh /tmp folder, points KESTROVANE_HOME
 * and KESTROVANE_DEVICE at them and runs devicehost setup on the home. Dock starts devicehost
 * serve as a process that ends with its caller, and reports docked once the docking socket file
 * appears. Undock, Kill, Freeze and Thaw act on that process id through signals and reset it to 0
 * once the process is gone. The destructor kills the server before it removes the folder.
 * SilentHandheld binds the docking socket itself and holds each connection on a background thread,
 * and the free functions run programs and touch host files directly.
 */
#include "device_fixture.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/wait.h"

namespace fs = std::filesystem;

DockedMachines::DockedMachines() {
  const char* bin = std::getenv("KV_BIN_DIR");
  // KV_BIN_DIR wins; otherwise the built programs are looked for beside the running test binary,
  // found through /proc/self/exe.
  m_bin = bin != nullptr ? bin : fs::read_symlink("/proc/self/exe").parent_path().string();
  char pattern[] = "/tmp/kvdock-XXXXXX";
  // mkdtemp fills in the XXXXXX of the buffer in place and returns that same buffer.
  m_root = ::mkdtemp(pattern);
  m_home = m_root + "/home";
  m_device = m_root + "/device";
  fs::create_directories(m_home);
  ::setenv("KESTROVANE_HOME", m_home.c_str(), 1);
  ::setenv("KESTROVANE_DEVICE", m_device.c_str(), 1);
  RunTool(Bin("devicehost"), {"setup", m_home});
}

DockedMachines::~DockedMachines() {
  // The server goes first, so nothing writes into the folder while it is removed; KeepFolder only
  // skips the removal.
  Kill();
  if (m_keep) return;
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(m_root, ec);
}

bool DockedMachines::CreateDevice(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"create", m_device};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunTool(Bin("devicehost"), arguments) == 0;
}

void DockedMachines::SetDevice(const std::string& device) {
  // Only the path and the variable change; a running server keeps serving the old folder.
  m_device = device;
  ::setenv("KESTROVANE_DEVICE", m_device.c_str(), 1);
}

bool DockedMachines::Dock(const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"serve", m_device, "--dock", m_home};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // The handheld ends with the test, however the test ends (a server whose
  // test was killed kept running, its parent gone).
  platform::ProcessOptions serving;
  serving.endWithCaller = true;
  if (!platform::StartProcess(Bin("devicehost"), arguments, serving, m_server)) return false;
  const std::string socket = m_home + "/run/docking.sock";
  // Up to 500 checks 10 ms apart, about 5 s; a server that exits meanwhile fails at once instead
  // of waiting the whole time.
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
  ::kill(m_server, SIGCONT);  // a frozen handheld undocks too
  platform::DWORD code = 0;
  // Five seconds for an orderly exit, then SIGKILL and another wait, so the process is reaped
  // either way.
  if (platform::WaitForProcess(m_server, 5000, &code) != platform::WAIT_OBJECT_0) {
    ::kill(m_server, SIGKILL);
    platform::WaitForProcess(m_server, 5000, &code);
  }
  // Reset so later Undock, Kill, Freeze and Thaw calls do nothing.
  m_server = 0;
}

void DockedMachines::Freeze() {
  if (m_server > 0) ::kill(m_server, SIGSTOP);
}

void DockedMachines::Thaw() {
  if (m_server > 0) ::kill(m_server, SIGCONT);
}

void DockedMachines::Kill() {
  if (m_server <= 0) return;
  ::kill(m_server, SIGKILL);
  platform::DWORD code = 0;
  // Waited for, so the killed server is reaped before m_server forgets it.
  platform::WaitForProcess(m_server, 5000, &code);
  m_server = 0;
}

bool DockedMachines::PutHandheldLibrary(const std::string& built, const std::string& stem) {
  // Copied under another name and renamed, so that a call loading it meanwhile
  // finds a whole file.
  const fs::path windows = fs::path(DeviceHostPath("Windows"));
  // The dot-named copy sits in the same folder as its final name, so the rename replaces the old
  // library in one step.
  const fs::path temporary = windows / ("." + stem + ".new");
  std::error_code ec;
  fs::copy_file(Bin(built + ".so"), temporary, fs::copy_options::overwrite_existing, ec);
  // Renamed only when the copy succeeded; the result is false on either failure.
  if (!ec) fs::rename(temporary, windows / (stem + ".so"), ec);
  return !ec;
}

bool DockedMachines::IsDocked() const { return m_server > 0 && platform::IsProcessAlive(m_server); }

uint64_t DockedMachines::StorageUsed() const {
  uint64_t used = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_device + "/root")) {
    if (entry.is_regular_file()) used += entry.file_size();
  }
  return used;
}

bool DockedMachines::DockNearlyFull(uint64_t spareKb) {
  const uint64_t used = StorageUsed();
  Undock();
  // The limit is in whole KB and the division rounds down; used 10,500 bytes with spareKb 4 gives
  // 10 + 4 = 14 KB.
  return Dock({"--storage-limit", std::to_string(used / 1024 + spareKb)});
}

namespace {

// Reads `size` bytes within a few seconds.
bool ReadWithin(int fd, uint8_t* data, size_t size) {
  // A five second deadline for all the bytes; the 100 ms poll slices let the loop check it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    if (std::chrono::steady_clock::now() > end || ::poll(&p, 1, 100) < 0) return false;
    // A poll slice with no data yet goes round again until the deadline.
    if ((p.revents & POLLIN) == 0) continue;
    const ssize_t n = ::recv(fd, data, size, 0);
    // 0 means the peer closed, a negative count is an error: both fail the read.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The desktop's first frame (its length, little-endian, then its body).
bool ReadGreeting(int fd) {
  uint8_t length[4];
  if (!ReadWithin(fd, length, sizeof length)) return false;
  // Little-endian: bytes 16, 0, 0, 0 give 16; the top byte is widened first so shifting it by 24
  // stays unsigned.
  const uint32_t size = length[0] | length[1] << 8 | length[2] << 16 | static_cast<uint32_t>(length[3]) << 24;
  // A greeting announcing more than 4096 bytes is not read and does not count.
  if (size > 4096) return false;
  std::vector<uint8_t> body(size);
  return ReadWithin(fd, body.data(), body.size());
}

}  // namespace

SilentHandheld::SilentHandheld(const std::string& home) : m_path(home + "/run/docking.sock") {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path; on any failure m_listener stays -1 and
  // Listening() is false.
  if (fd < 0 || m_path.size() >= sizeof(address.sun_path)) return;
  std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return;
  }
  m_listener = fd;
  m_thread = std::thread([this] {
    while (!m_stop) {
      pollfd p{m_listener, POLLIN, 0};
      // Polls in 10 ms steps so the thread sees m_stop soon after the destructor sets it.
      if (::poll(&p, 1, 10) <= 0) continue;
      const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Kept open and never answered; only this thread touches m_held until the destructor has
      // joined it.
      m_held.push_back(connection);
      // Counts only a greeting read whole within ReadWithin's five seconds.
      if (ReadGreeting(connection)) ++m_greetings;
    }
  });
}

SilentHandheld::~SilentHandheld() {
  m_stop = true;
  // Joined before the held descriptors are closed, because the thread may still be adding to
  // m_held.
  if (m_thread.joinable()) m_thread.join();
  for (const int fd : m_held) ::close(fd);
  if (m_listener >= 0) ::close(m_listener);
  ::unlink(m_path.c_str());
}

int RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  platform::DWORD code = 0;
  // The program gets 20 s; -1 only when RunProcess fails, otherwise its exit code.
  if (!platform::RunProcess(program, arguments, {}, 20000, code)) return -1;
  return static_cast<int>(code);
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // Creates any missing parent folders and replaces what the file held.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened gives an empty string.
  out << in.rdbuf();
  return out.str();
}

bool HostFileExists(const std::string& path) {
  struct stat st{};
  // True for anything at the path, a folder or socket as well as a file; the docking socket is
  // found this way.
  return ::stat(path.c_str(), &st) == 0;
}
