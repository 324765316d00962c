#pragma once
// CSyncEngineApp: the engine library's one application object. The library
// (syncengine.so, loaded by a front end's sync worker as "syncengine.DLL")
// holds one for the life of a job: it is made when the library is loaded,
// InitInstance makes the language library the resource source, the export
// Initialize connects it to the job (groupware session object, link binding,
// connection watcher) and Sync runs the job (SyncMain). Everything it holds
// goes when the library is freed; nothing survives between jobs.
//
// Every step of the engine (this object's own steps and those of the message
// and address-book sync, which reach it through the run context it hands
// them, EngineRunContext) uses the services here: LogStep (a log line
// through the session's log callback), ReportProgress (a progress message to
// the front end's window),
// IsCancelRequested (the stop poll on the shared sync block), SetStepText
// (the step text of the shared sync block) and the engine-wide values.
//
// Step results are bytes: 0 done, 1 failed or stopped, 2 a step-specific
// alternative (nothing to do, a file not there). The steps of the mail part
// whose outcomes the driver tells apart name them (CopyInResult,
// SalvageResult, CopyBackResult, DeviceSetState, AlarmPutResult,
// DeleteResult), with the same values.
//
// Threads: everything runs on the worker thread that loaded the library. The
// engine lock is recursive; it guards the creation of the groupware session
// object, the stop poll, the step text, and the whole groupware connection
// step of Sync, which re-enters it through the stop poll and the step text.

#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mailboxdb/message_store.h"
#include "platform/datetime.h"
#include "platform/messages.h"
#include "platform/module.h"
#include "platform/wintypes.h"
#include "syncengine/desk_anchor.h"
#include "syncengine/engine_questions.h"
#include "syncengine/run_context.h"
#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_messages.h"

class SyncSession;
class CGWSession;
class CRapiBinding;
class CActiveSyncWatcher;
class CMailboxDatabase;
class CMessageSync;
class CAddressBookSync;
class IRAPIStream;
class DeviceWriterLock;

// Status codes the engine leaves in the session's m_nStatus.
constexpr uint32_t SYNC_ERROR_SESSION = 0x1001;    // the groupware session does not start
constexpr uint32_t SYNC_ERROR_LOGIN = 0x1002;      // no login succeeded
constexpr uint32_t SYNC_ERROR_INIT = 0x1004;       // Initialize cannot create the session object
constexpr uint32_t SYNC_ERROR_PROXY = 0x1015;      // the proxy account does not open
constexpr uint32_t SYNC_ERROR_CANCELLED = 0x2001;  // a stop was seen; the status text is emptied
// And, with a Sync that succeeded, SYNC_COMPLETED_LEFT_OUT (0x3001,
// syncrunner/sync_session.h): completed, with what the handheld cannot hold
// left out and named in the status text; with one that failed because the
// handheld stopped answering, SYNC_ERROR_CUT_OFF (0x2002, the same header).

// Log modes (the current channel of LogStep).
constexpr uint16_t SYNC_LOG_MAIL = 0;
constexpr uint16_t SYNC_LOG_CONTACTS = 1;
constexpr uint16_t SYNC_LOG_BOTH = 2;

// States of WM_SYNC_SET_STATE and kinds of WM_SYNC_SET_KIND.
constexpr platform::LPARAM SYNC_STATE_RUNNING = 2;
constexpr platform::LPARAM SYNC_STATE_DONE = 3;
constexpr platform::LPARAM SYNC_STATE_FAILED = 6;
constexpr platform::LPARAM SYNC_STATE_NOT_DONE = 7;
constexpr platform::LPARAM SYNC_KIND_MAIL = 2;
constexpr platform::LPARAM SYNC_KIND_CONTACTS = 8;

// The handheld folder of the mailbox database when the handheld names none,
// and the folder inside it that holds the files.
constexpr const char* DEFAULT_MAILBOX_FOLDER = "\\Program Files\\Varnholt\\pdaclient";
constexpr const char* MAILBOX_SUBFOLDER = "ofuser";
// The settings root of the desktop (HKEY_CURRENT_USER) and of the handheld.
constexpr const char* ENGINE_SETTINGS_KEY = "Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";

// A handheld file as the copy-in found it, so the copy-back can tell
// whether anything wrote it since.
struct DeviceFileStamp {
  bool exists = false;
  uint64_t size = 0;
  uint64_t written = 0;  // last write time, 100 ns units
  bool operator==(const DeviceFileStamp&) const = default;
};

class CSyncEngineApp {
 public:
  // The loading: the engine lock, the working objects (mailbox database,
  // message sync, address-book sync), the view of the shared sync block,
  // the object model for the thread. No binding and no groupware session.
  CSyncEngineApp();
  // Closes and deletes everything the job left (sync objects, database,
  // groupware session, watcher, the binding this object made), releases the
  // shared sync block and the object model.
  ~CSyncEngineApp();
  CSyncEngineApp(const CSyncEngineApp&) = delete;
  CSyncEngineApp& operator=(const CSyncEngineApp&) = delete;

