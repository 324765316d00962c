#pragma once
// The two machines of the system, each a directory on the host.
//
// The desktop is KESTROVANE_HOME (default $XDG_DATA_HOME/kestrovane/desktop):
//   drive_c/       drive C:   (C:\Temp\ is the desktop temporary folder)
//   registry.db    its registry
//   protect.key    the per-user data-protection key (0600)
//   run/           locks, shared memory, window directory, the docking socket
// The handheld is KESTROVANE_DEVICE (default $XDG_DATA_HOME/kestrovane/device):
//   root/          the file system root "\"
//   registry.db    its registry
//   run/           locks, window directory
//
// The variables are read at every call, so a test can point a process at a
// fresh pair of machines by setting them.

#include <string>

#include "platform/export.h"

namespace platform {

enum class Machine { Desktop, Handheld };

// The machine's directory on the host, without a trailing '/'.
PLATFORM_API std::string MachineHome(Machine machine);
// MachineHome + "/run", created (0700) when missing.
PLATFORM_API std::string MachineRunDir(Machine machine);
// The host directory of the desktop's drive C or the handheld's root.
PLATFORM_API std::string MachineFileRoot(Machine machine);
// Creates the machine's directory layout when missing (file root, run/, and
// on the desktop C:\Temp and C:\Windows\System32). Returns false and sets the
// last error when a directory cannot be made.
PLATFORM_API bool EnsureMachineLayout(Machine machine);

// The machine the running program belongs to (Desktop unless the program
// says otherwise at start): services that are per machine but take no path,
// such as the window directory and named locks, use it.
PLATFORM_API Machine ProcessMachine();
PLATFORM_API void SetProcessMachine(Machine machine);

}  // namespace platform
