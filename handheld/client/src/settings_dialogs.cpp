/*
 * Holds the options menu and the four settings dialogs it opens: general, default priority,
 * password and calendar. Each dialog reads the current user record through GetClientSettings in
 * OnInitDialog, shows it through DoDataExchange(false), and in OnOK reads the controls back with
 * DoDataExchange(true) and writes them into the record, setting m_bChanged. When there is no
 * record, the menu buttons are disabled and the dialogs open with their member defaults and save
 * nothing. The general dialog can also move the mailbox database to another directory, which it
 * reports to the menu through m_nMoved.
 */
#include "pdaclient/settings_dialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/startup_dialogs.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/file_functions.h"
#include "pdafoundation/language.h"
#include "pdafoundation/message_box.h"
#include "platform/messagebox.h"
#include "platform/text.h"

namespace {

// Options menu: buttons and their images.
constexpr int kGeneralButton = 1019;
constexpr int kPriorityButton = 1020;
constexpr int kPasswordButton = 1021;
constexpr int kCalendarButton = 1022;
constexpr platform::UINT IDB_GENERAL = 140;
constexpr platform::UINT IDB_PRIORITY = 141;
constexpr platform::UINT IDB_PASSWORD = 142;
constexpr platform::UINT IDB_CALENDAR = 143;
constexpr platform::WORD kImageOnly = IMAGE_BUTTON_CENTRE;
constexpr platform::DWORD kMenuButtonStyle = 5;

// General settings.
constexpr int kLogo = 1044;
constexpr int kDisplayName = 1021;
constexpr int kOpenSentItems = 1022;
constexpr int kGeneralOption = 1023;
constexpr int kMailboxDirectory = 1025;
constexpr int kAutoInputPanel = 1026;
constexpr platform::UINT IDS_MOVE_MAILBOX = 6001;
constexpr platform::UINT IDS_MAILBOX_MOVED = 6002;
constexpr platform::UINT IDS_MOVE_FAILED = 6011;

// Default priority and calendar settings.
constexpr int kPriorityList = 1028;
constexpr int kEndHour = 1036;
constexpr int kStartHour = 1037;
constexpr int kLengthList = 1029;
constexpr int kAlarms = 1025;
constexpr int kNameInAppointments = 1024;
constexpr int kSecondAlarm = 1026;
constexpr int kLeadList = 1028;
constexpr int kHours = 24;
// The alarm lead times offered in the lead list, in minutes; the list's index is the index into
// this array, and index 3 (15 minutes) is the fallback for anything not listed.
constexpr int kLeadChoices[] = {1, 5, 10, 15, 20, 30, 60};
constexpr int kDefaultLeadIndex = 3;
// The rounding margin added to the lead time's minutes before they are cut.
constexpr double kMinuteMargin = 5.787037e-6;

// Password.
constexpr int kNewPassword = 1030;
constexpr int kConfirmPassword = 1031;
constexpr int kMasking = 1032;
constexpr platform::UINT kRemovePassword = 3;
constexpr platform::UINT IDS_PASSWORD_HALF_FILLED = 6010;

// The text with each "%s" replaced by the next argument, in order.
std::u16string formatText(std::u16string text, std::initializer_list<std::u16string> arguments) {
  // from moves past each inserted argument, so an argument that itself contains "%s" is never
  // replaced; extra arguments are ignored, and any "%s" left without an argument stays as it is.
  size_t from = 0;
  for (const std::u16string& argument : arguments) {
    const size_t at = text.find(u"%s", from);
    if (at == std::u16string::npos) break;
    text.replace(at, 2, argument);
    from = at + argument.size();
  }
  return text;
}

// Sets or clears the given mask in bits and leaves every other bit untouched.
void setBit(platform::DWORD& bits, platform::DWORD bit, bool on) { bits = on ? bits | bit : bits & ~bit; }

}  // namespace

// Null when there is no application or no open database; the menu uses this to disable its
// buttons, and each dialog then skips loading and saving.
CDeviceUserRecord* GetClientSettings() {
  CClientApp* app = GetClientApp();
  return app && app->GetDatabase() ? app->GetDatabase()->GetSettings() : nullptr;
}

