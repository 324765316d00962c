#pragma once
// Full-screen dialogs of the handheld shell. SHInitDialog turns a dialog made
// from a template into a 240 x 320 window over the program's screen window:
// a title strip with the dialog's title at the top, the template's form in
// the work area and a menu bar at the bottom (empty unless the dialog fills
// it), with the input-panel overlay. While the input panel is up the work
// area ends above it: the form lays itself out in what is left, or scrolls
// when its controls need more room, and the control with the focus is
// scrolled into view.

#include "platform/resource_dialog.h"

class QScrollArea;

namespace platform {

class MenuBar;
class TitleStrip;

// Flags (the originals' numbers).
constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;  // "ok" in the title strip (IDOK)
constexpr DWORD SHIDIF_SIZEDLG = 0x0002;     // the dialog covers the screen

// Lays the dialog out for the handheld's screen; true. Without
// SHIDIF_SIZEDLG it does nothing (the dialog keeps its template's size).
// Calling it again changes nothing.
bool SHInitDialog(ResourceDialog* dialog, DWORD flags);

// The menu bar and title strip of a dialog laid out by SHInitDialog; null
// for other dialogs.
MenuBar* DialogMenuBar(const QWidget* dialog);
TitleStrip* DialogTitleStrip(const QWidget* dialog);
// The scrolling work area that holds the dialog's form; null for other
// dialogs.
QScrollArea* DialogWorkArea(const QWidget* dialog);

}  // namespace platform
