/*
 * Tests the colour label, gradient caption, text progress bar, masked-bitmap drawing and offscreen
 * painter by rendering each control to an image with Picture and checking pixels with At,
 * CountColor and CountNear. Some tests build a control alone. StatusPanel instead attaches five
 * members to the controls of dialog template 500 and sets their colours and fonts in its
 * constructor, so every check of its picture depends on those settings. CountingProgress counts
 * paint events, so the repaint test can tell whether a SetPos call actually redrew the bar. All
 * tests share one GUI test environment, registered when the file is loaded.
 */
#include <QPainter>

#include <cstring>

#include "control_pictures.h"
#include "deskfoundation/color_label.h"
#include "deskfoundation/gradient_wnd.h"
#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/offscreen_dc.h"
#include "deskfoundation/text_progress_ctrl.h"
#include "platform/resource_dialog.h"

namespace {

using namespace controls_test;

// gtest sets up environments added during static initialisation before the first test runs; the
// pointer is kept only so that the call is made.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// COLORREF values, compared directly with what At reads back from a picture.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kDarkBlue = RGB(3, 21, 118);
constexpr COLORREF kDarkRed = RGB(128, 0, 0);
constexpr COLORREF kGrey = RGB(123, 125, 123);

// A progress bar that counts its paints.
class CountingProgress : public CTextProgressCtrl {
 public:
  // Counts every paint, including those caused by show and Picture, so tests measure against a
  // count taken after the first picture rather than against zero.
  int paints = 0;

 protected:
  // Counts first and then paints as the base class does, so the bar looks and behaves like a plain
  // CTextProgressCtrl.
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    CTextProgressCtrl::paintEvent(event);
  }
};

// The console's status panel as far as these controls go: template 500 with
// the caption bar, two labels and two progress bars.
class StatusPanel : public platform::ResourceDialog {
 public:
  // Each SubclassDlgItem binds a member to the template control with that id; the first test
  // checks that GetDlgItem(4003) then returns m_progress.
  StatusPanel() : ResourceDialog(500) {
    EXPECT_TRUE(m_caption.SubclassDlgItem(2028, this));
    EXPECT_TRUE(m_state.SubclassDlgItem(4001, this));
    EXPECT_TRUE(m_device.SubclassDlgItem(4002, this));
    EXPECT_TRUE(m_progress.SubclassDlgItem(4003, this));
    EXPECT_TRUE(m_vertical.SubclassDlgItem(4004, this));
    // Equal start and end colours make the gradient a single colour, so the caption checks can
    // expect kDarkBlue at any corner.
    m_caption.m_clrGradientStart = kDarkBlue;
    m_caption.m_clrGradientEnd = kDarkBlue;
    m_caption.SetWindowText("Status: Progress");
    m_state.SetBackColor(kWhite);
    m_state.SetTextColor(kGrey);
    m_state.SetFontPoints(13, "Tahoma");
    // Weight 1 sets FW_BOLD; the setter test shows that 2 would leave the weight as it was.
    m_state.SetBold(1);
    m_device.SetTextColor(RGB(0, 0, 160));
    m_progress.SetBkColor(kWhite);
    m_progress.SetBarColor(kDarkRed);
    m_vertical.SetBkColor(kWhite);
    m_vertical.SetBarColor(kDarkRed);
    resize(360, 200);
  }
  CGradientWnd m_caption;
  // State 1 draws with the "on" colours; the setter test shows that a label in state 0 defaults to
  // white text on black.
  CColorLabel m_state{1};
  CLabelCtrl m_device;
  CountingProgress m_progress;
  CTextProgressCtrl m_vertical;
};

// Gives the control's rectangle in the window's coordinates, which are the pixel coordinates of a
// picture of that window. For example, a 100x16 control at (20,30) inside a child placed at (10,5)
// gives (30,35,100,16).
QRect placeIn(const QWidget& control, const QWidget& window) {
  return QRect(control.mapTo(&window, QPoint(0, 0)), control.size());
}

