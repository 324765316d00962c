// Date-time values in the automation DATE form and the system-time and
// file-time conversions.

#include "platform/datetime.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "civil_days.h"
#include "platform/error.h"
#include "platform/machine_clock.h"

namespace platform {
namespace {

using detail::CivilFromDays;
using detail::DaysFromCivil;
using detail::DaysInMonth;
using detail::FloorDiv;

// One day is kSecondsPerDay * kTicksPerSecond, that is 864,000,000,000 ticks of 100 ns.
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns
constexpr int64_t kTicksPerDay = kSecondsPerDay * kTicksPerSecond;
// Day numbers (days since 1899-12-30) of 0100-01-01 and 9999-12-31.
constexpr int64_t kMinDay = -657434;
constexpr int64_t kMaxDay = 2958465;
// Days from 1970-01-01 back to the DATE day zero, 1899-12-30.
constexpr int64_t kDateZeroFromUnix = -25569;
// File-time ticks at 1970-01-01 00:00 UTC.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
// This is the largest signed 64-bit value. File times above it are refused, so every accepted
// value can be cast to int64_t and stays non-negative.
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;
// A DATE built from fields and then offset by a span carries the rounding
// error of a double; near the top of the range one unit in the last place is
// about 40 microseconds. Reading to the nearest second allows for that much,
// so that a value meant to lie on x.5 seconds rounds up as it should.
constexpr double kSecondSlack = 1e-4;

bool FieldsValid(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s,
                 int64_t minYear, int64_t maxYear) {
  return y >= minYear && y <= maxYear && mo >= 1 && mo <= 12 && d >= 1 &&
         d <= DaysInMonth(y, static_cast<int>(mo)) && h >= 0 && h <= 23 && mi >= 0 &&
         mi <= 59 && s >= 0 && s <= 59;
}

// A DATE read to the nearest second and broken into its fields.
struct Fields {
  int64_t day = 0;  // days since 1899-12-30
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int dayOfWeek = 0;  // 1 = Sunday
  int dayOfYear = 0;  // 1 = 1 January
};

// Rounds a DATE to the nearest second and fills f. It returns false for a non-finite value, or for
// one whose day after rounding lies outside 0100-01-01..9999-12-31. On false, f is left untouched.
bool Decode(double dt, Fields& f) {
  // Outside this window no day of the date range can result; it also keeps
  // the conversion to an integer below defined.
  if (!std::isfinite(dt) || dt <= kMinDay - 2.0 || dt >= kMaxDay + 2.0) return false;
  // The integer part names the day and the fraction the time, for negative values too: -1.25 is
  // day -1 at 06:00, not 18:00. A value between -1 and 0 truncates to day zero, so -0.5 reads as
  // 1899-12-30 12:00, the same as 0.5.
  const double whole = std::trunc(dt);
  const double fraction = std::fabs(dt - whole);  // exact: forward from the day's start
  int64_t day = static_cast<int64_t>(whole);
  // Rounds to the nearest second, halves up, with the slack added. For example, 0.75 gives 64800.5
  // plus slack, which floors to 64800, that is 18:00:00.
  int64_t seconds = static_cast<int64_t>(std::floor(fraction * kSecondsPerDay + 0.5 + kSecondSlack));
  // A fraction that rounds to a full day belongs to the next day: 0.999999999 gives 86400 seconds,
  // so the result is day 1 at 00:00:00.
  if (seconds >= kSecondsPerDay) {
    day += 1;
    seconds -= kSecondsPerDay;
  }
  // The day is checked only after rounding, since rounding can carry the last second of 9999-12-31
  // past the range.
  if (day < kMinDay || day > kMaxDay) return false;
  int64_t year = 0;
  // DATE day numbers count from 1899-12-30, while CivilFromDays counts from 1970-01-01. Day 36526
  // becomes 10957, which is 2000-01-01.
  CivilFromDays(day + kDateZeroFromUnix, year, f.month, f.dayOfMonth);
  f.day = day;
  f.year = static_cast<int>(year);
  f.hour = static_cast<int>(seconds / 3600);
  f.minute = static_cast<int>(seconds / 60 % 60);
  f.second = static_cast<int>(seconds % 60);
  // Day zero, 1899-12-30, was a Saturday.
  f.dayOfWeek = static_cast<int>(((day % 7) + 13) % 7) + 1;
  // Days since 1 January of the same year, plus one: 2000-02-01 lies 31 days after 2000-01-01, so
  // it gives 32.
  f.dayOfYear = static_cast<int>(day + kDateZeroFromUnix - DaysFromCivil(year, 1, 1)) + 1;
  return true;
}

// The DATE of a day number and a time of day in seconds.
double EncodeDay(int64_t day, int64_t seconds) {
  // The time runs forward from the day's start for both signs, so for a negative day it is
  // subtracted. Day -1 with 6 hours gives -1.25; day 0 with 6 hours gives 0.25.
  const double fraction = static_cast<double>(seconds) / kSecondsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// Builds a DATE from fields in the years 0100..9999; on false, dt is untouched.
bool Encode(int y, int mo, int d, int h, int mi, int s, double& dt) {
  if (!FieldsValid(y, mo, d, h, mi, s, 100, 9999)) return false;
  // For example, 2000-01-01 12:00 is Unix day 10957 plus 25569, which is DATE day 36526, with
  // 43200 seconds, giving 36526.5.
  dt = EncodeDay(DaysFromCivil(y, mo, d) - kDateZeroFromUnix, h * 3600LL + mi * 60LL + s);
  return true;
}

// The moment of a DATE on a straight line of days: -1.25 (1899-12-29 06:00)
// is -0.75.
double ToLinear(double dt) {
  // Non-negative values already lie on the straight line.
  if (dt >= 0) return dt;
  // The fraction is mirrored onto the day before. A value between -1 and 0 therefore maps to the
  // same point as its positive counterpart: -0.5 gives 0.5.
  const double whole = std::trunc(dt);
  return whole + (whole - dt);
}

// Inverse of ToLinear. For -0.75 the floor is -1, and -1 - (-0.75 + 1) = -1.25, so a moment before
// day zero again gets a negative whole part with a forward fraction.
double FromLinear(double linear) {
  if (linear >= 0) return linear;
  const double whole = std::floor(linear);
  return whole - (linear - whole);
}

// A span read to the nearest second, half a second away from zero.
int64_t SpanSeconds(double span) {
  const double s = span * kSecondsPerDay;
  // Non-finite spans and spans above 9e15 seconds read as zero. The bound keeps the value inside
  // the int64_t range and inside the range of whole numbers a double holds exactly.
  if (!std::isfinite(s) || std::fabs(s) > 9.0e15) return 0;
  // Rounds the magnitude and then puts the sign back, so -1.5 seconds gives -2 and 1.5 gives 2.
  const double r = std::floor(std::fabs(s) + 0.5 + kSecondSlack);
  return static_cast<int64_t>(s < 0 ? -r : r);
}

// The wall-clock fields of a moment (Unix seconds) seen from a zone
// `utcOffset` seconds east of UTC.
SYSTEMTIME FieldsOfUnix(int64_t unixSeconds, int64_t utcOffset, int64_t nanoseconds) {
  const int64_t local = unixSeconds + utcOffset;
  // FloorDiv puts moments before local midnight of 1970-01-01 on the day before: local -1 gives
  // day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  const int64_t seconds = local - days * kSecondsPerDay;
  int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, year, month, day);
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDayOfWeek = static_cast<WORD>(detail::WeekdayOfDays(days));
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  // Only whole milliseconds are kept: 999999999 ns gives 999.
  st.wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
  return st;
}

// The machine zone's offset from UTC, in seconds, at a moment given in Unix
// seconds.
bool UtcOffsetAt(int64_t unixSeconds, int64_t& offset) {
  // The offset comes from the machine clock's zone setting or from the host's zone; this function
  // reports success in every case.
  offset = MachineUtcOffset(unixSeconds);
  return true;
}

}  // namespace

// ---- COleDateTime ----

COleDateTime::COleDateTime(double dtSrc) { *this = dtSrc; }

// Bad fields leave the value invalid with m_dt set to 0, as SetDateTime does.
COleDateTime::COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
  SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
}