  // The start of the library: the interface-language library (syncengine +
  // language + ".dll" beside the engine, "US" when the user's is missing)
  // becomes the resource source. FALSE refuses the load, after "Error:
  // Unable to load language resource DLL".
  platform::BOOL InitInstance();
  // Frees the language library.
  void ExitInstance();

  // The export Initialize: 0 ready, 1 failed (SYNC_ERROR_INIT only when the
  // session object cannot be made).
  int InitializeSession(SyncSession* session, int threadId);
  // The export Sync (sync_main.cpp): 0 succeeded (with
  // SYNC_COMPLETED_LEFT_OUT in the session when something the handheld
  // cannot hold was left out), 1 failed.
  platform::BYTE SyncMain(SyncSession* session);

  // What one part of a run ended with: the level of the driver's table (0
  // when the part completed) and, for a failure, the line it is logged and
  // shown with (empty after a stop). Levels from 2 up are failures; level 1
  // is the mail part that deleted the handheld data instead of merging. A
  // part that completed but could not do everything (a damaged record left
  // out, a change the post office refused) has level 0 and the line that
  // says so: the run then goes on and its result is failed. What the
  // handheld cannot hold is no such fault (CMessageSync::LeftOutText).
  struct SyncPartResult {
    int level = 0;
    std::string line;
    bool Failed() const { return level >= 2; }
  };
  // The mail part: the handheld files in, the merge, the alarms, the
  // copy-back and the archive.
  SyncPartResult SyncMailPart(SyncSession& session);
  // With "Delete DB GW", after the handheld's side of the merge: the
  // handheld's mailbox files are deleted when everything done on the
  // handheld reached pdaclient (`damage`, the copy-in's line for records
  // that could not be read, empty for none), the set on the handheld is
  // still the one read, and the files can all be deleted: level 1. Else
  // nothing is deleted and the run fails with the reason, the option kept.
  SyncPartResult EmptyDeviceMailbox(SyncSession& session, const std::string& workingDirectory,
                                    const std::string& damage);
  // The alarm step of the mail part, with the working copy open.
  SyncPartResult SyncAlarms(SyncSession& session, const std::string& workingDirectory);
  // The contacts part; `foldersReady` when the mail part made the run's
  // desktop folders.
  SyncPartResult SyncContactsPart(SyncSession& session, bool foldersReady);

  // ---- Services of every step --------------------------------------------
  // One log line: in mode 0 only with "Log Enabled GW", in mode 1 only with
  // "Log Enabled AB"; an indent of at most 20 spaces; dropped while the host
  // window is not a window or the text is empty. Dispatches messages. The
  // text may come from either machine (a subject, a folder name, a path):
  // it is written as LogSafeText gives it (deskfoundation/text_utils.h), its
  // control characters in a visible form and a long one cut with its length,
  // so every line of the log is the program's own.
  void LogStep(std::string_view text, int indent);
  void LogStep(const char* text, int indent) {
    if (text != nullptr) LogStep(std::string_view(text), indent);
  }
  void LogStep(const std::string& text, int indent) { LogStep(std::string_view(text), indent); }
  // Four lines at indent 0: an empty line, 76 "-", the title, 76 "-"; and an
  // empty line after them when `closingEmptyLine`.
  void LogHeader(const std::string& title, bool closingEmptyLine);
  // A progress message to the front end's window (wParam the log mode).
  void ReportProgress(platform::UINT code, platform::LPARAM value);
  // 1 when the front end set the stop flag of this job's instance: the
  // session then holds SYNC_ERROR_CANCELLED and an empty status text.
  int IsCancelRequested();
  // The stop flag holds the person's own stop (the Stop command, the window
  // closed): the run says so at its end. The session's status becomes
  // SYNC_ERROR_CANCELLED.
  bool IsStoppedByPerson();
  // The same, read only (nothing in the session changes).
  bool StopIsThePersons() const;
  // Publishes the step text in the shared sync block (at most 1023 bytes);
  // an empty text changes nothing. The caller reports WM_SYNC_STEP_TEXT.
  void SetStepText(const char* text);
  // SetStepText followed by the WM_SYNC_STEP_TEXT report.
  void ShowStepText(const std::string& text);
  // The settings dump of the contacts log.
  void LogSettings();
  // Dispatches the worker thread's pending messages, at most once every
  // kPumpIntervalMs: the steps call it for every item and every log line,
  // far more often than a message can need an answer.
  void DispatchMessages();
  static constexpr int64_t kPumpIntervalMs = 4;

  // ---- Groupware connection, account file, mailbox owner -----------------
  // Starts the groupware session and logs in as the job's account (account
  // file, proxy account), then loads the account's folders: 1 connected, 0
  // failed with SYNC_ERROR_SESSION, _LOGIN or _PROXY in the session. The
  // driver holds the engine lock around it.
  int ConnectToGroupware();
  // Reads the account file and hands its user id and key to the session: 0
  // the file was used, 1 not (missing, damaged, another format).
  platform::BYTE ReadAccountFile(const std::string& path);
  // With the working copy open: 0 go on, 1 stop the mail part (mailbox not
  // set up, or another owner and the user said No).
  platform::BYTE CheckMailboxOwner();
  // The account into the working copy's settings record, stamped with the
  // run's time (now, or `stamp` when given): 0 written, 1 failed.
  platform::BYTE WriteAccountToUserRecord(const platform::COleDateTime* stamp = nullptr);

