// The pdaclient login of the console, the run lists it loads and the
// handheld's contact categories.

#include "console/run_support.h"
#include "console_dlg.h"
#include "deskfoundation/com_helpers.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "platform/text.h"

namespace {

constexpr unsigned kTextLoggingIn = 361;

}  // namespace

std::string CConsoleDlg::BuildClientCommandLine(const SyncSession& s, std::string* error) {
  return ::BuildClientCommandLine(s, error);
}

int CConsoleDlg::StartGroupwareSession(int interactive) {
  PumpMessages();
  ShowWaitCursor();
  if (!m_gwSession.IsStarted() && m_gwSession.Start() == 0) {
    ShowArrowCursor();
    return 0;
  }
  // The start-up window says who is being logged in, and stands for the
  // login while it shows: the person who closes it gives the login up at
  // whatever moment (the password check among them), and the run whose start
  // waits for it with it, stopped as by the Stop button. Its close only hid
  // it, and the run went on to its end.
  m_bLoginClosed = false;
  m_pStartup->OnClosed([this] {
    m_bLoginClosed = true;
    if (!m_bStarting || !IsRunning()) return;
    platform::PostMessage(GetNotifyWindow(), platform::WM_COMMAND, ID_STOP_COMMAND, 0);
    PumpMessages();
  });
  m_pStartup->SetLine(126, LoadAppString(kTextLoggingIn) + "...");
  m_pStartup->SetLine(127, m_session.m_strLoginUserId);
  m_pStartup->ShowWindow(true);
  const bool loggedIn = LoginWithSettings(m_gwSession, m_session);
  if (loggedIn && !m_bLoginClosed) {
    m_session.m_bLoggedIn = 1;
    m_globals.m_nClientBuild = m_gwSession.GetBuildNumber();
    UpdateSyncButtons();
    fillGroupwareFacts();
    LoadFolderTree(m_gwSession.GetCurrentAccount());
    if (interactive != 0) OnSessionStarted();
  }
  m_pStartup->OnClosed({});
  m_pStartup->ShowWindow(false);
  if (!loggedIn || m_bLoginClosed) {
    if (loggedIn) giveUpLogin();
    ShowArrowCursor();
    return 0;
  }
  ShowArrowCursor();
  PumpMessages();
  return 1;
}

void CConsoleDlg::giveUpLogin() {
  // What the login loaded goes with it: nothing of the account stays.
  m_session.m_folderList.clear();
  m_session.m_bLoggedIn = 0;
  m_bListsReady = 0;
  m_gwSession.Logout();
  UpdateSyncButtons();
}

void CConsoleDlg::OnSessionStarted() {
  PumpMessages();
  ShowWaitCursor();
  if (CGWAccount* account = m_gwSession.GetCurrentAccount()) account->GetSpecialFolders();
  PumpMessages();
  LoadProxyHistory();
  PrepareRunLists();
  m_bListsReady = 1;
  ShowArrowCursor();
}

int CConsoleDlg::PrepareRunLists() {
  if (m_session.m_bLoggedIn == 0) return 1;
  CMapLists lists = MapLists();
  if (lists.LoadAddressBookMap() != 0) return 1;
  if (lists.LoadAddressBookFieldMap(0) != 0) return 1;
  return lists.LoadAddressMap() != 0 ? 1 : 0;
}

int CConsoleDlg::LoadFolderTree(CGWAccount* account) {
  return ::LoadFolderTree(m_session, m_globals.m_folderMap, account);
}

int CConsoleDlg::AddSubfolders(CGWFolder* folder) { return ::AddSubfolders(m_session, m_globals.m_folderMap, folder); }

int CConsoleDlg::LoadProxyHistory() {
  if (m_session.m_bLoggedIn == 0) return 1;
  CGWAccount* account = m_gwSession.GetLoggedInAccount();
  if (account == nullptr || account->IsProxied() != 0) return 0;
  CGWAddresses* history = m_gwSession.GetProxyHistory();
  if (history == nullptr) return 0;
  const CGWAccount* current = m_gwSession.GetCurrentAccount();
  const std::string owner =
      current != nullptr && current->GetOwnerAddress() != nullptr ? current->GetOwnerAddress()->GetEmailAddress() : "";
  for (int i = 1; i <= history->GetCount(); ++i) {
    auto address = std::make_unique<CGWAddress>();
    if (!history->GetItem(i, address.get())) continue;
    address->ReadEmailAddress();
    const std::string text = address->GetEmailAddress();
    if (platform::EqualsNoCase(text, owner)) continue;
    address->ReadNumber();
    bool known = false;
    for (const auto& user : m_users) known = known || platform::EqualsNoCase(user->GetEmailAddress(), text);
    if (!known) m_users.push_back(std::move(address));
  }
  return 0;
}

int CConsoleDlg::BuildRunAccounts() { return ::BuildRunAccounts(m_gwSession, m_session, m_runAccounts); }

void CConsoleDlg::ReadDeviceCategories() {
  // Off the window's thread; the panel takes them when they come.
  ReadHandheldSoon(true, [this](const HandheldRead& read) { ApplyCategories(read); });
}

void CConsoleDlg::ApplyCategories(const HandheldRead& read) {
  auto* books = static_cast<COptionsABAddressBooksPage*>(PanelByTemplate(10030));
  const bool shown = books != nullptr && books->HasWindow();
  if (shown) books->TakeRows();
  ApplyDeviceCategories(read, m_globals);
  // The categories reach the address-book map (paired as stored, the new
  // ones unpaired) and, when it is open, the Address Books panel.
  MapLists().MergeDeviceBooks();
  if (shown) books->Refill();
}