// The milliseconds and day of week of st play no part in the result.
COleDateTime::COleDateTime(const SYSTEMTIME& st) {
  SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

COleDateTime::COleDateTime(const FILETIME& ft) {
  SYSTEMTIME st;
  // FileTimeToSystemTime sets the last error when it fails. The earlier value is put back, so this
  // constructor leaves the last error as it found it.
  const uint32_t savedError = GetLastError();
  if (FileTimeToSystemTime(&ft, &st)) {
    *this = COleDateTime(st);
  } else {
    SetLastError(savedError);
    m_dt = 0.0;
    m_status = invalid;
  }
}

// A time_t is read as a host instant and shown in the machine clock's zone at that moment.
COleDateTime::COleDateTime(time_t t) {
  const int64_t seconds = static_cast<int64_t>(t);
  // Years a DATE can hold lie well inside this window.
  if (seconds < -kSecondsPerDay * 800000 || seconds > kSecondsPerDay * 3000000) {
    m_status = invalid;
    return;
  }
  *this = COleDateTime(FieldsOfUnix(seconds, MachineUtcOffset(seconds), 0));
}

COleDateTime COleDateTime::GetCurrentTime() {
  // The offset that LocalTimeNow reports is not needed here.
  int32_t utcOffset = 0;
  return LocalTimeNow(utcOffset);
}

// Reads the machine clock and stores its UTC offset at that instant in the out parameter. It
// returns the local time to the whole second, since nanoseconds are passed as 0.
COleDateTime LocalTimeNow(int32_t& utcOffsetSeconds) {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  utcOffsetSeconds = MachineUtcOffset(seconds);
  return COleDateTime(FieldsOfUnix(seconds, utcOffsetSeconds, 0));
}

// The raw value is kept even when it cannot be decoded; only the status shows that.
COleDateTime& COleDateTime::operator=(double dtSrc) {
  Fields f;
  m_dt = dtSrc;
  m_status = Decode(dtSrc, f) ? valid : invalid;
  return *this;
}

// Returns the new status. On invalid fields, m_dt is reset to 0 rather than kept.
int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
  double dt = 0.0;
  if (Encode(nYear, nMonth, nDay, nHour, nMin, nSec, dt)) {
    m_dt = dt;
    m_status = valid;
  } else {
    m_dt = 0.0;
    m_status = invalid;
  }
  return m_status;
}

