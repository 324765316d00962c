/*
 * Builds the desktop's locale settings from the host's POSIX time locale. Pictures and names are
 * read through nl_langinfo_l on a locale that is opened once. The pictures are rewritten into the
 * desktop's field notation (dd, MMMM, HH, tt and so on), and the numeric facts (date order,
 * 24-hour clock, leading zeros, separators) are found by searching those rewritten pictures.
 * GetLocaleText answers one item at a time, LocaleNumber turns its text into a number, and the
 * LocaleSettings constructor calls one of them for each field. One shared LocaleSettings is made
 * lazily by GetLocaleSettings or SetLocaleSettings, both under the same mutex.
 */
#include "deskfoundation/locale_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace {

// The user's time locale, opened once and freed when the process ends or the
// library holding this code is unloaded. When the environment names a locale
// that the host does not have, the portable "C" locale stands in.
locale_t UserLocale() {
  // The member initializer runs before the constructor body, so the body sees the result of asking
  // for the environment's locale and falls back to "C" only when that failed; the destructor frees
  // whichever of the two was opened.
  struct Owned {
    // An empty name makes newlocale take LC_TIME from the environment (LC_ALL, LC_TIME, then
    // LANG), and it returns (locale_t)0 when that locale cannot be opened.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    Owned() {
      if (loc == static_cast<locale_t>(nullptr)) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    ~Owned() {
      if (loc != static_cast<locale_t>(nullptr)) freelocale(loc);
    }
  };
  static const Owned owned;
  return owned.loc;
}

// nl_langinfo_l may reuse its buffer on a later call, so the text is copied at once; a null result
// becomes an empty string, which the picture code treats as a picture with no fields.
std::string LangInfo(nl_item item) {
  const char* text = nl_langinfo_l(item, UserLocale());
  return text != nullptr ? std::string(text) : std::string();
}

// Expands the composite conversions of a host picture into simple ones.
std::string ExpandHostPicture(std::string_view picture, int depth = 0) {
  // Walks the picture once, copying plain text and simple conversions and replacing each composite
  // conversion by its expansion, so "%D %R" becomes "%m/%d/%y %H:%M".
  std::string out;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] != '%' || i + 1 >= picture.size()) {
      out += picture[i];
      continue;
    }
    size_t j = i + 1;
    // Modifier and padding flags are skipped and never written out, so "%Ey" becomes "%y" and
    // "%-d" becomes "%d".
    while (j < picture.size() && (picture[j] == 'E' || picture[j] == 'O' || picture[j] == '-' ||
                                  picture[j] == '_' || picture[j] == '0' || picture[j] == '^' ||
                                  picture[j] == '#')) {
      ++j;
    }
    // A picture that ends inside the flags loses the trailing '%' and its flags.
    if (j >= picture.size()) break;
    const char c = picture[j];
    std::string sub;
    switch (c) {
      case 'D': sub = "%m/%d/%y"; break;
      case 'F': sub = "%Y-%m-%d"; break;
      case 'T': sub = "%H:%M:%S"; break;
      case 'R': sub = "%H:%M"; break;
      // Below depth 2 the locale's own picture is used; from depth 2 on, the fixed picture stands
      // in, which ends the recursion when a locale picture refers back to %r, %x or %X.
      case 'r': sub = depth < 2 ? LangInfo(T_FMT_AMPM) : "%I:%M:%S %p"; break;
      case 'x': sub = depth < 2 ? LangInfo(D_FMT) : "%m/%d/%y"; break;
      case 'X': sub = depth < 2 ? LangInfo(T_FMT) : "%H:%M:%S"; break;
      // Other conversions keep their letter without flags, and i = j steps the loop past that
      // letter.
      default: out += '%'; out += c; i = j; continue;
    }
    // The substitute goes through the same walk one level deeper, so composites and flags inside a
    // locale's own picture are expanded too.
    out += ExpandHostPicture(sub, depth + 1);
    i = j;
  }
  return out;
}

