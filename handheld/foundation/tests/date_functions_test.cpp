/*
 * Checks the free date helpers: formatting by numbered date and time styles, comparisons, copying
 * the date or time part, calendar arithmetic and date ranges. Formatting reads process-wide locale
 * formats set by PdaSetLocaleFormats. For that reason the fixture resets to the month-day-year
 * locale before each test, and the loops switch locales inside each pass. Time style 14 also reads
 * text left by an earlier fixed-format call, so the order of those calls matters. Invalid() builds
 * a COleDateTime flagged invalid for the refusal paths.
 */
#include "pdafoundation/date_functions.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "test_locales.h"

using platform::COleDateTime;
using platform::COleDateTimeSpan;

namespace {

COleDateTime Invalid() {
  COleDateTime dt;
  dt.SetStatus(COleDateTime::invalid);
  return dt;
}

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

class DateFunctions : public ::testing::Test {
 protected:
  void SetUp() override { PdaSetLocaleFormats(MonthDayYearLocale()); }
};

struct DateStyleCase {
  int style;
  const char* us;
  const char* german;
};

TEST_F(DateFunctions, DateStylesFollowTheLocalesDateOrder) {
  const COleDateTime date(2006, 1, 2, 9, 5, 0);  // a Monday
  // Each style number picks a fixed layout whose day-month order follows the locale, so styles 5,
  // 7, 11 and 31 swap day and month in the German locale, while 9 and 35 stay year first. Styles 0
  // and 36 fall back to each locale's own short format.
  const DateStyleCase cases[] = {
      {1, "Monday, January 02, 2006", "Montag, 02 Januar, 2006"},
      {4, "January 2, 06", "2 Januar, 06"},
      {5, "01-02-06", "02-01-06"},
      {7, "Jan-02-2006", "02-Jan-2006"},
      {9, "2006/1/2", "2006/1/2"},
      {11, "01/02/06", "02/01/06"},
      {16, "02", "02"},
      {18, "Mon", "Mo"},
      {23, "Monday, January 02", "Montag, 02 Januar"},
      {31, "01/02/2006", "02/01/2006"},
      {32, "January 2006", "Januar 2006"},
      {35, "2006-01-02", "2006-01-02"},
      {0, "1/2/2006", "02.01.2006"},
      {36, "1/2/2006", "02.01.2006"},
  };
  for (const DateStyleCase& c : cases) {
    SCOPED_TRACE(c.style);
    PdaSetLocaleFormats(MonthDayYearLocale());
    EXPECT_EQ(U8(PdaFormatDate(date, c.style)), c.us);
    PdaSetLocaleFormats(DayMonthYearLocale());
    EXPECT_EQ(U8(PdaFormatDate(date, c.style)), c.german);
  }
  PdaSetLocaleFormats(DayMonthYearLocale());
  // With style 0, a third argument of 1 picks the locale's own long format instead of its short
  // one.
  EXPECT_EQ(U8(PdaFormatDate(date, 0, 1)), "Montag, 2. Januar 2006");
}

TEST_F(DateFunctions, YearFirstLocaleUsesTheThirdColumn) {
  LocaleFormats ymd = MonthDayYearLocale();
  // Only the long-date order changes here, yet styles 11 and 32 move the year to the front. Style
  // 23 has no year and is unchanged.
  ymd.m_nLongDateOrder = DATE_ORDER_YMD;
  PdaSetLocaleFormats(ymd);
  const COleDateTime date(2006, 1, 2, 0, 0, 0);
  EXPECT_EQ(U8(PdaFormatDate(date, 11)), "06/01/02");
  EXPECT_EQ(U8(PdaFormatDate(date, 32)), "2006 January");
  EXPECT_EQ(U8(PdaFormatDate(date, 23)), "Monday, January 02");
}

TEST_F(DateFunctions, TimeStyles) {
  const COleDateTime afternoon(2006, 3, 5, 14, 7, 9);
  const COleDateTime morning(2006, 3, 5, 9, 5, 0);
  // Style 0 and an unknown style such as 99 both use the locale's own time format. That is 12-hour
  // without padding for the US locale and 24-hour with a leading zero for the German one, as the
  // check after the loop shows.
  struct Case {
    int style;
    const char* afternoon;
    const char* morning;
  } const cases[] = {
      {1, "14:07:09", "09:05:00"}, {2, "14:07:09", "9:05:00"},   {3, "02:07 PM", "09:05 AM"},
      {4, "2:07 PM", "9:05 AM"},   {6, "2:07:09 PM", "9:05:00 AM"}, {7, "2:07P", "9:05A"},
      {10, "02:07PM", "09:05AM"},  {11, "14:07", "09:05"},       {13, "1407", "0905"},
      {0, "2:07 PM", "9:05 AM"},   {99, "2:07 PM", "9:05 AM"},
  };
  PdaSetLocaleFormats(MonthDayYearLocale());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    EXPECT_EQ(U8(PdaFormatTime(afternoon, c.style)), c.afternoon);
    EXPECT_EQ(U8(PdaFormatTime(morning, c.style)), c.morning);
  }
  PdaSetLocaleFormats(DayMonthYearLocale());
  EXPECT_EQ(U8(PdaFormatTime(morning, 0)), "09:05");
}

