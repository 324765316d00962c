/*
 * Google Test cases for the date and time formatters, date arithmetic, date ranges and the date
 * parser, driven by locale records. Formatters handed a LocaleSettings use that record. The
 * overloads without one read the process-wide record set through SetLocaleSettings, and
 * ParseDateText reads it too, as the day-first parse shows. The DateFormat fixture puts EnglishUs
 * back after each test, so a changed record never leaks into the next test. Expected strings are
 * written out in full, so any change to a style number or picture shows up as a failing row.
 */
#include "deskfoundation/date_format.h"

#include <gtest/gtest.h>

#include <iterator>

#include "deskfoundation/locale_settings.h"
#include "locale_records.h"

using platform::COleDateTime;

namespace {

// A day-month-year record with a 24-hour clock and its own names.
LocaleSettings DayMonthYear() {
  // Starts from EnglishUs and switches it to day-month-year with a 24-hour clock and no AM/PM
  // symbols. Only Sunday and March get local names; that is enough because march5 is a Sunday in
  // March, and slots 6 and 2 are the ones those names occupy.
  LocaleSettings s = EnglishUs();
  s.shortDateFormat = "dd.MM.yyyy";
  s.longDateFormat = "dddd, d. MMMM yyyy";
  s.timeFormat = "HH:mm:ss";
  s.dateOrder = 1;
  s.longDateOrder = 1;
  s.use24Hour = 1;
  s.amSymbol.clear();
  s.pmSymbol.clear();
  s.dayNames[6] = "Sonntag";
  s.abbrevDayNames[6] = "So";
  s.monthNames[2] = "März";
  s.abbrevMonthNames[2] = "Mär";
  return s;
}

class DateFormat : public ::testing::Test {
 protected:
  // Restores the global record, because several tests set DayMonthYear and would otherwise leave
  // it in place.
  void TearDown() override { SetLocaleSettings(EnglishUs()); }
  // 15:05:09 gives distinct hours, minutes and seconds and needs the afternoon marker in the
  // 12-hour styles.
  const COleDateTime march5{2006, 3, 5, 15, 5, 9};  // a Sunday
};

// Each style is checked under longDateOrder 0, 1 and 2; the rows show these mean month-day-year,
// day-month-year and year-month-day. A style with the same text in all three columns does not
// depend on the order. The record is passed explicitly, so the global one plays no part.
TEST_F(DateFormat, DateStylesByLongDateOrder) {
  struct Case {
    int style;
    const char* byOrder[3];
  } const cases[] = {
      {1, {"Sunday, March 05, 2006", "Sunday, 05 March, 2006", "Sunday, 2006 March 05"}},
      {2, {"Sunday, March 5, 2006", "Sunday, 5 March, 2006", "Sunday, 2006 March 5"}},
      {3, {"March 05, 06", "05 March, 06", "06 March 05"}},
      {4, {"March 5, 06", "5 March, 06", "06 March 5"}},
      {5, {"03-05-06", "05-03-06", "06-03-05"}},
      {6, {"3-5-06", "5-3-06", "06-3-5"}},
      {7, {"Mar-05-2006", "05-Mar-2006", "2006-Mar-05"}},
      {8, {"Mar-5-2006", "5-Mar-2006", "2006-Mar-5"}},
      {9, {"2006/3/5", "2006/3/5", "2006/3/5"}},
      {10, {"2006/03/05", "2006/03/05", "2006/03/05"}},
      {11, {"03/05/06", "05/03/06", "06/03/05"}},
      {12, {"3/5/06", "5/3/06", "06/3/5"}},
      {13, {"March 5, 2006", "5 March, 2006", "2006 March 5"}},
      {14, {"March 05, 2006", "05 March, 2006", "2006 March 05"}},
      {15, {"5", "5", "5"}},
      {16, {"05", "05", "05"}},
      {17, {"Sunday", "Sunday", "Sunday"}},
      {18, {"Sun", "Sun", "Sun"}},
      {19, {"March", "March", "March"}},
      {20, {"Mar", "Mar", "Mar"}},
      {21, {"2006", "2006", "2006"}},
      {22, {"06", "06", "06"}},
      // Month first for year-month-day order.
      {23, {"Sunday, March 05", "Sunday, 05 March", "Sunday, March 05"}},
      {24, {"Sunday, March 5", "Sunday, 5 March", "Sunday, March 5"}},
      {25, {"Sun, March 05", "Sun, 05 March", "Sun, March 05"}},
      {26, {"Sun, March 5", "Sun, 5 March", "Sun, March 5"}},
      {27, {"March 5", "5 March", "March 5"}},
      {28, {"March 05", "05 March", "March 05"}},
      {29, {"Mar 5", "5 Mar", "Mar 5"}},
      {30, {"Mar 05", "05 Mar", "Mar 05"}},
      {31, {"03/05/2006", "05/03/2006", "2006/03/05"}},
      {32, {"March 2006", "March 2006", "March 2006"}},
      {33, {"Mar 2006", "Mar 2006", "Mar 2006"}},
      {34, {"2006-3-5", "2006-3-5", "2006-3-5"}},
      {35, {"2006-03-05", "2006-03-05", "2006-03-05"}},
      {36, {"20060305", "20060305", "20060305"}},
      {37, {"05-Mar-2006", "05-Mar-2006", "2006-Mar-05"}},  // day first for month-day-year
      {38, {"5-Mar-2006", "5-Mar-2006", "2006-Mar-5"}},
  };
  // Compilation fails if a row is added or removed, so the count of 38 styles stays checked.
  static_assert(std::size(cases) == 38, "every style of the table");
  for (int order = 0; order < 3; ++order) {
    LocaleSettings locale = EnglishUs();
    locale.longDateOrder = order;
    for (const Case& c : cases) {
      EXPECT_EQ(FormatDate(locale, &march5, c.style, 0), c.byOrder[order]) << "style " << c.style << " order " << order;
    }
  }
}

// A longDateOrder of 3 matches none of the three orders. The order-dependent styles 1 and 37 come
// back empty, while fixed styles such as 10 and 32 keep their text.
TEST_F(DateFormat, UnusualOrderEmptiesOnlyOrderDependentStyles) {
  LocaleSettings locale = EnglishUs();
  locale.longDateOrder = 3;
  EXPECT_EQ(FormatDate(locale, &march5, 1, 0), "");
  EXPECT_EQ(FormatDate(locale, &march5, 37, 0), "");
  EXPECT_EQ(FormatDate(locale, &march5, 10, 0), "2006/03/05");
  EXPECT_EQ(FormatDate(locale, &march5, 32, 0), "March 2006");
}

// Style 0 uses the record's short date picture, and style 39, beyond the table, uses its long
// picture. So switching the global record to DayMonthYear turns "3/5/2006" into "05.03.2006".
// Table styles still take the record's names, so style 13 gives "5 März, 2006". In
// FormatDateByPicture, text in single quotes is copied literally, and a doubled quote inside gives
// one quote.
TEST_F(DateFormat, OutOfTableStylesUseTheUserPictures) {
  SetLocaleSettings(EnglishUs());
  EXPECT_EQ(FormatDate(march5, 0, 0), "3/5/2006");
  EXPECT_EQ(FormatDate(march5, 39, 1), "Sunday, March 05, 2006");
  EXPECT_EQ(FormatTime(march5, 15), "3:05 PM");  // seconds dropped with their separator
  SetLocaleSettings(DayMonthYear());
  EXPECT_EQ(FormatDate(march5, 0, 0), "05.03.2006");
  EXPECT_EQ(FormatDate(march5, 39, 1), "Sonntag, 5. März 2006");
  EXPECT_EQ(FormatDate(march5, 13, 0), "5 März, 2006");
  EXPECT_EQ(FormatTime(march5, 0), "15:05");
  EXPECT_EQ(FormatDateByPicture(march5, "'Tag' d 'o''clock' yy"), "Tag 5 o'clock 06");
  // A record handed in explicitly gives its own pictures and names.
  SetLocaleSettings(EnglishUs());
  EXPECT_EQ(FormatDate(DayMonthYear(), &march5, 39, 1), "Sonntag, 5. März 2006");
}

// Styles 1, 2, 11 and 12 use a 24-hour clock and show midnight's hour as 0, while 12-hour style 4
// shows it as 12. Styles 7, 8 and 10 shorten the marker to one letter, style 13 drops the
// separator, and style 14 puts a dot after each letter.
TEST_F(DateFormat, TimeStyles) {
  const COleDateTime afternoon(2006, 3, 5, 15, 5, 9);
  const COleDateTime midnight(2006, 3, 5, 0, 30, 0);
  struct Case {
    const COleDateTime* value;
    int style;
    const char* expected;
  } const cases[] = {
      {&afternoon, 1, "15:05:09"}, {&midnight, 2, "0:30:00"},  {&afternoon, 3, "03:05 pm"},
      {&midnight, 4, "12:30 am"},  {&afternoon, 5, "03:05:09 pm"}, {&afternoon, 6, "3:05:09 pm"},
      {&afternoon, 7, "3:05p"},    {&afternoon, 8, "03:05p"},  {&afternoon, 10, "03:05p"},
      {&afternoon, 11, "15:05"},   {&midnight, 12, "0:30"},    {&afternoon, 13, "1505"},
      {&afternoon, 14, "3:05 p.m."},
  };
  const LocaleSettings locale = EnglishUs();
  for (const Case& c : cases) EXPECT_EQ(FormatTime(locale, c.value, c.style), c.expected) << "style " << c.style;
}

// The markers come from the record. With empty symbols the styles leave them out, though style 3
// still writes the space before the marker. Style 14 writes each character of the symbol
// lowercased and followed by a dot, so "P" gives "p." and "午後" gives "午.後." without splitting a
// multi-byte character. Style 8 takes only the first character.
TEST_F(DateFormat, ShortOrEmptyMarkerNeverReadsPastIt) {
  const COleDateTime afternoon(2006, 3, 5, 15, 5, 0);
  LocaleSettings locale = DayMonthYear();  // empty AM/PM symbols
  EXPECT_EQ(FormatTime(locale, &afternoon, 7), "3:05");
  EXPECT_EQ(FormatTime(locale, &afternoon, 14), "3:05");
  EXPECT_EQ(FormatTime(locale, &afternoon, 3), "03:05 ");
  locale.pmSymbol = "P";
  EXPECT_EQ(FormatTime(locale, &afternoon, 14), "3:05 p.");
  locale.pmSymbol = "午後";  // letters of more than one byte stay whole
  EXPECT_EQ(FormatTime(locale, &afternoon, 14), "3:05 午.後.");
  EXPECT_EQ(FormatTime(locale, &afternoon, 8), "03:05午");
}

// A null pointer and a value whose status is invalid both give the fixed error text instead of a
// date or time. FormatDateTime joins date style 7 and time style 6 with one space.
TEST_F(DateFormat, MissingOrInvalidValues) {
  COleDateTime bad;
  bad.SetStatus(COleDateTime::invalid);
  EXPECT_EQ(FormatDate(nullptr, 1, 0), "<Invalid Date Object>");
  EXPECT_EQ(FormatDate(bad, 1), "<Invalid Date Object>");
  EXPECT_EQ(FormatTime(nullptr, 1), "<Invalid Time Object>");
  EXPECT_EQ(FormatTime(bad, 3), "<Invalid Time Object>");
  SetLocaleSettings(EnglishUs());
  EXPECT_EQ(FormatDateTime(march5, 7, 6), "Mar-05-2006 3:05:09 pm");
  EXPECT_EQ(FormatDateByValue(march5, 8), "Mar-5-2006");
}

// Every row expects AddMonths to return 1 and to reset the time to midnight. 31 January plus one
// month lands on 28 February, or on 29 February in the leap year 2008. A start day of 29 or 30
// also lands on the target month's last day: 29 March plus one is 30 April. Day 28 and a
// zero-month step keep the day, and month overflow carries into the year in both directions.
TEST(DateArithmetic, AddMonthsClampsLateDays) {
  struct Case {
    int y, m, d, months;
    int ey, em, ed;
  } const cases[] = {
      {2006, 1, 31, 1, 2006, 2, 28}, {2008, 1, 31, 1, 2008, 2, 29}, {2006, 3, 29, 1, 2006, 4, 30},
      {2006, 1, 31, 2, 2006, 3, 31}, {2006, 12, 15, 12, 2007, 12, 15}, {2006, 11, 15, 14, 2008, 1, 15},
      {2006, 1, 15, -13, 2004, 12, 15}, {2006, 1, 28, -1, 2005, 12, 28}, {2006, 3, 30, -1, 2006, 2, 28},
      {2006, 3, 29, 0, 2006, 3, 29},  // no months: the day stays
  };
  for (const Case& c : cases) {
    COleDateTime dt(c.y, c.m, c.d, 13, 14, 15);
    EXPECT_EQ(AddMonths(dt, c.months), 1);
    EXPECT_EQ(dt, COleDateTime(c.ey, c.em, c.ed, 0, 0, 0)) << c.y << "-" << c.m << "-" << c.d << " + " << c.months;
  }
}

// AddToDate takes years, months and days and resets the time. Tracing the second call: 31 January
// 2006 plus one month is 28 February, plus one day is 1 March, plus one year is 1 March 2007. A
// year step back from 29 February 2008 lands on 28 February 2007.
TEST(DateArithmetic, AddToDateAndDaysInMonth) {
  COleDateTime leap(2008, 2, 29, 10, 0, 0);
  AddToDate(leap, -1, 0, 0);
  EXPECT_EQ(leap, COleDateTime(2007, 2, 28, 0, 0, 0));
  COleDateTime dt(2006, 1, 31, 8, 0, 0);
  AddToDate(dt, 1, 1, 1);  // months, then days, then years
  EXPECT_EQ(dt, COleDateTime(2007, 3, 1, 0, 0, 0));
  // Only days or only years: a late day of the month is not moved first.
  COleDateTime late(2006, 3, 29, 10, 0, 0);
  AddToDate(late, 0, 0, 1);
  EXPECT_EQ(late, COleDateTime(2006, 3, 30, 0, 0, 0));
  COleDateTime lateYear(2006, 1, 30, 10, 0, 0);
  AddToDate(lateYear, 1, 0, 0);
  EXPECT_EQ(lateYear, COleDateTime(2007, 1, 30, 0, 0, 0));
  COleDateTime kept(2006, 1, 31, 8, 30, 0);
  // AddDays, unlike AddToDate, keeps the time of day, so 8:30 survives going back 31 days.
  AddDays(kept, -31);
  EXPECT_EQ(kept, COleDateTime(2005, 12, 31, 8, 30, 0));

  // DaysInMonth follows the Gregorian rule: the century year 1900 has a 28-day February, while
  // 2000, divisible by 400, has 29. Months outside 1 to 12 give 0.
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 2004), 29);
  EXPECT_EQ(DaysInMonth(4, 2006), 30);
  EXPECT_EQ(DaysInMonth(13, 2006), 0);
  EXPECT_EQ(DaysInMonth(0, 2006), 0);

  COleDateTime bad;
  bad.SetStatus(COleDateTime::invalid);
  // An invalid value stays invalid after AddMonths rather than turning into a date.
  AddMonths(bad, 1);
  EXPECT_EQ(bad.GetStatus(), COleDateTime::invalid);
}

