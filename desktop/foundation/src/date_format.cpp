/*
 * Turns date values into text, either in numbered styles or in the locale's picture strings, and
 * adds date arithmetic, comparison and range helpers for the same date type. A numbered date style
 * picks a strftime-like pattern from kDateStyles by the locale's long-date order, and ApplyPattern
 * expands it. Styles out of range fall back to the locale's short or long date picture, which
 * SplitPicture tokenises and ApplyPicture expands. Time styles are fixed patterns followed by a
 * lowercased AM/PM marker taken from the locale. The formatters without a locale argument get one
 * from GetLocaleSettings on each call and then forward it.
 */
#include "deskfoundation/date_format.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "deskfoundation/locale_settings.h"
#include "platform/text.h"

using platform::BOOL;
using platform::COleDateTime;
using platform::COleDateTimeSpan;

namespace {

// Returned in place of a date text when the pointer is null or the status is not valid.
// FormatDateTime can join it with the time placeholder.
constexpr const char* kInvalidDate = "<Invalid Date Object>";
constexpr const char* kInvalidTime = "<Invalid Time Object>";

// The pointer is tested before it is dereferenced, so every public formatter accepts null.
bool IsUsable(const COleDateTime* dt) { return dt != nullptr && dt->GetStatus() == COleDateTime::valid; }

// Patterns of the date styles by long-date order (month-day-year,
// day-month-year, year-month-day). A null entry in orders 1 and 2 means the
// style has one pattern for every order.
struct DateStyle {
  // FormatDate tests only order[1] for null. When it is null, order[0] serves every long-date
  // order.
  const char* order[3];
};

// Row n-1 holds style n, so FormatDate checks 1..38 before indexing. Example: style 5 with
// longDateOrder 1 picks "%d-%m-%y", which gives "05-03-" and the two-digit year for day 5 of month
// 3.
constexpr DateStyle kDateStyles[38] = {
    {{"%A, %B %d, %Y", "%A, %d %B, %Y", "%A, %Y %B %d"}},          // 1
    {{"%A, %B %#d, %Y", "%A, %#d %B, %Y", "%A, %Y %B %#d"}},       // 2
    {{"%B %d, %y", "%d %B, %y", "%y %B %d"}},                      // 3
    {{"%B %#d, %y", "%#d %B, %y", "%y %B %#d"}},                   // 4
    {{"%m-%d-%y", "%d-%m-%y", "%y-%m-%d"}},                        // 5
    {{"%#m-%#d-%y", "%#d-%#m-%y", "%y-%#m-%#d"}},                  // 6
    {{"%b-%d-%Y", "%d-%b-%Y", "%Y-%b-%d"}},                        // 7
    {{"%b-%#d-%Y", "%#d-%b-%Y", "%Y-%b-%#d"}},                     // 8
    {{"%Y/%#m/%#d", nullptr, nullptr}},                            // 9
    {{"%Y/%m/%d", nullptr, nullptr}},                              // 10
    {{"%m/%d/%y", "%d/%m/%y", "%y/%m/%d"}},                        // 11
    {{"%#m/%#d/%y", "%#d/%#m/%y", "%y/%#m/%#d"}},                  // 12
    {{"%B %#d, %Y", "%#d %B, %Y", "%Y %B %#d"}},                   // 13
    {{"%B %d, %Y", "%d %B, %Y", "%Y %B %d"}},                      // 14
    {{"%#d", nullptr, nullptr}},                                   // 15
    {{"%d", nullptr, nullptr}},                                    // 16
    {{"%A", nullptr, nullptr}},                                    // 17
    {{"%a", nullptr, nullptr}},                                    // 18
    {{"%B", nullptr, nullptr}},                                    // 19
    {{"%b", nullptr, nullptr}},                                    // 20
    {{"%Y", nullptr, nullptr}},                                    // 21
    {{"%y", nullptr, nullptr}},                                    // 22
    {{"%A, %B %d", "%A, %d %B", "%A, %B %d"}},                     // 23
    {{"%A, %B %#d", "%A, %#d %B", "%A, %B %#d"}},                  // 24
    {{"%a, %B %d", "%a, %d %B", "%a, %B %d"}},                     // 25
    {{"%a, %B %#d", "%a, %#d %B", "%a, %B %#d"}},                  // 26
    {{"%B %#d", "%#d %B", "%B %#d"}},                              // 27
    {{"%B %d", "%d %B", "%B %d"}},                                 // 28
    {{"%b %#d", "%#d %b", "%b %#d"}},                              // 29
    {{"%b %d", "%d %b", "%b %d"}},                                 // 30
    {{"%m/%d/%Y", "%d/%m/%Y", "%Y/%m/%d"}},                        // 31
    {{"%B %Y", nullptr, nullptr}},                                 // 32
    {{"%b %Y", nullptr, nullptr}},                                 // 33
    {{"%Y-%#m-%#d", nullptr, nullptr}},                            // 34
    {{"%Y-%m-%d", nullptr, nullptr}},                              // 35
    {{"%Y%m%d", nullptr, nullptr}},                                // 36
    {{"%d-%b-%Y", "%d-%b-%Y", "%Y-%b-%d"}},                        // 37
    {{"%#d-%b-%Y", "%#d-%b-%Y", "%Y-%b-%#d"}},                     // 38
};

// The width is a minimum, not a cut. (7, true) gives "07", (7, false) gives "7", and (2024, true,
// 4) stays "2024". The 16-byte buffer holds any int with its sign.
std::string Number(int value, bool leadingZero, int width = 2) {
  char buf[16];
  if (leadingZero) {
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
  } else {
    std::snprintf(buf, sizeof buf, "%d", value);
  }
  return buf;
}

// Maps 0..23 onto the 12-hour clock: 0 and 12 give 12, 13 gives 1, 23 gives 11.
int Hour12(int hour) {
  const int h = hour % 12;
  return h == 0 ? 12 : h;
}

// Day names are kept Monday first; the date type counts 1 = Sunday.
int MondayFirstIndex(const COleDateTime& dt) { return (dt.GetDayOfWeek() + 5) % 7; }

// GetMonth's 1..12 becomes a 0-based index into the locale's twelve-entry arrays, so the date must
// be valid.
const std::string& MonthName(const LocaleSettings& locale, const COleDateTime& dt, bool abbreviated) {
  const int m = dt.GetMonth() - 1;
  return abbreviated ? locale.abbrevMonthNames[m] : locale.monthNames[m];
}

// Our strftime: the conversions the style tables use, with "#" removing
// leading zeros.
std::string ApplyPattern(const LocaleSettings& locale, const COleDateTime& dt, std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A '%' that ends the pattern is copied as plain text.
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      out += pattern[i];
      continue;
    }
    // zero stays true unless '#' comes before the letter, so "%d" gives 05 and "%#d" gives 5.
    bool zero = true;
    char c = pattern[++i];
    // A trailing "%#" leaves '#' as the letter, which reaches the default case and emits "%#".
    if (c == '#' && i + 1 < pattern.size()) {
      zero = false;
      c = pattern[++i];
    }
    switch (c) {
      case 'A': out += locale.dayNames[MondayFirstIndex(dt)]; break;
      case 'a': out += locale.abbrevDayNames[MondayFirstIndex(dt)]; break;
      case 'B': out += MonthName(locale, dt, false); break;
      case 'b': out += MonthName(locale, dt, true); break;
      case 'd': out += Number(dt.GetDay(), zero); break;
      case 'm': out += Number(dt.GetMonth(), zero); break;
      // %Y pads to four digits, so year 987 gives 0987 and %#Y gives 987.
      case 'Y': out += Number(dt.GetYear(), zero, 4); break;
      // Only the last two digits remain: year 2007 gives 07 under %y and 7 under %#y.
      case 'y': out += Number(dt.GetYear() % 100, zero); break;
      case 'H': out += Number(dt.GetHour(), zero); break;
      case 'I': out += Number(Hour12(dt.GetHour()), zero); break;
      case 'M': out += Number(dt.GetMinute(), zero); break;
      case 'S': out += Number(dt.GetSecond(), zero); break;
      case '%': out += '%'; break;
      // Unknown letters are copied with their '%'. A '#' before them is dropped, so "%#q" gives
      // "%q".
      default: out += '%'; out += c; break;
    }
  }
  return out;
}

