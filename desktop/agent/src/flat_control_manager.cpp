/*
 * Gives controls a flat look: a taken control keeps its own painting, and while the mouse is off
 * it and it has no focus, a thin idle frame in the system's 3-D colours is drawn over its edges.
 * One manager, installed as an application-wide event filter, picks the widgets to take (KindOf)
 * and keeps a Painter per taken widget holding its kind, its hot bit and its hovered item. In mode
 * 1 only the controls of shown dialogs are taken; in any other mode each non-window widget is
 * offered to Subclass as it is polished. A 100 ms timer polls the cursor to move the hot mark, and
 * the filter draws the idle frame after each paint. A destroyed widget leaves the map through its
 * destroyed signal, and the timer stops once the map is empty.
 */
#include "flat_control_manager.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOption>
#include <QTabBar>

#include "platform/syscolors.h"

namespace {

// The period of the hover poll: the hot mark follows the cursor by at most this many milliseconds.
constexpr int kHoverMs = 100;
// The width of the button part of a combo box and of scroll-bar arrows.
constexpr int kButtonWidth = 17;

// System colours are read on each call, so a frame drawn after the system scheme changes uses the
// new colours.
QColor sys(int index) { return platform::ColorFromColorRef(platform::GetSysColor(index)); }
QColor face() { return sys(platform::COLOR_BTNFACE); }
QColor shadow() { return sys(platform::COLOR_BTNSHADOW); }
QColor highlight() { return sys(platform::COLOR_BTNHIGHLIGHT); }
QColor darkShadow() { return sys(platform::COLOR_3DDKSHADOW); }
QColor light() { return sys(platform::COLOR_3DLIGHT); }
QColor window() { return sys(platform::COLOR_WINDOW); }

// The top and left edges in a, the right and bottom edges in b.
void edgeRect(QPainter& dc, const QRect& r, const QColor& a, const QColor& b) {
  // An empty or inverted rectangle draws nothing. right() and bottom() are inclusive (left + width
  // - 1), so a 10-wide rect has edges at x = left and x = left + 9.
  if (r.width() <= 0 || r.height() <= 0) return;
  dc.setPen(a);
  dc.drawLine(r.left(), r.top(), r.right(), r.top());
  dc.drawLine(r.left(), r.top(), r.left(), r.bottom());
  dc.setPen(b);
  dc.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  dc.drawLine(r.right(), r.top(), r.right(), r.bottom());
}

// Two nested rings: the outer one in a/b, the one a pixel inside in p/q. Sunken frames pass dark
// colours first; raised frames pass light colours first.
void frame(QPainter& dc, const QRect& r, const QColor& a, const QColor& b, const QColor& p, const QColor& q) {
  edgeRect(dc, r, a, b);
  edgeRect(dc, r.adjusted(1, 1, -1, -1), p, q);
}

// A raised frame: highlight at the top left, shadow at the bottom right, and a face-coloured inner
// ring.
void raisedIdle(QPainter& dc, const QRect& r) { frame(dc, r, highlight(), shadow(), face(), face()); }

// subControlRect needs a QStyleOptionSlider filled from the widget's own range and position, or
// the slider and arrow rectangles come out wrong.
QRect subControl(const QWidget* widget, QStyle::ComplexControl control, QStyle::SubControl part) {
  if (const auto* bar = qobject_cast<const QScrollBar*>(widget)) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    return bar->style()->subControlRect(control, &option, part, bar);
  }
  if (const auto* slider = qobject_cast<const QSlider*>(widget)) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    return slider->style()->subControlRect(control, &option, part, slider);
  }
  // Any other widget gets a null rectangle, which is invalid, so callers that test isValid draw
  // nothing for it.
  return QRect();
}

}  // namespace

// Created on the first call; every later call returns the same object.
CFlatControlManager& CFlatControlManager::Instance() {
  static CFlatControlManager* manager = new CFlatControlManager;
  return *manager;
}

// The timer is only configured here; Subclass starts it with the first taken widget.
CFlatControlManager::CFlatControlManager() {
  m_timer.setInterval(kHoverMs);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { HoverTick(); });
}