TEST(DateArithmetic, ComparisonsAndCopies) {
  const COleDateTime a(2006, 3, 5, 10, 15, 5);
  const COleDateTime b(2006, 3, 5, 10, 15, 59);
  // CompareDateTime with 0 ignores seconds, so 10:15:05 and 10:15:59 are equal; with 1 it counts
  // them. CompareDate and IsSameDay look only at the calendar day.
  EXPECT_EQ(CompareDateTime(a, b, 0), 0);
  EXPECT_EQ(CompareDateTime(a, b, 1), -1);
  EXPECT_EQ(CompareDate(b, COleDateTime(2006, 3, 4, 23, 0, 0)), 1);
  EXPECT_EQ(CompareDate(a, b), 0);
  EXPECT_TRUE(IsSameDay(a, b));
  EXPECT_FALSE(IsSameDay(a, COleDateTime(2007, 3, 5, 10, 15, 5)));

  COleDateTime target(1999, 1, 1, 1, 1, 1);
  // CopyDateTimePart returns 0 on success. Part 1 copies the date and clears the time, and part 2
  // copies the time onto the zero date 30 December 1899. Part 3 is refused with a non-zero result
  // and leaves target unchanged.
  EXPECT_EQ(CopyDateTimePart(target, a, 1), 0);
  EXPECT_EQ(target, COleDateTime(2006, 3, 5, 0, 0, 0));
  EXPECT_EQ(CopyDateTimePart(target, a, 2), 0);
  EXPECT_EQ(target, COleDateTime(1899, 12, 30, 10, 15, 5));
  EXPECT_NE(CopyDateTimePart(target, a, 3), 0);
  EXPECT_EQ(target, COleDateTime(1899, 12, 30, 10, 15, 5));

  platform::SYSTEMTIME st;
  DateToSystemTime(a, st);
  // DateToSystemTime also fills the weekday, counted from 0 for Sunday.
  EXPECT_EQ(st.wDayOfWeek, 0);  // Sunday
  EXPECT_EQ(st.wSecond, 5);
}

