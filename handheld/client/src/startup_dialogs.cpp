/*
 * Holds the dialogs shown at start-up: first-run setup, the password prompt and the about box,
 * plus the shared TrimmedText rule. First-run setup reads the mailbox directory and display name
 * from the registry, keeps OK enabled only while both fields have text, and in OnOK creates the
 * database folder before it writes both values back. The password prompt checks the typed text
 * against the user record it was given and closes only on a match. The about box fills three
 * labels from the settings record and the build date.
 */
#include "pdaclient/startup_dialogs.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdafoundation/file_functions.h"
#include "pdafoundation/language.h"
#include "pdafoundation/message_box.h"
#include "pdafoundation/registry_functions.h"
#include "pdafoundation/text_functions.h"
#include "platform/messagebox.h"

namespace {
constexpr int kDisplayName = 1035;
constexpr int kMailboxDirectory = 1025;
constexpr int kLogoButton = 1044;
constexpr int kPassword = 1030;
constexpr int kMasking = 1032;
constexpr int kAboutAccount = 1002;
constexpr int kAboutDate = 1000;
constexpr int kAboutAddress = 1001;

// A missing control reads as empty, which keeps OK disabled in updateOk.
QString lineText(const platform::ResourceDialog* dialog, int id) {
  auto* edit = dialog->GetDlgItemAs<QLineEdit>(id);
  return edit ? edit->text() : QString();
}
}  // namespace

// Text fields are trimmed by the same normalization the user record applies to start-up passwords.
std::u16string TrimmedText(const std::u16string& text) { return CDeviceUserRecord::NormalizeStartupPassword(text); }

CFirstRunSetupDlg::CFirstRunSetupDlg(QWidget* parent) : CBaseDialog(IDD_FIRST_RUN, parent) {}

CFirstRunSetupDlg::~CFirstRunSetupDlg() = default;

void CFirstRunSetupDlg::DoDataExchange(bool bSave) {
  CBaseDialog::DoDataExchange(bSave);
  auto* directory = GetDlgItemAs<QLineEdit>(kMailboxDirectory);
  if (bSave) {
    // Trimmed here, so the registry keeps the texts the client then uses:
    // a directory stored with a stray blank would not be found again.
    m_strDisplayName = TrimmedText(m_editDisplayName.GetText());
    if (directory) m_strMailboxDirectory = TrimmedText(directory->text().toStdU16String());
  } else {
    m_editDisplayName.SetText(m_strDisplayName);
    if (directory) directory->setText(QString::fromStdU16String(m_strMailboxDirectory));
  }
}

bool CFirstRunSetupDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  m_editDisplayName.Attach(GetDlgItem(kDisplayName));
  // The banner: the program's name in the header colours.
  m_button.m_crFace = CLIENT_HEADER_BACKGROUND;
  m_button.m_crActive = CLIENT_HEADER_TEXT;
  m_button.SetButton(kLogoButton, Form(), 0, 0, 0);
  m_button.setFocusPolicy(Qt::NoFocus);
  m_strMailboxDirectory = PdaRegReadString(kClientEnvironmentKey, kMailboxDirectoryValue);
  // An empty or missing registry value starts the field with the default directory.
  if (m_strMailboxDirectory.empty()) m_strMailboxDirectory = kDefaultMailboxDirectory;
  m_strDisplayName = PdaRegReadString(kClientEnvironmentKey, kDisplayNameValue);
  DoDataExchange(false);
  if (auto* name = GetDlgItemAs<QLineEdit>(kDisplayName)) {
    QObject::connect(name, &QLineEdit::textChanged, this, [this] { updateOk(); });
  }
  if (auto* directory = GetDlgItemAs<QLineEdit>(kMailboxDirectory)) {
    QObject::connect(directory, &QLineEdit::textChanged, this, [this] { updateOk(); });
    directory->installEventFilter(this);
  }
  // Sets OK for the values just loaded; after this the textChanged and focus-out hooks keep it
  // current.
  updateOk();
  return true;
}

bool CFirstRunSetupDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && watched == GetDlgItem(kMailboxDirectory)) updateOk();
  return CBaseDialog::eventFilter(watched, event);
}

void CFirstRunSetupDlg::updateOk() {
  if (auto* ok = GetDlgItemAs<QPushButton>(platform::IDOK)) {
    // Raw text is tested, so blanks alone enable OK; OnOK then trims, and a blank directory
    // becomes the default.
    ok->setEnabled(!lineText(this, kDisplayName).isEmpty() && !lineText(this, kMailboxDirectory).isEmpty());
  }
}

bool CFirstRunSetupDlg::OnCommand(platform::UINT id) {
  if (id == kLogoButton) return true;  // the picture button does nothing
  return CBaseDialog::OnCommand(id);
}

