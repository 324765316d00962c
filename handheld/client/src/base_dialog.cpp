/*
 * Provides helpers and base classes for resource dialogs. Free functions connect a form's buttons
 * to a command target, set up list rows, wrap text at a pixel width, colour the form's texts and
 * move values between controls and variables in both directions. CClientDialog sends OK and Cancel
 * to OnOK and OnCancel and can post commands for later. CBaseDialog paints in button-face colours
 * with an optional shell menu bar, and CBaseMenuDialog paints in header colours and always sets up
 * a menu bar.
 */
#include "pdaclient/base_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>

#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/shell_dialog.h"
#include "platform/dialog_item.h"
#include "platform/messagebox.h"

// Every button with a non-zero id other than OK and Cancel calls target->OnCommand with its id
// when clicked. The dialog is each connection's context, so the connections end with the dialog.
// Without a form nothing is connected.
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

// Rows may take several lines; nothing is elided and no horizontal scroll bar appears, and rows
// are laid out again when the list resizes.
void WrapListRows(QListWidget* list) {
  if (!list) return;
  list->setWordWrap(true);
  list->setTextElideMode(Qt::ElideNone);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  // Rows of two lines are told apart by their shade.
  list->setAlternatingRowColors(true);
}

// One line per row, elided at the right; uniform item sizes let the list skip measuring each row.
void OneLineListRows(QListWidget* list) {
  if (!list) return;
  list->setWordWrap(false);
  list->setTextElideMode(Qt::ElideRight);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setUniformItemSizes(true);
}

QString LinesWithin(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  QString rest = text.trimmed();
  while (!rest.isEmpty()) {
    if (metrics.horizontalAdvance(rest) <= width) {
      lines << rest;
      break;
    }
    // The most characters that fit (at least one), then the last good break
    // among them.
    int fit = 1;
    while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
    int cut = fit;
    // Blanks are preferred; the punctuation marks are tried only if no blank was found.
    for (const QString& marks : {QStringLiteral(" "), QStringLiteral(".@-_")}) {
      // The search starts at the last character that fits and stops before index 0, so a mark at
      // the very start never gives an empty line; without a mark the line is cut at fit.
      int at = fit - 1;
      while (at > 0 && !marks.contains(rest[at])) --at;
      if (at > 0) {
        cut = at + 1;
        break;
      }
    }
    // Both parts are trimmed, so blanks at the cut appear on neither line.
    lines << rest.left(cut).trimmed();
    rest = rest.mid(cut).trimmed();
  }
  return lines.join(QLatin1Char('\n'));
}

// The dialog's palette takes both colours, and the form does not fill its own background, so the
// dialog's colour shows through it. Labels, group boxes, check boxes and radio buttons are given
// the colours directly; edits, combo boxes and push buttons keep their own.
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

// Saving writes 1 or 0; loading checks the box for any non-zero value. Without the control, value
// is left as it is.
void DDX_Check(platform::ResourceDialog* dialog, int id, platform::DWORD& value, bool bSave) {
  auto* box = dialog->GetDlgItemAs<QCheckBox>(id);
  if (!box) return;
  if (bSave) {
    value = box->isChecked() ? 1 : 0;
  } else {
    box->setChecked(value != 0);
  }
}

void DDX_CBIndex(platform::ResourceDialog* dialog, int id, int& index, bool bSave) {
  auto* box = dialog->GetDlgItemAs<QComboBox>(id);
  if (!box) return;
  if (bSave) {
    // With no selection (-1), the saved index keeps its old value.
    if (box->currentIndex() >= 0) index = box->currentIndex();
  } else {
    // An index outside the combo's range clears the selection.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
  }
}

void DDX_CBIndex(platform::ResourceDialog* dialog, int id, platform::DWORD& index, bool bSave) {
  // Values above INT32_MAX become -1: loading 0xFFFFFFFF shows no selection, and on saving only an
  // index of 0 or more is written back.
  int value = index > static_cast<platform::DWORD>(INT32_MAX) ? -1 : static_cast<int>(index);
  DDX_CBIndex(dialog, id, value, bSave);
  if (bSave && value >= 0) index = static_cast<platform::DWORD>(value);
}

// The index is a radio button's position among the group's child radio buttons, in findChildren
// order.
void DDX_Radio(platform::ResourceDialog* dialog, int groupId, int& index, bool bSave) {
  QWidget* group = dialog->GetDlgItem(groupId);
  if (!group) return;
  const QList<QRadioButton*> buttons = group->findChildren<QRadioButton*>();
  if (bSave) {
    // -1 if none is checked; if several are checked, the last one wins.
    index = -1;
    for (int i = 0; i < buttons.size(); ++i) {
      if (buttons[i]->isChecked()) index = i;
    }
    return;
  }
  for (int i = 0; i < buttons.size(); ++i) {
    // Auto-exclusive buttons cannot be unchecked one by one.
    buttons[i]->setAutoExclusive(false);
    // An index outside the range leaves every button unchecked.
    buttons[i]->setChecked(i == index);
    buttons[i]->setAutoExclusive(true);
  }
}

void ShowDlgItems(platform::ResourceDialog* dialog, std::initializer_list<int> ids, bool visible) {
  for (int id : ids) {
    // Ids that have no widget are skipped.
    if (QWidget* widget = dialog->GetDlgItem(id)) widget->setVisible(visible);
  }
}

void DDX_Text(platform::ResourceDialog* dialog, int id, std::u16string& text, bool bSave) {
  auto* edit = dialog->GetDlgItemAs<QLineEdit>(id);
  if (!edit) return;
  if (bSave) {
    text = edit->text().toStdU16String();
  } else {
    edit->setText(QString::fromStdU16String(text));
  }
}

CClientDialog::CClientDialog(platform::UINT templateId, QWidget* parent)
    : platform::ResourceDialog(templateId, parent) {
  setCursor(Qt::ArrowCursor);
  // Buttons that exist on the form at construction are connected to this dialog's OnCommand.
  ConnectDialogCommands(this, this);
}

// Only OK and Cancel are handled here; false means the id was not handled.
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

void CClientDialog::PostCommand(platform::UINT id) {
  // The zero timer runs the command on a later pass of the event loop, after the current handler
  // returns; the timer is tied to this dialog, so it is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this, id] { OnCommand(id); });
}

// Reports only OK and Cancel as handled, and leaves the state untouched.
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
  // Shell sizing only when m_bShell is set; the menu bar's commands come to this dialog.
  if (m_bShell) platform::SHInitDialog(this, platform::SHIDIF_SIZEDLG);
  if (platform::MenuBar* bar = platform::DialogMenuBar(this)) bar->SetCommandTarget(this);
  // Colouring after the base initialisation reaches the widgets the form has by then.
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
  // Unlike CBaseDialog, the shell set-up is unconditional, and the menu bar takes the header
  // colours.
  platform::SHInitDialog(this, platform::SHIDIF_SIZEDLG);
  if (platform::MenuBar* bar = platform::DialogMenuBar(this)) {
    bar->SetCommandTarget(this);
    bar->SetColours(platform::ColorFromColorRef(m_crHeaderBackground), platform::ColorFromColorRef(m_crHeaderText));
  }
  ColourDialogTexts(this, m_crHeaderBackground, m_crHeaderText);
  return true;
}

// Returns false if the dialog has no menu bar; otherwise returns whether the menu and tool bars
// loaded.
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
  // Fills the whole dialog with the header background on every paint.
  painter.fillRect(rect(), platform::ColorFromColorRef(m_crHeaderBackground));
}
