#pragma once
// The message box of the originals, and the wait and arrow cursors.
//
// MessageBox shows a modal box on the GUI thread. Asked from another thread,
// it hands the question to the GUI thread (RunOnGuiThread) and waits for the
// answer while the GUI thread keeps running (the asking thread keeps
// delivering messages sent to it meanwhile). The GUI thread shows it from its
// event loop, or while it waits in WaitForThread or SendMessage. A
// process-wide hook, when set, answers instead of any box, whichever module
// asks: tests and unattended runs install one. (The system's own message box,
// with its per-module hook and title, is built on top of this by the
// foundations.)
//
// A box whose loop a WM_QUIT ends (the quit ends every loop of the thread)
// answers as if declined (QuitBoxResult), so nothing goes on with a Yes.
//
// Without a hook and without a QApplication (a console program), the box
// writes "caption: text" to stderr and returns the result of its default
// button (MB_DEFBUTTON2/3 choose the second/third button).

#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/messages.h"
#include "platform/module.h"

class QWidget;

namespace platform {

// Buttons (low 4 bits).
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr UINT MB_ICONMASK = 0xF0;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
// Modality and placement.
constexpr UINT MB_APPLMODAL = 0x0;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// What the hook is asked; texts are UTF-8 (a handheld box's text converted).
struct MessageBoxRequest {
  HWND owner = 0;
  std::string text;
  std::string caption;
  UINT flags = 0;
};
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Sets (or, with an empty function, clears) the process-wide hook. Its result
// is the box's result. It runs on the asking thread.
PLATFORM_API void SetMessageBoxHook(MessageBoxHook hook);

// A shell that draws boxes of its own (the handheld's, sized for its small
// screen) shows them in place of the standard box: the presenter runs on the
// GUI thread with the owner widget (may be null) and answers the box's result
// (QuitBoxResult when a quit ended its loop), or 0 to leave this box to the
// standard one. One per process; an empty function removes it.
using MessageBoxPresenter = std::function<int(QWidget* owner, const MessageBoxRequest& request)>;
PLATFORM_API void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The results of a box's buttons in the order they show (IDYES, IDNO for
// MB_YESNO), so a presenter shows the standard box's buttons.
PLATFORM_API std::vector<int> MessageBoxButtonResults(UINT flags);

PLATFORM_API int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags);
PLATFORM_API int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT flags);
PLATFORM_API int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT flags);

// The result of the box's default button for these flags (IDOK for MB_OK,
// IDNO for MB_YESNO | MB_DEFBUTTON2, ...).
PLATFORM_API int DefaultMessageBoxResult(UINT flags);

// The result of a box whose loop a WM_QUIT ended before a button was
// pressed: Cancel where the box has it, else No, else Abort, else OK.
PLATFORM_API int QuitBoxResult(UINT flags);

// Wait cursor with nesting: BeginWaitCursor shows the hourglass over the whole
// program, EndWaitCursor undoes one Begin; the arrow returns with the last End.
// ShowArrowCursor puts the arrow back for a while (before a message box)
// without changing the nesting; RestoreWaitCursor shows the hourglass again
// when a Begin is still open. All are for the GUI thread; without a
// QGuiApplication they only count.
PLATFORM_API void BeginWaitCursor();
PLATFORM_API void EndWaitCursor();
PLATFORM_API void RestoreWaitCursor();
PLATFORM_API void ShowArrowCursor();
// Whether the hourglass is shown now.
PLATFORM_API bool IsWaitCursorShown();

// The program's own cursor, made from the icon `id` of a module's resources,
// over the whole program: set on top of the cursors in force, or, with
// `change`, in place of the one set before. False (nothing changes) without a
// QGuiApplication, off the GUI thread, or when the module has no such icon.
PLATFORM_API bool SetIconCursor(HMODULE module, UINT id, bool change);
// Takes the icon cursor off again (GUI thread only).
PLATFORM_API void RemoveIconCursor();

}  // namespace platform
