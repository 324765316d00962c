#pragma once
// Date and time functions of the handheld utility library: comparison,
// copying parts, formatting in fixed styles or the locale's formats, the
// date ranges of the calendar views, and date arithmetic.
//
// Dates are platform::COleDateTime values. Where a comparison meets a value
// that is not valid it counts as 0 (1899-12-30 00:00), the value an absent
// or invalid date is stored as, so every comparison is a total order.
// Formatting reads the process-wide LocaleFormats (PdaGetLocaleFormats).

#include <string>

#include "platform/datetime.h"

// 1 when year, month and day agree, else 0.
int PdaIsSameDay(const platform::COleDateTime& a, const platform::COleDateTime& b);

// -1, 0, 1 comparing the calendar dates only (the time of day is ignored).
int PdaCompareDate(const platform::COleDateTime& a, const platform::COleDateTime& b);
int PdaCompareDateOnly(const platform::COleDateTime& a, const platform::COleDateTime& b);

// -1, 0, 1 comparing to the second (bSeconds set) or to the minute. The key
// comparison of the key-date index.
int PdaCompareDateTime(const platform::COleDateTime& a, const platform::COleDateTime& b, int bSeconds);

// Copy modes of PdaCopyDateTimePart.
constexpr int PDA_COPY_WHOLE = 0;  // the whole value
constexpr int PDA_COPY_DATE = 1;   // the date at 00:00:00
constexpr int PDA_COPY_TIME = 2;   // the time of day on 1899-12-30
// Other modes leave the target as it is.
void PdaCopyDateTimePart(platform::COleDateTime& target, const platform::COleDateTime& source, int mode);

// Time styles 1..13 are fixed pictures ("HH:mm:ss", "H:mm:ss", "hh:mm tt",
// "h:mm tt", "hh:mm:ss tt", "h:mm:ss tt", "h:mmt", "hh:mmt", "h:mmtt",
// "hh:mmtt", "HH:mm", "H:mm", "HHmm"); 14 gives the shared formatter's last
// output again; 0 and any other value the locale's time format without
// seconds. "<Invalid Time Object>" for a value that is not valid.
std::u16string PdaFormatTime(const platform::COleDateTime& date, int style);

// Date styles 1..35 are pictures chosen by the locale's long date order
// (month-day-year, day-month-year, year-month-day); 0 and any other value use
// the locale's long (bLong set) or short date format. "<Invalid Date Object>"
// for a value that is not valid.
std::u16string PdaFormatDate(const platform::COleDateTime& date, int style, int bLong = 0);

// The date text, a space and the time text.
std::u16string PdaFormatDateTime(const platform::COleDateTime& date, int dateStyle, int timeStyle,
                                 int bLong = 0);

// Fills start and end with the date range of a calendar view. The start
// keeps the date's time of day unless said otherwise; bFromDate starts the
// week ranges (0, 1, 15-17) at the date itself.
//   0   Sunday on or before the date .. start + 6; result: days back (<= 0)
//   1   Monday on or before the date .. start + 6; result: days back
//   2   Sunday on or before the 1st .. last day + (8 - its day of the week);
//       result: those days added
//   3   Monday on or before the 1st .. Sunday on or after the last day;
//       result: days added to the last day
//   5   1st of the month 00:00 .. last day 00:00; result 0
//   6/7/8  1st of the month .. the date + 5/3/2 months at 00:00; result 0
//   11  1st of the month .. the date + 11 months at 00:00; result 0
//   12/13/14  Sunday on or before the date .. start + 27/34/41; days back
//   15/16/17  Monday on or before the date .. start + 27/34/41; days back
// 0 and nothing set for a value that is not valid, an unknown selector, or a
// month range that would end beyond the last date.
int PdaGetDateRange(const platform::COleDateTime& date, platform::COleDateTime& start,
                    platform::COleDateTime& end, int selector, int bFromDate);

// Adds n days in place; the time of day is kept.
void PdaAddDays(platform::COleDateTime& date, int days);

// Adds months (a day beyond the new month's length becomes its last day),
// then days, then years (29 February becomes 28 February in a year that is
// not a leap year), and sets the time to 00:00:00. 1 on success; 0 and the
// date left as it was when it is not valid or the result leaves the range of
// dates.
int PdaAddToDate(platform::COleDateTime& date, int years, int months, int days);

// Adds a date-time span in place.
void PdaAddDateSpan(platform::COleDateTime& date, const platform::COleDateTimeSpan& span);

// 28..31, or 0 for a month outside 1..12.
int PdaDaysInMonth(int month, int year);