TEST(DateArithmetic, DateRanges) {
  // Wednesday 15 March 2006, 09:30; the month runs Wed 1 to Fri 31.
  const COleDateTime wed(2006, 3, 15, 9, 30, 0);
  struct Case {
    int type;
    int fromDate;
    COleDateTime first;
    COleDateTime last;
  } const cases[] = {
      {0, 0, {2006, 3, 12, 9, 30, 0}, {2006, 3, 18, 9, 30, 0}},
      {0, 1, {2006, 3, 15, 9, 30, 0}, {2006, 3, 21, 9, 30, 0}},
      {1, 0, {2006, 3, 13, 9, 30, 0}, {2006, 3, 19, 9, 30, 0}},
      {2, 0, {2006, 2, 26, 9, 30, 0}, {2006, 4, 1, 9, 30, 0}},
      {3, 0, {2006, 2, 27, 9, 30, 0}, {2006, 4, 2, 9, 30, 0}},
      {5, 0, {2006, 3, 1, 0, 0, 0}, {2006, 3, 31, 0, 0, 0}},
      {6, 0, {2006, 3, 1, 9, 30, 0}, {2006, 8, 15, 0, 0, 0}},
      {11, 0, {2006, 3, 1, 9, 30, 0}, {2007, 2, 15, 0, 0, 0}},
      {12, 1, {2006, 3, 12, 9, 30, 0}, {2006, 4, 8, 9, 30, 0}},
      {17, 0, {2006, 3, 13, 9, 30, 0}, {2006, 4, 23, 9, 30, 0}},
  };
  for (const Case& c : cases) {
    COleDateTime first, last;
    // Types 0 and 1 give the week from Sunday and from Monday, and fromDate 1 starts type 0 at the
    // date itself. Types 2 and 3 give whole Sunday- or Monday-started weeks around the month, and
    // type 5 gives the month at midnight. Most types keep the 09:30 time, but types 6 and 11 set
    // the last day at midnight.
    EXPECT_EQ(GetDateRange(&wed, &first, &last, c.type, c.fromDate), 1);
    EXPECT_EQ(first, c.first) << "type " << c.type;
    EXPECT_EQ(last, c.last) << "type " << c.type;
  }
  // A Sunday is its own week start; types without a meaning set nothing.
  const COleDateTime sunday(2006, 3, 5, 0, 0, 0);
  COleDateTime first, last;
  GetDateRange(&sunday, &first, &last, 0, 0);
  EXPECT_EQ(first, sunday);
  const COleDateTime untouched(2000, 1, 1, 0, 0, 0);
  first = last = untouched;
  // The call still reports 1 for type 4, although it writes neither output.
  EXPECT_EQ(GetDateRange(&wed, &first, &last, 4, 0), 1);
  EXPECT_EQ(first, untouched);
  // A null date or a null output pointer makes the call return 0.
  EXPECT_EQ(GetDateRange(nullptr, &first, &last, 0, 0), 0);
  EXPECT_EQ(GetDateRange(&wed, nullptr, &last, 0, 0), 0);
}

