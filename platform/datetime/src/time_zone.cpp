#include "time_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "civil_days.h"
#include "platform/byte_codec.h"

namespace platform::detail {
namespace {

// A TZif file (RFC 8536), all numbers big-endian:
//    0  4   "TZif"
//    4  1   version: 0, '2', '3' or '4'
//    5  15  unused
//   20  6 x u32  isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
// then the data block: timecnt transition times (i32; i64 in the second
// block), timecnt type indices (u8), typecnt local time types {i32 UTC
// offset, u8 daylight-saving flag, u8 index of the abbreviation}, charcnt
// bytes of NUL-terminated abbreviations, leapcnt leap-second records (8 or
// 12 bytes), isstdcnt and isutcnt indicator bytes. A version 2 or later file
// repeats header and block with 64-bit times and ends with "\n" rule "\n".
constexpr char kMagic[] = "TZif";
constexpr size_t kUnusedBytes = 15;
constexpr uint32_t kMaxTransitions = 1u << 16;
constexpr uint32_t kMaxTypes = 256;  // a type index is one byte
constexpr uint32_t kMaxChars = 1024;
constexpr uint32_t kMaxLeapSeconds = 1u << 12;
constexpr size_t kMaxFooter = 256;
// Zone files are a few kilobytes; anything far larger is not one.
constexpr off_t kMaxZoneFile = 256 * 1024;
// The UTC offsets a zone may state (RFC 8536: -89999 .. 93599 seconds).
constexpr int32_t kMinUtcOffset = -89999;
constexpr int32_t kMaxUtcOffset = 93599;

struct Counts {
  uint32_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
};

bool readU32(ByteReader& reader, uint32_t& value) {
  std::span<const uint8_t> bytes;
  if (!reader.GetRaw(4, bytes)) return false;
  value = LoadU32BigEndian(bytes.data());
  return true;
}

bool readHeader(ByteReader& reader, uint8_t& version, Counts& counts) {
  std::span<const uint8_t> magic;
  std::span<const uint8_t> unused;
  if (!reader.GetRaw(4, magic) || !std::equal(magic.begin(), magic.end(), kMagic) || !reader.GetU8(version) ||
      !reader.GetRaw(kUnusedBytes, unused)) {
    return false;
  }
  if (version != 0 && (version < '2' || version > '4')) return false;
  return readU32(reader, counts.isut) && readU32(reader, counts.isstd) && readU32(reader, counts.leap) &&
         readU32(reader, counts.time) && readU32(reader, counts.type) && readU32(reader, counts.chars) &&
         counts.type >= 1 && counts.type <= kMaxTypes && counts.chars >= 1 && counts.chars <= kMaxChars &&
         counts.time <= kMaxTransitions && counts.leap <= kMaxLeapSeconds &&
         (counts.isut == 0 || counts.isut == counts.type) && (counts.isstd == 0 || counts.isstd == counts.type);
}

size_t blockLength(const Counts& c, size_t timeSize) {
  return c.time * timeSize + c.time + c.type * 6 + c.chars + c.leap * (timeSize + 4) + c.isstd + c.isut;
}

// Parses `text` as a signed number of hours with optional minutes and
// seconds ("-3:30", "167"): false unless the whole of it is one.
bool parseClock(std::string_view& text, int maxHours, int32_t& seconds) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int32_t parts[3] = {0, 0, 0};
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (text.empty() || text[0] != ':') break;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    int32_t value = 0;
    while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') {
      value = value * 10 + (text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || (part > 0 && value > 59)) return false;
    parts[part] = value;
    text.remove_prefix(digits);
  }
  if (parts[0] > maxHours) return false;
  seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
  if (negative) seconds = -seconds;
  return true;
}

// A zone abbreviation: three or more letters, or "<...>" of letters, digits,
// '+' and '-'.
bool parseAbbreviation(std::string_view& text, std::string& name) {
  size_t length = 0;
  if (!text.empty() && text[0] == '<') {
    const size_t close = text.find('>');
    if (close == std::string_view::npos || close < 4) return false;
    for (size_t i = 1; i < close; ++i) {
      const char c = text[i];
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') return false;
    }
    name = std::string(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    return true;
  }
  while (length < text.size() && std::isalpha(static_cast<unsigned char>(text[length]))) ++length;
  if (length < 3) return false;
  name = std::string(text.substr(0, length));
  text.remove_prefix(length);
  return true;
}

}  // namespace

// ---- POSIX TZ rules -------------------------------------------------------------------