CFlatControlManager::~CFlatControlManager() {
  // The map is keyed by const pointers, so the const_cast gives Unsubclass the pointer it needs.
  // Each call erases one entry, so the loop ends when the map is empty.
  Uninstall(-1);
  while (!m_painters.empty()) Unsubclass(const_cast<QWidget*>(m_painters.begin()->first));
}

void CFlatControlManager::Install(long threadId, int mode) {
  (void)threadId;
  // The mode is stored even when the filter is already installed, so a second Install switches
  // between dialog mode and global mode. Without an application object nothing is installed.
  m_nMode = mode;
  if (m_bInstalled || QCoreApplication::instance() == nullptr) return;
  QCoreApplication::instance()->installEventFilter(this);
  m_bInstalled = true;
}

void CFlatControlManager::Uninstall(long threadId) {
  (void)threadId;
  if (!m_bInstalled) return;
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
  m_bInstalled = false;
  m_timer.stop();
}

// Order matters: QDateTimeEdit derives from QAbstractSpinBox, and QHeaderView is a
// QAbstractScrollArea, so each is tested before its base. A flat button, a frameless edit or area,
// or a header that cannot be clicked is refused rather than falling through to a later kind.
bool CFlatControlManager::KindOf(const QWidget* widget, Kind& kind) {
  if (widget == nullptr || widget->isWindow()) return false;
  const QWidget* parent = widget->parentWidget();
  // The parts inside a combo box or a spin box are drawn with it.
  if (qobject_cast<const QComboBox*>(parent) != nullptr || qobject_cast<const QAbstractSpinBox*>(parent) != nullptr) {
    return false;
  }
  if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
    if (button->isFlat()) return false;
    kind = Kind::PushButton;
    return true;
  }
  if (qobject_cast<const QCheckBox*>(widget) != nullptr) {
    kind = Kind::CheckBox;
    return true;
  }
  if (qobject_cast<const QRadioButton*>(widget) != nullptr) {
    kind = Kind::Radio;
    return true;
  }
  if (qobject_cast<const QComboBox*>(widget) != nullptr) {
    kind = Kind::Combo;
    return true;
  }
  // A date edit with a calendar popup is framed like a combo box with a drop button; one without a
  // popup is framed with up and down arrows.
  if (const auto* date = qobject_cast<const QDateTimeEdit*>(widget)) {
    kind = date->calendarPopup() ? Kind::Combo : Kind::DatePicker;
    return true;
  }
  if (qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
    kind = Kind::UpDown;
    return true;
  }
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    if (!edit->hasFrame()) return false;
    kind = Kind::Edit;
    return true;
  }
  if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
    if (!header->sectionsClickable()) return false;
    kind = Kind::Header;
    return true;
  }
  if (qobject_cast<const QScrollBar*>(widget) != nullptr) {
    kind = Kind::ScrollBar;
    return true;
  }
  if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget)) {
    if (area->frameShape() == QFrame::NoFrame) return false;
    kind = Kind::Standard;
    return true;
  }
  if (qobject_cast<const QSlider*>(widget) != nullptr) {
    kind = Kind::Trackbar;
    return true;
  }
  if (qobject_cast<const QTabBar*>(widget) != nullptr) {
    kind = Kind::Tab;
    return true;
  }
  return false;
}

bool CFlatControlManager::HasPainter(const QWidget* widget) const { return m_painters.count(widget) != 0; }

unsigned CFlatControlManager::StateOf(const QWidget* widget) const {
  const auto found = m_painters.find(widget);
  return found == m_painters.end() ? 0 : currentState(*found->second);
}

