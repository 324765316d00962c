// The groupware connection of a job, the account file, the owner check of the
// handheld mailbox and the account written into its settings record.

#include <cstdio>
#include <string>

#include "deskfoundation/com_helpers.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_session.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/user_store.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "syncengine/account_file.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

namespace {

// Texts of the language library.
constexpr platform::UINT kTextAccountFile = 1038;
constexpr platform::UINT kTextAccountFileUsed = 1040;
constexpr platform::UINT kTextAccountFileNotUsed = 1041;
constexpr platform::UINT kTextAccountNote = 1042;
constexpr platform::UINT kTextOwnerDiffers = 1358;
constexpr platform::UINT kTextNotSetUp = 1359;
constexpr platform::UINT kTextSyncAnyway = 1360;
constexpr platform::UINT kTextUserId = 3075;
constexpr platform::UINT kTextKeyRead = 4013;

// The build from which the client takes account-file keys.
constexpr int kAccountFileBuild = 2500;
// IsGroupwareRunning's client generation.
constexpr int kClientGeneration = 5;

// Strips only space characters from both ends. Text that is empty or all spaces gives an empty
// string, so " /ipa-x " becomes "/ipa-x".
std::string trimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Both owner helpers give an empty string when there is no account or it has no owner address.
std::string ownerName(CGWAccount* account) {
  return account && account->GetOwnerAddress() ? account->GetOwnerAddress()->GetDisplayName() : std::string();
}

std::string ownerAddress(CGWAccount* account) {
  return account && account->GetOwnerAddress() ? account->GetOwnerAddress()->GetEmailAddress() : std::string();
}

}  // namespace

