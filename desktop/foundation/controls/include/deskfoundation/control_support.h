#pragma once
// What the desktop's self-drawn controls share: colours as the system's code
// writes them (COLORREF, RGB), the system colours and measures they are drawn
// with, fonts as LOGFONT descriptions, and the way a control reaches the
// window that owns it.
//
// Controls are Qt widgets. A control that tells its owner something (a
// toggled check box, a chosen menu item, a closed calendar) sends the
// system's message to the owner's window: the nearest enclosing widget that
// has a platform::WidgetWindow (OwnerHwnd). A dialog that wants these
// messages gives itself a WidgetWindow with a handler.

#include <QColor>
#include <QFont>

#include <string>

#include "platform/messages.h"
#include "platform/wintypes.h"

class QWidget;

// A colour as the system's code writes it: 0x00BBGGRR.
using COLORREF = platform::DWORD;

constexpr COLORREF RGB(int red, int green, int blue) {
  return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF color) { return static_cast<int>(color & 0xFF); }
constexpr int GetGValue(COLORREF color) { return static_cast<int>((color >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF color) { return static_cast<int>((color >> 16) & 0xFF); }

// "Use the default colour" in the controls' colour setters.
constexpr COLORREF CLR_DEFAULT = 0xFF000000;
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

QColor ColorFromRef(COLORREF color);
COLORREF RefFromColor(const QColor& color);

// System colours by the system's index, taken from the application's palette.
constexpr int COLOR_WINDOW = 5;         // QPalette::Base
constexpr int COLOR_WINDOWTEXT = 8;     // QPalette::WindowText
constexpr int COLOR_HIGHLIGHT = 13;     // QPalette::Highlight
constexpr int COLOR_BTNFACE = 15;       // QPalette::Button
constexpr int COLOR_BTNSHADOW = 16;     // QPalette::Dark
constexpr int COLOR_GRAYTEXT = 17;      // disabled QPalette::WindowText
constexpr int COLOR_BTNTEXT = 18;       // QPalette::ButtonText
constexpr int COLOR_BTNHIGHLIGHT = 20;  // QPalette::Light
constexpr int COLOR_3DDKSHADOW = 21;    // QPalette::Shadow
constexpr int COLOR_3DLIGHT = 22;       // QPalette::Midlight
COLORREF GetSysColor(int index);

// System measures the controls lay themselves out by, in pixels. Caption and
// menu-bar heights follow the default font, so text fits in them.
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CYMENU = 15;
int GetSystemMetrics(int index);

// Fonts as descriptions: a negative height is a character height in pixels.
constexpr platform::LONG FW_NORMAL = 400;
constexpr platform::LONG FW_BOLD = 700;
struct LOGFONT {
  platform::LONG lfHeight = 0;
  platform::LONG lfWeight = FW_NORMAL;
  platform::BYTE lfItalic = 0;
  platform::BYTE lfUnderline = 0;
  platform::BYTE lfStrikeOut = 0;
  std::string lfFaceName;
};
LOGFONT LogFontFromFont(const QFont& font);
QFont FontFromLogFont(const LOGFONT& logFont);
// The default font of windows and dialogs (the system's DEFAULT_GUI_FONT).
QFont GetDefaultGuiFont();

// Window messages the controls exchange with their owners.
constexpr platform::UINT WM_KILLFOCUS = 0x0008;

// Repaints the widget at once (the system's update-now, erase, invalidate).
void RedrawNow(QWidget* widget);

// The window of the control's owner: the nearest enclosing widget (the
// control's parent, its parent, ...) with a platform::WidgetWindow; 0 when
// there is none.
platform::HWND OwnerHwnd(const QWidget* control);
