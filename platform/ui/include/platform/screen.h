#pragma once
// The primary screen, for code that asks about it without drawing: its size
// and its logical dots per inch.

#include "platform/export.h"

namespace platform {

struct ScreenFacts {
  int width = 0;   // pixels
  int height = 0;  // pixels
  int dpi = 0;     // logical dots per inch, rounded
};

// False, with every fact 0, without a QGuiApplication or a screen.
PLATFORM_API bool GetPrimaryScreenFacts(ScreenFacts& facts);

}  // namespace platform