// Holds m_lock for the whole connection. Returns 1 when logged in, and 0 otherwise. Every failure
// after the session check records its code in the session's m_nStatus. A missing groupware session
// or job returns 0 without setting a status.
int CSyncEngineApp::ConnectToGroupware() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  SyncSession* const s = m_pSession;
  LogHeader("Connect To pdaclient", true);
  if (!m_pGWSession || s == nullptr) return 0;
  // Puts the arrow cursor back and pumps messages before recording the status, so each failure
  // path leaves the interface responsive.
  auto fail = [&](uint32_t status) {
    ShowArrowCursor();
    DispatchMessages();
    s->m_nStatus = status;
    return 0;
  };
  if (!m_pGWSession->IsStarted() && m_pGWSession->Start(platform::TRUE, platform::TRUE) == 0) {
    return fail(SYNC_ERROR_SESSION);
  }
  // A stop ends a wait for another program's write lock on the post office
  // as it ends the handheld's calls: the write fails at once and the run
  // ends (it waited out the post office's busy time, Stop pressed).
  m_pGWSession->SetStopWord(m_shared.StopFlagWord(s->m_nInstance));

  DispatchMessages();
  ShowWaitCursor();
  // Switches are built in a fixed order and m_strLoginOther is appended without a separator, so it
  // must bring its own leading space. A cache path "C:\c", port 1677 and other " /x" give
  // "/ph-C:\c /ipp-1677 /x".
  std::string switches;
  if (!s->m_strLoginCachingPath.empty()) switches += " /ph-" + s->m_strLoginCachingPath;
  if (!s->m_strLoginIPAddress.empty()) switches += " /ipa-" + s->m_strLoginIPAddress;
  if (s->m_nLoginIPPort != 0) switches += " /ipp-" + std::to_string(s->m_nLoginIPPort);
  switches += s->m_strLoginOther;
  switches = trimSpaces(switches);

  // A local copy, so clearing it after an account file is read, or after the login, never touches
  // the session's stored password.
  SecretText password = s->m_strPassword;
  LogStep("Connect as UserID: " + s->m_strUserId, 0);
  // A desktop brought to this release without its client library (which
  // only "postoffice install" registers): the run calls none of the
  // library's entries it lacks, and says what that costs.
  if (m_pGWSession->IsEarlierLibrary()) {
    LogStep(m_pGWSession->EarlierLibraryText() +
                ". Until then a Stop does not end a wait for pdaclient's write lock, and an item taken back out of "
                "the trash on the handheld is not taken back in pdaclient",
            2);
  }
  // The account file is read only from build kAccountFileBuild on. When it loads, its credentials
  // are set on the session and the password is emptied for the login.
  if (m_pGWSession->GetBuildNumber() >= kAccountFileBuild && !s->m_strAccessFile.empty()) {
    LogStep(LoadAppString(kTextAccountFile) + ": " + s->m_strAccessFile, 2);
    if (ReadAccountFile(s->m_strAccessFile) == 0) {
      LogStep(LoadAppString(kTextAccountFileUsed), 4);
      password.clear();
    } else {
      LogStep(LoadAppString(kTextAccountFileNotUsed), 4);
    }
  }

  DispatchMessages();
  // Four login paths. With the client running: no user ID gives an empty Login, otherwise
  // MultiLogin. With the client not running: no user ID tries Login and then falls back to
  // MultiLogin, otherwise MultiLogin alone.
  const bool clientRunning = IsGroupwareRunning(kClientGeneration) != 0;
  const bool noUser = s->m_bNoUserId != 0;
  bool loggedIn = false;
  if (clientRunning && noUser) {
    loggedIn = m_pGWSession->Login("", "", "", 1, platform::TRUE) != nullptr;
  } else if (clientRunning) {
    loggedIn = m_pGWSession->MultiLogin(s->m_strUserId, switches, password, 0, platform::TRUE) != 0;
  } else if (noUser) {
    LogStep("Connect via Primary", 0);
    loggedIn = m_pGWSession->Login(s->m_strUserId, switches, password, 1, platform::TRUE) != nullptr;
    if (!loggedIn) {
      LogStep("Connect via Secondary", 1);
      loggedIn = m_pGWSession->MultiLogin(s->m_strUserId, switches, password, 1, platform::TRUE) != 0;
    }
  } else {
    LogStep("Connect via Secondary", 0);
    loggedIn = m_pGWSession->MultiLogin(s->m_strUserId, switches, password, 0, platform::TRUE) != 0;
  }
  password.clear();
  if (!loggedIn) return fail(SYNC_ERROR_LOGIN);

  // The proxy account opens only after a successful login; failing to open it ends the run with
  // SYNC_ERROR_PROXY.
  if (s->m_bProxyAccount) {
    LogStep("Proxy: " + s->m_strProxyAccount + "...", 2);
    if (m_pGWSession->OpenProxyAccount(s->m_strProxyAccount) == 0) return fail(SYNC_ERROR_PROXY);
  }

  CGWAccount* const account = m_pGWSession->GetCurrentAccount();
  LogStep("Account Name: " + ownerName(account), 2);
  LogStep("Account Email: " + ownerAddress(account), 2);
  char version[128];
  const unsigned long major = static_cast<unsigned long>(m_pGWSession->GetApiMajor());
  const unsigned long minor = static_cast<unsigned long>(m_pGWSession->GetApiMinor());
  const unsigned long build = static_cast<unsigned long>(m_pGWSession->GetBuildNumber());
  // API 8.0 with build 2500 logs "8.0  (2500)". A build of 0 shows the build string from the
  // registry instead, and snprintf cuts either text at 127 characters.
  if (build != 0) {
    std::snprintf(version, sizeof version, "%lu.%lu  (%lu)", major, minor, build);
  } else {
    const std::string registered =
        RegReadString(GW_CLIENT_KEY, GW_BUILD_VALUE, platform::FALSE, platform::HKEY_LOCAL_MACHINE);
    std::snprintf(version, sizeof version, "%lu.%lu  (%s)", major, minor, registered.c_str());
  }
  LogStep(std::string("API Version: ") + version, 2);

  DispatchMessages();
  ShowWaitCursor();
  if (account != nullptr) {
    account->GetSpecialFolders();
    account->GetTrash();
  }
  m_pMessageSync->ListGroupwareFolders();

  ShowArrowCursor();
  DispatchMessages();
  return 1;
}

