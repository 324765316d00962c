#pragma once
// A time zone's rules, read from the host's zone database (the compiled
// "TZif" files of /usr/share/zoneinfo, RFC 8536), so that a machine's zone
// is one of its own settings rather than the process's TZ: both machines'
// programs may run in one process, and the host's zone is the process's.
//
// A TZif file lists the zone's transitions (instants in Unix seconds, each
// naming one of its local time types: offset from UTC, daylight-saving flag,
// abbreviation) and ends with a POSIX TZ rule ("PST8PDT,M3.2.0,M11.1.0")
// for the instants after its last transition. Everything read is outside
// bytes: every count is checked against what the file holds, every index
// against its table, and a file that breaks a rule is refused whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

// The local time in force at an instant.
struct ZoneOffset {
  int32_t utcOffset = 0;  // seconds east of UTC
  bool dst = false;
  std::string abbreviation;
};

// A POSIX TZ rule: a standard time and, optionally, a daylight-saving time
// with the two yearly changes between them.
class PosixZoneRule {
 public:
  // False for a text that is not such a rule (nothing is kept then).
  bool Parse(std::string_view text);
  ZoneOffset OffsetAt(int64_t unixSeconds) const;

 private:
  // A yearly change: "Jn" (day 1..365, 29 February never counted), "n"
  // (day 0..365) or "Mm.w.d" (weekday d of week w of month m, week 5 the
  // last), at `time` seconds of local time (may be negative or past 24 h).
  struct Change {
    char form = 'M';
    int month = 0, week = 0, weekday = 0, day = 0;
    int32_t time = 7200;
  };
  // The instant (Unix seconds) of a change in a year, given the offset in
  // force before it.
  int64_t ChangeInstant(const Change& change, int64_t year, int32_t offsetBefore) const;

  ZoneOffset m_std;
  std::optional<ZoneOffset> m_dst;
  Change m_start, m_end;
};

class TimeZoneRules {
 public:
  // Reads a TZif file's bytes; false (nothing kept) when they are damaged.
  bool Parse(std::span<const uint8_t> bytes);
  ZoneOffset OffsetAt(int64_t unixSeconds) const;

 private:
  std::vector<int64_t> m_transitions;    // ascending
  std::vector<uint8_t> m_transitionTypes;  // index into m_types, one per transition
  std::vector<ZoneOffset> m_types;
  std::optional<PosixZoneRule> m_rule;   // after the last transition
};

// A zone name as the zone database names its zones ("Europe/Berlin", "UTC",
// "Etc/GMT+5"): letters, digits, '_', '-', '+' and '/' between non-empty
// components, never "." or ".." as a component, at most 255 bytes.
bool IsZoneName(std::string_view name);

// The rules of a named zone, read once per process; null when the name is
// not a zone name or the zone database has no readable zone by that name.
std::shared_ptr<const TimeZoneRules> LoadTimeZone(const std::string& name);

}  // namespace platform::detail
