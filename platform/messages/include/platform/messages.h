#pragma once
// Window messages, windows and threads with their own message queue.
//
// Message numbers are the system's own (WM_COMMAND is 0x111, the system's own
// messages lie from WM_APP = 0x8000 up). Inside a process a posted message is a
// Qt event (its layout and event types: the library's private thread_queue.h),
// but nothing of Qt shows here: code that only posts, sends and handles
// messages includes no Qt header and links no Qt.
//
// There is one instance of all of this per process (a shared library of the
// platform layer): every program and library of the process sees the same
// windows, queues, thread ids and timers, whichever module made them.
//
// Every thread that uses these functions has a queue: posted messages are
// events on that thread, delivered in posting order by its Qt event loop (or by
// PumpMessages). A sent message is handed to the receiving thread and delivered
// before its next posted message, while the sender waits; a thread that waits
// (in SendMessage or WaitForThread) keeps delivering what is sent to it, so a
// worker that sends to its owner while the owner waits for the worker does not
// deadlock.
//
// Calls that another thread hands to the GUI thread (RunOnGuiThread: message
// boxes and dialogs asked for by workers) run in the GUI thread's event loop
// and also while it waits in SendMessage or WaitForThread.
//
// A window belongs to the thread that created it. Its HWND is an opaque number
// unique on the machine (the process id in the high 32 bits, a counter in the
// low ones), so it can travel in wParam/lParam and between processes; 0 is no
// window. Windows of another process are reached through the window directory
// (platform/window_directory.h): PostMessage works across processes for windows
// entered there; SendMessage does not (it fails with ERROR_NOT_SUPPORTED).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

using HWND = uintptr_t;
using UINT_PTR = uintptr_t;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_WININICHANGE = 0x001A;
constexpr UINT WM_SETTINGCHANGE = WM_WININICHANGE;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WaitForThread's timeout that never ends.
constexpr DWORD WAIT_FOREVER = 0xFFFFFFFFu;

// A window: derive from it and override WindowProc. The HWND is made at
// construction and lives until destruction; destroying the window drops the
// messages still queued for it and removes it from the window directory. It
// belongs to the thread that made it (its messages and timers arrive there).
class PLATFORM_API Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND GetSafeHwnd() const { return m_hwnd; }

  // Every message of the window passes here; the base answers 0.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // Called on the window's thread when this or another process asks to show
  // the window restored (ShowWindowRestore) or to bring it to the foreground
  // (SetForegroundWindow). The base does nothing: a window without a screen
  // presence has nothing to show. Widget-backed windows override them.
  virtual void OnRestoreRequest();
  virtual void OnForegroundRequest();

 private:
  friend UINT_PTR SetTimer(HWND, UINT_PTR, UINT);
  friend bool KillTimer(HWND, UINT_PTR);
  struct Private;  // the window's timers, kept on its thread
  HWND m_hwnd = 0;
  std::unique_ptr<Private> d;
};

// A worker thread with its own queue and a message loop, as a thread object of
// the originals: InitInstance, the loop (Run), ExitInstance. Its thread id is
// fixed at construction, so thread messages can be posted to it at once, even
// before it starts; they are delivered once its loop runs. WM_QUIT ends the
// loop; its wParam becomes the loop's result.
//
// The owner starts it (start) and ends it by posting WM_QUIT and waiting
// (WaitForThread). The object must not be destroyed while its thread runs; the
// destructor, as a safety net, posts WM_QUIT and waits.
class PLATFORM_API MessageThread {
 public:
  enum class Priority { Normal, Highest };

  MessageThread();
  virtual ~MessageThread();
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  DWORD ThreadId() const { return m_threadId; }
  // The value that the thread's body returned (ExitInstance's result).
  int ExitCode() const { return m_exitCode; }

  // Starts the thread (nothing when it runs already).
  void start(Priority priority = Priority::Normal);
  // Between start and the end of ExitInstance.
  bool isRunning() const;
  // Started once and ended since.
  bool isFinished() const;

 protected:
  // Before the loop; false skips the loop (ExitInstance still runs).
  virtual bool InitInstance();
  // Runs the message loop until WM_QUIT, then returns ExitInstance().
  virtual int Run();
  // After the loop, from Run; its result is the thread's exit code.
  virtual int ExitInstance();
  // Every thread message but WM_QUIT (WM_TIMER of thread timers included).
  virtual void OnThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // The loop itself, for an overriding Run that wraps it: returns the WM_QUIT
  // exit code.
  int RunMessageLoop();

 private:
  friend class ThreadQueue;
  friend class MessageThreadRunner;
  friend bool WaitForThread(MessageThread*, DWORD);
  struct Private;  // the thread itself, its queue and its waiters
  void threadMain();
  const DWORD m_threadId;
  int m_exitCode = 0;
  std::unique_ptr<Private> d;
};

// The calling thread's id (the queue's id; a MessageThread's is ThreadId()).
PLATFORM_API DWORD GetCurrentThreadId();

