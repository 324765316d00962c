/*
 * Checks how CDateFormatter turns a COleDateTime and a picture string into text, using the two
 * LocaleFormats tables from test_locales.h. Most checks go through formatted(), which builds a
 * fresh formatter, sets the date, formats and converts the UTF-16 output to UTF-8, so nothing
 * carries over between checks. The last two tests reuse one formatter to show what SetDate and
 * Format leave behind.
 */
#include "pdafoundation/date_formatter.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "test_locales.h"

using platform::COleDateTime;

namespace {

std::string formatted(const LocaleFormats& locale, const COleDateTime& date, std::u16string_view picture) {
  CDateFormatter formatter(&locale);
  formatter.SetDate(date);
  formatter.Format(picture);
  return platform::Utf16ToUtf8(formatter.GetOutput());
}

struct PictureCase {
  COleDateTime date;
  const char16_t* picture;
  const char* us;      // month-day-year locale
  const char* german;  // day-month-year locale
};

TEST(DateFormatter, FormatsPicturesInBothLocales) {
  const COleDateTime march5(2006, 3, 5, 14, 7, 9);  // a Sunday
  // At hour 0, h and hh give 0 and 00 rather than 12, while noon gives 12. A single t gives the
  // first letter of the locale's designator, A or v.
  const COleDateTime halfPastMidnight(2006, 1, 2, 0, 30, 0);
  const COleDateTime noon(2006, 1, 2, 12, 0, 5);
  const COleDateTime lateEvening(2009, 12, 31, 23, 59, 59);
  const PictureCase cases[] = {
      {march5, u"dd/MM/yyyy", "05/03/2006", "05/03/2006"},
      {march5, u"d MMMM", "5 March", "5 März"},
      {march5, u"ddd d MMM yy", "Sun 5 Mar 06", "So 5 Mär 06"},
      {march5, u"dddd", "Sunday", "Sonntag"},
      {march5, u"HH:mm", "14:07", "14:07"},
      {march5, u"h:m:s", "2:7:9", "2:7:9"},
      {march5, u"hh:mm:ss tt", "02:07:09 PM", "02:07:09 nachm."},
      {halfPastMidnight, u"hh:mm tt", "00:30 AM", "00:30 vorm."},
      {halfPastMidnight, u"h:mmt", "0:30A", "0:30v"},
      {noon, u"h tt", "12 PM", "12 nachm."},
      {lateEvening, u"y yy yyyy q", "2009 09 2009 4", "2009 09 2009 4"},
      {march5, u"q", "1", "1"},
      {march5, u"'Week' w", "Week 10", "Week 10"},
      {march5, u"yyy", "???", "???"},
      {march5, u"ddddd", "???", "???"},
      {march5, u"ss s sss", "09 9 ???", "09 9 ???"},
      {march5, u"tt ttt", "PM ???", "nachm. ???"},
      {march5, u"gg d", " 5", " 5"},
      {march5, u"d.", "5.", "5."},
      {march5, u"'at' H 'o''clock'", "at 14 oclock", "at 14 oclock"},
      {march5, u"'dd MM", "dd MM", "dd MM"},
      {march5, u"", "", ""},
  };
  const LocaleFormats us = MonthDayYearLocale();
  const LocaleFormats german = DayMonthYearLocale();
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.picture));
    EXPECT_EQ(formatted(us, c.date, c.picture), c.us);
    EXPECT_EQ(formatted(german, c.date, c.picture), c.german);
  }
}

TEST(DateFormatter, WeekNumbersCountSundayWeeksFromFirstOfJanuary) {
  const LocaleFormats us = MonthDayYearLocale();
  // 2006-01-01 is a Sunday, 2005-01-01 a Saturday.
  EXPECT_EQ(formatted(us, COleDateTime(2006, 1, 1, 0, 0, 0), u"w"), "1");
  // ww pads the same week number to two digits.
  EXPECT_EQ(formatted(us, COleDateTime(2006, 1, 7, 0, 0, 0), u"ww"), "01");
  EXPECT_EQ(formatted(us, COleDateTime(2006, 1, 8, 0, 0, 0), u"w"), "2");
  EXPECT_EQ(formatted(us, COleDateTime(2005, 1, 1, 0, 0, 0), u"w"), "1");
  EXPECT_EQ(formatted(us, COleDateTime(2005, 1, 2, 0, 0, 0), u"w"), "2");
  // 2005 starts on a Saturday, so January 1 forms week 1 alone and each Sunday starts the next
  // week. Sunday January 2 begins week 2, and Saturday December 31 falls in week 53.
  EXPECT_EQ(formatted(us, COleDateTime(2005, 12, 31, 0, 0, 0), u"w"), "53");
}

TEST(DateFormatter, InvalidDateGivesEmptyOutputAndKeepsNoOldText) {
  const LocaleFormats us = MonthDayYearLocale();
  CDateFormatter formatter(&us);
  formatter.SetDate(COleDateTime(2006, 3, 5, 0, 0, 0));
  formatter.Format(u"yyyy");
  ASSERT_EQ(formatter.GetOutput(), u"2006");
  // SetDate takes the invalid status, so IsValid turns false and Format then clears the earlier
  // 2006 instead of keeping it.
  COleDateTime bad;
  bad.SetStatus(COleDateTime::invalid);
  formatter.SetDate(bad);
  EXPECT_FALSE(formatter.IsValid());
  formatter.Format(u"yyyy");
  EXPECT_EQ(formatter.GetOutput(), u"");
}

TEST(DateFormatter, LongOutputIsCutAtItsLimitAndLongLiteralsAreKept) {
  const LocaleFormats us = MonthDayYearLocale();
  CDateFormatter formatter(&us);
  formatter.SetDate(COleDateTime(2006, 3, 5, 0, 0, 0));
  // A literal longer than one literal piece reaches the output whole.
  std::u16string literal(200, u'x');
  formatter.Format(literal + u"d");
  EXPECT_EQ(formatter.GetOutput(), literal + u"5");
  // Many fields stop at the output's limit, never beyond it.
  std::u16string picture;
  for (int i = 0; i < 50; ++i) picture += u"MMMM ";
  formatter.Format(picture);
  // Fifty copies of "MMMM " would give 300 characters. Expecting exactly kMaxOutput shows the text
  // is cut at the limit, not dropped, and the first fields survive.
  EXPECT_EQ(formatter.GetOutput().size(), CDateFormatter::kMaxOutput);
  EXPECT_EQ(formatter.GetOutput().substr(0, 12), u"March March ");
}

}  // namespace
