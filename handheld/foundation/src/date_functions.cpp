#include "pdafoundation/date_functions.h"

#include <array>
#include <tuple>

#include "pdafoundation/date_formatter.h"
#include "pdafoundation/locale_formats.h"

using platform::COleDateTime;
using platform::COleDateTimeSpan;

namespace {

// The one formatter the date and time formatting shares; time style 14 gives
// its last output again. One per thread, so that a worker thread formatting
// dates does not disturb the user interface thread.
CDateFormatter& sharedFormatter() {
  thread_local CDateFormatter formatter;
  return formatter;
}

struct Parts {
  int year, month, day, hour, minute, second;
};

// The components of a value; one that is not valid counts as 0, the
// 1899-12-30 00:00 that an absent or invalid date is stored as.
Parts partsOf(const COleDateTime& dt) {
  if (dt.GetStatus() != COleDateTime::valid || dt.GetYear() == platform::AFX_OLE_DATETIME_ERROR)
    return Parts{1899, 12, 30, 0, 0, 0};
  return Parts{dt.GetYear(), dt.GetMonth(), dt.GetDay(), dt.GetHour(), dt.GetMinute(), dt.GetSecond()};
}

bool isValid(const COleDateTime& dt) {
  return dt.GetStatus() == COleDateTime::valid && dt.GetYear() != platform::AFX_OLE_DATETIME_ERROR;
}

template <typename T>
int compareTuples(const T& a, const T& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A sum of doubles drifts by fractions of a second; rebuilding the value
// from its components (read to the nearest second) gives the exact value of
// that second, so that equal moments compare equal.
COleDateTime exact(const COleDateTime& dt) {
  if (dt.GetStatus() != COleDateTime::valid) return dt;
  return COleDateTime(dt.GetYear(), dt.GetMonth(), dt.GetDay(), dt.GetHour(), dt.GetMinute(), dt.GetSecond());
}

COleDateTime addDays(const COleDateTime& dt, int days) { return exact(dt + COleDateTimeSpan(days, 0, 0, 0)); }

// The calendar day (y, m, d) with the time of day of `timeOf`.
COleDateTime dayWithTime(int year, int month, int day, const COleDateTime& timeOf) {
  return COleDateTime(year, month, day, timeOf.GetHour(), timeOf.GetMinute(), timeOf.GetSecond());
}

// Days to go back from a day of the week (1 = Sunday) to the Sunday or the
// Monday on or before it.
int backToSunday(int dayOfWeek) { return dayOfWeek - 1; }
int backToMonday(int dayOfWeek) { return (dayOfWeek + 5) % 7; }

// The time pictures of time styles 1 to 13.
constexpr std::array<const char16_t*, 13> kTimePictures = {
    u"HH:mm:ss", u"H:mm:ss", u"hh:mm tt", u"h:mm tt", u"hh:mm:ss tt", u"h:mm:ss tt", u"h:mmt",
    u"hh:mmt",   u"h:mmtt",  u"hh:mmtt",  u"HH:mm",   u"H:mm",       u"HHmm"};

// The date pictures of date styles 1 to 35, by the locale's long date order:
// month-day-year, day-month-year, year-month-day.
constexpr std::array<std::array<const char16_t*, 3>, 35> kDatePictures = {{
    {u"dddd, MMMM dd, yyyy", u"dddd, dd MMMM, yyyy", u"dddd, yyyy MMMM dd"},
    {u"dddd, MMMM d, yyyy", u"dddd, d MMMM, yyyy", u"dddd, yyyy MMMM d"},
    {u"MMMM dd, yy", u"dd MMMM, yy", u"yy MMMM dd"},
    {u"MMMM d, yy", u"d MMMM, yy", u"yy MMMM d"},
    {u"MM-dd-yy", u"dd-MM-yy", u"yy-MM-dd"},
    {u"M-d-yy", u"d-M-yy", u"yy-M-d"},
    {u"MMM-dd-yyyy", u"dd-MMM-yyyy", u"yyyy-MMM-dd"},
    {u"MMM-d-yyyy", u"d-MMM-yyyy", u"yyyy-MMM-d"},
    {u"yyyy/M/d", u"yyyy/M/d", u"yyyy/M/d"},
    {u"yyyy/MM/dd", u"yyyy/MM/dd", u"yyyy/MM/dd"},
    {u"MM/dd/yy", u"dd/MM/yy", u"yy/MM/dd"},
    {u"M/d/yy", u"d/M/yy", u"yy/M/d"},
    {u"MMMM d, yyyy", u"d MMMM, yyyy", u"yyyy MMMM d"},
    {u"MMMM dd, yyyy", u"dd MMMM, yyyy", u"yyyy MMMM dd"},
    {u"d", u"d", u"d"},
    {u"dd", u"dd", u"dd"},
    {u"dddd", u"dddd", u"dddd"},
    {u"ddd", u"ddd", u"ddd"},
    {u"MMMM", u"MMMM", u"MMMM"},
    {u"MMM", u"MMM", u"MMM"},
    {u"yyyy", u"yyyy", u"yyyy"},
    {u"yy", u"yy", u"yy"},
    {u"dddd, MMMM dd", u"dddd, dd MMMM", u"dddd, MMMM dd"},
    {u"dddd, MMMM d", u"dddd, d MMMM", u"dddd, MMMM d"},
    {u"ddd, MMMM dd", u"ddd, dd MMMM", u"ddd, MMMM dd"},
    {u"ddd, MMMM d", u"ddd, d MMMM", u"ddd, MMMM d"},
    {u"MMMM d", u"d MMMM", u"MMMM d"},
    {u"MMMM dd", u"dd MMMM", u"MMMM dd"},
    {u"MMM d", u"d MMM", u"MMM d"},
    {u"MMM dd", u"dd MMM", u"MMM dd"},
    {u"MM/dd/yyyy", u"dd/MM/yyyy", u"yyyy/MM/dd"},
    {u"MMMM yyyy", u"MMMM yyyy", u"yyyy MMMM"},
    {u"MMM yyyy", u"MMM yyyy", u"yyyy MMM"},
    {u"yyyy-M-d", u"yyyy-M-d", u"yyyy-M-d"},
    {u"yyyy-MM-dd", u"yyyy-MM-dd", u"yyyy-MM-dd"},
}};

bool isFieldLetter(char16_t c) {
  return c == u'd' || c == u'M' || c == u'y' || c == u'w' || c == u'q' || c == u'g' || c == u'h' ||
         c == u'H' || c == u'm' || c == u's' || c == u't';
}

// A time picture without its seconds: the run of "s" goes, with the
// separator between it and the field before it ("h:mm:ss tt" -> "h:mm tt").
std::u16string withoutSeconds(std::u16string_view picture) {
  std::u16string out;
  bool quoted = false;
  size_t i = 0;
  while (i < picture.size()) {
    const char16_t c = picture[i];
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u's') {
      // Drop the separator written since the last field letter.
      size_t keep = out.size();
      while (keep > 0 && !isFieldLetter(out[keep - 1]) && out[keep - 1] != u'\'') --keep;
      if (keep > 0) {
        out.resize(keep);
      }
      while (i < picture.size() && picture[i] == u's') ++i;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::u16string formatWith(const COleDateTime& date, std::u16string_view picture) {
  CDateFormatter& formatter = sharedFormatter();
  formatter.SetDate(date);
  formatter.Format(picture);
  return formatter.GetOutput();
}

}  // namespace

int PdaDaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[month - 1];
}

int PdaIsSameDay(const COleDateTime& a, const COleDateTime& b) {
  const Parts pa = partsOf(a), pb = partsOf(b);
  return pa.year == pb.year && pa.month == pb.month && pa.day == pb.day ? 1 : 0;
}

int PdaCompareDate(const COleDateTime& a, const COleDateTime& b) {
  const Parts pa = partsOf(a), pb = partsOf(b);
  return compareTuples(std::tie(pa.year, pa.month, pa.day), std::tie(pb.year, pb.month, pb.day));
}

int PdaCompareDateOnly(const COleDateTime& a, const COleDateTime& b) { return PdaCompareDate(a, b); }

int PdaCompareDateTime(const COleDateTime& a, const COleDateTime& b, int bSeconds) {
  const Parts pa = partsOf(a), pb = partsOf(b);
  const int sa = bSeconds ? pa.second : 0, sb = bSeconds ? pb.second : 0;
  return compareTuples(std::tie(pa.year, pa.month, pa.day, pa.hour, pa.minute, sa),
                       std::tie(pb.year, pb.month, pb.day, pb.hour, pb.minute, sb));
}

void PdaCopyDateTimePart(COleDateTime& target, const COleDateTime& source, int mode) {
  switch (mode) {
    case PDA_COPY_WHOLE:
      target = source;
      break;
    case PDA_COPY_DATE:
      target.SetDate(source.GetYear(), source.GetMonth(), source.GetDay());
      break;
    case PDA_COPY_TIME:
      target.SetTime(source.GetHour(), source.GetMinute(), source.GetSecond());
      break;
    default:
      break;
  }
}

std::u16string PdaFormatTime(const COleDateTime& date, int style) {
  if (!isValid(date)) return u"<Invalid Time Object>";
  if (style >= 1 && style <= 13) return formatWith(date, kTimePictures[style - 1]);
  if (style == 14) return sharedFormatter().GetOutput();
  // The locale's time format without seconds; the shared formatter's output
  // is left alone, as the system's own time formatting would.
  CDateFormatter formatter;
  formatter.SetDate(date);
  formatter.Format(withoutSeconds(PdaGetLocaleFormats().m_strTimeFormat));
  return formatter.GetOutput();
}

std::u16string PdaFormatDate(const COleDateTime& date, int style, int bLong) {
  if (!isValid(date)) return u"<Invalid Date Object>";
  const LocaleFormats& locale = PdaGetLocaleFormats();
  if (style >= 1 && style <= 35) {
    int order = locale.m_nLongDateOrder;
    if (order < DATE_ORDER_MDY || order > DATE_ORDER_YMD) order = DATE_ORDER_MDY;
    return formatWith(date, kDatePictures[style - 1][order]);
  }
  const std::u16string picture = bLong ? locale.m_strLongDateFormat : locale.m_strShortDateFormat;
  return formatWith(date, picture);
}

std::u16string PdaFormatDateTime(const COleDateTime& date, int dateStyle, int timeStyle, int bLong) {
  std::u16string text = PdaFormatDate(date, dateStyle, bLong);
  text += u' ';
  text += PdaFormatTime(date, timeStyle);
  return text;
}

int PdaGetDateRange(const COleDateTime& date, COleDateTime& start, COleDateTime& end, int selector,
                    int bFromDate) {
  if (!isValid(date)) return 0;
  const int year = date.GetYear(), month = date.GetMonth();
  const int dayOfWeek = date.GetDayOfWeek();
  const int lastDay = PdaDaysInMonth(month, year);

  switch (selector) {
    case 0:
    case 1: {
      const int back = bFromDate ? 0 : (selector == 0 ? backToSunday(dayOfWeek) : backToMonday(dayOfWeek));
      start = addDays(date, -back);
      end = addDays(start, 6);
      return -back;
    }
    case 2:
    case 3: {
      const COleDateTime first = dayWithTime(year, month, 1, date);
      const COleDateTime last = dayWithTime(year, month, lastDay, date);
      const int lastDayOfWeek = last.GetDayOfWeek();
      if (selector == 2) {
        start = addDays(first, -backToSunday(first.GetDayOfWeek()));
        const int forward = 8 - lastDayOfWeek;
        end = addDays(last, forward);
        return forward;
      }
      start = addDays(first, -backToMonday(first.GetDayOfWeek()));
      const int forward = (8 - lastDayOfWeek) % 7;  // to the Sunday on or after
      end = addDays(last, forward);
      return forward;
    }
    case 5:
      start = COleDateTime(year, month, 1, 0, 0, 0);
      end = COleDateTime(year, month, lastDay, 0, 0, 0);
      return 0;
    case 6:
    case 7:
    case 8:
    case 11: {
      const int months = selector == 6 ? 5 : selector == 7 ? 3 : selector == 8 ? 2 : 11;
      COleDateTime last = date;
      if (!PdaAddToDate(last, 0, months, 0)) return 0;  // beyond the last date: nothing set
      start = dayWithTime(year, month, 1, date);
      end = last;
      return 0;
    }
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
      int back = 0;
      if (selector <= 14) back = backToSunday(dayOfWeek);
      else if (!bFromDate) back = backToMonday(dayOfWeek);
      const int length = (selector == 12 || selector == 15) ? 27 : (selector == 13 || selector == 16) ? 34 : 41;
      start = addDays(date, -back);
      end = addDays(start, length);
      return -back;
    }
    default:
      return 0;
  }
}

void PdaAddDays(COleDateTime& date, int days) { date = addDays(date, days); }

int PdaAddToDate(COleDateTime& date, int years, int months, int days) {
  if (!isValid(date)) return 0;
  int year = date.GetYear(), month = date.GetMonth(), day = date.GetDay();
  if (months != 0) {
    // Months counted from year 0 so that the step crosses years both ways.
    long total = static_cast<long>(year) * 12 + (month - 1) + months;
    long newYear = total >= 0 ? total / 12 : -((-total + 11) / 12);
    year = static_cast<int>(newYear);
    month = static_cast<int>(total - newYear * 12) + 1;
    if (day > PdaDaysInMonth(month, year)) day = PdaDaysInMonth(month, year);
  }
  if (days != 0) {
    const COleDateTime moved = addDays(COleDateTime(year, month, day, 0, 0, 0), days);
    if (!isValid(moved)) return 0;
    year = moved.GetYear();
    month = moved.GetMonth();
    day = moved.GetDay();
  }
  // Years far outside the range of dates are refused before they are added.
  if (years < -10000 || years > 10000) return 0;
  year += years;
  if (month == 2 && day == 29 && !isLeapYear(year)) day = 28;
  COleDateTime result;
  if (result.SetDate(year, month, day) != COleDateTime::valid) return 0;
  date = result;
  return 1;
}

void PdaAddDateSpan(COleDateTime& date, const COleDateTimeSpan& span) { date = exact(date + span); }