// Queues the message for the window's thread. FALSE with
// ERROR_INVALID_WINDOW_HANDLE when the window does not exist. Windows of other
// processes are reached when they are in the window directory.
PLATFORM_API BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Delivers the message on the window's thread and returns WindowProc's result;
// on the calling thread's own window it calls WindowProc directly. 0 with the
// last error set when the window does not exist or belongs to another process.
PLATFORM_API LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a thread message; FALSE with ERROR_INVALID_PARAMETER when no thread
// of that id has a queue.
PLATFORM_API BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Thread messages of a thread that is not a MessageThread (the main thread)
// go to this handler of that thread; without one they are dropped. WM_QUIT is
// never handed to it: outside PumpMessages it ends the thread's event loop
// (QCoreApplication::exit on the main thread).
using ThreadMessageHandler = std::function<void(UINT message, WPARAM wParam, LPARAM lParam)>;
PLATFORM_API void SetThreadMessageHandler(ThreadMessageHandler handler);
// Posts WM_QUIT with the exit code to the calling thread.
PLATFORM_API void PostQuitMessage(int exitCode);
// The Window object of an HWND of this process (null for other processes or
// destroyed windows). Use it on the window's own thread only.
PLATFORM_API Window* WindowFromHandle(HWND hwnd);
// Whether the HWND names a live window (of this process, or of another one in
// the window directory).
PLATFORM_API BOOL IsWindow(HWND hwnd);

// Delivers the calling thread's pending messages and events once. Returns
// true, or false when a WM_QUIT was met: it is then taken off the queue and
// handed back through exitCode (not posted again), so the caller decides
// whether to repost it (PostQuitMessage) or to end.
PLATFORM_API bool PumpMessages(int* exitCode = nullptr);

// Whether a WM_QUIT has ended the calling thread's event loops (delivered
// outside PumpMessages: QCoreApplication::exit on the main thread, which ends
// every loop running on it, modal dialogs' included) and with which code. It
// stays true: a program that must not start its main loop after a quit met
// during its start-up (a modal dialog's loop ended by it) asks here, because
// Qt's own exit state is reset by the next QCoreApplication::exec.
PLATFORM_API bool IsQuitRequested(int* exitCode = nullptr);
// Forgets a WM_QUIT that ended the calling thread's event loops: IsQuitRequested
// answers false again and the thread's next event loop runs (Qt refuses to
// start a loop on a thread that an exit ended until QCoreApplication::exec has
// run once more, so on the GUI thread this runs it once, delivering what is
// posted). For a process that goes on after a quit, as a test program does
// between its cases; called where no event loop of the thread runs. Nothing
// happens when no quit ended the thread's loops.
PLATFORM_API void ForgetQuitRequest();

// Runs `work` on a thread of its own while the calling thread delivers its
// messages and events, so its windows answer meanwhile (as a call from a
// window's thread into another process lets them), and returns once the work
// is done. A WM_QUIT met meanwhile is posted again when it returns, for the
// caller's loop. For work of a large part of a second or more that touches
// nothing the handlers run meanwhile may change.
PLATFORM_API void RunWhileAnswering(const std::function<void()>& work);

// Waits until the thread has ended, delivering meanwhile the messages SENT to
// the calling thread and, on the GUI thread, the calls handed to it by
// RunOnGuiThread (posted messages stay queued). True when it ended; false with
// ERROR_TIMEOUT when timeoutMs passed first (WAIT_FOREVER waits without limit).
PLATFORM_API bool WaitForThread(MessageThread* thread, DWORD timeoutMs);

// The process's application object (the owner of its event loops): whether
// there is one, whether the calling thread is its thread (the GUI thread;
// false without one), and its name (the program's own unless the program gave
// another; empty without one).
PLATFORM_API bool HasApplication();
PLATFORM_API bool IsGuiThread();
PLATFORM_API std::string ApplicationName();

// Runs the call on the GUI thread (the application object's thread) and
// returns its result. On the GUI thread it simply runs it. From another thread
// the call is posted to the GUI thread, which runs it in its event loop or
// while it waits in SendMessage/WaitForThread; the caller waits meanwhile,
// delivering the messages sent to it. Returns `failed`
// without running the call when there is no application object, or when the
// application object goes before the GUI thread ran it.
PLATFORM_API LRESULT RunOnGuiThread(const std::function<LRESULT()>& call, LRESULT failed);

// Window timers: WM_TIMER (wParam = id) to the window every ms milliseconds
// until KillTimer; the same id again restarts it. Only the window's own thread
// may set them (else 0, ERROR_ACCESS_DENIED). Returns the id.
// With hwnd 0 a thread timer is made on the calling thread: the id argument is
// ignored, a new id is returned, and WM_TIMER comes as a thread message.
PLATFORM_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs);
PLATFORM_API bool KillTimer(HWND hwnd, UINT_PTR id);

}  // namespace platform
