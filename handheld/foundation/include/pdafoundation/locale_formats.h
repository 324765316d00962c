#pragma once
// The locale record of the handheld utility library and the locale items it
// is read from.
//
// `LocaleFormats` holds the user's date and time settings: separators, the
// time and date pictures, the date orders, the AM/PM texts and the day and
// month names. The library keeps one process-wide record, filled from the
// user's default locale on first use; the date functions read it, and a
// program (or a test) may put a record of its own in its place.
//
// The handheld machine's user default locale is English (United States),
// the locale a handheld ships with; `PdaGetLocaleText` answers its items.

#include <array>
#include <cstdint>
#include <string>

using LCTYPE = uint32_t;

// Locale items, with the numbers of the originals' locale API.
constexpr LCTYPE LOCALE_SDATE = 0x001D;            // date separator
constexpr LCTYPE LOCALE_STIME = 0x001E;            // time separator
constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;       // short date picture
constexpr LCTYPE LOCALE_SLONGDATE = 0x0020;        // long date picture
constexpr LCTYPE LOCALE_IDATE = 0x0021;            // short date order 0 MDY, 1 DMY, 2 YMD
constexpr LCTYPE LOCALE_ILDATE = 0x0022;           // long date order
constexpr LCTYPE LOCALE_ITIME = 0x0023;            // "1" for a 24-hour clock, "0" for 12
constexpr LCTYPE LOCALE_ICENTURY = 0x0024;         // "1" four-digit years
constexpr LCTYPE LOCALE_ITLZERO = 0x0025;          // leading zero of hours
constexpr LCTYPE LOCALE_IDAYLZERO = 0x0026;        // leading zero of days
constexpr LCTYPE LOCALE_IMONLZERO = 0x0027;        // leading zero of months
constexpr LCTYPE LOCALE_S1159 = 0x0028;            // AM text
constexpr LCTYPE LOCALE_S2359 = 0x0029;            // PM text
constexpr LCTYPE LOCALE_SDAYNAME1 = 0x002A;        // Monday; +1 .. +6 to Sunday
constexpr LCTYPE LOCALE_SABBREVDAYNAME1 = 0x0031;  // Mon; +1 .. +6 to Sun
constexpr LCTYPE LOCALE_SMONTHNAME1 = 0x0038;      // January; +1 .. +11 to December
constexpr LCTYPE LOCALE_SABBREVMONTHNAME1 = 0x0044;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;      // time picture
constexpr LCTYPE LOCALE_ITIMEMARKPOSN = 0x1005;    // "0" AM/PM after the time, "1" before
constexpr LCTYPE LOCALE_ICALENDARTYPE = 0x1009;
constexpr LCTYPE LOCALE_IFIRSTDAYOFWEEK = 0x100C;  // "0" Monday .. "6" Sunday
constexpr LCTYPE LOCALE_IFIRSTWEEKOFYEAR = 0x100D;
constexpr LCTYPE LOCALE_SMONTHNAME13 = 0x100E;
constexpr LCTYPE LOCALE_SABBREVMONTHNAME13 = 0x100F;

// The text of a locale item of the user's default locale; an empty text for
// an item the locale does not have.
std::u16string PdaGetLocaleText(LCTYPE item);

// Date orders of the locale (short and long date order).
constexpr int DATE_ORDER_MDY = 0;
constexpr int DATE_ORDER_DMY = 1;
constexpr int DATE_ORDER_YMD = 2;

struct LocaleFormats {
  int m_nCalendarType = 1;
  std::u16string m_strDateSeparator;
  std::u16string m_strTimeSeparator;
  std::u16string m_strTimeFormat;
  std::u16string m_strShortDateFormat;
  std::u16string m_strLongDateFormat;
  int m_nShortDateOrder = DATE_ORDER_MDY;
  int m_nLongDateOrder = DATE_ORDER_MDY;
  int m_nTimeFormat = 0;  // 1 = 24-hour clock
  int m_nAmPmPosition = 0;
  int m_nCentury = 1;
  int m_nHourLeadingZero = 0;
  int m_nDayLeadingZero = 0;
  int m_nMonthLeadingZero = 0;
  std::u16string m_strAm;
  std::u16string m_strPm;
  int m_nFirstWeekOfYear = 0;
  int m_nFirstDayOfWeek = 6;
  std::array<std::u16string, 7> m_dayNames;        // Monday first, Sunday last
  std::array<std::u16string, 7> m_abbrevDayNames;  // Monday first, Sunday last
  std::array<std::u16string, 13> m_monthNames;     // the 13th is empty in ordinary calendars
  std::array<std::u16string, 13> m_abbrevMonthNames;

  // Fills the record from the user's default locale (PdaGetLocaleText);
  // numbers are the locale's digit strings read as integers.
  void Load();

  // The name of a day of the week counted 1 = Sunday .. 7 = Saturday, as
  // COleDateTime::GetDayOfWeek gives it; empty outside 1..7.
  const std::u16string& DayName(int dayOfWeek, bool abbreviated) const;
  // The name of a month 1..13; empty outside.
  const std::u16string& MonthName(int month, bool abbreviated) const;
};

// The process-wide record the date functions use: loaded from the user's
// default locale on first use.
const LocaleFormats& PdaGetLocaleFormats();
// Puts a record in place of the process-wide one (a program that re-reads its
// settings, or a test that needs a fixed locale).
void PdaSetLocaleFormats(const LocaleFormats& formats);
