#pragma once
// SyncSession: the parameter block between a front end (the console or the
// sync agent) and the engine library. It carries every synchronization
// option with its default, the account of the job being run, the binding to
// the front end's window (window, two callbacks, instance number in the
// shared sync block) and the engine's result (status code and text).
//
// Each front end keeps one process-wide instance, default-constructed at
// start and filled by its settings reader, which assigns a field only when
// its registry value is present: every default lives here. Each worker owns
// a second instance: SyncSession::Copy overwrites it from the process-wide
// one before each job, the worker adds the job's account and the window
// binding, and hands it to the engine's Initialize and Sync. The engine
// reads it and writes only its status code, status text, the run-once
// options it has carried out (m_nOneShotsDone) and the one-run option
// "Delete DB GW"; it never frees it.
//
// Widths: a flag is a 32-bit integer tested for non-zero; a byte and a word
// are unsigned 8 and 16 bits; an integer is a signed 32-bit value; texts are
// UTF-8 (the desktop's code page). Passwords are SecretText, wiped when they
// change or go.
//
// Threads: the process-wide instance is touched only by the front end's
// user-interface thread. A worker's instance is written by that thread only
// between jobs (CSyncWorker::CopySession) and otherwise belongs to the worker
// thread and the engine running on it. The block has no lock of its own.
//
// The engine's exports, looked up by name in the engine library:
//   extern "C" int Initialize(SyncSession* session, int threadId);  // 0 ready, 1 failed
//   extern "C" int Sync(SyncSession* session);                      // 0 succeeded, 1 failed

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/messages.h"
#include "platform/wintypes.h"
#include "syncrunner/secret_text.h"
#include "syncrunner/session_lists.h"
#include "syncrunner/sync_type.h"

class SyncSession;

// The log callback: a channel (SYNC_CHANNEL_MAIL, _CONTACTS or _BOTH) and a
// text that is valid only during the call.
using SyncLogCallback = void (*)(int channel, const char* text);
// The progress callback: a progress code (its low 16 bits are the message),
// the engine's log mode and a value. Its result is ignored.
using SyncMessageCallback = platform::LRESULT (*)(platform::UINT code, platform::WPARAM wParam,
                                                  platform::LPARAM lParam);
// The engine's exports.
using SyncInitializeProc = int (*)(SyncSession* session, int threadId);
using SyncProc = int (*)(SyncSession* session);

// Log channels.
constexpr int SYNC_CHANNEL_MAIL = 0;      // mail and calendar
constexpr int SYNC_CHANNEL_CONTACTS = 1;  // contacts
constexpr int SYNC_CHANNEL_BOTH = 2;

// The status text's room: 1024 characters and the terminating zero.
constexpr size_t SYNC_STATUS_TEXT_SIZE = 1025;

// The status code of a Sync that succeeded (0) but left out what the
// handheld cannot hold (a folder beyond the 255 a folder keeps, a mail whose
// sender's address is too long): the status text is "Completed, N left
// out", then one line per thing left out ("<what>: <why>"), the last line
// counting those that did not fit. The engine's failure codes are its own
// (syncengine/sync_engine_app.h).
constexpr uint32_t SYNC_COMPLETED_LEFT_OUT = 0x3001;

// The status code of a Sync that failed because the handheld stopped
// answering: a call of the link had no reply within its wait (the link's
// deadlines, docs/docking-link.md), and the link closed the connection. The
// run is cut off as by an undock; the status text says which call and how
// long it waited; the next docking carries what this one did not finish.
constexpr uint32_t SYNC_ERROR_CUT_OFF = 0x2002;

