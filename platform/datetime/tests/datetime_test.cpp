/*
 * Checks the date and time layer through its public calls: the DATE form of COleDateTime (days
 * from 1899-12-30 plus a time-of-day fraction), its field getters, validation and rounding, span
 * components and arithmetic, and conversions among SYSTEMTIME, FILETIME, Unix times, variant times
 * and stored values. Known values sit in tables, and each row is checked in both directions where
 * a round trip exists. The local-time fixture sets TZ to a fixed POSIX rule and restores the old
 * value afterwards, so expected offsets do not depend on the host's zone. Error paths are checked
 * through status values, AFX_OLE_DATETIME_ERROR from getters and GetLastError codes.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/error.h"

namespace platform {
namespace {

// One second as a fraction of a day, the unit of the DATE form.
constexpr double kSecond = 1.0 / 86400.0;

// Status is checked first, so a wrong field on an invalid date shows up as a status failure rather
// than as a stray number.
void ExpectFields(const COleDateTime& dt, int y, int mo, int d, int h, int mi, int s,
                  const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(dt.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(dt.GetYear(), y);
  EXPECT_EQ(dt.GetMonth(), mo);
  EXPECT_EQ(dt.GetDay(), d);
  EXPECT_EQ(dt.GetHour(), h);
  EXPECT_EQ(dt.GetMinute(), mi);
  EXPECT_EQ(dt.GetSecond(), s);
}

struct KnownDate {
  int y, mo, d, h, mi, s;
  double dt;
  int dayOfWeek;  // 1 = Sunday
  int dayOfYear;
};

// Day numbers count from 1899-12-30 = 0. Example: 1900-01-01 is 2, February starts at 33 and has
// 28 days, so 1900-03-01 is 61. Below zero the integer part picks the day and the fraction's size
// the time: -2.75 is day -2 (1899-12-28) plus 0.75, 18:00.
constexpr KnownDate kKnownDates[] = {
    {1899, 12, 30, 0, 0, 0, 0.0, 7, 364},
    {1900, 1, 1, 0, 0, 0, 2.0, 2, 1},
    {1900, 3, 1, 0, 0, 0, 61.0, 5, 60},  // 1900 has no 29 February
    {2000, 2, 29, 0, 0, 0, 36585.0, 3, 60},
    {2006, 1, 30, 12, 0, 0, 38747.5, 2, 30},
    {2006, 1, 30, 18, 0, 0, 38747.75, 2, 30},
    {9999, 12, 31, 0, 0, 0, 2958465.0, 6, 365},
    {9999, 12, 31, 23, 59, 59, 2958465.0 + 86399.0 / 86400.0, 6, 365},
    {100, 1, 1, 0, 0, 0, -657434.0, 6, 1},
    // Before day zero the fraction still counts forward from the day's start.
    {1899, 12, 29, 6, 0, 0, -1.25, 6, 363},
    {1899, 12, 28, 18, 0, 0, -2.75, 5, 362},
};

// Each row is built from fields and compared with its DATE value, then read back from that value
// into fields, weekday and day of year.
TEST(COleDateTimeTest, KnownDatesMapToTheirDayNumbersAndBack) {
  for (const KnownDate& k : kKnownDates) {
    const std::string what = std::to_string(k.y) + "-" + std::to_string(k.mo) + "-" +
                             std::to_string(k.d) + " " + std::to_string(k.h);
    COleDateTime built;
    EXPECT_EQ(built.SetDateTime(k.y, k.mo, k.d, k.h, k.mi, k.s), 0) << what;
    EXPECT_NEAR(built.m_dt, k.dt, 1e-9) << what;

    const COleDateTime read(k.dt);
    ExpectFields(read, k.y, k.mo, k.d, k.h, k.mi, k.s, what);
    EXPECT_EQ(read.GetDayOfWeek(), k.dayOfWeek) << what;
    EXPECT_EQ(read.GetDayOfYear(), k.dayOfYear) << what;
  }
}

// SetDate drops the time of day, and SetTime moves the date to day zero, as the two checks show.
TEST(COleDateTimeTest, DefaultIsDayZeroAndSetDateSetTimeFillTheOtherPart) {
  const COleDateTime zero;
  EXPECT_EQ(zero.m_dt, 0.0);
  ExpectFields(zero, 1899, 12, 30, 0, 0, 0, "default");

  COleDateTime dt(2006, 1, 30, 15, 45, 10);
  EXPECT_EQ(dt.SetDate(2004, 2, 29), 0);
  ExpectFields(dt, 2004, 2, 29, 0, 0, 0, "SetDate");
  EXPECT_EQ(dt.SetTime(15, 45, 10), 0);
  ExpectFields(dt, 1899, 12, 30, 15, 45, 10, "SetTime");
}

// Each case starts from a valid date; a failing SetDateTime returns 1, marks the object invalid,
// and its getters and GetAsSystemTime then fail too.
TEST(COleDateTimeTest, OutOfRangeFieldsGiveInvalid) {
  struct Case {
    int y, mo, d, h, mi, s;
  };
  constexpr Case kBad[] = {
      {99, 12, 31, 0, 0, 0},    {10000, 1, 1, 0, 0, 0}, {2006, 0, 1, 0, 0, 0},
      {2006, 13, 1, 0, 0, 0},   {2006, 1, 0, 0, 0, 0},  {2006, 1, 32, 0, 0, 0},
      {2006, 4, 31, 0, 0, 0},   {1900, 2, 29, 0, 0, 0}, {2006, 2, 29, 0, 0, 0},
      {2000, 2, 30, 0, 0, 0},   {2006, 1, 1, 24, 0, 0}, {2006, 1, 1, 0, 60, 0},
      {2006, 1, 1, 0, 0, 60},   {2006, 1, 1, -1, 0, 0}, {2006, 1, 1, 0, -1, 0},
  };
  for (const Case& c : kBad) {
    COleDateTime dt(2006, 1, 30, 0, 0, 0);
    EXPECT_EQ(dt.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), 1)
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid);
    EXPECT_EQ(dt.GetYear(), AFX_OLE_DATETIME_ERROR);
    EXPECT_EQ(dt.GetDayOfWeek(), AFX_OLE_DATETIME_ERROR);
    SYSTEMTIME st;
    EXPECT_FALSE(dt.GetAsSystemTime(st));
  }
  COleDateTime dt;
  EXPECT_EQ(dt.SetTime(24, 0, 0), 1);
  EXPECT_EQ(dt.SetDate(2006, 2, 29), 1);

  // DATE values outside 0100-01-01 .. 9999-12-31 23:59:59 are not dates.
  for (const double bad : {2958466.0, -657435.0, 1e300, std::nan("")}) {
    EXPECT_EQ(COleDateTime(bad).GetStatus(), COleDateTime::invalid) << bad;
  }

  // A null date, like an invalid one, gives the error value from its getters.
  COleDateTime nullDate(38747.0);
  nullDate.SetStatus(COleDateTime::null);
  EXPECT_EQ(nullDate.GetDay(), AFX_OLE_DATETIME_ERROR);
}

// Fields are rounded to the whole second: 0.49 s is dropped, 0.5 s carries through minute, hour,
// day and month.
TEST(COleDateTimeTest, ValuesAreReadToTheNearestSecondHalfRoundingUp) {
  const COleDateTime base(2006, 1, 30, 23, 59, 59);
  ExpectFields(COleDateTime(base.m_dt + 0.49 * kSecond), 2006, 1, 30, 23, 59, 59, "0.49 s");
  // Half a second at the last second of the day carries into the next day and month.
  ExpectFields(COleDateTime(base.m_dt + 0.5 * kSecond), 2006, 1, 31, 0, 0, 0, "0.5 s");
  ExpectFields(COleDateTime(COleDateTime(2006, 12, 31, 23, 59, 59).m_dt + 0.5 * kSecond), 2007, 1,
               1, 0, 0, 0, "year end");
  // Before day zero the fraction is counted forward too: 06:00 less half a second.
  ExpectFields(COleDateTime(-1.25 + 0.5 * kSecond), 1899, 12, 29, 6, 0, 0, "negative");
  // With 0.6 s the moment is 05:59:59.4, which rounds down to 59 seconds.
  ExpectFields(COleDateTime(-1.25 + 0.6 * kSecond), 1899, 12, 29, 5, 59, 59, "negative 0.6");
  // Rounding past the last representable second is out of range.
  EXPECT_EQ(COleDateTime(2958465.0 + 86399.6 * kSecond).GetStatus(), COleDateTime::invalid);
}

// Comparison follows the moment, not the raw double: -1.75 is the smaller number but 18:00 comes
// after 06:00 of the same day.
TEST(COleDateTimeTest, ComparisonFollowsTheMomentAlsoBeforeDayZero) {
  const COleDateTime morning(-1.25);  // 1899-12-29 06:00
  const COleDateTime evening(-1.75);  // 1899-12-29 18:00
  const COleDateTime dayBefore(-2.0);
  const COleDateTime noonDayZero(0.5);
  EXPECT_TRUE(dayBefore < morning);
  EXPECT_TRUE(morning < evening);
  EXPECT_TRUE(evening < noonDayZero);
  EXPECT_TRUE(evening >= morning);
  EXPECT_FALSE(evening <= morning);
  // -0.5 and 0.5 are both noon of day zero.
  EXPECT_TRUE(COleDateTime(-0.5) == noonDayZero);

  // Two invalid dates compare equal whatever fields produced them, and unequal to any valid date.
  COleDateTime bad1(2006, 13, 1, 0, 0, 0);
  COleDateTime bad2(2006, 1, 32, 0, 0, 0);
  EXPECT_TRUE(bad1 == bad2);
  EXPECT_TRUE(bad1 != COleDateTime(0.0));
}

// Each sum is checked in fields, then subtracted back and compared with its start, crossing day,
// month, leap-day and day-zero boundaries.
TEST(COleDateTimeTest, SpanArithmeticCrossesMidnightMonthEndsAndDayZero) {
  struct Case {
    COleDateTime start;
    COleDateTimeSpan span;
    int y, mo, d, h, mi, s;
  };
  const Case kCases[] = {
      {COleDateTime(2006, 1, 30, 23, 30, 0), COleDateTimeSpan(0, 1, 0, 0), 2006, 1, 31, 0, 30, 0},
      {COleDateTime(2006, 1, 31, 23, 0, 0), COleDateTimeSpan(0, 2, 0, 0), 2006, 2, 1, 1, 0, 0},
      {COleDateTime(2000, 2, 28, 12, 0, 0), COleDateTimeSpan(1, 0, 0, 0), 2000, 2, 29, 12, 0, 0},
      {COleDateTime(1900, 2, 28, 12, 0, 0), COleDateTimeSpan(1, 0, 0, 0), 1900, 3, 1, 12, 0, 0},
      {COleDateTime(2006, 3, 1, 0, 0, 10), COleDateTimeSpan(0, 0, 0, -20), 2006, 2, 28, 23, 59, 50},
      {COleDateTime(1899, 12, 30, 3, 0, 0), COleDateTimeSpan(0, -6, 0, 0), 1899, 12, 29, 21, 0, 0},
      {COleDateTime(1899, 12, 29, 21, 0, 0), COleDateTimeSpan(0, 6, 0, 0), 1899, 12, 30, 3, 0, 0},
      {COleDateTime(1899, 12, 28, 6, 0, 0), COleDateTimeSpan(1, 12, 0, 0), 1899, 12, 29, 18, 0, 0},
  };
  for (const Case& c : kCases) {
    const COleDateTime sum = c.start + c.span;
    ExpectFields(sum, c.y, c.mo, c.d, c.h, c.mi, c.s, "operator+");
    COleDateTime back = sum;
    back -= c.span;
    // Going back may differ from the start by rounding, so less than a second of difference also
    // passes.
    EXPECT_TRUE(back == c.start || std::fabs((back - c.start).GetTotalSeconds()) < 1);
    EXPECT_EQ((sum - c.start).GetTotalSeconds(), c.span.GetTotalSeconds());
  }
  // 1899-12-30 03:00 less six hours is -1.875 in the DATE form.
  EXPECT_NEAR((COleDateTime(1899, 12, 30, 3, 0, 0) - COleDateTimeSpan(0.25)).m_dt, -1.875, 1e-12);
}

// Any invalid or null operand, or a result beyond 0100-01-01 .. 9999-12-31, gives an invalid
// result.
TEST(COleDateTimeTest, ArithmeticOnInvalidOrOutOfRangeGivesInvalid) {
  COleDateTime bad(2006, 2, 30, 0, 0, 0);
  COleDateTime nullDate;
  nullDate.SetStatus(COleDateTime::null);
  COleDateTimeSpan badSpan(1.0);
  badSpan.SetStatus(COleDateTimeSpan::invalid);
  const COleDateTime good(2006, 1, 30, 0, 0, 0);

  EXPECT_EQ((bad + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ((nullDate + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::invalid);
  EXPECT_EQ((good + badSpan).GetStatus(), COleDateTime::invalid);
  // Subtracting a null date yields an invalid span, not an invalid date.
  EXPECT_EQ((good - nullDate).GetStatus(), COleDateTimeSpan::invalid);
  EXPECT_EQ((COleDateTime(9999, 12, 31, 12, 0, 0) + COleDateTimeSpan(1.0)).GetStatus(),
            COleDateTime::invalid);
  EXPECT_EQ((COleDateTime(100, 1, 1, 0, 0, 0) - COleDateTimeSpan(0, 0, 0, 1)).GetStatus(),
            COleDateTime::invalid);
}

// Every component takes the sign of the whole span. Example: 25 h 61 min 61 s is 93721 seconds,
// read back as 1 day 2 h 2 min 1 s; 59.5 s rounds to 60 s, one whole minute.
TEST(COleDateTimeSpanTest, ComponentsCarryTheSignAndTotalsAreWholeSeconds) {
  struct Case {
    COleDateTimeSpan span;
    long days, hours, minutes, seconds;
    double totalSeconds;
  };
  const Case kCases[] = {
      {COleDateTimeSpan(1, 2, 3, 4), 1, 2, 3, 4, 93784},
      {COleDateTimeSpan(-1, -6, 0, 0), -1, -6, 0, 0, -108000},
      {COleDateTimeSpan(-0.25), 0, -6, 0, 0, -21600},
      {COleDateTimeSpan(0, 25, 61, 61), 1, 2, 2, 1, 93721},  // fields overflow into the next
      {COleDateTimeSpan(1.0 / 24.0), 0, 1, 0, 0, 3600},
      {COleDateTimeSpan(59.5 / 86400.0), 0, 0, 1, 0, 60},
      {COleDateTimeSpan(-59.5 / 86400.0), 0, 0, -1, 0, -60},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.span.m_span);
    EXPECT_EQ(c.span.GetDays(), c.days);
    EXPECT_EQ(c.span.GetHours(), c.hours);
    EXPECT_EQ(c.span.GetMinutes(), c.minutes);
    EXPECT_EQ(c.span.GetSeconds(), c.seconds);
    EXPECT_EQ(c.span.GetTotalSeconds(), c.totalSeconds);
    EXPECT_DOUBLE_EQ(c.span.GetTotalMinutes(), c.totalSeconds / 60);
    EXPECT_DOUBLE_EQ(c.span.GetTotalHours(), c.totalSeconds / 3600);
    EXPECT_DOUBLE_EQ(c.span.GetTotalDays(), c.totalSeconds / 86400);
  }
}

// An invalid span makes every sum, difference and negation invalid, and its getters read 0 until
// SetDateTimeSpan makes it valid again.
TEST(COleDateTimeSpanTest, ArithmeticComparisonAndInvalid) {
  const COleDateTimeSpan day(1, 0, 0, 0);
  const COleDateTimeSpan hour(0, 1, 0, 0);
  EXPECT_EQ((day + hour).GetTotalHours(), 25);
  EXPECT_EQ((hour - day).GetTotalHours(), -23);
  EXPECT_EQ((-day).GetDays(), -1);
  COleDateTimeSpan s = day;
  s += hour;
  s -= day;
  EXPECT_EQ(s.GetTotalSeconds(), 3600);
  EXPECT_TRUE(hour < day);
  EXPECT_TRUE(-day < hour);
  EXPECT_TRUE(COleDateTimeSpan(1.0) == day);

  COleDateTimeSpan bad(2.0);
  bad.SetStatus(COleDateTimeSpan::invalid);
  EXPECT_EQ((bad + day).GetStatus(), COleDateTimeSpan::invalid);
  EXPECT_EQ((day - bad).GetStatus(), COleDateTimeSpan::invalid);
  EXPECT_EQ((-bad).GetStatus(), COleDateTimeSpan::invalid);
  EXPECT_EQ(bad.GetDays(), 0);
  EXPECT_EQ(bad.GetTotalSeconds(), 0);
  bad.SetDateTimeSpan(0, 0, 1, 0);
  EXPECT_EQ(bad.GetStatus(), COleDateTimeSpan::valid);
}

// File times count 100-nanosecond ticks from 1601-01-01 UTC; each row is turned into ticks and
// back, and the weekday comes out computed.
TEST(SystemTimeTest, FileTimeConversionsRoundTripAndMatchKnownTicks) {
  struct Case {
    SYSTEMTIME st;  // wDayOfWeek holds the expected day of the week
    uint64_t ticks;
  };
  const Case kCases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
      {{2000, 2, 2, 29, 13, 14, 15, 678}, 125963036556780000ULL},
      {{30827, 12, 5, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ULL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.st.wYear);
    SYSTEMTIME in = c.st;
    // A wrong weekday is set on purpose: the conversion must not read it.
    in.wDayOfWeek = 6;  // ignored on the way in
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
    EXPECT_EQ(ft.Value(), c.ticks);
    SYSTEMTIME out;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &out));
    EXPECT_EQ(out.wYear, c.st.wYear);
    EXPECT_EQ(out.wMonth, c.st.wMonth);
    EXPECT_EQ(out.wDay, c.st.wDay);
    EXPECT_EQ(out.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(out.wHour, c.st.wHour);
    EXPECT_EQ(out.wMinute, c.st.wMinute);
    EXPECT_EQ(out.wSecond, c.st.wSecond);
    EXPECT_EQ(out.wMilliseconds, c.st.wMilliseconds);
  }

  // A date-time from a file time takes the ticks as they are and drops the milliseconds.
  const COleDateTime fromFile(FILETIME::FromValue(125963036556780000ULL));
  ExpectFields(fromFile, 2000, 2, 29, 13, 14, 15, "from FILETIME");
  // Year 30827 is a valid file time but lies past 9999, so no DATE exists for it.
  EXPECT_EQ(COleDateTime(FILETIME::FromValue(0x7FFF35F4F06C58F0ULL)).GetStatus(),
            COleDateTime::invalid);  // year 30827 is no date
}

// A refused conversion sets ERROR_INVALID_PARAMETER and leaves the output at its old value, 42
// here.
TEST(SystemTimeTest, BadFieldsAndTicksAreRefused) {
  const SYSTEMTIME kBad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0}, {2006, 13, 0, 1, 0, 0, 0, 0},
      {2006, 2, 0, 29, 0, 0, 0, 0},  {2006, 1, 0, 1, 24, 0, 0, 0}, {2006, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME& st : kBad) {
    FILETIME ft = FILETIME::FromValue(42);
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ft.Value(), 42u);
  }
  // A tick count with the top bit set is refused both as a SYSTEMTIME and as a date.
  const FILETIME tooLarge = FILETIME::FromValue(0x8000000000000000ULL);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
  EXPECT_EQ(COleDateTime(tooLarge).GetStatus(), COleDateTime::invalid);
}

// Unix seconds and nanoseconds map to ticks as seconds * 10^7 + nanoseconds / 100 +
// 116444736000000000, clamped to 0 below 1601 and to the largest positive tick count above the
// range.
TEST(SystemTimeTest, HostTimesAndFileTimesShareOneEpoch) {
  // 1970-01-01 00:00 UTC is 116444736000000000 ticks after 1601-01-01.
  const struct {
    int64_t seconds, nanoseconds;
    uint64_t ticks;
  } kCases[] = {
      {0, 0, 116444736000000000ULL},
      {1083827289, 123456700, 127283008891234567ULL},  // 2004-05-06 07:08:09.1234567
      {-11644473600LL, 0, 0},                         // 1601-01-01 itself
      {-11644473601LL, 0, 0},                         // before 1601
      {INT64_MIN / 2, 0, 0},
      {INT64_MAX / 2, 0, 0x7FFFFFFFFFFFFFFFULL},      // beyond the range: the last tick
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FileTimeFromUnix(c.seconds, c.nanoseconds).Value(), c.ticks);
  }
  int64_t seconds = -1, nanoseconds = -1;
  // The reverse conversion yields nanoseconds in whole ticks, so 1234567 ticks come back as
  // 123456700.
  UnixFromFileTime(FILETIME::FromValue(127283008891234567ULL), seconds, nanoseconds);
  EXPECT_EQ(seconds, 1083827289);
  EXPECT_EQ(nanoseconds, 123456700);

  // The clock reads in the same ticks as the date conversions.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME utc;
  GetSystemTime(utc);
  FILETIME fromFields;
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &fromFields));
  // 50000000 ticks are five seconds, room for the two clock readings to land a moment apart.
  EXPECT_LT(now.Value() > fromFields.Value() ? now.Value() - fromFields.Value() : fromFields.Value() - now.Value(),
            50000000u);  // within five seconds
}

// A stored 0 or -0 reads as a null date, and anything outside the date range reads as invalid;
// both are stored back as 0.
TEST(StoredDateTest, ZeroIsNoDateAndEveryOtherValueKeepsItsMeaning) {
  // What a file holds and what it reads as; then what the read value stores.
  const struct {
    double stored;
    COleDateTime::DateTimeStatus status;
    double storedAgain;
  } kCases[] = {
      {0.0, COleDateTime::null, 0.0},
      {-0.0, COleDateTime::null, 0.0},
      {38747.5, COleDateTime::valid, 38747.5},
      {-1.25, COleDateTime::valid, -1.25},  // before day zero, still a date
      {kSecond, COleDateTime::valid, kSecond},
      {-657434.0, COleDateTime::valid, -657434.0},
      {2958466.0, COleDateTime::invalid, 0.0},  // past 9999-12-31
      {-657435.5, COleDateTime::invalid, 0.0},  // before 0100-01-01
      {std::nan(""), COleDateTime::invalid, 0.0},
      {HUGE_VAL, COleDateTime::invalid, 0.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    const COleDateTime read = DateFromStored(c.stored);
    EXPECT_EQ(read.GetStatus(), c.status);
    if (c.status == COleDateTime::valid) {
      EXPECT_EQ(read.m_dt, c.stored);
    }
    EXPECT_EQ(DateToStored(read), c.storedAgain);
  }
  // Every value that is not a valid date is stored as "no date".
  COleDateTime invalid(2006, 1, 30, 12, 0, 0);
  invalid.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(DateToStored(invalid), 0.0);
  EXPECT_EQ(DateToStored(COleDateTime(2006, 1, 30, 12, 0, 0)), 38747.5);
}

// Variant times are DATE values: milliseconds are dropped on the way in, and on the way out 0.5 s
// rounds up to 12:00:01 with 0 ms.
TEST(SystemTimeTest, VariantTimeAndSystemTimeAgreeWithTheDateType) {
  const SYSTEMTIME st{1899, 12, 0, 29, 6, 0, 0, 999};
  double vt = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &vt));
  EXPECT_DOUBLE_EQ(vt, -1.25);  // milliseconds ignored

  SYSTEMTIME out;
  ASSERT_TRUE(VariantTimeToSystemTime(38747.5 + 0.5 * kSecond, &out));
  EXPECT_EQ(out.wHour, 12);
  EXPECT_EQ(out.wSecond, 1);
  EXPECT_EQ(out.wMilliseconds, 0);
  // Day 38747 is 2006-01-30, a Monday.
  EXPECT_EQ(out.wDayOfWeek, 1);  // Monday
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &out));
  const SYSTEMTIME early{99, 1, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToVariantTime(&early, &vt));

  SYSTEMTIME viaDate;
  ASSERT_TRUE(COleDateTime(2006, 1, 30, 8, 9, 10).GetAsSystemTime(viaDate));
  EXPECT_EQ(COleDateTime(viaDate), COleDateTime(2006, 1, 30, 8, 9, 10));
  EXPECT_EQ(viaDate.wDayOfWeek, 1);
}

// Runs with a fixed zone that has daylight saving time (Central European:
// UTC+1, UTC+2 from the last Sunday in March to the last Sunday in October).
class LocalTimeTest : public ::testing::Test {
 protected:
  // The old TZ is kept so TearDown can restore it or unset it when there was none; tzset makes the
  // C library read the new value.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // POSIX states hours west of UTC, so "CET-1" is UTC+1; "/3" moves the autumn change to 03:00
    // local time.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Builds a file time from UTC fields with seconds and milliseconds zero; a failure is reported
  // but the test goes on.
  static FILETIME Utc(WORD y, WORD mo, WORD d, WORD h, WORD mi) {
    const SYSTEMTIME st{y, mo, 0, d, h, mi, 0, 0};
    FILETIME ft;
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return ft;
  }
  std::optional<std::string> saved_;
};

// 2006-03-26 is the last Sunday in March: 02:00 local CET is 01:00 UTC, the first minute with two
// hours ahead. An hour is 36000000000 ticks.
TEST_F(LocalTimeTest, ConversionUsesTheOffsetOfThatInstant) {
  struct Case {
    FILETIME utc;
    int hoursAhead;
  };
  const Case kCases[] = {
      {Utc(2006, 1, 15, 12, 0), 1},
      {Utc(2006, 7, 15, 12, 0), 2},
      {Utc(2006, 3, 26, 0, 59), 1},   // a minute before the change to summer time
      {Utc(2006, 3, 26, 1, 0), 2},    // at the change
      {Utc(1960, 1, 1, 0, 0), 1},     // before 1970
      {Utc(1601, 1, 1, 0, 0), 1},
  };
  for (const Case& c : kCases) {
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&c.utc, &local));
    EXPECT_EQ(static_cast<int64_t>(local.Value() - c.utc.Value()),
              c.hoursAhead * 36000000000LL)
        << c.utc.Value();
    FILETIME back;
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(back.Value(), c.utc.Value());
  }
  // Local midnight on 1 January 1601 lies before the first file time.
  const FILETIME zero = FILETIME::FromValue(0);
  FILETIME out;
  // Converting back would subtract an hour from tick 0, so the call fails.
  EXPECT_FALSE(LocalFileTimeToFileTime(&zero, &out));
}

// Both readings are turned into file times, and the UTC one into local time, for comparison with
// the local reading.
TEST_F(LocalTimeTest, TimeValuesAndClockReadingsAreLocal) {
  // 2006-07-15 12:00:00 UTC
  ExpectFields(COleDateTime(static_cast<time_t>(1152964800)), 2006, 7, 15, 14, 0, 0, "time_t");

  SYSTEMTIME local;
  SYSTEMTIME utc;
  GetSystemTime(utc);
  GetLocalTime(local);
  FILETIME localFt;
  FILETIME utcFt;
  ASSERT_TRUE(SystemTimeToFileTime(&local, &localFt));
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &utcFt));
  FILETIME expected;
  ASSERT_TRUE(FileTimeToLocalFileTime(&utcFt, &expected));
  // The two readings are a moment apart; allow a second.
  EXPECT_LT(std::llabs(static_cast<long long>(localFt.Value() - expected.Value())), 10000000LL);

  // GetCurrentTime reads local time, so it lies within two seconds of the local reading taken
  // above.
  const COleDateTime now = COleDateTime::GetCurrentTime();
  EXPECT_LT(std::fabs((now - COleDateTime(local)).GetTotalSeconds()), 2);
}

}  // namespace
}  // namespace platform
