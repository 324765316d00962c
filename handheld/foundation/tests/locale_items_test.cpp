// The engine reads the desktop's locale settings and formats handheld dates
// in one file: both foundations' locale headers go together, and an item
// number means the same to both.

#include <gtest/gtest.h>

#include <type_traits>

#include "deskfoundation/locale_settings.h"
#include "pdafoundation/locale_formats.h"

namespace {

TEST(LocaleItems, BothMachinesReadOneDefinition) {
  static_assert(std::is_same_v<decltype(platform::LOCALE_SDAYNAME1), const platform::LCTYPE>);
  // The handheld answers English (United States); the desktop its user's
  // locale, which under the tests' C locale is English too.
  EXPECT_EQ(PdaGetLocaleText(platform::LOCALE_SDAYNAME1), u"Monday");
  EXPECT_EQ(PdaGetLocaleText(platform::LOCALE_SMONTHNAME1 + 11), u"December");
  EXPECT_EQ(PdaGetLocaleText(platform::LOCALE_IFIRSTDAYOFWEEK), u"6");
  EXPECT_EQ(GetLocaleText(platform::LOCALE_SDAYNAME1 + 6), GetLocaleSettings().dayNames[6]);
  EXPECT_EQ(GetLocaleText(platform::LOCALE_IOPTIONALCALENDAR), "1");
  EXPECT_FALSE(GetLocaleText(platform::LOCALE_SSHORTDATE).empty());
}

}  // namespace