TEST(LabelsTest, TheStatusPanelShowsItsCaptionLabelsAndBarInTheirColours) {
  StatusPanel panel;
  EXPECT_EQ(panel.GetDlgItem(4003), &panel.m_progress) << "the template control's id now names the bar";
  EXPECT_TRUE(panel.m_vertical.IsVertical());
  EXPECT_FALSE(panel.m_progress.IsVertical());
  // StatusPanel never sets this label's text, so it still holds the text from the template.
  EXPECT_EQ(panel.m_state.GetWindowText(), "Synchronizing mail") << "the template's text is kept";
  panel.show();
  // The positions are set after show; the picture taken next shows them.
  panel.m_progress.SetPos(50);
  panel.m_vertical.SetPos(75);
  const QImage picture = Picture(&panel, "status_panel");

  // Caption: a solid dark blue bar with white bold text from 10 pixels in.
  const QRect caption = placeIn(panel.m_caption, panel);
  EXPECT_EQ(At(picture, caption.left() + 2, caption.top() + 2), kDarkBlue);
  EXPECT_EQ(At(picture, caption.right() - 2, caption.bottom() - 2), kDarkBlue);
  // These are the first and last columns in which ColumnsWith finds the white caption text; the
  // text is expected to start 10 to 13 pixels from the caption's left edge.
  const auto [textLeft, textRight] = ColumnsWith(picture, caption, kWhite);
  EXPECT_GE(textLeft, caption.left() + 10);
  EXPECT_LT(textLeft, caption.left() + 14);
  EXPECT_GT(textRight, textLeft + 40) << "the caption text is drawn";

  // The status label: grey text on white.
  const QRect state = placeIn(panel.m_state, panel);
  EXPECT_EQ(At(picture, state.left() + 1, state.top() + 1), kWhite);
  EXPECT_GT(CountColor(picture, state, kGrey), 20);
  EXPECT_EQ(panel.m_state.GetLogFont().lfWeight, FW_BOLD);
  // The device label: its text colour on the button face.
  const QRect device = placeIn(panel.m_device, panel);
  // The right end of the device label should show the button face colour, because only its text
  // colour was set.
  EXPECT_EQ(At(picture, device.right() - 1, device.top() + 1), GetSysColor(COLOR_BTNFACE));
  EXPECT_GT(CountColor(picture, device, RGB(0, 0, 160)), 10);

  // The bar at 50 %: dark red on the left, white on the right, and "50%" in
  // the middle in white over the bar and dark red over the rest.
  const QRect bar = placeIn(panel.m_progress, panel);
  // At 50 in the default range 0 to 100, the fill ends at the middle column. For a 200-pixel bar
  // at x = 100, edge is 200, so column 199 must be bar colour and column 201 background.
  const int middle = bar.top() + bar.height() / 2;
  EXPECT_EQ(At(picture, bar.left() + bar.width() / 10, bar.top() + 1), kDarkRed);
  EXPECT_EQ(At(picture, bar.left() + bar.width() * 9 / 10, middle), kWhite);
  const int edge = bar.left() + bar.width() / 2;
  EXPECT_EQ(At(picture, edge - 1, bar.top() + 1), kDarkRed);
  EXPECT_EQ(At(picture, edge + 1, bar.top() + 1), kWhite);
  // textArea is the middle third, where the centred "50%" lies. Its part left of edge lies over
  // the fill and must show white text, and its part right of edge must show dark red text.
  const QRect textArea(bar.left() + bar.width() / 3, bar.top(), bar.width() / 3, bar.height());
  EXPECT_GT(CountNear(picture, QRect(textArea.left(), bar.top(), edge - textArea.left(), bar.height()), kWhite), 5)
      << "text over the bar in the background colour";
  EXPECT_GT(CountNear(picture, QRect(edge, bar.top(), textArea.right() - edge, bar.height()), kDarkRed), 5)
      << "text beyond the bar in the bar colour";
  // The vertical bar fills from the bottom and shows no text.
  const QRect vertical = placeIn(panel.m_vertical, panel);
  // At 75 the vertical bar is filled from the bottom over three quarters of its height, so the
  // bottom is bar colour and the top is background.
  EXPECT_EQ(At(picture, vertical.center().x(), vertical.bottom() - 2), kDarkRed);
  EXPECT_EQ(At(picture, vertical.center().x(), vertical.top() + 2), kWhite);
  // lower runs from 30% of the height to the bottom. For a height of 100, the fill starts at row
  // 25 and lower at row 30, a five-row margin, so every pixel in lower must be bar colour. That
  // also proves that no text is drawn.
  const QRect lower(vertical.left(), vertical.top() + vertical.height() * 30 / 100, vertical.width(),
                    vertical.height() * 70 / 100);
  // Clipping to the picture keeps the expected count equal to what CountColor can actually see.
  EXPECT_EQ(CountColor(picture, lower, kDarkRed), lower.intersected(picture.rect()).width() *
                                                      lower.intersected(picture.rect()).height())
      << "nothing but the bar below its top";
}