// The n-th character (0-based) of a UTF-8 text, or an empty text when the
// text is shorter.
std::string CharacterAt(const std::string& text, size_t n) {
  // i is the byte position and index counts characters. Each step advances by the length the lead
  // byte announces: 0xF0 and above is 4 bytes, 0xE0 is 3, 0xC0 is 2, and anything else is 1.
  size_t i = 0;
  for (size_t index = 0; i < text.size(); ++index) {
    size_t len = 1;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0) len = 4; else if (lead >= 0xE0) len = 3; else if (lead >= 0xC0) len = 2;
    // A sequence cut off by the end of the text is returned shortened, so nothing is read past the
    // end.
    if (i + len > text.size()) len = text.size() - i;
    if (index == n) return text.substr(i, len);
    i += len;
  }
  return {};
}

// A picture in the desktop's notation, split into fields and literals.
struct PictureToken {
  // True for a run of one picture letter, false for literal text.
  bool field;
  // The repeated letter; 0 for literals.
  char letter;
  // Run length, for example 4 for "dddd"; it selects number or name forms in ApplyPicture.
  int count;
  // Set only for literals: the quoted text, or one other character.
  std::string literal;
};

// Quoted text becomes one literal, each run of one of the letters in "dMygHhmst" becomes a field
// with its length, and every other character is a one-character literal. Example: "h:mm tt" gives
// h(1), ":", m(2), " ", t(2).
std::vector<PictureToken> SplitPicture(const std::string& picture) {
  std::vector<PictureToken> tokens;
  for (size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '\'') {
      std::string literal;
      ++i;
      // An unclosed quote takes the rest of the picture as literal text.
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          // Two quotes inside a quoted run stand for one quote character.
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            literal += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        literal += picture[i++];
      }
      tokens.push_back({false, 0, 0, literal});
    } else if (std::string_view("dMygHhmst").find(c) != std::string_view::npos) {
      int count = 0;
      // Counting stops at a different letter, so "dM" gives two fields of length 1.
      while (i < picture.size() && picture[i] == c) {
        ++count;
        ++i;
      }
      tokens.push_back({true, c, count, {}});
    } else {
      tokens.push_back({false, 0, 0, std::string(1, c)});
      ++i;
    }
  }
  return tokens;
}

