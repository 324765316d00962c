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

#include "platform/locale_items.h"

// The text of a locale item (platform/locale_items.h) of the user's default
// locale; an empty text for an item the locale does not have.
std::u16string PdaGetLocaleText(platform::LCTYPE item);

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
