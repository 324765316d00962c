/*
 * Shows one mail, appointment, note or task read-only in a dialog, and also provides a small
 * properties dialog. CReadItemDlg copies the record's fields into its strings in OnInitDialog and
 * pushes them into the attached edit controls through DoDataExchange. LayOutFields shows or hides
 * controls by item kind and by the expand toggle. Commands such as delete, reply or accept are not
 * run here: the dialog stores the command and closes, for the frame to run on the item. OnOK
 * writes back only an appointment's show-as choice and a task's completed state.
 */
#include "pdaclient/read_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "mailboxdb/item_record.h"
#include "pdaclient/address_dialogs.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/compose_form.h"
#include "pdaclient/image_button.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/message_box.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "pdashell/shell_dialog.h"
#include "platform/byte_codec.h"
#include "platform/messagebox.h"

namespace {

// The text fields of template 138, in the order of CReadItemDlg::m_fields.
enum FieldIndex { kSender, kSentDate, kTo, kCC, kBC, kSubject, kPlace, kPriority, kStartDate, kEndDate, kStartTime, kEndTime };
// These ids follow FieldIndex entry by entry, and DoDataExchange's texts array follows the same
// order; a new field must be added to all three, together with the loop bound of 12.
constexpr int kFieldIds[12] = {1027, 1029, 1002, 1005, 1008, 1011, 1014, 1028, 1017, 1019, 1037, 1036};
constexpr int kMessage = 1012;
constexpr int kCompleted = 1022;
constexpr int kExpand = 1016;
// Label ids pair by position with kLabelTexts and with showHeaderLine's text array; a tapped label
// sends its own id as a command.
constexpr int kLabelIds[5] = {1003, 1001, 1004, 1007, 1010};
const char16_t* const kLabelTexts[5] = {u"From:", u"To:", u"CC:", u"BC:", u"Subject:"};

bool isSet(const ItemDate& date) {
  // A date counts as set only when it is present, valid and nonzero, so an empty stored date shows
  // as a blank field.
  return date && date->GetStatus() == platform::COleDateTime::valid && date->m_dt != 0.0;
}

// Commands the form hands to the frame for its item, after closing.
bool isFrameCommand(platform::UINT id) {
  switch (id) {
    case ID_ITEM_DELETE:
    case ID_ITEM_DELETE_OPTIONS:
    case ID_ITEM_ACCEPT:
    case ID_ITEM_DECLINE:
    case ID_ITEM_DECLINE_COMMENT:
    case ID_ITEM_REPLY:
    case ID_ITEM_FORWARD:
    case ID_ITEM_PRIVATE:
    case ID_ITEM_RESEND:
      return true;
    default:
      return false;
  }
}

}  // namespace

CReadItemDlg::CReadItemDlg(CMainFrame* frame, CItemRecord* item, QWidget* parent)
    : CBaseDialog(IDD_READ_ITEM, parent), m_pFrame(frame), m_pItem(item) {
  // The dialog uses the header colours, as its fields do.
  m_crBackground = CLIENT_HEADER_BACKGROUND;
  m_crText = CLIENT_HEADER_TEXT;
}

CReadItemDlg::~CReadItemDlg() = default;

std::u16string CReadItemDlg::Caption() const {
  // Any kind other than appointment, note or task is captioned as mail, so a task shows "Task
  // From: " followed by the sender name.
  const char16_t* word = u"Mail";
  switch (m_dwKind) {
    case ITEM_KIND_APPOINTMENT: word = u"Appointment"; break;
    case ITEM_KIND_NOTE: word = u"Note"; break;
    case ITEM_KIND_TASK: word = u"Task"; break;
    default: break;
  }
  return std::u16string(word) + u" From: " + m_strSender;
}

