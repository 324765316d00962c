#include "pdashell/shell_dialog.h"

#include <QApplication>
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

// The work area over the part of the screen the input panel leaves free:
// the form takes its height when its layout fits there, and scrolls
// otherwise; the field with the focus is scrolled into view.
void fitWorkArea(QScrollArea* area, bool panelUp) {
  area->setFixedHeight(panelUp ? kWorkAreaHeight - kInputPanelHeight : kWorkAreaHeight);
  if (QLayout* layout = area->parentWidget() ? area->parentWidget()->layout() : nullptr) layout->activate();
  QWidget* focus = QApplication::focusWidget();
  if (focus && area->widget() && area->widget()->isAncestorOf(focus)) area->ensureWidgetVisible(focus, 0, 4);
}

void holdFormInWorkArea(ResourceDialog* dialog, QVBoxLayout* layout, QWidget* form) {
  auto* area = new QScrollArea(dialog);
  area->setObjectName(QString::fromLatin1(kWorkAreaName));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setFixedWidth(kScreenWidth);
  // The dialog's own background shows through.
  area->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  const int index = layout->indexOf(form);
  layout->removeWidget(form);
  form->setMinimumSize(0, 0);
  form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  area->setWidget(form);
  layout->insertWidget(index, area);
  // What the raised panel covers stays empty below the area.
  layout->insertStretch(index + 1, 1);
  fitWorkArea(area, InputPanelState::Instance().IsUp());
  InputPanelState::Instance().Listen(area, [area](bool up) { fitWorkArea(area, up); });
  QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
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
