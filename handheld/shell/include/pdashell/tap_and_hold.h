#pragma once
// Tap-and-hold, the handheld's context gesture: the stylus held down in one
// place for a moment, here a long press of the left button (held 500 ms
// within 5 pixels) or a right click. The watched widget's handler gets the
// point (widget coordinates) and pops up its context menu; the press and
// release that made the gesture do not reach the widget as a tap.

#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>

class QWidget;

namespace platform {

// The gesture recognizer's answer for tap-and-hold.
constexpr int GN_CONTEXTMENU = 1000;
constexpr int kTapAndHoldMs = 500;

class TapAndHold : public QObject {
 public:
  using Handler = std::function<void(QPoint point)>;
  // Watches the widget (and becomes its child).
  TapAndHold(QWidget* widget, Handler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_widget;
  Handler m_handler;
  QTimer m_timer;
  QPoint m_start;
  bool m_fired = false;
};

}  // namespace platform