// The run-once options, as bits of SyncSessionValues::m_nOneShotsDone: the
// engine sets an option's bit once it has carried the option out, so that
// the front end clears exactly those (an option whose question was declined,
// or whose part failed before it, stays for the next run).
constexpr uint32_t SYNC_ONE_SHOT_DELETE_DB = 0x01;          // "Delete DB GW"
constexpr uint32_t SYNC_ONE_SHOT_RESYNC_ALL_PDA = 0x02;     // "Resync All PDA AB"
constexpr uint32_t SYNC_ONE_SHOT_RESYNC_ALL_GW = 0x04;      // "Resync All GW AB"
constexpr uint32_t SYNC_ONE_SHOT_UNLINK = 0x08;             // "Unlink GW Records AB"
constexpr uint32_t SYNC_ONE_SHOT_REMOVE_ADDRESSES = 0x10;   // "Remove Addresses AB"
constexpr uint32_t SYNC_ONE_SHOT_REMOVE_ALL = 0x20;         // "Remove All Addresses AB"

// The fields that SyncSession::Copy assigns as they are: every value of the
// block except its lists and the two open log files. Kept apart so that
// Copy, a plain assignment of this part, can never leave a field out.
struct SyncSessionValues {
  // ---- Binding to the front end and the run (never read from the registry)
  platform::HWND m_hWnd = 0;              // the window that receives log lines and progress
  SyncLogCallback m_pfnLog = nullptr;
  SyncMessageCallback m_pfnMessage = nullptr;
  int32_t m_nInstance = 0;                // the front end's number in the shared sync block
  platform::BOOL m_bRunning = 0;          // a run of this front end is under way
  platform::BOOL m_bStopRequested = 0;    // the user asked to stop
  platform::BOOL m_bLoggedIn = 0;         // 0 until the first successful groupware login
  platform::BOOL m_bNewProfile = 0;       // the profile's "Environment" key did not exist
  platform::BOOL m_bUnattended = 0;       // nobody watches the run: the engine takes its unattended answers

  // ---- Paths and keys
  std::string m_strMailboxDirectory;      // "Mailbox Directory": the handheld's database folder
  std::string m_strRootKey;               // the settings root key as text
  std::string m_strRelativeProfileKey;    // "Pocket PC\<user>\"
  std::string m_strProfileKey;            // the full profile key, ending in a backslash
  uint16_t m_nLogMaxDays = 7;             // "Log Max Days"
  int32_t m_nLogMaxDiskSpace = 32000;     // "Log Max Disk Space"
  int32_t m_nLogLevel = 0;                // "Log Level"
  platform::BOOL m_bNoUserId = 0;         // the job has no user id: log in without one
  uint8_t m_nEmbedLevel = 0;              // "Embed Level"

  // ---- Engine result
  uint32_t m_nStatus = 0;                 // the engine's status code; 0 when nothing failed
  char m_szStatusText[SYNC_STATUS_TEXT_SIZE] = {};  // its status text with a failure or SYNC_COMPLETED_LEFT_OUT
  uint32_t m_nOneShotsDone = 0;           // the run-once options carried out (SYNC_ONE_SHOT_*)
  uint8_t m_nTimeout = 0;                 // "Timeout"

  // ---- Desktop folders and the job's account
  std::string m_strBasePath;              // "Base Path" (device key)
  std::string m_strDeviceName;            // "Device Name"
  std::string m_strLastDeviceId;          // "Last Device ID": the user folder of the profile
  std::string m_strUserId;                // the job's groupware user id
  std::string m_strDisplayName;           // the job's display name
  SecretText m_strPassword;               // the job's groupware password
  platform::BOOL m_bProxyAccount = 0;     // the console's session has a proxy account open
  std::string m_strProxyAccount;          // the address by which the engine opens it
  std::string m_strProxyDisplayName;      // its owner's display name
  std::string m_strAccessFile;            // "Access File": the account file

