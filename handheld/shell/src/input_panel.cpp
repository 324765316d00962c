/*
 * Keeps the one input-panel state and draws the keyboard overlay that follows it. SipShowIM sets
 * the state in InputPanelState, which calls its listeners only when the state changes. Every
 * InputPanelOverlay listens and shows or hides itself to match. SipGetInfo reports the panel's
 * fixed rectangle and a visible desktop derived from the state. A press on the overlay maps its
 * point to a key using the same grid that paintEvent draws, and TapKey sends that key to the focus
 * widget as a press and a release.
 */
#include "pdashell/input_panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include "pdashell/screen.h"
#include "platform/syscolors.h"
#include "platform/system_fonts.h"

namespace platform {

namespace {

// The keys, row by row; the last row's wide keys are named.
const QStringList& keyRows() {
  static const QStringList rows = {QStringLiteral("1234567890"), QStringLiteral("qwertyuiop"),
                                   QStringLiteral("asdfghjkl@"), QStringLiteral("zxcvbnm,.-")};
  return rows;
}
// Four character rows from keyRows plus a row of backspace, space and enter; keyAt and paintEvent
// both split the height into this many rows.
constexpr int kRows = 5;
const QString kSpace = QStringLiteral("space");
const QString kBackspace = QStringLiteral("\u2190");
const QString kEnter = QStringLiteral("\u21B5");

// This is both the screen rectangle and the overlay's geometry in its window: its top is 26 + 268
// - 80 = 214, so the panel spans y 214 to 294 and ends at the menu bar.
QRect panelRect() {
  return QRect(0, kTitleStripHeight + kWorkAreaHeight - kInputPanelHeight, kScreenWidth, kInputPanelHeight);
}

}  // namespace

InputPanelState& InputPanelState::Instance() {
  static InputPanelState state;
  return state;
}

void InputPanelState::SetUp(bool up) {
  // Listeners hear only real changes, so repeated SipShowIM calls with the same flag do nothing.
  if (m_up == up) return;
  m_up = up;
  // Listeners may be added while others run; iterate over a copy.
  const auto listeners = m_listeners;
  for (const auto& [owner, listener] : listeners) listener(up);
}

void InputPanelState::Listen(QObject* owner, std::function<void(bool)> listener) {
  m_listeners.emplace_back(owner, std::move(listener));
  // Drops the owner's entries when the owner is destroyed, so a listener never runs for a deleted
  // overlay.
  QObject::connect(owner, &QObject::destroyed, [this, owner] {
    std::erase_if(m_listeners, [owner](const auto& entry) { return entry.first == owner; });
  });
}

bool SipShowIM(DWORD flags) {
  InputPanelState::Instance().SetUp((flags & SIPF_ON) != 0);
  return true;
}

bool SipGetInfo(SIPINFO& info) {
  const bool up = InputPanelState::Instance().IsUp();
  info.fdwFlags = up ? SIPF_ON : SIPF_OFF;
  info.rcSipRect = panelRect();
  // While the panel is up the visible desktop is (0, 26, 240, 188); while it is down it reaches
  // the menu bar, (0, 26, 240, 268).
  const int bottom = up ? panelRect().top() : kTitleStripHeight + kWorkAreaHeight;
  info.rcVisibleDesktop = QRect(0, kTitleStripHeight, kScreenWidth, bottom - kTitleStripHeight);
  return true;
}

InputPanelOverlay::InputPanelOverlay(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("inputPanelOverlay"));
  setGeometry(panelRect());
  InputPanelState::Instance().Listen(this, [this](bool up) { follow(up); });
  // Matches the current state at once, so a window made while the panel is up shows its overlay.
  follow(InputPanelState::Instance().IsUp());
}

void InputPanelOverlay::follow(bool up) {
  setVisible(up);
  // Raised over siblings such as the work area so that the keys get the taps.
  if (up) raise();
}

QString InputPanelOverlay::keyAt(QPoint point) const {
  const int rowHeight = height() / kRows;
  // At the 80-pixel height each row is 16 pixels, so y 70 gives row 4, the last row.
  const int row = rowHeight > 0 ? point.y() / rowHeight : 0;
  if (row < 0 || row >= kRows) return {};
  if (row < keyRows().size()) {
    const QString& keys = keyRows()[row];
    // Ten keys span the width: x 100 in a 240-wide overlay gives column 1000 / 240 = 4, which is
    // 't' on the second row.
    const int column = point.x() * keys.size() / std::max(1, width());
    return column >= 0 && column < keys.size() ? QString(keys[column]) : QString();
  }
  // The last row: backspace, space, enter.
  if (point.x() < width() / 5) return kBackspace;
  if (point.x() >= width() * 4 / 5) return kEnter;
  return kSpace;
}

void InputPanelOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ColorFromColorRef(GetSysColor(COLOR_BTNFACE)));
  painter.setFont(MakeSystemFont(u"Tahoma", 10));
  painter.setPen(ColorFromColorRef(GetSysColor(COLOR_BTNSHADOW)));
  const int rowHeight = height() / kRows;
  for (int row = 0; row < kRows; ++row) {
    QStringList keys;
    if (row < keyRows().size()) {
      for (QChar c : keyRows()[row]) keys << QString(c);
    } else {
      keys << kBackspace << kSpace << kSpace << kSpace << kEnter;
    }
    const int keyWidth = width() / static_cast<int>(keys.size());
    for (int i = 0; i < keys.size(); ++i) {
      // Slots 2 and 3 are covered by slot 1, which is drawn three slots wide.
      if (row == kRows - 1 && (i == 2 || i == 3)) continue;  // one wide space key
      const int span = row == kRows - 1 && i == 1 ? 3 : 1;
      const QRect key(i * keyWidth, row * rowHeight, keyWidth * span - 1, rowHeight - 1);
      painter.setPen(ColorFromColorRef(GetSysColor(COLOR_BTNSHADOW)));
      painter.fillRect(key, ColorFromColorRef(GetSysColor(COLOR_WINDOW)));
      painter.drawRect(key);
      painter.setPen(ColorFromColorRef(GetSysColor(COLOR_BTNTEXT)));
      painter.drawText(key, Qt::AlignCenter, keys[i]);
    }
  }
}

// A point outside every key gives an empty string, which TapKey ignores.
void InputPanelOverlay::mousePressEvent(QMouseEvent* event) { TapKey(keyAt(event->position().toPoint())); }

void InputPanelOverlay::TapKey(const QString& key) {
  QWidget* target = QApplication::focusWidget();
  if (!target || key.isEmpty()) return;
  int code = 0;
  QString text = key;
  if (key == kBackspace) {
    code = Qt::Key_Backspace;
    text.clear();
  } else if (key == kEnter) {
    code = Qt::Key_Return;
    text = QStringLiteral("\r");
  } else if (key == kSpace) {
    code = Qt::Key_Space;
    text = QStringLiteral(" ");
  } else {
    // Upper-casing gives the letter's Qt key code, while the event text keeps the lower-case
    // character.
    code = QKeySequence(key.toUpper())[0].key();
  }
  QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

}  // namespace platform