// Returns false for null, an already-taken widget or a refused kind, so repeated polish or show
// events never add a second painter.
bool CFlatControlManager::Subclass(QWidget* widget) {
  if (widget == nullptr || HasPainter(widget)) return false;
  Kind kind{};
  if (!KindOf(widget, kind)) return false;
  auto painter = std::make_unique<Painter>();
  painter->kind = kind;
  painter->widget = widget;
  m_painters[widget] = std::move(painter);
  widget->installEventFilter(this);
  // The widget is being destroyed, so only the map entry and the hot pointer are dropped; the
  // timer stops when nothing is left.
  QObject::connect(widget, &QObject::destroyed, this, [this, widget] {
    m_painters.erase(widget);
    if (m_hot == nullptr || m_hot == widget) m_hot = nullptr;
    if (m_painters.empty()) m_timer.stop();
  });
  // A scroll area's header and scroll bars are child widgets; without this loop they would keep
  // their default look inside a flat frame.
  if (!m_timer.isActive()) m_timer.start();
  // A list's button header and its scroll bars are taken with it.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    for (QHeaderView* header : area->findChildren<QHeaderView*>()) Subclass(header);
    for (QScrollBar* bar : area->findChildren<QScrollBar*>()) Subclass(bar);
  }
  widget->update();
  return true;
}

void CFlatControlManager::Unsubclass(QWidget* widget) {
  const auto found = m_painters.find(widget);
  if (found == m_painters.end()) return;
  // Disconnecting destroyed keeps the lambda from erasing a later entry for this address. update
  // repaints the widget without the frame.
  if (found->second->widget) {
    found->second->widget->removeEventFilter(this);
    QObject::disconnect(found->second->widget, &QObject::destroyed, this, nullptr);
    found->second->widget->update();
  }
  if (m_hot == widget) m_hot = nullptr;
  m_painters.erase(found);
  if (m_painters.empty()) m_timer.stop();
}

// A control that was taken, or was refused but is already taken, is not searched. Only refused
// widgets (plain frames, group boxes) are searched for controls.
void CFlatControlManager::takeChildren(QWidget* parent, QWidget* dialog) {
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child == nullptr) continue;
    // A dialog inside a dialog starts on its own.
    if (child->isWindow() || qobject_cast<QDialog*>(child) != nullptr) continue;
    if (Subclass(child)) continue;
    // A control that was not taken may hold controls (a frame, a group).
    Kind kind{};
    if (!KindOf(child, kind)) takeChildren(child, dialog);
  }
}

// A dialog is started once; m_dialogs works as a set and loses the dialog when it is destroyed.
void CFlatControlManager::StartDialog(QWidget* dialog) {
  if (dialog == nullptr || m_dialogs.count(dialog) != 0) return;
  takeChildren(dialog, dialog);
  m_dialogs[dialog] = dialog;
  QObject::connect(dialog, &QObject::destroyed, this, [this, dialog] { m_dialogs.erase(dialog); });
}

// Of the stored bits only kHot is kept; the small, focused and read-only bits are worked out again
// on each call from the widget's current state.
unsigned CFlatControlManager::currentState(const Painter& painter) const {
  const QWidget* w = painter.widget;
  if (w == nullptr) return 0;
  unsigned state = painter.state & kHot;
  // For example, a 21-pixel edit is small and gets a highlight inner ring, while a 40-pixel list
  // gets the lighter 3-D ring.
  if (w->height() < 30) state |= kSmall;
  const bool ownFocus = w->hasFocus();
  bool focused = false;
  // Check boxes, radios and tab bars never count as focused, so they keep the idle frame while
  // focused. A combo, date or spin box counts as focused when focus is on its inner line edit.
  switch (painter.kind) {
    case Kind::CheckBox:
    case Kind::Radio:
    case Kind::Tab: focused = false; break;
    case Kind::Combo:
    case Kind::DatePicker:
    case Kind::UpDown: focused = ownFocus || w->isAncestorOf(QApplication::focusWidget()); break;
    default: focused = ownFocus; break;
  }
  if (focused) state |= kFocused;
  if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
    if (edit->isReadOnly()) state |= kReadOnly;
  }
  return state;
}

void CFlatControlManager::redraw(Painter& painter) {
  if (painter.widget) painter.widget->update();
}