  // ---- Contacts (address books)
  uint8_t m_nPromptForSettingsAB = 0;     // "Prompt For Settings AB"
  uint8_t m_nSyncTypeAB = kSyncBoth;      // "Sync Type AB": kSyncBoth, kSyncToDevice, kSyncToDesktop, kSyncNone (sync_type.h)
  platform::BOOL m_bSaveSettingsAsDefaultAB = 0;
  int32_t m_nMinimumMemoryAB = 1000;
  std::string m_strLogFolderAB;           // folder of the contacts log files
  platform::BOOL m_bLogEnabledAB = 0;     // lines of channel 1 are written only when set
  std::string m_strLogFileNameAB;         // the current contacts log file
  platform::BOOL m_bConfirmRecordDeleteAB = 0;
  platform::BOOL m_bConfirmRecordAddAB = 0;
  platform::BOOL m_bLimitItemsAB = 1;
  uint16_t m_nLimitItemNumberAB = 250;
  int32_t m_nConflictTypeAB = 2;          // 0 add all, 1 ignore all, 2 prompt, 3 handheld wins, 4 groupware wins
  platform::BOOL m_bConflictIgnoreSystemAB = 1;
  platform::BOOL m_bConfirmRecordChangeAB = 0;
  platform::BOOL m_bPrivateAddressesAB = 1;
  int32_t m_nAddressBookMapCount = 0;     // pairs of the address-book map that name a groupware book
  int32_t m_nAddressListTypeAB = 0;
  platform::BOOL m_bMultiSelectDisabledAB = 0;
  uint8_t m_nAddressDisplayFormatAB = 0;
  platform::BOOL m_bResyncAllGWAB = 0;
  platform::BOOL m_bResyncAllPDAAB = 0;
  platform::BOOL m_bUnlinkGWRecordsAB = 0;
  platform::BOOL m_bResolveAddressesAB = 1;
  platform::BOOL m_bRemoveAddressesAB = 0;
  platform::BOOL m_bRemoveAllAddressesAB = 0;

  // ---- Mail, calendar, tasks and notes
  uint8_t m_nPromptForSettingsGW = 0;
  uint8_t m_nSyncTypeGW = kSyncBoth;      // "Sync Type GW", coded as "Sync Type AB"
  platform::BOOL m_bSaveSettingsAsDefaultGW = 0;
  int32_t m_nMinimumMemoryGW = 1000;
  std::string m_strLogFolderGW;           // folder of the mail and calendar log files
  platform::BOOL m_bLogEnabledGW = 0;     // lines of channel 0 are written only when set
  std::string m_strLogFileNameGW;         // the current mail log file
  platform::BOOL m_bItemsIncomingGW = 1;
  platform::BOOL m_bItemsOutgoingGW = 0;
  platform::BOOL m_bItemsPostedGW = 1;
  platform::BOOL m_bItemsDraftGW = 0;
  uint8_t m_nItemsMailTypeGW = 1;         // per item kind: 0 = not synchronized
  uint8_t m_nItemsApptTypeGW = 1;
  uint8_t m_nItemsTaskTypeGW = 1;
  uint8_t m_nItemsNoteTypeGW = 1;
  uint8_t m_nItemsPhoneTypeGW = 0;
  uint8_t m_nItemsMailOpenedTypeGW = 0;   // per item kind, the opened-state filter
  uint8_t m_nItemsApptOpenedTypeGW = 0;
  uint8_t m_nItemsTaskOpenedTypeGW = 0;
  uint8_t m_nItemsNoteOpenedTypeGW = 0;
  uint8_t m_nItemsPhoneOpenedTypeGW = 0;
  uint8_t m_nItemsApptMultiUserType = 1;  // per item kind, which users' items of a multi-user run
  uint8_t m_nItemsTaskMultiUserType = 1;
  uint8_t m_nItemsNoteMultiUserType = 1;
  uint8_t m_nPrivateItemsGW = 1;
  platform::BOOL m_bCreateAlarmsGW = 1;
  platform::BOOL m_bHHTaskWinsGW = 0;
  platform::BOOL m_bItemsMailPrimary = 1;
  platform::BOOL m_bItemsMailProxied = 0;
  platform::BOOL m_bItemsApptPrimary = 1;
  platform::BOOL m_bItemsApptProxied = 1;
  platform::BOOL m_bItemsTaskPrimary = 1;
  platform::BOOL m_bItemsTaskProxied = 0;
  platform::BOOL m_bItemsNotePrimary = 1;
  platform::BOOL m_bItemsNoteProxied = 0;
  std::string m_strCategoriesGW;
  uint8_t m_nRetrieveTypeGW = 2;          // date window: 0 none, 1 absolute dates, 2 relative to today
  std::string m_strStartDateGW;
  platform::BOOL m_bBeforeGW = 1;
  int32_t m_nBeforeUnitGW = 7;
  uint8_t m_nBeforeTypeGW = 0;            // 0 days, 1 weeks, 2 months, 3 years
  platform::BOOL m_bAfterGW = 1;
  int32_t m_nAfterUnitGW = 30;
  uint8_t m_nAfterTypeGW = 0;
  std::string m_strEndDateGW;
  platform::BOOL m_bRemoveOldGW = 0;
  int32_t m_nRemoveOldValueGW = 30;
  uint8_t m_nRemoveOldTypeGW = 0;
  platform::BOOL m_bFolderWalk = 0;       // walk subfolders; cleared by the worker before every job
  platform::BOOL m_bRemoveFoldersGW = 0;
  platform::BOOL m_bAllFolders = 0;       // take every folder, not only the selected ones
  uint8_t m_nSizeLimitGW = 2;
  uint16_t m_nMessageSizeGW = 1024;
  uint16_t m_nRecipientSizeGW = 10;
  platform::BOOL m_bLimitItemsGW = 1;
  uint16_t m_nLimitItemNumberGW = 250;
  platform::BOOL m_bDeleteDBGW = 0;       // one run only: start from an empty handheld database

