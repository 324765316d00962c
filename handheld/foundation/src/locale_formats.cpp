/*
 * Answers locale queries with fixed English (United States) values from built-in tables and a
 * switch, and caches them in one process-wide LocaleFormats record guarded by a mutex.
 * PdaGetLocaleFormats fills the record on first use through LocaleFormats::Load, which reads text
 * items through PdaGetLocaleText and numeric items through readNumber. PdaSetLocaleFormats
 * replaces the cached record, and later readers see the replacement. DayName and MonthName pick
 * entries from the loaded name arrays.
 */
#include "pdafoundation/locale_formats.h"

#include <mutex>
#include <optional>

namespace {

// English (United States): the handheld machine's user default locale.
constexpr const char16_t* kDayNames[7] = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                          u"Friday", u"Saturday", u"Sunday"};
constexpr const char16_t* kAbbrevDayNames[7] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr const char16_t* kMonthNames[12] = {u"January", u"February", u"March",     u"April",
                                             u"May",     u"June",     u"July",      u"August",
                                             u"September", u"October", u"November", u"December"};
constexpr const char16_t* kAbbrevMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                   u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// Only the leading digits count, so "12ab" gives 12 and "ab" gives 0; once the value passes 100000
// the loop stops, so the result never exceeds 1000009 and cannot overflow int.
int readNumber(platform::LCTYPE item) {
  // The locale's digit string read as an integer; no digits read as 0.
  const std::u16string text = PdaGetLocaleText(item);
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9' || value > 100000) break;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::mutex g_lock;
std::optional<LocaleFormats> g_formats;

}  // namespace

// Codes inside the four name ranges map by their offset from the range's first code, so
// LOCALE_SMONTHNAME1 + 2 gives "March"; this relies on each range's codes being consecutive. Any
// item not matched gives an empty string.
std::u16string PdaGetLocaleText(platform::LCTYPE item) {
  if (item >= platform::LOCALE_SDAYNAME1 && item < platform::LOCALE_SDAYNAME1 + 7) return kDayNames[item - platform::LOCALE_SDAYNAME1];
  if (item >= platform::LOCALE_SABBREVDAYNAME1 && item < platform::LOCALE_SABBREVDAYNAME1 + 7)
    return kAbbrevDayNames[item - platform::LOCALE_SABBREVDAYNAME1];
  if (item >= platform::LOCALE_SMONTHNAME1 && item < platform::LOCALE_SMONTHNAME1 + 12) return kMonthNames[item - platform::LOCALE_SMONTHNAME1];
  if (item >= platform::LOCALE_SABBREVMONTHNAME1 && item < platform::LOCALE_SABBREVMONTHNAME1 + 12)
    return kAbbrevMonthNames[item - platform::LOCALE_SABBREVMONTHNAME1];
  switch (item) {
    case platform::LOCALE_SDATE: return u"/";
    case platform::LOCALE_STIME: return u":";
    case platform::LOCALE_STIMEFORMAT: return u"h:mm:ss tt";
    case platform::LOCALE_SSHORTDATE: return u"M/d/yyyy";
    case platform::LOCALE_SLONGDATE: return u"dddd, MMMM dd, yyyy";
    case platform::LOCALE_IDATE: return u"0";
    case platform::LOCALE_ILDATE: return u"0";
    case platform::LOCALE_ITIME: return u"0";
    case platform::LOCALE_ITIMEMARKPOSN: return u"0";
    case platform::LOCALE_ICENTURY: return u"1";
    case platform::LOCALE_ITLZERO: return u"0";
    case platform::LOCALE_IDAYLZERO: return u"0";
    case platform::LOCALE_IMONLZERO: return u"0";
    case platform::LOCALE_S1159: return u"AM";
    case platform::LOCALE_S2359: return u"PM";
    case platform::LOCALE_IFIRSTWEEKOFYEAR: return u"0";
    case platform::LOCALE_IFIRSTDAYOFWEEK: return u"6";
    case platform::LOCALE_ICALENDARTYPE: return u"1";
    // The thirteenth month names are empty strings, the same as an unknown item.
    case platform::LOCALE_SMONTHNAME13: return u"";
    case platform::LOCALE_SABBREVMONTHNAME13: return u"";
    default: return u"";
  }
}

