// The zone rules read from the host's zone database: compiled zone files,
// damaged ones, and the POSIX rules that follow their last transition.

#include "time_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "civil_days.h"

namespace platform::detail {
namespace {

int64_t Unix(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU64(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct LocalType {
  int32_t utcOffset;
  uint8_t dst;
  uint8_t name;  // index into the abbreviations
};

// A small zone file as the zone compiler writes one: a minimal first block
// and the 64-bit block with the transitions, the types, the abbreviations
// and the rule.
struct ZoneFile {
  uint8_t version = '2';
  std::vector<int64_t> times;
  std::vector<uint8_t> indices;
  std::vector<LocalType> types;
  std::string chars;
  uint32_t isstd = 0;
  std::string footer = "\n\n";

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    const auto header = [&](uint32_t time, uint32_t type, uint32_t charCount, uint32_t std) {
      out.insert(out.end(), {'T', 'Z', 'i', 'f', version});
      out.insert(out.end(), 15, 0);
      PutU32(out, 0);          // isutcnt
      PutU32(out, std);        // isstdcnt
      PutU32(out, 0);          // leapcnt
      PutU32(out, time);
      PutU32(out, type);
      PutU32(out, charCount);
    };
    header(0, 1, 1, 0);
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0});  // one type, one NUL
    header(static_cast<uint32_t>(times.size()), static_cast<uint32_t>(types.size()),
           static_cast<uint32_t>(chars.size()), isstd);
    for (const int64_t t : times) PutU64(out, static_cast<uint64_t>(t));
    out.insert(out.end(), indices.begin(), indices.end());
    for (const LocalType& t : types) {
      PutU32(out, static_cast<uint32_t>(t.utcOffset));
      out.push_back(t.dst);
      out.push_back(t.name);
    }
    out.insert(out.end(), chars.begin(), chars.end());
    out.insert(out.end(), std::min<uint32_t>(isstd, 4096), 0);
    out.insert(out.end(), footer.begin(), footer.end());
    return out;
  }
};

// Pacific time: standard until 2006-04-02, summer until 2006-10-29, and
// the rule after that.
ZoneFile Pacific() {
  ZoneFile zone;
  zone.times = {Unix(2006, 4, 2, 10), Unix(2006, 10, 29, 9)};
  zone.indices = {1, 0};
  zone.types = {{-28800, 0, 0}, {-25200, 1, 4}};
  zone.chars = std::string("PST\0PDT\0", 8);
  zone.footer = "\nPST8PDT,M3.2.0,M11.1.0\n";
  return zone;
}

TEST(TimeZoneRulesTest, ZoneFileGivesTheOffsetOfEachInstant) {
  TimeZoneRules rules;
  const std::vector<uint8_t> bytes = Pacific().Bytes();
  ASSERT_TRUE(rules.Parse(bytes));
  struct Case {
    int64_t when;
    int32_t offset;
    const char* name;
  };
  const Case kCases[] = {
      {Unix(1990, 1, 1), -28800, "PST"},                // before the first transition: the first type
      {Unix(2006, 4, 2, 9, 59, 59), -28800, "PST"},     // a second before the change
      {Unix(2006, 4, 2, 10), -25200, "PDT"},            // at the change
      {Unix(2006, 10, 29, 8, 59, 59), -25200, "PDT"},
      {Unix(2006, 10, 29, 9), -28800, "PST"},           // the last transition
      {Unix(2030, 7, 1), -25200, "PDT"},                // after it: the rule
      {Unix(2030, 1, 1), -28800, "PST"},
      {Unix(2030, 3, 10, 10), -25200, "PDT"},           // the rule's change, second Sunday of March
      {Unix(2030, 11, 3, 8, 59, 59), -25200, "PDT"},    // first Sunday of November, 02:00 local
      {Unix(2030, 11, 3, 9), -28800, "PST"},
  };
  for (const Case& c : kCases) {
    const ZoneOffset offset = rules.OffsetAt(c.when);
    EXPECT_EQ(offset.utcOffset, c.offset) << c.when;
    EXPECT_EQ(offset.abbreviation, c.name) << c.when;
    EXPECT_EQ(offset.dst, c.offset == -25200) << c.when;
  }

  // Without a rule the last transition's type holds for good.
  ZoneFile ruleless = Pacific();
  ruleless.footer = "\n\n";
  ASSERT_TRUE(rules.Parse(ruleless.Bytes()));
  EXPECT_EQ(rules.OffsetAt(Unix(2030, 7, 1)).utcOffset, -28800);
  // A version 1 file has no 64-bit block and no rule.
  ZoneFile first = Pacific();
  first.version = 0;
  std::vector<uint8_t> v1 = {'T', 'Z', 'i', 'f', 0};
  v1.insert(v1.end(), 15, 0);
  for (const uint32_t count : {0u, 0u, 0u, 1u, 2u, 8u}) PutU32(v1, count);
  PutU32(v1, static_cast<uint32_t>(Unix(2006, 4, 2, 10)));
  v1.push_back(1);
  for (const LocalType& t : first.types) {
    PutU32(v1, static_cast<uint32_t>(t.utcOffset));
    v1.push_back(t.dst);
    v1.push_back(t.name);
  }
  v1.insert(v1.end(), first.chars.begin(), first.chars.end());
  ASSERT_TRUE(rules.Parse(v1));
  EXPECT_EQ(rules.OffsetAt(Unix(2030, 1, 1)).utcOffset, -25200);
}

TEST(TimeZoneRulesTest, DamagedZoneFilesAreRefusedWhole) {
  struct Case {
    const char* what;
    ZoneFile zone;
    size_t cut = 0;  // bytes taken off the end
  };
  std::vector<Case> cases;
  const auto damaged = [&](const char* what, auto&& change, size_t cut = 0) {
    Case c{what, Pacific(), cut};
    change(c.zone);
    cases.push_back(c);
  };
  damaged("a version no reader knows", [](ZoneFile& z) { z.version = '9'; });
  damaged("a type index beyond the types", [](ZoneFile& z) { z.indices[1] = 2; });
  damaged("transitions out of order", [](ZoneFile& z) { std::swap(z.times[0], z.times[1]); });
  damaged("an abbreviation beyond the names", [](ZoneFile& z) { z.types[1].name = 8; });
  damaged("names without their NUL", [](ZoneFile& z) { z.chars = "PST\0PDT"; z.types[1].name = 4; });
  damaged("an offset no zone has", [](ZoneFile& z) { z.types[0].utcOffset = 200000; });
  damaged("a daylight flag other than 0 or 1", [](ZoneFile& z) { z.types[0].dst = 2; });
  damaged("indicators that do not match the types", [](ZoneFile& z) { z.isstd = 1; });
  damaged("no types at all", [](ZoneFile& z) {
    z.types.clear();
    z.times.clear();
    z.indices.clear();
  });
  damaged("a rule without its last newline", [](ZoneFile& z) { z.footer = "\nPST8PDT"; });
  damaged("cut in the transitions", [](ZoneFile&) {}, 40);
  damaged("cut in the header", [](ZoneFile&) {}, 100);

  const std::vector<uint8_t> good = Pacific().Bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = c.zone.Bytes();
    if (c.cut > 0) bytes.resize(bytes.size() - std::min(c.cut, bytes.size()));
    TimeZoneRules rules;
    ASSERT_TRUE(rules.Parse(good));
    EXPECT_FALSE(rules.Parse(bytes));
    // A refused file leaves the rules read before.
    EXPECT_EQ(rules.OffsetAt(Unix(2006, 7, 1)).utcOffset, -25200);
  }
  // A count larger than the file is refused before anything is read.
  std::vector<uint8_t> huge = good;
  huge[20 + 44 + 7 + 12] = 0x7F;  // the second block's timecnt, high byte
  TimeZoneRules rules;
  EXPECT_FALSE(rules.Parse(huge));
}