// ---- Options menu ---------------------------------------------------------------

COptionsMenuDlg::COptionsMenuDlg(QWidget* parent) : CBaseDialog(IDD_OPTIONS_MENU, parent) {}

COptionsMenuDlg::~COptionsMenuDlg() = default;

bool COptionsMenuDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  struct Button {
    CImageButton* button;
    int id;
    platform::UINT image;
  } buttons[] = {{&m_btnGeneral, kGeneralButton, IDB_GENERAL},
                 {&m_btnPriority, kPriorityButton, IDB_PRIORITY},
                 {&m_btnPassword, kPasswordButton, IDB_PASSWORD},
                 {&m_btnCalendar, kCalendarButton, IDB_CALENDAR}};
  // Each button is styled in the header colours, gets its image, and sends its own id to OnCommand
  // when clicked.
  for (const Button& entry : buttons) {
    entry.button->m_crFace = CLIENT_HEADER_BACKGROUND;
    entry.button->m_crActive = CLIENT_HEADER_TEXT;
    entry.button->SetButton(static_cast<platform::UINT>(entry.id), Form(), entry.image, kImageOnly, kMenuButtonStyle);
    const auto id = static_cast<platform::UINT>(entry.id);
    // id is captured by value, so each lambda keeps its own button's id after the loop moves on.
    QObject::connect(entry.button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
  }
  return true;
}

bool COptionsMenuDlg::OnCommand(platform::UINT id) {
  // Each button runs its dialog; the menu stays open.
  switch (id) {
    case kGeneralButton: {
      CGeneralSettingsDlg dialog(this);
      dialog.DoModal();
      // m_nMoved is 1 after a move and -1 after a failed one, so either outcome marks the database
      // as reopened for whoever opened the menu.
      if (dialog.m_nMoved != 0) m_bDatabaseReopened = true;
      return true;
    }
    case kPriorityButton: {
      CDefaultPriorityDlg dialog(this);
      dialog.DoModal();
      return true;
    }
    case kPasswordButton: {
      CSetPasswordDlg dialog(this);
      dialog.DoModal();
      return true;
    }
    case kCalendarButton: {
      CCalendarSettingsDlg dialog(this);
      dialog.DoModal();
      return true;
    }
    default:
      return CBaseDialog::OnCommand(id);
  }
}

bool COptionsMenuDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // Relies on the four button ids being the contiguous range 1019 to 1022.
  if (id >= kGeneralButton && id <= kCalendarButton) {
    state.enabled = GetClientSettings() != nullptr;
    return true;
  }
  return CBaseDialog::OnUpdateCommand(id, state);
}

// ---- General settings -------------------------------------------------------------

CGeneralSettingsDlg::CGeneralSettingsDlg(QWidget* parent) : CBaseDialog(IDD_GENERAL_SETTINGS, parent) {}

CGeneralSettingsDlg::~CGeneralSettingsDlg() = default;

bool CGeneralSettingsDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  m_btnLogo.m_crFace = CLIENT_HEADER_BACKGROUND;
  m_btnLogo.m_crActive = CLIENT_HEADER_TEXT;
  m_btnLogo.SetButton(kLogo, Form(), 0, 0, 0);
  // The picture takes no focus: the first field has it.
  m_btnLogo.setFocusPolicy(Qt::NoFocus);
  if (const CDeviceUserRecord* settings = GetClientSettings()) {
    m_strDisplayName = settings->GetText(USER_TEXT_DISPLAY_NAME);
    // Check boxes hold 1 or 0 here, whatever other bits m_dwOptions carries.
    m_bGeneralOption = (settings->m_dwOptions & USER_OPTION_BIT_GENERAL) ? 1 : 0;
    m_nOpenSentItems = settings->m_nOptionWords[USER_OPTION_OPEN_SENT_ITEMS];
    m_bAutoInputPanel = (settings->m_dwOptions & USER_OPTION_BIT_AUTO_INPUT_PANEL) ? 1 : 0;
  }
  if (const CClientApp* app = GetClientApp()) m_strMailboxDirectory = app->GetMailboxDirectory();
  // Controls must be filled before the edits are attached and the filter is installed.
  DoDataExchange(false);
  m_editName.Attach(GetDlgItem(kDisplayName));
  m_editDirectory.Attach(GetDlgItem(kMailboxDirectory));
  if (QWidget* directory = GetDlgItem(kMailboxDirectory)) directory->installEventFilter(this);
  return true;
}

void CGeneralSettingsDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Text(this, kDisplayName, m_strDisplayName, bSave);
  DDX_Text(this, kMailboxDirectory, m_strMailboxDirectory, bSave);
  DDX_Check(this, kGeneralOption, m_bGeneralOption, bSave);
  DDX_Radio(this, kOpenSentItems, m_nOpenSentItems, bSave);
  DDX_Check(this, kAutoInputPanel, m_bAutoInputPanel, bSave);
  if (bSave) {
    m_strDisplayName = TrimmedText(m_strDisplayName);
    m_strMailboxDirectory = TrimmedText(m_strMailboxDirectory);
    // A negative radio index becomes 0, so the first choice is stored rather than a negative word.
    m_nOpenSentItems = std::max(0, m_nOpenSentItems);
  }
}

bool CGeneralSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the directory empty puts the default directory into it.
  if (event->type() == QEvent::FocusOut && watched == GetDlgItem(kMailboxDirectory)) {
    auto* directory = GetDlgItemAs<QLineEdit>(kMailboxDirectory);
    // Text that is only blanks counts as empty, the same way OnOK trims before its own fallback.
    if (directory && directory->text().trimmed().isEmpty()) {
      directory->setText(QString::fromStdU16String(kDefaultMailboxDirectory));
    }
  }
  return CBaseDialog::eventFilter(watched, event);
}

bool CGeneralSettingsDlg::OnCommand(platform::UINT id) {
  if (id == kLogo) return true;  // the picture button does nothing
  return CBaseDialog::OnCommand(id);
}

void CGeneralSettingsDlg::OnOK() {
  DoDataExchange(true);
  if (CDeviceUserRecord* settings = GetClientSettings()) {
    settings->SetText(m_strDisplayName, USER_TEXT_DISPLAY_NAME);
    setBit(settings->m_dwOptions, USER_OPTION_BIT_GENERAL, m_bGeneralOption != 0);
    settings->m_nOptionWords[USER_OPTION_OPEN_SENT_ITEMS] = m_nOpenSentItems;
    setBit(settings->m_dwOptions, USER_OPTION_BIT_AUTO_INPUT_PANEL, m_bAutoInputPanel != 0);
    settings->m_bChanged = true;
  }
  // Applied even when there is no settings record, so the current session follows the check box.
  SetAutoInputPanel(m_bAutoInputPanel != 0);
  // The focus-out fill only runs if the field lost focus, so the fallback is repeated here on the
  // trimmed text.
  if (m_strMailboxDirectory.empty()) m_strMailboxDirectory = kDefaultMailboxDirectory;
  // Runs after the settings are written, so they are already in the record when the database is
  // moved.
  moveMailbox();
  CBaseDialog::OnOK();
}