bool CReadItemDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  const bool sent = m_pItem && m_pItem->m_dwBoxType == ITEM_BOX_SENT;
  const bool appointment = m_pItem && m_pItem->m_dwKind == ITEM_KIND_APPOINTMENT;
  // Appointments get appointment menus, and items in the sent box get the sent variants of either
  // menu.
  platform::UINT menu = appointment ? (sent ? IDR_READ_SENT_APPOINTMENT : IDR_READ_APPOINTMENT)
                                    : (sent ? IDR_READ_SENT_ITEM : IDR_READ_ITEM);
  if (platform::MenuBar* bar = platform::DialogMenuBar(this)) {
    bar->SetColours(platform::ColorFromColorRef(CLIENT_HEADER_BACKGROUND), platform::ColorFromColorRef(CLIENT_HEADER_TEXT));
    bar->LoadContents(menu, {});
  }
  for (int i = 0; i < 12; ++i) {
    CMultiLineEditCtrl& field = m_fields[static_cast<size_t>(i)];
    field.m_nMenuId = IDM_EDIT_POPUP;
    // Every header field in the header colours, the dates and times as the
    // others: they are as read-only.
    field.m_crBackground = CLIENT_HEADER_BACKGROUND;
    field.m_crText = CLIENT_HEADER_TEXT;
    // The colours and menu id are set on every wrapper, but the limit and read-only state apply
    // only when the template has the control.
    if (field.Attach(GetDlgItem(kFieldIds[i]))) {
      // Shown whole: as long as the longest text of a record.
      field.SetLimit(platform::kMaxText16Units);
      field.SetReadOnly(true);
      if (QLineEdit* line = field.LineEdit()) line->setReadOnly(true);
      field.ApplyColours();
    }
  }
  m_editMessage.m_nMenuId = IDM_EDIT_POPUP;
  if (m_editMessage.Attach(GetDlgItem(kMessage))) {
    m_editMessage.SetReadOnly(true);
    if (QPlainTextEdit* text = m_editMessage.TextEdit()) text->setReadOnly(true);
  }
  // The input panel is switched off, since nothing on the form is editable.
  platform::SipShowIM(platform::SIPF_OFF);
  for (int i = 0; i < 5; ++i) {
    if (auto* label = GetDlgItemAs<QLabel>(kLabelIds[i])) {
      // Each label's tap is routed into OnCommand, which opens showHeaderLine for it.
      m_labels[static_cast<size_t>(i)].Attach(label, static_cast<platform::UINT>(kLabelIds[i]),
                                              [this](platform::UINT id) { OnCommand(id); });
    }
  }
  // With no record, every string stays empty and the form shows blank fields.
  if (m_pItem) {
    const CItemRecord& item = *m_pItem;
    m_dwKind = item.m_dwKind;
    // The sent date comes from the record's created date.
    if (isSet(item.m_dtCreated)) m_strSentDate = PdaFormatDate(*item.m_dtCreated, 0);
    m_strSender = item.m_strSenderName;
    CClientApp::FormatRecipientLists(&item.m_recipients, m_strTo, m_strCC, m_strBC);
    m_strMoreRecipients = MoreRecipientsText(item, false);
    m_strSubject = item.m_strSubject;
    m_strMessage = item.m_strMessage;
    // Only appointments carry place, times and show-as; notes carry a start date, and tasks a
    // start date, a due date, a priority and completion.
    if (m_dwKind == ITEM_KIND_APPOINTMENT) {
      m_strPlace = item.m_strPlace;
      if (isSet(item.m_dtStart)) {
        m_strStartDate = PdaFormatDate(*item.m_dtStart, 0);
        m_strStartTime = PdaFormatTime(*item.m_dtStart, 0);
      }
      if (isSet(item.m_dtEnd)) {
        m_strEndDate = PdaFormatDate(*item.m_dtEnd, 0);
        m_strEndTime = PdaFormatTime(*item.m_dtEnd, 0);
      }
      m_dwShowAs = item.m_dwShowAs;
    } else if (m_dwKind == ITEM_KIND_NOTE) {
      if (isSet(item.m_dtStart)) m_strStartDate = PdaFormatDate(*item.m_dtStart, 0);
    } else if (m_dwKind == ITEM_KIND_TASK) {
      if (isSet(item.m_dtStart)) m_strStartDate = PdaFormatDate(*item.m_dtStart, 0);
      if (isSet(item.m_dtEnd)) m_strEndDate = PdaFormatDate(*item.m_dtEnd, 0);
      m_strTaskPriority = FormatTaskPriority(item.m_strTaskLetter, item.m_dwTaskPriority);
      m_bCompleted = (item.m_dwStatus & ITEM_STATUS_COMPLETED) ? 1 : 0;
    }
  }
  // The caption needs m_dwKind and m_strSender, so it is set after the record is read.
  setWindowTitle(QString::fromStdU16String(Caption()));
  DoDataExchange(false);
  // LayOutFields reads m_dwKind, m_bExpanded and m_strMoreRecipients, so it runs after they are
  // filled.
  LayOutFields();
  // No text selected once the form shows.
  PostCommand(ID_EDIT_REMOVE_SELECTION);
  return true;
}

void CReadItemDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  // The completed box is the only control read back; with bSave true the function stops after it,
  // so the read-only text fields are never read.
  DDX_Check(this, kCompleted, m_bCompleted, bSave);
  if (bSave) return;
  const std::u16string* texts[12] = {&m_strSender,   &m_strSentDate, &m_strTo,        &m_strCC,
                                     &m_strBC,       &m_strSubject,  &m_strPlace,     &m_strTaskPriority,
                                     &m_strStartDate, &m_strEndDate, &m_strStartTime, &m_strEndTime};
  for (size_t i = 0; i < 12; ++i) {
    // Fields missing from the template are skipped.
    if (!m_fields[i].GetWidget()) continue;
    m_fields[i].SetText(*texts[i]);
    // A line longer than its field shows its beginning (the label's tap
    // shows it whole).
    if (QLineEdit* line = m_fields[i].LineEdit()) line->setCursorPosition(0);
  }
  if (m_editMessage.GetWidget()) m_editMessage.SetText(m_strMessage);
  if (auto* more = GetDlgItemAs<QLabel>(IDC_MORE_RECIPIENTS)) more->setText(QString::fromStdU16String(m_strMoreRecipients));
}

void CReadItemDlg::LayOutFields() {
  // Posted items hide the sender, sent date and To rows, including their labels.
  const bool posted = m_pItem && m_pItem->m_dwBoxType == ITEM_BOX_POSTED;
  const bool appointment = m_dwKind == ITEM_KIND_APPOINTMENT;
  const bool task = m_dwKind == ITEM_KIND_TASK;
  const bool note = m_dwKind == ITEM_KIND_NOTE;
  auto show = [this](std::initializer_list<int> ids, bool visible) { ShowDlgItems(this, ids, visible); };
  show({1003, 1027, 1029, 1001, 1002}, !posted);
  show({IDC_MORE_RECIPIENTS}, !posted && !m_strMoreRecipients.empty());
  // The CC and BC rows appear only when the form is expanded.
  show({1004, 1005, 1007, 1008}, !posted && m_bExpanded);
  show({1013, 1014}, appointment);
  // The start date always shows for appointments and tasks, and for notes only when expanded; the
  // start time shows only for appointments.
  const bool start = appointment || task || (note && m_bExpanded);
  show({1015, 1017}, start);
  show({1037}, start && appointment);
  // The end or due date shows only when expanded, and the end time only for appointments.
  const bool end = m_bExpanded && (appointment || task);
  show({1018, 1019}, end);
  show({1036}, end && appointment);
  if (auto* label = GetDlgItemAs<QLabel>(1018)) label->setText(task ? QStringLiteral("Due:") : QStringLiteral("End:"));
  // Priority and the completed box belong to tasks only.
  show({1020, 1028, kCompleted}, task);
  // The bitmap picks image 1 when expanded; if it cannot be set, the button shows a text character
  // chosen by m_bExpanded.
  if (auto* button = GetDlgItemAs<QPushButton>(kExpand); !SetButtonBitmap(button, IDB_HEADER_BUTTON, m_bExpanded ? 1 : 0)) {
    if (button) button->setText(QString(QChar(m_bExpanded ? 0x25B2 : 0x25BC)));
  }
}

CEditCtrl* CReadItemDlg::focusedEdit() {
  // Finds which of the dialog's edit wrappers owns the focused widget, so copy and selection
  // commands reach it; any other focus gives null.
  QWidget* focus = FocusedControl();
  if (!focus) return nullptr;
  if (m_editMessage.GetWidget() == focus) return &m_editMessage;
  for (auto& field : m_fields) {
    if (field.GetWidget() == focus) return &field;
  }
  return nullptr;
}

void CReadItemDlg::showHeaderLine(int label) {
  // Same order as kLabelIds and kLabelTexts: label 1004 is index 2 and shows m_strCC under "CC:".
  // An unknown id opens nothing.
  const std::u16string* texts[5] = {&m_strSender, &m_strTo, &m_strCC, &m_strBC, &m_strSubject};
  for (int i = 0; i < 5; ++i) {
    if (kLabelIds[i] != label) continue;
    CAddressEntryDlg dialog(this);
    dialog.m_bReadOnly = 1;
    dialog.m_strLabel = kLabelTexts[i];
    dialog.m_strText = *texts[i];
    dialog.DoModal();
    DoDataExchange(false);
  }
}

