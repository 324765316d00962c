/*
 * Holds the quick-text picker, its one-line editor and the reply options dialog. The picker fills
 * a single-selection list from QuickTexts, lets the user add, edit and delete entries through
 * CQuickTextEditDlg, and returns the chosen entry in m_strText. Added or edited texts stay in the
 * list widget only; QuickTexts itself is a constant list. Reply options exchange one check box and
 * one radio group.
 */
#include "pdaclient/text_choice_dialogs.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "platform/messagebox.h"

namespace {

constexpr int kList = 1013;
constexpr platform::UINT kAdd = 5;
constexpr platform::UINT kEdit = 3;
constexpr platform::UINT kDelete = 4022;
constexpr int kText = 1033;
constexpr int kIncludeText = 4024;
constexpr int kRecipients = 1040;

}  // namespace

// Built once on first call and shared by every caller.
const std::vector<std::u16string>& QuickTexts() {
  static const std::vector<std::u16string> texts = {
      u"Sincerely,",
      u"Regards,",
      u"Thank you,",
      u"I am on vacation right now.",
      u"I am out of the office right now.",
      u"You can reach me at ",
      u"I'll get back to you when I return.",
      u"I'll call you when I get back.",
      u"You need to try Zelvo Kestrovane for pdaclient!",
  };
  return texts;
}

// ---- Quick text -------------------------------------------------------------------

CQuickTextDlg::CQuickTextDlg(QWidget* parent) : CBaseDialog(IDD_QUICK_TEXT, parent) {}

bool CQuickTextDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  auto* list = GetDlgItemAs<QListWidget>(kList);
  if (list) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const std::u16string& text : QuickTexts()) list->addItem(QString::fromStdU16String(text));
    // The first entry starts selected, so OK, Edit and Delete are enabled at once.
    list->setCurrentRow(0);
    QObject::connect(list, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // A double tap on an entry chooses it.
    QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
  }
  updateButtons();
  return true;
}

int CQuickTextDlg::selectedRow() const {
  auto* list = GetDlgItemAs<QListWidget>(kList);
  if (!list) return -1;
  const QList<QListWidgetItem*> selected = list->selectedItems();
  // Single selection means at most one item, and -1 means none.
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

void CQuickTextDlg::updateButtons() {
  // Edit, delete and OK need a selected entry.
  const bool any = selectedRow() >= 0;
  for (platform::UINT id : {kEdit, kDelete, static_cast<platform::UINT>(platform::IDOK)}) {
    if (auto* button = GetDlgItemAs<QPushButton>(static_cast<int>(id))) button->setEnabled(any);
  }
}

void CQuickTextDlg::selectText(const std::u16string& text) {
  auto* list = GetDlgItemAs<QListWidget>(kList);
  if (!list) return;
  const QString wanted = QString::fromStdU16String(text);
  int row = -1;
  // The first exact match wins; the loop stops as soon as row is found.
  for (int i = 0; i < list->count() && row < 0; ++i) {
    if (list->item(i)->text() == wanted) row = i;
  }
  // A text not yet listed is appended, so adding an existing text selects it instead of
  // duplicating it.
  if (row < 0) {
    list->addItem(wanted);
    row = list->count() - 1;
  }
  list->setCurrentRow(row);
}

bool CQuickTextDlg::OnCommand(platform::UINT id) {
  auto* list = GetDlgItemAs<QListWidget>(kList);
  switch (id) {
    case kAdd: {
      CQuickTextEditDlg editor(std::u16string(), this);
      if (editor.DoModal() == platform::IDOK) selectText(editor.m_strText);
      updateButtons();
      return true;
    }
    case kEdit: {
      const int row = selectedRow();
      if (row < 0 || !list) return true;
      // The editor starts with the selected entry's text.
      CQuickTextEditDlg editor(list->item(row)->text().toStdU16String(), this);
      if (editor.DoModal() == platform::IDOK) {
        // The old entry is removed before selectText, so an edit that matches another entry leaves
        // just that one, selected; a cancelled edit changes nothing.
        delete list->takeItem(row);
        selectText(editor.m_strText);
      }
      updateButtons();
      return true;
    }
    case kDelete: {
      const int row = selectedRow();
      if (row < 0 || !list) return true;
      delete list->takeItem(row);
      // The entry now at that place, or the last one.
      if (list->count() > 0) list->setCurrentRow(std::min(row, list->count() - 1));
      updateButtons();
      return true;
    }
    default:
      return CBaseDialog::OnCommand(id);
  }
}

bool CQuickTextDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // Add is always available and leaves state unchanged.
  if (id == kAdd) return true;
  if (id == kEdit || id == kDelete) {
    state.enabled = selectedRow() >= 0;
    return true;
  }
  return CBaseDialog::OnUpdateCommand(id, state);
}

void CQuickTextDlg::OnOK() {
  const int row = selectedRow();
  if (row < 0) return;  // nothing chosen: OK does nothing
  // A selected row implies the list exists, so the pointer is not null here.
  m_strText = GetDlgItemAs<QListWidget>(kList)->item(row)->text().toStdU16String();
  CBaseDialog::OnOK();
}

// ---- Quick text editor ------------------------------------------------------------

CQuickTextEditDlg::CQuickTextEditDlg(std::u16string text, QWidget* parent)
    : CBaseDialog(IDD_QUICK_TEXT_EDIT, parent), m_strText(std::move(text)) {}

bool CQuickTextEditDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  DoDataExchange(false);
  m_editText.Attach(GetDlgItem(kText));
  if (auto* edit = GetDlgItemAs<QLineEdit>(kText)) {
    QObject::connect(edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
    edit->setFocus();
  }
  updateOk();
  return true;
}

void CQuickTextEditDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Text(this, kText, m_strText, bSave);
}

void CQuickTextEditDlg::updateOk() {
  auto* edit = GetDlgItemAs<QLineEdit>(kText);
  // OK is enabled only while the edit holds text, and disabled if the edit is missing.
  if (auto* ok = GetDlgItemAs<QPushButton>(platform::IDOK)) ok->setEnabled(edit && !edit->text().isEmpty());
}

void CQuickTextEditDlg::OnOK() {
  DoDataExchange(true);
  // Checked again, so an empty text never closes the editor with OK.
  if (m_strText.empty()) return;
  CBaseDialog::OnOK();
}

// ---- Reply options ----------------------------------------------------------------

CReplyOptionsDlg::CReplyOptionsDlg(QWidget* parent) : CBaseDialog(IDD_REPLY_OPTIONS, parent) {}

bool CReplyOptionsDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  DoDataExchange(false);
  return true;
}

void CReplyOptionsDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Check(this, kIncludeText, m_bIncludeText, bSave);
  DDX_Radio(this, kRecipients, m_nRecipients, bSave);
  // A negative radio index becomes 0, the first recipients choice.
  if (bSave) m_nRecipients = std::max(0, m_nRecipients);
}

void CReplyOptionsDlg::OnOK() {
  DoDataExchange(true);
  CBaseDialog::OnOK();
}
