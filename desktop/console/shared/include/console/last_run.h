#pragma once
// How the desktop's last synchronization ended, kept where whatever a person
// opens afterwards finds it: the run driver of the console and the agent
// writes it when a run ends (CSyncDriver::EndRun), the tray monitor reads it
// when the agent it started has ended (its notice carries the reason and
// names the log), and a window opened later shows it in its header. An
// automatic run's window is gone with the run, so without it nobody could
// tell why a docking did not synchronize.
//
// Like the schedule (console/schedule_settings.h) it lives under the device
// key, and every program takes its names and its reader from here: the tray
// monitor takes this header and links nothing of the console.

#include <cstdint>
#include <string>

#include "console/schedule_settings.h"
#include "deskfoundation/registry_helpers.h"

inline constexpr char kLastRunKey[] = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Last Run";
static_assert(std::string_view(kLastRunKey).starts_with(kDeviceKey), "the record lies under the device key");

// How the run ended, numbered as the agent's exit statuses are (docs/agent.md).
enum class LastRunEnd : uint32_t {
  Completed = 0,
  Failed = 1,
  // Cut off (the handheld went or stopped answering) or stopped by the person.
  NotFinished = 2,
  CompletedLeftOut = 5,
};

struct LastRun {
  LastRunEnd end = LastRunEnd::Completed;
  // The line that says why a run did not complete: the engine's first error
  // line, or the run's own end line (cut off, stopped). Empty otherwise.
  std::string why;
  // The run's log file (a desktop path; the mail log, else the contacts log);
  // empty when the run wrote none.
  std::string logFile;
  // The handheld the run was for, and when it ended (local time as text).
  std::string deviceId;
  std::string when;
  // The person stopped it (a run not finished that failed nothing).
  bool stoppedByPerson = false;

  bool Completed() const { return end == LastRunEnd::Completed || end == LastRunEnd::CompletedLeftOut; }
  // Not finished: cut off (the handheld went or stopped answering) unless the
  // person stopped it. One word each wherever a run's end shows (the rows,
  // the last run's row, the tray's notice and tip).
  bool CutOff() const { return end == LastRunEnd::NotFinished && !stoppedByPerson; }
  // Shown as a failure (the failure's mark, its line in red): a run that did
  // not complete, unless the person stopped it.
  bool ShowsAsFailure() const { return !Completed() && !stoppedByPerson; }
};

inline void WriteLastRun(const LastRun& run) {
  RegWriteDword(kLastRunKey, "End", static_cast<platform::DWORD>(run.end), platform::HKEY_CURRENT_USER);
  RegWriteString(kLastRunKey, "Why", run.why, platform::HKEY_CURRENT_USER);
  RegWriteString(kLastRunKey, "Log File", run.logFile, platform::HKEY_CURRENT_USER);
  RegWriteString(kLastRunKey, "Device ID", run.deviceId, platform::HKEY_CURRENT_USER);
  RegWriteString(kLastRunKey, "Time", run.when, platform::HKEY_CURRENT_USER);
  RegWriteDword(kLastRunKey, "Stopped By Person", run.stoppedByPerson ? 1 : 0, platform::HKEY_CURRENT_USER);
}

// False when no run has written the record yet (nothing is known).
inline bool ReadLastRun(LastRun& run) {
  platform::DWORD end = 0;
  if (!RegReadDword(kLastRunKey, "End", &end, platform::HKEY_CURRENT_USER)) return false;
  run.end = static_cast<LastRunEnd>(end);
  run.why = RegReadString(kLastRunKey, "Why", platform::FALSE, platform::HKEY_CURRENT_USER);
  run.logFile = RegReadString(kLastRunKey, "Log File", platform::FALSE, platform::HKEY_CURRENT_USER);
  run.deviceId = RegReadString(kLastRunKey, "Device ID", platform::FALSE, platform::HKEY_CURRENT_USER);
  run.when = RegReadString(kLastRunKey, "Time", platform::FALSE, platform::HKEY_CURRENT_USER);
  platform::DWORD stopped = 0;
  run.stoppedByPerson = RegReadDword(kLastRunKey, "Stopped By Person", &stopped, platform::HKEY_CURRENT_USER) && stopped != 0;
  return true;
}
