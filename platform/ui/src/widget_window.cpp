/*
 * Binds a QWidget to a window handle so the message-style API can reach it. A WidgetWindow is a
 * child QObject of its widget. It keeps the widget's directory entry in step with the title
 * through an event filter, passes messages to an optional handler, and answers restore and
 * foreground requests by showing and activating the widget. WidgetHwnd and HwndWidget map a widget
 * to its handle and back.
 */
#include "platform/widget_window.h"

#include <QEvent>
#include <QWidget>

#include "platform/window_directory.h"

namespace platform {

// With the widget as QObject parent, Qt deletes this object along with the widget. Calling
// updateEntry here enters a widget that was titled before it was wrapped.
WidgetWindow::WidgetWindow(QWidget* widget, std::string className, Handler handler)
    : QObject(widget), m_widget(widget), m_className(std::move(className)), m_handler(std::move(handler)) {
  m_widget->installEventFilter(this);
  updateEntry();
}

WidgetWindow::~WidgetWindow() = default;

LRESULT WidgetWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // With no handler, every message yields 0, so WM_CLOSE then always closes the widget.
  const LRESULT result = m_handler ? m_handler(message, wParam, lParam) : 0;
  // A close its handler leaves alone closes the widget as its close box does.
  if (message == WM_CLOSE && result == 0) m_widget->close();
  return result;
}

void WidgetWindow::OnRestoreRequest() {
  m_widget->showNormal();
  m_widget->raise();
  m_widget->activateWindow();
}

void WidgetWindow::OnForegroundRequest() {
  m_widget->raise();
  m_widget->activateWindow();
}

bool WidgetWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_widget && event->type() == QEvent::WindowTitleChange) updateEntry();
  // Returns the base result, so title changes are observed but never swallowed.
  return QObject::eventFilter(watched, event);
}

void WidgetWindow::updateEntry() {
  // Only windows with a title are entered, as on the originals' desktops.
  const std::string title = m_widget->windowTitle().toStdString();
  if (title.empty()) {
    UnregisterTopLevelWindow(GetSafeHwnd());
  } else {
    RegisterTopLevelWindow(GetSafeHwnd(), title, m_className);
  }
}

HWND WidgetHwnd(const QWidget* widget) {
  if (!widget) return 0;
  // The first WidgetWindow child decides the handle; a null or unwrapped widget gives 0.
  for (QObject* child : widget->children()) {
    if (auto* window = dynamic_cast<WidgetWindow*>(child)) return window->GetSafeHwnd();
  }
  return 0;
}

QWidget* HwndWidget(HWND hwnd) {
  auto* window = dynamic_cast<WidgetWindow*>(WindowFromHandle(hwnd));
  return window ? window->widget() : nullptr;
}

}  // namespace platform