std::string ApplyPicture(const LocaleSettings& locale, const COleDateTime& dt, const std::string& picture,
                         bool noSeconds) {
  std::vector<PictureToken> tokens = SplitPicture(picture);
  if (noSeconds) {
    // Drop the seconds and the separator that leads to them.
    std::vector<PictureToken> kept;
    // Example: "h:mm:ss tt" loses ":" and "ss" and keeps " tt", giving "h:mm tt". Popping stops at
    // the previous field, so literals after the seconds stay.
    for (const PictureToken& t : tokens) {
      if (t.field && t.letter == 's') {
        while (!kept.empty() && !kept.back().field) kept.pop_back();
        continue;
      }
      kept.push_back(t);
    }
    tokens = std::move(kept);
  }
  // Hours 0..11 take amSymbol and hours 12..23 take pmSymbol.
  const bool pm = dt.GetHour() >= 12;
  const std::string& mark = pm ? locale.pmSymbol : locale.amSymbol;
  std::string out;
  for (const PictureToken& t : tokens) {
    if (!t.field) {
      out += t.literal;
      continue;
    }
    switch (t.letter) {
      // d and dd give the day number (dd zero-padded), ddd gives the abbreviated day name, and
      // dddd or longer gives the full name.
      case 'd':
        if (t.count <= 2) out += Number(dt.GetDay(), t.count == 2);
        else out += t.count == 3 ? locale.abbrevDayNames[MondayFirstIndex(dt)] : locale.dayNames[MondayFirstIndex(dt)];
        break;
      // M and MM give the month number, MMM the abbreviated name, and MMMM or longer the full
      // name.
      case 'M':
        if (t.count <= 2) out += Number(dt.GetMonth(), t.count == 2);
        else out += MonthName(locale, dt, t.count == 3);
        break;
      // y and yy give the year mod 100, padded only for yy. Three or more y give the four-digit
      // padded year, so "yyy" equals "yyyy".
      case 'y':
        if (t.count <= 2) out += Number(dt.GetYear() % 100, t.count == 2);
        else out += Number(dt.GetYear(), true, 4);
        break;
      case 'g': break;  // the era of the Gregorian calendar is not shown
      // For h, H, m and s, one letter means no padding and two or more mean zero-padding. Hour 0
      // under h shows 12.
      case 'h': out += Number(Hour12(dt.GetHour()), t.count >= 2); break;
      case 'H': out += Number(dt.GetHour(), t.count >= 2); break;
      case 'm': out += Number(dt.GetMinute(), t.count >= 2); break;
      case 's': out += Number(dt.GetSecond(), t.count >= 2); break;
      // t gives the first character of the symbol and tt or longer the whole symbol. An empty
      // symbol adds nothing.
      case 't': out += t.count == 1 ? CharacterAt(mark, 0) : mark; break;
      default: break;
    }
  }
  return out;
}

