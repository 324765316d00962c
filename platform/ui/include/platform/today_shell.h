#pragma once
// The Today screen's plug-in interface, as the handheld's Today shell offers
// it (todayhost plays the shell): an item is a library registered under the
// Today items key; the shell loads it, calls its export by ordinal 240 with
// the item's record and the shell's window, and talks to the window the item
// returns with the messages below. The numbers are the originals'.
//
// A "device context" here is the QPainter of the paint under way, and the
// item's window is a child widget of the shell's window (a WidgetWindow gives
// it its HWND; it has no title, so it is never in the window directory).

#include <QRect>

#include <string>

#include "platform/messages.h"
#include "platform/module.h"
#include "platform/wintypes.h"

class QPainter;

namespace platform {

// The shell to an item: drop the cached rows and read them again.
constexpr UINT WM_TODAYCUSTOM_CLEARCACHE = WM_USER + 242;          // 0x4F2
// The shell to an item: set the record's height; TRUE when the item must be
// laid out again. The record's address is in wParam.
constexpr UINT WM_TODAYCUSTOM_QUERYREFRESHCACHE = WM_USER + 243;   // 0x4F3
// An item to the shell: one of the Today colours (wParam TODAYCOLOR_...), as
// an RGB value (0x00BBGGRR).
constexpr UINT TODAYM_GETCOLOR = WM_USER + 100;                     // 0x464
// An item to the shell: draw the background (the watermark) for the area in
// the TODAYDRAWWATERMARKINFO at lParam.
constexpr UINT TODAYM_DRAWWATERMARK = WM_USER + 101;                // 0x465

constexpr WPARAM TODAYCOLOR_TEXT = 0x10000004;
constexpr WPARAM TODAYCOLOR_HIGHLIGHT = 0x10000022;
constexpr WPARAM TODAYCOLOR_HIGHLIGHTEDTEXT = 0x10000023;

// The settings-change notice (WM_WININICHANGE with this wParam, lParam 0)
// on which the Today shell reloads its items.
constexpr WPARAM TODAY_REFRESH_NOTICE = 0xF2;

// The shell's record of one item (the originals' TODAYLISTITEM).
struct TODAYLISTITEM {
  std::u16string szName;     // the registration's key name
  DWORD type = 0;            // "Type" (4: a custom item in a library)
  BOOL fEnabled = FALSE;     // "Enabled"
  DWORD order = 0;           // "Order"
  DWORD grfFlags = 0;        // "Options"
  std::u16string szDLLPath;  // "DLL"
  HMODULE hinstDLL = nullptr;
  HWND hwndCustom = 0;       // the window the item returned
  BOOL fSizeOnDraw = FALSE;
  int cyp = 0;               // the item's height in pixels, set by the item
};

struct TODAYDRAWWATERMARKINFO {
  QPainter* hdc = nullptr;
  QRect rc;                  // in the item window's coordinates
  HWND hwnd = 0;             // the item's window
};

// Ordinal 240 of an item library.
using PFNCUSTOMINITIALIZEITEM = HWND (*)(TODAYLISTITEM* item, HWND parent);
constexpr unsigned TODAY_ORDINAL_INITIALIZE = 240;

}  // namespace platform
