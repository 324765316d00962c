#pragma once
// CClientApp: the application object of pdaclient, the handheld mail,
// calendar, task and note client. Its start-up loads the interface-language
// library, opens (resetting, creating or recreating when need be) the
// mailbox database, asks for the start-up password when one is set, creates
// the main frame and has the first view load its items. It owns what every
// view and form reaches through it: the database, the current sorted index
// and folder, the display name and the two view filters.
//
// A WM_QUIT (as a synchronization posts it to the frame's window) ends every
// modal loop of the start-up and the main loop; the program then closes the
// database normally (ExitInstance, then the destructor).

#include <memory>
#include <string>
#include <vector>

#include "mailboxdb/database_lock.h"
#include "mailboxdb/mailbox_location.h"
#include "pdaclient/main_frame.h"
#include "platform/module.h"
#include "platform/wintypes.h"

class CMailboxDatabase;
class CSortedIndex;
class CFolderRecord;
class CItemRecord;
class ItemFilter;
class QueryCursor;
class AddressList;
class CContactPickerDlg;
namespace platform::pim {
class ContactItem;
class PocketOutlookApplication;
}  // namespace platform::pim

// Where the client keeps its values: HKEY_CURRENT_USER on the handheld, under
// kClientEnvironmentKey (mailboxdb/mailbox_location.h).
inline constexpr char16_t kLanguageValue[] = u"US";  // the value's name is the default code
inline constexpr char16_t kProgramDirectoryValue[] = u"Program Directory";
inline constexpr char16_t kDisplayNameValue[] = u"Display Name";
// The application every appointment alarm of the system is set for (by the
// client and by the desktop through contactbridge).
// HKEY_LOCAL_MACHINE "\SYSTEM\GWE" (the registry takes keys below a root
// without the leading separator).
inline constexpr char16_t kGweKey[] = u"SYSTEM\\GWE";
inline constexpr char16_t kCursorQuantumValue[] = u"DelayCursorTimerQuantum";
constexpr platform::DWORD kCursorQuantumCap = 200;

// The header colours of every view header, folder bar and form.
constexpr platform::DWORD CLIENT_HEADER_BACKGROUND = 0x5C5C5C;
constexpr platform::DWORD CLIENT_HEADER_TEXT = 0xFFFFFF;
// The date this build of the client was made, as the About dialog shows it
// ("07-Mar-2025").
std::u16string ClientBuildDate();

// The current interface-language code.
const std::u16string& GetClientLanguage();

class CClientApp {
 public:
  CClientApp();
  ~CClientApp();
  CClientApp(const CClientApp&) = delete;
  CClientApp& operator=(const CClientApp&) = delete;

  // The start-up; false ends the program.
  bool InitInstance(const std::u16string& commandLine);
  // The main loop, unless a quit ended the start-up; then ExitInstance.
  // Returns the program's exit code.
  int Run();
  int ExitInstance();

  // 0 opened, nonzero failed (the caller quits).
  int OpenMailboxDatabase();
  // Moves the mailbox database to <mailboxDirectory>\ofuser (which must
  // exist): closes it (what changed is written), copies every file of the
  // database directory there and opens the copy; only then is the new
  // "Mailbox Directory" stored, and the client goes on with the copy.
  // 0 moved; 1 when the copy or its opening failed: nothing is stored and
  // the database is open again at its old place; -1 when even that failed.
  // The folder and the sorted index are chosen anew either way, so the
  // views must load again.
  int MoveMailboxDatabase(const std::u16string& mailboxDirectory);
  void SetSortType(int type);
  int SelectFolder(const std::u16string& key);
  int SelectCurrentFolder();
  // The root when the key is its key, else the folder found by key below it
  // (the default keys' alias letters included); null when none.
  CFolderRecord* FindFolder(const std::u16string& key) const;
  void LoadIdentityList();
  int LoadFolderTree();
  int FindFirst(QueryCursor& cursor, ItemFilter& filter, int indexType);
  int FindNext(QueryCursor& cursor, ItemFilter& filter);
  int ReadNextInIndex(QueryCursor& cursor, ItemFilter& filter, CItemRecord& item, bool bBackwards = false);
  // Reads the item of a list row: the primary entry number its sorted-index
  // entry holds (stable while the index changes around it), in read mode 1
  // (whole) or 2 (head). 0 read; non-zero when no database is open or the
  // entry's record is gone.
  int LoadListItem(platform::DWORD entry, CItemRecord* item, int mode);
  static int FormatRecipientLists(const AddressList* list, std::u16string& to, std::u16string& cc,
                                  std::u16string& bc);
  // The id of a new item made on the handheld: "ZV.2FC: %d :%ld" with the
  // file-set number and the settings record's counter, which is counted up
  // and written to the user store at once; the database's open started the
  // counter past every id its store holds (a settings file made anew or put
  // back from a copy counts from where it stood), so no id a record holds
  // is handed out again. Empty when no database is open or the counter
  // cannot be written.
  std::u16string TakeNewItemId();