void LocaleFormats::Load() {
  m_nCalendarType = readNumber(platform::LOCALE_ICALENDARTYPE);
  m_strDateSeparator = PdaGetLocaleText(platform::LOCALE_SDATE);
  m_strTimeSeparator = PdaGetLocaleText(platform::LOCALE_STIME);
  m_strTimeFormat = PdaGetLocaleText(platform::LOCALE_STIMEFORMAT);
  m_strShortDateFormat = PdaGetLocaleText(platform::LOCALE_SSHORTDATE);
  m_strLongDateFormat = PdaGetLocaleText(platform::LOCALE_SLONGDATE);
  m_nShortDateOrder = readNumber(platform::LOCALE_IDATE);
  m_nLongDateOrder = readNumber(platform::LOCALE_ILDATE);
  m_nTimeFormat = readNumber(platform::LOCALE_ITIME);
  m_nAmPmPosition = readNumber(platform::LOCALE_ITIMEMARKPOSN);
  m_nCentury = readNumber(platform::LOCALE_ICENTURY);
  m_nHourLeadingZero = readNumber(platform::LOCALE_ITLZERO);
  m_nDayLeadingZero = readNumber(platform::LOCALE_IDAYLZERO);
  m_nMonthLeadingZero = readNumber(platform::LOCALE_IMONLZERO);
  m_strAm = PdaGetLocaleText(platform::LOCALE_S1159);
  m_strPm = PdaGetLocaleText(platform::LOCALE_S2359);
  m_nFirstWeekOfYear = readNumber(platform::LOCALE_IFIRSTWEEKOFYEAR);
  m_nFirstDayOfWeek = readNumber(platform::LOCALE_IFIRSTDAYOFWEEK);
  // The same offsets PdaGetLocaleText decodes, so index 0 is Monday and January.
  for (platform::LCTYPE i = 0; i < 7; ++i) {
    m_dayNames[i] = PdaGetLocaleText(platform::LOCALE_SDAYNAME1 + i);
    m_abbrevDayNames[i] = PdaGetLocaleText(platform::LOCALE_SABBREVDAYNAME1 + i);
  }
  for (platform::LCTYPE i = 0; i < 12; ++i) {
    m_monthNames[i] = PdaGetLocaleText(platform::LOCALE_SMONTHNAME1 + i);
    m_abbrevMonthNames[i] = PdaGetLocaleText(platform::LOCALE_SABBREVMONTHNAME1 + i);
  }
  // The month arrays hold 13 entries; the thirteenth is read from its own item code, which is
  // outside the consecutive range.
  m_monthNames[12] = PdaGetLocaleText(platform::LOCALE_SMONTHNAME13);
  m_abbrevMonthNames[12] = PdaGetLocaleText(platform::LOCALE_SABBREVMONTHNAME13);
}

const std::u16string& LocaleFormats::DayName(int dayOfWeek, bool abbreviated) const {
  static const std::u16string empty;
  if (dayOfWeek < 1 || dayOfWeek > 7) return empty;
  // The record starts with Monday; the date type counts 1 = Sunday.
  const int index = (dayOfWeek + 5) % 7;
  return abbreviated ? m_abbrevDayNames[index] : m_dayNames[index];
}

const std::u16string& LocaleFormats::MonthName(int month, bool abbreviated) const {
  static const std::u16string empty;
  // Month 13 is accepted and returns the thirteenth entry, which Load leaves empty.
  if (month < 1 || month > 13) return empty;
  return abbreviated ? m_abbrevMonthNames[month - 1] : m_monthNames[month - 1];
}

// The reference points at the cached record itself; a later PdaSetLocaleFormats assigns into that
// same object, so holders of the reference see the new values.
const LocaleFormats& PdaGetLocaleFormats() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_formats) {
    g_formats.emplace();
    g_formats->Load();
  }
  return *g_formats;
}

void PdaSetLocaleFormats(const LocaleFormats& formats) {
  std::lock_guard<std::mutex> guard(g_lock);
  // When this runs before any PdaGetLocaleFormats, the given record is kept as it is and Load
  // never runs.
  g_formats = formats;
}
