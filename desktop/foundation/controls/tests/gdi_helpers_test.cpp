/*
 * Checks two helpers built on Qt. CreateSimpleFont fills a QFont from a face, a pixel height and
 * flag arguments. MeasureText returns the rectangle a text needs. Both run without a device, and
 * the suite only makes sure a GUI application exists.
 */
#include "deskfoundation/gdi_helpers.h"

#include <gtest/gtest.h>

#include "platform/testing/qt_app.h"

namespace {

class GdiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::testing::EnsureGuiApp(); }
};

TEST_F(GdiTest, SimpleFontTakesHeightWeightAndLowByteFlags) {
  QFont font;
  // The arguments after the height are bold, italic, strike-out and underline; 0x100 has a low
  // byte of 0, so italic stays off.
  CreateSimpleFont(&font, "Arial", 13, 1, 0x100, 1, 0);
  EXPECT_EQ(font.family().toStdString(), "Arial");
  EXPECT_EQ(font.pixelSize(), 13);
  EXPECT_EQ(font.weight(), QFont::Bold);
  EXPECT_FALSE(font.italic()) << "only the low byte of a flag counts";
  EXPECT_TRUE(font.strikeOut());
  EXPECT_FALSE(font.underline());
  CreateSimpleFont(nullptr, "Arial", 13, 1, 1, 1, 1);  // no font object: nothing happens
}

TEST_F(GdiTest, MeasuredTextWrapsOnlyWithWordBreak) {
  QFont font;
  CreateSimpleFont(&font, "Sans", 12, 0, 0, 0, 0);
  const std::string text = "several words that will not fit into a narrow column";
  const QRect column(10, 20, 80, 10);
  const QRect single = MeasureText(nullptr, column, text, 0, 0, &font);
  // A fourth argument of 1 turns on word breaking. The result keeps the column's top left and
  // grows downward instead of past the column's width.
  const QRect wrapped = MeasureText(nullptr, column, text, 1, 0, &font);
  EXPECT_EQ(single.topLeft(), column.topLeft());
  EXPECT_EQ(wrapped.topLeft(), column.topLeft());
  EXPECT_GT(single.width(), column.width());
  EXPECT_LE(wrapped.width(), column.width());
  EXPECT_GT(wrapped.height(), single.height());
  // An ampersand is drawn, not taken as a mnemonic prefix.
  EXPECT_GT(MeasureText(nullptr, column, "a&&b", 0, 0, &font).width(),
            MeasureText(nullptr, column, "a&b", 0, 0, &font).width());
}

}  // namespace
