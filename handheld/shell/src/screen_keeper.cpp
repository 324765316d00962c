#include "pdashell/screen_keeper.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <vector>

#include "pdashell/screen.h"
#include "pdashell/screen_box.h"
#include "platform/machine.h"
#include "platform/system_fonts.h"

namespace platform {

namespace {

// A fitted menu's state: its scroll strips are found by name, the first
// entry shown and the entries' heights are properties of the menu.
const char* const kUpStrip = "menuScrollUp";
const char* const kDownStrip = "menuScrollDown";
const char* const kFirstEntry = "kvFirstEntry";
const char* const kEntryHeights = "kvEntryHeights";
const char* const kMenuFrame = "kvMenuFrame";
const char* const kMenuLimit = "kvMenuLimit";
constexpr int kStripHeight = 14;

QWidgetAction* strip(QMenu* menu, const char* name) {
  for (QAction* action : menu->actions()) {
    auto* widgetAction = qobject_cast<QWidgetAction*>(action);
    if (widgetAction && widgetAction->objectName() == QLatin1String(name)) return widgetAction;
  }
  return nullptr;
}

QWidgetAction* makeStrip(QMenu* menu, const char* name, const QString& arrow, int step) {
  auto* action = new QWidgetAction(menu);
  action->setObjectName(QString::fromLatin1(name));
  auto* button = new QToolButton(menu);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(arrow);
  button->setAutoRaise(true);
  button->setAutoRepeat(true);
  button->setFont(MakeSystemFont(u"Tahoma", 9));
  button->setFixedHeight(kStripHeight);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setFocusPolicy(Qt::NoFocus);
  QObject::connect(button, &QToolButton::clicked, menu, [menu, step] { ScrollMenu(menu, step); });
  action->setDefaultWidget(button);
  return action;
}

// The menu's own entries (not its scroll strips).
std::vector<QAction*> entriesOf(QMenu* menu) {
  std::vector<QAction*> entries;
  for (QAction* action : menu->actions()) {
    if (action != strip(menu, kUpStrip) && action != strip(menu, kDownStrip)) entries.push_back(action);
  }
  return entries;
}

// Shows the entries from `first` that fit between the strips.
void showWindow(QMenu* menu, int first) {
  const std::vector<QAction*> entries = entriesOf(menu);
  const QVariantList heights = menu->property(kEntryHeights).toList();
  const int count = static_cast<int>(std::min<size_t>(entries.size(), static_cast<size_t>(heights.size())));
  const int room = menu->property(kMenuLimit).toInt() - menu->property(kMenuFrame).toInt() - 2 * kStripHeight;
  first = std::clamp(first, 0, std::max(0, count - 1));
  int used = 0;
  int last = first;
  while (last < count && used + heights[last].toInt() <= room) used += heights[last++].toInt();
  // At the end, the window is filled from below.
  while (last == count && first > 0 && used + heights[first - 1].toInt() <= room) used += heights[--first].toInt();
  if (last == first && first < count) ++last;  // at least one entry, however tall
  for (int i = 0; i < count; ++i) entries[static_cast<size_t>(i)]->setVisible(i >= first && i < last);
  strip(menu, kUpStrip)->setEnabled(first > 0);
  strip(menu, kDownStrip)->setEnabled(last < count);
  if (QWidget* up = strip(menu, kUpStrip)->defaultWidget()) up->setEnabled(first > 0);
  if (QWidget* down = strip(menu, kDownStrip)->defaultWidget()) down->setEnabled(last < count);
  menu->setProperty(kFirstEntry, first);
  if (menu->isVisible()) menu->resize(menu->sizeHint());
}

void placeMenu(QMenu* menu, const QRect& screen) {
  FitMenuHeight(menu, MaxMenuHeight());
  QRect r(menu->pos(), menu->sizeHint().boundedTo(screen.size()));
  auto* parent = qobject_cast<QMenu*>(menu->parentWidget());
  const bool sub = parent && parent->isVisible();
  if (r.right() > screen.right()) {
    // A sub-menu opens to the left of its parent; with no room there either
    // it lies over the parent, above or below the entry that opened it, so
    // the stylus that opened it chooses nothing.
    if (!sub) {
      r.moveRight(screen.right());
    } else if (parent->geometry().left() - r.width() >= screen.left()) {
      r.moveRight(parent->geometry().left() - 1);
    } else {
      r.moveRight(screen.right());
      QRect entry = parent->activeAction() ? parent->actionGeometry(parent->activeAction()) : QRect();
      entry.moveTopLeft(parent->mapToGlobal(entry.topLeft()));
      if (entry.isValid()) {
        if (entry.bottom() + r.height() < screen.bottom()) {
          r.moveTop(entry.bottom() + 1);
        } else {
          r.moveBottom(entry.top() - 1);
        }
      }
    }
  }
  if (r.bottom() > screen.bottom()) {
    // A menu opens upwards from its point; a sub-menu moves up.
    if (sub) {
      r.moveBottom(screen.bottom());
    } else {
      r.moveBottom(r.top() - 1);
    }
  }
  if (r.top() < screen.top()) r.moveTop(screen.top());
  if (r.left() < screen.left()) r.moveLeft(screen.left());
  if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
  if (r.right() > screen.right()) r.moveRight(screen.right());
  menu->setGeometry(r);
}

// Where the screen lies on the host's display.
QPoint hostCorner() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().topLeft() : QPoint();
}

// Moves a window so that its client area (what lies within its frame)
// starts at `topLeft`.
void moveClientTo(QWidget* window, const QPoint& topLeft) {
  const QPoint offset = window->geometry().topLeft() - window->pos();
  if (window->geometry().topLeft() != topLeft) window->move(topLeft - offset);
}

void fitWindow(QWidget* window, const QRect& screen) {
  if (dynamic_cast<ScreenWindow*>(window)) {
    // The screen window is the screen: at the display's corner, frame and all.
    if (window->pos() != hostCorner()) window->move(hostCorner());
    return;
  }
  const QSize size = window->size().boundedTo(screen.size());
  if (size != window->size()) {
    window->setMinimumSize(window->minimumSize().boundedTo(size));
    window->resize(size);
  }
  QRect r(window->geometry().topLeft(), size);
  const Qt::WindowType type = window->windowType();
  if (type == Qt::Popup || type == Qt::ToolTip) {
    // A drop-down stays by its control, moved in.
    if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
    if (r.right() > screen.right()) r.moveRight(screen.right());
    if (r.top() < screen.top()) r.moveTop(screen.top());
    if (r.left() < screen.left()) r.moveLeft(screen.left());
  } else if (size == screen.size()) {
    r.moveTopLeft(screen.topLeft());
  } else {
    r.moveCenter(screen.center());
  }
  moveClientTo(window, r.topLeft());
}

class ScreenKeeper : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::ShowToParent) || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || ProcessMachine() != Machine::Handheld) return false;
    // A menu is fitted before it shows; every other window once it has
    // shown, after its own show has sized and placed it.
    const bool menu = qobject_cast<QMenu*>(widget) != nullptr;
    if ((type == QEvent::Show) == menu) FitWindowToScreen(widget);
    return false;
  }
};

