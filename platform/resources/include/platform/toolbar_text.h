#pragma once
// Tool-bar descriptions and their text form (the toolbars/<id>.toolbar files
// of a language bundle). Plain C++: the bundle tool checks tool bars with it
// at build time.
//
//   # a comment
//   BITMAP 132 16 16        the strip bitmap's id, one image's width and height
//   TRANSPARENT 00FF00      optional: the colour (RRGGBB) that shows the
//                           background wherever the strip has it
//   BUTTON 4010 0 "New"     a command id, the image's index in the strip and an
//                           optional tip text (escapes \" \\ \n \t)
//   SEPARATOR
//
// BITMAP comes first and once; ids are 1..65535, sizes 1..256, image indexes
// 0..4095.

#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct ToolBarButton {
  bool separator = false;
  UINT id = 0;        // command id (0 for separators)
  int image = -1;     // index in the strip (-1 for separators)
  std::string tip;    // UTF-8
};

struct ToolBarDescription {
  UINT bitmap = 0;
  int imageWidth = 0;
  int imageHeight = 0;
  std::optional<uint32_t> transparent;  // 0xRRGGBB
  std::vector<ToolBarButton> buttons;
};

// Parses the text form. Nothing, with the line number of the first fault in
// errorLine, when malformed.
PLATFORM_API std::optional<ToolBarDescription> ParseToolBarText(const std::string& text, int* errorLine = nullptr);

}  // namespace platform