bool PosixZoneRule::Parse(std::string_view text) {
  PosixZoneRule rule;
  int32_t stdWest = 0;
  if (!parseAbbreviation(text, rule.m_std.abbreviation) || !parseClock(text, 24, stdWest)) return false;
  // The rule states hours west of UTC: "PST8" is UTC-8.
  rule.m_std.utcOffset = -stdWest;
  if (!text.empty()) {
    ZoneOffset dst;
    dst.dst = true;
    if (!parseAbbreviation(text, dst.abbreviation)) return false;
    dst.utcOffset = rule.m_std.utcOffset + 3600;
    if (!text.empty() && text[0] != ',') {
      int32_t dstWest = 0;
      if (!parseClock(text, 24, dstWest)) return false;
      dst.utcOffset = -dstWest;
    }
    rule.m_dst = dst;
    // Without changes the rule is the one POSIX leaves to the system; the
    // usual North American one.
    rule.m_start = Change{'M', 3, 2, 0, 0, 7200};
    rule.m_end = Change{'M', 11, 1, 0, 0, 7200};
    if (!text.empty()) {
      auto parseChange = [&text](Change& change) {
        if (text.empty() || text[0] != ',') return false;
        text.remove_prefix(1);
        change = Change{};
        const auto number = [&text](int& value, int most) {
          size_t digits = 0;
          value = 0;
          while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + (text[digits] - '0');
            ++digits;
          }
          text.remove_prefix(digits);
          return digits > 0 && value <= most;
        };
        if (!text.empty() && text[0] == 'M') {
          text.remove_prefix(1);
          if (!number(change.month, 12) || change.month < 1 || text.empty() || text[0] != '.') return false;
          text.remove_prefix(1);
          if (!number(change.week, 5) || change.week < 1 || text.empty() || text[0] != '.') return false;
          text.remove_prefix(1);
          if (!number(change.weekday, 6)) return false;
        } else if (!text.empty() && text[0] == 'J') {
          text.remove_prefix(1);
          change.form = 'J';
          if (!number(change.day, 365) || change.day < 1) return false;
        } else {
          change.form = 'n';
          if (!number(change.day, 365)) return false;
        }
        if (!text.empty() && text[0] == '/') {
          text.remove_prefix(1);
          if (!parseClock(text, 167, change.time)) return false;
        }
        return true;
      };
      if (!parseChange(rule.m_start) || !parseChange(rule.m_end)) return false;
    }
  }
  if (!text.empty()) return false;
  *this = std::move(rule);
  return true;
}

int64_t PosixZoneRule::ChangeInstant(const Change& change, int64_t year, int32_t offsetBefore) const {
  const int64_t firstOfYear = DaysFromCivil(year, 1, 1);
  int64_t day = 0;
  switch (change.form) {
    case 'J':
      day = firstOfYear + change.day - 1 + (IsLeapYear(year) && change.day >= 60 ? 1 : 0);
      break;
    case 'n':
      day = firstOfYear + change.day;
      break;
    default: {
      const int64_t firstOfMonth = DaysFromCivil(year, change.month, 1);
      int dayOfMonth = 1 + (change.weekday - WeekdayOfDays(firstOfMonth) + 7) % 7 + (change.week - 1) * 7;
      while (dayOfMonth > DaysInMonth(year, change.month)) dayOfMonth -= 7;
      day = firstOfMonth + dayOfMonth - 1;
      break;
    }
  }
  return day * 86400 + change.time - offsetBefore;
}

ZoneOffset PosixZoneRule::OffsetAt(int64_t unixSeconds) const {
  if (!m_dst) return m_std;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(FloorDiv(unixSeconds + m_std.utcOffset, 86400), year, month, day);
  const int64_t start = ChangeInstant(m_start, year, m_std.utcOffset);
  const int64_t end = ChangeInstant(m_end, year, m_dst->utcOffset);
  // North of the equator summer lies inside the year; south of it, across
  // the year's end.
  const bool inDst = start < end ? (unixSeconds >= start && unixSeconds < end)
                                 : !(unixSeconds >= end && unixSeconds < start);
  return inDst ? *m_dst : m_std;
}

// ---- Zone files -----------------------------------------------------------------------

