/*
 * Shows the modal message box and keeps the program-wide wait cursor. A request goes first to the
 * process-wide hook if one is set. Without a hook and without a QApplication it goes to stderr;
 * otherwise it goes to runBox on the GUI thread, handed there through RunOnGuiThread when asked
 * from another thread. runBox lets the presenter answer first, else builds a QMessageBox from the
 * flags and maps the pressed button back to a result through buttonsFor. Hook and presenter share
 * one mutex and are copied out before being called. The wait cursor keeps an atomic nesting depth
 * and a shown flag, and pushes or pops one override cursor only when that flag changes.
 */
#include "platform/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/resources.h"
#include "platform/text.h"
#include "platform/widget_window.h"

namespace platform {

namespace {

std::mutex g_hookMutex;
// Allocated once and never deleted, so the hook stays usable even during static destruction.
MessageBoxHook& hook() {
  static auto* h = new MessageBoxHook;
  return *h;
}
MessageBoxPresenter& presenter() {
  static auto* p = new MessageBoxPresenter;
  return *p;
}

// A request plus the widget to own the box; the widget is null when the caller gave only an HWND.
struct BoxRequest {
  MessageBoxRequest request;
  QWidget* ownerWidget = nullptr;
};

// Only the exact icon values map; a mix of icon bits such as 0x50 matches no case and shows no
// icon.
QMessageBox::Icon iconFor(UINT flags) {
  switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The buttons of each type with their results, in the originals' order.
struct ButtonSpec {
  QMessageBox::StandardButton button;
  int result;
};
// MB_OK and any type value above MB_RETRYCANCEL both give a lone OK button.
std::vector<ButtonSpec> buttonsFor(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

// A default beyond the box's buttons falls back to the first: MB_YESNO | MB_DEFBUTTON3 gives index
// 2, which is not below the count 2, so index 0 and Yes.
size_t defaultIndex(UINT flags, size_t count) {
  size_t index = 0;
  if ((flags & MB_DEFMASK) == MB_DEFBUTTON2) index = 1;
  if ((flags & MB_DEFMASK) == MB_DEFBUTTON3) index = 2;
  return index < count ? index : 0;
}

// Shows the box; GUI thread only.
int runBox(const BoxRequest& box) {
  const UINT flags = box.request.flags;
  QWidget* owner = box.ownerWidget;
  // An owner given only as an HWND becomes its widget when a WidgetWindow made it; otherwise the
  // box has no parent.
  if (!owner && box.request.owner) owner = HwndWidget(box.request.owner);
  // Copied under the lock and called outside it, so a presenter may itself set the hook or
  // presenter without blocking on the non-recursive mutex.
  MessageBoxPresenter shell;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    shell = presenter();
  }
  if (shell) {
    if (const int result = shell(owner, box.request); result != 0) return result;
  }
  QMessageBox dialog(iconFor(flags), QString::fromStdString(box.request.caption),
                     QString::fromStdString(box.request.text), QMessageBox::NoButton, owner);
  const std::vector<ButtonSpec> specs = buttonsFor(flags);
  std::vector<QPushButton*> buttons;
  for (const ButtonSpec& spec : specs) buttons.push_back(dialog.addButton(spec.button));
  dialog.setDefaultButton(buttons[defaultIndex(flags, specs.size())]);
  // Escape (and closing the box) means Cancel where there is one, OK on a
  // lone OK button; Yes/No and Abort/Retry/Ignore boxes need a button.
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].result == IDCANCEL || specs.size() == 1) dialog.setEscapeButton(buttons[i]);
  }
  if (flags & (MB_TOPMOST | MB_SYSTEMMODAL)) dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Window-modal only with an owner and neither MB_TASKMODAL nor MB_SYSTEMMODAL; an ownerless box
  // blocks the whole application.
  dialog.setWindowModality(owner && !(flags & (MB_TASKMODAL | MB_SYSTEMMODAL)) ? Qt::WindowModal
                                                                               : Qt::ApplicationModal);
  if (flags & MB_SETFOREGROUND) {
    // Shown before exec so that raise and activateWindow act on a visible window.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
  }
  dialog.exec();
  // Null when the loop ended without a button press, so none of the buttons below matches.
  QAbstractButton* clicked = dialog.clickedButton();
  for (size_t i = 0; i < specs.size(); ++i) {
    if (buttons[i] == clicked) return specs[i].result;
  }
  // No button was pressed: a quit ended the box's loop. The answer is the
  // one that goes no further (Cancel, else No, else Abort), never a default
  // Yes that would act on the program's way out.
  return QuitBoxResult(flags);
}