// A host picture in the desktop's picture notation.
std::string ToDesktopPicture(std::string_view hostPicture) {
  // After expansion only simple conversions remain, and each maps to one desktop field below:
  // "%d.%m.%Y" becomes "dd.MM.yyyy" and "%Hh%M" becomes "HH'h'mm".
  const std::string picture = ExpandHostPicture(hostPicture);
  std::string out;
  std::string literal;
  // Text between fields collects in literal and is written out before the next field. It is quoted
  // only when it holds an ASCII letter or a quote, since those would otherwise read as fields; a
  // quote inside is doubled, while "/", "." or ":" go out bare.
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
    // The guard above ensures a character follows the '%', so the pre-increment stays in range and
    // also moves the loop past the conversion letter.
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
      // A dropped conversion neither writes nor flushes, so the text on both sides joins into one
      // literal: "%H:%M %Z" leaves "HH:mm " before the trim.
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

// A D_FMT of "%m/%d/%y" gives "MM/dd/yy"; an empty D_FMT gives an empty picture.
std::string ShortDatePicture() { return ToDesktopPicture(LangInfo(D_FMT)); }

std::string TimePicture() {
  // A locale with AM/PM symbols and a 12-hour picture shows the 12-hour clock.
  std::string t = LangInfo(T_FMT);
  // When T_FMT contains "%r" anywhere, the whole of T_FMT_AMPM takes its place and the rest of
  // T_FMT is not used.
  if (t.find("%r") != std::string::npos) t = LangInfo(T_FMT_AMPM);
  return ToDesktopPicture(t);
}

// Order of day, month and year in a picture: 0 M-D-Y, 1 D-M-Y, 2 Y-M-D.
int PictureOrder(const std::string& picture) {
  // Only the first 'd', 'M' and 'y' count: "MM/dd/yy" gives 0, "dd.MM.yyyy" gives 1, "yyyy-MM-dd"
  // gives 2, and a picture with none of these letters gives 0.
  const size_t d = picture.find('d');
  const size_t m = picture.find('M');
  const size_t y = picture.find('y');
  if (y != std::string::npos && (m == std::string::npos || y < m) && (d == std::string::npos || y < d)) return 2;
  if (d != std::string::npos && m != std::string::npos && d < m) return 1;
  return 0;
}

// The long picture is not read from the host: one of three fixed pictures is chosen to match the
// short date's order, so "dd.MM.yyyy" (order 1) gives "dddd, d MMMM yyyy".
std::string LongDatePicture() {
  switch (PictureOrder(ShortDatePicture())) {
    case 1: return "dddd, d MMMM yyyy";
    case 2: return "yyyy MMMM d, dddd";
    default: return "dddd, MMMM d, yyyy";
  }
}

// The first separator between two fields of a picture.
std::string SeparatorOf(const std::string& picture, std::string_view fieldLetters) {
  // Skips the text before the first field, then that field's run of letters, and collects the text
  // up to the next field letter: "MM/dd/yy" with "dMy" gives "/", and "HH:mm:ss" with "hHms" gives
  // ":".
  size_t i = 0;
  while (i < picture.size() && fieldLetters.find(picture[i]) == std::string_view::npos) ++i;
  while (i < picture.size() && fieldLetters.find(picture[i]) != std::string_view::npos) ++i;
  std::string sep;
  while (i < picture.size() && fieldLetters.find(picture[i]) == std::string_view::npos) sep += picture[i++];
  // Text that starts with a quote is a quoted word rather than a separator, so the result is
  // empty.
  if (!sep.empty() && sep.front() == '\'') sep.clear();
  return sep;
}

// The result counts from 0 = Monday, as GetLocaleText's day names do: a host value of 2 gives (2 -
// 1 + 6) % 7 = 0 and 1 gives 6. Hosts without the item, or with a value outside 1 to 7, get 6.
int FirstDayOfWeek() {
#ifdef _NL_TIME_FIRST_WEEKDAY
  // 1 = the first day of the locale's week list, which starts on Sunday in
  // the locales of the host.
  const char* first = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, UserLocale());
  if (first != nullptr && first[0] >= 1 && first[0] <= 7) return (first[0] - 1 + 6) % 7;
#endif
  return 6;
}