void CGeneralSettingsDlg::moveMailbox() {
  CClientApp* app = GetClientApp();
  if (!app) return;
  // Trailing backslashes are stripped and case is ignored, so "\Mail\" and "\mail" count as the
  // same directory and nothing is moved.
  const std::u16string current = PdaRemoveBackslash(app->GetMailboxDirectory());
  const std::u16string wanted = PdaRemoveBackslash(m_strMailboxDirectory);
  if (platform::CompareNoCase(current, wanted) == 0) return;
  if (!PdaPathExists(wanted)) {
    const std::u16string question = PdaLoadString(IDS_DIRECTORY_MISSING) + u"\n\n" + wanted;
    if (PdaMessageBox(question, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) return;
  }
  // The database folder under the new directory must exist first; if it cannot be created, the
  // move is dropped without a message and m_nMoved stays 0.
  if (PdaCreateDirectoryPath(PdaAddBackslash(wanted) + kDatabaseFolder, 0, 1) != 1) return;
  // Yes moves the mailbox and the client goes on with the copy; No leaves
  // everything where it is, so nothing is lost either way.
  const std::u16string question = formatText(PdaLoadString(IDS_MOVE_MAILBOX), {current, wanted});
  if (PdaMessageBox(question, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) return;
  // 0 means moved; any other value is a failure, and a negative one also means the old database
  // could not be opened again.
  const int result = app->MoveMailboxDatabase(wanted);
  if (result == 0) {
    m_nMoved = 1;
    PdaMessageBox(formatText(PdaLoadString(IDS_MAILBOX_MOVED), {wanted}), platform::MB_OK | platform::MB_ICONINFORMATION);
    return;
  }
  m_nMoved = -1;
  PdaMessageBox(formatText(PdaLoadString(IDS_MOVE_FAILED), {current}), platform::MB_OK | platform::MB_ICONINFORMATION);
  // Not even the old database opens again: the program cannot go on.
  if (result < 0) platform::PostQuitMessage(0);
}

// ---- Default priority -------------------------------------------------------------

CDefaultPriorityDlg::CDefaultPriorityDlg(QWidget* parent) : CBaseDialog(IDD_DEFAULT_PRIORITY, parent) {}

bool CDefaultPriorityDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  if (const CDeviceUserRecord* settings = GetClientSettings()) {
    // The record stores the priority counting from 1 and the list counts from 0: a stored 2
    // selects the second entry.
    m_nPriority = settings->m_nOptionWords[USER_OPTION_PRIORITY] - 1;
  }
  DoDataExchange(false);
  return true;
}

void CDefaultPriorityDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_CBIndex(this, kPriorityList, m_nPriority, bSave);
}

void CDefaultPriorityDlg::OnOK() {
  DoDataExchange(true);
  CDeviceUserRecord* settings = GetClientSettings();
  // When nothing is selected (index -1), the stored priority is left as it was.
  if (settings && m_nPriority >= 0) {
    settings->m_nOptionWords[USER_OPTION_PRIORITY] = m_nPriority + 1;
    settings->m_bChanged = true;
  }
  CBaseDialog::OnOK();
}

// ---- Password ---------------------------------------------------------------------

CSetPasswordDlg::CSetPasswordDlg(QWidget* parent) : CBaseDialog(IDD_SET_PASSWORD, parent) {}

CSetPasswordDlg::~CSetPasswordDlg() = default;

bool CSetPasswordDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  m_editNew.Attach(GetDlgItem(kNewPassword));
  m_editConfirm.Attach(GetDlgItem(kConfirmPassword));
  for (CEditCtrl* edit : {&m_editNew, &m_editConfirm}) {
    // Both edits get the same length limit before anything can be typed.
    if (QLineEdit* line = edit->LineEdit()) line->setMaxLength(MAX_LENGTH);
  }
  if (const CDeviceUserRecord* settings = GetClientSettings()) {
    // A password is hidden while it is typed unless the user chose to see
    // it when setting the one there is: a first password starts hidden.
    m_bMasked = settings->m_nOptionWords[USER_OPTION_PASSWORD_CHOICE] != 0 || !settings->HasStartupPassword() ? 1 : 0;
  }
  DoDataExchange(false);
  return true;
}

void CSetPasswordDlg::applyMasking() {
  for (CEditCtrl* edit : {&m_editNew, &m_editConfirm}) {
    if (QLineEdit* line = edit->LineEdit()) line->setEchoMode(m_bMasked ? QLineEdit::Password : QLineEdit::Normal);
  }
}

void CSetPasswordDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_Check(this, kMasking, m_bMasked, bSave);
  // On load, the edits' echo mode follows the check box at once; on save, only the flag is read.
  if (!bSave) applyMasking();
}