bool TimeZoneRules::Parse(std::span<const uint8_t> bytes) {
  ByteReader reader(bytes);
  uint8_t version = 0;
  Counts counts;
  if (!readHeader(reader, version, counts)) return false;
  size_t timeSize = 4;
  if (version != 0) {
    // The first block, with 32-bit times, is for readers of version 1.
    std::span<const uint8_t> skipped;
    if (!reader.GetRaw(blockLength(counts, 4), skipped)) return false;
    uint8_t second = 0;
    if (!readHeader(reader, second, counts) || second != version) return false;
    timeSize = 8;
  }
  std::span<const uint8_t> times, indices, types, chars, rest;
  if (!reader.GetRaw(counts.time * timeSize, times) || !reader.GetRaw(counts.time, indices) ||
      !reader.GetRaw(counts.type * 6, types) || !reader.GetRaw(counts.chars, chars) ||
      !reader.GetRaw(counts.leap * (timeSize + 4) + counts.isstd + counts.isut, rest)) {
    return false;
  }
  TimeZoneRules rules;
  for (uint32_t i = 0; i < counts.time; ++i) {
    const uint8_t* at = times.data() + i * timeSize;
    const int64_t when = timeSize == 8 ? static_cast<int64_t>(LoadU64BigEndian(at))
                                       : static_cast<int32_t>(LoadU32BigEndian(at));
    if (!rules.m_transitions.empty() && when <= rules.m_transitions.back()) return false;
    if (indices[i] >= counts.type) return false;
    rules.m_transitions.push_back(when);
    rules.m_transitionTypes.push_back(indices[i]);
  }
  for (uint32_t i = 0; i < counts.type; ++i) {
    const uint8_t* at = types.data() + i * 6;
    ZoneOffset type;
    type.utcOffset = static_cast<int32_t>(LoadU32BigEndian(at));
    const uint8_t dst = at[4];
    const uint8_t name = at[5];
    if (type.utcOffset < kMinUtcOffset || type.utcOffset > kMaxUtcOffset || dst > 1 || name >= counts.chars) {
      return false;
    }
    const auto end = std::find(chars.begin() + name, chars.end(), uint8_t{0});
    if (end == chars.end()) return false;
    type.dst = dst == 1;
    type.abbreviation.assign(chars.begin() + name, end);
    rules.m_types.push_back(std::move(type));
  }
  if (version != 0) {
    // "\n" rule "\n": an empty rule says nothing of the time after the last
    // transition, and a rule this reader does not know is passed over.
    const size_t left = std::min(reader.Remaining(), kMaxFooter);
    std::span<const uint8_t> footer;
    if (!reader.GetRaw(left, footer) || footer.empty() || footer[0] != '\n') return false;
    const auto close = std::find(footer.begin() + 1, footer.end(), uint8_t{'\n'});
    if (close == footer.end()) return false;
    const std::string text(footer.begin() + 1, close);
    if (PosixZoneRule rule; !text.empty() && rule.Parse(text)) rules.m_rule = std::move(rule);
  }
  *this = std::move(rules);
  return true;
}

ZoneOffset TimeZoneRules::OffsetAt(int64_t unixSeconds) const {
  if (m_transitions.empty()) return m_rule ? m_rule->OffsetAt(unixSeconds) : m_types.front();
  // Before the first transition the first type holds.
  if (unixSeconds < m_transitions.front()) return m_types.front();
  if (unixSeconds > m_transitions.back() && m_rule) return m_rule->OffsetAt(unixSeconds);
  const auto next = std::upper_bound(m_transitions.begin(), m_transitions.end(), unixSeconds);
  return m_types[m_transitionTypes[static_cast<size_t>(next - m_transitions.begin()) - 1]];
}

bool IsZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
  char previous = 0;
  for (const char c : name) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+' || c == '/';
    if (!ok || (c == '/' && previous == '/')) return false;
    previous = c;
  }
  return true;
}

std::shared_ptr<const TimeZoneRules> LoadTimeZone(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const TimeZoneRules>> loaded;
  if (!IsZoneName(name)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = loaded.find(name); found != loaded.end()) return found->second;
  const char* folder = std::getenv("TZDIR");
  const std::string path = std::string(folder != nullptr && folder[0] == '/' ? folder : "/usr/share/zoneinfo") + "/" + name;
  std::shared_ptr<const TimeZoneRules> rules;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxZoneFile) {
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    auto parsed = std::make_shared<TimeZoneRules>();
    if (got == bytes.size() && parsed->Parse(bytes)) rules = std::move(parsed);
  }
  if (fd >= 0) ::close(fd);
  // Kept also when there is none: a clock set to an unknown zone is asked
  // at every reading.
  loaded.emplace(name, rules);
  return rules;
}

}  // namespace platform::detail