// Builds a fresh value from the date fields alone, so comparing two results compares whole days.
COleDateTime AtMidnight(const COleDateTime& dt) {
  COleDateTime result;
  result.SetDate(dt.GetYear(), dt.GetMonth(), dt.GetDay());
  return result;
}

// Gives -1, 0 or 1 using only operator<, as a three-way comparison result.
int Sign(const COleDateTime& a, const COleDateTime& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

// Negative days move backward. The span has no hours, so the time of day is kept.
COleDateTime PlusDays(const COleDateTime& dt, long days) { return dt + COleDateTimeSpan(days, 0, 0, 0); }

// The same time of day on another date.
COleDateTime OnDate(const COleDateTime& dt, int year, int month, int day) {
  return COleDateTime(year, month, day, dt.GetHour(), dt.GetMinute(), dt.GetSecond());
}

// GetDayOfWeek counts 1 = Sunday, so stepping back (day - 1) lands on Sunday. A Wednesday (4)
// moves back 3 days, and a Sunday stays put.
COleDateTime SundayOnOrBefore(const COleDateTime& dt) { return PlusDays(dt, -(dt.GetDayOfWeek() - 1)); }
// (day + 5) % 7 is the number of days since Monday: Monday (2) gives 0 and Sunday (1) gives 6.
COleDateTime MondayOnOrBefore(const COleDateTime& dt) { return PlusDays(dt, -((dt.GetDayOfWeek() + 5) % 7)); }

}  // namespace

// Any style outside 1..38 expands the locale's long date picture when longFlag is set, otherwise
// its short one. An unusable date gives kInvalidDate.
std::string FormatDate(const LocaleSettings& locale, const COleDateTime* dateTime, int style, BOOL longFlag) {
  if (!IsUsable(dateTime)) return kInvalidDate;
  if (style < 1 || style > 38) {
    return ApplyPicture(locale, *dateTime, longFlag ? locale.longDateFormat : locale.shortDateFormat, false);
  }
  const DateStyle& row = kDateStyles[style - 1];
  // Rows whose second entry is null use this first pattern for every locale.
  const char* pattern = row.order[0];
  if (row.order[1] != nullptr) {
    // A row with per-order patterns needs longDateOrder 0..2. Outside that range the result is an
    // empty text rather than an index past the row.
    if (locale.longDateOrder < 0 || locale.longDateOrder > 2) return {};
    pattern = row.order[locale.longDateOrder];
  }
  return ApplyPattern(locale, *dateTime, pattern);
}

// Styles 1 to 14 are fixed layouts. Any other number expands the locale's time picture with its
// seconds removed. An unusable date gives kInvalidTime.
std::string FormatTime(const LocaleSettings& locale, const COleDateTime* dateTime, int style) {
  if (!IsUsable(dateTime)) return kInvalidTime;
  const COleDateTime& dt = *dateTime;
  if (style < 1 || style > 14) return ApplyPicture(locale, dt, locale.timeFormat, true);

  // The symbol is lowercased whatever the locale stores, so "PM" becomes "pm".
  const std::string symbol = platform::ToLowerText(dt.GetHour() >= 12 ? locale.pmSymbol : locale.amSymbol);
  const std::string marker = " " + symbol;
  // The letter is the symbol's first character; a short or empty symbol
  // gives what it has and nothing more.
  const std::string letter = CharacterAt(symbol, 0);
  switch (style) {
    case 1: return ApplyPattern(locale, dt, "%H:%M:%S");
    case 2: return ApplyPattern(locale, dt, "%#H:%M:%S");
    // Styles 3 to 6 append a space and the whole symbol, giving for example "03:45 pm".
    case 3: return ApplyPattern(locale, dt, "%I:%M") + marker;
    case 4: return ApplyPattern(locale, dt, "%#I:%M") + marker;
    case 5: return ApplyPattern(locale, dt, "%I:%M:%S") + marker;
    case 6: return ApplyPattern(locale, dt, "%#I:%M:%S") + marker;
    // Styles 7 to 10 append only the first character with no space, as in "3:45p". Styles 9 and 10
    // give the same text as 7 and 8.
    case 7: case 9: return ApplyPattern(locale, dt, "%#I:%M") + letter;
    case 8: case 10: return ApplyPattern(locale, dt, "%I:%M") + letter;
    case 11: return ApplyPattern(locale, dt, "%H:%M");
    case 12: return ApplyPattern(locale, dt, "%#H:%M");
    // Four digits with no separator, for example "0945" for 9:45.
    case 13: return ApplyPattern(locale, dt, "%H%M");
    // Takes at most the first two characters of the symbol, each followed by a dot. A
    // one-character symbol gives "p." and an empty symbol leaves just the time.
    default: {  // 14: "3:45 p.m."
      std::string dotted;
      for (size_t n = 0; n < 2; ++n) {
        const std::string c = CharacterAt(symbol, n);
        if (!c.empty()) dotted += c + ".";
      }
      std::string text = ApplyPattern(locale, dt, "%#I:%M");
      if (!dotted.empty()) text += " " + dotted;
      return text;
    }
  }
}