// Returns the header section or tab under the cursor, or -1 when the cursor is outside the widget
// or the widget has no items.
int CFlatControlManager::itemUnderCursor(const Painter& painter) const {
  const QWidget* w = painter.widget;
  if (w == nullptr) return -1;
  const QPoint at = w->mapFromGlobal(QCursor::pos());
  if (!w->rect().contains(at)) return -1;
  if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
    return header->logicalIndexAt(header->orientation() == Qt::Horizontal ? at.x() : at.y());
  }
  if (const auto* tabs = qobject_cast<const QTabBar*>(w)) return tabs->tabAt(at);
  return -1;
}

void CFlatControlManager::HoverTick() {
  // While a widget holds the mouse grab (during a drag or a pressed button), the hot mark stays
  // where it is.
  if (m_painters.empty() || QWidget::mouseGrabber() != nullptr) return;
  QWidget* under = QApplication::widgetAt(QCursor::pos());
  Painter* found = nullptr;
  if (under != nullptr) {
    auto it = m_painters.find(under);
    // The cursor is often over an inner part such as a scroll area's viewport, so the direct
    // parent is looked up as well. Parts deeper than one level are not matched.
    if (it == m_painters.end() && under->parentWidget() != nullptr) it = m_painters.find(under->parentWidget());
    if (it != m_painters.end()) found = it->second.get();
  }
  if (found != nullptr) {
    const bool itemHover = found->kind == Kind::Header || found->kind == Kind::Tab;
    const int item = itemHover ? itemUnderCursor(*found) : -1;
    // Redraws only on a change. Moving from header section 2 to section 3 changes hotItem and
    // redraws; moving within section 3 does not.
    const bool changed = m_hot != found->widget || (itemHover && item != found->hotItem);
    if (!changed) return;
    if (m_hot != nullptr && m_hot != found->widget) {
      const auto previous = m_painters.find(m_hot);
      if (previous != m_painters.end()) {
        previous->second->state &= ~kHot;
        redraw(*previous->second);
      }
    }
    found->state |= kHot;
    found->hotItem = item;
    m_hot = found->widget;
    redraw(*found);
    // A list lights up while the mouse is over its header.
    if (found->kind == Kind::Header) {
      const auto parent = m_painters.find(found->widget->parentWidget());
      if (parent != m_painters.end()) {
        parent->second->state |= kHot;
        redraw(*parent->second);
      }
    }
    return;
  }
  // The cursor is over no taken widget: the last hot one, and the list of a hot header, lose the
  // mark.
  if (m_hot != nullptr) {
    const auto previous = m_painters.find(m_hot);
    if (previous != m_painters.end()) {
      previous->second->state &= ~kHot;
      previous->second->hotItem = -1;
      redraw(*previous->second);
      if (previous->second->kind == Kind::Header) {
        const auto parent = m_painters.find(previous->second->widget->parentWidget());
        if (parent != m_painters.end()) {
          parent->second->state &= ~kHot;
          redraw(*parent->second);
        }
      }
    }
    m_hot = nullptr;
  }
}

