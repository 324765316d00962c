#pragma once
// A window for a top-level Qt widget: it gives the widget an HWND, enters the
// widget in the window directory under its window title (kept up to date when
// the title changes) for as long as the widget exists, restores and raises
// the widget when another process asks, and hands the widget's messages to a
// handler. A WM_CLOSE the handler does not handle (it returns 0) closes the
// widget as its close box does.
//
//   class CConsoleDlg : public QDialog {
//     platform::WidgetWindow m_window{this, "ConsoleDlg",
//         [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }};
//   };
//
// The WidgetWindow becomes a child object of the widget (made with new, it
// goes with the widget) and must be created on the GUI thread.

#include <QObject>

#include <functional>
#include <string>

#include "platform/export.h"
#include "platform/messages.h"

class QWidget;

namespace platform {

class PLATFORM_API WidgetWindow : public QObject, public Window {
 public:
  using Handler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

  WidgetWindow(QWidget* widget, std::string className, Handler handler = {});
  ~WidgetWindow() override;

  QWidget* widget() const { return m_widget; }
  void SetHandler(Handler handler) { m_handler = std::move(handler); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // showNormal, raise, activateWindow.
  void OnRestoreRequest() override;
  // raise, activateWindow.
  void OnForegroundRequest() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateEntry();
  QWidget* m_widget;
  std::string m_className;
  Handler m_handler;
};

// The HWND of a widget that has a WidgetWindow (0 when it has none).
PLATFORM_API HWND WidgetHwnd(const QWidget* widget);
// The widget of a local HWND made by a WidgetWindow (null otherwise).
PLATFORM_API QWidget* HwndWidget(HWND hwnd);

}  // namespace platform
