/*
 * Carries out the steps around a sync run that talk to the groupware client and the handheld:
 * building the client's command line and logging in, reading the account's folder tree into
 * session.m_folderList, recording the run's account and proxy, and fetching the handheld's name
 * and category file. ReadHandheld only gathers results and error text into a HandheldRead.
 * ApplyDeviceCategories later turns them into handheld books and shows the error, so reading and
 * applying can happen apart. LoadFolderTree needs a logged-in session and walks the tree through
 * AddSubfolders.
 */
#include "console/run_support.h"

#include "console/map_lists.h"
#include "deskfoundation/com_helpers.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/remote_call.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_session.h"
#include "platform/file.h"
#include "transferfiles/transfer_file.h"

namespace {

constexpr const char16_t* kContactBridge = u"contactbridge";
constexpr const char16_t* kPutCategoryFile = u"PutContactCategoryFile";
constexpr const char* kDeviceCategoryFile = TransferFileOf(TransferFile::Categories).m_pszHandheldPath;
constexpr const char* kCategoryFileName = TransferFileName(TransferFile::Categories);
// The reply of a status export: a u32, 0 when it succeeded.
constexpr size_t kStatusReplySize = 4;
// A category file larger than this is not a category file.
constexpr uint64_t kMaxCategoryFile = 16u * 1024u * 1024u;

// One switch with its value; a value with a blank is quoted, so the client
// reads it as one argument. A value with a quotation mark cannot be given.
bool appendSwitch(std::string& line, const char* name, const std::string& value, std::string* error) {
  // A value containing a quotation mark fails the whole line, and the error names the switch.
  if (value.find('"') != std::string::npos) {
    if (error != nullptr) *error = std::string("Error: The login setting for ") + name + " contains a quotation mark.";
    return false;
  }
  line += " ";
  line += name;
  // Example: /pc- with the value My Cache appends ' /pc-"My Cache"', while MyCache goes in
  // unquoted.
  line += value.find_first_of(" \t") == std::string::npos ? value : "\"" + value + "\"";
  return true;
}

// Strips leading and trailing spaces only; tabs stay. Text that is empty or all spaces gives an
// empty string.
std::string trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Appends the caching path, address and port switches in that order, then the user's own text. On
// a bad value it returns an empty line and sets *error; as an empty line is also valid, callers
// test the error, not the line. Example: only port 80 set gives "/ipp-80".
std::string BuildClientCommandLine(const SyncSession& s, std::string* error) {
  std::string line;
  if (!s.m_strLoginCachingPath.empty() && !appendSwitch(line, "/pc-", s.m_strLoginCachingPath, error)) return {};
  if (!s.m_strLoginIPAddress.empty() && !appendSwitch(line, "/ipa-", s.m_strLoginIPAddress, error)) return {};
  // Port 0 means no port switch.
  if (s.m_nLoginIPPort != 0) line += " /ipp-" + std::to_string(s.m_nLoginIPPort);
  // The further switches are the user's own command-line text.
  if (!s.m_strLoginOther.empty()) line += " " + s.m_strLoginOther;
  // Removes the blank that begins the first switch.
  return trimBlanks(line);
}

// Returns whether the login succeeded; a bad login setting shows its message and returns false
// without trying.
bool LoginWithSettings(CGWSession& gwSession, const SyncSession& settings) {
  std::string error;
  const std::string commandLine = BuildClientCommandLine(settings, &error);
  if (!error.empty()) {
    ShowArrowCursor();
    ShowMessageBox(error, MB_ICONINFORMATION_STYLE);
    return false;
  }
  const std::string& user = settings.m_strLoginUserId;
  const std::string& password = settings.m_strLoginPassword.str();
  // When IsGroupwareRunning(6) is false, a plain login is made with the stored user, command line
  // and password.
  if (!IsGroupwareRunning(6)) return gwSession.Login(user, commandLine, password, 0, platform::TRUE) != nullptr;
  // With the client running and no stored user, the login is made with empty credentials and 1 as
  // the fourth argument.
  if (user.empty()) return gwSession.Login("", "", "", 1, platform::TRUE) != nullptr;
  // Otherwise the stored user logs in through MultiLogin.
  return gwSession.MultiLogin(user, commandLine, password, 0, platform::TRUE) != 0;
}

// Rebuilds the folder list, the root folder first, then its subfolders depth first; a folder
// counts as selected when its id is in selected. Returns 1 when not logged in or without an
// account; when the root cannot be had, the list is left empty.
int LoadFolderTree(SyncSession& session, const FolderEntryMap& selected, CGWAccount* account) {
  if (session.m_bLoggedIn == 0 || account == nullptr) return 1;
  session.m_folderList.clear();
  CGWFolder* root = account->GetRootFolder();
  if (root == nullptr) return 1;
  auto entry = std::make_unique<FolderEntry>(root->GetName(), root->GetType(),
                                             selected.count(root->GetFolderId()) != 0 ? 1 : 0, root->GetFolderId(),
                                             "", 0);
  entry->SetFolder(root, platform::TRUE);
  session.m_folderList.push_back(std::move(entry));
  return AddSubfolders(session, selected, root);
}

// Appends each subfolder's entry followed at once by its own subfolders, so the list is in
// depth-first order and each entry carries its parent's id and its count of direct subfolders. A
// folder that cannot be read returns 1 and stops the walk, leaving the entries already added.
int AddSubfolders(SyncSession& session, const FolderEntryMap& selected, CGWFolder* folder) {
  if (folder == nullptr || !folder->GetSubfolders() || folder->GetSubfolderCollection() == nullptr) return 1;
  CGWFolders& subfolders = *folder->GetSubfolderCollection();
  for (int i = 1; i <= subfolders.GetCount(); ++i) {
    auto sub = std::make_unique<CGWFolder>();
    if (!subfolders.GetItem(i, sub.get(), platform::TRUE)) return 1;
    int count = 0;
    if (sub->GetSubfolders() && sub->GetSubfolderCollection() != nullptr) count = sub->GetSubfolderCollection()->GetCount();
    CGWFolder* raw = sub.get();
    auto entry = std::make_unique<FolderEntry>(raw->GetName(), raw->GetType(),
                                               selected.count(raw->GetFolderId()) != 0 ? 1 : 0, raw->GetFolderId(),
                                               folder->GetFolderId(), count);
    // The unique_ptr gives up the folder to the entry; raw stays in use for the walk below.
    entry->SetFolder(sub.release(), platform::FALSE);
    session.m_folderList.push_back(std::move(entry));
    if (count > 0 && AddSubfolders(session, selected, raw) != 0) return 1;
  }
  return 0;
}

// Leaves exactly one account in accounts, selected, named after the logged-in account's owner, or
// with empty names when there is none. It also sets the session's proxy fields: the flag only when
// the current account is the session's proxy account, and the proxy's address and name also when
// the current account is the logged-in account's proxy. Always returns 0.
int BuildRunAccounts(CGWSession& gwSession, SyncSession& session, std::vector<std::unique_ptr<SyncAccount>>& accounts) {
  PumpMessages();
  ShowWaitCursor();
  accounts.clear();
  CGWAccount* loggedIn = gwSession.GetLoggedInAccount();
  CGWAccount* current = gwSession.GetCurrentAccount();
  auto account = std::make_unique<SyncAccount>();
  if (loggedIn != nullptr && loggedIn->GetOwnerAddress() != nullptr) {
    account->m_strDisplayName = loggedIn->GetOwnerAddress()->GetDisplayName();
    account->m_strUserId = loggedIn->GetOwnerAddress()->GetEmailAddress();
  }
  account->m_nSelected = 1;
  accounts.push_back(std::move(account));
  const CGWAddress* currentOwner = current != nullptr ? current->GetOwnerAddress() : nullptr;
  if (current != nullptr && current == gwSession.GetProxyAccount()) {
    session.m_bProxyAccount = 1;
    session.m_strProxyAccount = currentOwner != nullptr ? currentOwner->GetEmailAddress() : "";
    session.m_strProxyDisplayName = currentOwner != nullptr ? currentOwner->GetDisplayName() : "";
  } else {
    session.m_bProxyAccount = 0;
    const bool proxyOfLoggedIn = current != nullptr && loggedIn != nullptr && loggedIn->GetProxyAccount() == current;
    session.m_strProxyAccount = proxyOfLoggedIn && currentOwner != nullptr ? currentOwner->GetEmailAddress() : "";
    session.m_strProxyDisplayName = proxyOfLoggedIn && currentOwner != nullptr ? currentOwner->GetDisplayName() : "";
  }
  ShowArrowCursor();
  PumpMessages();
  return 0;
}

// Takes the handheld's partnership display name into the session. Returns false, leaving the name
// unchanged, when there is no binding, when LoadCeUtil or ReadPartnership returns nonzero, or when
// no name is known.
bool TakePartnershipName(SyncSession& session) {
  CRapiBinding* binding = g_pRapiBinding;
  if (binding == nullptr || binding->LoadCeUtil() || binding->ReadPartnership() || !binding->m_pPartnership ||
      binding->m_pPartnership->displayName.empty()) {
    return false;
  }
  session.m_strDeviceName = binding->m_pPartnership->displayName;
  return true;
}

HandheldRead ReadHandheld(const std::string& basePath, const std::string& knownDeviceId, bool categories) {
  HandheldRead read;
  CRapiBinding* const binding = g_pRapiBinding;
  if (binding == nullptr || binding->m_bRapiInitialised == 0) return read;
  read.deviceId = knownDeviceId.empty() ? binding->GetDeviceId() : knownDeviceId;
  read.mailboxDirectory = ReadDeviceRegString(kDeviceEnvironmentKey, "Mailbox Directory", platform::HKEY_CURRENT_USER);
  if (!categories || read.deviceId.empty()) return read;
  std::vector<uint8_t> reply;
  const bool called = InvokeStream(kContactBridge, kPutCategoryFile, {}, kStatusReplySize, reply);
  // The export must answer with exactly four bytes, all 0; any other answer stops here with no
  // error text.
  if (!called || reply.size() != kStatusReplySize || reply[0] != 0 || reply[1] != 0 || reply[2] != 0 || reply[3] != 0) {
    return read;
  }
  const std::string folder = AddBackslash(AddBackslash(basePath) + read.deviceId);
  // Each failure sets its own coded message and leaves categoriesRead false.
  if (!CreateDirectoryPath(folder, platform::FALSE, platform::TRUE)) {
    read.categoryError = "Error: Unable to read device contacts [A107]";
  } else if (!DeviceFileExists(kDeviceCategoryFile)) {
    read.categoryError = "Error: Unable to read device contacts [A106].";
  } else {
    const std::string copy = folder + kCategoryFileName;
    if (CopyDeviceFileToDesktop(kDeviceCategoryFile, copy) != 0) {
      read.categoryError = "Error: Unable to read device contacts [A108]";
    } else {
      platform::File file;
      uint64_t length = 0;
      // A file that cannot be opened or measured, or is larger than kMaxCategoryFile, is dropped
      // without an error message.
      if (file.Open(copy, platform::File::OpenMode::ReadOnlyShared) && file.GetLength(length) &&
          length <= kMaxCategoryFile) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        platform::DWORD got = 0;
        // An empty file counts as read, with no categories; otherwise every byte must arrive.
        if (bytes.empty() || (file.Read(bytes.data(), static_cast<platform::DWORD>(bytes.size()), got) &&
                              got == bytes.size())) {
          read.categoryFile = std::move(bytes);
          read.categoriesRead = true;
        }
      }
    }
    // Once the handheld's file existed, it is deleted whether or not the copy and read worked.
    DeleteDeviceFile(kDeviceCategoryFile, platform::FALSE);
  }
  return read;
}

// ReadHandheld sets either read categories or an error, never both, so at most one of these steps
// acts.
void ApplyDeviceCategories(const HandheldRead& read, ConsoleGlobals& globals) {
  if (read.categoriesRead) ReadCategoryFile(read.categoryFile, globals);
  if (!read.categoryError.empty()) ShowMessageBox(read.categoryError, MB_ICONINFORMATION_STYLE);
}