  // ---- Desktop folders of a run ------------------------------------------
  // Builds and creates the user directory (base path + user folder), its
  // archive, the working directory (temporary folder + user folder, an older
  // tree there removed first) and its backup folder, and keeps the user and
  // working directories: 0 done, 1 failed (an invalid user folder included).
  platform::BYTE PrepareRunFolders();
  // Removes a working tree: only a folder inside the engine's working root
  // (the desktop temporary folder), never the root itself, never through a
  // symbolic link. 0 removed or not there, 1 refused or failed.
  platform::BYTE RemoveWorkingTree(const std::string& folder);

  // Copies the files of a folder whose names end in ".db" or ".idx" into
  // another (the backup, the archive), one by one: a file that cannot be
  // copied is logged ("Error: Unable to copy file: " + its path) and the
  // others are copied all the same. The number that failed.
  int CopyDatabaseFiles(const std::string& fromFolder, const std::string& toFolder);

  // ---- Handheld mailbox files in and out ---------------------------------
  platform::BYTE FindMailboxDirectory();
  void QueryDeviceInfo(int flag);
  // The handheld's device id as the link reads it from the handheld (the
  // handheld's own, whatever profile the run uses); empty when not
  // connected.
  std::string DeviceId() const;
  // Closes the handheld client and waits (bounded) for its end: 0 closed or
  // not running, 1 still running or not asked (not connected).
  platform::BYTE CloseDeviceClient();
  // The handheld's database files into the working directory. From here
  // until the copy-back ends (or the run does: ReleaseDeviceDatabases), and
  // when the copy-back's set went in place before the run's stamp until the
  // clock reaches the stamp (EndStampWait), the engine holds the handheld's
  // mailbox writer lock, so no program on the
  // handheld writes the database meanwhile (a client started meanwhile
  // waits for it), and it keeps each file's size and write time: the
  // copy-back is not made over files that changed all the same.
  // The first failure's line is kept in `cause`. A file of the set longer
  // than kMaxDeviceDatabaseBytes is refused before anything is read.
  enum CopyInResult : platform::BYTE {
    COPY_IN_READ = 0,      // every file of the set read
    COPY_IN_FAILED = 1,    // failed, or a stop was seen: the lock is given up
    COPY_IN_MADE_NEW = 2,  // a file was not there and is made new (without the message store: SalvageWorkingStore)
  };
  CopyInResult ReadDeviceDatabases(const std::string& workingDirectory, std::string* cause = nullptr);
  // The longest database file read from a handheld: the largest object store
  // a Windows CE handheld has (256 MiB); the record positions of the format
  // would reach to 2 GiB, but no handheld could hold, open or index that.
  static constexpr uint64_t kMaxDeviceDatabaseBytes = uint64_t{256} * 1024 * 1024;
  // Gives up the writer lock (unless it is kept for the run's stamp:
  // EndStampWait gives that up) and the stamps of the copy-in.
  void ReleaseDeviceDatabases();
  // Whether the handheld stopped answering during the run: a call of the
  // link had no reply within its wait and the link closed the connection, so
  // every step after it failed or did nothing. Then the run is cut off: the
  // line saying which call and how long it waited goes into both logs, and
  // the session gets SYNC_ERROR_CUT_OFF with that line as its status text.
  bool EndIfCutOff(SyncSession& session);
  // Whether the link went down because the handheld stopped answering (the
  // line EndIfCutOff logs is due): a step that fails for it says nothing of
  // its own that would name another cause.
  bool HandheldStoppedAnswering() const;
  // Why the last transfer-file call (contacts, alarms) failed when the
  // handheld ended it before it was done (its work time passed: "the
  // handheld ended the call before it was done (Put Device Contacts, 10000
  // records)"), for the run's line; empty when it did not end so.
  // One the handheld's contacts store refused (damaged, not writable, its
  // storage full) names the store's file and what the person can do: then
  // DeviceStoreRefused.
  const std::string& DeviceCallFault() const { return m_strDeviceCallFault; }
  bool DeviceStoreRefused() const { return m_bDeviceStoreRefused; }
  // How far the handheld's clock stands ahead of the desktop's (negative:
  // behind), in whole seconds, as the copy-in read it: the handheld's file
  // system stamps a file the engine makes there (empty, in "\Temp", gone
  // again at once) by the handheld's clock, and the engine reads the stamp
  // back over the link and sets it against its own clock. Unknown (the link
  // could not tell, or no copy-in ran) it is empty, and the handheld's
  // times are taken as they are.
  std::optional<int64_t> HandheldClockAhead() const { return m_handheldClockAhead; }
  void SetHandheldClockAhead(std::optional<int64_t> seconds) { m_handheldClockAhead = seconds; }
  // The handheld's zone, its offset from UTC in seconds east, as the
  // copy-in asked devicemanager for it ("ZVMGetTimeZone"); empty when the
  // handheld could not say (no copy-in, or a devicemanager without it).
  std::optional<int32_t> HandheldUtcOffset() const { return m_handheldUtcOffset; }
  // The handheld's wall clock now, as its own programs read it: the
  // desktop's clock moved by HandheldClockAhead, in the handheld's zone
  // (the desktop's where it is not known). The Today index counts the
  // handheld's day by it.
  platform::COleDateTime HandheldNow() const;
  // Looks at the working copy's message store after the copy-in, in three
  // jobs: the store's own walk (CheckWorkingStore), the index files held
  // against it (CheckWorkingIndexFiles), and, when anything was lost, the
  // archive of the files as they came (KeepDamagedFiles). Damaged: each
  // unreadable stretch is logged with its offset, the files as read are kept
  // in a folder "Damaged <time>" of the archive, the store keeps every
  // readable record (its indexes are made anew at the open), and `line`
  // says what was lost and where the originals are. Unusable: `line` says
  // why, and the working copy is not used.
  // An index file that is not whole, or that disagrees with a whole store,
  // is named once in a plain line and made anew from the store, which loses
  // nothing. The store is cut short only where the store says so: a whole
  // primary index whose entries all name records of the store up to its end
  // and go on past it, one of them at the very end; or a primary index that
  // counts more entries than it holds, for which the store has no records.
  // The primary index missing or emptied where the mailbox shows an earlier
  // use (MailboxShowsEarlierUse) is damage too: nothing tells then whether
  // the store lost its last records, so the run goes on and fails at its end
  // with a line that says a mail written on the handheld may be lost.
  // A message store missing where the mailbox shows an earlier docking
  // (MailboxShowsEarlierUse) is damaged too: its index files go, the
  // settings file stays, and the run fails at its end; on a new handheld the
  // working copy is made new.
  enum SalvageResult : platform::BYTE { STORE_SOUND = 0, STORE_DAMAGED = 1, STORE_UNUSABLE = 2 };
  SalvageResult SalvageWorkingStore(const std::string& workingDirectory, std::string& line);
  // Whether the mailbox files of the working copy show that the handheld's
  // mailbox held records or was docked before: an index file that counts
  // entries, a message store with records behind its header, or settings
  // that name a last synchronization. A file that is missing shows nothing.
  static bool MailboxShowsEarlierUse(const std::string& workingDirectory);
  // The working copy's settings file (UserNN.db) when it does not read
  // (cut before its first block, not a settings file): removed, so that the
  // open makes it anew with the default settings and a new mailbox
  // generation, its folders then taken from pdaclient; the generation the
  // cut file still holds, if any, is given in `generation` for the new file
  // to keep. Gives the line that names the handheld's file and the settings
  // the person should look at; empty when the file reads. A file that is
  // not there is made by the open; the line names it too where the mailbox
  // showed an earlier use when SalvageWorkingStore looked at it.
  std::string RemakeUnreadableUserStore(const std::string& workingDirectory, std::optional<uint64_t>& generation);
  // Whether the set in the handheld's folder is still what the copy-in read
  // (the sizes and write times it kept); `line` says which file when not.
  enum DeviceSetState : platform::BYTE {
    DEVICE_SET_AS_READ = 0,
    DEVICE_SET_UNREADABLE = 1,  // a file could not be looked at
    DEVICE_SET_CHANGED = 2,     // something wrote it since
  };
  DeviceSetState DeviceSetChangedSinceCopyIn(const std::string& deviceDirectory, std::string& line);
  // Gives the handheld's mailbox, one an earlier build made without a
  // generation (0 in its settings), the generation the run gives it, on the
  // handheld itself and before anything is made for it: the user store as
  // the copy-in read it, with the generation, put in place as a set of one
  // file (so a cut-off leaves the old file or the new one). The copy-in's
  // stamp of the file follows, so the copy-back takes the file for the one
  // it read. 0, or 1 with the reason in `cause` (nothing may then be made
  // for the mailbox).
  platform::BYTE GiveDeviceGeneration(uint64_t generation, std::string& cause);
  // The working copy back to the handheld as one set. Every failure is
  // logged; the first line is also kept in `cause`, so the run's line can
  // say why even when the log is off.
  enum CopyBackResult : platform::BYTE {
    PUT_WRITTEN = 0,
    PUT_FAILED = 1,               // the driver tries again
    PUT_WITHOUT_TODAY_INDEX = 2,  // the set went back without its missing Today index
    PUT_NOT_WRITTEN = 3,          // nothing was written and trying again cannot help (a file of the
                                  // working copy is missing, or the handheld's set changed since the copy-in)
  };
  CopyBackResult PutDeviceDatabases(const std::string& deviceDirectory, std::string* cause = nullptr);
  // The handheld file the last copy to the handheld (the copy-back, or a
  // transfer file of the contacts or the alarms) could not write because
  // the handheld's storage is full (empty when it failed otherwise, or
  // not): trying again at once cannot help, and the run's line says to make
  // room (OutOfRoomLine).
  const std::string& DeviceOutOfRoomAt() const { return m_strOutOfRoomAt; }
  // The run's line for a handheld out of room: what could not be copied to
  // it, the file that did not fit (DeviceOutOfRoomAt), what the handheld
  // keeps, and what the person does.
  static std::string OutOfRoomLine(const std::string& notCopied, const std::string& file, const std::string& kept);
  // The generation of the handheld's mailbox this run's mail part
  // synchronized (as its merge settled it); 0 when no mail part went
  // through to its copy-back (its sync type "none", or it emptied the
  // mailbox). The contacts part tells a reset by it.
  uint64_t DockedMailboxGeneration() const { return m_qwDockedMailbox; }
  // Whether the link to the handheld is gone: no binding, or the link's
  // last answer on this thread was that no handheld is connected (its
  // connection ended with an undock, and only a new start of the link makes
  // another). A step that failed then cannot succeed by trying again.
  bool IsLinkGone() const;
  // Takes the handheld's mailbox writer lock, waiting at most
  // GetWriterLockWait(); false with the reason in `line` ("" when the
  // handheld stopped answering).
  bool TakeDeviceWriterLock(DeviceWriterLock& lock, std::string& line);
  // Deletes the handheld's mailbox files (a pending copy-back completed
  // first, the alarms of this system cleared).
  enum DeleteResult : platform::BYTE {
    DELETE_DONE = 0,
    DELETE_FAILED = 1,        // a file could not be deleted, or a stop was seen
    DELETE_SOME_MISSING = 2,  // the files there are deleted; some were not there
  };
  DeleteResult DeleteDeviceDatabases();
  platform::BYTE DeleteDeviceFile(const std::string& path);
  // `anchor`: the desktop's anchor handed to the handheld's contacts store
  // with the call (0: none).
  platform::BYTE GetDeviceContacts(const std::string& workingDirectory, uint64_t anchor = 0);
  platform::BYTE PutDeviceContacts(const std::string& desktopFile, const std::string& deviceFile);
  platform::BYTE GetUpdatedDeviceContacts(const std::string& directory);