std::string FormatDate(const COleDateTime* dateTime, int style, BOOL longFlag) {
  return FormatDate(GetLocaleSettings(), dateTime, style, longFlag);
}

std::string FormatDate(const COleDateTime& dateTime, int style, BOOL longFlag) {
  return FormatDate(GetLocaleSettings(), &dateTime, style, longFlag);
}

// longFlag is 0, so styles outside 1..38 always use the short date picture.
std::string FormatDateByValue(COleDateTime dateTime, int style) { return FormatDate(&dateTime, style, 0); }

std::string FormatTime(const COleDateTime* dateTime, int style) {
  return FormatTime(GetLocaleSettings(), dateTime, style);
}

std::string FormatTime(const COleDateTime& dateTime, int style) { return FormatTime(&dateTime, style); }

// Each half checks the date on its own, so an unusable date gives both placeholder texts joined by
// a space.
std::string FormatDateTime(const COleDateTime* dateTime, int dateStyle, int timeStyle, BOOL longFlag) {
  return FormatDate(dateTime, dateStyle, longFlag) + " " + FormatTime(dateTime, timeStyle);
}

std::string FormatDateTime(const COleDateTime& dateTime, int dateStyle, int timeStyle, BOOL longFlag) {
  return FormatDateTime(&dateTime, dateStyle, timeStyle, longFlag);
}

// Unlike FormatDate, an invalid date gives an empty text here, and the picture keeps its seconds.
std::string FormatDateByPicture(const COleDateTime& dateTime, const std::string& picture) {
  if (dateTime.GetStatus() != COleDateTime::valid) return {};
  return ApplyPicture(GetLocaleSettings(), dateTime, picture, false);
}

// The picture is expanded with its seconds and their leading separator removed. An invalid date
// gives an empty text.
std::string FormatTimeByPicture(const COleDateTime& dateTime, const std::string& picture) {
  if (dateTime.GetStatus() != COleDateTime::valid) return {};
  return ApplyPicture(GetLocaleSettings(), dateTime, picture, true);
}

// Returns FALSE only for a null out. local selects GetCurrentTime; otherwise the value is built
// from platform::GetSystemTime.
BOOL GetNowDate(COleDateTime* out, BOOL local) {
  if (out == nullptr) return platform::FALSE;
  if (local) {
    *out = COleDateTime::GetCurrentTime();
  } else {
    platform::SYSTEMTIME st;
    platform::GetSystemTime(st);
    // Milliseconds are cleared before conversion, so the value holds whole seconds.
    st.wMilliseconds = 0;
    *out = COleDateTime(st);
  }
  return platform::TRUE;
}

// The result of GetNowDate is not checked because a non-null pointer always gets TRUE.
std::string GetNowText(int style, BOOL local) {
  COleDateTime now;
  GetNowDate(&now, local);
  return FormatDate(&now, style, 0);
}

void DateToSystemTime(const COleDateTime& dateTime, platform::SYSTEMTIME& out) {
  out.wYear = static_cast<platform::WORD>(dateTime.GetYear());
  out.wMonth = static_cast<platform::WORD>(dateTime.GetMonth());
  // GetDayOfWeek's 1 = Sunday becomes 0 = Sunday in the SYSTEMTIME field.
  out.wDayOfWeek = static_cast<platform::WORD>(dateTime.GetDayOfWeek() - 1);
  out.wDay = static_cast<platform::WORD>(dateTime.GetDay());
  out.wHour = static_cast<platform::WORD>(dateTime.GetHour());
  out.wMinute = static_cast<platform::WORD>(dateTime.GetMinute());
  out.wSecond = static_cast<platform::WORD>(dateTime.GetSecond());
  out.wMilliseconds = 0;
}

