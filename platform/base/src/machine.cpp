/*
 * Works out each machine's home directory from the environment and creates the directory layout
 * beneath it. MachineHome is the base that MachineRunDir and MachineFileRoot append to, and
 * EnsureMachineLayout creates home, run directory, file root and its subfolders in that order.
 * Creation stops at the first failure and records it through SetLastErrorFromErrno. An atomic
 * holds the machine the process acts as, Desktop until SetProcessMachine changes it.
 */
#include "platform/machine.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/error.h"

namespace platform {

namespace {

std::string dataHome() {
  // An empty variable counts as unset, so the next fallback is used.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
  return "/tmp";
}

// Drops trailing slashes but keeps a lone root, so "/a/b//" gives "/a/b" and "/" stays "/";
// appended suffixes then never double a slash.
std::string stripSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool makeDir(const std::string& path, mode_t mode) {
  // EEXIST counts as success, so repeated layout calls succeed on a layout that already exists.
  if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return true;
  SetLastErrorFromErrno(errno);
  return false;
}

// Creates every prefix ending before a '/' and then the whole path, so "/a/b" makes "/a" then
// "/a/b"; starting at 1 skips the empty prefix of an absolute path.
bool makeDirs(const std::string& path, mode_t mode) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      if (!makeDir(path.substr(0, pos), mode)) return false;
    }
  }
  return true;
}

// Atomic, so any thread may read or change the machine without a lock.
std::atomic<Machine> g_processMachine{Machine::Desktop};

}  // namespace

Machine ProcessMachine() { return g_processMachine.load(); }

void SetProcessMachine(Machine machine) { g_processMachine.store(machine); }

std::string MachineHome(Machine machine) {
  const char* var = machine == Machine::Desktop ? "KESTROVANE_HOME" : "KESTROVANE_DEVICE";
  if (const char* value = std::getenv(var); value && *value) return stripSlash(value);
  return dataHome() + (machine == Machine::Desktop ? "/kestrovane/desktop" : "/kestrovane/device");
}

std::string MachineRunDir(Machine machine) {
  // Creates the directory and any missing parents on every call.
  const std::string run = MachineHome(machine) + "/run";
  makeDirs(run, 0700);
  return run;
}

std::string MachineFileRoot(Machine machine) {
  return MachineHome(machine) + (machine == Machine::Desktop ? "/drive_c" : "/root");
}

bool EnsureMachineLayout(Machine machine) {
  const std::string home = MachineHome(machine);
  // Only home needs its parents made; once it exists, run is a single level.
  if (!makeDirs(home, 0700) || !makeDir(home + "/run", 0700)) return false;
  const std::string root = MachineFileRoot(machine);
  if (!makeDir(root, 0755)) return false;
  if (machine == Machine::Desktop) {
    return makeDir(root + "/Temp", 0755) && makeDir(root + "/Windows", 0755) &&
           makeDir(root + "/Windows/System32", 0755);
  }
  return makeDir(root + "/Windows", 0755) && makeDir(root + "/Temp", 0755);
}

}  // namespace platform
