/*
 * Shows message boxes and keeps the process-wide state they use: an optional hook that replaces
 * every box, the main window that serves as default owner, the application title that serves as
 * default caption, and whether a wait cursor is up. Before each box ShowMessageBox brings the
 * arrow cursor back. PumpMessages runs one pass of the platform message loop and then calls the
 * idle handlers. Shared state sits in atomics or under a mutex, so any thread may set it.
 */
#include "deskfoundation/message_box.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <type_traits>

#include "deskfoundation/system_info.h"
#include "gui_thread.h"
#include "platform/messagebox.h"
#include "platform/messages.h"

static_assert(std::is_same_v<OwnerWindow, platform::HWND>, "OwnerWindow must be the platform's window handle");

namespace {

std::atomic<MessageBoxHook> g_hook{nullptr};
std::atomic<int> g_messagesEnabled{1};
std::atomic<OwnerWindow> g_mainWindow{0};
std::atomic<bool> g_waitShown{false};

std::mutex& TitleLock() {
  static std::mutex lock;
  return lock;
}

std::string& Title() {
  static std::string title;
  return title;
}

}  // namespace

// Cursors belong to the GUI thread; elsewhere they are left alone.
bool deskfoundation_detail::OnGuiThread() { return !platform::HasApplication() || platform::IsGuiThread(); }

int ShowMessageBox(const std::string& text, platform::UINT flags, OwnerWindow owner, const std::string& caption) {
  // With a hook set, no box appears: the hook gets 0, the low 16 flag bits and the text, and the
  // caller gets 0.
  if (const MessageBoxHook hook = g_hook.load()) {
    hook(0, flags & 0xFFFF, text.c_str());
    return 0;
  }
  // Without an owner the main window is used, but only while it still exists.
  if (owner == 0) {
    const OwnerWindow main = g_mainWindow.load();
    if (main != 0 && platform::IsWindow(main)) owner = main;
  }
  const std::string title = caption.empty() ? GetAppTitle() : caption;
  ShowArrowCursor();
  return platform::MessageBox(static_cast<platform::HWND>(owner), text, title, flags & 0xFFFF);
}

int ShowMessageBoxStr(const std::string& text, platform::UINT flags, OwnerWindow owner, const char* caption) {
  return ShowMessageBox(text, flags, owner, caption != nullptr ? std::string(caption) : std::string());
}

int ShowMessageEx(const std::string& text, platform::UINT flags) { return ShowMessageBox(text, flags, 0, {}); }

void SetMessageBoxHook(MessageBoxHook hook) { g_hook.store(hook); }

MessageBoxHook GetMessageBoxHook() { return g_hook.load(); }

int AreMessagesEnabled() { return g_messagesEnabled.load(); }

void SetMessagesEnabled(int enabled) { g_messagesEnabled.store(enabled); }

int SetAppTitle(const std::string& title, platform::BOOL readOs) {
  {
    std::lock_guard<std::mutex> guard(TitleLock());
    Title() = title;
  }
  return readOs ? ReadOsVersion() : 0;
}

// An empty title is filled on first use from the application's name, or else from the program's
// short name, and is kept after that.
std::string GetAppTitle() {
  std::lock_guard<std::mutex> guard(TitleLock());
  if (Title().empty()) {
    if (platform::HasApplication()) {
      Title() = platform::ApplicationName();
    } else if (program_invocation_short_name != nullptr) {
      Title() = program_invocation_short_name;
    }
  }
  return Title();
}

void SetMainWindow(OwnerWindow window) { g_mainWindow.store(window); }

OwnerWindow GetMainWindow() { return g_mainWindow.load(); }

void ShowWaitCursor() {
  if (!deskfoundation_detail::OnGuiThread()) return;
  // exchange lets only the first of repeated calls start the wait cursor.
  if (!g_waitShown.exchange(true)) platform::BeginWaitCursor();
}

void ShowArrowCursor() {
  if (!deskfoundation_detail::OnGuiThread()) return;
  // Ends the wait cursor when one is up; otherwise it just sets the arrow.
  if (g_waitShown.exchange(false)) {
    platform::EndWaitCursor();
  } else {
    platform::ShowArrowCursor();
  }
}

namespace {
std::atomic<IdleHandler> g_appIdle{nullptr};
thread_local IdleHandler t_threadIdle = nullptr;

void runIdle(IdleHandler handler) {
  if (!handler) return;
  handler(0);
  handler(1);
}
}  // namespace

void SetAppIdleHandler(IdleHandler handler) { g_appIdle.store(handler); }

void SetThreadIdleHandler(IdleHandler handler) { t_threadIdle = handler; }

// For target 0 nothing happens unless an application and a live main window exist. The call always
// returns 0, and the loop's exit code is not used.
int PumpMessages(OwnerWindow target) {
  const OwnerWindow main = g_mainWindow.load();
  const bool mainLive = main != 0 && platform::IsWindow(main);
  if (target == 0) {
    // Work for the main window; without one there is nothing to pump for.
    if (!platform::HasApplication() || !mainLive) return 0;
  }
  int exitCode = 0;
  if (!platform::PumpMessages(&exitCode)) {
    // A quit met here belongs to the caller's own loop: post it again.
    platform::PostQuitMessage(0);
  }
  const IdleHandler app = g_appIdle.load();
  // A real window as target (not 0, 1 or -1) runs the application handler. A live main window runs
  // it again, so one call can run it twice.
  if (target != 0 && target != 1 && target != static_cast<OwnerWindow>(-1) && platform::IsWindow(target))
    runIdle(app);
  if (mainLive) {
    runIdle(app);
  } else if (target == static_cast<OwnerWindow>(-1)) {
    runIdle(t_threadIdle);
    runIdle(app);
  }
  return 0;
}