TEST(LabelsTest, AGradientRunsFromTheStartColourAtTheLeftToTheEndColourAtTheRight) {
  CGradientWnd wnd;
  wnd.resize(256, 20);
  const QImage picture = Picture(&wnd, "gradient_default_end");
  // With neither colour set, the left end is black.
  EXPECT_EQ(At(picture, 0, 10), RGB(0, 0, 0));
  wnd.m_clrGradientStart = RGB(0, 0, 0);
  wnd.m_clrGradientEnd = RGB(250, 250, 250);
  // Empty text keeps the caption text off the sampled pixels.
  wnd.SetWindowText("");
  wnd.update();
  const QImage grey = Picture(&wnd, "gradient_black_white");
  // 256 columns blend from 0 to 250, so column 128 should be about 128 * 250 / 255, roughly 125;
  // the tolerance of 6 allows for rounding in the blend.
  EXPECT_LT(GetRValue(At(grey, 1, 10)), 8);
  EXPECT_GT(GetRValue(At(grey, 254, 10)), 240);
  EXPECT_NEAR(GetRValue(At(grey, 128, 10)), 125, 6);
}

TEST(LabelsTest, ColourAndFontSettersReturnWhatWasThereAndBoldTwoKeepsTheWeight) {
  CColorLabel label(1);
  // Each colour setter returns the previous colour: a label in state 1 starts with a white
  // background and black text.
  EXPECT_EQ(label.SetBackColor(kGrey), kWhite);
  EXPECT_EQ(label.SetBackColor(kWhite), kGrey);
  EXPECT_EQ(label.SetTextColor(kDarkRed), RGB(0, 0, 0));
  EXPECT_TRUE(label.SetFontPoints(13, "Tahoma"));
  // Size 0 is refused, and the 13-point font from the call before stays in place, as the next line
  // checks.
  EXPECT_FALSE(label.SetFontPoints(0, "Tahoma")) << "no font of no size";
  EXPECT_EQ(label.font().pointSize(), 13);
  const LOGFONT before = label.GetLogFont();
  // A negative lfHeight is the LOGFONT form for a character height, as opposed to a cell height.
  EXPECT_LT(before.lfHeight, 0);
  // SetBold(2) reports success but changes neither weight nor height; only 1 and 0 set FW_BOLD and
  // FW_NORMAL.
  EXPECT_TRUE(label.SetBold(2));
  EXPECT_EQ(label.GetLogFont().lfWeight, before.lfWeight);
  EXPECT_EQ(label.GetLogFont().lfHeight, before.lfHeight);
  label.SetBold(1);
  EXPECT_EQ(label.GetLogFont().lfWeight, FW_BOLD);
  label.SetBold(0);
  EXPECT_EQ(label.GetLogFont().lfWeight, FW_NORMAL);

  // State 0 shows the off colours: white text on black.
  CColorLabel off(0);
  off.setText("off");
  off.resize(60, 20);
  const QImage picture = Picture(&off, "color_label_off");
  // Column 58 of a 60-pixel label, near the top, lies away from the text, so it shows the off
  // background.
  EXPECT_EQ(At(picture, 58, 2), RGB(0, 0, 0));
}

TEST(LabelsTest, TheBarRepaintsOnlyWhenItsFilledWidthChanges) {
  CountingProgress bar;
  bar.resize(100, 16);
  Picture(&bar, "progress_plain");
  // The first paint, done by Picture, is excluded from the count.
  const int start = bar.paints;
  // SetPos returns the previous position. With range 0 to 100 on a 100-pixel bar, position 10
  // fills 10 pixels, which is a change, so exactly one paint follows.
  EXPECT_EQ(bar.SetPos(10), 0);
  EXPECT_EQ(bar.paints, start + 1);
  EXPECT_EQ(bar.SetPos(10), 10);
  EXPECT_EQ(bar.paints, start + 1) << "same width: no paint";
  bar.SetRange32(0, 1000);
  // With range 0 to 1000, position 104 fills 100 * 104 / 1000 = 10.4 pixels, which is 10 whole
  // pixels, the same as before, so no paint follows; the return value is the old position, 10.
  EXPECT_EQ(bar.SetPos(104), 10);   // 10.4 pixels: 10, as before at 10 of 100
  EXPECT_EQ(bar.paints, start + 1);
  // StepIt returns 104 and advances by the step. SetStep returning 1 shows that the step was 1, so
  // the bar is now at 105. OffsetPos(-5) returns 105 and leaves the bar at 100.
  EXPECT_EQ(bar.StepIt(), 104);
  EXPECT_EQ(bar.SetStep(10), 1);
  EXPECT_EQ(bar.OffsetPos(-5), 105);
  EXPECT_EQ(bar.GetPos(), 100);
  // A position outside the range is kept as it is.
  bar.SetPos(1500);
  EXPECT_EQ(bar.GetPos(), 1500);
  bar.SetPos(-20);
  EXPECT_EQ(bar.GetPos(), -20);
}

