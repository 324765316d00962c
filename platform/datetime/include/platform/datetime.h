#pragma once
// Date-time values of the class library the system was written against: a
// day count with a fraction (days since 1899-12-30 00:00, the automation DATE
// form) with a validity status, a span of days, and the system-time and
// file-time conversions that go with them.
//
// The DATE form: the integer part counts days from 1899-12-30, the fraction
// is the time of day and always counts forward from the start of that day,
// also for negative values (-1.25 is 1899-12-29 06:00, not 1899-12-28 18:00).
// Every value is read to the nearest second; half a second rounds up.
// Dates run from 0100-01-01 to 9999-12-31 23:59:59.

#include <cstdint>
#include <ctime>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// What the component getters give for a value that is not valid.
constexpr int AFX_OLE_DATETIME_ERROR = -1;

class COleDateTimeSpan;

class PLATFORM_API COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTime() = default;
  COleDateTime(double dtSrc);  // NOLINT: a DATE converts, as on the originals
  COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
  explicit COleDateTime(const SYSTEMTIME& st);  // milliseconds are dropped
  explicit COleDateTime(const FILETIME& ft);    // the ticks as they are, no zone shift
  explicit COleDateTime(time_t t);              // local time of the host

  // The current local time of the host, to the second.
  static COleDateTime GetCurrentTime();

  // Each returns the new status: 0 (valid) on success, 1 (invalid) when a
  // field is out of range (year 100..9999, month 1..12, day in the month,
  // hour 0..23, minute and second 0..59); m_dt is then 0.
  int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
  int SetDate(int nYear, int nMonth, int nDay);  // time of day 00:00:00
  int SetTime(int nHour, int nMin, int nSec);    // on 1899-12-30

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }

  // Components, or AFX_OLE_DATETIME_ERROR when the value is not valid or out
  // of range. GetDayOfWeek counts 1 = Sunday .. 7 = Saturday, GetDayOfYear
  // 1 = 1 January.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;
  int GetDayOfYear() const;

  // Fills st (wDayOfWeek 0 = Sunday, milliseconds 0); false when not valid.
  bool GetAsSystemTime(SYSTEMTIME& st) const;
  double GetAsDATE() const { return m_dt; }

  COleDateTime& operator=(double dtSrc);

  // Equal: two valid values at the same moment, or two values that are not
  // valid with the same status. Ordering follows the moment in time, so
  // negative dates order correctly.
  bool operator==(const COleDateTime& other) const;
  bool operator!=(const COleDateTime& other) const { return !(*this == other); }
  bool operator<(const COleDateTime& other) const;
  bool operator>(const COleDateTime& other) const { return other < *this; }
  bool operator<=(const COleDateTime& other) const { return !(other < *this); }
  bool operator>=(const COleDateTime& other) const { return !(*this < other); }

  // Arithmetic; an operand that is not valid, or a result outside the date
  // range, gives an invalid value.
  COleDateTime operator+(const COleDateTimeSpan& span) const;
  COleDateTime operator-(const COleDateTimeSpan& span) const;
  COleDateTime& operator+=(const COleDateTimeSpan& span);
  COleDateTime& operator-=(const COleDateTimeSpan& span);
  COleDateTimeSpan operator-(const COleDateTime& other) const;

  double m_dt = 0.0;
  DateTimeStatus m_status = valid;
};