bool CSetPasswordDlg::OnCommand(platform::UINT id) {
  if (id == kMasking) {
    // Reads only the masking check box, so a tap on it changes the echo mode without touching the
    // other controls.
    DDX_Check(this, kMasking, m_bMasked, true);
    applyMasking();
    return true;
  }
  if (id == kRemovePassword) {
    // No password from now on; the masking switch is kept.
    DoDataExchange(true);
    if (CDeviceUserRecord* settings = GetClientSettings()) {
      // The current masking choice is stored even though the password is removed.
      settings->m_nOptionWords[USER_OPTION_PASSWORD_CHOICE] = static_cast<int32_t>(m_bMasked);
      settings->ClearStartupPassword();
      settings->m_bChanged = true;
    }
    m_bSet = 0;
    EndDialog(platform::IDOK);
    return true;
  }
  return CBaseDialog::OnCommand(id);
}

bool CSetPasswordDlg::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  // Reports the remove and masking commands as handled without changing state, so they keep
  // whatever enabled flag it already holds.
  return id == kRemovePassword || id == kMasking || CBaseDialog::OnUpdateCommand(id, state);
}

void CSetPasswordDlg::OnOK() {
  DoDataExchange(true);
  // Both texts by the rule the start-up prompt compares with.
  const std::u16string first = CDeviceUserRecord::NormalizeStartupPassword(m_editNew.GetText());
  const std::u16string second = CDeviceUserRecord::NormalizeStartupPassword(m_editConfirm.GetText());
  // Both texts are normalized first, so texts that differ only in what normalization removes count
  // as matching.
  if (!first.empty() && !second.empty() && first != second) {
    PdaMessageBox(u"The passwords don't match", platform::MB_OK | platform::MB_ICONEXCLAMATION, 0,
                  u"pdaclient Error [D019]");
    return;
  }
  // One field filled and the other empty, e.g. "abc" and "": a message is shown and the dialog
  // stays open with the password unchanged.
  if (first.empty() != second.empty()) {
    // Half a change is no change: the password stays as it was.
    PdaMessageBox(PdaLoadString(IDS_PASSWORD_HALF_FILLED), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  CDeviceUserRecord* settings = GetClientSettings();
  if (settings) {
    if (first.empty()) {
      // Both empty: no password, no prompt at the next start.
      settings->ClearStartupPassword();
    } else if (settings->SetStartupPassword(first) != 0) {
      PdaMessageBox(u"Error: Unable to protect the password", platform::MB_OK | platform::MB_ICONINFORMATION);
      return;
    }
    settings->m_nOptionWords[USER_OPTION_PASSWORD_CHOICE] = static_cast<int32_t>(m_bMasked);
    settings->m_bChanged = true;
  }
  // m_bSet tells the caller whether a password is now set; it is also set when there is no
  // settings record.
  m_bSet = first.empty() ? 0 : 1;
  // The typed texts are not kept.
  m_editNew.SetText(std::u16string());
  m_editConfirm.SetText(std::u16string());
  CBaseDialog::OnOK();
}

// ---- Calendar settings ------------------------------------------------------------

CCalendarSettingsDlg::CCalendarSettingsDlg(QWidget* parent) : CBaseDialog(IDD_CALENDAR_SETTINGS, parent) {}

int CCalendarSettingsDlg::LeadIndexOf(const platform::COleDateTimeSpan& lead) {
  // The span is in days, so 1440 turns it into minutes: 0.0104166... days gives 15.0 minutes and
  // index 3.
  const double minutes = lead.GetTotalDays() * 1440.0 + kMinuteMargin;
  // Negative, huge or NaN spans fall back to the default index; the negated test also catches NaN,
  // which fails both comparisons.
  if (!(minutes >= 0.0 && minutes < 1e6)) return kDefaultLeadIndex;
  const int whole = static_cast<int>(minutes);
  for (int i = 0; i < static_cast<int>(std::size(kLeadChoices)); ++i) {
    if (kLeadChoices[i] == whole) return i;
  }
  // A lead not in the list, e.g. 7 minutes, shows as the default 15.
  return kDefaultLeadIndex;
}

int CCalendarSettingsDlg::LeadMinutes(int index) {
  // Out-of-range indexes, such as -1 for no selection, save the default 15 minutes.
  if (index < 0 || index >= static_cast<int>(std::size(kLeadChoices))) return kLeadChoices[kDefaultLeadIndex];
  return kLeadChoices[index];
}

int CCalendarSettingsDlg::HourIndexOf(const platform::COleDateTime& time) {
  // An invalid time gives -1, which selects nothing in the list.
  if (time.GetStatus() != platform::COleDateTime::valid) return -1;
  // Midnight is the last choice, 24:00 (which is stored as 00:00).
  const int index = time.GetHour() - 1 + (time.GetMinute() > 0 ? 1 : 0);
  return index < 0 ? index + kHours : index;
}

bool CCalendarSettingsDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  // The hours 1:00 to 24:00 in the handheld's time format.
  for (int id : {kEndHour, kStartHour}) {
    auto* box = GetDlgItemAs<QComboBox>(id);
    if (!box) continue;
    box->clear();
    for (int hour = 1; hour <= kHours; ++hour) {
      platform::COleDateTime time;
      // hour % 24 turns the last item, hour 24, into 0:00, formatted as midnight.
      time.SetTime(hour % kHours, 0, 0);
      box->addItem(QString::fromStdU16String(PdaFormatTime(time, 0)));
    }
  }
  if (const CDeviceUserRecord* settings = GetClientSettings()) {
    m_nLengthCode = settings->m_wAppointmentLength;
    m_bAlarms = (settings->m_dwOptions & USER_OPTION_BIT_ALARMS) ? 1 : 0;
    m_bNameInAppointments = settings->m_nOptionWords[USER_OPTION_APPOINTMENT_NAME] != 0 ? 1 : 0;
    m_bSecondAlarm = settings->m_nOptionWords[USER_OPTION_SECOND_ALARM] != 0 ? 1 : 0;
    // Each stored value becomes a list index through the helpers above, so a value not in a list
    // shows as a nearby or default choice.
    m_nLeadIndex = LeadIndexOf(settings->m_alarmLead);
    m_nStartHour = HourIndexOf(settings->m_dtWorkDayStart);
    m_nEndHour = HourIndexOf(settings->m_dtWorkDayEnd);
  }
  DoDataExchange(false);
  return true;
}

void CCalendarSettingsDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  DDX_CBIndex(this, kLengthList, m_nLengthCode, bSave);
  DDX_Check(this, kAlarms, m_bAlarms, bSave);
  DDX_Check(this, kNameInAppointments, m_bNameInAppointments, bSave);
  DDX_Check(this, kSecondAlarm, m_bSecondAlarm, bSave);
  DDX_CBIndex(this, kLeadList, m_nLeadIndex, bSave);
  DDX_CBIndex(this, kEndHour, m_nEndHour, bSave);
  DDX_CBIndex(this, kStartHour, m_nStartHour, bSave);
}

