// Tool-bar descriptions (text form and resources) and image lists cut from
// bitmap strips.

#include <gtest/gtest.h>

#include <QImage>

#include "platform/image_list.h"
#include "platform/resources.h"
#include "platform/testing/qt_app.h"
#include "platform/toolbar_text.h"

namespace platform {
namespace {

// Comment and blank lines are skipped. The escaped quotes in the first tip are resolved, and a
// button without a tip gets an empty tip.
TEST(ToolBarTextTest, ParsesEveryLineKind) {
  const auto bar = ParseToolBarText(
      "# comment\nBITMAP 132 16 15\nTRANSPARENT 00ff00\n\nBUTTON 4010 0 \"New \\\"mail\\\"\"\nSEPARATOR\nBUTTON 4022 3\n");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->bitmap, 132u);
  EXPECT_EQ(bar->imageWidth, 16);
  EXPECT_EQ(bar->imageHeight, 15);
  EXPECT_EQ(bar->transparent, 0x00FF00u);
  ASSERT_EQ(bar->buttons.size(), 3u);
  EXPECT_EQ(bar->buttons[0].id, 4010u);
  EXPECT_EQ(bar->buttons[0].tip, "New \"mail\"");
  EXPECT_TRUE(bar->buttons[1].separator);
  EXPECT_EQ(bar->buttons[2].image, 3);
  EXPECT_TRUE(bar->buttons[2].tip.empty());
  // A bar without a TRANSPARENT line has no key colour.
  EXPECT_FALSE(ParseToolBarText("BITMAP 1 8 8\n")->transparent);
}

TEST(ToolBarTextTest, RefusesMalformedTextWithItsLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"", 1},
      {"BUTTON 1 0\n", 1},                         // before the bitmap
      {"BITMAP 1 8 8\nBITMAP 2 8 8\n", 2},         // twice
      {"BITMAP 0 8 8\n", 1},                       // id 0
      {"BITMAP 1 8 257\n", 1},                     // size out of range
      {"BITMAP 1 8 8\nBUTTON 65536 0\n", 2},       // id out of range
      {"BITMAP 1 8 8\nBUTTON 7 -1\n", 2},          // negative image
      {"BITMAP 1 8 8\nBUTTON 7 4096\n", 2},        // image out of range
      {"BITMAP 1 8 8\nBUTTON 7 0 \"open\n", 2},    // unterminated tip
      {"BITMAP 1 8 8\nBUTTON 7 0 \"a\\q\"\n", 2},  // unknown escape
      {"BITMAP 1 8 8\nTRANSPARENT 0F0\n", 2},      // short colour
      {"BITMAP 1 8 8\nSEPARATOR x\n", 2},          // trailing word
      {"BITMAP 1 8 8\nMENU 3\n", 2},               // unknown keyword
  };
  for (const Case& c : cases) {
    int line = -1;
    EXPECT_FALSE(ParseToolBarText(c.text, &line)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
}

class ImageListTest : public ::testing::Test {
 protected:
  // Pixmaps need a GUI application, so one is ensured before any test in the suite.
  static void SetUpTestSuite() { testing::EnsureGuiApp(); }
};

TEST_F(ImageListTest, CutsAStripAndMakesTheKeyColourTransparent) {
  // The strip is 20 pixels wide and the images are 8 wide, so 20 / 8 gives 2 images and the last 4
  // columns are dropped. The green key colour becomes fully transparent.
  QImage strip(20, 4, QImage::Format_RGB32);
  strip.fill(QColor(0, 255, 0));
  strip.setPixel(1, 1, qRgb(255, 0, 0));
  strip.setPixel(9, 2, qRgb(0, 0, 255));
  ImageList list;
  ASSERT_TRUE(list.Create(QPixmap::fromImage(strip), 8, 0x00FF00u));
  EXPECT_EQ(list.Count(), 2);  // the last 4 pixels make no image
  EXPECT_EQ(list.ImageSize(), QSize(8, 4));
  const QImage first = list.Image(0).toImage();
  EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
  EXPECT_EQ(first.pixel(1, 1), qRgb(255, 0, 0));
  // Strip pixel (9, 2) lands at (1, 2) of the second image, because 9 - 8 = 1.
  EXPECT_EQ(list.Image(1).toImage().pixel(1, 2), qRgb(0, 0, 255));
  EXPECT_TRUE(list.Image(2).isNull());
  EXPECT_TRUE(list.Image(-1).isNull());

  // Without a transparent colour every pixel stays.
  ImageList opaque;
  ASSERT_TRUE(opaque.Create(QPixmap::fromImage(strip), 8, std::nullopt));
  EXPECT_EQ(opaque.Image(0).toImage().pixel(0, 0), qRgb(0, 255, 0));

  // Refusals leave the list as it was.
  EXPECT_FALSE(list.Create(QPixmap(), 8, std::nullopt));
  EXPECT_FALSE(list.Create(QPixmap::fromImage(strip), 0, std::nullopt));
  EXPECT_FALSE(list.Create(QPixmap::fromImage(strip), 21, std::nullopt));
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(ImageListTest, ToolBarsAndTheirStripsComeFromResources) {
  // Tool bar 300 and its bitmap come from the program's resources, and its three buttons match the
  // three images cut from the strip.
  const auto bar = LoadToolBarDescription(300);
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->buttons.size(), 3u);
  ImageList list;
  ASSERT_TRUE(list.Create(bar->bitmap, bar->imageWidth, bar->transparent));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FALSE(LoadToolBarDescription(301));
  // No bitmap 399 exists, so Create fails and the list keeps its three images.
  EXPECT_FALSE(list.Create(399, 8, std::nullopt));
  EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace platform
