#include "pdashell/shell_dialog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLayout>

#include <algorithm>
#include <QScrollArea>
#include <QVBoxLayout>

#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/screen.h"
#include "pdashell/screen_keeper.h"

namespace platform {

namespace {
const char* const kStripName = "shellTitleStrip";
const char* const kMenuBarName = "shellMenuBar";
const char* const kWorkAreaName = "shellWorkArea";
constexpr int kIdOk = 1;

// The work area: the form as wide as what the area shows of it (never
// wider: the screen has no room to scroll sideways), and as high as the area
// or, when its layout needs more, as its least height for that width (Qt's
// own resizing takes the preferred height of a form whose height depends on
// its width, and so scrolls forms that would fit).
class WorkArea : public QScrollArea {
 public:
  explicit WorkArea(QWidget* parent) : QScrollArea(parent) {}

  void Hold(QWidget* form) {
    setWidget(form);
    form->installEventFilter(this);
    fitForm();
  }

 protected:
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::Resize) fitForm();
    return QScrollArea::viewportEvent(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fitForm();
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  void fitForm() {
    QWidget* form = widget();
    if (!form) return;
    const int width = viewport()->width();
    int height = viewport()->height();
    if (QLayout* layout = form->layout()) {
      height = std::max(height, layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width)
                                                            : layout->totalMinimumSize().height());
    }
    if (form->size() != QSize(width, height)) form->resize(width, height);
  }
};

// The work area over the part of the screen the input panel leaves free:
// the form takes its height when its layout fits there, and scrolls
// otherwise; the field with the focus is scrolled into view when the panel
// rises.
void fitWorkArea(QScrollArea* area, bool panelUp) {
  area->setFixedHeight(panelUp ? kWorkAreaHeight - kInputPanelHeight : kWorkAreaHeight);
  if (QLayout* layout = area->parentWidget() ? area->parentWidget()->layout() : nullptr) layout->activate();
  QWidget* focus = QApplication::focusWidget();
  if (focus && area->widget() && area->widget()->isAncestorOf(focus)) area->ensureWidgetVisible(focus, 0, 4);
}

void holdFormInWorkArea(ResourceDialog* dialog, QVBoxLayout* layout, QWidget* form) {
  auto* area = new WorkArea(dialog);
  area->setObjectName(QString::fromLatin1(kWorkAreaName));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFixedWidth(kScreenWidth);
  // The dialog's own background shows through.
  area->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  const int index = layout->indexOf(form);
  layout->removeWidget(form);
  form->setMinimumSize(0, 0);
  form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Lists and text fields give way first, down to a few lines: what they
  // hold scrolls in them, while the rest of the form stays in view.
  for (QAbstractScrollArea* view : form->findChildren<QAbstractScrollArea*>()) {
    if (view->minimumHeight() == 0) view->setMinimumHeight(3 * view->fontMetrics().lineSpacing() + 2 * view->frameWidth());
  }
  area->Hold(form);
  layout->insertWidget(index, area);
  // What the raised panel covers stays empty below the area.
  layout->insertStretch(index + 1, 1);
  fitWorkArea(area, InputPanelState::Instance().IsUp());
  InputPanelState::Instance().Listen(area, [area](bool up) { fitWorkArea(area, up); });
  // While the panel is up the field being typed in is kept in view (with
  // the panel down the form opens at its top, whatever has the focus).
  QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
    if (!InputPanelState::Instance().IsUp()) return;
    if (now && area->widget() && area->widget()->isAncestorOf(now)) area->ensureWidgetVisible(now, 0, 4);
  });
}

}  // namespace

bool SHInitDialog(ResourceDialog* dialog, DWORD flags) {
  KeepWindowsOnScreen();
  if (!dialog || !(flags & SHIDIF_SIZEDLG)) return true;
  if (DialogTitleStrip(dialog)) return true;
  auto* layout = qobject_cast<QVBoxLayout*>(dialog->layout());
  if (!layout) {
    layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->setSpacing(0);
  auto* strip = new TitleStrip(dialog);
  strip->setObjectName(QString::fromLatin1(kStripName));
  strip->SetTitle(dialog->windowTitle());
  if (flags & SHIDIF_DONEBUTTON) {
    strip->SetAction(TitleStrip::Action::Ok, [dialog] { dialog->PressButton(kIdOk); });
  }
  layout->insertWidget(0, strip);
  if (QWidget* form = dialog->Form()) holdFormInWorkArea(dialog, layout, form);
  auto* bar = new MenuBar(dialog);
  bar->setObjectName(QString::fromLatin1(kMenuBarName));
  layout->addWidget(bar);
  dialog->setFixedSize(kScreenWidth, kScreenHeight);
  new InputPanelOverlay(dialog);
  // The strip follows the dialog's title.
  QObject::connect(dialog, &QWidget::windowTitleChanged, strip,
                   [strip](const QString& title) { strip->SetTitle(title); });
  return true;
}

// The shell's widget classes carry no meta-object of their own, so they are
// found by name and checked with dynamic_cast.
template <class T>
T* directChild(const QWidget* dialog, const char* name) {
  if (!dialog) return nullptr;
  return dynamic_cast<T*>(dialog->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly));
}

MenuBar* DialogMenuBar(const QWidget* dialog) { return directChild<MenuBar>(dialog, kMenuBarName); }

QScrollArea* DialogWorkArea(const QWidget* dialog) { return directChild<QScrollArea>(dialog, kWorkAreaName); }

TitleStrip* DialogTitleStrip(const QWidget* dialog) { return directChild<TitleStrip>(dialog, kStripName); }

}  // namespace platform
