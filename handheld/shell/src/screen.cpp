/*
 * Builds the fixed-size handheld screen as a column with no margins: a title strip, the work area,
 * and the menu bar at the foot. The strip shows a title and an optional action button whose
 * callback the window supplies; SetExitCommand points it at a command for the target.
 * SetCommandTarget hands the same target to the menu bar.
 */
#include "pdashell/screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "pdashell/command_target.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/screen_keeper.h"
#include "platform/system_fonts.h"

namespace platform {


TitleStrip::TitleStrip(QWidget* parent) : QWidget(parent) {
  setFixedSize(kScreenWidth, kTitleStripHeight);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(kStripBackground));
  palette.setColor(QPalette::WindowText, QColor::fromRgb(kStripText));
  palette.setColor(QPalette::ButtonText, QColor::fromRgb(kStripText));
  setPalette(palette);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 0, 2, 0);
  m_title = new QLabel(this);
  m_title->setFont(MakeSystemFont(u"Tahoma", 13, true));
  m_title->setObjectName(QStringLiteral("title"));
  layout->addWidget(m_title, 1);
  m_button = new QToolButton(this);
  m_button->setObjectName(QStringLiteral("action"));
  m_button->setAutoRaise(true);
  m_button->setFont(MakeSystemFont(u"Tahoma", 12, true));
  m_button->setFixedHeight(kTitleStripHeight - 4);
  // Hidden until SetAction gives an action other than None.
  m_button->hide();
  layout->addWidget(m_button);
  QObject::connect(m_button, &QToolButton::clicked, this, [this] { TriggerAction(); });
}

void TitleStrip::SetTitle(const QString& title) { m_title->setText(title); }

QString TitleStrip::Title() const { return m_title->text(); }

// For None the button is hidden and the early return skips show(). The trigger is still stored,
// but TriggerAction refuses to run it.
void TitleStrip::SetAction(Action action, std::function<void()> trigger) {
  m_action = action;
  m_trigger = std::move(trigger);
  switch (action) {
    case Action::None:
      m_button->hide();
      return;
    case Action::Exit:
      m_button->setText(QStringLiteral("\u00D7"));
      m_button->setToolTip(QStringLiteral("Today"));
      break;
    case Action::Ok:
      m_button->setText(QStringLiteral("ok"));
      m_button->setToolTip(QString());
      break;
  }
  m_button->show();
}

// Returns whether anything ran; it is false for None or an empty trigger.
bool TitleStrip::TriggerAction() {
  if (m_action == Action::None || !m_trigger) return false;
  m_trigger();
  return true;
}

ScreenWindow::ScreenWindow(const std::string& className, QWidget* parent) : QWidget(parent) {
  setFixedSize(kScreenWidth, kScreenHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_strip = new TitleStrip(this);
  layout->addWidget(m_strip);
  m_workArea = new QWidget(this);
  m_workArea->setObjectName(QStringLiteral("workArea"));
  m_workArea->setFixedSize(kScreenWidth, kWorkAreaHeight);
  layout->addWidget(m_workArea);
  m_menuBar = new MenuBar(this);
  layout->addWidget(m_menuBar);
  // Owned by the window as a child and not kept in a field.
  new InputPanelOverlay(this);
  // Last, so that the entry is made for a complete window.
  m_window = new WidgetWindow(this, className);
  // Installs the screen keeper; it only does so once, so later windows return early.
  KeepWindowsOnScreen();
}

ScreenWindow::~ScreenWindow() = default;

void ScreenWindow::SetTitle(const QString& title) {
  m_strip->SetTitle(title);
  setWindowTitle(title);
}

void ScreenWindow::SetCommandTarget(CommandTarget* target) {
  m_target = target;
  m_menuBar->SetCommandTarget(target);
}

void ScreenWindow::SetExitCommand(UINT id) {
  m_exitCommand = id;
  // An id of 0 removes the exit button.
  if (id == 0) {
    m_strip->SetAction(TitleStrip::Action::None, {});
    return;
  }
  m_strip->SetAction(TitleStrip::Action::Exit, [this] {
    // m_target is read at tap time, so a target set after this call is still used.
    if (m_target && m_exitCommand) m_target->OnCommand(m_exitCommand);
  });
}

}  // namespace platform
