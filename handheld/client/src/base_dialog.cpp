#include "pdaclient/base_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/shell_dialog.h"
#include "platform/dialog_item.h"
#include "platform/messagebox.h"

void ConnectDialogCommands(platform::ResourceDialog* dialog, platform::CommandTarget* target) {
  if (!dialog->Form()) return;
  for (QAbstractButton* button : dialog->Form()->findChildren<QAbstractButton*>()) {
    const auto id = static_cast<platform::UINT>(platform::DlgItemId(button));
    if (id == 0 || id == static_cast<platform::UINT>(platform::IDOK) ||
        id == static_cast<platform::UINT>(platform::IDCANCEL)) {
      continue;
    }
    QObject::connect(button, &QAbstractButton::clicked, dialog, [target, id] { target->OnCommand(id); });
  }
}

void ColourDialogTexts(platform::ResourceDialog* dialog, platform::COLORREF background, platform::COLORREF text) {
  if (!dialog->Form()) return;
  const QColor back = platform::ColorFromColorRef(background);
  const QColor fore = platform::ColorFromColorRef(text);
  QPalette palette = dialog->palette();
  palette.setColor(QPalette::Window, back);
  palette.setColor(QPalette::WindowText, fore);
  dialog->setPalette(palette);
  dialog->Form()->setAutoFillBackground(false);
  for (QWidget* widget : dialog->Form()->findChildren<QWidget*>()) {
    if (qobject_cast<QLabel*>(widget) || qobject_cast<QGroupBox*>(widget) || qobject_cast<QCheckBox*>(widget) ||
        qobject_cast<QRadioButton*>(widget)) {
      QPalette own = widget->palette();
      own.setColor(QPalette::WindowText, fore);
      own.setColor(QPalette::Window, back);
      widget->setPalette(own);
    }
  }
}

CClientDialog::CClientDialog(platform::UINT templateId, QWidget* parent)
    : platform::ResourceDialog(templateId, parent) {
  setCursor(Qt::ArrowCursor);
  ConnectDialogCommands(this, this);
}

bool CClientDialog::OnCommand(platform::UINT id) {
  if (id == static_cast<platform::UINT>(platform::IDOK)) {
    OnOK();
    return true;
  }
  if (id == static_cast<platform::UINT>(platform::IDCANCEL)) {
    OnCancel();
    return true;
  }
  return false;
}

bool CClientDialog::OnUpdateCommand(platform::UINT id, platform::CommandState&) {
  return id == static_cast<platform::UINT>(platform::IDOK) || id == static_cast<platform::UINT>(platform::IDCANCEL);
}

CBaseDialog::CBaseDialog(platform::UINT templateId, QWidget* parent)
    : CClientDialog(templateId, parent),
      m_crBackground(platform::GetSysColor(platform::COLOR_BTNFACE)),
      m_crText(platform::GetSysColor(platform::COLOR_BTNTEXT)) {}

CBaseDialog::~CBaseDialog() = default;

void CBaseDialog::DoDataExchange(bool) {}

bool CBaseDialog::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  if (m_bShell) platform::SHInitDialog(this, platform::SHIDIF_SIZEDLG);
  if (platform::MenuBar* bar = platform::DialogMenuBar(this)) bar->SetCommandTarget(this);
  ColourDialogTexts(this, m_crBackground, m_crText);
  return true;
}

void CBaseDialog::paintEvent(QPaintEvent*) {
  // The background is filled with the dialog's colour.
  QPainter painter(this);
  painter.fillRect(rect(), platform::ColorFromColorRef(m_crBackground));
}

CBaseMenuDialog::CBaseMenuDialog(platform::UINT templateId, QWidget* parent) : CClientDialog(templateId, parent) {}

CBaseMenuDialog::~CBaseMenuDialog() = default;

bool CBaseMenuDialog::OnInitDialog() {
  platform::ResourceDialog::OnInitDialog();
  platform::SHInitDialog(this, platform::SHIDIF_SIZEDLG);
  if (platform::MenuBar* bar = platform::DialogMenuBar(this)) {
    bar->SetCommandTarget(this);
    bar->SetColours(platform::ColorFromColorRef(m_crHeaderBackground), platform::ColorFromColorRef(m_crHeaderText));
  }
  ColourDialogTexts(this, m_crHeaderBackground, m_crHeaderText);
  return true;
}

bool CBaseMenuDialog::SetMenuBar(platform::UINT menuId, const std::vector<platform::UINT>& toolBars) {
  platform::SHInitDialog(this, platform::SHIDIF_SIZEDLG);
  platform::MenuBar* bar = platform::DialogMenuBar(this);
  if (!bar) return false;
  bar->SetCommandTarget(this);
  return bar->LoadContents(menuId, toolBars);
}

void CBaseMenuDialog::done(int result) {
  // The input panel goes down with the dialog.
  platform::SipShowIM(platform::SIPF_OFF);
  platform::ResourceDialog::done(result);
}

void CBaseMenuDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), platform::ColorFromColorRef(m_crHeaderBackground));
}