int COleDateTime::SetDate(int nYear, int nMonth, int nDay) {
  return SetDateTime(nYear, nMonth, nDay, 0, 0, 0);
}

// A time alone lies on day zero, so the DATE is just the fraction: 06:00 gives 0.25.
int COleDateTime::SetTime(int nHour, int nMin, int nSec) {
  return SetDateTime(1899, 12, 30, nHour, nMin, nSec);
}

// Each getter decodes m_dt afresh, rounding to the nearest second. It returns
// AFX_OLE_DATETIME_ERROR when the status is not valid or the value cannot be decoded.
#define KV_DATE_FIELD(name, member)          \
  int COleDateTime::name() const {           \
    Fields f;                                \
    if (m_status != valid || !Decode(m_dt, f)) \
      return AFX_OLE_DATETIME_ERROR;         \
    return f.member;                         \
  }
KV_DATE_FIELD(GetYear, year)
KV_DATE_FIELD(GetMonth, month)
KV_DATE_FIELD(GetDay, dayOfMonth)
KV_DATE_FIELD(GetHour, hour)
KV_DATE_FIELD(GetMinute, minute)
KV_DATE_FIELD(GetSecond, second)
KV_DATE_FIELD(GetDayOfWeek, dayOfWeek)
KV_DATE_FIELD(GetDayOfYear, dayOfYear)
#undef KV_DATE_FIELD

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const {
  // Goes through VariantTimeToSystemTime, so seconds are rounded and milliseconds are 0.
  return m_status == valid && VariantTimeToSystemTime(m_dt, &st) != FALSE;
}

bool COleDateTime::operator==(const COleDateTime& other) const {
  // Two valid values compare on the straight line, so -0.5 and 0.5 are equal. Otherwise equality
  // means the same status, whatever m_dt holds.
  if (m_status == valid && other.m_status == valid) return ToLinear(m_dt) == ToLinear(other.m_dt);
  return m_status == other.m_status;
}

