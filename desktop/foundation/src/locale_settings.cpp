#include "deskfoundation/locale_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace {

// The user's time locale, opened once. When the environment names a locale
// that the host does not have, the portable "C" locale stands in.
locale_t UserLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::string LangInfo(nl_item item) {
  const char* text = nl_langinfo_l(item, UserLocale());
  return text != nullptr ? std::string(text) : std::string();
}

// Expands the composite conversions of a host picture into simple ones.
std::string ExpandHostPicture(std::string_view picture, int depth = 0) {
  std::string out;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] != '%' || i + 1 >= picture.size()) {
      out += picture[i];
      continue;
    }
    size_t j = i + 1;
    while (j < picture.size() && (picture[j] == 'E' || picture[j] == 'O' || picture[j] == '-' ||
                                  picture[j] == '_' || picture[j] == '0' || picture[j] == '^' ||
                                  picture[j] == '#')) {
      ++j;
    }
    if (j >= picture.size()) break;
    const char c = picture[j];
    std::string sub;
    switch (c) {
      case 'D': sub = "%m/%d/%y"; break;
      case 'F': sub = "%Y-%m-%d"; break;
      case 'T': sub = "%H:%M:%S"; break;
      case 'R': sub = "%H:%M"; break;
      case 'r': sub = depth < 2 ? LangInfo(T_FMT_AMPM) : "%I:%M:%S %p"; break;
      case 'x': sub = depth < 2 ? LangInfo(D_FMT) : "%m/%d/%y"; break;
      case 'X': sub = depth < 2 ? LangInfo(T_FMT) : "%H:%M:%S"; break;
      default: out += '%'; out += c; i = j; continue;
    }
    out += ExpandHostPicture(sub, depth + 1);
    i = j;
  }
  return out;
}

// A host picture in the desktop's picture notation.
std::string ToDesktopPicture(std::string_view hostPicture) {
  const std::string picture = ExpandHostPicture(hostPicture);
  std::string out;
  std::string literal;
  auto flushLiteral = [&] {
    if (literal.empty()) return;
    bool needsQuotes = false;
    for (char ch : literal) {
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '\'') needsQuotes = true;
    }
    if (needsQuotes) {
      out += '\'';
      for (char ch : literal) out += ch == '\'' ? std::string("''") : std::string(1, ch);
      out += '\'';
    } else {
      out += literal;
    }
    literal.clear();
  };
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] != '%' || i + 1 >= picture.size()) {
      literal += picture[i];
      continue;
    }
    const char c = picture[++i];
    std::string field;
    switch (c) {
      case 'd': field = "dd"; break;
      case 'e': field = "d"; break;
      case 'm': field = "MM"; break;
      case 'y': field = "yy"; break;
      case 'Y': field = "yyyy"; break;
      case 'b': case 'h': field = "MMM"; break;
      case 'B': field = "MMMM"; break;
      case 'a': field = "ddd"; break;
      case 'A': field = "dddd"; break;
      case 'H': field = "HH"; break;
      case 'k': field = "H"; break;
      case 'I': field = "hh"; break;
      case 'l': field = "h"; break;
      case 'M': field = "mm"; break;
      case 'S': field = "ss"; break;
      case 'p': case 'P': field = "tt"; break;
      case '%': literal += '%'; continue;
      default: continue;  // zone, week numbers and the like have no place here
    }
    flushLiteral();
    out += field;
  }
  flushLiteral();
  // Trailing blanks left by a dropped field (a time zone) are not wanted.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string ShortDatePicture() { return ToDesktopPicture(LangInfo(D_FMT)); }

std::string TimePicture() {
  // A locale with AM/PM symbols and a 12-hour picture shows the 12-hour clock.
  std::string t = LangInfo(T_FMT);
  if (t.find("%r") != std::string::npos) t = LangInfo(T_FMT_AMPM);
  return ToDesktopPicture(t);
}

// Order of day, month and year in a picture: 0 M-D-Y, 1 D-M-Y, 2 Y-M-D.
int PictureOrder(const std::string& picture) {
  const size_t d = picture.find('d');
  const size_t m = picture.find('M');
  const size_t y = picture.find('y');
  if (y != std::string::npos && (m == std::string::npos || y < m) && (d == std::string::npos || y < d)) return 2;
  if (d != std::string::npos && m != std::string::npos && d < m) return 1;
  return 0;
}

std::string LongDatePicture() {
  switch (PictureOrder(ShortDatePicture())) {
    case 1: return "dddd, d MMMM yyyy";
    case 2: return "yyyy MMMM d, dddd";
    default: return "dddd, MMMM d, yyyy";
  }
}

// The first separator between two fields of a picture.
std::string SeparatorOf(const std::string& picture, std::string_view fieldLetters) {
  size_t i = 0;
  while (i < picture.size() && fieldLetters.find(picture[i]) == std::string_view::npos) ++i;
  while (i < picture.size() && fieldLetters.find(picture[i]) != std::string_view::npos) ++i;
  std::string sep;
  while (i < picture.size() && fieldLetters.find(picture[i]) == std::string_view::npos) sep += picture[i++];
  if (!sep.empty() && sep.front() == '\'') sep.clear();
  return sep;
}

int FirstDayOfWeek() {
#ifdef _NL_TIME_FIRST_WEEKDAY
  // 1 = the first day of the locale's week list, which starts on Sunday in
  // the locales of the host.
  const char* first = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, UserLocale());
  if (first != nullptr && first[0] >= 1 && first[0] <= 7) return (first[0] - 1 + 6) % 7;
#endif
  return 6;
}

std::unique_ptr<LocaleSettings>& Instance() {
  static std::unique_ptr<LocaleSettings> instance;
  return instance;
}

