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

#include "platform/locale_items.h"

// The user default locale's text for an item (platform/locale_items.h);
// numbers as decimal text, an empty text for an item the locale does not know.
std::string GetLocaleText(platform::LCTYPE item);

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
