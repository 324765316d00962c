#pragma once
// Dates and times as the desktop shows and compares them: formatting by
// numeric style codes arranged by the user's long-date order, formatting by
// a picture ("dddd, MMMM d, yyyy"; "h:mm tt"), comparisons, calendar
// arithmetic and the week and month ranges of the date picker and the
// engine's date windows. Names and symbols come from the program's
// LocaleSettings record (locale_settings.h); the formatter is our own, so
// "%#d" and the like behave the same on every host.
//
// A "missing" value is a null pointer; an invalid value is a COleDateTime
// whose status is not valid.

#include <string>

#include "platform/datetime.h"
#include "platform/wintypes.h"

struct LocaleSettings;

// Formatting. Each returns a new text.
// Date styles 1 to 38 follow the style table; any other style gives the
// user's short date picture (longFlag 0) or long date picture.
std::string FormatDate(const platform::COleDateTime* dateTime, int style, platform::BOOL longFlag = 0);
std::string FormatDate(const platform::COleDateTime& dateTime, int style, platform::BOOL longFlag = 0);
std::string FormatDateByValue(platform::COleDateTime dateTime, int style);
// Time styles 1 to 14 follow the style table; any other style gives the
// user's time picture without seconds.
std::string FormatTime(const platform::COleDateTime* dateTime, int style);
std::string FormatTime(const platform::COleDateTime& dateTime, int style);
std::string FormatDateTime(const platform::COleDateTime* dateTime, int dateStyle, int timeStyle,
                           platform::BOOL longFlag = 0);
std::string FormatDateTime(const platform::COleDateTime& dateTime, int dateStyle, int timeStyle,
                           platform::BOOL longFlag = 0);
// Pictures in the desktop's notation: d dd ddd dddd, M MM MMM MMMM, y yy yyyy,
// h hh H HH, m mm, s ss, t tt, 'quoted text'. The time form drops seconds
// (and the separator before them).
std::string FormatDateByPicture(const platform::COleDateTime& dateTime, const std::string& picture);
std::string FormatTimeByPicture(const platform::COleDateTime& dateTime, const std::string& picture);

// The same functions on an explicit locale record (the ones above use the
// program's record).
std::string FormatDate(const LocaleSettings& locale, const platform::COleDateTime* dateTime, int style,
                       platform::BOOL longFlag);
std::string FormatTime(const LocaleSettings& locale, const platform::COleDateTime* dateTime, int style);

// Reading a date back from text: a date the formatters above wrote (month
// names full or short, of the program's locale or English, any order of
// day, month and year; numeric dates in the locale's order, or year first
// when it has four digits; "/", "-", "." or blanks between the parts), with
// or without a time ("h:mm", "h:mm:ss", a 12-hour time with the locale's
// AM/PM symbols or "AM"/"PM"). With dateOnly the time is dropped; with
// timeOnly the date is dropped and a text without a time gives 00:00:00.
// False (and `out` unchanged) when the text is not a date of this form.
bool ParseDateText(const std::string& text, platform::COleDateTime& out, bool dateOnly = false,
                   bool timeOnly = false);

// The current local time (local flag set) or UTC; 1, or 0 without an out value.
platform::BOOL GetNowDate(platform::COleDateTime* out, platform::BOOL local);
std::string GetNowText(int style, platform::BOOL local);
// Fields of the value; day of week 0 = Sunday, milliseconds 0.
void DateToSystemTime(const platform::COleDateTime& dateTime, platform::SYSTEMTIME& out);

// Comparison: 1/0, or -1, 0, 1.
platform::BOOL IsSameDay(const platform::COleDateTime& a, const platform::COleDateTime& b);
int CompareDate(const platform::COleDateTime& a, const platform::COleDateTime& b);
// Both values rebuilt from their fields; with withSeconds 0 to the minute.
int CompareDateTime(const platform::COleDateTime& a, const platform::COleDateTime& b,
                    platform::BOOL withSeconds);

// Arithmetic.
// mode 0 date and time, 1 the date at 00:00:00, 2 the time on the zero day;
// returns 0, or non-zero (and changes nothing) for another mode.
int CopyDateTimePart(platform::COleDateTime& target, const platform::COleDateTime& source, int mode);
// Calendar months; a day of 29 to 31 becomes the new month's last day (0
// months keep the day); the time becomes 00:00:00. Returns 1.
platform::BOOL AddMonths(platform::COleDateTime& dateTime, int months);
platform::BOOL AddDays(platform::COleDateTime& dateTime, int days);
// Months, then days, then years; the time becomes 00:00:00. Returns 1.
platform::BOOL AddToDate(platform::COleDateTime& dateTime, int years, int months, int days);
void AddDateSpan(platform::COleDateTime& dateTime, const platform::COleDateTimeSpan& span);
// 28 to 31; 0 for a month outside 1 to 12.
int DaysInMonth(int month, int year);
// Week and month ranges by type (see the .cpp); 0 when the date is missing
// or invalid or an out value is missing.
platform::BOOL GetDateRange(const platform::COleDateTime* dateTime, platform::COleDateTime* first,
                            platform::COleDateTime* last, int rangeType, platform::BOOL fromDate);
