#include "pdafoundation/message_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "pdafoundation/prompt.h"
#include "platform/messagebox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window_directory.h"

namespace {

// The data part's reports and questions (files, registry) go to the message
// box of every module that links this part; pdafoundation's link options
// name kv_pda_prompt_through_message_box, so this file is always linked in.
bool promptThroughMessageBox(PdaPromptKind kind, const std::u16string& text, const std::u16string& caption) {
  switch (kind) {
    case PdaPromptKind::Information:
      PdaMessageBox(text, platform::MB_ICONINFORMATION, 0, caption);
      return true;
    case PdaPromptKind::Exclamation:
      PdaMessageBox(text, platform::MB_ICONEXCLAMATION, 0, caption);
      return true;
    case PdaPromptKind::YesNoQuestion:
      return PdaMessageBox(text, platform::MB_YESNO | platform::MB_ICONQUESTION, 0, caption) == platform::IDYES;
  }
  return false;
}

const bool g_promptInstalled = (PdaSetPromptHandler(promptThroughMessageBox), true);

std::mutex g_titleLock;
std::u16string g_appTitle;
thread_local platform::HWND g_mainWnd = 0;
std::atomic<PdaIdleHandler> g_idleHandler{nullptr};

}  // namespace

void PdaSetAppTitle(const std::u16string& title) {
  std::lock_guard<std::mutex> guard(g_titleLock);
  g_appTitle = title;
}

std::u16string PdaGetAppTitle() {
  std::lock_guard<std::mutex> guard(g_titleLock);
  if (g_appTitle.empty() && QCoreApplication::instance()) {
    const QString name = QCoreApplication::applicationName();
    if (!name.isEmpty()) g_appTitle = name.toStdU16String();
  }
  return g_appTitle;
}

platform::HWND PdaGetMainWnd() { return g_mainWnd; }
void PdaSetMainWnd(platform::HWND hwnd) { g_mainWnd = hwnd; }

int PdaMessageBox(const std::u16string& text, unsigned style, platform::HWND owner, const std::u16string& caption) {
  // The keyboard focus goes back where it was once the box is closed, and
  // with it the window it is in (a form over the main window: the owner
  // brought forward for the box took the activation).
  const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  QPointer<QWidget> focus = widgets ? QApplication::focusWidget() : nullptr;
  QPointer<QWidget> window = focus ? focus->window() : widgets ? QApplication::activeWindow() : nullptr;
  if (!owner) owner = PdaGetMainWnd();
  if (owner && platform::IsWindow(owner)) platform::SetForegroundWindow(owner);
  else owner = 0;
  PdaPumpMessages(0);
  const std::u16string shownCaption = caption.empty() ? PdaGetAppTitle() : caption;
  const int result = platform::MessageBox(owner, text, shownCaption, (style & 0xFFFF) | platform::MB_TOPMOST);
  if (window && window->isVisible()) {
    // Activated again, the window gives the focus to its field that had
    // it (set below), or to its first field when that one is gone.
    window->raise();
    window->activateWindow();
  }
  if (focus) focus->setFocus();
  return result;
}

void PdaSetIdleHandler(PdaIdleHandler handler) { g_idleHandler.store(handler); }

void PdaPumpMessages(platform::HWND hwnd) {
  int exitCode = 0;
  if (!platform::PumpMessages(&exitCode)) platform::PostQuitMessage(exitCode);
  // Idle processing, once for the given window and once for the main
  // window, each when it is alive (0 and 1 name no window).
  const PdaIdleHandler idle = g_idleHandler.load();
  if (!idle) return;
  auto runIdle = [idle]() {
    idle(0);
    idle(1);
  };
  if (hwnd > 1 && platform::IsWindow(hwnd)) runIdle();
  const platform::HWND main = PdaGetMainWnd();
  if (main && platform::IsWindow(main)) runIdle();
}

void PdaBeginWaitCursor() { platform::BeginWaitCursor(); }
void PdaEndWaitCursor() { platform::EndWaitCursor(); }

intptr_t PdaShellOpen(const std::u16string& file, const std::u16string& directory, const std::u16string& parameters) {
  PdaPumpMessages(0);
  constexpr int kShowNormal = 1;
  const intptr_t result = platform::ShellOpen(file, parameters, directory, kShowNormal);
  return result > 32 ? result : 0;
}

// Named by pdafoundation's link options, so that every module linking the
// window part gets this file and with it the handler above.
extern "C" bool kv_pda_prompt_through_message_box() { return g_promptInstalled; }
