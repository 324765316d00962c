#include "pdaclient/client_app.h"

#include <QApplication>

#include <chrono>
#include <thread>

#include "mailboxdb/address_list.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/file_set_commit.h"
#include "mailboxdb/folder_list.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/query_cursor.h"
#include "mailboxdb/sorted_index.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/address_dialogs.h"
#include "pdaclient/base_view.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/edit_ctrl.h"
#include "pdaclient/startup_dialogs.h"
#include "pdafoundation/file_functions.h"
#include "pdafoundation/language.h"
#include "pdafoundation/message_box.h"
#include "pdafoundation/registry_functions.h"
#include "platform/com.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "platform/notify.h"
#include "platform/pim_contacts.h"
#include "platform/provisioning.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace {

// A synchronization notes as its stamp the start of the second after its
// last write, and keeps the writer lock until the clock reaches it. One cut
// off before then (its program ended, the link lost) let go of the lock
// early: the client waits for the stamp itself, so the settings' last
// synchronization never lies after a change saved here. (Whether a save is
// a change does not hang on it: the store dates every save off the record's
// own last synchronization.) A stamp further ahead than a run leaves it is
// a clock set back, or another machine's clock, and is not waited for.
void waitForSynchronizationStamp(const CDeviceUserRecord* settings) {
  if (settings == nullptr || settings->m_dtLastSync.GetStatus() != platform::COleDateTime::valid) return;
  const platform::COleDateTime stamp = settings->m_dtLastSync;
  if (stamp - platform::COleDateTime::GetCurrentTime() > platform::COleDateTimeSpan(0, 0, 0, 2)) return;
  while (platform::COleDateTime::GetCurrentTime() < stamp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

CClientApp* g_app = nullptr;
std::u16string g_language;

constexpr size_t kMaxLanguageCode = 8;

// The document that grants the desktop remote access to the system's two
// handheld libraries.
constexpr char16_t kRapiGrant[] =
    u"<wap-provisioningdoc><characteristic type=\"Metabase\">"
    u"<characteristic type=\"RAPI\\Windows\\contactbridge.dll*\">"
    u"<parm name=\"rw-access\" value=\"3\"/><parm name=\"access-role\" value=\"152\"/></characteristic>"
    u"<characteristic type=\"RAPI\\Windows\\devicemanager.dll*\">"
    u"<parm name=\"rw-access\" value=\"3\"/><parm name=\"access-role\" value=\"152\"/></characteristic>"
    u"</characteristic></wap-provisioningdoc>";
constexpr char16_t kContactBridge[] = u"\\Windows\\contactbridge.dll";
constexpr char16_t kDeviceManager[] = u"\\Windows\\devicemanager.dll";

// A language code becomes part of a file name: letters only.
bool isLanguageCode(const std::u16string& code) {
  if (code.empty() || code.size() > kMaxLanguageCode) return false;
  for (char16_t c : code) {
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
  }
  return true;
}

std::u16string upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

std::u16string trimmed(const std::u16string& text) { return TrimmedText(text); }

// Grants the system's two libraries remote access on handhelds whose
// system asks for it (major version 5 and later), once: the libraries'
// system attribute marks the grant as done.
void GrantRapiAccess() {
  platform::OsVersion version;
  if (!platform::GetOsVersion(version) || version.major < 5) return;
  if (PdaGetFileAttributes(kContactBridge) == static_cast<int>(platform::FILE_ATTRIBUTE_SYSTEM)) return;
  std::u16string result;
  platform::DMProcessConfigXML(kRapiGrant, platform::CFGFLAG_PROCESS, &result);
  platform::SetFileAttributes(std::u16string(kDeviceManager), platform::FILE_ATTRIBUTE_SYSTEM);
  platform::SetFileAttributes(std::u16string(kContactBridge), platform::FILE_ATTRIBUTE_SYSTEM);
}

}  // namespace

const std::u16string& GetClientLanguage() { return g_language; }

CClientApp* GetClientApp() { return g_app; }

CClientApp::CClientApp() : m_pDatabase(std::make_unique<CMailboxDatabase>()) {
  g_app = this;
  // The default folders are named in the client's interface language.
  m_pDatabase->SetTextSource(PdaLoadString);
}

CClientApp::~CClientApp() {
  // Everything that holds contacts goes before the contacts session.
  m_pContactPicker.reset();
  m_pMainFrame.reset();
  DisconnectContacts();
  if (m_pDatabase) m_pDatabase->Close();
  m_pDatabase.reset();
  m_writerLock.Release();
  if (g_app == this) g_app = nullptr;
}

bool CClientApp::loadLanguageLibrary() {
  const std::u16string programDirectory = PdaGetProgramDirectory(1);
  std::u16string code = PdaRegReadString(kClientEnvironmentKey, kLanguageValue);
  code = upper(code.empty() ? std::u16string(u"US") : code);
  auto libraryFor = [&programDirectory](const std::u16string& language) {
    return programDirectory + upper(u"pdalang" + language + u".dll");
  };
  std::u16string path = libraryFor(isLanguageCode(code) ? code : u"US");
  if (!isLanguageCode(code) || (!PdaPathExists(path) && code != u"US")) {
    // An unknown language (or a code that is no language name) falls back to US.
    PdaMessageBox(PdaLoadString(IDS_LANGUAGE_MISSING) + u"\n\n" + (isLanguageCode(code) ? path : code),
                  platform::MB_OK | platform::MB_ICONINFORMATION);
    code = u"US";
    path = libraryFor(code);
  }
  g_language = code;
  PdaRegWriteString(kClientEnvironmentKey, kLanguageValue, code);
  m_hLanguage = PdaLoadLanguageDll(path);
  if (!m_hLanguage) {
    PdaMessageBox(u"Error: Unable to load language resource DLL", platform::MB_OK | platform::MB_ICONINFORMATION);
    return false;
  }
  return true;
}

bool CClientApp::InitInstance(const std::u16string& commandLine) {
  GrantRapiAccess();
  m_pMainFrame = std::make_unique<CMainFrame>(this);
  PdaSetMainWnd(m_pMainFrame->GetSafeHwnd());
  PdaSetAppTitle(u"pdaclient");
  if (const std::u16string title = PdaLoadString(IDS_APP_TITLE); !title.empty()) PdaSetAppTitle(title);
  if (!loadLanguageLibrary()) return false;
  // The frame's window is entered in the window directory under its title
  // now, before any dialog of the start-up, so that a synchronization can
  // close the client whatever it is showing.
  std::u16string frameTitle = PdaLoadString(IDR_MAINFRAME);
  frameTitle = frameTitle.substr(0, frameTitle.find(u'\n'));
  m_pMainFrame->SetTitle(frameTitle.empty() ? std::u16string(u"pdaclient") : frameTitle);
  PdaRegWriteString(kClientEnvironmentKey, kProgramDirectoryValue, PdaGetProgramDirectory(0));
  if (OpenMailboxDatabase() != 0) {
    platform::PostQuitMessage(0);
    return false;
  }
  loadFilters();
  capCursorQuantum();
  if (!askStartupPassword()) {
    platform::PostQuitMessage(0);
    return false;
  }
  m_pMainFrame->SetCommandLine(commandLine);
  PdaPumpMessages(0);
  if (!m_pMainFrame->LoadFrame(IDR_MAINFRAME)) return false;
  m_pMainFrame->ShowFrame();
  PdaPumpMessages(0);
  if (CBaseView* view = m_pMainFrame->GetCurrentView()) {
    platform::PostMessage(view->GetSafeHwnd(), WM_CLIENT_LOAD_ITEMS, 0, 0);
  }
  PdaPumpMessages(0);
  return true;
}

int CClientApp::Run() {
  int code = 0;
  if (!platform::IsQuitRequested(&code) && QCoreApplication::instance()) code = QCoreApplication::exec();
  const int exitCode = ExitInstance();
  return exitCode != 0 ? exitCode : code;
}

int CClientApp::ExitInstance() {
  // The frame goes first (its views may hold items), then the language
  // library; the database is closed by the destructor. The contact picker
  // goes with the frame, before the contacts session.
  m_pContactPicker.reset();
  m_pMainFrame.reset();
  DisconnectContacts();
  PdaSetMainWnd(0);
  if (m_hLanguage) {
    PdaFreeLanguageDll();
    m_hLanguage = nullptr;
  }
  if (m_pDatabase) m_pDatabase->Close();
  m_writerLock.Release();
  return 0;
}

void CClientApp::capCursorQuantum() {
  platform::DWORD quantum = 0;
  if (PdaRegReadDword(kGweKey, kCursorQuantumValue, quantum, platform::HKEY_LOCAL_MACHINE) &&
      quantum > kCursorQuantumCap) {
    PdaRegWriteDword(kGweKey, kCursorQuantumValue, kCursorQuantumCap, platform::HKEY_LOCAL_MACHINE);
  }
}

bool CClientApp::askStartupPassword() {
  CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  if (!settings || !settings->HasStartupPassword()) return true;
  CPasswordPromptDlg prompt(settings);
  return prompt.DoModal() == platform::IDOK;
}

void CClientApp::loadFilters() {
  const CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  if (!settings) return;
  auto word = [settings](int index) { return static_cast<platform::DWORD>(settings->m_nOptionWords[index]); };
  m_listFilter = ViewFilter{word(USER_OPTION_LIST_KIND), word(USER_OPTION_LIST_STATUS), word(USER_OPTION_LIST_BOX)};
  m_calendarFilter = ViewFilter{word(USER_OPTION_CALENDAR_KIND), word(USER_OPTION_CALENDAR_STATUS),
                                word(USER_OPTION_CALENDAR_BOX)};
}

bool CClientApp::deleteDatabaseFiles(bool bReport) {
  // The whole file set of the database goes, the Today index with it. A
  // file that exists and cannot be deleted stops the reset, so that a
  // half-deleted database is never opened.
  const std::u16string directory = PdaAddBackslash(m_strDatabaseDirectory);
  const std::u16string files[] = {u"Msg01.db",    u"User01.db",   u"01{00}.idx", u"01{01}.idx",
                                  u"01{02}.idx", u"01{03}.idx", u"01{04}.idx", u"Idx01.db"};
  for (const std::u16string& file : files) {
    const std::u16string path = directory + file;
    if (!PdaPathExists(path)) continue;
    if (!PdaDeleteFile(path, bReport ? 1 : 0)) return false;
  }
  return true;
}

int CClientApp::OpenMailboxDatabase() {
  m_strMailboxDirectory = PdaRegReadString(kClientEnvironmentKey, kMailboxDirectoryValue);
  if (m_strMailboxDirectory.empty()) {
    m_strMailboxDirectory = PdaGetProgramDirectory(0);
    if (m_strMailboxDirectory.empty()) m_strMailboxDirectory = kDefaultMailboxDirectory;
    PdaRegWriteString(kClientEnvironmentKey, kMailboxDirectoryValue, m_strMailboxDirectory);
  }
  m_strDatabaseDirectory = PdaAddBackslash(m_strMailboxDirectory) + kDatabaseFolder;
  if (PdaCreateDirectoryPath(m_strDatabaseDirectory, 0, 1) != 1) return 1;

  // From here on the client writes the database: a Today index rebuild that
  // is under way finishes first, and none starts until the client closes it.
  m_writerLock.Acquire(platform::INFINITE);

  // A copy-back of a synchronization that lost the link between its renames
  // is completed before the client looks at its files, so that it never
  // takes a half-replaced set for a first run or a mix of two sets.
  DirectoryFileSetStorage fileSet{DatabaseDirectory(std::u16string_view(m_strDatabaseDirectory))};
  CompletePendingFileSet(fileSet, DatabaseFileSetNames(m_pDatabase->GetFileSetNumber()), false);

  // Reset marker: the alarms of the items that go with the files are
  // cleared, then the database files go, the marker last.
  const std::u16string marker = PdaAddBackslash(m_strDatabaseDirectory) + kResetMarker;
  if (PdaPathExists(marker)) {
    platform::ClearPendingNotifications(ITEM_ALARM_APPLICATION);
    if (!deleteDatabaseFiles(true)) return 1;
    if (!PdaDeleteFile(marker, 1)) return 1;
  }

  // First run: no user store yet.
  if (!PdaPathExists(PdaAddBackslash(m_strDatabaseDirectory) + u"User01.db")) {
    CFirstRunSetupDlg setup;
    if (setup.DoModal() != platform::IDOK) return 1;
    m_strDisplayName = trimmed(setup.m_strDisplayName);
    m_strMailboxDirectory = trimmed(setup.m_strMailboxDirectory);
    m_strDatabaseDirectory = PdaAddBackslash(m_strMailboxDirectory) + kDatabaseFolder;
  }

  PdaBeginWaitCursor();
  const int opened = m_pDatabase->Open(m_strDatabaseDirectory);
  PdaEndWaitCursor();
  if (opened != 0) return 1;

  // Version check: the message store's and the settings' version bytes.
  const CMessageStore* store = m_pDatabase->GetMessageStore();
  const CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  const bool current = store && settings && store->GetVersionMajor() == 1 && store->GetVersionMinor() == 1 &&
                       settings->m_bOwnerCheck[0] == 1 && settings->m_bOwnerCheck[1] == 1;
  if (!current) {
    if (PdaMessageBox(PdaLoadString(IDS_DATABASE_VERSION), platform::MB_YESNO | platform::MB_ICONQUESTION) !=
        platform::IDYES) {
      return 1;
    }
    m_pDatabase->Close();
    if (!deleteDatabaseFiles(true)) return 1;
    PdaBeginWaitCursor();
    const int reopened = m_pDatabase->Open(m_strDatabaseDirectory);
    PdaEndWaitCursor();
    if (reopened != 0) return 1;
  }
  waitForSynchronizationStamp(m_pDatabase->GetSettings());

  return prepareOpenDatabase();
}

int CClientApp::prepareOpenDatabase() {
  CDeviceUserRecord* record = m_pDatabase->GetSettings();
  if (!record) return 1;
  SetAutoInputPanel((record->m_dwOptions & USER_OPTION_BIT_AUTO_INPUT_PANEL) != 0);
  record->SetText(m_strDisplayName, USER_TEXT_DISPLAY_NAME);
  SetSortType(static_cast<int>(record->m_nOptionWords[USER_OPTION_SORT_KEY]));
  LoadIdentityList();
  return LoadFolderTree();
}

int CClientApp::MoveMailboxDatabase(const std::u16string& mailboxDirectory) {
  const std::u16string oldDatabase = m_strDatabaseDirectory;
  const std::u16string newDatabase = PdaAddBackslash(mailboxDirectory) + kDatabaseFolder;
  PdaBeginWaitCursor();
  // The folder and the index belong to the parts that close now.
  m_pCurrentFolder = nullptr;
  m_pCurrentIndex = nullptr;
  m_pDatabase->Close();
  bool moved = PdaCopyFile(PdaAddBackslash(oldDatabase), PdaAddBackslash(newDatabase), 1) != 0 &&
               m_pDatabase->Open(newDatabase) == 0;
  if (moved && prepareOpenDatabase() != 0) {
    m_pCurrentFolder = nullptr;
    m_pCurrentIndex = nullptr;
    m_pDatabase->Close();
    moved = false;
  }
  if (moved) {
    // The copy is the mailbox from now on, for this run and the next start.
    m_strMailboxDirectory = mailboxDirectory;
    m_strDatabaseDirectory = newDatabase;
    PdaRegWriteString(kClientEnvironmentKey, kMailboxDirectoryValue, mailboxDirectory, platform::HKEY_CURRENT_USER,
                      platform::REG_SZ, 1);
  } else {
    // The database stays where it was; nothing points elsewhere.
    m_pDatabase->Close();
    if (m_pDatabase->Open(oldDatabase) != 0 || prepareOpenDatabase() != 0) {
      PdaEndWaitCursor();
      return -1;
    }
  }
  if (CDeviceUserRecord* settings = m_pDatabase->GetSettings()) settings->m_bChanged = true;
  PdaEndWaitCursor();
  return moved ? 0 : 1;
}

void CClientApp::SetSortType(int type) {
  CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  if (!settings) return;
  if (settings->m_nOptionWords[USER_OPTION_SORT_KEY] != type) settings->m_bChanged = true;
  settings->m_nOptionWords[USER_OPTION_SORT_KEY] = type;
  // 1 sender, 2 subject, 3 key date.
  switch (type) {
    case 1: m_pCurrentIndex = m_pDatabase->GetSortedIndex(3); break;
    case 2: m_pCurrentIndex = m_pDatabase->GetSortedIndex(4); break;
    case 3: m_pCurrentIndex = m_pDatabase->GetSortedIndex(2); break;
    default: break;
  }
}

CFolderRecord* CClientApp::FindFolder(const std::u16string& key) const {
  CUserStore* store = m_pDatabase->GetUserStore();
  CFolderRecord* root = store ? store->GetFolderTree() : nullptr;
  if (!root || key.empty()) return nullptr;
  if (root->m_strKey == key) return root;
  CFolderRecord* found = nullptr;
  if (root->GetChildren()) root->GetChildren()->FindByKey(key, found);
  return found;
}

int CClientApp::SelectFolder(const std::u16string& key) {
  CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  if (!settings) return 1;
  settings->SetText(key, USER_TEXT_CURRENT_KEY);
  CFolderRecord* folder = FindFolder(key);
  if (!folder) return 1;
  m_pCurrentFolder = folder;
  return 0;
}

int CClientApp::SelectCurrentFolder() {
  const CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  if (!settings) return 1;
  const std::u16string current = settings->GetText(USER_TEXT_CURRENT_KEY);
  if (current.empty()) return SelectFolder(settings->GetText(USER_TEXT_MAILBOX_KEY));
  CFolderRecord* folder = FindFolder(current);
  if (!folder) {
    // The folder is gone (removed or renamed by a synchronization): the
    // mailbox is shown rather than an empty nameless list.
    const std::u16string mailbox = settings->GetText(USER_TEXT_MAILBOX_KEY);
    if (mailbox.empty() || mailbox == current) return 1;
    return SelectFolder(mailbox);
  }
  m_pCurrentFolder = folder;
  return 0;
}

void CClientApp::LoadIdentityList() {
  CUserStore* store = m_pDatabase->GetUserStore();
  const CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  if (!store || !settings) return;
  const std::u16string name = settings->GetText(USER_TEXT_DISPLAY_NAME);
  store->LoadOrCreateIdentityList(name, name);
}

int CClientApp::LoadFolderTree() {
  CUserStore* store = m_pDatabase->GetUserStore();
  CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  if (!store || !settings) return 1;
  if (settings->GetBlockLength(USER_BLOCK_FOLDERS) == 0) {
    // The default tree, written at once.
    if (store->CreateDefaultFolders() != 0 || store->WriteFolderTree() != 0) return 1;
  } else if (store->ReadFolderTree() != 0) {
    return 1;
  }
  SelectCurrentFolder();
  return 0;
}

int CClientApp::FindFirst(QueryCursor& cursor, ItemFilter& filter, int indexType) {
  return m_pDatabase->FindFirst(cursor, filter, indexType);
}

int CClientApp::FindNext(QueryCursor& cursor, ItemFilter& filter) { return m_pDatabase->FindNext(cursor, filter); }

int CClientApp::ReadNextInIndex(QueryCursor& cursor, ItemFilter& filter, CItemRecord& item, bool bBackwards) {
  return m_pDatabase->ReadNextInIndex(cursor, filter, item, bBackwards);
}

int CClientApp::LoadListItem(platform::DWORD entry, CItemRecord* item, int mode) {
  CPrimaryIndex* primary = m_pDatabase->IsOpen() ? m_pDatabase->GetPrimaryIndex() : nullptr;
  if (!primary || !item) return 1;
  return primary->ReadItemAt(entry, item, mode);
}

int CClientApp::FormatRecipientLists(const AddressList* list, std::u16string& to, std::u16string& cc,
                                     std::u16string& bc) {
  // The same texts the forms save back (AddressList::AddTyped): an entry's
  // address, else its name, joined with "; ".
  if (!list) return 1;
  to = list->FormatAddresses(ADDRESS_KIND_TO);
  cc = list->FormatAddresses(ADDRESS_KIND_CC);
  bc = list->FormatAddresses(ADDRESS_KIND_BC);
  return 0;
}

std::u16string CClientApp::TakeNewItemId() {
  CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  CUserStore* store = m_pDatabase->GetUserStore();
  if (!settings || !store) return {};
  const platform::DWORD number = settings->m_dwNewItemCounter;
  std::u16string id = m_pDatabase->NewLocalItemId();
  // The counter is on disk before the id is used.
  if (store->WriteSettings() != 0) {
    settings->m_dwNewItemCounter = number;
    return {};
  }
  return id;
}

int CClientApp::ConnectContacts(platform::HWND owner) {
  DisconnectContacts();
  if (FAILED(CoInitialize())) {
    PdaMessageBox(u"Error: Fail to Initialize Contacts database", platform::MB_ICONINFORMATION);
    return 1;
  }
  m_bContactsComInitialized = true;
  m_pOutlook = std::make_unique<platform::pim::PocketOutlookApplication>();
  if (FAILED(m_pOutlook->Logon(static_cast<uintptr_t>(owner)))) {
    m_pOutlook.reset();
    PdaMessageBox(u"Error: Unable to connect to contacts database", platform::MB_ICONINFORMATION);
    return 1;
  }
  m_bContactsConnected = true;
  return 0;
}

CContactPickerDlg* CClientApp::GetContactPicker() {
  if (!m_pContactPicker && m_pMainFrame) m_pContactPicker = std::make_unique<CContactPickerDlg>(nullptr);
  return m_pContactPicker.get();
}

std::u16string CClientApp::PickContactAddress() {
  if (!m_bContactsConnected) ConnectContacts(m_pMainFrame ? m_pMainFrame->GetSafeHwnd() : 0);
  CContactPickerDlg* picker = GetContactPicker();
  if (!picker) return {};
  // Filled again at each use, so it shows every contact with an address
  // however it was left.
  picker->FillContacts(u"");
  if (picker->DoModal() != platform::IDOK) return {};
  return picker->m_strAddress;
}

void CClientApp::DisconnectContacts() {
  // The picker's contacts belong to the session that is closing.
  if (m_pContactPicker) m_pContactPicker->ReleaseContacts();
  if (m_bContactsConnected) {
    m_bContactsConnected = false;
    m_pOutlook->Logoff();
  }
  m_pOutlook.reset();
  if (m_bContactsComInitialized) {
    m_bContactsComInitialized = false;
    CoUninitialize();
  }
}

std::u16string CClientApp::ContactsRestriction(const std::u16string& prefix) {
  std::u16string restriction = u"[Email1Address] > \"\"";
  if (prefix.empty()) return restriction;
  // The prefix only ever stands inside quoted texts, its quotation marks
  // doubled, so no prefix changes the restriction's structure.
  auto quoted = [](const std::u16string& text) {
    std::u16string out = u"\"";
    for (const char16_t c : text) {
      if (c == u'"') out += u'"';
      out += c;
    }
    return out + u'"';
  };
  // A name has the prefix exactly when it is at least the prefix and below
  // the least text that orders after every text beginning with it: the
  // prefix with its last character raised to the next key of the
  // comparison's order (platform::NoCaseKey; texts compare by key).
  const std::u16string upper = PrefixUpperBound(prefix);
  auto range = [&](const char16_t* property) {
    std::u16string clause = u"([" + std::u16string(property) + u"] >= " + quoted(prefix);
    if (!upper.empty()) clause += u" AND [" + std::u16string(property) + u"] < " + quoted(upper);
    return clause + u")";
  };
  return restriction + u" AND (" + range(u"LastName") + u" OR " + range(u"FirstName") + u" OR " +
         range(u"Email1Address") + u")";
}

std::u16string CClientApp::PrefixUpperBound(const std::u16string& prefix) {
  std::u32string points;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char32_t c = prefix[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < prefix.size() && prefix[i + 1] >= 0xDC00 && prefix[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (prefix[i + 1] - 0xDC00);
      ++i;
    }
    points.push_back(c);
  }
  while (!points.empty()) {
    // The next code point that is a key of its own (keys are the members
    // the comparison orders by), past the surrogate range.
    char32_t next = platform::NoCaseKey(points.back()) + 1;
    while (next <= 0x10FFFF && ((next >= 0xD800 && next < 0xE000) || platform::NoCaseKey(next) != next)) ++next;
    if (next <= 0x10FFFF) {
      points.back() = next;
      std::u16string out;
      for (char32_t c : points) {
        if (c >= 0x10000) {
          out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
          out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
          out += static_cast<char16_t>(c);
        }
      }
      return out;
    }
    points.pop_back();  // the last key of all: the bound moves one place up
  }
  return {};  // no text orders after every one with this prefix
}

int CClientApp::FindContacts(std::vector<std::unique_ptr<platform::pim::ContactItem>>& contacts,
                             const std::u16string& prefix) {
  if (!m_bContactsConnected) {
    PdaMessageBox(u"Error: Connection to contacts database not available", platform::MB_ICONINFORMATION);
    return 1;
  }
  std::unique_ptr<platform::pim::ContactsFolder> folder;
  std::unique_ptr<platform::pim::ContactItems> items;
  if (FAILED(m_pOutlook->GetDefaultFolder(platform::pim::olFolderContacts, folder)) ||
      FAILED(folder->GetItems(items))) {
    return 0;
  }
  const std::u16string restriction = ContactsRestriction(prefix);
  std::unique_ptr<platform::pim::ContactItem> contact;
  for (HRESULT hr = items->Find(restriction, contact); hr == S_OK && contact;
       hr = items->FindNext(contact)) {
    contacts.push_back(std::move(contact));
  }
  return 0;
}
