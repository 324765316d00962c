// The pdaclient login of the console, the run lists it loads and the
// handheld's contact categories.

#include <vector>

#include "console_dlg.h"
#include "deskfoundation/com_helpers.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "platform/file.h"
#include "platform/text.h"
#include "remote_call.h"

namespace {

constexpr const char16_t* kContactBridge = u"contactbridge";
constexpr const char16_t* kPutCategoryFile = u"PutContactCategoryFile";
constexpr const char* kDeviceCategoryFile = "\\Temp\\ZVGW{2}.DB";
constexpr const char* kCategoryFileName = "ZVGW{2}.DB";
// The reply of a status export: a u32, 0 when it succeeded.
constexpr size_t kStatusReplySize = 4;
// A category file larger than this is not a category file.
constexpr uint64_t kMaxCategoryFile = 16u * 1024u * 1024u;

// One switch with its value; a value with a blank is quoted, so the client
// reads it as one argument. A value with a quotation mark cannot be given.
bool appendSwitch(std::string& line, const char* name, const std::string& value, std::string* error) {
  if (value.find('"') != std::string::npos) {
    if (error != nullptr) *error = std::string("Error: The login setting for ") + name + " contains a quotation mark.";
    return false;
  }
  line += " ";
  line += name;
  line += value.find_first_of(" \t") == std::string::npos ? value : "\"" + value + "\"";
  return true;
}

std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string CConsoleDlg::BuildClientCommandLine(const SyncSession& s, std::string* error) {
  std::string line;
  if (!s.m_strLoginCachingPath.empty() && !appendSwitch(line, "/pc-", s.m_strLoginCachingPath, error)) return {};
  if (!s.m_strLoginIPAddress.empty() && !appendSwitch(line, "/ipa-", s.m_strLoginIPAddress, error)) return {};
  if (s.m_nLoginIPPort != 0) line += " /ipp-" + std::to_string(s.m_nLoginIPPort);
  // The further switches are the user's own command-line text.
  if (!s.m_strLoginOther.empty()) line += " " + s.m_strLoginOther;
  return trimBlanks(line);
}

int CConsoleDlg::StartGroupwareSession(int interactive) {
  PumpMessages();
  ShowWaitCursor();
  if (!m_gwSession.IsStarted() && m_gwSession.Start() == 0) {
    ShowArrowCursor();
    return 0;
  }
  std::string error;
  const std::string commandLine = BuildClientCommandLine(m_session, &error);
  if (!error.empty()) {
    ShowArrowCursor();
    ShowMessageBox(error, MB_ICONINFORMATION_STYLE);
    return 0;
  }
  const std::string& user = m_session.m_strLoginUserId;
  const std::string& password = m_session.m_strLoginPassword.str();
  bool loggedIn = false;
  if (!IsGroupwareRunning(6)) {
    loggedIn = m_gwSession.Login(user, commandLine, password, 0, platform::TRUE) != nullptr;
  } else if (user.empty()) {
    loggedIn = m_gwSession.Login("", "", "", 1, platform::TRUE) != nullptr;
  } else {
    loggedIn = m_gwSession.MultiLogin(user, commandLine, password, 0, platform::TRUE) != 0;
  }
  if (!loggedIn) {
    ShowArrowCursor();
    return 0;
  }
  m_session.m_bLoggedIn = 1;
  m_globals.m_nClientBuild = m_gwSession.GetBuildNumber();
  UpdateSyncButtons();
  LoadFolderTree(m_gwSession.GetCurrentAccount());
  if (interactive != 0) OnSessionStarted();
  ShowArrowCursor();
  PumpMessages();
  return 1;
}

void CConsoleDlg::OnSessionStarted() {
  PumpMessages();
  ShowWaitCursor();
  if (CGWAccount* account = m_gwSession.GetCurrentAccount()) {
    account->GetCalendarFolder();
    account->GetCabinetFolder();
    account->GetMailboxFolder();
    account->GetWorkInProgressFolder();
    account->GetFolderType8();
    account->GetFolderType13();
    account->GetSentItemsFolder();
  }
  PumpMessages();
  LoadProxyHistory();
  PrepareRunLists();
  m_bListsReady = 1;
  fillGroupwareFacts();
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
  if (m_session.m_bLoggedIn == 0 || account == nullptr) return 1;
  m_session.m_folderList.clear();
  CGWFolder* root = account->GetRootFolder();
  if (root == nullptr) return 1;
  auto entry = std::make_unique<FolderEntry>(root->GetName(), root->GetType(),
                                             m_globals.m_folderMap.count(root->GetFolderId()) != 0 ? 1 : 0,
                                             root->GetFolderId(), "", 0);
  entry->SetFolder(root, platform::TRUE);
  m_session.m_folderList.push_back(std::move(entry));
  return AddSubfolders(root);
}

int CConsoleDlg::AddSubfolders(CGWFolder* folder) {
  if (folder == nullptr || !folder->GetSubfolders() || folder->GetSubfolderCollection() == nullptr) return 1;
  CGWFolders& subfolders = *folder->GetSubfolderCollection();
  for (int i = 1; i <= subfolders.GetCount(); ++i) {
    auto sub = std::make_unique<CGWFolder>();
    if (!subfolders.GetItem(i, sub.get(), platform::TRUE)) return 1;
    int count = 0;
    if (sub->GetSubfolders() && sub->GetSubfolderCollection() != nullptr) count = sub->GetSubfolderCollection()->GetCount();
    CGWFolder* raw = sub.get();
    auto entry = std::make_unique<FolderEntry>(raw->GetName(), raw->GetType(),
                                               m_globals.m_folderMap.count(raw->GetFolderId()) != 0 ? 1 : 0,
                                               raw->GetFolderId(), folder->GetFolderId(), count);
    entry->SetFolder(sub.release(), platform::FALSE);
    m_session.m_folderList.push_back(std::move(entry));
    if (count > 0 && AddSubfolders(raw) != 0) return 1;
  }
  return 0;
}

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

int CConsoleDlg::BuildRunAccounts() {
  PumpMessages();
  ShowWaitCursor();
  m_runAccounts.clear();
  CGWAccount* loggedIn = m_gwSession.GetLoggedInAccount();
  CGWAccount* current = m_gwSession.GetCurrentAccount();
  auto account = std::make_unique<SyncAccount>();
  if (loggedIn != nullptr && loggedIn->GetOwnerAddress() != nullptr) {
    account->m_strDisplayName = loggedIn->GetOwnerAddress()->GetDisplayName();
    account->m_strUserId = loggedIn->GetOwnerAddress()->GetEmailAddress();
  }
  account->m_nSelected = 1;
  m_runAccounts.push_back(std::move(account));
  const CGWAddress* currentOwner = current != nullptr ? current->GetOwnerAddress() : nullptr;
  if (current != nullptr && current == m_gwSession.GetProxyAccount()) {
    m_session.m_bProxyAccount = 1;
    m_session.m_strProxyAccount = currentOwner != nullptr ? currentOwner->GetEmailAddress() : "";
    m_session.m_strProxyDisplayName = currentOwner != nullptr ? currentOwner->GetDisplayName() : "";
  } else {
    m_session.m_bProxyAccount = 0;
    const bool proxyOfLoggedIn = current != nullptr && loggedIn != nullptr && loggedIn->GetProxyAccount() == current;
    m_session.m_strProxyAccount = proxyOfLoggedIn && currentOwner != nullptr ? currentOwner->GetEmailAddress() : "";
    m_session.m_strProxyDisplayName = proxyOfLoggedIn && currentOwner != nullptr ? currentOwner->GetDisplayName() : "";
  }
  ShowArrowCursor();
  PumpMessages();
  return 0;
}

void CConsoleDlg::ReadDeviceCategories() {
  PumpMessages();
  ShowWaitCursor();
  std::vector<uint8_t> reply;
  const bool called = InvokeStream(kContactBridge, kPutCategoryFile, {}, kStatusReplySize, reply);
  if (!called || reply.size() != kStatusReplySize || reply[0] != 0 || reply[1] != 0 || reply[2] != 0 || reply[3] != 0) {
    ShowArrowCursor();
    return;
  }
  const std::string folder = AddBackslash(AddBackslash(m_session.m_strBasePath) + m_session.m_strLastDeviceId);
  std::string message;
  if (!CreateDirectoryPath(folder, platform::FALSE, platform::TRUE)) {
    message = "Error: Unable to read device contacts [A107]";
  } else if (!DeviceFileExists(kDeviceCategoryFile)) {
    message = "Error: Unable to read device contacts [A106].";
  } else {
    const std::string copy = folder + kCategoryFileName;
    if (CopyDeviceFileToDesktop(kDeviceCategoryFile, copy) != 0) {
      message = "Error: Unable to read device contacts [A108]";
    } else {
      platform::File file;
      uint64_t length = 0;
      if (file.Open(copy, platform::File::OpenMode::ReadOnlyShared) && file.GetLength(length) &&
          length <= kMaxCategoryFile) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        platform::DWORD read = 0;
        if (bytes.empty() || (file.Read(bytes.data(), static_cast<platform::DWORD>(bytes.size()), read) &&
                              read == bytes.size())) {
          ReadCategoryFile(bytes, m_globals);
        }
      }
    }
    DeleteDeviceFile(kDeviceCategoryFile, platform::FALSE);
  }
  ShowArrowCursor();
  if (!message.empty()) ShowMessageBox(message, MB_ICONINFORMATION_STYLE);
  PumpMessages();
}
