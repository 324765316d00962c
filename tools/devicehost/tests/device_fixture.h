#pragma once
// A desktop and a handheld in a fresh temporary folder, with the docking
// libraries installed into the desktop and a `devicehost serve` started and
// stopped by argument vector (it ends with the test, however the test ends). The process's KESTROVANE_HOME and
// KESTROVANE_DEVICE point at them while the fixture lives.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

class DockedMachines {
 public:
  DockedMachines();
  ~DockedMachines();
  DockedMachines(const DockedMachines&) = delete;
  DockedMachines& operator=(const DockedMachines&) = delete;

  // `devicehost create` with extra options; true on exit code 0.
  bool CreateDevice(const std::vector<std::string>& options = {});
  // Points the fixture, and the process's KESTROVANE_DEVICE, at another
  // handheld folder (a second handheld of the same desktop); undock first.
  void SetDevice(const std::string& device);
  // Starts `devicehost serve` and waits (briefly) for its socket.
  bool Dock(const std::vector<std::string>& options = {});
  // SIGTERM and wait: an orderly undock.
  void Undock();
  // SIGKILL: the handheld dies.
  void Kill();
  // SIGSTOP: the handheld stops answering, its connections open (not even a
  // greeting comes back); SIGCONT: it goes on.
  void Freeze();
  void Thaw();
  bool IsDocked() const;
  // Leaves the folder in place when the machines go (a benchmark's machines
  // kept for a profile); the handheld is undocked all the same.
  void KeepFolder() { m_keep = true; }
  // Puts the library `built` of the build folder (e.g. "contactbridge_earlier")
  // into the handheld's \Windows as the system's library `stem` (e.g.
  // "contactbridge"): another version of it, as an installation leaves it.
  bool PutHandheldLibrary(const std::string& built, const std::string& stem);
  // The serving devicehost's process id (0 when none).
  platform::ProcessId ServerPid() const { return m_server; }

  std::string Bin(const std::string& name) const { return m_bin + "/" + name; }
  const std::string& root() const { return m_root; }
  const std::string& home() const { return m_home; }
  const std::string& device() const { return m_device; }
  // The host path of a handheld file ("Temp/x" -> <device>/root/Temp/x).
  std::string DeviceHostPath(const std::string& relative) const { return m_device + "/root/" + relative; }
  // The bytes the handheld's files hold (every file under its root), as
  // `devicehost serve --storage-limit` counts them.
  uint64_t StorageUsed() const;
  // Undocks and docks again with the handheld's storage limited to what its
  // files hold now plus `spareKb` (a handheld about to be full).
  bool DockNearlyFull(uint64_t spareKb);

 private:
  std::string m_bin, m_root, m_home, m_device;
  platform::ProcessId m_server = 0;
  bool m_keep = false;
};

// A handheld that stops answering as the desktop connects, not even its
// greeting answered: it takes every connection on the desktop's docking
// socket, reads its greeting and keeps it open without a word (a test knows
// when a connection waits for its answer). Undock the served handheld first.
class SilentHandheld {
 public:
  explicit SilentHandheld(const std::string& home);
  ~SilentHandheld();
  SilentHandheld(const SilentHandheld&) = delete;
  SilentHandheld& operator=(const SilentHandheld&) = delete;
  bool Listening() const { return m_listener >= 0; }
  // The greetings read and left unanswered.
  int Greetings() const { return m_greetings; }

 private:
  std::string m_path;
  int m_listener = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_greetings{0};
  std::vector<int> m_held;
  std::thread m_thread;
};

// Runs a program of the build folder and gives its exit code (-1 when it could
// not run).
int RunTool(const std::string& program, const std::vector<std::string>& arguments);

// Writes and reads host files of a test (outside the machines' API on purpose:
// the fixture checks what the link did).
void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);
bool HostFileExists(const std::string& path);
