#pragma once
// The threads Qt starts for itself and a program's end.
//
// Qt's raster engine fills large areas on the threads of Qt's global thread
// pool. The application object's destructor waits for them and deletes them,
// but a wait on a Qt thread returns once its body is done, before the thread
// has ended (its thread-local data freed): a process that exits at that moment
// still holds that data, and the sanitizer build reports it as a leak. A
// program ends them before its application object goes, when it paints no
// more: its GuiApplication does so (platform/gui_application.h).

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// Ends the threads of Qt's global thread pool (after their tasks) and returns
// once each has ended as a thread, or after `limitMs`: false then, with the
// rest still ending. The threads are told by the name Qt gives them ("Thread
// (pooled)"), which a pool of the program's own gives its threads too: a
// program with pools of its own ends them first.
PLATFORM_API bool EndPooledThreads(DWORD limitMs = 5000);

// EndPooledThreads at a program's end. When some threads had not ended
// within the limit, it says so on the standard error, after the program's
// name: the sanitizer build's leak report that may follow has its reason. The
// program's exit status stays its own (its work is done; a thread slow to
// end says nothing about it). Returns what EndPooledThreads did.
PLATFORM_API bool EndPooledThreadsAtExit(DWORD limitMs = 5000);

}  // namespace platform