void CFirstRunSetupDlg::OnOK() {
  DoDataExchange(true);
  if (m_strMailboxDirectory.empty()) m_strMailboxDirectory = kDefaultMailboxDirectory;
  // A missing directory is only created after the user agrees; No leaves the dialog open.
  if (!PdaPathExists(m_strMailboxDirectory)) {
    const std::u16string question = PdaLoadString(IDS_DIRECTORY_MISSING) + u"\n\n" + m_strMailboxDirectory;
    if (PdaMessageBox(question, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) return;
  }
  const std::u16string database = PdaAddBackslash(m_strMailboxDirectory) + kDatabaseFolder;
  // The registry is written only once the database folder exists, so a failed creation stores
  // nothing.
  if (PdaCreateDirectoryPath(database, 0, 1) != 1) return;  // stays open
  PdaRegWriteString(kClientEnvironmentKey, kMailboxDirectoryValue, m_strMailboxDirectory, platform::HKEY_CURRENT_USER,
                    platform::REG_SZ, 1);
  PdaRegWriteString(kClientEnvironmentKey, kDisplayNameValue, m_strDisplayName, platform::HKEY_CURRENT_USER,
                    platform::REG_SZ, 1);
  CBaseDialog::OnOK();
}

CPasswordPromptDlg::CPasswordPromptDlg(CDeviceUserRecord* settings, QWidget* parent)
    : CBaseDialog(IDD_PASSWORD_PROMPT, parent), m_pSettings(settings) {}

CPasswordPromptDlg::~CPasswordPromptDlg() = default;

bool CPasswordPromptDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  m_editPassword.Attach(GetDlgItem(kPassword));
  if (QLineEdit* edit = m_editPassword.LineEdit()) {
    // The edit cannot take more characters than the record keeps for a start-up password.
    edit->setMaxLength(static_cast<int>(CDeviceUserRecord::STARTUP_PASSWORD_MAX_LENGTH));
    QObject::connect(edit, &QLineEdit::textChanged, this, [this] { updateOk(); });
  }
  // The prompt is a password field: what is typed is hidden until the user
  // switches the masking off here (the stored switch is the password
  // dialog's, and a record that never set it holds 0).
  m_bMasked = 1;
  if (auto* box = GetDlgItemAs<QCheckBox>(kMasking)) box->setChecked(m_bMasked != 0);
  if (QLineEdit* edit = m_editPassword.LineEdit()) {
    edit->setEchoMode(m_bMasked ? QLineEdit::Password : QLineEdit::Normal);
  }
  updateOk();
  return true;
}

void CPasswordPromptDlg::updateOk() {
  // Raw text, so blanks alone enable OK; OnOK then ignores them.
  if (auto* ok = GetDlgItemAs<QPushButton>(platform::IDOK)) ok->setEnabled(!m_editPassword.GetText().empty());
}

bool CPasswordPromptDlg::OnCommand(platform::UINT id) {
  if (id == kMasking) {
    // The typed text goes, and the edit masks as the switch now says.
    if (auto* box = GetDlgItemAs<QCheckBox>(kMasking)) m_bMasked = box->isChecked() ? 1 : 0;
    m_editPassword.SetText(std::u16string());
    if (QLineEdit* edit = m_editPassword.LineEdit()) {
      edit->setEchoMode(m_bMasked ? QLineEdit::Password : QLineEdit::Normal);
    }
    return true;
  }
  return CBaseDialog::OnCommand(id);
}

void CPasswordPromptDlg::OnOK() {
  // The record compares by the one rule (trimmed, at most 31 characters).
  const std::u16string typed = m_editPassword.GetText();
  // Text that normalizes to empty, such as only blanks, is ignored without a message and the field
  // is kept.
  if (CDeviceUserRecord::NormalizeStartupPassword(typed).empty()) return;
  // With no record, nothing matches, so the prompt can only be cancelled.
  const bool match = m_pSettings && m_pSettings->CheckStartupPassword(typed);
  if (!match) {
    PdaMessageBox(PdaLoadString(IDS_WRONG_PASSWORD), platform::MB_OK | platform::MB_ICONINFORMATION);
    m_editPassword.SetText(std::u16string());
    return;
  }
  // The typed text is not kept.
  m_editPassword.SetText(std::u16string());
  CBaseDialog::OnOK();
}

CClientAboutDlg::CClientAboutDlg(QWidget* parent) : CBaseDialog(IDD_ABOUT, parent) {}

bool CClientAboutDlg::OnInitDialog() {
  CBaseDialog::OnInitDialog();
  std::u16string account;
  std::u16string address;
  // Each level is checked, so without an app, database or record the labels are set to empty text.
  if (CClientApp* app = GetClientApp(); app && app->GetDatabase() && app->GetDatabase()->GetSettings()) {
    const CDeviceUserRecord* settings = app->GetDatabase()->GetSettings();
    account = settings->GetText(USER_TEXT_ACCOUNT);
    // The second account text is used only when the first is empty.
    if (account.empty()) account = settings->GetText(USER_TEXT_ACCOUNT_2);
    address = settings->GetText(USER_TEXT_ADDRESS);
  }
  auto set = [this](int id, const std::u16string& text) {
    if (auto* label = GetDlgItemAs<QLabel>(id)) label->setText(QString::fromStdU16String(text));
  };
  // Each starts as "$$$" in the template until filled.
  set(kAboutAccount, account);
  set(kAboutDate, ClientBuildDate());
  set(kAboutAddress, address);
  return true;
}
