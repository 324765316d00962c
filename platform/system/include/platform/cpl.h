#pragma once
// The Control Panel's applet protocol: the messages the Control Panel sends
// to an applet library's entry
//   LONG CPlApplet(HWND controlPanel, UINT message, LPARAM lParam1, LPARAM lParam2)
// and the records it passes with them. lParam1 is the applet's number for the
// messages that address one applet.

#include <cstdint>

#include "platform/wintypes.h"

namespace platform {

constexpr UINT CPL_INIT = 1;         // the library starts; 0 refuses
constexpr UINT CPL_GETCOUNT = 2;     // the number of applets
constexpr UINT CPL_INQUIRE = 3;      // lParam2: CPLINFO to fill
constexpr UINT CPL_SELECT = 4;
constexpr UINT CPL_DBLCLK = 5;       // open the applet (lParam2: its lData)
constexpr UINT CPL_STOP = 6;         // lParam2: its lData
constexpr UINT CPL_EXIT = 7;         // before the library is unloaded
constexpr UINT CPL_NEWINQUIRE = 8;   // lParam2: NEWCPLINFO to fill
constexpr UINT CPL_STARTWPARMS = 9;  // lParam2: the parameter text (char*)

// What CPL_INQUIRE fills: the resource numbers of the applet's icon, name
// and description in the library's own resources, and the applet's value.
struct CPLINFO {
  int idIcon = 0;
  int idName = 0;
  int idInfo = 0;
  intptr_t lData = 0;
};

// What CPL_NEWINQUIRE fills when an applet answers it.
struct NEWCPLINFO {
  DWORD dwSize = 0;
  DWORD dwFlags = 0;
  DWORD dwHelpContext = 0;
  intptr_t lData = 0;
  char szName[32] = {};
  char szInfo[64] = {};
};

}  // namespace platform