// The shared settings stay empty until the first GetLocaleSettings or SetLocaleSettings, and every
// access goes through InstanceLock.
std::unique_ptr<LocaleSettings>& Instance() {
  static std::unique_ptr<LocaleSettings> instance;
  return instance;
}

std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string GetLocaleText(platform::LCTYPE item) {
  // Desktop offset 0 maps to DAY_1 + 1, the host's second day, and offset 6 wraps round to DAY_1.
  if (item >= platform::LOCALE_SDAYNAME1 && item < platform::LOCALE_SDAYNAME1 + 7) {
    // Monday first here, Sunday first on the host.
    return LangInfo(static_cast<nl_item>(DAY_1 + (item - platform::LOCALE_SDAYNAME1 + 1) % 7));
  }
  if (item >= platform::LOCALE_SABBREVDAYNAME1 && item < platform::LOCALE_SABBREVDAYNAME1 + 7) {
    return LangInfo(static_cast<nl_item>(ABDAY_1 + (item - platform::LOCALE_SABBREVDAYNAME1 + 1) % 7));
  }
  // Months need no shift: offset 0 is MON_1, up to offset 11.
  if (item >= platform::LOCALE_SMONTHNAME1 && item < platform::LOCALE_SMONTHNAME1 + 12) {
    return LangInfo(static_cast<nl_item>(MON_1 + (item - platform::LOCALE_SMONTHNAME1)));
  }
  if (item >= platform::LOCALE_SABBREVMONTHNAME1 && item < platform::LOCALE_SABBREVMONTHNAME1 + 12) {
    return LangInfo(static_cast<nl_item>(ABMON_1 + (item - platform::LOCALE_SABBREVMONTHNAME1)));
  }
  // Both pictures are built for every remaining item, whether or not that item uses them, so each
  // such call queries the locale several times.
  const std::string shortDate = ShortDatePicture();
  const std::string time = TimePicture();
  switch (item) {
    case platform::LOCALE_IOPTIONALCALENDAR: return "1";  // Gregorian
    case platform::LOCALE_SDATE: return SeparatorOf(shortDate, "dMy");
    case platform::LOCALE_STIME: return SeparatorOf(time, "hHms");
    case platform::LOCALE_STIMEFORMAT: return time;
    case platform::LOCALE_SSHORTDATE: return shortDate;
    case platform::LOCALE_SLONGDATE: return LongDatePicture();
    case platform::LOCALE_IDATE: return std::to_string(PictureOrder(shortDate));
    case platform::LOCALE_ILDATE: return std::to_string(PictureOrder(LongDatePicture()));
    // "1" whenever the time picture holds any 'H' (24-hour) field.
    case platform::LOCALE_ITIME: return time.find('H') != std::string::npos ? "1" : "0";
    // "1" only when the AM/PM field comes before the first hour field, as in "tt h:mm:ss"; a
    // picture without 't' gives "0".
    case platform::LOCALE_ITIMEMARKPOSN: {
      const size_t mark = time.find('t');
      const size_t hour = time.find_first_of("hH");
      return mark != std::string::npos && hour != std::string::npos && mark < hour ? "1" : "0";
    }
    // These flags test for the long form of a field: "MM/dd/yy" gives ICENTURY 0, IDAYLZERO 1 and
    // IMONLZERO 1.
    case platform::LOCALE_ICENTURY: return shortDate.find("yyyy") != std::string::npos ? "1" : "0";
    case platform::LOCALE_ITLZERO: return time.find("hh") != std::string::npos || time.find("HH") != std::string::npos ? "1" : "0";
    case platform::LOCALE_IDAYLZERO: return shortDate.find("dd") != std::string::npos ? "1" : "0";
    case platform::LOCALE_IMONLZERO: return shortDate.find("MM") != std::string::npos ? "1" : "0";
    case platform::LOCALE_S1159: return LangInfo(AM_STR);
    case platform::LOCALE_S2359: return LangInfo(PM_STR);
    case platform::LOCALE_IFIRSTWEEKOFYEAR: return "0";
    case platform::LOCALE_IFIRSTDAYOFWEEK: return std::to_string(FirstDayOfWeek());
    // With the Gregorian calendar reported above there is no thirteenth month, so these names stay
    // empty.
    case platform::LOCALE_SMONTHNAME13:
    case platform::LOCALE_SABBREVMONTHNAME13: return {};
    default: return {};
  }
}

