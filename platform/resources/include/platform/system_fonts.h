#pragma once
// The fonts the system's code names by face (Tahoma, MS Sans Serif, System,
// Courier New) are not on a Linux host: they map to installed families
// (DejaVu Sans, which the set-up installs, else other common sans families),
// so text is drawn, also offscreen, with the sizes the code asks for.

#include <QFont>
#include <string>

#include "platform/export.h"

namespace platform {

// Sets up the substitutions once per process; later calls do nothing. Call
// it after the application object exists, before the first font is made.
PLATFORM_API void MapSystemFonts();

// A font of the face with a character height in pixels, as the handheld's
// font creation makes it (the substitutions set up first).
PLATFORM_API QFont MakeSystemFont(const std::u16string& faceName, int pixelHeight, bool bold = false);

}  // namespace platform