// Compares calendar fields only, so two different times on the same day match.
BOOL IsSameDay(const COleDateTime& a, const COleDateTime& b) {
  return a.GetDay() == b.GetDay() && a.GetMonth() == b.GetMonth() && a.GetYear() == b.GetYear();
}

// Gives -1, 0 or 1 by calendar day, ignoring the time of day.
int CompareDate(const COleDateTime& a, const COleDateTime& b) { return Sign(AtMidnight(a), AtMidnight(b)); }

// Both values are rebuilt from their fields down to the minute, plus seconds when withSeconds is
// set. With withSeconds false, 10:30:59 equals 10:30:00.
int CompareDateTime(const COleDateTime& a, const COleDateTime& b, BOOL withSeconds) {
  const COleDateTime x(a.GetYear(), a.GetMonth(), a.GetDay(), a.GetHour(), a.GetMinute(),
                       withSeconds ? a.GetSecond() : 0);
  const COleDateTime y(b.GetYear(), b.GetMonth(), b.GetDay(), b.GetHour(), b.GetMinute(),
                       withSeconds ? b.GetSecond() : 0);
  return Sign(x, y);
}

// Mode 1 sets target's date from source's date fields, and mode 2 sets its time from source's time
// fields. Any other mode leaves target alone and returns 1.
int CopyDateTimePart(COleDateTime& target, const COleDateTime& source, int mode) {
  switch (mode) {
    case 0: target = source; return 0;
    case 1: target.SetDate(source.GetYear(), source.GetMonth(), source.GetDay()); return 0;
    case 2: target.SetTime(source.GetHour(), source.GetMinute(), source.GetSecond()); return 0;
    default: return 1;
  }
}

// Returns 0 for a month outside 1..12. By the Gregorian leap rule, February has 29 days in 2024
// and 2000 but 28 in 1900.
int DaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// An invalid value stays invalid and still returns TRUE. Example: day 31 of month 1 plus one month
// gives index 1, year step 0 and month 2, and day 31 > 28 becomes 28 or 29.
BOOL AddMonths(COleDateTime& dateTime, int months) {
  const int year = dateTime.GetYear();
  const int month = dateTime.GetMonth();
  int day = dateTime.GetDay();
  if (dateTime.GetStatus() != COleDateTime::valid) {
    dateTime.SetStatus(COleDateTime::invalid);
    return platform::TRUE;
  }
  // With no months to add the day stays: the late-day rule below would
  // otherwise move 29 March to 31 March, and AddToDate with only days or
  // years would land on the wrong date.
  if (months == 0) {
    dateTime.SetDate(year, month, day);
    return platform::TRUE;
  }
  // index counts months from January of the start year. Example: month 2 with months -3 gives
  // index -2. Both -2 / 12 and -2 % 12 truncate toward zero, giving 0 and -2, so the fix-up yields
  // month 11 and a year step of -1.
  const long index = static_cast<long>(month) - 1 + months;
  long yearStep = index / 12;
  long newMonthIndex = index % 12;
  if (newMonthIndex < 0) {
    newMonthIndex += 12;
    --yearStep;
  }
  const int newYear = static_cast<int>(year + yearStep);
  const int newMonth = static_cast<int>(newMonthIndex) + 1;
  // A late day of the month becomes the new month's last day.
  if (day > 28) day = DaysInMonth(newMonth, newYear);
  // Example: day 29 of month 3 plus one month lands on day 30 of month 4.
  dateTime.SetDate(newYear, newMonth, day);
  return platform::TRUE;
}

// Always reports TRUE; callers read the value's status to detect failure.
BOOL AddDays(COleDateTime& dateTime, int days) {
  dateTime += COleDateTimeSpan(days, 0, 0, 0);
  return platform::TRUE;
}