int showBox(BoxRequest box) {
  box.request.flags &= 0xFFFFFFFFu;
  MessageBoxHook answer;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    answer = hook();
  }
  // The hook answers before any check for a QApplication, so it also covers console programs.
  if (answer) return answer(box.request);

  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    std::fprintf(stderr, "%s: %s\n", box.request.caption.c_str(), box.request.text.c_str());
    return DefaultMessageBoxResult(box.request.flags);
  }
  // On the GUI thread the box runs directly inside this call.
  if (QThread::currentThread() == app->thread()) return runBox(box);
  // Asked on another thread: the box is made on the GUI thread (an owner widget
  // is only touched there) while this thread waits.
  return static_cast<int>(RunOnGuiThread([&box] { return static_cast<LRESULT>(runBox(box)); },
                                         DefaultMessageBoxResult(box.request.flags)));
}

// Nesting depth of BeginWaitCursor calls, and whether the hourglass is currently pushed as an
// override cursor.
std::atomic<int> g_waitDepth{0};
std::atomic<bool> g_waitShown{false};

bool canTouchCursor() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

// Acts only when the shown state changes, so nested Begins push a single override cursor; the flag
// changes even off the GUI thread, where the cursor itself is left alone.
void showWait(bool show) {
  if (g_waitShown == show) return;
  g_waitShown = show;
  if (!canTouchCursor()) return;
  if (show) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    // Qt's override cursors form one stack shared with SetIconCursor, so this pops whichever
    // cursor was pushed last.
    QGuiApplication::restoreOverrideCursor();
  }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook newHook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  hook() = std::move(newHook);
}

void SetMessageBoxPresenter(MessageBoxPresenter newPresenter) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  presenter() = std::move(newPresenter);
}

std::vector<int> MessageBoxButtonResults(UINT flags) {
  std::vector<int> results;
  for (const ButtonSpec& spec : buttonsFor(flags)) results.push_back(spec.result);
  return results;
}

int DefaultMessageBoxResult(UINT flags) {
  const std::vector<ButtonSpec> specs = buttonsFor(flags);
  return specs[defaultIndex(flags, specs.size())].result;
}

// For MB_YESNO there is no Cancel, so the No pass gives IDNO; MB_OK has none of the three and
// falls to its only button, IDOK.
int QuitBoxResult(UINT flags) {
  const std::vector<ButtonSpec> specs = buttonsFor(flags);
  for (const int wanted : {IDCANCEL, IDNO, IDABORT}) {
    for (const ButtonSpec& spec : specs) {
      if (spec.result == wanted) return wanted;
    }
  }
  return specs.front().result;
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
  return showBox(BoxRequest{MessageBoxRequest{owner, text, caption, flags}, nullptr});
}

int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT flags) {
  return MessageBox(owner, Utf16ToUtf8(text), Utf16ToUtf8(caption), flags);
}

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT flags) {
  return showBox(BoxRequest{MessageBoxRequest{WidgetHwnd(owner), text, caption, flags}, owner});
}

void BeginWaitCursor() {
  if (g_waitDepth.fetch_add(1) == 0) showWait(true);
}

void EndWaitCursor() {
  int depth = g_waitDepth.load();
  // Decrements without going below zero; depth keeps the value seen before the decrement, so 2
  // leaves the hourglass, 1 removes it, and an unmatched End at 0 also hides it.
  while (depth > 0 && !g_waitDepth.compare_exchange_weak(depth, depth - 1)) {
  }
  if (depth <= 1) showWait(false);
}

void RestoreWaitCursor() {
  // Only while a Begin is open; showWait does nothing when the hourglass already shows.
  if (g_waitDepth.load() > 0) showWait(true);
}

void ShowArrowCursor() { showWait(false); }

bool IsWaitCursorShown() { return g_waitShown.load(); }

bool SetIconCursor(HMODULE module, UINT id, bool change) {
  if (!canTouchCursor()) return false;
  const QIcon icon = LoadIcon(module, id);
  if (icon.isNull()) return false;
  // The icon is rendered at 32 by 32 pixels for the cursor.
  const QCursor cursor(icon.pixmap(32, 32));
  // changeOverrideCursor replaces the top of Qt's override stack, while setOverrideCursor pushes a
  // new entry that RemoveIconCursor later pops.
  if (change) {
    QGuiApplication::changeOverrideCursor(cursor);
  } else {
    QGuiApplication::setOverrideCursor(cursor);
  }
  return true;
}

void RemoveIconCursor() {
  // Pops the top override cursor, which is the wait cursor instead if that was pushed after the
  // icon.
  if (canTouchCursor()) QGuiApplication::restoreOverrideCursor();
}

}  // namespace platform
