#pragma once
// A fresh pair of machines (desktop and handheld) in a temporary folder, so
// that a test never touches a user's own machines and tests run in parallel.
//
//   <base>/home/     the desktop (KESTROVANE_HOME), drive C in home/drive_c/
//   <base>/device/   the handheld (KESTROVANE_DEVICE), "\" in device/root/
//
// Both layouts are made (EnsureMachineLayout). When the machines go, the
// variables get their earlier values back and the folder is removed, also
// where a test left read-only folders in it.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::testing {

// Sets (or, with null, clears) an environment variable for as long as the
// object lives and then gives it its earlier value back: for a setting a
// test gives its own process and the processes it starts.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};
// Sets the clock of the machine in `machineHome` (machine_clock.h): its time
// zone (a zone name; empty: the host's) and its distance from the host's
// clock in seconds. Every program of that machine, this process's included
// while it acts as that machine, reads its time through them from its next
// reading on. Throws std::runtime_error, naming the cause, when they cannot be
// set.
void SetMachineClock(const std::string& machineHome, const std::string& zone, int64_t offsetSeconds);

// Waits until the clock passes into its next whole second: what is written
// after it is later, to the second the post office and the handheld's
// records keep, than anything written before. (Every machine's clock is the
// host's moved by whole seconds, so they all tick together.)
void WaitForTheNextSecond();

// The machines for as long as the object lives, for code that is not a test
// fixture (a member of a fixture, a second pair inside a test). Throws
// std::runtime_error, naming the cause, when the folder or a layout cannot be
// made; the variables are left as they were then.
class ScopedMachines {
 public:
  ScopedMachines();
  ~ScopedMachines();
  ScopedMachines(const ScopedMachines&) = delete;
  ScopedMachines& operator=(const ScopedMachines&) = delete;

  const std::string& base() const { return m_base; }
  std::string home() const { return m_base + "/home"; }          // desktop machine folder
  std::string deviceHome() const { return m_base + "/device"; }  // handheld machine folder
  std::string driveC() const { return home() + "/drive_c"; }     // host folder of C:\ .
  std::string deviceRoot() const { return deviceHome() + "/root"; }  // host folder of "\".

 private:
  void release();

  std::string m_base;
  std::string m_oldHome;
  std::string m_oldDevice;
  bool m_hadHome = false;
  bool m_hadDevice = false;
};

// The same machines made afresh for each test of a fixture, with helpers that
// reach their host files directly.
class TempMachines : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the bytes, making the parent folders first; false when it fails.
  static bool writeHost(const std::string& path, const std::string& bytes);
  // The whole file; empty when it cannot be read.
  static std::string readHost(const std::string& path);
  // True for anything at the path, a dangling link included.
  static bool hostExists(const std::string& path);

  std::string m_base;        // the temporary folder holding both machines
  std::string m_home;        // desktop machine folder (KESTROVANE_HOME)
  std::string m_deviceHome;  // handheld machine folder (KESTROVANE_DEVICE)
  std::string m_driveC;      // host folder of C:\ .
  std::string m_device;      // host folder of the handheld's "\".

 private:
  std::optional<ScopedMachines> m_machines;
};

}  // namespace platform::testing