  // ---- Whether the desktop's own side went back (desk_anchor.h, desk_record.cpp)
  // At the run's start, once pdaclient is connected and before either part:
  // reads the desk anchor pdaclient's note holds, the desktop's record of
  // the last docking (ZVDesk.lst of the user folder), the handheld's copy of
  // it (beside its mailbox database) and the anchor ZVContacts.lst names,
  // judges them once (JudgeDesk) and says in both logs what went back.
  void JudgeDeskAtStart();
  const DeskVerdict& Desk() const { return m_deskVerdict; }
  // The record of the last docking the run goes by (the handheld's copy
  // where the desktop's went back): its deletions carried.
  const DeskRecord& LastDeskRecord() const { return m_deskRecord; }
  // The anchor this run hands (known once the run judged the desk).
  DeskAnchor NextDeskAnchor() const;
  // A deletion made on the handheld that this run carried into pdaclient
  // (the item's id and its created time, folded as a record's mark).
  void NoteDeskDeletion(const std::string& itemId, uint32_t created);
  // The run moved something between the two sides (a write into pdaclient,
  // a record or a contact written or removed on the handheld): its anchor
  // moves on at its end.
  void NoteDeskMoved() { ++m_nDeskMoved; }
  size_t DeskMoved() const { return m_nDeskMoved; }
  // At the run's end: the anchor moves on (pdaclient's note, then the
  // desktop's record, then the handheld's copy, each only once the one
  // before took it) when the run moved something and `wentThrough`; a
  // record that went back is written again from the newer one even when
  // nothing moved. The places keep what they held otherwise, so the next
  // docking judges as this one did.
  void MoveDeskAnchorOn(bool wentThrough);
  // The handheld's copy of the record: beside its mailbox database, or, on
  // a handheld without the client's mailbox folder (its contacts alone),
  // beside its contacts store (`besideContacts`). Read from both (the newer
  // taken), written where the mailbox folder is, else beside the store.
  std::string DeskRecordDevicePath(bool besideContacts = false) const;

