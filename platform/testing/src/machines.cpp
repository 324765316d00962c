/*
 * Gives tests a throwaway pair of machines: a temporary folder holding the desktop and handheld
 * layouts, with the home and device variables pointed into it while it lives and put back
 * afterwards. ScopedMachines makes the folder, saves and overrides the two variables, then lays
 * out both machines. Its release undoes all of this and runs from the destructor or when a layout
 * fails. TempMachines holds one in an optional from SetUp to TearDown and copies its paths into
 * fields for tests. ScopedVariable does the same save-and-restore for any single variable, and two
 * clock helpers set a machine's clock and wait for it to tick.
 */
#include "platform/testing/machines.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/machine_clock.h"
#include "platform/testing/programs.h"

namespace platform::testing {

namespace {

// Puts a variable back as saved: the old value when there was one, otherwise it is removed, so an
// originally unset variable does not come back as an empty one.
void restoreVariable(const char* name, bool had, const std::string& value) {
  if (had) ::setenv(name, value.c_str(), 1);
  else ::unsetenv(name);
}

// Removes the folder; read-only folders a test made must not stop it.
void removeFolder(const std::string& base) {
  // Errors go into ec and are never thrown, so a folder that is gone or cannot be walked still
  // reaches remove_all.
  std::error_code ec;
  ::chmod(base.c_str(), 0700);
  // The base gets owner rights first, or its entries could not be listed. The walk opens a folder
  // only when it steps into it, after that folder was given 0700 here. Symlinks are skipped so no
  // folder outside the base has its mode changed.
  for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(base, ec);
}

}  // namespace

// Saves the current value first (m_old stays empty when unset); a null value unsets the variable
// for the scope.
ScopedVariable::ScopedVariable(const char* name, const char* value) : m_name(name) {
  if (const char* old = std::getenv(name)) m_old = old;
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

// Restores exactly what the constructor saw, unset included.
ScopedVariable::~ScopedVariable() {
  if (m_old) ::setenv(m_name, m_old->c_str(), 1);
  else ::unsetenv(m_name);
}

// Throws rather than returning a flag, so a test stops at the first clock it cannot set; the
// message names the machine home and the writer's error.
void SetMachineClock(const std::string& machineHome, const std::string& zone, int64_t offsetSeconds) {
  std::string error;
  if (!WriteMachineClock(machineHome, MachineClockSettings{zone, offsetSeconds}, &error)) {
    throw std::runtime_error("cannot set the clock of " + machineHome + ": " + error);
  }
}

// Polls every 5 ms until the whole-second reading differs from the one at the call. Called at
// 12.98 s it returns after about 20 ms; called at 12.01 s, after about a second.
void WaitForTheNextSecond() {
  int64_t start = 0, now = 0, nanoseconds = 0;
  MachineClockNow(start, nanoseconds);
  for (now = start; now == start; MachineClockNow(now, nanoseconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ScopedMachines::ScopedMachines() {
  // TMPDIR is used only when set and non-empty.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvtest-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern becomes the folder's path; on failure
  // nothing has been changed yet, and the message shows the pattern with its X's.
  if (!::mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
  }
  m_base = pattern;
  // The had flags keep an unset variable apart from one set to empty.
  if (const char* v = std::getenv("KESTROVANE_HOME")) m_hadHome = true, m_oldHome = v;
  if (const char* v = std::getenv("KESTROVANE_DEVICE")) m_hadDevice = true, m_oldDevice = v;
  ::setenv("KESTROVANE_HOME", home().c_str(), 1);
  ::setenv("KESTROVANE_DEVICE", deviceHome().c_str(), 1);
  // The layouts go where MachineHome reports, so the variables must point into the base first. The
  // reason and folder are read before release, since release restores the variables MachineHome
  // depends on. A constructor that throws gets no destructor call, so release is called by hand.
  for (const Machine machine : {Machine::Desktop, Machine::Handheld}) {
    if (!EnsureMachineLayout(machine)) {
      const std::string reason = FormatErrorText(GetLastError());
      const std::string folder = MachineHome(machine);
      release();
      throw std::runtime_error("cannot lay out the machine " + folder + ": " + reason);
    }
  }
}

ScopedMachines::~ScopedMachines() { release(); }

void ScopedMachines::release() {
  removeFolder(m_base);
  restoreVariable("KESTROVANE_HOME", m_hadHome, m_oldHome);
  restoreVariable("KESTROVANE_DEVICE", m_hadDevice, m_oldDevice);
}

// If emplace throws, FAIL records a fatal failure and returns from SetUp before the fields are
// read, leaving m_machines empty.
void TempMachines::SetUp() {
  try {
    m_machines.emplace();
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  m_base = m_machines->base();
  m_home = m_machines->home();
  m_deviceHome = m_machines->deviceHome();
  m_driveC = m_machines->driveC();
  m_device = m_machines->deviceRoot();
}

// Destroying the machines removes the folder and restores the variables; when SetUp failed there
// is nothing to reset.
void TempMachines::TearDown() { m_machines.reset(); }

// Missing parent folders are made first, with errors ignored. Success is judged by the stream
// alone, so a parent that cannot exist, such as one under a file, gives false.
bool TempMachines::writeHost(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

std::string TempMachines::readHost(const std::string& path) { return ReadFile(path); }

// lstat looks at a link itself, so a dangling symlink counts as existing.
bool TempMachines::hostExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace platform::testing
