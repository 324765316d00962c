#pragma once
// The central message box of a desktop program and the process-wide values
// around it: the application title (the caption of every box), the optional
// hook that takes the texts instead of showing them, the switch that the
// library's own error boxes test, the cursors and the message pump.
//
// Every desktop helper reports its failures through ShowMessageBox. An
// installed MessageBoxHook receives the text and nothing is shown; that is
// how a host routes the texts elsewhere and how tests read them.

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

// A window, as the platform identifies windows (platform::HWND; 0: none).
using OwnerWindow = uintptr_t;

// Style flags and results of message boxes, as the desktop code uses them.
constexpr platform::UINT MB_OK_STYLE = 0x00000000;
constexpr platform::UINT MB_YESNO_STYLE = 0x00000004;
constexpr platform::UINT MB_ICONQUESTION_STYLE = 0x00000020;
constexpr platform::UINT MB_ICONEXCLAMATION_STYLE = 0x00000030;
constexpr platform::UINT MB_ICONINFORMATION_STYLE = 0x00000040;
constexpr int IDYES_RESULT = 6;

// The hook: (reserved, always 0; the box's style, low 16 bits; the text).
// Its result is ignored. Whoever installs a hook clears it before the code it
// points to is unloaded.
using MessageBoxHook = void (*)(platform::DWORD reserved, platform::UINT style, const char* text);

// Shows the text (or hands it to the hook and returns 0). Without an owner
// the program's main window owns the box; an empty caption gives the
// application title. The arrow cursor is restored first.
int ShowMessageBox(const std::string& text, platform::UINT flags, OwnerWindow owner = 0,
                   const std::string& caption = std::string());
// The same for a caption given as a plain pointer; null counts as empty.
int ShowMessageBoxStr(const std::string& text, platform::UINT flags, OwnerWindow owner, const char* caption);
// ShowMessageBox without owner and caption; the further arguments of the
// original call are not used.
int ShowMessageEx(const std::string& text, platform::UINT flags);

void SetMessageBoxHook(MessageBoxHook hook);
MessageBoxHook GetMessageBoxHook();

// The switch the library's own error boxes test (ShellOpen, LoadAppString,
// LoadLanguageDll); initially 1.
int AreMessagesEnabled();
void SetMessagesEnabled(int enabled);

// Stores the title; with readOs set also reads the OS version and returns
// its platform code, else 0.
int SetAppTitle(const std::string& title, platform::BOOL readOs = platform::FALSE);
// The title; when none was set, the application's name is stored and returned.
std::string GetAppTitle();

// The program's main window: the owner of boxes without one and the target
// of PumpMessages(0). Set by the program when it creates that window.
void SetMainWindow(OwnerWindow window);
OwnerWindow GetMainWindow();

void ShowWaitCursor();
void ShowArrowCursor();
// 0 sets the arrow; another id loads that cursor from the resource source.
void SetAppCursor(platform::UINT resourceId);

// Idle handlers, as the application object and a thread object offer them:
// called with a count (0, then 1) once the queue is empty; the result says
// whether more idle time is wanted and is not used by the pump.
using IdleHandler = platform::BOOL (*)(long count);
// The application's handler (one per process) and the calling thread's own.
void SetAppIdleHandler(IdleHandler handler);
void SetThreadIdleHandler(IdleHandler handler);

// Dispatches the calling thread's pending messages. Target 0 works for the
// program's main window (nothing when there is none), 1 for the whole thread,
// anything else for that window. A quit message met here is posted again so
// the caller's loop still sees it. Then the idle handlers run with counts 0
// and 1: the application's when the target is a live window, again when the
// main window is live, and, with no live main window and a target of -1,
// the thread's and then the application's. Always returns 0.
int PumpMessages(OwnerWindow target = 0);
