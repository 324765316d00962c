#pragma once
// Closing the handheld client before a synchronization replaces its database
// files: its top-level window (found by exact title in the handheld's window
// directory, any class) gets two cancel commands and a quit message, and the
// caller waits, up to a time limit, until the window is gone and the
// process that owned it has ended.

#include <string>

#include "platform/wintypes.h"

enum class CloseResult {
  NotFound,  // no window has that title; nothing was posted
  Closed,    // the window was found; it and its process are gone
  StillOpen, // the window or its process outlived the time limit
};

// How long ZVMCloseApplication waits for the window to go.
constexpr platform::DWORD CLOSE_APPLICATION_WAIT_MS = 10000;

CloseResult CloseApplicationWindow(const std::u16string& title, platform::DWORD waitMs);