TEST(PosixZoneRuleTest, RulesOfBothHemispheresAndTheirForms) {
  struct Case {
    const char* rule;
    int64_t when;
    int32_t offset;
  };
  const Case kCases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", Unix(2030, 3, 31, 0, 59, 59), 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Unix(2030, 3, 31, 1), 7200},       // last Sunday of March, 01:00 UTC
      {"CET-1CEST,M3.5.0,M10.5.0/3", Unix(2030, 10, 27, 0, 59, 59), 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Unix(2030, 10, 27, 1), 3600},      // back at 03:00 summer time
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Unix(2030, 1, 15), 39600},        // summer across the year's end
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Unix(2030, 7, 15), 36000},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Unix(2030, 12, 31, 23), 39600},
      {"<+0530>-5:30", Unix(2030, 7, 1), 19800},                          // a quoted name, minutes
      {"<-03>3", Unix(2030, 7, 1), -10800},
      {"EST5EDT", Unix(2030, 7, 1), -14400},                              // no changes given: the usual ones
      {"EST5EDT", Unix(2030, 1, 1), -18000},
      {"XST3XDT2,J60/0,J300/0", Unix(2030, 3, 1, 3), -7200},             // day 60 is 1 March, leap year or not
      {"XST3XDT2,J60/0,J300/0", Unix(2030, 2, 28, 23), -10800},
      {"XST3XDT2,59/0,300/0", Unix(2032, 2, 29, 3), -7200},              // day 59 counts 29 February
      // Change times before and past their day: 23:00 on 9 March, 02:00 on 4 November.
      {"XST3XDT,M3.2.0/-1,M11.1.0/26", Unix(2030, 3, 10, 1, 59, 59), -10800},
      {"XST3XDT,M3.2.0/-1,M11.1.0/26", Unix(2030, 3, 10, 2), -7200},
      {"XST3XDT,M3.2.0/-1,M11.1.0/26", Unix(2030, 11, 4, 3, 59, 59), -7200},
      {"XST3XDT,M3.2.0/-1,M11.1.0/26", Unix(2030, 11, 4, 4), -10800},
  };
  for (const Case& c : kCases) {
    PosixZoneRule rule;
    ASSERT_TRUE(rule.Parse(c.rule)) << c.rule;
    EXPECT_EQ(rule.OffsetAt(c.when).utcOffset, c.offset) << c.rule << " at " << c.when;
  }
  for (const char* bad : {"", "P8", "PST", "PST8PDT,M13.1.0,M11.1.0", "PST8PDT,M3.2.0", "PST8PDT,M3.6.0,M11.1.0",
                          "PST8 ", "<+05", "PST25", "PST8PDT,J0,J300", "PST8PDT,M3.2.0/2:60,M11.1.0"}) {
    PosixZoneRule rule;
    EXPECT_FALSE(rule.Parse(bad)) << bad;
  }
}

TEST(ZoneNameTest, OnlyNamesOfTheZoneDatabaseReachAFile) {
  for (const char* good : {"UTC", "Europe/Berlin", "America/Argentina/Buenos_Aires", "Etc/GMT+5", "Etc/GMT-14"}) {
    EXPECT_TRUE(IsZoneName(good)) << good;
  }
  for (const char* bad : {"", "/etc/passwd", "../etc/passwd", "Europe/../../etc", "Europe//Berlin", "Europe/",
                          "Europe/Berlin ", "Europe\\Berlin"}) {
    EXPECT_FALSE(IsZoneName(bad)) << bad;
    EXPECT_EQ(LoadTimeZone(bad), nullptr) << bad;
  }
  EXPECT_EQ(LoadTimeZone("Mars/Olympus_Mons"), nullptr);
  const auto berlin = LoadTimeZone("Europe/Berlin");
  ASSERT_NE(berlin, nullptr);
  EXPECT_EQ(LoadTimeZone("Europe/Berlin"), berlin);  // read once
}

}  // namespace
}  // namespace platform::detail