// Draws only the frame lines, over what the control has already painted; the inside of the control
// is left as it is.
void CFlatControlManager::drawIdleFrame(const Painter& painter, QPainter& dc) const {
  const QWidget* w = painter.widget;
  const unsigned state = currentState(painter);
  const QRect r = w->rect();
  const bool enabled = w->isEnabled();
  // The standard frame: sunken outer ring, a light (or face) inner ring.
  auto standard = [&](const QRect& rect) {
    const bool flat = !enabled || (state & kReadOnly) != 0;
    // A disabled or read-only control gets a face-coloured inner ring, so it reads as flat.
    const QColor inner = flat ? face() : ((state & kSmall) != 0 ? highlight() : light());
    frame(dc, rect, shadow(), highlight(), inner, inner);
  };
  switch (painter.kind) {
    case Kind::Standard:
    case Kind::Edit: standard(r); break;
    case Kind::Combo: {
      standard(r);
      // The drop button sits inside the 2-pixel frame. With r 100 wide, inner.right() is 97, so
      // the button spans x 81 to 97 (17 pixels).
      const QRect inner = r.adjusted(2, 2, -2, -2);
      const QRect button(inner.right() - kButtonWidth + 1, inner.top(), kButtonWidth, inner.height());
      if (enabled) {
        raisedIdle(dc, button);
      } else {
        frame(dc, button, face(), face(), face(), face());
      }
      break;
    }
    case Kind::DatePicker:
    case Kind::UpDown: {
      standard(r);
      const QRect inner = r.adjusted(2, 2, -2, -2);
      const QRect arrows(inner.right() - kButtonWidth + 1, inner.top(), kButtonWidth, inner.height());
      // For an odd height the lower arrow gets the extra row: inner height 17 gives an up arrow of
      // 8 and a down arrow of 9, which starts at up.bottom() + 1.
      const QRect up(arrows.left(), arrows.top(), arrows.width(), arrows.height() / 2);
      const QRect down(arrows.left(), up.bottom() + 1, arrows.width(), arrows.height() - up.height());
      raisedIdle(dc, up);
      raisedIdle(dc, down);
      break;
    }
    case Kind::CheckBox: {
      QStyleOptionButton option;
      option.initFrom(w);
      const QRect box = w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w);
      // A 13x13 square is centred vertically in the style's indicator rectangle. A partly checked
      // box gets a highlight inner ring; a disabled box gets a face-coloured one.
      const QRect square(box.left(), box.top() + (box.height() - 13) / 2, 13, 13);
      const auto* check = qobject_cast<const QCheckBox*>(w);
      const QColor inner = check != nullptr && check->checkState() == Qt::PartiallyChecked ? highlight() : window();
      if (!enabled) {
        frame(dc, square, shadow(), highlight(), face(), face());
      } else {
        frame(dc, square, shadow(), highlight(), inner, inner);
      }
      break;
    }
    case Kind::Radio: {
      QStyleOptionButton option;
      option.initFrom(w);
      const QRect box = w->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, w);
      // A 12x12 circle one pixel in from the indicator. Antialiasing is off so the arcs stay
      // one-pixel lines, as the straight frames are.
      const QRect circle(box.left() + 1, box.top() + (box.height() - 12) / 2, 12, 12);
      const QColor x = enabled ? window() : face();
      const QColor y = enabled ? window() : highlight();
      dc.setRenderHint(QPainter::Antialiasing, false);
      // Arcs in sixteenths of a degree: upper left 45..225, lower right 225..405.
      dc.setPen(shadow());
      dc.drawArc(circle, 45 * 16, 180 * 16);
      dc.setPen(y);
      dc.drawArc(circle, 225 * 16, 180 * 16);
      const QRect inner = circle.adjusted(1, 1, -1, -1);
      dc.setPen(x);
      dc.drawArc(inner, 45 * 16, 180 * 16);
      dc.setPen(face());
      dc.drawArc(inner, 225 * 16, 180 * 16);
      break;
    }
    case Kind::PushButton: {
      const auto* button = qobject_cast<const QPushButton*>(w);
      const QColor c = shadow();
      const QColor d = face();
      const QColor e = face();
      // A checked button is drawn sunken. An enabled default button gets a dark outer outline
      // around a raised frame. Any other button is raised with a third face ring two pixels in.
      if (button != nullptr && button->isChecked()) {
        frame(dc, r, c, highlight(), e, d);
      } else if (button != nullptr && enabled && button->isDefault()) {
        edgeRect(dc, r, darkShadow(), darkShadow());
        frame(dc, r.adjusted(1, 1, -1, -1), highlight(), c, d, e);
      } else {
        frame(dc, r, highlight(), c, d, e);
        edgeRect(dc, r.adjusted(2, 2, -2, -2), face(), face());
      }
      break;
    }
    case Kind::ScrollBar: {
      for (const QStyle::SubControl part :
           {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarSlider}) {
        const QRect rect = subControl(w, QStyle::CC_ScrollBar, part);
        // The arrows are framed even when the bar is disabled; the slider is only framed when it
        // is enabled.
        if (rect.isValid() && (enabled || part != QStyle::SC_ScrollBarSlider)) raisedIdle(dc, rect);
      }
      break;
    }
    case Kind::Trackbar: {
      const QRect groove = subControl(w, QStyle::CC_Slider, QStyle::SC_SliderGroove);
      if (groove.isValid()) frame(dc, groove, shadow(), highlight(), face(), face());
      const QRect handle = subControl(w, QStyle::CC_Slider, QStyle::SC_SliderHandle);
      if (handle.isValid()) raisedIdle(dc, handle);
      break;
    }
    case Kind::Header: {
      const auto* header = qobject_cast<const QHeaderView*>(w);
      if (header == nullptr) break;
      int end = 0;
      // Sections are walked in visual order and hidden ones are skipped. Positions are relative to
      // the viewport, so a scrolled header frames its sections where they are shown.
      for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) continue;
        const int start = header->sectionViewportPosition(logical);
        const int size = header->sectionSize(logical);
        const QRect section = header->orientation() == Qt::Horizontal ? QRect(start, 0, size, r.height())
                                                                      : QRect(0, start, r.width(), size);
        if (logical == painter.hotItem && (state & kHot) != 0) {
          frame(dc, section, highlight(), darkShadow(), light(), shadow());
        } else {
          raisedIdle(dc, section);
        }
        end = std::max(end, start + size);
      }
      // Past the last section a horizontal header gets one raised blank block. For example,
      // sections ending at 250 in a 300-wide header frame x 250 to 299.
      if (header->orientation() == Qt::Horizontal && end < r.width()) {
        raisedIdle(dc, QRect(end, 0, r.width() - end, r.height()));
      }
      break;
    }
    case Kind::Tab: {
      const auto* tabs = qobject_cast<const QTabBar*>(w);
      if (tabs == nullptr) break;
      for (int i = 0; i < tabs->count(); ++i) {
        // The current tab is left as the control paints it.
        if (i == tabs->currentIndex()) continue;
        const QRect tab = tabs->tabRect(i);
        if (i == painter.hotItem && (state & kHot) != 0) {
          frame(dc, tab, highlight(), darkShadow(), light(), shadow());
        } else {
          frame(dc, tab, highlight(), shadow(), face(), face());
        }
      }
      break;
    }
  }
}

