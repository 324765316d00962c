#include "platform/syscolors.h"

#include <array>

namespace platform {

namespace {
// The handheld's scheme: white windows with black text, light grey faces
// with the usual lighter and darker edges, navy selection.
constexpr std::array<COLORREF, 27> kColours = {
    RGB(0xC0, 0xC0, 0xC0),  // scroll bar
    RGB(0x00, 0x80, 0x80),  // background
    RGB(0x00, 0x00, 0x80),  // active caption
    RGB(0x80, 0x80, 0x80),  // inactive caption
    RGB(0xFF, 0xFF, 0xFF),  // menu
    RGB(0xFF, 0xFF, 0xFF),  // window
    RGB(0x00, 0x00, 0x00),  // window frame
    RGB(0x00, 0x00, 0x00),  // menu text
    RGB(0x00, 0x00, 0x00),  // window text
    RGB(0xFF, 0xFF, 0xFF),  // caption text
    RGB(0xC0, 0xC0, 0xC0),  // active border
    RGB(0xC0, 0xC0, 0xC0),  // inactive border
    RGB(0x80, 0x80, 0x80),  // application workspace
    RGB(0x00, 0x00, 0x80),  // highlight
    RGB(0xFF, 0xFF, 0xFF),  // highlight text
    RGB(0xD6, 0xD3, 0xCE),  // button face
    RGB(0x84, 0x82, 0x84),  // button shadow
    RGB(0x80, 0x80, 0x80),  // grey text
    RGB(0x00, 0x00, 0x00),  // button text
    RGB(0xC0, 0xC0, 0xC0),  // inactive caption text
    RGB(0xFF, 0xFF, 0xFF),  // button highlight
    RGB(0x42, 0x41, 0x42),  // 3-D dark shadow
    RGB(0xE7, 0xE7, 0xE7),  // 3-D light
    RGB(0x00, 0x00, 0x00),  // tip text
    RGB(0xFF, 0xFF, 0xE1),  // tip background
    RGB(0xD6, 0xD3, 0xCE),  // static
    RGB(0x00, 0x00, 0x00),  // static text
};
}  // namespace

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= static_cast<int>(kColours.size())) return 0;
  return kColours[static_cast<size_t>(index)];
}

}  // namespace platform
