#pragma once
// Each machine keeps its own clock. Its time zone and its distance from the
// host's clock are settings of the machine, kept in the file "clock" of the
// machine's folder (beside its registry, outside what its programs can reach
// as files), so that a test, or a person, can move a handheld to another zone
// or set its clock minutes behind the desktop's between two dockings:
//
//   zone=America/Los_Angeles     a zone of the host's zone database; no
//                                line, or an empty value: the host's zone
//   offset=-900                  seconds added to the host's clock; no line: 0
//
// (blank lines and lines beginning with '#' are passed over; anything else
// makes the file no clock file, and the machine keeps the host's clock).
//
// Every date function of the layer reads the time through the clock of the
// running program's machine (ProcessMachine): COleDateTime::GetCurrentTime,
// GetLocalTime, GetSystemTime, GetSystemTimeAsFileTime, the local/UTC file
// time conversions, the local time of a time_t, GetLocalNow and GetUtcNow, the
// post office's dates, and the times the file layer states of files (a
// machine's clock stamps its files). A change of the file is seen by every
// program of the machine, those already running included: a program looks at
// the file's identity (one stat) when its last look is a tenth of a second
// old, and reads the file again only when it changed; the program that wrote
// it sees the change at its next reading. The zones' rules come from the
// host's zone database (TZDIR, else /usr/share/zoneinfo), read once per
// process.

#include <cstdint>
#include <string>

#include "platform/datetime.h"
#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct MachineClockSettings {
  std::string zone;           // a zone name ("Europe/Berlin"); empty: the host's zone
  int64_t offsetSeconds = 0;  // added to the host's clock
};

// How far a machine's clock may stand from the host's: ten years either way.
constexpr int64_t kMaxClockOffsetSeconds = 10LL * 366 * 86400;

// The name of the settings file in a machine's folder.
inline constexpr char kMachineClockFile[] = "clock";

// The clock settings of a machine folder (the host's zone and offset 0 when
// it has no clock file). False, with `error` saying why, for a file that
// cannot be read or is not a clock file.
PLATFORM_API bool ReadMachineClock(const std::string& machineHome, MachineClockSettings& settings,
                                   std::string* error = nullptr);
// Writes a machine folder's clock settings as a whole (a new file moved over
// the old one; the host's zone with offset 0 removes the file). False, with
// `error` saying why, for a zone the zone database does not know, an offset
// beyond kMaxClockOffsetSeconds, or a write that fails.
PLATFORM_API bool WriteMachineClock(const std::string& machineHome, const MachineClockSettings& settings,
                                    std::string* error = nullptr);
// Whether the host's zone database has a readable zone of that name.
PLATFORM_API bool IsKnownTimeZone(const std::string& zone);

// The clock of the running program's machine.
// Now, in seconds and nanoseconds since 1970-01-01 00:00 UTC.
PLATFORM_API void MachineClockNow(int64_t& seconds, int64_t& nanoseconds);
// The machine's local time now, to the second (COleDateTime::GetCurrentTime),
// and its zone's offset from UTC at that moment, in seconds east.
PLATFORM_API COleDateTime LocalTimeNow(int32_t& utcOffsetSeconds);
// The machine's zone at an instant (seconds since 1970): its offset from UTC
// in seconds east, and its abbreviation ("PDT").
PLATFORM_API int32_t MachineUtcOffset(int64_t unixSeconds, std::string* abbreviation = nullptr);
// A time the host's file system keeps (seconds and nanoseconds since 1970)
// as the machine states it of its files, and back.
PLATFORM_API FILETIME MachineFileTime(int64_t hostSeconds, int64_t hostNanoseconds);
PLATFORM_API void HostTimeOfMachineFileTime(const FILETIME& time, int64_t& hostSeconds, int64_t& hostNanoseconds);

}  // namespace platform