// Serves two roles: the filter on each taken widget (paint and redraw) and the application-wide
// filter that finds widgets to take.
bool CFlatControlManager::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  const auto found = m_painters.find(widget);
  if (found != m_painters.end()) {
    Painter& painter = *found->second;
    switch (event->type()) {
      case QEvent::Paint: {
        // The control paints itself first; its idle frame goes over it. A
        // hot or focused control keeps the look its own painting gives it.
        static_cast<QObject*>(widget)->event(event);
        // Calling event through QObject reaches the widget's own protected override. Returning
        // true stops the paint from being delivered to the widget a second time.
        const unsigned state = currentState(painter);
        if ((state & (kHot | kFocused)) == 0 || painter.kind == Kind::Header || painter.kind == Kind::Tab) {
          QPainter dc(widget);
          drawIdleFrame(painter, dc);
        }
        return true;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::EnabledChange:
      // The frame depends on focus, enabled state and size, so these events repaint the widget.
      case QEvent::Resize: redraw(painter); break;
      default: break;
    }
    return false;
  }
  // Dialog mode: a dialog's controls are taken when it is first shown, and
  // a control added to a started dialog when it is.
  if (m_nMode == 1) {
    // Only a top-level QDialog starts; other windows are never taken in this mode.
    if (event->type() == QEvent::Show && widget->isWindow() && qobject_cast<QDialog*>(widget) != nullptr) {
      StartDialog(widget);
    } else if (event->type() == QEvent::ChildPolished && m_dialogs.count(widget) != 0) {
      auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
      if (child != nullptr && !child->isWindow()) Subclass(child);
    }
  } else if (event->type() == QEvent::Polish && !widget->isWindow()) {
    // In global mode each non-window widget is offered as it is polished; KindOf decides which
    // ones are taken.
    Subclass(widget);
  }
  return false;
}
