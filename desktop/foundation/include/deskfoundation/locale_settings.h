#pragma once
// The user's regional settings, read once per program: separators, date and
// time pictures and orders, the 12/24-hour clock, AM/PM symbols and the day
// and month names. Every date and time the desktop shows is formatted from
// this record (date_format.h).
//
// The values come from the user's locale on the host (the LC_TIME locale of
// the environment), presented as the locale items the desktop code asks for:
// pictures in the desktop's notation ("M/d/yyyy", "h:mm:ss tt") and numbers
// as decimal texts.

#include <string>

#include "platform/wintypes.h"

// Locale items, by the numbers the desktop code knows them by.
enum LocaleItem : platform::DWORD {
  LOCALE_SDATE = 0x1D,
  LOCALE_STIME = 0x1E,
  LOCALE_SSHORTDATE = 0x1F,
  LOCALE_SLONGDATE = 0x20,
  LOCALE_IDATE = 0x21,
  LOCALE_ILDATE = 0x22,
  LOCALE_ITIME = 0x23,
  LOCALE_ICENTURY = 0x24,
  LOCALE_ITLZERO = 0x25,
  LOCALE_IDAYLZERO = 0x26,
  LOCALE_IMONLZERO = 0x27,
  LOCALE_S1159 = 0x28,
  LOCALE_S2359 = 0x29,
  LOCALE_SDAYNAME1 = 0x2A,         // .. LOCALE_SDAYNAME7 = 0x30, Monday first
  LOCALE_SABBREVDAYNAME1 = 0x31,   // .. 0x37
  LOCALE_SMONTHNAME1 = 0x38,       // .. LOCALE_SMONTHNAME12 = 0x43
  LOCALE_SABBREVMONTHNAME1 = 0x44, // .. 0x4F
  LOCALE_STIMEFORMAT = 0x1003,
  LOCALE_ITIMEMARKPOSN = 0x1005,
  LOCALE_IOPTIONALCALENDAR = 0x100B,
  LOCALE_IFIRSTDAYOFWEEK = 0x100C,
  LOCALE_IFIRSTWEEKOFYEAR = 0x100D,
  LOCALE_SMONTHNAME13 = 0x100E,
  LOCALE_SABBREVMONTHNAME13 = 0x100F,
};

// The user default locale's text for an item; numbers as decimal text, an
// empty text for an item the locale does not know.
std::string GetLocaleText(platform::DWORD item);

struct LocaleSettings {
  // Fills every field from the user default locale.
  LocaleSettings();

  int optionalCalendar = 1;
  std::string dateSeparator;
  std::string timeSeparator;
  std::string timeFormat;       // time picture
  std::string shortDateFormat;  // short date picture
  std::string longDateFormat;   // long date picture
  int dateOrder = 0;            // 0 month-day-year, 1 day-month-year, 2 year-month-day
  int longDateOrder = 0;        // same codes; chooses the FormatDate arrangement
  int use24Hour = 0;            // 0 AM/PM, 1 24-hour
  int ampmPosition = 0;         // 0 after the time, 1 before
  int century = 1;              // 1 four-digit years
  int hourLeadingZero = 0;
  int dayLeadingZero = 0;
  int monthLeadingZero = 0;
  std::string amSymbol;
  std::string pmSymbol;
  int firstWeekOfYear = 0;
  int firstDayOfWeek = 6;       // 0 Monday .. 6 Sunday
  std::string dayNames[7];          // Monday first
  std::string abbrevDayNames[7];    // Monday first
  std::string monthNames[13];       // the 13th is empty in 12-month calendars
  std::string abbrevMonthNames[13];
};

// The program's record: built from the user's locale on first use and kept
// for the life of the program (a change of the regional settings while it
// runs is not seen). Read from any thread once built.
const LocaleSettings& GetLocaleSettings();
// Replaces the program's record; for hosts and tests, before any other
// thread formats dates.
void SetLocaleSettings(const LocaleSettings& settings);