bool CReadItemDlg::OnCommand(platform::UINT id) {
  if (isFrameCommand(id)) {
    // The frame runs it on this form's item once the form is closed.
    m_nFrameCommand = id;
    // EndDialog is called directly with IDCANCEL instead of through OnOK, so OnOK's write-back is
    // skipped.
    EndDialog(platform::IDCANCEL);
    return true;
  }
  switch (id) {
    case ID_ITEM_PROPERTIES:
      if (m_pFrame && m_pItem) m_pFrame->RunItemCommand(ID_ITEM_PROPERTIES, m_pItem);
      return true;
    case ID_ITEM_COMPLETED:
    case kCompleted:
      // The checkbox has already toggled itself, so its state is read back; the menu command flips
      // the value instead.
      DoDataExchange(true);
      if (id == ID_ITEM_COMPLETED) m_bCompleted = m_bCompleted ? 0 : 1;
      // Only a change to completed runs the frame's command; unchecking just changes m_bCompleted,
      // which OnOK later writes into the status.
      if (m_bCompleted && m_pFrame && m_pItem) m_pFrame->RunItemCommand(ID_ITEM_COMPLETED, m_pItem);
      // Pushes the value, possibly flipped, back into the checkbox.
      DoDataExchange(false);
      return true;
    case 1003:
    case 1001:
    case 1004:
    case 1007:
    case 1010:
      showHeaderLine(static_cast<int>(id));
      return true;
    case kExpand:
      m_bExpanded = m_bExpanded ? 0 : 1;
      LayOutFields();
      return true;
    case ID_EDIT_COPY:
    case ID_EDIT_SELECT_TEXT:
    case ID_EDIT_REMOVE_SELECTION:
      // With no edit focused these commands do nothing, but they still count as handled.
      if (CEditCtrl* edit = focusedEdit()) edit->OnCommand(id);
      return true;
    default:
      break;
  }
  // Any id that ShowAsOfCommand maps to a non-negative value is a show-as choice; it is kept until
  // OnOK stores it on an appointment.
  if (const int showAs = ShowAsOfCommand(id); showAs >= 0) {
    m_dwShowAs = static_cast<platform::DWORD>(showAs);
    return true;
  }
  return CBaseDialog::OnCommand(id);
}

bool CReadItemDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // The state is reset to its default first, and the cases below only set what they decide.
  state = platform::CommandState{};
  const bool received = m_pItem && m_pItem->m_dwBoxType == ITEM_BOX_RECEIVED;
  switch (id) {
    case ID_ITEM_ACCEPT:
    case ID_ITEM_DECLINE:
    case ID_ITEM_DECLINE_COMMENT:
      // Accept and decline need a received item that is not mail.
      state.enabled = received && m_dwKind != ITEM_KIND_MAIL;
      return true;
    case ID_ITEM_REPLY:
      state.enabled = received;
      return true;
    case ID_ITEM_RESEND:
      state.enabled = m_pItem && m_pItem->m_dwBoxType == ITEM_BOX_SENT;
      return true;
    case ID_ITEM_COMPLETED:
      state.enabled = m_dwKind == ITEM_KIND_TASK;
      state.checked = m_bCompleted != 0;
      return true;
    case ID_EDIT_COPY:
    case ID_EDIT_SELECT_TEXT:
    case ID_EDIT_REMOVE_SELECTION:
      if (CEditCtrl* edit = focusedEdit()) return edit->OnUpdateCommand(id, state);
      state.enabled = false;
      return true;
    default:
      break;
  }
  // These ids are claimed as handled with the reset state left in place.
  if (isFrameCommand(id) || id == ID_ITEM_PROPERTIES || id == kCompleted || id == kExpand ||
      (id >= 1001 && id <= 1010)) {
    return true;
  }
  if (const int showAs = ShowAsOfCommand(id); showAs >= 0) {
    // Show-as choices are enabled only for appointments, and the current choice is checked.
    state.enabled = m_dwKind == ITEM_KIND_APPOINTMENT;
    state.checked = static_cast<int>(m_dwShowAs) == showAs;
    return true;
  }
  return CBaseDialog::OnUpdateCommand(id, state);
}

void CReadItemDlg::OnOK() {
  // Reads the completed box before writing anything back.
  DoDataExchange(true);
  if (m_pItem) {
    if (m_dwKind == ITEM_KIND_APPOINTMENT) m_pItem->m_dwShowAs = m_dwShowAs;
    if (m_dwKind == ITEM_KIND_TASK) {
      // Sets or clears only the completed bit and leaves the other status bits as they were.
      m_pItem->m_dwStatus =
          m_bCompleted ? (m_pItem->m_dwStatus | ITEM_STATUS_COMPLETED) : (m_pItem->m_dwStatus & ~ITEM_STATUS_COMPLETED);
    }
  }
  CBaseDialog::OnOK();
}

// ---- Item properties ----------------------------------------------------------------

CItemPropertiesDlg::CItemPropertiesDlg(QWidget* parent) : CBaseDialog(IDD_ITEM_PROPERTIES, parent) {}

bool CItemPropertiesDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  // Each text goes to the control at the same index in kControls: to a label if it is one,
  // otherwise to a line edit; controls of any other type are skipped.
  for (size_t i = 0; i < m_texts.size(); ++i) {
    if (auto* label = GetDlgItemAs<QLabel>(kControls[i])) {
      label->setText(QString::fromStdU16String(m_texts[i]));
    } else if (auto* line = GetDlgItemAs<QLineEdit>(kControls[i])) {
      line->setText(QString::fromStdU16String(m_texts[i]));
    }
  }
  return true;
}