TEST_F(DateFormat, ParseReadsBackWhatTheFormattersWrite) {
  struct Case {
    const char* text;
    bool dateOnly;
    bool timeOnly;
    COleDateTime expected;
  };
  SetLocaleSettings(EnglishUs());
  // dateOnly keeps only the date. timeOnly keeps only the time on the zero date 30 December 1899,
  // which is also what a date without a time gives. Accepted forms include long and short month
  // names, a leading weekday, numeric dates with slashes or dashes, a two-digit year and a 24-hour
  // time.
  const Case cases[] = {
      {"March 5, 2006", false, false, COleDateTime(2006, 3, 5, 0, 0, 0)},
      {"March 5, 2006 3:05 PM", false, false, COleDateTime(2006, 3, 5, 15, 5, 0)},
      {"March 5, 2006 3:05 PM", true, false, COleDateTime(2006, 3, 5, 0, 0, 0)},
      {"March 5, 2006 3:05 PM", false, true, COleDateTime(1899, 12, 30, 15, 5, 0)},
      {"12:30:15 am", false, true, COleDateTime(1899, 12, 30, 0, 30, 15)},
      {"March 5, 2006", false, true, COleDateTime(1899, 12, 30, 0, 0, 0)},
      {"Sunday, March 05, 2006", false, false, COleDateTime(2006, 3, 5, 0, 0, 0)},
      {"5 Mar 2006", false, false, COleDateTime(2006, 3, 5, 0, 0, 0)},
      {"2006/03/05", false, false, COleDateTime(2006, 3, 5, 0, 0, 0)},
      {"2006-03-05 17:45:30", false, false, COleDateTime(2006, 3, 5, 17, 45, 30)},
      {"3/5/06", false, false, COleDateTime(2006, 3, 5, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    COleDateTime parsed;
    ASSERT_TRUE(ParseDateText(c.text, parsed, c.dateOnly, c.timeOnly)) << c.text;
    EXPECT_EQ(parsed, c.expected) << c.text;
  }
  // What the formatters write comes back.
  COleDateTime back;
  // Date style 13 with time style 0 writes no seconds, so the round trip gives 15:05:00 rather
  // than 15:05:09.
  ASSERT_TRUE(ParseDateText(FormatDateTime(march5, 13, 0), back));
  EXPECT_EQ(back, COleDateTime(2006, 3, 5, 15, 5, 0));
  SetLocaleSettings(DayMonthYear());
  // Under the day-first record, "05.03.2006" reads as 5 March, and the record's own month name in
  // "5 März, 2006" parses back.
  ASSERT_TRUE(ParseDateText("05.03.2006", back));
  EXPECT_EQ(back, COleDateTime(2006, 3, 5, 0, 0, 0));
  ASSERT_TRUE(ParseDateText(FormatDate(march5, 13), back));
  EXPECT_EQ(back, COleDateTime(2006, 3, 5, 0, 0, 0));
}

TEST_F(DateFormat, ParseRefusesTextsThatAreNoDate) {
  SetLocaleSettings(EnglishUs());
  const COleDateTime untouched(2000, 1, 1, 0, 0, 0);
  // Each text fails without touching parsed: empty or wordy text, a month without a day, month 13,
  // 30 February, too many parts, 13 o'clock with PM, hour 25, and a six-digit leading number.
  for (const char* text : {"", "soon", "March 2006", "2006/13/05", "2/30/2006", "1/2/3/4", "13:00 PM",
                           "March 5, 2006 25:00", "123456/1/1"}) {
    COleDateTime parsed = untouched;
    EXPECT_FALSE(ParseDateText(text, parsed)) << text;
    EXPECT_EQ(parsed, untouched) << text;
  }
}

TEST(LocaleSettingsRecord, UserLocaleGivesUsablePictures) {
  // Whatever the host's locale, the record must drive the formatter: a
  // picture with day, month and year and twelve month names.
  const LocaleSettings s;
  EXPECT_NE(s.shortDateFormat.find('d'), std::string::npos);
  EXPECT_NE(s.shortDateFormat.find('M'), std::string::npos);
  EXPECT_NE(s.shortDateFormat.find('y'), std::string::npos);
  EXPECT_GE(s.dateOrder, 0);
  EXPECT_LE(s.dateOrder, 2);
  // Exactly twelve month names are filled, and the thirteenth slot stays empty.
  for (int i = 0; i < 12; ++i) EXPECT_FALSE(s.monthNames[i].empty()) << i;
  EXPECT_TRUE(s.monthNames[12].empty());
  // dayNames follows the order of the LOCALE_SDAYNAME constants, so slot 6 matches
  // LOCALE_SDAYNAME1 + 6.
  EXPECT_EQ(GetLocaleText(platform::LOCALE_SDAYNAME1 + 6), s.dayNames[6]);
}

}  // namespace