  // ---- Alarms and the Today refresh --------------------------------------
  platform::BYTE RefreshToday();
  // Clears the handheld's pending notifications of the application; with
  // `kept`, also its fired ones but those the list names whose appointment
  // is not over (KeptAlarmList, transferfiles/transfer_file.h).
  platform::BYTE ClearDeviceNotifications(const std::string& application,
                                          const std::vector<platform::DWORD>* kept = nullptr);
  // Adds to the message sync's pending alarms every pending alarm of the
  // open working copy that is not on the list yet; the number added. With
  // `kept`, also the handles that the other live records name (alarms that
  // fired for appointments the handheld keeps): the fired notifications
  // that may stay.
  int CollectPendingAlarms(std::vector<platform::DWORD>* kept = nullptr);
  // The pending alarms to the handheld as its alarms file; with `kept`, the
  // handheld also clears its fired alarms but those (as
  // ClearDeviceNotifications).
  enum AlarmPutResult : platform::BYTE { ALARMS_PUT = 0, ALARMS_FAILED = 1, ALARMS_NONE_PENDING = 2 };
  AlarmPutResult PutDeviceAlarmRecords(const std::string& workingDirectory,
                                       const std::vector<platform::DWORD>* kept = nullptr);
  // The handheld's answer to the alarms file: each notification's handle
  // into its appointment's record. An answer that is not whole, or that does
  // not answer the alarms sent one by one in their order, is refused whole
  // (no handle stored); `cause` then names the handheld's file and what was
  // wrong with it, or the record that could not be read.
  platform::BYTE UpdateAlarmRecords(const std::string& workingDirectory, std::string* cause = nullptr);
  platform::BYTE GetUpdatedDeviceAlarms(const std::string& directory);

