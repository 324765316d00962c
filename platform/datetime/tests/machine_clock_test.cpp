// Each machine's clock: its zone and its offset from the host's clock, read
// by every date function of the layer for the running program's machine.

#include "platform/machine_clock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/datetime.h"
#include "platform/machine.h"
#include "platform/testing/machines.h"

namespace platform {
namespace {

// Whole seconds since 1970 from the C library clock, used as the host's time that a machine's
// clock offset is measured from.
int64_t HostNow() { return static_cast<int64_t>(std::time(nullptr)); }

// Keeps only the whole Unix seconds that UnixFromFileTime yields and drops the nanoseconds, so
// readings taken a moment apart compare with a tolerance in seconds.
int64_t SecondsOf(const FILETIME& ft) {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  UnixFromFileTime(ft, seconds, nanoseconds);
  return seconds;
}

// Goes through FILETIME so that both kinds of reading reach seconds by one path; a failed
// conversion counts as a non-fatal test failure.
int64_t SecondsOf(const SYSTEMTIME& st) {
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return SecondsOf(ft);
}

// The braces follow SYSTEMTIME's field order: year, month, day of week (0), day, hour, minute,
// second, milliseconds (0).
FILETIME UtcAt(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s = 0) {
  const SYSTEMTIME st{y, mo, 0, d, h, mi, s, 0};
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return ft;
}

// TearDown puts the process back on the desktop machine before the base teardown, so a test that
// switched to the handheld does not leave later tests on it.
class MachineClockTest : public testing::TempMachines {
 protected:
  void TearDown() override {
    SetProcessMachine(Machine::Desktop);
    TempMachines::TearDown();
  }
  // Writes raw text as the machine's clock file under the given home, and stops the test at once
  // if the write fails.
  void writeClockFile(const std::string& home, const std::string& text) {
    ASSERT_TRUE(writeHost(home + "/" + kMachineClockFile, text));
  }
};

TEST_F(MachineClockTest, AZoneGivesItsOffsetAtEachInstantBothWays) {
  struct Case {
    const char* zone;
    FILETIME utc;
    int32_t offset;
    const char* name;
  };
  // Kolkata's 19800 seconds is 5 h 30 min, a zone that is not a whole number of hours from UTC.
  const Case kCases[] = {
      {"America/Los_Angeles", UtcAt(2006, 1, 15, 12, 0), -8 * 3600, "PST"},
      {"America/Los_Angeles", UtcAt(2006, 7, 15, 12, 0), -7 * 3600, "PDT"},
      {"America/Los_Angeles", UtcAt(2100, 7, 1, 12, 0), -7 * 3600, "PDT"},  // past the listed changes: the rule
      // The end of summer time: at 09:00 UTC the clocks go from 01:59:59 back to 01:00.
      {"America/Los_Angeles", UtcAt(2023, 11, 5, 8, 59, 59), -7 * 3600, "PDT"},
      {"America/Los_Angeles", UtcAt(2023, 11, 5, 9, 0, 0), -8 * 3600, "PST"},
      {"Europe/Berlin", UtcAt(2006, 7, 15, 12, 0), 2 * 3600, "CEST"},
      {"Australia/Sydney", UtcAt(2024, 1, 15, 12, 0), 11 * 3600, "AEDT"},
      {"Australia/Sydney", UtcAt(2024, 7, 15, 12, 0), 10 * 3600, "AEST"},
      {"Asia/Kolkata", UtcAt(2024, 7, 15, 12, 0), 19800, "IST"},
      {"UTC", UtcAt(2024, 7, 15, 12, 0), 0, "UTC"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.zone);
    // Offset 0 keeps the clock offset out of the way, so only the zone decides the readings.
    testing::SetMachineClock(m_home, c.zone, 0);
    std::string name;
    EXPECT_EQ(MachineUtcOffset(SecondsOf(c.utc), &name), c.offset);
    EXPECT_EQ(name, c.name);
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&c.utc, &local));
    // Worked example: 12:00 UTC on 15 January in Los Angeles is 04:00 local, and 4 h - 12 h gives
    // -28800, the PST offset.
    EXPECT_EQ(SecondsOf(local) - SecondsOf(c.utc), c.offset);
    FILETIME back;
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    // 01:30 is read twice on the day summer time ends; the first instant is taken.
    if (SecondsOf(c.utc) != SecondsOf(UtcAt(2023, 11, 5, 9, 0, 0))) {
      EXPECT_EQ(back.Value(), c.utc.Value());
    }
  }
}