bool COleDateTime::operator<(const COleDateTime& other) const {
  // Compares the linear moments of both m_dt values without looking at either status.
  return ToLinear(m_dt) < ToLinear(other.m_dt);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
  COleDateTime result;
  if (m_status != valid || span.m_status != COleDateTimeSpan::valid) {
    result.m_status = invalid;
    return result;
  }
  // Adding on the straight line lets a span cross day zero: -1.25 plus one day is -0.75 + 1 =
  // 0.25, which is 1899-12-30 06:00. The assignment decodes the sum, so a result outside the range
  // comes back invalid.
  result = FromLinear(ToLinear(m_dt) + span.m_span);
  return result;
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const {
  // Negation keeps the span's status, so an invalid span still makes the result invalid.
  return *this + (-span);
}

COleDateTime& COleDateTime::operator+=(const COleDateTimeSpan& span) {
  return *this = *this + span;
}

COleDateTime& COleDateTime::operator-=(const COleDateTimeSpan& span) {
  return *this = *this - span;
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const {
  COleDateTimeSpan result;
  if (m_status != valid || other.m_status != valid) {
    result.m_status = COleDateTimeSpan::invalid;
    return result;
  }
  // The span is the linear distance: 0.25 minus -1.25 is 0.25 - (-0.75) = 1.0 day.
  result.m_span = ToLinear(m_dt) - ToLinear(other.m_dt);
  return result;
}

// ---- COleDateTimeSpan ----

COleDateTimeSpan::COleDateTimeSpan(double dblSpanSrc) : m_span(dblSpanSrc) {}

COleDateTimeSpan::COleDateTimeSpan(long lDays, int nHours, int nMins, int nSecs) {
  SetDateTimeSpan(lDays, nHours, nMins, nSecs);
}

// Fields are not range-checked; they may be negative or exceed their units, and the span is always
// marked valid. For example, 1 day and 12 hours gives 1.5.
void COleDateTimeSpan::SetDateTimeSpan(long lDays, int nHours, int nMins, int nSecs) {
  m_span = static_cast<double>(lDays) +
           (nHours * 3600.0 + nMins * 60.0 + static_cast<double>(nSecs)) / kSecondsPerDay;
  m_status = valid;
}

COleDateTimeSpan& COleDateTimeSpan::operator=(double dblSpanSrc) {
  m_span = dblSpanSrc;
  m_status = valid;
  return *this;
}

// Each part comes from the span rounded to whole seconds. Integer division truncates toward zero,
// so the parts share the span's sign: -1.5 days is -129600 s, giving -1 day and -12 hours.
long COleDateTimeSpan::GetDays() const {
  return m_status == valid ? static_cast<long>(SpanSeconds(m_span) / kSecondsPerDay) : 0;
}
long COleDateTimeSpan::GetHours() const {
  return m_status == valid ? static_cast<long>(SpanSeconds(m_span) / 3600 % 24) : 0;
}
long COleDateTimeSpan::GetMinutes() const {
  return m_status == valid ? static_cast<long>(SpanSeconds(m_span) / 60 % 60) : 0;
}
long COleDateTimeSpan::GetSeconds() const {
  return m_status == valid ? static_cast<long>(SpanSeconds(m_span) % 60) : 0;
}

// The totals derive from the rounded seconds, so a span of 0.4 seconds reports 0 in each unit.
// Spans that are not valid give 0.
double COleDateTimeSpan::GetTotalDays() const { return GetTotalSeconds() / kSecondsPerDay; }
double COleDateTimeSpan::GetTotalHours() const { return GetTotalSeconds() / 3600.0; }
double COleDateTimeSpan::GetTotalMinutes() const { return GetTotalSeconds() / 60.0; }
double COleDateTimeSpan::GetTotalSeconds() const {
  return m_status == valid ? static_cast<double>(SpanSeconds(m_span)) : 0.0;
}

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& other) const {
  // The sum is computed even from an invalid operand; only the status marks it.
  COleDateTimeSpan result(m_span + other.m_span);
  if (m_status != valid || other.m_status != valid) result.m_status = invalid;
  return result;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& other) const {
  return *this + (-other);
}

COleDateTimeSpan& COleDateTimeSpan::operator+=(const COleDateTimeSpan& other) {
  return *this = *this + other;
}

COleDateTimeSpan& COleDateTimeSpan::operator-=(const COleDateTimeSpan& other) {
  return *this = *this - other;
}

COleDateTimeSpan COleDateTimeSpan::operator-() const {
  // The status is copied over from this span.
  COleDateTimeSpan result(-m_span);
  result.m_status = m_status;
  return result;
}

bool COleDateTimeSpan::operator==(const COleDateTimeSpan& other) const {
  // Unlike COleDateTime, spans compare as plain doubles, without any linear conversion.
  if (m_status == valid && other.m_status == valid) return m_span == other.m_span;
  return m_status == other.m_status;
}

// ---- System time and file time ----

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
  // Returns FALSE with ERROR_INVALID_PARAMETER for a null pointer or for any field out of range.
  // The day of week is not read.
  if (lpSystemTime == nullptr || lpFileTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& st = *lpSystemTime;
  if (!FieldsValid(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 1601, 30827) ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Days since 1601-01-01, the file-time epoch. Years up to 30827 keep the tick count below
  // kMaxFileTime.
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(1601, 1, 1);
  const int64_t seconds = st.wHour * 3600LL + st.wMinute * 60LL + st.wSecond;
  // For example, 1601-01-01 00:00:00.001 gives 0 days, 0 seconds and 10000 ticks.
  const uint64_t ticks = static_cast<uint64_t>(days) * kTicksPerDay +
                         static_cast<uint64_t>(seconds) * kTicksPerSecond +
                         st.wMilliseconds * 10000ULL;
  *lpFileTime = FILETIME::FromValue(ticks);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr || lpFileTime->Value() > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Values above kMaxFileTime were refused, so ticks is non-negative, and / and % split it cleanly
  // into whole days and the rest of the day.
  const int64_t ticks = static_cast<int64_t>(lpFileTime->Value());
  const int64_t days = ticks / kTicksPerDay;
  const int64_t rest = ticks % kTicksPerDay;
  const int64_t seconds = rest / kTicksPerSecond;
  int64_t year = 0;
  int month = 0;
  int day = 0;
  // Shifts to days since 1970-01-01 for CivilFromDays. Tick 0 becomes day -134774, which is
  // 1601-01-01; -134774 % 7 is -3, so the weekday below is (8)%7 = 1, Monday.
  const int64_t unixDays = days + DaysFromCivil(1601, 1, 1);
  CivilFromDays(unixDays, year, month, day);
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  // 1970-01-01 was a Thursday (4).
  st.wDayOfWeek = static_cast<WORD>(((unixDays % 7) + 11) % 7);
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  // Milliseconds are truncated: the ticks under one second are divided by 10000.
  st.wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / 10000);
  *lpSystemTime = st;
  return TRUE;
}

// Adds the machine zone's offset at the instant, turning UTC ticks into local ticks. It fails with
// ERROR_INVALID_PARAMETER for null pointers, for values above kMaxFileTime, and for a sum that
// overflows or falls before 1601.
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime) {
  if (lpFileTime == nullptr || lpLocalFileTime == nullptr || lpFileTime->Value() > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticks = static_cast<int64_t>(lpFileTime->Value());
  int64_t offset = 0;
  // The offset is looked up at the instant in Unix seconds. FloorDiv keeps instants before 1970 on
  // the right second.
  if (!UtcOffsetAt(FloorDiv(ticks - kUnixEpochTicks, kTicksPerSecond), offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t local = 0;
  if (__builtin_add_overflow(ticks, offset * kTicksPerSecond, &local) || local < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpLocalFileTime = FILETIME::FromValue(static_cast<uint64_t>(local));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime) {
  if (lpLocalFileTime == nullptr || lpFileTime == nullptr ||
      lpLocalFileTime->Value() > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t local = static_cast<int64_t>(lpLocalFileTime->Value());
  // The local clock reading, taken as if it were UTC, in Unix seconds.
  const int64_t localSeconds = FloorDiv(local - kUnixEpochTicks, kTicksPerSecond);
  // The offset at the local clock reading taken as UTC is a first guess; the
  // offset at the instant that guess gives is the one in force there.
  int64_t guess = 0;
  int64_t offset = 0;
  // In a zone one hour east of UTC, local 12:00 taken as UTC gives a guess of 3600. The instant
  // 11:00 UTC also has an offset of 3600, so the result is 11:00 UTC. Near a change of offset, the
  // second lookup picks the offset in force at the guessed instant.
  if (!UtcOffsetAt(localSeconds, guess) || !UtcOffsetAt(localSeconds - guess, offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t utc = 0;
  // An overflow, or a result before 1601-01-01, fails.
  if (__builtin_sub_overflow(local, offset * kTicksPerSecond, &utc) || utc < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = FILETIME::FromValue(static_cast<uint64_t>(utc));
  return TRUE;
}

// Fills the local wall-clock fields of the machine clock, milliseconds included; a null pointer is
// ignored.
void GetLocalTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  *lpSystemTime = FieldsOfUnix(seconds, MachineUtcOffset(seconds), nanoseconds);
}

// Fills the UTC fields of the machine clock. The machine's clock offset is already in the seconds;
// only the zone offset is left out.
void GetSystemTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  *lpSystemTime = FieldsOfUnix(seconds, 0, nanoseconds);
}

// Gives the ticks of the machine clock; FileTimeFromUnix drops any part below 100 ns.
void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime == nullptr) return;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  *lpSystemTimeAsFileTime = FileTimeFromUnix(seconds, nanoseconds);
}

// Gives the ticks since 1601 of a Unix time; 0 seconds gives kUnixEpochTicks. On overflow the
// result clamps to 0 for negative seconds and to kMaxFileTime otherwise. An instant before 1601
// also gives 0.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  int64_t ticks = 0;
  if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) ||
      __builtin_add_overflow(ticks, kUnixEpochTicks + nanoseconds / 100, &ticks)) {
    return FILETIME::FromValue(seconds < 0 ? 0 : kMaxFileTime);
  }
  return FILETIME::FromValue(ticks < 0 ? 0 : static_cast<uint64_t>(ticks));
}

void UnixFromFileTime(const FILETIME& time, int64_t& seconds, int64_t& nanoseconds) {
  const uint64_t value = time.Value();
  seconds = static_cast<int64_t>(value / kTicksPerSecond) - kUnixEpochTicks / kTicksPerSecond;
  nanoseconds = static_cast<int64_t>(value % kTicksPerSecond) * 100;
}

// ---- Stored dates ----

double DateToStored(const COleDateTime& date) {
  // Any date that is not valid is stored as 0.0, which DateFromStored reads back as null.
  return date.GetStatus() == COleDateTime::valid ? date.m_dt : 0.0;
}

COleDateTime DateFromStored(double value) {
  COleDateTime date;
  // A stored 0.0 is taken as no date and gets the null status, so 1899-12-30 00:00 also reads back
  // as null.
  if (value == 0.0) {
    date.SetStatus(COleDateTime::null);
  } else if (value > kMinDay && value < kMaxDay) {
    // Well inside the range, read to the second or not: a valid date,
    // without breaking it into its fields (records are read by the
    // thousand, seven dates each).
    date.m_dt = value;
  } else if (!std::isfinite(value)) {
    // NaN fails every comparison above, and +infinity fails the upper bound, so they land here.
    date.SetStatus(COleDateTime::invalid);
  } else {
    date = value;  // near the range's ends: read as the constructor reads
  }
  return date;
}

// Returns FALSE without setting the last error, both for null pointers and for fields outside the
// years 0100..9999. Milliseconds are ignored.
int SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, double* pvtime) {
  if (lpSystemTime == nullptr || pvtime == nullptr) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  double dt = 0.0;
  if (!Encode(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dt)) return FALSE;
  *pvtime = dt;
  return TRUE;
}

int VariantTimeToSystemTime(double vtime, SYSTEMTIME* lpSystemTime) {
  Fields f;
  if (lpSystemTime == nullptr || !Decode(vtime, f)) return FALSE;
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(f.year);
  st.wMonth = static_cast<WORD>(f.month);
  // The fields count Sunday as 1; SYSTEMTIME counts it as 0.
  st.wDayOfWeek = static_cast<WORD>(f.dayOfWeek - 1);
  st.wDay = static_cast<WORD>(f.dayOfMonth);
  st.wHour = static_cast<WORD>(f.hour);
  st.wMinute = static_cast<WORD>(f.minute);
  st.wSecond = static_cast<WORD>(f.second);
  // Decode rounds to whole seconds, so no milliseconds remain.
  st.wMilliseconds = 0;
  *lpSystemTime = st;
  return TRUE;
}

}  // namespace platform
