/*
 * Builds fixed LocaleFormats records so that formatting tests do not depend on the machine's
 * locale settings. Each function fills a fresh record and returns it by value, so a test may
 * change its copy freely.
 */
#pragma once
// Fixed locale records for tests, independent of the machine: a
// month-day-year locale (English, United States) and a day-month-year locale
// (German, with names of its own so a test sees where a name came from).

#include "pdafoundation/locale_formats.h"

inline LocaleFormats MonthDayYearLocale() {
  LocaleFormats f;
  f.m_strDateSeparator = u"/";
  f.m_strTimeSeparator = u":";
  // Here the "h ... tt" format goes with m_nTimeFormat 0, while the other record pairs "HH" with
  // 1.
  f.m_strTimeFormat = u"h:mm:ss tt";
  f.m_strShortDateFormat = u"M/d/yyyy";
  f.m_strLongDateFormat = u"dddd, MMMM dd, yyyy";
  f.m_nShortDateOrder = DATE_ORDER_MDY;
  f.m_nLongDateOrder = DATE_ORDER_MDY;
  f.m_nTimeFormat = 0;
  f.m_strAm = u"AM";
  f.m_strPm = u"PM";
  // Day names start with Monday at index 0.
  f.m_dayNames = {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday"};
  f.m_abbrevDayNames = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
  // Both month lists hold thirteen entries, the last one empty.
  f.m_monthNames = {u"January", u"February", u"March",   u"April",    u"May",      u"June", u"July",
                    u"August",  u"September", u"October", u"November", u"December", u""};
  f.m_abbrevMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul",
                          u"Aug", u"Sep", u"Oct", u"Nov", u"Dec", u""};
  return f;
}

inline LocaleFormats DayMonthYearLocale() {
  LocaleFormats f;
  f.m_strDateSeparator = u".";
  f.m_strTimeSeparator = u":";
  f.m_strTimeFormat = u"HH:mm:ss";
  f.m_strShortDateFormat = u"dd.MM.yyyy";
  f.m_strLongDateFormat = u"dddd, d. MMMM yyyy";
  f.m_nShortDateOrder = DATE_ORDER_DMY;
  f.m_nLongDateOrder = DATE_ORDER_DMY;
  f.m_nTimeFormat = 1;
  f.m_strAm = u"vorm.";
  f.m_strPm = u"nachm.";
  f.m_dayNames = {u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag", u"Sonntag"};
  f.m_abbrevDayNames = {u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So"};
  f.m_monthNames = {u"Januar", u"Februar", u"März",    u"April",    u"Mai",      u"Juni", u"Juli",
                    u"August", u"September", u"Oktober", u"November", u"Dezember", u""};
  // The abbreviations Mär, Okt and Dez differ from the English ones, so a test can tell which
  // record supplied a name.
  f.m_abbrevMonthNames = {u"Jan", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun", u"Jul",
                          u"Aug", u"Sep", u"Okt", u"Nov", u"Dez", u""};
  return f;
}
