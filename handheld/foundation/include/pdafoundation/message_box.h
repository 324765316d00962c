#pragma once
// The application title, the central message box, the message pump, the
// wait cursor, the main window and starting a program through the shell.

#include <string>

#include "platform/messages.h"

// Sets the application title that PdaMessageBox uses as its caption.
void PdaSetAppTitle(const std::u16string& title);
// The application title; when it is empty and the application has a name
// (QCoreApplication::applicationName), that name becomes the title first.
std::u16string PdaGetAppTitle();

// The main window of the calling thread (0 for none), as the program set it.
platform::HWND PdaGetMainWnd();
void PdaSetMainWnd(platform::HWND hwnd);

// Shows a message box: the owner is the given window, else the main window;
// pending messages are pumped first; an empty caption is the application
// title; the low 16 bits of the style are used, plus MB_TOPMOST. The
// keyboard focus is given back afterwards. Returns the button id.
int PdaMessageBox(const std::u16string& text, unsigned style, platform::HWND owner = 0,
                  const std::u16string& caption = std::u16string());

// The application's idle processing (one per process, as the application
// object's): called with a count, 0 and then 1, once the queue is empty; its
// result (whether more idle time is wanted) is not used by the pump.
using PdaIdleHandler = platform::BOOL (*)(long count);
void PdaSetIdleHandler(PdaIdleHandler handler);

// Processes the calling thread's pending messages. A WM_QUIT met on the way
// is posted again and ends the pump. (`hwnd` 0 or 1: every message of the
// thread; the platform's queue is per thread, so a window handle pumps the
// thread's messages too, and no message is dropped.) Afterwards the idle
// handler runs with the counts 0 and 1 once when `hwnd` is a live window and
// once more when the main window is live.
void PdaPumpMessages(platform::HWND hwnd = 0);

// Shows and removes the wait cursor.
void PdaBeginWaitCursor();
void PdaEndWaitCursor();

// Starts a file or program with the shell's verb "open" in the directory and
// with the parameters given, without waiting; pending messages are pumped
// first. The shell's instance value (> 32) on success, 0 when it fails.
intptr_t PdaShellOpen(const std::u16string& file, const std::u16string& directory,
                      const std::u16string& parameters);