  // The pause between the tries of a handheld file deletion (4000 ms); the
  // Sync driver pauses as long between the tries of the copy-back.
  platform::DWORD GetRetryPause() const { return m_dwRetryPauseMs; }
  void SetRetryPause(platform::DWORD milliseconds) { m_dwRetryPauseMs = milliseconds; }
  // The run's stamp (unset: none). A copy-back that puts its set in place
  // before the clock has reached it keeps the handheld's mailbox writer
  // lock until then, so the handheld cannot change a record at a time
  // earlier than the stamp its settings carry; EndStampWait, at the run's
  // end, waits for the stamp and gives the lock up.
  void SetCommitNotBefore(std::optional<platform::COleDateTime> time) { m_dtCommitNotBefore = time; }
  // The run's stamp for a run whose merge ended at `now` (a reading of the
  // clock, whole seconds): the start of the next second, exactly as the
  // clock reads it then, so the run's end waits for it no longer than that
  // second. (The reading plus a one-second span lands a hair after it in
  // about a third of all seconds, and the wait then lasted a second more.)
  static platform::COleDateTime RunStampAfter(const platform::COleDateTime& now);
  // Waits until the clock has reached the run's stamp, so that whatever
  // either side changes after the run is later than every date the run
  // noted, and gives up the writer lock a copy-back kept till then.
  void EndStampWait();
  // Whether a copy-back keeps the handheld's writer lock until the stamp.
  bool HoldsWriterLockForStamp() const;
  // How long the copy-back waits for the handheld's mailbox writer lock
  // (15000 ms) before it fails the step; tests shorten it.
  platform::DWORD GetWriterLockWait() const { return m_dwWriterLockWaitMs; }
  void SetWriterLockWait(platform::DWORD milliseconds) { m_dwWriterLockWaitMs = milliseconds; }
  // Called during the copy-back after each file of the set is in place, with
  // the number in place so far (tests interrupt the copy-back there).
  void SetCommitObserver(void (*observer)(void* context, size_t replaced), void* context) {
    m_pfnCommitObserver = observer;
    m_pCommitObserverContext = context;
  }

  // ---- Engine-wide values (one job's) ------------------------------------
  const std::string& GetDeviceMailboxDirectory() const { return m_strDeviceMailboxDirectory; }
  void SetDeviceMailboxDirectory(const std::string& folder) { m_strDeviceMailboxDirectory = folder; }
  const std::string& GetUserDirectory() const { return m_strUserDirectory; }
  // The handheld's user folder (<Base Path>\<device>\), also before the run's
  // folders are made; empty when the session names none.
  std::string UserFolderPath() const;
  void SetUserDirectory(const std::string& folder) { m_strUserDirectory = folder; }
  const std::string& GetWorkingDirectory() const { return m_strWorkingDirectory; }
  void SetWorkingDirectory(const std::string& folder) { m_strWorkingDirectory = folder; }
  platform::DWORD GetDeviceOsMajor() const { return m_dwDeviceOsMajor; }
  void SetDeviceOsMajor(platform::DWORD value) { m_dwDeviceOsMajor = value; }
  platform::DWORD GetDeviceOsMinor() const { return m_dwDeviceOsMinor; }
  void SetDeviceOsMinor(platform::DWORD value) { m_dwDeviceOsMinor = value; }
  platform::BOOL AreCustomFieldsDefined() const { return m_bCustomFieldsDefined; }
  void SetCustomFieldsDefined(platform::BOOL defined) { m_bCustomFieldsDefined = defined; }

  // ---- Questions ----------------------------------------------------------
  // Where the run's questions go: the unattended answers when the session
  // says nobody watches (SyncSession::m_bUnattended) or no front end has
  // installed its own, else the front end's (the engine library installs
  // the dialogs when it is loaded).
  EngineQuestions& Questions();
  EngineQuestions& UnattendedQuestions() { return m_unattended; }
  void SetInteractiveQuestions(std::unique_ptr<EngineQuestions> questions) { m_pInteractive = std::move(questions); }

  uint16_t GetLogMode() const { return m_nLogMode; }
  void SetLogMode(uint16_t mode) { m_nLogMode = mode; }
  SyncSession* GetSession() const { return m_pSession; }
  // True once a stop was seen during this job.
  bool WasStopSeen() const { return m_event.load(); }

  // ---- What the object holds --------------------------------------------
  // The message and address-book syncs reach the job's objects through
  // RunContext(); this object's own steps and the tests that stand in for
  // a front end (a session, a window, a groupware login of their own) use
  // them here.
  std::unique_ptr<CMailboxDatabase> m_pDatabase;
  std::unique_ptr<CMessageSync> m_pMessageSync;
  std::unique_ptr<CAddressBookSync> m_pAddressBookSync;
  SyncSession* m_pSession = nullptr;  // the job's block, not owned
  std::unique_ptr<CGWSession> m_pGWSession;
  platform::HWND m_hHostWnd = 0;
  mutable std::recursive_mutex m_lock;  // the engine lock
  uint16_t m_nLogMode = SYNC_LOG_BOTH;

