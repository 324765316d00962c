#pragma once
// The commands of devicehost that act on a handheld's installed system and
// its stores, for people and tests:
//
//   devicehost install DIR
//       installs contactbridge and devicemanager (built beside devicehost)
//       into the handheld's \Windows and lets the desktop call them, as the
//       handheld's installer would: devicemanager's Install_Init before the
//       files are copied, Install_Exit after.
//   devicehost uninstall DIR
//       Uninstall_Init, the files and registrations removed, Uninstall_Exit.
//   devicehost contacts DIR
//       lists the handheld's contacts with every property that is set.
//   devicehost add-contact DIR PROPERTY=VALUE...
//       adds a contact (Birthday=YYYY-MM-DD) and prints its object id.
//   devicehost notifications DIR
//       lists the handheld's notifications.
//   devicehost mailbox DIR [COUNT]
//       counts the items of the handheld client's mailbox database by kind
//       and lists the first COUNT (10) of them: kind, date, subject.
//   devicehost clock DIR [--zone ZONE] [--offset SECONDS]
//       the clock of the machine in DIR, a handheld or a desktop
//       (platform/machine_clock.h): its zone (a zone of the host's zone
//       database, "host" for the host's) and its distance from the host's
//       clock, set when given, then printed with the machine's time now.

#include <string>
#include <vector>

namespace tools {

// Runs the command args[0] when it is one of the above: true, with its exit
// code (0 done, 1 failed with the reason on stderr). A wrong command line
// throws the tools' UsageError (tools/command_line.h).
bool RunDeviceCommand(const std::vector<std::string>& args, int& exitCode);

}  // namespace tools
