#pragma once
// The handheld's input panel: a keyboard that lies over the lowest 80 pixels
// of the work area, above the menu bar, of whichever screen window or
// full-screen dialog is in front. There is one panel per process (one
// screen); its state and the visible part of the desktop are what programs
// compute their layouts with. Its keys type into the widget with the focus.

#include <QObject>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

constexpr DWORD SIPF_OFF = 0x0;
constexpr DWORD SIPF_ON = 0x1;

struct SIPINFO {
  DWORD fdwFlags = SIPF_OFF;  // SIPF_ON while the panel is up
  QRect rcVisibleDesktop;     // the screen between the title strip and the panel or menu bar
  QRect rcSipRect;            // where the panel lies (also while it is down)
};

// Raises (SIPF_ON) or lowers (SIPF_OFF) the panel; true.
bool SipShowIM(DWORD flags);
// The panel's state and rectangles.
bool SipGetInfo(SIPINFO& info);

// The panel's state, observable: every screen window and full-screen dialog
// keeps its own overlay in step with it. GUI thread only.
class InputPanelState {
 public:
  static InputPanelState& Instance();
  bool IsUp() const { return m_up; }
  void SetUp(bool up);
  // Calls `listener` at every change until `owner` is destroyed.
  void Listen(QObject* owner, std::function<void(bool up)> listener);

 private:
  bool m_up = false;
  std::vector<std::pair<QObject*, std::function<void(bool)>>> m_listeners;
};

// The overlay of one window: a child placed over the window's lowest work
// area pixels, shown while the panel is up.
class InputPanelOverlay : public QWidget {
 public:
  explicit InputPanelOverlay(QWidget* window);
  // Types the key's text into the focus widget (tests use it as a tap).
  void TapKey(const QString& key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString keyAt(QPoint point) const;
  void follow(bool up);
};

}  // namespace platform