// A length of time in days (the fraction is part of a day); may be negative.
class PLATFORM_API COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() = default;
  COleDateTimeSpan(double dblSpanSrc);  // NOLINT: days convert, as on the originals
  COleDateTimeSpan(long lDays, int nHours, int nMins, int nSecs);

  void SetDateTimeSpan(long lDays, int nHours, int nMins, int nSecs);

  DateTimeSpanStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }

  // Components of the span read to the nearest second; every component
  // carries the span's sign (-1 day 6 hours is -1, -6, 0, 0). 0 when the span
  // is not valid.
  long GetDays() const;
  long GetHours() const;    // -23 .. 23
  long GetMinutes() const;  // -59 .. 59
  long GetSeconds() const;  // -59 .. 59

  // The whole span in each unit, read to the nearest second (so one hour is
  // exactly 3600 seconds); 0 when the span is not valid.
  double GetTotalDays() const;
  double GetTotalHours() const;
  double GetTotalMinutes() const;
  double GetTotalSeconds() const;

  COleDateTimeSpan& operator=(double dblSpanSrc);

  // An operand that is not valid gives an invalid span.
  COleDateTimeSpan operator+(const COleDateTimeSpan& other) const;
  COleDateTimeSpan operator-(const COleDateTimeSpan& other) const;
  COleDateTimeSpan& operator+=(const COleDateTimeSpan& other);
  COleDateTimeSpan& operator-=(const COleDateTimeSpan& other);
  COleDateTimeSpan operator-() const;

  bool operator==(const COleDateTimeSpan& other) const;
  bool operator!=(const COleDateTimeSpan& other) const { return !(*this == other); }
  bool operator<(const COleDateTimeSpan& other) const { return m_span < other.m_span; }
  bool operator>(const COleDateTimeSpan& other) const { return m_span > other.m_span; }
  bool operator<=(const COleDateTimeSpan& other) const { return m_span <= other.m_span; }
  bool operator>=(const COleDateTimeSpan& other) const { return m_span >= other.m_span; }

  double m_span = 0.0;
  DateTimeSpanStatus m_status = valid;
};

// System time <-> file time, both UTC (or both local: no zone is applied).
// SYSTEMTIME years 1601..30827; wDayOfWeek is ignored on input and filled on
// output. A bad field or a file time beyond 0x7FFFFFFFFFFFFFFF gives FALSE
// with last error ERROR_INVALID_PARAMETER and leaves the output untouched.
PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime);

// UTC <-> local through the host's time zone, with the daylight saving rule
// in force at that instant (not the one in force now). A local reading that a
// daylight-saving change repeats gives one of its two instants; one that the
// change skips gives an instant an offset-difference away. FALSE (last error
// ERROR_INVALID_PARAMETER) when the result would leave the file-time range.
PLATFORM_API BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, FILETIME* lpLocalFileTime);
PLATFORM_API BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, FILETIME* lpFileTime);

// The current local or UTC time with milliseconds.
PLATFORM_API void GetLocalTime(SYSTEMTIME* lpSystemTime);
PLATFORM_API void GetSystemTime(SYSTEMTIME* lpSystemTime);
inline void GetLocalTime(SYSTEMTIME& st) { GetLocalTime(&st); }
inline void GetSystemTime(SYSTEMTIME& st) { GetSystemTime(&st); }
// The current time as a file time (UTC), to the 100 ns tick.
PLATFORM_API void GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime);

// Host times (seconds and nanoseconds since 1970-01-01 00:00 UTC) and file
// times: the one place that knows how far apart the two epochs lie. A host
// time before 1601 gives the file time 0.
PLATFORM_API FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
PLATFORM_API void UnixFromFileTime(const FILETIME& time, int64_t& seconds, int64_t& nanoseconds);

// Stored dates. The system's files and records keep a date as a DATE (an
// 8-byte double) and keep "no date" as 0.0: a date that is absent, null or
// invalid is stored as 0.0, and a stored 0.0 reads back as a null date. So
// 1899-12-30 00:00 itself cannot be stored; a field that holds a time of day
// rather than a date reads a null value as 00:00 where midnight is meant.
// A stored value that is not finite or lies outside 0100-01-01 ..
// 9999-12-31 23:59:59 reads as an invalid date (its value kept in m_dt when
// it is finite).
PLATFORM_API double DateToStored(const COleDateTime& date);
PLATFORM_API COleDateTime DateFromStored(double value);

// SYSTEMTIME <-> DATE. Years 100..9999; milliseconds are ignored on the way
// in, and the way out reads the DATE to the nearest second (milliseconds 0).
// Return TRUE, or FALSE for a bad field or a DATE out of range.
PLATFORM_API int SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, double* pvtime);
PLATFORM_API int VariantTimeToSystemTime(double vtime, SYSTEMTIME* lpSystemTime);

}  // namespace platform
