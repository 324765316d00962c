// consolesettings: what the console stores when a person changes a setting
// in its panels and saves, written by the console's own settings code, for
// a script or a test that sets up a desktop (the demo) without opening the
// console's window.
//
//   consolesettings schedule TYPE [MINUTES]
//
// schedule: the automatic synchronization of the Connection panel. TYPE 0
// synchronizes at every connection and every MINUTES minutes, 1 at every
// connection, 2 never; MINUTES (the console offers 5 to 1440) stays as
// stored when it is not given. Stored as the console stores it: the
// profile's "Schedule Type" and "Schedule Minutes" with their copies for the
// tray monitor, "SyncType" and "AutoSync" (WriteSchedule), so the console
// opens showing what the monitor does. The profile is the one the console
// opens without a handheld docked: that of the device key's "Last Device
// ID", else "Default User". The machine is KESTROVANE_HOME.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console_globals.h"
#include "console/schedule_settings.h"
#include "console/settings_store.h"
#include "platform/error.h"
#include "syncrunner/sync_session.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: consolesettings schedule TYPE [MINUTES]\n"
    "  Stores the console's automatic synchronization as its Connection panel and Save do, in\n"
    "  the profile the console opens (the device key's \"Last Device ID\", else \"Default User\")\n"
    "  of the desktop KESTROVANE_HOME: \"Schedule Type\" and \"Schedule Minutes\", and their\n"
    "  copies \"SyncType\" and \"AutoSync\" that the tray monitor reads.\n"
    "  TYPE     0 at every connection and every MINUTES minutes, 1 at every connection, 2 never\n"
    "  MINUTES  5 to 1440 (kept as stored when not given)\n";

// The console started with no handheld docked: it has no handheld to ask.
class NoHandheld final : public DeviceFacts {
 public:
  std::string DeviceId() override { return std::string(); }
  std::string DeviceMailboxDirectory() override { return std::string(); }
};

int Run(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "schedule") tools::ThrowUsage(args.empty() ? "no command" : "unknown command " + args[0]);
  if (args.size() < 2 || args.size() > 3) tools::ThrowUsage("schedule takes TYPE and, if need be, MINUTES");
  const auto type = static_cast<uint8_t>(tools::UnsignedArgument("TYPE", args[1], 0, 2));
  // What the console reads as its window is built, then the panel's change.
  SyncSession session;
  ConsoleGlobals globals;
  NoHandheld handheld;
  ReadSettings(session, globals, std::string(), std::string(), handheld);
  session.m_nScheduleType = type;
  if (args.size() == 3) {
    session.m_nScheduleMinutes =
        static_cast<uint16_t>(tools::UnsignedArgument("MINUTES", args[2], kMinScheduleMinutes, kMaxScheduleMinutes));
  }
  if (const platform::LONG written = WriteSchedule(session); written != 0) {
    // Nothing of it was written: the stored schedule is as it was.
    tools::ThrowFailure("the schedule could not be stored, nothing was changed: " +
                        platform::FormatErrorText(static_cast<uint32_t>(written)));
  }
  const unsigned stored = session.m_nScheduleType;
  const unsigned minutes = session.m_nScheduleMinutes;
  std::printf("HKEY_CURRENT_USER\\%sEnvironment: \"Schedule Type\" %u, \"Schedule Minutes\" %u\n",
              session.m_strProfileKey.c_str(), stored, minutes);
  std::printf("HKEY_CURRENT_USER\\%s: \"%s\" %u, \"%s\" %u\n", kDeviceKey, kScheduleTypeValue, stored,
              kScheduleMinutesValue, minutes);
  return tools::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) { return tools::RunTool("consolesettings", kUsage, argc, argv, Run); }