std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string GetLocaleText(platform::DWORD item) {
  if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7) {
    // Monday first here, Sunday first on the host.
    return LangInfo(static_cast<nl_item>(DAY_1 + (item - LOCALE_SDAYNAME1 + 1) % 7));
  }
  if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7) {
    return LangInfo(static_cast<nl_item>(ABDAY_1 + (item - LOCALE_SABBREVDAYNAME1 + 1) % 7));
  }
  if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12) {
    return LangInfo(static_cast<nl_item>(MON_1 + (item - LOCALE_SMONTHNAME1)));
  }
  if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12) {
    return LangInfo(static_cast<nl_item>(ABMON_1 + (item - LOCALE_SABBREVMONTHNAME1)));
  }
  const std::string shortDate = ShortDatePicture();
  const std::string time = TimePicture();
  switch (item) {
    case LOCALE_IOPTIONALCALENDAR: return "1";  // Gregorian
    case LOCALE_SDATE: return SeparatorOf(shortDate, "dMy");
    case LOCALE_STIME: return SeparatorOf(time, "hHms");
    case LOCALE_STIMEFORMAT: return time;
    case LOCALE_SSHORTDATE: return shortDate;
    case LOCALE_SLONGDATE: return LongDatePicture();
    case LOCALE_IDATE: return std::to_string(PictureOrder(shortDate));
    case LOCALE_ILDATE: return std::to_string(PictureOrder(LongDatePicture()));
    case LOCALE_ITIME: return time.find('H') != std::string::npos ? "1" : "0";
    case LOCALE_ITIMEMARKPOSN: {
      const size_t mark = time.find('t');
      const size_t hour = time.find_first_of("hH");
      return mark != std::string::npos && hour != std::string::npos && mark < hour ? "1" : "0";
    }
    case LOCALE_ICENTURY: return shortDate.find("yyyy") != std::string::npos ? "1" : "0";
    case LOCALE_ITLZERO: return time.find("hh") != std::string::npos || time.find("HH") != std::string::npos ? "1" : "0";
    case LOCALE_IDAYLZERO: return shortDate.find("dd") != std::string::npos ? "1" : "0";
    case LOCALE_IMONLZERO: return shortDate.find("MM") != std::string::npos ? "1" : "0";
    case LOCALE_S1159: return LangInfo(AM_STR);
    case LOCALE_S2359: return LangInfo(PM_STR);
    case LOCALE_IFIRSTWEEKOFYEAR: return "0";
    case LOCALE_IFIRSTDAYOFWEEK: return std::to_string(FirstDayOfWeek());
    case LOCALE_SMONTHNAME13:
    case LOCALE_SABBREVMONTHNAME13: return {};
    default: return {};
  }
}

namespace {
int LocaleNumber(platform::DWORD item) {
  const std::string text = GetLocaleText(item);
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 1000000) break;
  }
  return value;
}
}  // namespace

LocaleSettings::LocaleSettings()
    : optionalCalendar(LocaleNumber(LOCALE_IOPTIONALCALENDAR)),
      dateSeparator(GetLocaleText(LOCALE_SDATE)),
      timeSeparator(GetLocaleText(LOCALE_STIME)),
      timeFormat(GetLocaleText(LOCALE_STIMEFORMAT)),
      shortDateFormat(GetLocaleText(LOCALE_SSHORTDATE)),
      longDateFormat(GetLocaleText(LOCALE_SLONGDATE)),
      dateOrder(LocaleNumber(LOCALE_IDATE)),
      longDateOrder(LocaleNumber(LOCALE_ILDATE)),
      use24Hour(LocaleNumber(LOCALE_ITIME)),
      ampmPosition(LocaleNumber(LOCALE_ITIMEMARKPOSN)),
      century(LocaleNumber(LOCALE_ICENTURY)),
      hourLeadingZero(LocaleNumber(LOCALE_ITLZERO)),
      dayLeadingZero(LocaleNumber(LOCALE_IDAYLZERO)),
      monthLeadingZero(LocaleNumber(LOCALE_IMONLZERO)),
      amSymbol(GetLocaleText(LOCALE_S1159)),
      pmSymbol(GetLocaleText(LOCALE_S2359)),
      firstWeekOfYear(LocaleNumber(LOCALE_IFIRSTWEEKOFYEAR)),
      firstDayOfWeek(LocaleNumber(LOCALE_IFIRSTDAYOFWEEK)) {
  for (platform::DWORD i = 0; i < 7; ++i) {
    dayNames[i] = GetLocaleText(LOCALE_SDAYNAME1 + i);
    abbrevDayNames[i] = GetLocaleText(LOCALE_SABBREVDAYNAME1 + i);
  }
  for (platform::DWORD i = 0; i < 12; ++i) {
    monthNames[i] = GetLocaleText(LOCALE_SMONTHNAME1 + i);
    abbrevMonthNames[i] = GetLocaleText(LOCALE_SABBREVMONTHNAME1 + i);
  }
  monthNames[12] = GetLocaleText(LOCALE_SMONTHNAME13);
  abbrevMonthNames[12] = GetLocaleText(LOCALE_SABBREVMONTHNAME13);
}

const LocaleSettings& GetLocaleSettings() {
  std::lock_guard<std::mutex> guard(InstanceLock());
  if (!Instance()) Instance() = std::make_unique<LocaleSettings>();
  return *Instance();
}

void SetLocaleSettings(const LocaleSettings& settings) {
  std::lock_guard<std::mutex> guard(InstanceLock());
  if (Instance()) {
    *Instance() = settings;
  } else {
    Instance() = std::make_unique<LocaleSettings>(settings);
  }
}
