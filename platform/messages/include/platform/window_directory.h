#pragma once
// The window directory of a machine: the top-level windows with a title, as
// other processes of the same machine and user see them.
//
// Each entered window is a small file in <machine>/run/windows/ (written
// whole and renamed into place, so a reader sees an old or a new entry, never
// half of one); each process that has entered a window listens on its own
// Unix socket there, <pid>.sock, served on the thread that entered its first
// window. Another process posts to a window by sending one fixed-size frame;
// the socket accepts only peers of the same user (SO_PEERCRED). The machine is
// the process's machine (ProcessMachine()).
//
// Entries of processes that are gone (or whose pid now belongs to another
// process) are ignored and removed by whoever comes across them.
//
// Order: "the first window" is the earliest entered one that is still there.
//
// The desktop API takes UTF-8, the handheld one UTF-16; the string type
// chooses, as elsewhere.

#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/messages.h"

namespace platform {

// Enters (or updates, when already entered) a window of this process, created
// on the calling thread. False with the last error set when the window is not
// one of this process or the entry cannot be written.
PLATFORM_API bool RegisterTopLevelWindow(HWND hwnd, const std::string& title, const std::string& className);
PLATFORM_API bool RegisterTopLevelWindow(HWND hwnd, const std::u16string& title, const std::u16string& className);
// Changes the title of an entered window.
PLATFORM_API bool SetWindowTitle(HWND hwnd, const std::string& title);
PLATFORM_API bool SetWindowTitle(HWND hwnd, const std::u16string& title);
// Removes the entry (a destroyed Window removes its own).
PLATFORM_API void UnregisterTopLevelWindow(HWND hwnd);

// The first window whose class and title equal the given ones exactly (an
// empty text matches any); 0 when none.
PLATFORM_API HWND FindWindow(const std::string& className, const std::string& title);
PLATFORM_API HWND FindWindow(const std::u16string& className, const std::u16string& title);
// The first window whose non-empty title begins with the text (case-sensitive).
PLATFORM_API HWND FindWindowPrefix(const std::string& text);
PLATFORM_API HWND FindWindowPrefix(const std::u16string& text);

// The title and class of an entered window; false when it is not there.
PLATFORM_API bool GetWindowTitle(HWND hwnd, std::string& title);
PLATFORM_API bool GetWindowTitle(HWND hwnd, std::u16string& title);

// Asks the owning process to show the window restored, or to bring it to the
// foreground (Window::OnRestoreRequest / OnForegroundRequest on its thread).
// Does not wait. False with ERROR_INVALID_WINDOW_HANDLE when the window is not
// there.
PLATFORM_API bool ShowWindowRestore(HWND hwnd);
PLATFORM_API bool SetForegroundWindow(HWND hwnd);

// Posts the message to every entered window of the machine (this process's
// included). Returns how many windows it was posted to.
PLATFORM_API int BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam);

// Every live entry, earliest first (for tools and tests).
struct WindowEntry {
  HWND hwnd = 0;
  int pid = 0;
  std::string className;  // UTF-8
  std::string title;      // UTF-8
};
PLATFORM_API std::vector<WindowEntry> ListTopLevelWindows();

}  // namespace platform