TEST_F(DateFunctions, TimeStyle14RepeatsTheLastFixedFormat) {
  const COleDateTime date(2006, 3, 5, 14, 7, 9);
  // Style 32 leaves "March 2006" in the output shared by the formatting calls, and time style 14
  // hands that text back instead of formatting a time.
  PdaFormatDate(date, 32);
  EXPECT_EQ(U8(PdaFormatTime(date, 14)), "March 2006");
  // The locale's own time format leaves the shared output as it was.
  PdaFormatTime(date, 0);
  EXPECT_EQ(U8(PdaFormatTime(date, 14)), "March 2006");
  // The combined form is the date style's text, a space and the time style's text.
  EXPECT_EQ(U8(PdaFormatDateTime(date, 11, 11)), "03/05/06 14:07");
}

TEST_F(DateFunctions, InvalidValuesGiveTheirTexts) {
  EXPECT_EQ(U8(PdaFormatTime(Invalid(), 3)), "<Invalid Time Object>");
  EXPECT_EQ(U8(PdaFormatDate(Invalid(), 5)), "<Invalid Date Object>");
  EXPECT_EQ(U8(PdaFormatDateTime(Invalid(), 5, 3)), "<Invalid Date Object> <Invalid Time Object>");
}

TEST_F(DateFunctions, Comparisons) {
  const COleDateTime a(2006, 3, 5, 10, 30, 15);
  const COleDateTime sameMinute(2006, 3, 5, 10, 30, 45);
  const COleDateTime laterDay(2006, 3, 6, 0, 0, 0);
  EXPECT_EQ(PdaIsSameDay(a, sameMinute), 1);
  EXPECT_EQ(PdaIsSameDay(a, laterDay), 0);
  // PdaCompareDate and PdaCompareDateOnly look at the day only, so 10:30 and 23:59 on the same
  // date compare equal. Results are -1, 0 or 1.
  EXPECT_EQ(PdaCompareDate(a, COleDateTime(2006, 3, 5, 23, 59, 59)), 0);
  EXPECT_EQ(PdaCompareDate(a, laterDay), -1);
  EXPECT_EQ(PdaCompareDateOnly(laterDay, a), 1);
  // With 0 as the third argument, values 15 and 45 seconds apart compare equal; with 1, the
  // seconds count.
  EXPECT_EQ(PdaCompareDateTime(a, sameMinute, 0), 0);
  EXPECT_EQ(PdaCompareDateTime(a, sameMinute, 1), -1);
  EXPECT_EQ(PdaCompareDateTime(sameMinute, a, 1), 1);
  // Dates before 1899-12-30 (negative values) order by the calendar too.
  EXPECT_EQ(PdaCompareDateTime(COleDateTime(1899, 12, 29, 6, 0, 0), COleDateTime(1899, 12, 29, 18, 0, 0), 1), -1);
  // A value that is not valid counts as 1899-12-30 00:00, its stored form.
  EXPECT_EQ(PdaCompareDateTime(Invalid(), COleDateTime(0.0), 1), 0);
  EXPECT_EQ(PdaCompareDateTime(Invalid(), a, 1), -1);
  EXPECT_EQ(PdaCompareDate(a, Invalid()), 1);
}

