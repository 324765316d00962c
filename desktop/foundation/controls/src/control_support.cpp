/*
 * Answers the system's colour, metric and font questions from Qt's application palette, style and
 * fonts, and finds the window handle a control reports to. COLORREF values are packed and unpacked
 * through RGB and the Get?Value macros, and LOGFONT heights are kept in pixels as the system keeps
 * them.
 */
#include "deskfoundation/control_support.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "platform/widget_window.h"

// The colour comes out opaque; a COLORREF carries no alpha.
QColor ColorFromRef(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

COLORREF RefFromColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

// The palette is read at each call, so a palette change shows in the next answer. Indices not
// listed answer 0, black.
COLORREF GetSysColor(int index) {
  const QPalette palette = QGuiApplication::palette();
  switch (index) {
    case COLOR_WINDOW: return RefFromColor(palette.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return RefFromColor(palette.color(QPalette::WindowText));
    case COLOR_HIGHLIGHT: return RefFromColor(palette.color(QPalette::Highlight));
    case COLOR_BTNFACE: return RefFromColor(palette.color(QPalette::Button));
    case COLOR_BTNSHADOW: return RefFromColor(palette.color(QPalette::Dark));
    // Grey text is the disabled group's window text colour.
    case COLOR_GRAYTEXT: return RefFromColor(palette.color(QPalette::Disabled, QPalette::WindowText));
    case COLOR_BTNTEXT: return RefFromColor(palette.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT: return RefFromColor(palette.color(QPalette::Light));
    case COLOR_3DDKSHADOW: return RefFromColor(palette.color(QPalette::Shadow));
    case COLOR_3DLIGHT: return RefFromColor(palette.color(QPalette::Midlight));
    default: return 0;
  }
}

int GetSystemMetrics(int index) {
  // Caption and menu heights follow the default GUI font's line height, never below 19: a 16-pixel
  // line gives a 22-pixel caption and a 20-pixel menu.
  const int text = QFontMetrics(GetDefaultGuiFont()).height();
  switch (index) {
    case SM_CYCAPTION: return std::max(19, text + 6);
    case SM_CYMENU: return std::max(19, text + 4);
    case SM_CXHTHUMB:
      // The style's scroll bar extent is asked only when the application is a QApplication;
      // otherwise the answer is 16.
      return qobject_cast<QApplication*>(QCoreApplication::instance())
                 ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                 : 16;
    default: return 0;
  }
}

namespace {

double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, 96 dots per inch is assumed.
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

LOGFONT LogFontFromFont(const QFont& font) {
  LOGFONT logFont;
  // A font sized in points is converted to pixels: 9 points at 96 dpi is lround(12.0) = 12, stored
  // as lfHeight -12.
  const int pixels = font.pixelSize() > 0 ? font.pixelSize()
                                          : static_cast<int>(std::lround(font.pointSizeF() * logicalDpi() / 72.0));
  logFont.lfHeight = -pixels;
  // Qt's weights are the system's numbers (400 normal, 700 bold).
  logFont.lfWeight = font.weight();
  logFont.lfItalic = font.italic() ? 1 : 0;
  logFont.lfUnderline = font.underline() ? 1 : 0;
  logFont.lfStrikeOut = font.strikeOut() ? 1 : 0;
  logFont.lfFaceName = font.family().toStdString();
  return logFont;
}

QFont FontFromLogFont(const LOGFONT& logFont) {
  QFont font(QString::fromStdString(logFont.lfFaceName));
  font.setStyleHint(QFont::SansSerif);
  // A height of 0 leaves Qt's default size; a positive or negative height is taken as its absolute
  // number of pixels.
  if (logFont.lfHeight != 0) font.setPixelSize(std::abs(logFont.lfHeight));
  // Weight 0 is "the default", which is normal.
  font.setWeight(logFont.lfWeight == 0 ? QFont::Normal
                                       : static_cast<QFont::Weight>(std::clamp<int>(logFont.lfWeight, 1, 1000)));
  font.setItalic(logFont.lfItalic != 0);
  font.setUnderline(logFont.lfUnderline != 0);
  font.setStrikeOut(logFont.lfStrikeOut != 0);
  return font;
}

QFont GetDefaultGuiFont() { return QGuiApplication::font(); }

void RedrawNow(QWidget* widget) {
  // Paints at once rather than queueing an update; a null widget is ignored.
  if (widget) widget->repaint();
}

platform::HWND OwnerHwnd(const QWidget* control) {
  // The search starts at the control's parent, so the control's own handle is never returned; 0
  // when no ancestor has a handle or the control is null.
  for (const QWidget* widget = control ? control->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
    if (const platform::HWND hwnd = platform::WidgetHwnd(widget)) return hwnd;
  }
  return 0;
}
