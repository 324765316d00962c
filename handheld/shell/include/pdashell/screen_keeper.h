#pragma once
// The handheld's screen holds every window of its programs: a program's
// screen window and its full-screen dialogs cover it, smaller dialogs and
// message boxes lie inside it, and menus and drop-down lists open within
// it. On a host's desktop the screen is the program's screen window, placed
// at the top-left corner of the primary display (a program without one, such
// as a dialog-only program, has a 240 x 320 rectangle there); the keeper
// places every top-level widget a handheld program shows on it:
//
// - a window or dialog as large as the screen at its corner; a smaller one
//   centred on it; a larger one cut to its size;
// - a message box (the shell's own, ScreenBox, which the keeper makes the
//   process's box) at most as wide as the screen, its text wrapped to that
//   width, centred;
// - a menu no taller than the screen above the menu bar: a longer one shows
//   the entries that fit between two scroll strips (an up and a down arrow,
//   an entry a tap, repeating while held); a menu that would reach below the
//   screen opens upwards from its point, a sub-menu that would reach past the
//   right edge opens to the left of its parent (with no room there, over the
//   parent, above or below the entry that opened it);
// - any other pop-up (a drop-down list, a calendar) moved and cut to fit.
//
// The keeper is an event filter of the application, installed once by the
// first screen window or full-screen dialog (or by a program that shows
// windows of its own, KeepWindowsOnScreen). It only moves the windows shown
// while the process is the handheld (platform::GetProcessMachine), so a test
// that shows desktop windows in the same process keeps their places.

#include <QImage>
#include <QRect>

class QMenu;
class QWidget;

namespace platform {

// The screen in global coordinates: the client area of the program's shown
// screen window, else the rectangle at the display's corner.
QRect HandheldScreenRect();

// Installs the keeper for the process (once; later calls do nothing).
// Needs a QApplication.
void KeepWindowsOnScreen();

// What the keeper does with a top-level widget being shown (tests call it
// for windows they place themselves).
void FitWindowToScreen(QWidget* window);

// The tallest a menu may be: the screen above the menu bar.
int MaxMenuHeight();

// Makes a menu fit `maxHeight` (scroll strips and the entries that fit, the
// first ones first); a menu that fits keeps all its entries. Returns whether
// the menu scrolls.
bool FitMenuHeight(QMenu* menu, int maxHeight);
// Scrolls a menu fitted by FitMenuHeight by `entries` (down when positive);
// false when it cannot move that way.
bool ScrollMenu(QMenu* menu, int entries);

// A picture of the screen as a person sees it: every visible top-level
// widget of the handheld painted at its place, the screen window first, then
// dialogs, boxes and pop-ups; what lies outside the screen is not in it.
QImage GrabHandheldScreen();

}  // namespace platform