TEST(LabelsTest, RangesAndTextsFollowTheProgressBarMessages) {
  CTextProgressCtrl bar;
  int lower = 0, upper = 0;
  bar.GetRange(lower, upper);
  EXPECT_EQ(std::make_pair(lower, upper), std::make_pair(0, 100));
  bar.SetRange(-5, 300);
  PBRANGE range;
  // PBM_GETRANGE with wParam 0 returns the upper limit and fills the PBRANGE; with wParam 1 and no
  // struct it returns the lower limit.
  EXPECT_EQ(bar.WindowProc(PBM_GETRANGE, 0, reinterpret_cast<platform::LPARAM>(&range)), 300);
  EXPECT_EQ(bar.WindowProc(PBM_GETRANGE, 1, 0), -5);
  EXPECT_EQ(std::make_pair(range.iLow, range.iHigh), std::make_pair(-5, 300));
  // Every colour starts at CLR_DEFAULT, and each setter returns the colour it replaces.
  EXPECT_EQ(bar.SetBarColor(kDarkRed), CLR_DEFAULT);
  EXPECT_EQ(bar.SetBkColor(kWhite), CLR_DEFAULT);
  EXPECT_EQ(bar.SetTextColor(kGreen), CLR_DEFAULT);
  EXPECT_EQ(bar.SetTextColor(CLR_DEFAULT), kGreen);

  bar.SetWindowText("Copying");
  // Zero-filling the buffer leaves a terminator after the four copied characters, so the string
  // comparison on the next line is meaningful.
  char buffer[16] = {};
  // With a length of 4 the call reports 4 characters and leaves "Copy"; with 16 it reports the
  // full 7.
  EXPECT_EQ(bar.WindowProc(WM_GETTEXT, 4, reinterpret_cast<platform::LPARAM>(buffer)), 4);
  EXPECT_STREQ(buffer, "Copy");
  EXPECT_EQ(bar.WindowProc(WM_GETTEXT, 16, reinterpret_cast<platform::LPARAM>(buffer)), 7);
  // A WM_SETTEXT with a null text pointer clears the text.
  bar.WindowProc(WM_SETTEXT, 0, 0);
  EXPECT_EQ(bar.GetWindowText(), "") << "a null text counts as empty";
}

TEST(LabelsTest, TheEndsOfTheRangeShowZeroAndAHundredPercentAndAnEmptyRangeDrawsNothing) {
  struct Case {
    int pos;
    COLORREF textColour;  // where the text is drawn
    COLORREF fill;        // the rest of the bar
    const char* picture;
  } cases[] = {{0, kDarkRed, kWhite, "progress_0"}, {100, kWhite, kDarkRed, "progress_100"}};
  for (const Case& c : cases) {
    CTextProgressCtrl bar;
    bar.resize(120, 18);
    bar.SetBarColor(kDarkRed);
    bar.SetBkColor(kWhite);
    bar.SetPos(c.pos);
    const QImage picture = Picture(&bar, c.picture);
    EXPECT_EQ(At(picture, 2, 2), c.fill) << c.pos;
    EXPECT_GT(CountNear(picture, QRect(30, 0, 60, 18), c.textColour), 10) << c.pos;
    // The first 20 columns of a 120-pixel bar must hold no text colour, which shows that the
    // percentage is centred.
    EXPECT_EQ(CountNear(picture, QRect(0, 0, 20, 18), c.textColour), 0) << "centred text, " << c.pos;
  }
  // With range 0 to 0 nothing of the bar is drawn over what was there.
  QWidget host;
  host.resize(120, 18);
  host.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, ColorFromRef(kGreen));
  host.setPalette(palette);
  auto* bar = new CTextProgressCtrl(&host);
  // Without WA_OpaquePaintEvent, Qt paints the host's green background under the bar, so any pixel
  // the bar leaves alone stays green.
  bar->setAttribute(Qt::WA_OpaquePaintEvent, false);
  bar->resize(120, 18);
  bar->SetBarColor(kDarkRed);
  bar->SetRange32(0, 0);
  bar->SetPos(0);
  const QImage picture = Picture(&host, "progress_empty_range");
  // Range 0 to 0 must leave all 120 * 18 = 2160 pixels green.
  EXPECT_EQ(CountColor(picture, picture.rect(), kGreen), 120 * 18);
}

