#pragma once
// Menu descriptions and their text form (the menus/<id>.menu files of a
// language bundle). Plain C++: the bundle tool checks menus with it at build
// time.
//
//   # a comment
//   POPUP "&File"
//     ITEM 1001 "&Open..."
//     ITEM 1002 "&Save" GRAYED
//     SEPARATOR
//   END
//   ITEM 2001 "&Help" CHECKED
//
// Texts are in double quotes with the escapes \" \\ \n \t; ids are 1..65535;
// options GRAYED and CHECKED follow a command. Pop-ups nest up to 16 deep.

#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct MenuItem {
  enum class Kind { Command, Separator, Popup };
  Kind kind = Kind::Command;
  UINT id = 0;             // command id (0 for separators and pop-ups)
  std::string text;        // UTF-8, '&' marks the mnemonic
  bool grayed = false;
  bool checked = false;
  std::vector<MenuItem> items;  // pop-up contents
};

// Parses the text form. Nothing, with the line number of the first fault in
// errorLine, when malformed.
PLATFORM_API std::optional<std::vector<MenuItem>> ParseMenuText(const std::string& text, int* errorLine = nullptr);

}  // namespace platform