TEST_F(DateFunctions, CopyDateTimePart) {
  const COleDateTime source(2006, 3, 5, 10, 30, 15);
  COleDateTime target(2001, 1, 1, 1, 1, 1);
  // Part 1 keeps the source's date at midnight. Part 2 keeps its time on 1899-12-30. An unknown
  // part such as 7 leaves the target as it was, and 0 copies the whole value.
  PdaCopyDateTimePart(target, source, 1);
  EXPECT_EQ(target, COleDateTime(2006, 3, 5, 0, 0, 0));
  PdaCopyDateTimePart(target, source, 2);
  EXPECT_EQ(target, COleDateTime(1899, 12, 30, 10, 30, 15));
  PdaCopyDateTimePart(target, source, 7);
  EXPECT_EQ(target, COleDateTime(1899, 12, 30, 10, 30, 15));
  PdaCopyDateTimePart(target, source, 0);
  EXPECT_EQ(target, source);
}

struct AddCase {
  COleDateTime from;
  int years, months, days;
  COleDateTime expected;
};

TEST_F(DateFunctions, AddToDateClampsTheDayAndClearsTheTime) {
  // Months are applied, and the day clamped to the new month's length, before days are added. So
  // January 31 plus one month and one day becomes February 28 and then March 1. Each result has
  // its time cleared, and -13 months from January 2006 steps back across a year to December 2004.
  const AddCase cases[] = {
      {COleDateTime(2006, 1, 31, 15, 0, 0), 0, 1, 0, COleDateTime(2006, 2, 28, 0, 0, 0)},
      {COleDateTime(2006, 1, 29, 0, 0, 0), 0, 1, 0, COleDateTime(2006, 2, 28, 0, 0, 0)},
      {COleDateTime(2005, 12, 15, 8, 0, 0), 0, 12, 0, COleDateTime(2006, 12, 15, 0, 0, 0)},
      {COleDateTime(2004, 2, 29, 0, 0, 0), 1, 0, 0, COleDateTime(2005, 2, 28, 0, 0, 0)},
      {COleDateTime(2004, 2, 29, 0, 0, 0), 4, 0, 0, COleDateTime(2008, 2, 29, 0, 0, 0)},
      {COleDateTime(2006, 3, 31, 0, 0, 0), 0, -1, 0, COleDateTime(2006, 2, 28, 0, 0, 0)},
      {COleDateTime(2006, 1, 15, 0, 0, 0), 0, -13, 0, COleDateTime(2004, 12, 15, 0, 0, 0)},
      {COleDateTime(2006, 2, 27, 0, 0, 0), 0, 0, 3, COleDateTime(2006, 3, 2, 0, 0, 0)},
      {COleDateTime(2006, 1, 31, 0, 0, 0), 0, 1, 1, COleDateTime(2006, 3, 1, 0, 0, 0)},
      {COleDateTime(2006, 3, 1, 0, 0, 0), 0, 0, -1, COleDateTime(2006, 2, 28, 0, 0, 0)},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(U8(PdaFormatDate(c.from, 35)));
    COleDateTime date = c.from;
    EXPECT_EQ(PdaAddToDate(date, c.years, c.months, c.days), 1);
    EXPECT_EQ(date, c.expected);
  }
}