// Applies months first, then days, then years. Day 31 of month 1 plus one month and one day
// therefore goes to the last day of month 2 and then to day 1 of month 3.
BOOL AddToDate(COleDateTime& dateTime, int years, int months, int days) {
  AddMonths(dateTime, months);
  AddDays(dateTime, days);
  if (dateTime.GetStatus() == COleDateTime::valid) {
    const int year = dateTime.GetYear() + years;
    const int month = dateTime.GetMonth();
    int day = dateTime.GetDay();
    // After the month step, only day 29 of month 2 can exceed the target month here: one year
    // added to day 29 of month 2 in 2024 gives day 28 of month 2 in 2025.
    if (day > DaysInMonth(month, year)) day = DaysInMonth(month, year);
    dateTime.SetDate(year, month, day);
  }
  return platform::TRUE;
}

void AddDateSpan(COleDateTime& dateTime, const COleDateTimeSpan& span) { dateTime += span; }

// Returns FALSE only for an unusable date or a null output. Otherwise it returns TRUE, including
// for the kinds that leave both outputs unchanged.
BOOL GetDateRange(const COleDateTime* dateTime, COleDateTime* first, COleDateTime* last, int rangeType,
                  BOOL fromDate) {
  if (!IsUsable(dateTime) || first == nullptr || last == nullptr) return platform::FALSE;
  const COleDateTime& dt = *dateTime;
  const int year = dt.GetYear();
  const int month = dt.GetMonth();
  // monthFirst and monthLast keep dt's time of day.
  const COleDateTime monthFirst = OnDate(dt, year, month, 1);
  const COleDateTime monthLast = OnDate(dt, year, month, DaysInMonth(month, year));
  // dt moved by years and months through AddToDate, so its day of month is clamped as AddToDate
  // does.
  auto monthsAhead = [&](int years, int months) {
    COleDateTime end = dt;
    AddToDate(end, years, months, 0);
    return end;
  };
  switch (rangeType) {
    // A seven-day week from Sunday, or from dt itself when fromDate is set; last is six days after
    // first.
    case 0:
      *first = fromDate ? dt : SundayOnOrBefore(dt);
      *last = PlusDays(*first, 6);
      break;
    case 1:
      *first = fromDate ? dt : MondayOnOrBefore(dt);
      *last = PlusDays(*first, 6);
      break;
    // Whole Sunday-to-Saturday weeks covering the month. last adds 7 - dayOfWeek, so a month
    // ending on Saturday (7) adds 0 and one ending on Sunday (1) adds 6.
    case 2:
      *first = SundayOnOrBefore(monthFirst);
      *last = PlusDays(monthLast, 7 - monthLast.GetDayOfWeek());
      break;
    // Monday-to-Sunday weeks: (8 - dayOfWeek) % 7 gives 0 for a Sunday end (1) and 6 for a Monday
    // end (2).
    case 3:
      *first = MondayOnOrBefore(monthFirst);
      *last = PlusDays(monthLast, (8 - monthLast.GetDayOfWeek()) % 7);
      break;
    // Sets only the date fields of the outputs instead of copying dt's time of day.
    case 5:
      first->SetDate(year, month, 1);
      last->SetDate(year, month, DaysInMonth(month, year));
      break;
    // From the month's first day to dt moved 5 months ahead with the same, clamped day of month.
    case 6: *first = monthFirst; *last = monthsAhead(0, 5); break;
    case 7: *first = monthFirst; *last = monthsAhead(0, 3); break;
    case 8: *first = monthFirst; *last = monthsAhead(0, 2); break;
    // One year and minus one month gives 11 months ahead; the months step runs before the year
    // step.
    case 11: *first = monthFirst; *last = monthsAhead(1, -1); break;
    // Cases 12 to 14 start on Sunday: 27, 34 and 41 days after first give 4, 5 and 6 full weeks
    // inclusive.
    case 12: *first = SundayOnOrBefore(dt); *last = PlusDays(*first, 27); break;
    case 13: *first = SundayOnOrBefore(dt); *last = PlusDays(*first, 34); break;
    case 14: *first = SundayOnOrBefore(dt); *last = PlusDays(*first, 41); break;
    // The same 4, 5 and 6 week lengths, starting on Monday or at dt itself when fromDate is set.
    case 15:
    case 16:
    case 17:
      *first = fromDate ? dt : MondayOnOrBefore(dt);
      *last = PlusDays(*first, rangeType == 15 ? 27 : (rangeType == 16 ? 34 : 41));
      break;
    default: break;  // 4, 9, 10 and above 17 set nothing
  }
  return platform::TRUE;
}
