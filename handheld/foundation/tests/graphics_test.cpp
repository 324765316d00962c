/*
 * Checks the font, text measuring, bitmap drawing, clipboard and single-instance helpers. The
 * Graphics tests draw into QImage surfaces through QPainter and need a Qt GUI application, which
 * App() makes on first use. SingleInstance runs on the handheld machine fixture and checks that a
 * second instance of a name already claimed is refused.
 */
#include "pdafoundation/graphics.h"

#include <gtest/gtest.h>

#include "handheld_machine.h"
#include "platform/testing/qt_app.h"

namespace {

// Made on first use, not before the first test: the message box tests make
// an application object of their own.
void App() { platform::testing::EnsureGuiApp(); }

TEST(Graphics, CreateFontFillsTheFontObject) {
  // A null font is ignored. The four flags are bold, italic, strike-out and underline, in that
  // order. The spec stores the size as a negative height, and weight 700 for bold against 400 for
  // normal.
  PdaCreateFont(nullptr, u"Tahoma", 12, true, false, false, false);  // nothing to fill: no crash
  CPdaFont font;
  PdaCreateFont(&font, u"Tahoma", 12, true, true, false, true);
  ASSERT_TRUE(font.spec);
  EXPECT_EQ(font.spec->height, -12);
  EXPECT_EQ(font.spec->weight, 700);
  EXPECT_TRUE(font.spec->italic);
  EXPECT_TRUE(font.spec->underline);
  EXPECT_FALSE(font.spec->strikeOut);
  EXPECT_EQ(font.spec->pitchAndFamily, 32);
  PdaCreateFont(&font, u"Tahoma", 9, false, false, true, false);
  EXPECT_EQ(font.spec->weight, 400);
  EXPECT_TRUE(font.spec->strikeOut);
  // Get builds a QFont from the spec, so the application must exist first; the height of -9
  // becomes a pixel size of 9.
  App();
  const QFont q = font.Get();
  EXPECT_EQ(q.pixelSize(), 9);
  EXPECT_TRUE(q.strikeOut());
}

TEST(Graphics, MeasureTextWrapsOnlyWhenAsked) {
  App();
  QImage surface(240, 320, QImage::Format_ARGB32);
  QPainter painter(&surface);
  CPdaFont font;
  PdaCreateFont(&font, u"Sans", 12, false, false, false, false);
  const std::u16string text = u"several words that will not fit on one narrow line";
  const QRect area(10, 20, 60, 10);
  // Without wrapping, the measured rectangle runs past the 60-pixel width. With wrapping it stays
  // within one pixel of that width and grows taller. Both keep the area's top-left corner.
  const QRect single = PdaMeasureText(&painter, area, text, DT_LEFT, false, &font);
  const QRect wrapped = PdaMeasureText(&painter, area, text, DT_LEFT, true, &font);
  EXPECT_EQ(single.topLeft(), area.topLeft());
  EXPECT_EQ(wrapped.topLeft(), area.topLeft());
  EXPECT_GT(single.width(), area.width());
  EXPECT_LE(wrapped.width(), area.width() + 1);
  EXPECT_GT(wrapped.height(), single.height());
}

TEST(Graphics, MaskedBitmapKeepsTheBackgroundWhereTransparent) {
  App();
  // Magenta is passed as the transparent colour, so the red pixel lands at (1,1) and the magenta
  // pixel leaves the blue background showing. The last argument 1 draws normally, and 0 gives the
  // disabled look checked below.
  const QRgb blue = 0xFF0000FF, red = 0xFFFF0000, magenta = 0xFFFF00FF, white = 0xFFFFFFFF;
  QImage bitmap(2, 1, QImage::Format_RGB32);
  bitmap.setPixel(0, 0, red);
  bitmap.setPixel(1, 0, magenta);
  QImage surface(4, 2, QImage::Format_ARGB32);
  surface.fill(blue);
  {
    QPainter painter(&surface);
    EXPECT_EQ(PdaDrawMaskedBitmap(&painter, bitmap, 1, 1, magenta, 1), 1);
  }
  EXPECT_EQ(surface.pixel(1, 1), red);
  EXPECT_EQ(surface.pixel(2, 1), blue);
  EXPECT_EQ(surface.pixel(1, 0), blue);

  // The disabled look: non-white pixels in the shadow colour, white ones not drawn.
  bitmap.setPixel(1, 0, white);
  surface.fill(blue);
  {
    QPainter painter(&surface);
    PdaDrawMaskedBitmap(&painter, bitmap, 0, 0, magenta, 0);
  }
  EXPECT_EQ(surface.pixel(0, 0), PDA_BUTTON_SHADOW);
  EXPECT_EQ(surface.pixel(1, 0), blue);
}

TEST(Graphics, ClipboardTextRoundTrips) {
  App();
  ASSERT_TRUE(PdaSetClipboardText(u"Grüße"));
  EXPECT_EQ(PdaGetClipboardText(), u"Grüße");
}

class SingleInstance : public HandheldMachineTest {};

TEST_F(SingleInstance, SecondInstanceOfANameRefusesToStart) {
  // The inner scope ends second and other before first. A different name is not affected by the
  // claimed one.
  CPdaSingleInstanceApp first(u"Zelvo Client");
  EXPECT_TRUE(first.InitInstance());
  {
    CPdaSingleInstanceApp second(u"Zelvo Client");
    EXPECT_FALSE(second.InitInstance());
    CPdaSingleInstanceApp other(u"Other Program");
    EXPECT_TRUE(other.InitInstance());
  }
}

}  // namespace