TEST_F(DateFunctions, AddToDateRefusesInvalidAndOutOfRangeWithoutChange) {
  COleDateTime bad = Invalid();
  // Each refusal returns 0 and leaves the value untouched. The refused inputs are an invalid date,
  // a month or a year past 9999-12, and the largest int as a year count.
  EXPECT_EQ(PdaAddToDate(bad, 0, 1, 0), 0);
  EXPECT_EQ(bad.GetStatus(), COleDateTime::invalid);
  const COleDateTime last(9999, 12, 1, 0, 0, 0);
  COleDateTime date = last;
  EXPECT_EQ(PdaAddToDate(date, 0, 1, 0), 0);
  EXPECT_EQ(date, last);
  EXPECT_EQ(PdaAddToDate(date, 1, 0, 0), 0);
  EXPECT_EQ(date, last);
  EXPECT_EQ(PdaAddToDate(date, 2147483647, 0, 0), 0);
  EXPECT_EQ(date, last);
  // A range that would end beyond the last date sets nothing.
  COleDateTime start = last, end = last;
  // As the range table shows, selector 11 ends eleven months after the date, which from 9999-11-20
  // lies past the last year.
  EXPECT_EQ(PdaGetDateRange(COleDateTime(9999, 11, 20, 10, 0, 0), start, end, 11, 0), 0);
  EXPECT_EQ(start, last);
  EXPECT_EQ(end, last);
}

TEST_F(DateFunctions, AddDaysAndSpansKeepTheTime) {
  COleDateTime date(2006, 2, 28, 22, 15, 0);
  // Adding days moves the calendar day only, crossing the end of February in a non-leap year.
  // Adding a two-hour span to 22:15 carries into the next day.
  PdaAddDays(date, 1);
  EXPECT_EQ(date, COleDateTime(2006, 3, 1, 22, 15, 0));
  PdaAddDays(date, -2);
  EXPECT_EQ(date, COleDateTime(2006, 2, 27, 22, 15, 0));
  PdaAddDateSpan(date, COleDateTimeSpan(0, 2, 0, 0));
  EXPECT_EQ(date, COleDateTime(2006, 2, 28, 0, 15, 0));
}

TEST_F(DateFunctions, DaysInMonth) {
  // 1900 is a century year not divisible by 400, so its February has 28 days, while 2000 has 29.
  // Months outside 1 to 12 give 0.
  EXPECT_EQ(PdaDaysInMonth(2, 1900), 28);
  EXPECT_EQ(PdaDaysInMonth(2, 2000), 29);
  EXPECT_EQ(PdaDaysInMonth(2, 2004), 29);
  EXPECT_EQ(PdaDaysInMonth(2, 2006), 28);
  EXPECT_EQ(PdaDaysInMonth(4, 2006), 30);
  EXPECT_EQ(PdaDaysInMonth(12, 2006), 31);
  EXPECT_EQ(PdaDaysInMonth(0, 2006), 0);
  EXPECT_EQ(PdaDaysInMonth(13, 2006), 0);
}

struct RangeCase {
  int selector;
  int fromDate;
  COleDateTime date;
  COleDateTime start, end;
  int result;
};

