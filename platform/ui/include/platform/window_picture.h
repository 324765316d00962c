#pragma once
// Pictures of windows for people who cannot watch the screen (a run without a
// display, a demonstration): a PNG of what the widget paints.
//
// KV_GRAB_PNG=FILE asks a program for a picture of its main window; the
// programs that honour it say when they take it (docs/running.md).

#include "platform/export.h"

class QString;
class QWidget;

namespace platform {

// Writes a PNG of the widget to `path`, replacing the file whole (written
// beside it, then renamed). False when it could not be written.
PLATFORM_API bool SaveWindowPicture(QWidget& widget, const QString& path);

// When KV_GRAB_PNG names a file, writes the picture of `widget` there; a
// failure is one line on the standard error naming `program`. True when no
// picture was asked for or it was written.
PLATFORM_API bool SaveRequestedWindowPicture(QWidget& widget, const char* program);

}  // namespace platform
