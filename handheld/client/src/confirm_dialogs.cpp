/*
 * Dialogs that confirm an action on an item: one takes a decline comment and a delete check box,
 * one offers delete choices as radio buttons, and two confirm a delete or a purge with only the
 * base's behaviour. Values move through DoDataExchange, from the members into the controls when
 * the dialog opens and back into the members on OK. OnOK can keep a dialog open: when the comment
 * is over its limit, or when no radio button is chosen.
 */
#include "pdaclient/confirm_dialogs.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "pdaclient/client_ids.h"
#include "pdaclient/text_choice_dialogs.h"
#include "platform/byte_codec.h"
#include "platform/messagebox.h"

namespace {
// Control ids inside the dialog templates; kDelete is both the check box and the command it sends
// when tapped.
constexpr int kComment = 1037;
constexpr int kDelete = 4022;
constexpr int kChoices = 1041;
}  // namespace

// ---- Decline with a comment -------------------------------------------------------

CAcceptDeclineDlg::CAcceptDeclineDlg(QWidget* parent) : CBaseDialog(IDD_ACCEPT_DECLINE, parent) {}

CAcceptDeclineDlg::~CAcceptDeclineDlg() = default;

bool CAcceptDeclineDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  // An editable comment with the edits' tap-and-hold menu.
  m_editComment.m_nMenuId = IDM_EDIT_POPUP;
  // Attach must come before SetLimit and DoDataExchange(false): the limit only reaches a one-line
  // edit, and SetText only marks the text as given, once a widget is attached.
  m_editComment.Attach(GetDlgItem(kComment));
  m_editComment.SetLimit(platform::kMaxText16Units);
  m_editComment.SetReadOnly(false);
  DoDataExchange(false);
  return true;
}

// bSave true copies the check box and the comment into m_bDelete and m_strComment; false shows the
// members in the controls.
void CAcceptDeclineDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Check(this, kDelete, m_bDelete, bSave);
  if (bSave) {
    m_strComment = m_editComment.GetText();
  } else {
    m_editComment.SetText(m_strComment);
  }
}

bool CAcceptDeclineDlg::OnCommand(platform::UINT id) {
  if (id == kDelete) return true;  // the check box keeps its own state
  if (id == ID_QUICK_TEXT) {
    // The chosen text takes the place of the comment's selection, undoably.
    CQuickTextDlg picker(this);
    if (picker.DoModal() == platform::IDOK) {
      if (QPlainTextEdit* edit = m_editComment.TextEdit()) {
        // insertPlainText replaces the selection and goes onto the edit's own undo stack.
        edit->insertPlainText(QString::fromStdU16String(picker.m_strText));
      } else if (m_editComment.LineEdit()) {
        m_editComment.LineEdit()->insert(QString::fromStdU16String(picker.m_strText));
      }
    }
    return true;
  }
  return CBaseDialog::OnCommand(id);
}

bool CAcceptDeclineDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // Claims both commands so the base never handles them; the state is left as the caller passed
  // it.
  return id == ID_QUICK_TEXT || id == kDelete || CBaseDialog::OnUpdateCommand(id, state);
}

void CAcceptDeclineDlg::OnOK() {
  // Saving comes first, so m_strComment and m_bDelete hold the new values even when the dialog
  // stays open.
  DoDataExchange(true);
  // On too long a comment, TextFits shows how much to cut and gives the edit focus; the dialog
  // stays open.
  if (!m_editComment.TextFits()) return;
  CBaseDialog::OnOK();
}

// ---- Delete options ---------------------------------------------------------------

CDeleteOptionsDlg::CDeleteOptionsDlg(QWidget* parent) : CBaseDialog(IDD_DELETE_OPTIONS, parent) {}

bool CDeleteOptionsDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  DoDataExchange(false);
  return true;
}

void CDeleteOptionsDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  // m_nChoice is the index of the chosen button in the group starting at kChoices, or negative
  // when none is chosen.
  DDX_Radio(this, kChoices, m_nChoice, bSave);
}

void CDeleteOptionsDlg::OnOK() {
  DoDataExchange(true);
  if (m_nChoice < 0) return;  // no choice made: nothing to confirm
  CBaseDialog::OnOK();
}

// ---- Confirmations ----------------------------------------------------------------

CConfirmDeleteDlg::CConfirmDeleteDlg(QWidget* parent) : CBaseDialog(IDD_CONFIRM_DELETE, parent) {}

// A plain confirmation: OK and Cancel come from CBaseDialog.
CConfirmPurgeDlg::CConfirmPurgeDlg(QWidget* parent) : CBaseDialog(IDD_CONFIRM_PURGE, parent) {}