  // What the message and address-book syncs work with (see run_context.h).
  EngineRunContext& RunContext() { return m_run; }

 private:
  EngineRunContext m_run{*this};
  platform::HMODULE m_hLangDll = nullptr;
  std::unique_ptr<CActiveSyncWatcher> m_pWatcher;
  std::atomic<bool> m_event{false};  // set when a stop is seen
  std::atomic<int64_t> m_lastPumpMs{INT64_MIN};  // steady clock of the last pump
  platform::DWORD m_nThreadId = 0;
  SharedSyncView m_shared;  // null view when no front end holds the block

  void releaseBinding();
  // The jobs of SalvageWorkingStore. The store's walk: its length, its
  // damaged stretches, the positions of the records it holds.
  struct StoreWalk {
    bool exists = false;
    int found = 0;  // damaged stretches, or < 0: the store cannot be read
    uint64_t length = 0;
    std::vector<StoreDamage> damage;
    std::vector<uint64_t> records;
  };
  static StoreWalk CheckWorkingStore(const std::string& workingDirectory);
  // Each index file held against the store: one not whole, or disagreeing
  // with the store, is named and listed in `remade`. `cut`: empty, or why
  // the index says the store lost records (the store counts as cut short).
  // `unvouched`: empty, or what became of the primary index of a used
  // mailbox that can no longer say whether the store lost records (missing,
  // emptied, counting none of the store's records); it is in `remade` too.
  // Each file is read one way: the primary index taken for evidence of a
  // cut is not also named as a file merely made anew, and a count that no
  // index file the desktop reads could hold, or entries naming no record,
  // make it garbage (named and made anew), never evidence of a cut.
  struct IndexFilesCheck {
    std::string cut;
    std::string unvouched;
    std::vector<std::string> remade;
  };
  IndexFilesCheck CheckWorkingIndexFiles(const std::string& workingDirectory, const StoreWalk& store);
  // The working copy's files, as they came, into "Arc\Damaged <time>\" of the
  // user directory (`kept`, also when they could not be kept: false).
  bool KeepDamagedFiles(const std::string& workingDirectory, std::string& kept);
  // The line of a settings file made anew: the handheld's file, what was
  // wrong with it, and the settings the person should look at.
  static std::string UserStoreRemadeLine(const std::string& handheldFile, const std::string& what);
  // Copies a transfer file that the handheld left (deviceFile) into the
  // directory under desktopName and deletes the handheld's copy: 0 copied, 1
  // failed (the folder, or the copy: copyError is logged), 2 not there.
  // Copies a transfer file to the handheld (deviceFile) and has the
  // contactbridge export `function` apply it (stream mode, `input` its input
  // block, a u32 status, 0 success), after the running state and a one-step
  // bar (the caller advances and hides it). Logs stepLine once copied,
  // missingError when the copy is not there afterwards, failError when the
  // export fails; a copy that failed is logged with the file, and names the
  // handheld out of room where it was (DeviceOutOfRoomAt). The call may work on the handheld as long as `records`
  // records take to apply (RemoteCallWorkFor).
  enum : platform::BYTE { TRANSFER_APPLIED, TRANSFER_NOT_COPIED, TRANSFER_NOT_THERE, TRANSFER_REFUSED };
  platform::BYTE sendDeviceTransferFile(const std::string& desktopFile, const std::string& deviceFile,
                                        const char16_t* function, size_t records, const char* stepLine,
                                        const char* missingError, const char* failError,
                                        std::span<const uint8_t> input = {});
  platform::BYTE fetchDeviceTransferFile(const char* deviceFile, const std::string& directory,
                                         const char* desktopName, const char* copyError);
  // Why the handheld's contacts store refused a call (contactbridge's
  // status), in the person's words with what to do; empty for a status that
  // names no such cause. The advice to remove a damaged store is noted in
  // the record of the store before it is given (NoteRemovalAdvised).
  std::string contactsStoreFault(uint32_t status);
  // After a write to the handheld that failed: where the handheld refused it
  // for want of room, notes `deviceFile` (DeviceOutOfRoomAt) and gives the
  // ending of the step's line that says so; empty otherwise.
  std::string noteIfOutOfRoom(const std::string& deviceFile);

