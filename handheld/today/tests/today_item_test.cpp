// The item window's fixed choices: the four builds and the font height.
// The items at work (loaded into the Today screen) are tested with todayhost.

#include <gtest/gtest.h>

#include "today_item_wnd.h"

namespace {

TEST(TodayItemTest, FourBuildsOfOneSource) {
  const struct {
    int kind;
    const char16_t* className;
    const char16_t* nothing;
    const char16_t* clientSwitch;
    bool rebuilds;
    int rows;
  } expected[] = {
      {1, u"ZVTodayItemApptClass", u"No upcoming appointments", u"/d-0", true, 5},
      {2, u"ZVTodayItemTaskClass", u"No active tasks", u"/task", false, 1},
      {3, u"ZVTodayItemNoteClass", u"No upcoming notes", u"/note", false, 1},
      {4, u"ZVTodayItemMailClass", u"No unread messages", u"", false, 1},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.kind);
    const TodayItemBuild& build = TodayItemBuildOf(e.kind);
    EXPECT_EQ(build.kind, e.kind);
    EXPECT_EQ(std::u16string(build.className), e.className);
    EXPECT_EQ(std::u16string(build.nothingText), e.nothing);
    EXPECT_EQ(std::u16string(build.clientSwitch), e.clientSwitch);
    EXPECT_EQ(build.rebuildsIndex, e.rebuilds);
    EXPECT_EQ(build.maxRows, e.rows);
  }
}

TEST(TodayItemTest, FontHeightFollowsThePixelsPerInchTruncating) {
  const struct {
    int ppi;
    int height;
  } cases[] = {{96, -11}, {192, -22}, {131, -15}, {72, -8}};
  for (const auto& c : cases) EXPECT_EQ(TodayItemFontHeight(c.ppi), c.height) << c.ppi;
}

}  // namespace