TEST_F(DateFunctions, DateRangeSelectors) {
  // For the week-based selectors 0, 1 and 12 to 17, the returned number is the start's offset in
  // days from the given date. For example, Sunday March 5 minus Wednesday March 8 gives -3.
  const COleDateTime wed(2006, 3, 8, 10, 30, 0);  // a Wednesday; March 2006 runs Wed 1 to Fri 31
  const COleDateTime apr(2006, 4, 12, 10, 30, 0);  // April 2006 runs Sat 1 to Sun 30
  const COleDateTime feb(2004, 2, 17, 10, 30, 0);
  auto at = [](int y, int m, int d, int h = 10, int mi = 30) { return COleDateTime(y, m, d, h, mi, 0); };
  // Selectors 0 and 1 give seven days starting on Sunday or Monday, or on the date itself when the
  // flag is 1. Selectors 12 to 14 give four, five and six Sunday-based weeks, and 15 to 17 the
  // Monday-based ones. Selectors 2 and 3 start on the Sunday or Monday on or before the first of
  // the month. Selector 5 spans the whole month from midnight. Selectors 6, 7, 8 and 11 run from
  // the first of the month to five, three, two and eleven months after the date, at midnight.
  const RangeCase cases[] = {
      {0, 0, wed, at(2006, 3, 5), at(2006, 3, 11), -3},
      {0, 1, wed, at(2006, 3, 8), at(2006, 3, 14), 0},
      {0, 0, at(2006, 3, 5), at(2006, 3, 5), at(2006, 3, 11), 0},
      {1, 0, wed, at(2006, 3, 6), at(2006, 3, 12), -2},
      {1, 0, at(2006, 3, 5), at(2006, 2, 27), at(2006, 3, 5), -6},
      {1, 1, wed, at(2006, 3, 8), at(2006, 3, 14), 0},
      {2, 0, wed, at(2006, 2, 26), at(2006, 4, 2), 2},
      {2, 0, apr, at(2006, 3, 26), at(2006, 5, 7), 7},
      {3, 0, wed, at(2006, 2, 27), at(2006, 4, 2), 2},
      {3, 0, apr, at(2006, 3, 27), at(2006, 4, 30), 0},
      {5, 0, feb, at(2004, 2, 1, 0, 0), at(2004, 2, 29, 0, 0), 0},
      {6, 0, wed, at(2006, 3, 1), at(2006, 8, 8, 0, 0), 0},
      {7, 0, wed, at(2006, 3, 1), at(2006, 6, 8, 0, 0), 0},
      {8, 0, wed, at(2006, 3, 1), at(2006, 5, 8, 0, 0), 0},
      {11, 0, wed, at(2006, 3, 1), at(2007, 2, 8, 0, 0), 0},
      {12, 0, wed, at(2006, 3, 5), at(2006, 4, 1), -3},
      {13, 1, wed, at(2006, 3, 5), at(2006, 4, 8), -3},
      {14, 0, wed, at(2006, 3, 5), at(2006, 4, 15), -3},
      {15, 0, wed, at(2006, 3, 6), at(2006, 4, 2), -2},
      {16, 1, wed, at(2006, 3, 8), at(2006, 4, 11), 0},
      {17, 0, wed, at(2006, 3, 6), at(2006, 4, 16), -2},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "selector " << c.selector << " flag " << c.fromDate << " on "
                                    << U8(PdaFormatDate(c.date, 35)));
    COleDateTime start, end;
    EXPECT_EQ(PdaGetDateRange(c.date, start, end, c.selector, c.fromDate), c.result);
    // Comparing through style 35 plus time style 1 makes a failure print readable dates with their
    // times.
    EXPECT_EQ(U8(PdaFormatDateTime(start, 35, 1)), U8(PdaFormatDateTime(c.start, 35, 1)));
    EXPECT_EQ(U8(PdaFormatDateTime(end, 35, 1)), U8(PdaFormatDateTime(c.end, 35, 1)));
  }
}

TEST_F(DateFunctions, DateRangeLeavesOutputsForUnknownSelectorsAndInvalidDates) {
  const COleDateTime marker(2001, 1, 1, 0, 0, 0);
  // These selectors give no range. Like an invalid date, they return 0 and leave both outputs as
  // they were.
  for (int selector : {4, 9, 10, 18, -1}) {
    COleDateTime start = marker, end = marker;
    EXPECT_EQ(PdaGetDateRange(COleDateTime(2006, 3, 8, 0, 0, 0), start, end, selector, 0), 0);
    EXPECT_EQ(start, marker);
    EXPECT_EQ(end, marker);
  }
  COleDateTime start = marker, end = marker;
  EXPECT_EQ(PdaGetDateRange(Invalid(), start, end, 0, 0), 0);
  EXPECT_EQ(start, marker);
}

}  // namespace
