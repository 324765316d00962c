/*
 * Turns a held left press or a right press on one widget into a call to the handler with the press
 * point, by filtering that widget's mouse events. A single-shot timer measures the hold, and
 * m_fired records that the gesture came, so the rest of that press (moves and release) is
 * swallowed.
 */
#include "pdashell/tap_and_hold.h"

#include <QMouseEvent>
#include <QWidget>

namespace platform {

namespace {
// The Manhattan distance in pixels the stylus may drift from the press point before the hold is
// called off: a move of (3,3) is 6 and stops the timer.
constexpr int kSlack = 5;
}  // namespace

TapAndHold::TapAndHold(QWidget* widget, Handler handler)
    : QObject(widget), m_widget(widget), m_handler(std::move(handler)) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(kTapAndHoldMs);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
    m_fired = true;
    if (m_handler) m_handler(m_start);
  });
  widget->installEventFilter(this);
}

bool TapAndHold::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_widget) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      m_fired = false;
      m_start = mouse->position().toPoint();
      if (mouse->button() == Qt::RightButton) {
        m_fired = true;
        if (m_handler) m_handler(m_start);
        return true;
      }
      if (mouse->button() == Qt::LeftButton) m_timer.start();
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (m_timer.isActive() && (mouse->position().toPoint() - m_start).manhattanLength() > kSlack) m_timer.stop();
      return m_fired;
    }
    case QEvent::MouseButtonRelease: {
      m_timer.stop();
      const bool swallow = m_fired;
      m_fired = false;
      return swallow;
    }
    case QEvent::ContextMenu:
      // The right click was the gesture already.
      return true;
    default:
      return false;
  }
}

}  // namespace platform
