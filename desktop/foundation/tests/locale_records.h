#pragma once
// Fixed locale records for tests, so results do not depend on the machine's
// locale.

#include <string>

#include "deskfoundation/locale_settings.h"

// A fixed en-US record, so results do not depend on the machine's locale.
inline LocaleSettings EnglishUs() {
  LocaleSettings s;
  s.dateSeparator = "/";
  s.timeSeparator = ":";
  s.timeFormat = "h:mm:ss tt";
  s.shortDateFormat = "M/d/yyyy";
  s.longDateFormat = "dddd, MMMM dd, yyyy";
  s.dateOrder = 0;
  s.longDateOrder = 0;
  s.use24Hour = 0;
  s.amSymbol = "AM";
  s.pmSymbol = "PM";
  const char* days[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  const char* abDays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const char* months[12] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
  for (int i = 0; i < 7; ++i) {
    s.dayNames[i] = days[i];
    s.abbrevDayNames[i] = abDays[i];
  }
  for (int i = 0; i < 12; ++i) {
    s.monthNames[i] = months[i];
    s.abbrevMonthNames[i] = std::string(months[i]).substr(0, 3);
  }
  s.monthNames[12].clear();
  s.abbrevMonthNames[12].clear();
  return s;
}