QPointer<ScreenKeeper>& keeper() {
  static QPointer<ScreenKeeper> instance;
  return instance;
}

// The painting order of the grab: screen windows, dialogs, boxes, pop-ups;
// within each, a window after the windows it was opened from (a dialog of a
// dialog, a sub-menu after its parent), and the modal one last.
int layerOf(const QWidget* window) {
  int layer = 0;
  if (qobject_cast<const QMenu*>(window) || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) {
    layer = 3;
  } else if (dynamic_cast<const ScreenBox*>(window)) {
    layer = 2;
  } else if (qobject_cast<const QDialog*>(window)) {
    layer = 1;
  }
  int depth = 0;
  for (const QWidget* parent = window->parentWidget(); parent; parent = parent->parentWidget()) {
    if (parent->isWindow()) ++depth;
  }
  // The modal window in front of the others of its layer.
  if (window == QApplication::activeModalWidget()) depth += 50;
  return layer * 100 + depth;
}

}  // namespace

QRect HandheldScreenRect() {
  // The program's screen window is the screen.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && dynamic_cast<ScreenWindow*>(widget)) return widget->geometry();
  }
  return QRect(hostCorner(), QSize(kScreenWidth, kScreenHeight));
}

void KeepWindowsOnScreen() {
  if (keeper() || !QCoreApplication::instance()) return;
  keeper() = new ScreenKeeper(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(keeper());
  PresentBoxesOnScreen();
}

int MaxMenuHeight() { return kScreenHeight - kMenuBarHeight; }

void FitWindowToScreen(QWidget* window) {
  if (!window) return;
  const QRect screen = HandheldScreenRect();
  if (auto* menu = qobject_cast<QMenu*>(window)) {
    placeMenu(menu, screen);
  } else {
    fitWindow(window, screen);
  }
}

bool FitMenuHeight(QMenu* menu, int maxHeight) {
  if (!menu) return false;
  QWidgetAction* up = strip(menu, kUpStrip);
  QWidgetAction* down = strip(menu, kDownStrip);
  // Measured whole, without strips.
  if (up) up->setVisible(false);
  if (down) down->setVisible(false);
  const std::vector<QAction*> entries = entriesOf(menu);
  for (QAction* entry : entries) entry->setVisible(true);
  const int whole = menu->sizeHint().height();
  if (whole <= maxHeight || entries.empty()) {
    if (menu->isVisible()) menu->resize(menu->sizeHint());
    return false;
  }
  QVariantList heights;
  int sum = 0;
  for (QAction* entry : entries) {
    const int height = menu->actionGeometry(entry).height();
    heights.push_back(height);
    sum += height;
  }
  if (!up) {
    up = makeStrip(menu, kUpStrip, QStringLiteral("\u25B2"), -1);
    menu->insertAction(entries.front(), up);
  }
  if (!down) {
    down = makeStrip(menu, kDownStrip, QStringLiteral("\u25BC"), 1);
    menu->addAction(down);
  }
  up->setVisible(true);
  down->setVisible(true);
  menu->setProperty(kEntryHeights, heights);
  menu->setProperty(kMenuFrame, std::max(0, whole - sum));
  menu->setProperty(kMenuLimit, maxHeight);
  showWindow(menu, 0);
  return true;
}

bool ScrollMenu(QMenu* menu, int entries) {
  if (!menu || !strip(menu, kUpStrip) || !strip(menu, kUpStrip)->isVisible()) return false;
  const int first = menu->property(kFirstEntry).toInt();
  showWindow(menu, first + entries);
  return menu->property(kFirstEntry).toInt() != first;
}

QImage GrabHandheldScreen() {
  const QRect screen = HandheldScreenRect();
  QImage image(screen.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  std::vector<QWidget*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) windows.push_back(widget);
  }
  std::stable_sort(windows.begin(), windows.end(),
                   [](const QWidget* a, const QWidget* b) { return layerOf(a) < layerOf(b); });
  QPainter painter(&image);
  // Each window's client area at its place (its frame, where the host
  // draws one, is no part of the handheld's screen).
  for (QWidget* window : windows) window->render(&painter, window->geometry().topLeft() - screen.topLeft());
  return image;
}

}  // namespace platform
