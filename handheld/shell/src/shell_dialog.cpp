#include "pdashell/shell_dialog.h"

#include <QVBoxLayout>

#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/screen.h"

namespace platform {

namespace {
const char* const kStripName = "shellTitleStrip";
const char* const kMenuBarName = "shellMenuBar";
constexpr int kIdOk = 1;
}  // namespace

bool SHInitDialog(ResourceDialog* dialog, DWORD flags) {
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
  if (QWidget* form = dialog->Form()) form->setFixedSize(kScreenWidth, kWorkAreaHeight);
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

TitleStrip* DialogTitleStrip(const QWidget* dialog) { return directChild<TitleStrip>(dialog, kStripName); }

}  // namespace platform