void CCalendarSettingsDlg::OnOK() {
  DoDataExchange(true);
  if (CDeviceUserRecord* settings = GetClientSettings()) {
    // The length list index is stored directly as the appointment length code.
    settings->m_wAppointmentLength = static_cast<platform::WORD>(m_nLengthCode);
    settings->m_nOptionWords[USER_OPTION_APPOINTMENT_NAME] = static_cast<int32_t>(m_bNameInAppointments);
    settings->m_nOptionWords[USER_OPTION_SECOND_ALARM] = static_cast<int32_t>(m_bSecondAlarm);
    // Whole hours on 1899-12-30; the choice is the hour - 1.
    settings->m_dtWorkDayStart.SetTime((m_nStartHour + 1) % kHours, 0, 0);
    // Index 23 gives (23+1) % 24 = 0, i.e. 00:00 for 24:00; an unselected list (-1) also gives
    // 0:00.
    settings->m_dtWorkDayEnd.SetTime((m_nEndHour + 1) % kHours, 0, 0);
    setBit(settings->m_dwOptions, USER_OPTION_BIT_ALARMS, m_bAlarms != 0);
    // The arguments are days, hours, minutes and seconds, so only the minutes are set.
    settings->m_alarmLead.SetDateTimeSpan(0, 0, LeadMinutes(m_nLeadIndex), 0);
    settings->m_bChanged = true;
  }
  CBaseDialog::OnOK();
}