TEST_F(MachineClockTest, EveryReadingOfTheTimeFollowsTheMachinesZoneAndOffset) {
  // An offset of -900 puts this machine's clock 15 minutes behind the host's, so every UTC reading
  // should be host - 900.
  testing::SetMachineClock(m_home, "America/Los_Angeles", -900);
  const int64_t host = HostNow();
  const int64_t expectedUtc = host - 900;
  // The zone is taken at the machine's instant rather than the host's, and either Pacific offset
  // is accepted because the season is not fixed.
  const int64_t zone = MachineUtcOffset(expectedUtc);
  EXPECT_TRUE(zone == -7 * 3600 || zone == -8 * 3600);

  SYSTEMTIME utc;
  GetSystemTime(utc);
  SYSTEMTIME local;
  GetLocalTime(local);
  FILETIME asFileTime;
  GetSystemTimeAsFileTime(&asFileTime);
  int64_t seconds = 0, nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  const COleDateTime now = COleDateTime::GetCurrentTime();
  SYSTEMTIME nowFields;
  ASSERT_TRUE(now.GetAsSystemTime(nowFields));
  // A few readings a moment apart: allow two seconds.
  EXPECT_NEAR(SecondsOf(utc), expectedUtc, 2);
  EXPECT_NEAR(SecondsOf(asFileTime), expectedUtc, 2);
  EXPECT_NEAR(seconds, expectedUtc, 2);
  // Local readings add the zone to the already shifted instant: host - 900 + zone.
  EXPECT_NEAR(SecondsOf(local), expectedUtc + zone, 2);
  EXPECT_NEAR(SecondsOf(nowFields), expectedUtc + zone, 2);
  // A time_t is an instant: the zone applies, the offset does not.
  SYSTEMTIME ofHost;
  ASSERT_TRUE(COleDateTime(static_cast<time_t>(host)).GetAsSystemTime(ofHost));
  // The host's own time_t is converted unshifted, so the fields equal host + zone with no -900.
  EXPECT_EQ(SecondsOf(ofHost), host + MachineUtcOffset(host));
}

TEST_F(MachineClockTest, EachMachineReadsItsOwnClockAndAChangeIsSeenAtTheNextReading) {
  testing::SetMachineClock(m_home, "Europe/Berlin", 0);
  testing::SetMachineClock(m_deviceHome, "America/Los_Angeles", -15 * 60);
  const int64_t host = HostNow();

  SetProcessMachine(Machine::Desktop);
  SYSTEMTIME desktop;
  GetSystemTime(desktop);
  const int32_t desktopZone = MachineUtcOffset(host);
  SetProcessMachine(Machine::Handheld);
  SYSTEMTIME handheld;
  GetSystemTime(handheld);
  const int32_t handheldZone = MachineUtcOffset(host);
  // Both readings are UTC, so the zones cancel and only the 15-minute offset separates them.
  EXPECT_NEAR(SecondsOf(desktop) - SecondsOf(handheld), 15 * 60, 2);
  // Berlin lies 8 or 9 hours east of Los Angeles, whatever the season.
  EXPECT_GE(desktopZone - handheldZone, 8 * 3600);
  EXPECT_LE(desktopZone - handheldZone, 9 * 3600);

  // The handheld flies east and sets its clock right: the next reading,
  // in the same program, has it.
  testing::SetMachineClock(m_deviceHome, "Europe/Berlin", 0);
  // The clock file is read again at this reading: the handheld now matches the host's UTC and
  // takes Berlin's offset, with nothing restarted.
  GetSystemTime(handheld);
  EXPECT_NEAR(SecondsOf(handheld), HostNow(), 2);
  EXPECT_EQ(MachineUtcOffset(host), desktopZone);
  // The host's zone again: no clock file is left behind.
  testing::SetMachineClock(m_deviceHome, "", 0);
  EXPECT_FALSE(hostExists(m_deviceHome + "/" + kMachineClockFile));
  struct tm hostLocal {};
  const time_t t = static_cast<time_t>(host);
  ASSERT_NE(localtime_r(&t, &hostLocal), nullptr);
  // With no clock file the zone comes from the host's local zone, as localtime_r reports it in
  // tm_gmtoff.
  EXPECT_EQ(MachineUtcOffset(host), hostLocal.tm_gmtoff);
}

