#include "pdafoundation/message_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <mutex>

#include "platform/messagebox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/window_directory.h"

namespace {

std::mutex g_titleLock;
std::u16string g_appTitle;
thread_local platform::HWND g_mainWnd = 0;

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
  // The keyboard focus goes back where it was once the box is closed.
  QPointer<QWidget> focus = qobject_cast<QApplication*>(QCoreApplication::instance())
                                ? QApplication::focusWidget()
                                : nullptr;
  if (!owner) owner = PdaGetMainWnd();
  if (owner && platform::IsWindow(owner)) platform::SetForegroundWindow(owner);
  else owner = 0;
  PdaPumpMessages(0);
  const std::u16string shownCaption = caption.empty() ? PdaGetAppTitle() : caption;
  const int result = platform::MessageBox(owner, text, shownCaption, (style & 0xFFFF) | platform::MB_TOPMOST);
  if (focus) focus->setFocus();
  return result;
}

void PdaPumpMessages(platform::HWND) {
  int exitCode = 0;
  if (!platform::PumpMessages(&exitCode)) platform::PostQuitMessage(exitCode);
}

void PdaBeginWaitCursor() { platform::BeginWaitCursor(); }
void PdaEndWaitCursor() { platform::EndWaitCursor(); }

intptr_t PdaShellOpen(const std::u16string& file, const std::u16string& directory, const std::u16string& parameters) {
  PdaPumpMessages(0);
  constexpr int kShowNormal = 1;
  const intptr_t result = platform::ShellOpen(file, parameters, directory, kShowNormal);
  return result > 32 ? result : 0;
}