  // The handheld's contacts, for the address entry and the contact picker.
  // ConnectContacts: 0 connected, 1 failed (after a message).
  int ConnectContacts(platform::HWND owner);
  void DisconnectContacts();
  bool IsContactsConnected() const { return m_bContactsConnected; }
  // The one contact picker of the program, made on first use (null when no
  // frame exists yet). Its contacts are released before the session closes.
  CContactPickerDlg* GetContactPicker();
  // A lookup in the contacts: connects when need be, fills the picker with
  // every contact that has an address and runs it. The chosen address, or
  // empty when none was chosen.
  std::u16string PickContactAddress();
  // Appends every contact with an e-mail address whose last name, first name
  // or e-mail address starts with `prefix` (every one for an empty prefix);
  // 0 done, 1 not connected (after a message).
  int FindContacts(std::vector<std::unique_ptr<platform::pim::ContactItem>>& contacts, const std::u16string& prefix);
  // The restriction FindContacts searches with.
  static std::u16string ContactsRestriction(const std::u16string& prefix);
  // The least text above every text that begins with `prefix` in the
  // contacts' order (compared without case); empty when there is none.
  static std::u16string PrefixUpperBound(const std::u16string& prefix);

  CMailboxDatabase* GetDatabase() const { return m_pDatabase.get(); }
  CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
  CSortedIndex* GetCurrentIndex() const { return m_pCurrentIndex; }
  CFolderRecord* GetCurrentFolder() const { return m_pCurrentFolder; }
  const std::u16string& GetMailboxDirectory() const { return m_strMailboxDirectory; }
  const std::u16string& GetDatabaseDirectory() const { return m_strDatabaseDirectory; }
  const std::u16string& GetDisplayName() const { return m_strDisplayName; }

  ViewFilter m_listFilter;
  ViewFilter m_calendarFilter;

 private:
  bool loadLanguageLibrary();
  bool deleteDatabaseFiles(bool bReport);
  void capCursorQuantum();
  bool askStartupPassword();
  void loadFilters();
  // What follows every open: the settings' options, display name, sort
  // type, identities and folder tree.
  int prepareOpenDatabase();

  platform::HMODULE m_hLanguage = nullptr;
  std::unique_ptr<CMailboxDatabase> m_pDatabase;
  // Held from the database's opening until it is closed, so that the Today
  // screen does not rebuild its index from files the client is writing.
  CMailboxWriterLock m_writerLock;
  std::u16string m_strMailboxDirectory;
  std::u16string m_strDatabaseDirectory;
  CSortedIndex* m_pCurrentIndex = nullptr;
  CFolderRecord* m_pCurrentFolder = nullptr;
  std::u16string m_strDisplayName;
  std::unique_ptr<CMainFrame> m_pMainFrame;
  std::unique_ptr<platform::pim::PocketOutlookApplication> m_pOutlook;
  std::unique_ptr<CContactPickerDlg> m_pContactPicker;
  bool m_bContactsConnected = false;
  bool m_bContactsComInitialized = false;
};

// The application object of the running program (null before one exists).
CClientApp* GetClientApp();