// Returns 0 once the file loads, even when there is no session to receive the credentials. An
// empty path or any load status other than Ok returns 1.
platform::BYTE CSyncEngineApp::ReadAccountFile(const std::string& path) {
  if (path.empty()) return 1;
  AccountFile file;
  if (LoadAccountFile(path, file) != AccountFileStatus::Ok) return 1;
  if (m_pGWSession) m_pGWSession->SetCredentials(file.m_strUserId, file.m_strKey);
  // The key itself is never logged: only that one was read.
  LogStep(LoadAppString(kTextUserId) + ": " + file.m_strUserId, 4);
  LogStep(LoadAppString(kTextKeyRead), 4);
  if (!file.m_strNote.empty()) LogStep(LoadAppString(kTextAccountNote) + ": " + file.m_strNote, 4);
  return 0;
}

platform::BYTE CSyncEngineApp::CheckMailboxOwner() {
  CDeviceUserRecord* const settings = m_pDatabase ? m_pDatabase->GetSettings() : nullptr;
  if (settings == nullptr) return 1;
  // When neither owner-check flag is 1, the user is told the mailbox is not set up and the check
  // fails.
  if (settings->m_bOwnerCheck[0] != 1 && settings->m_bOwnerCheck[1] != 1) {
    Questions().Inform(EngineQuestion::MailboxNotSetUp, LoadAppString(kTextNotSetUp));
    return 1;
  }
  CGWAccount* const account = m_pGWSession ? m_pGWSession->GetCurrentAccount() : nullptr;
  const std::string address = ownerAddress(account);
  const std::string stored = platform::Utf16ToUtf8(settings->GetText(USER_TEXT_ADDRESS));
  if (!stored.empty() && !platform::EqualsNoCase(stored, address)) {
    const std::string question = LoadAppString(kTextOwnerDiffers) + "\n\n" + LoadAppString(kTextSyncAnyway) +
                                 "\n\npdaclient: " + address + "\nKestrovane Client: " + stored;
    if (!Questions().AskYesNo(EngineQuestion::MailboxOwner, question)) return 1;
  }
  // After a match or a Yes, the current owner's name and address overwrite the stored ones, even
  // when the account has none.
  settings->SetTextAnsi(ownerName(account), USER_TEXT_DISPLAY_NAME);
  settings->SetTextAnsi(address, USER_TEXT_ADDRESS);
  return 0;
}

// Returns 1 unless both the settings record and the current account exist. The root and mailbox
// keys are written only when those folders are found.
platform::BYTE CSyncEngineApp::WriteAccountToUserRecord(const platform::COleDateTime* stamp) {
  CUserStore* const store = m_pDatabase ? m_pDatabase->GetUserStore() : nullptr;
  CDeviceUserRecord* const settings = store ? store->GetSettings() : nullptr;
  CGWAccount* const account = m_pGWSession ? m_pGWSession->GetCurrentAccount() : nullptr;
  if (settings == nullptr || account == nullptr) return 1;
  settings->SetTextAnsi(ownerName(account), USER_TEXT_DISPLAY_NAME);
  settings->SetTextAnsi(ownerAddress(account), USER_TEXT_ADDRESS);
  settings->SetTextAnsi(account->GetAccountTextA(), USER_TEXT_ACCOUNT);
  settings->SetTextAnsi(account->GetAccountTextB(), USER_TEXT_ACCOUNT_2);
  settings->SetTextAnsi(std::to_string(account->GetAccountNumber()), USER_TEXT_ACCOUNT_NUMBER);
  if (CGWFolder* root = account->GetRootFolder()) settings->SetTextAnsi(root->GetFolderId(), USER_TEXT_ROOT_KEY);
  if (CGWFolder* mailbox = account->GetFolderOfType(1)) {
    settings->SetTextAnsi(mailbox->GetFolderId(), USER_TEXT_MAILBOX_KEY);
  }
  settings->m_nOptionWords[USER_OPTION_ENGINE_RUN_1] = -1;
  settings->m_nOptionWords[USER_OPTION_ENGINE_RUN_2] = -1;
  settings->m_bChanged = true;
  // A failed settings write returns 1 before m_dtLastSync is touched. After a successful write the
  // time is set and m_bChanged is raised again, so the time goes out with the next write.
  if (store->WriteSettings() != 0) return 1;
  // Written with the user store when the working copy is closed.
  settings->m_dtLastSync = stamp != nullptr ? *stamp : platform::COleDateTime::GetCurrentTime();
  settings->m_bChanged = true;
  return 0;
}