TEST(LabelsTest, MaskedBitmapsLeaveTheMaskColourTransparentOrDrawASilhouette) {
  // Red square with a green border and a white dot.
  QImage bitmap(8, 8, QImage::Format_RGB32);
  bitmap.fill(ColorFromRef(kGreen));
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) bitmap.setPixelColor(x, y, Qt::red);
  bitmap.setPixelColor(3, 3, Qt::white);
  const COLORREF kBlue = RGB(0, 0, 255);
  // Each picture is drawn at (2,2), so bitmap pixel (x,y) lands on target pixel (x+2,y+2). The
  // painter's background colour is a yellow that appears nowhere else, so pixels drawn from it can
  // be recognised.
  auto drawOnBlue = [&](platform::BOOL enabled, const QImage& picture) {
    QImage target(12, 12, QImage::Format_RGB32);
    target.fill(ColorFromRef(kBlue));
    QPainter dc(&target);
    dc.setBackground(ColorFromRef(RGB(250, 250, 0)));
    EXPECT_TRUE(DrawMaskedBitmap(&dc, picture, 2, 2, kGreen, enabled));
    dc.end();
    return target;
  };
  const QImage enabled = drawOnBlue(platform::TRUE, bitmap);
  // Target (2,2) is bitmap (0,0), green, the mask colour; (4,4) is bitmap (2,2), red; (5,5) is
  // bitmap (3,3), the white dot.
  EXPECT_EQ(At(enabled, 2, 2), kBlue) << "mask colour: the target shows";
  EXPECT_EQ(At(enabled, 4, 4), RGB(255, 0, 0));
  EXPECT_EQ(At(enabled, 5, 5), kWhite);
  EXPECT_EQ(At(enabled, 0, 0), kBlue) << "outside the bitmap nothing changes";

  // Disabled drawing turns the mask colour and white into the painter's background colour, and the
  // remaining pixels into the button shadow colour.
  const QImage disabled = drawOnBlue(platform::FALSE, bitmap);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  EXPECT_EQ(At(disabled, 2, 2), RGB(250, 250, 0)) << "mask colour: the background colour, not transparent";
  EXPECT_EQ(At(disabled, 5, 5), RGB(250, 250, 0)) << "white: the background colour";
  EXPECT_EQ(At(disabled, 4, 4), shadow);

  // No pixel of the mask colour: drawn opaque; every pixel of it: unchanged.
  QImage solid(4, 4, QImage::Format_RGB32);
  solid.fill(Qt::red);
  // A red 4x4 picture at (2,2) covers 16 target pixels, all of them opaque.
  EXPECT_EQ(CountColor(drawOnBlue(platform::TRUE, solid), QRect(2, 2, 4, 4), RGB(255, 0, 0)), 16);
  QImage allMask(4, 4, QImage::Format_RGB32);
  allMask.fill(ColorFromRef(kGreen));
  // An all-mask picture leaves all 144 pixels of the 12x12 target blue.
  EXPECT_EQ(CountColor(drawOnBlue(platform::TRUE, allMask), QRect(0, 0, 12, 12), kBlue), 144);
}

TEST(LabelsTest, TheOffscreenPainterCopiesItsRectangleToTheTargetWhenItGoes) {
  QImage target(40, 30, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    // The area is given in logical coordinates, so with this translation (10,10,20,10) covers
    // device pixels 15..34 across and 15..24 down.
    painter.translate(5, 5);  // logical coordinates are the target's
    const QRect area(10, 10, 20, 10);
    COffscreenDC dc(&painter, &area);
    EXPECT_TRUE(dc.IsOffscreen());
    // The fill is larger than the area, but only the area's pixels are later copied to the target.
    dc->fillRect(QRect(0, 0, 100, 100), Qt::blue);  // only the rectangle is covered
    EXPECT_EQ(target.pixelColor(20, 20), QColor(Qt::white)) << "nothing reaches the target before the end";
  }
  // After the destructor, the corners (15,15) and (34,24) are blue; (35,25) and (14,14), just
  // outside them, stay white.
  EXPECT_EQ(target.pixelColor(15, 15), QColor(Qt::blue));
  EXPECT_EQ(target.pixelColor(34, 24), QColor(Qt::blue));
  EXPECT_EQ(target.pixelColor(35, 25), QColor(Qt::white));
  EXPECT_EQ(target.pixelColor(14, 14), QColor(Qt::white));
}

}  // namespace