namespace {
// Reads the leading decimal digits of the item's text: "12" gives 12, "1x" gives 1, and empty or
// non-numeric text gives 0. Parsing stops once the value passes 1000000, so a long run of digits
// cannot overflow int.
int LocaleNumber(platform::LCTYPE item) {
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

// Each field is filled by its own call, so each locale-derived field rebuilds the pictures from
// the locale opened on first use.
LocaleSettings::LocaleSettings()
    : optionalCalendar(LocaleNumber(platform::LOCALE_IOPTIONALCALENDAR)),
      dateSeparator(GetLocaleText(platform::LOCALE_SDATE)),
      timeSeparator(GetLocaleText(platform::LOCALE_STIME)),
      timeFormat(GetLocaleText(platform::LOCALE_STIMEFORMAT)),
      shortDateFormat(GetLocaleText(platform::LOCALE_SSHORTDATE)),
      longDateFormat(GetLocaleText(platform::LOCALE_SLONGDATE)),
      dateOrder(LocaleNumber(platform::LOCALE_IDATE)),
      longDateOrder(LocaleNumber(platform::LOCALE_ILDATE)),
      use24Hour(LocaleNumber(platform::LOCALE_ITIME)),
      ampmPosition(LocaleNumber(platform::LOCALE_ITIMEMARKPOSN)),
      century(LocaleNumber(platform::LOCALE_ICENTURY)),
      hourLeadingZero(LocaleNumber(platform::LOCALE_ITLZERO)),
      dayLeadingZero(LocaleNumber(platform::LOCALE_IDAYLZERO)),
      monthLeadingZero(LocaleNumber(platform::LOCALE_IMONLZERO)),
      amSymbol(GetLocaleText(platform::LOCALE_S1159)),
      pmSymbol(GetLocaleText(platform::LOCALE_S2359)),
      firstWeekOfYear(LocaleNumber(platform::LOCALE_IFIRSTWEEKOFYEAR)),
      firstDayOfWeek(LocaleNumber(platform::LOCALE_IFIRSTDAYOFWEEK)) {
  // Index 0 of the day arrays is Monday, the way GetLocaleText counts days.
  for (platform::LCTYPE i = 0; i < 7; ++i) {
    dayNames[i] = GetLocaleText(platform::LOCALE_SDAYNAME1 + i);
    abbrevDayNames[i] = GetLocaleText(platform::LOCALE_SABBREVDAYNAME1 + i);
  }
  for (platform::LCTYPE i = 0; i < 12; ++i) {
    monthNames[i] = GetLocaleText(platform::LOCALE_SMONTHNAME1 + i);
    abbrevMonthNames[i] = GetLocaleText(platform::LOCALE_SABBREVMONTHNAME1 + i);
  }
  monthNames[12] = GetLocaleText(platform::LOCALE_SMONTHNAME13);
  abbrevMonthNames[12] = GetLocaleText(platform::LOCALE_SABBREVMONTHNAME13);
}

// Creates the shared settings on the first call. The returned reference stays valid, because
// SetLocaleSettings assigns into the existing object instead of replacing it, and holders then see
// the new values.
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
    // When nothing exists yet, the given settings become the shared object without the locale
    // being read.
    Instance() = std::make_unique<LocaleSettings>(settings);
  }
}