TEST_F(MachineClockTest, ClockFilesAreReadStrictlyAndWrittenOnlyWithKnownSettings) {
  struct Case {
    const char* text;
    bool read;
    const char* zone;
    int64_t offset;
  };
  // Accepted: comment lines, CRLF ends, blank lines, an empty zone, a signed "+60" and a last line
  // without a newline. Refused: trailing words, an offset beyond the limit, a path for a zone, a
  // line without '=', an unknown key and an empty offset.
  const Case kCases[] = {
      {"zone=Europe/Berlin\noffset=-900\n", true, "Europe/Berlin", -900},
      {"# the handheld's clock\r\n\r\nzone=\noffset=+60", true, "", 60},
      {"", true, "", 0},
      {"offset=12 minutes\n", false, "", 0},
      {"offset=999999999999\n", false, "", 0},
      {"zone=../../etc/passwd\n", false, "", 0},
      {"zone Europe/Berlin\n", false, "", 0},
      {"colour=blue\n", false, "", 0},
      {"offset=\n", false, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    writeClockFile(m_home, c.text);
    // The settings start with values no case expects, which shows that a read resets both fields
    // to an empty zone and 0 on failure, and that missing keys default the same way on success.
    MachineClockSettings settings{"Asia/Tokyo", 7};
    std::string error;
    EXPECT_EQ(ReadMachineClock(m_home, settings, &error), c.read);
    EXPECT_EQ(settings.zone, c.zone);
    EXPECT_EQ(settings.offsetSeconds, c.offset);
    EXPECT_EQ(error.empty(), c.read);
  }
  // A file that is no clock file leaves the machine with the host's clock.
  writeClockFile(m_home, "offset=3600\nzone=Mars\nbroken");
  int64_t seconds = 0, nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  // Because the file is refused as a whole, its 3600 offset is not applied and the machine follows
  // the host.
  EXPECT_NEAR(seconds, HostNow(), 2);
  // Too large to be one.
  writeClockFile(m_home, "# " + std::string(5000, 'x') + "\n");
  MachineClockSettings settings;
  // The single comment line would parse if it were shorter, so the file is refused on size alone.
  EXPECT_FALSE(ReadMachineClock(m_home, settings));

  struct Refused {
    MachineClockSettings settings;
    std::string home;
  };
  const Refused kRefused[] = {
      {{"Mars/Olympus_Mons", 0}, m_home},
      {{"../../etc/passwd", 0}, m_home},
      {{"", kMaxClockOffsetSeconds + 1}, m_home},
      {{"", -kMaxClockOffsetSeconds - 1}, m_home},
      {{"UTC", 0}, m_base + "/no-such-machine"},
  };
  // A known file is written first, so each refusal can be shown to leave it byte for byte as it
  // was, including the case that names another home.
  writeClockFile(m_home, "zone=UTC\n");
  for (const Refused& r : kRefused) {
    SCOPED_TRACE(r.settings.zone);
    std::string error;
    EXPECT_FALSE(WriteMachineClock(r.home, r.settings, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readHost(m_home + "/" + kMachineClockFile), "zone=UTC\n");
  }
  // Exactly -kMaxClockOffsetSeconds is written and read back, so the limit is inclusive; one
  // second past it was refused above.
  ASSERT_TRUE(WriteMachineClock(m_home, MachineClockSettings{"Asia/Tokyo", -kMaxClockOffsetSeconds}));
  ASSERT_TRUE(ReadMachineClock(m_home, settings));
  EXPECT_EQ(settings.zone, "Asia/Tokyo");
  EXPECT_EQ(settings.offsetSeconds, -kMaxClockOffsetSeconds);
}

}  // namespace
}  // namespace platform