  // ---- Login
  std::string m_strLoginUserId;
  SecretText m_strLoginPassword;
  std::string m_strLoginIPAddress;
  uint16_t m_nLoginIPPort = 0;
  std::string m_strLoginCachingPath;
  std::string m_strLoginOther;
  platform::BOOL m_bLoginPrompt = 0;
  platform::BOOL m_bClientIntegration = 0;

  // ---- Schedule and workers
  uint8_t m_nScheduleType = 0;            // also "SyncType" of the device key
  uint16_t m_nScheduleMinutes = 10;       // also "AutoSync" of the device key
  uint16_t m_nWorkerCount = 1;            // worker threads of a run, 1 to 10
};

template <class T>
using SessionList = std::list<std::unique_ptr<T>>;

class SyncSession : public SyncSessionValues {
 public:
  // Every default of the block, with empty lists; with a source, then a copy
  // of it (SyncSession::Copy).
  explicit SyncSession(const SyncSession* source = nullptr);
  // Clears the binding, frees every list entry, closes the two log files and
  // wipes the passwords.
  ~SyncSession();
  SyncSession(const SyncSession&) = delete;
  SyncSession& operator=(const SyncSession&) = delete;

  // Makes this block a copy of the source: every value and every list, the
  // key texts included. Each list is emptied first and then receives a copy
  // of every source entry (the attachment list only its non-empty names); a
  // copied address-book pair or folder entry never owns its source's
  // groupware wrapper. The two open log files stay this block's own.
  void Copy(const SyncSession& source);

  // Keeps the worker count within 1..10 (0 gives 1), as the settings readers
  // do after reading it.
  void ClampWorkerCount();

  // The status text up to its terminating zero (at most 1024 characters).
  std::string GetStatusText() const;
  // Stores at most 1024 characters of the text, cut on a character boundary.
  void SetStatusText(const std::string& text);

  SessionList<AddressBookPair> m_addressBookMap;   // "Address Book Map"
  SessionList<AddressMapEntry> m_addressMap;       // "Address Map"; filled only during a run
  SessionList<FieldMapEntry> m_fieldMap;           // "Address Book Field Map"
  SessionList<FolderEntry> m_folderList;           // "Folders", in tree pre-order
  std::list<std::string> m_attachmentList;         // "Attachments"
  std::list<std::string> m_multiUserList;          // "Multi-User List"
  platform::File m_fileLogAB;                      // the open contacts log (front end; never copied)
  platform::File m_fileLogGW;                      // the open mail log (front end; never copied)
};