  std::unique_ptr<CRapiBinding> m_pBinding;  // the process's g_pRapiBinding while set
  CUnattendedQuestions m_unattended;
  std::unique_ptr<EngineQuestions> m_pInteractive;
  // The handheld file functions' fault lines (a listing that did not end) go
  // into the run's log while the engine lives; the sink of the thread that
  // made it (the worker's, which frees it too) is given back at its end.
  std::function<void(const std::string&)> m_earlierFaultSink;
  std::thread::id m_madeOnThread;
  bool m_bComInitialized = false;
  std::string m_strDeviceMailboxDirectory;
  std::string m_strUserDirectory;
  std::string m_strWorkingDirectory;
  platform::DWORD m_dwDeviceOsMajor = 5;
  platform::DWORD m_dwDeviceOsMinor = 0;
  platform::BOOL m_bCustomFieldsDefined = platform::FALSE;
  platform::DWORD m_dwRetryPauseMs = 4000;
  platform::DWORD m_dwWriterLockWaitMs = 15000;
  // Held from the copy-in to the end of the copy-back, or to the run's
  // stamp (m_bLockUntilStamp); the files as the copy-in found them, in the
  // order of the set.
  std::unique_ptr<DeviceWriterLock> m_pRunWriterLock;
  bool m_bLockUntilStamp = false;
  std::vector<DeviceFileStamp> m_copyInStamps;
  // A try of the copy-back wrote its list and was cut off between the
  // renames: the set pending on the handheld is this run's own.
  bool m_bOwnSetPending = false;
  // DeviceOutOfRoomAt.
  std::string m_strOutOfRoomAt;
  // DockedMailboxGeneration.
  uint64_t m_qwDockedMailbox = 0;
  // DeviceCallFault, DeviceStoreRefused.
  std::string m_strDeviceCallFault;
  bool m_bDeviceStoreRefused = false;
  // The working copy's mailbox showed an earlier use when the salvage
  // looked at it (MailboxShowsEarlierUse), before it changed anything.
  bool m_bMailboxInUse = false;
  void (*m_pfnCommitObserver)(void* context, size_t replaced) = nullptr;
  void* m_pCommitObserverContext = nullptr;
  std::optional<platform::COleDateTime> m_dtCommitNotBefore;
  std::optional<int64_t> m_handheldClockAhead;
  std::optional<int32_t> m_handheldUtcOffset;
  // The desk's anchor of this run (JudgeDeskAtStart, MoveDeskAnchorOn).
  bool m_bDeskJudged = false;
  DeskVerdict m_deskVerdict;
  DeskRecord m_deskRecord;      // the record the run goes by, its deletions added
  DeskRecord m_deskOwnRecord;   // the desktop's record as read (its handheld's lines)
  DeskRecord m_deskDeviceRecord;  // the handheld's copy as read
  std::string m_strDeskRecordText;  // ZVDesk.lst as read (other handhelds' lines)
  uint64_t m_qwDeskNonce = 0;
  size_t m_nDeskMoved = 0;
  // pdaclient's note of the anchor, found (or made) in the account.
  std::string m_strDeskNoteId;
  bool readDeskNote(const std::string& deviceId, std::string& noteId, DeskAnchor& anchor);
  bool writeDeskNote(const std::string& deviceId, const DeskAnchor& anchor);

  // Reads HandheldClockAhead and HandheldUtcOffset over the link
  // (ReadDeviceDatabases).
  void ReadHandheldClock();
  void ReadHandheldZone();
};

// The steps of a loop over many records, told to the front end's window in
// batches: one WM_SYNC_PROGRESS_STEP for every kBatch steps, carrying their
// number, and the rest at Flush (or when the object goes). A message a
// record made the window's queue, not the loop, the docking's pace.
class ProgressSteps {
 public:
  static constexpr unsigned kBatch = 256;
  explicit ProgressSteps(CSyncEngineApp& app) : m_app(app) {}
  ~ProgressSteps() { Flush(); }
  ProgressSteps(const ProgressSteps&) = delete;
  ProgressSteps& operator=(const ProgressSteps&) = delete;
  void Step() {
    if (++m_nPending >= kBatch) Flush();
  }
  void Flush();

 private:
  CSyncEngineApp& m_app;
  unsigned m_nPending = 0;
};

// A step's writes into the groupware, gathered into batches (the account's
// updates, CGWAccount::BeginUpdate): the post office stores a batch at once,
// so a step costs one sync of its file a batch instead of one a write. A
// batch is committed after kRecords records or kMilliseconds, so the post
// office's other writers never wait long for it. Nothing of a batch is
// stored when its commit fails, or when the program ends before it; the
// step then counts the batch's writes as not done (why that loses nothing:
// docs/syncengine.md, "Writes in batches"). Without an account, or while
// another batch is open, the writes go one by one as before.
class GroupwareWriteBatch {
 public:
  static constexpr unsigned kRecords = 256;
  static constexpr std::chrono::milliseconds kAge{250};
  explicit GroupwareWriteBatch(EngineRunContext& run);
  // Commits the open batch (a step that ends early keeps what it wrote).
  ~GroupwareWriteBatch();
  GroupwareWriteBatch(const GroupwareWriteBatch&) = delete;
  GroupwareWriteBatch& operator=(const GroupwareWriteBatch&) = delete;
  // After a record: commits the batch when it is full or old enough and
  // begins the next; false when that commit failed.
  bool Next();
  // Commits the open batch and begins none; false when the commit failed.
  bool Commit();
  // Begins a batch after a Commit.
  void Begin() { begin(); }
  // Whether a batch holding `records` records is full or old enough.
  bool Due(size_t records) const { return records >= kRecords || std::chrono::steady_clock::now() - m_began >= kAge; }

 private:
  void begin();
  EngineRunContext& m_run;
  bool m_bOpen = false;
  unsigned m_nRecords = 0;
  std::chrono::steady_clock::time_point m_began;
};
