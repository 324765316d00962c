// CSyncEngineApp::SyncMain, the engine's driver of one job (the console's
// CSyncDriver is another thing: it starts the jobs): the order of the steps
// of one synchronization, what each reports to the front end's status list,
// how far a failure lets the run go, the clean-up by how far it got, and the
// result.
//
// A run has two parts, each skipped when its sync type is kSyncNone: the mail
// part (mail, calendar, tasks and notes) and the contacts part. A failure
// ends the run at once and records a level, which says how many entries of
// the front end's status list are still open:
//
//   level  set when                                                  entries still open
//   1      the handheld data were deleted instead of synchronized    5
//   2      a desktop folder or reading the handheld files failed     5
//   3      the working copy: opening, owner, merge, alarms, account
//          record or Today index failed                              4
//   4      copying the files back to the handheld failed             3
//   8      reading the handheld contacts failed or was stopped       2
//   9      reading the address books or resolving contacts failed    1
//   10     writing or updating the contacts failed                   0
//
// Each part (SyncMailPart with its alarm step SyncAlarms, SyncContactsPart)
// returns its level (kLevel*) and error line; SyncMain takes the failure
// exit for them and cleans up. The mail part reads as its steps (MailPart:
// CopyIn, OpenWorkingCopy, Merge, then the alarms, SettleWorkingCopy,
// CopyBack, Archive), the merge as its table of steps. Every step of the
// merge is honoured: a step that fails (or sees a stop) fails the run and
// says so in the log. The steps whose outcomes the driver tells apart name
// them (the copy-in's, the salvage's, the copy-back's, a compaction's).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/folder_operations.h"
#include "deskfoundation/language.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/text_utils.h"
#include "groupware/gw_account.h"
#include "groupware/gw_session.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/index_file.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/fault_points.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"
#include "transferfiles/transfer_file.h"

using platform::BYTE;

namespace {

constexpr int kCopyBackTries = 3;

// The end of a run the person stopped, in both logs and as the status text.
constexpr const char* kStoppedByPersonLine =
    "Stopped by the person: the synchronization ended before its steps did; the next one carries what this one "
    "did not finish";

// The levels of a part's result (SyncPartResult::level): how far the run
// got, and so how many entries of the front end's status list are still
// open (the table above).
constexpr int kLevelCompleted = 0;
constexpr int kLevelMailboxEmptied = 1;   // "Delete DB GW": deleted instead of merged
constexpr int kLevelFolders = 2;          // a desktop folder, or the handheld's files in
constexpr int kLevelWorkingCopy = 3;      // open, owner, merge, alarms, account record, Today index
constexpr int kLevelCopyBack = 4;         // the files back to the handheld
constexpr int kLevelContactsRead = 8;     // the handheld's contacts read
constexpr int kLevelContactsCompare = 9;  // the address books read, the contacts compared
constexpr int kLevelContactsWrite = 10;   // the contacts written or updated

// Open status entries per level, marked not done at the clean-up.
int openEntriesOf(int level) {
  switch (level) {
    case kLevelMailboxEmptied:
    case kLevelFolders: return 5;
    case kLevelWorkingCopy: return 4;
    case kLevelCopyBack: return 3;
    case kLevelContactsRead: return 2;
    case kLevelContactsCompare: return 1;
    default: return 0;
  }
}

using Result = CSyncEngineApp::SyncPartResult;

Result failure(int level, std::string line) { return Result{level, std::move(line)}; }

// One step of the merge: its name in the failure line, whether this run
// takes it, and the step itself (0 done, 1 failed or stopped).
struct MergeStep {
  const char* name;
  bool runs;
  std::function<BYTE()> run;
};

// What a compaction of the working copy's message store did
// (CMessageStore::Compact answers -2 when without bForce it finds nothing
// to do, another negative number when it failed).
enum class Compaction { Compacted, NothingToDo, Failed };
constexpr int kCompactNothingToDo = -2;
Compaction compact(CMessageStore& store) {
  const int result = store.Compact(0);
  if (result >= 0) return Compaction::Compacted;
  return result == kCompactNothingToDo ? Compaction::NothingToDo : Compaction::Failed;
}

// ---- The mail part, step by step ---------------------------------------------

// The steps of the mail part in the order SyncMailPart takes them, and what
// they hand on: the working directory, the line of a fault the run goes on
// past (damaged records left out, changes kept, items left out or
// part-made), what the salvage found, the number of live records, whether
// old records were removed, the run's stamp. Each step returns the part's
// result: level 0 to go on, or the failure the part ends with.
class MailPart {
 public:
  using Step = Result (MailPart::*)();
  MailPart(CSyncEngineApp& app, SyncSession& session)
      : m_app(app), m_session(session), m_sync(*app.m_pMessageSync), m_emptying(session.m_bDeleteDBGW != 0) {}

  // "Delete DB GW": the handheld's side of the merge only, then the
  // mailbox emptied (EmptyDeviceMailbox).
  bool Emptying() const { return m_emptying; }
  const std::string& Working() const { return m_working; }
  const std::string& Fault() const { return m_fault; }

  // The desktop folders, then the handheld's files into the working copy,
  // and the salvage of a damaged message store.
  Result CopyIn();
  // The working copy opened, its owner checked, its indexes made anew.
  Result OpenWorkingCopy();
  // The merge, as its table of steps.
  Result Merge();
  // After the merge (and the alarms): the run's stamp, the changes kept for
  // the next run, the compaction, the account record, the Today index.
  Result SettleWorkingCopy();
  // The working copy back to the handheld, tried again after a pause.
  Result CopyBack();
  // The archive (the last set before this run, then this run's set), the
  // working tree removed, the Today refresh. Empty, or the line that says
  // which of the desktop's copies could not be written (a full disk): the
  // handheld holds the run's set, but the run is no success.
  std::string Archive();

 private:
  // A stop seen by the step or before it: the part ends without a line.
  bool stopped() const { return m_app.IsCancelRequested() || m_session.m_nStatus == SYNC_ERROR_CANCELLED; }
  // The indexes made from the store: whatever they held, every record of
  // the store is in them afterwards. Empty, or the line the run fails with.
  std::string rebuildIndexes() const;
  CMessageStore& store() const { return *m_app.m_pDatabase->GetMessageStore(); }

  CSyncEngineApp& m_app;
  SyncSession& m_session;
  CMessageSync& m_sync;
  const bool m_emptying;
  std::string m_working;
  std::string m_fault;
  CSyncEngineApp::SalvageResult m_salvage = CSyncEngineApp::STORE_SOUND;
  platform::DWORD m_live = 0;
  bool m_oldRecordsRemoved = false;
  platform::COleDateTime m_stamp;
};

Result MailPart::CopyIn() {
  CSyncEngineApp& app = m_app;
  app.SetLogMode(SYNC_LOG_MAIL);
  if (m_session.m_bLogEnabledGW) app.LogHeader("Start Sync", true);
  if (app.GetDeviceMailboxDirectory().empty()) {
    app.SetDeviceMailboxDirectory(std::string(DEFAULT_MAILBOX_FOLDER) + "\\" + MAILBOX_SUBFOLDER);
  }
  // "Delete DB GW" empties the handheld's mailbox, to be filled again from
  // pdaclient; but what was done on the handheld since the last docking is
  // carried to pdaclient first, as a docking carries it (the copy-in and the
  // handheld's side of the merge; nothing is brought to the handheld), and
  // the mailbox goes only when all of it went (EmptyDeviceMailbox). The
  // status list keeps its one entry for it.
  if (!m_emptying) {
    app.ReportProgress(WM_SYNC_SET_KIND, SYNC_KIND_MAIL);
    app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  }

  // The desktop folders, then the handheld's files into the working copy.
  if (app.PrepareRunFolders() != 0) {
    return failure(kLevelFolders, "Error: Unable to prepare the desktop folders of the run");
  }
  m_working = app.GetWorkingDirectory();
  std::string readCause;
  const CSyncEngineApp::CopyInResult read = app.ReadDeviceDatabases(m_working, &readCause);
  if (read == CSyncEngineApp::COPY_IN_FAILED) {
    char line[1200];
    std::snprintf(line, sizeof line, "%s: %d", LoadAppString(1045).c_str(), static_cast<int>(m_session.m_nInstance));
    // The step's own line says why, also with the log off.
    return failure(kLevelFolders, readCause.empty() ? std::string(line) : std::string(line) + " - " + readCause);
  }
  if (read == CSyncEngineApp::COPY_IN_READ) {
    if (app.IsCancelRequested()) return failure(kLevelFolders, "");
    app.LogStep("Read Device Databases", 1);
    app.CopyDatabaseFiles(m_working, m_working + "bk!\\");
  }
  // A damaged message store loses only what cannot be read: the rest goes
  // on, the reading entry is not done, and the run says so at its end.
  m_salvage = app.SalvageWorkingStore(m_working, m_fault);
  if (m_salvage == CSyncEngineApp::STORE_UNUSABLE) return failure(kLevelFolders, m_fault);
  ReachHoldPoint("read-in");
  return Result{};
}

std::string MailPart::rebuildIndexes() const {
  const int result = store().RebuildIndexes(1);
  return result == 0 ? std::string()
                     : "Error: Unable to rebuild the indexes of the handheld's message store (" +
                           std::to_string(result) + ")";
}

Result MailPart::OpenWorkingCopy() {
  CSyncEngineApp& app = m_app;
  if (!m_emptying) {
    app.ReportProgress(WM_SYNC_SET_STATE,
                       m_salvage == CSyncEngineApp::STORE_DAMAGED ? SYNC_STATE_NOT_DONE : SYNC_STATE_DONE);
    app.ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
    app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  }
  app.LogStep("Open Databases", 1);
  CMailboxDatabase& database = *app.m_pDatabase;
  // A settings file that does not read is made anew (the open makes a
  // missing one), as a damaged folder tree is: its folders come from
  // pdaclient again. What the desktop cannot make again is named.
  std::optional<uint64_t> generation;
  if (std::string line = app.RemakeUnreadableUserStore(m_working, generation); !line.empty()) {
    app.LogStep(line, 1);
    if (m_fault.empty()) m_fault = line;
  }
  if (database.Open(m_working) != 0) {
    // The handheld's file that could not be read, and where its copy lies.
    const std::string name = platform::Utf16ToUtf8(database.GetFailedFileName());
    return failure(kLevelWorkingCopy,
                   name.empty() ? "Error: Unable to open the handheld databases in " + m_working
                                : "Error: Unable to open the handheld's database file " +
                                      AddBackslash(app.GetDeviceMailboxDirectory()) + name + " (its copy in " +
                                      m_working + ")");
  }
  // A settings file made anew keeps the mailbox's generation it still held.
  if (generation) {
    database.GetSettings()->m_qwGeneration = *generation;
    database.GetSettings()->m_bChanged = true;
  }
  // The working copy goes back to the handheld whole or not at all, so
  // its appends need not reach the disk one by one: it is flushed when
  // it closes, before the copy-back.
  store().SetFlushEachAppend(false);
  if (app.CheckMailboxOwner() != 0) {
    return failure(kLevelWorkingCopy, "Error: The handheld's mailbox is not set up or belongs to another account");
  }
  // Whatever the indexes held, every record of the store is in them
  // afterwards, or the run goes no further.
  if (std::string line = rebuildIndexes(); !line.empty()) return failure(kLevelWorkingCopy, line);
  m_live = static_cast<platform::DWORD>(database.GetPrimaryIndex()->CountLive());
  return Result{};
}

Result MailPart::Merge() {
  CSyncEngineApp& app = m_app;
  CMessageSync& sync = m_sync;
  const uint8_t syncType = m_session.m_nSyncTypeGW;
  const MergeStep merge[] = {
      {"Prepare", true, [&] { return sync.Prepare(); }},
      {"Get Device Folders", true, [&] { return sync.GetDeviceFolders(); }},
      // What earlier runs noted for this handheld mailbox, before anything
      // is written into the groupware.
      {"Read Journals", true, [&] { return sync.ReadJournals(app.DeviceId()); }},
      {"Compact", !m_emptying,
       [&] {
         app.ShowStepText(LoadAppString(1055));
         if (compact(store()) != Compaction::Compacted) return BYTE{0};
         const std::string line = rebuildIndexes();
         if (!line.empty()) app.LogStep(line, 1);
         return static_cast<BYTE>(line.empty() ? 0 : 1);
       }},
      {"Get Device Messages", true, [&] { return sync.GetDeviceMessages(m_live); }},
      {"Update Device Messages", true,
       [&] {
         // What the records did not make whole goes before the search.
         const BYTE updated = sync.UpdateDeviceMessages();
         return updated != 0 ? updated : sync.RemovePartMadeItems();
       }},
      // The records of the folders pdaclient no longer has, once their
      // changes are carried.
      {"Settle Removed Folders", !m_emptying, [&] { return sync.SettleRemovedFolders(); }},
      {"Get pdaclient Messages", !m_emptying && (syncType == kSyncBoth || syncType == kSyncToDevice),
       [&] { return sync.GetGroupwareMessages(); }},
      {"Remove Old Records", !m_emptying && m_session.m_bRemoveOldGW != 0,
       [&] {
         const BYTE removed = sync.RemoveOldRecords();
         m_oldRecordsRemoved = removed == 0;
         return removed;
       }},
      // No record stays under a folder the handheld lacks.
      {"File Records", !m_emptying && (syncType == kSyncBoth || syncType == kSyncToDevice),
       [&] { return sync.FileRecordsWhereTheHandheldShowsThem(); }},
  };
  for (const MergeStep& step : merge) {
    if (!step.runs || step.run() == 0) continue;
    if (stopped()) return failure(kLevelWorkingCopy, std::string());
    const std::string& cause = sync.StepCause();
    return failure(kLevelWorkingCopy, std::string("Error: The mail synchronization failed: ") + step.name +
                                          (cause.empty() ? std::string() : " - " + cause));
  }
  return Result{};
}

Result MailPart::SettleWorkingCopy() {
  CSyncEngineApp& app = m_app;
  // The run's stamp is the start of the next second: later than every
  // write of the run into the post office. The settings record takes it as
  // the last synchronization (the console's "since the last
  // synchronization" and the Today data read it). The run ends only once
  // the clock has reached it, so whatever the post office changes after the
  // run is dated in a later second than any item the run wrote and marked
  // (the post office keeps whole seconds, and an item's mark is its
  // modified time); the copy-back keeps the handheld's writer lock until
  // then. The wait overlaps the compaction, the Today index, the copy, the
  // Today refresh and the contacts part. (What changed on either side is
  // found by each side's own marks, message_sync_changes.cpp: no clock of
  // the two machines is set against the stamp.)
  m_stamp = CSyncEngineApp::RunStampAfter(platform::COleDateTime::GetCurrentTime());
  app.SetCommitNotBefore(m_stamp);
  // Handheld changes the post office did not take stay on the handheld,
  // so the next run takes them up again.
  if (m_sync.StampKeptRecords() != 0) {
    return failure(kLevelWorkingCopy, "Error: Unable to keep the handheld's changes for the next synchronization");
  }
  if (m_fault.empty()) m_fault = m_sync.KeptPendingLine();
  if (m_fault.empty()) m_fault = m_sync.PartMadeLine();
  if (m_fault.empty()) m_fault = m_sync.UnsureSendingLine();
  // What the handheld's format could not hold was left out: that is no
  // fault of the run, which carried everything else (the merge's entry and
  // the run's result say what was left out).
  app.ShowStepText(LoadAppString(1054));
  if (compact(store()) != Compaction::Failed || m_oldRecordsRemoved) {
    if (std::string line = rebuildIndexes(); !line.empty()) return failure(kLevelWorkingCopy, line);
  }
  if (app.WriteAccountToUserRecord(&m_stamp) != 0) {
    return failure(kLevelWorkingCopy, "Error: Unable to write the account into the handheld's settings");
  }
  // The handheld's Today screen shows its own day, wherever the desktop is.
  if (app.m_pDatabase->BuildTodayIndex(1, 1, 1, 1, app.HandheldNow()) != 0) {
    return failure(kLevelWorkingCopy, "Error: Unable to build the Today index");
  }
  return Result{};
}

Result MailPart::CopyBack() {
  CSyncEngineApp& app = m_app;
  // The merge is done; what it left out, its entry counts ("Completed, N
  // left out" as the entry's own text).
  if (m_sync.LeftOutCount() != 0) {
    app.ShowStepText(m_sync.LeftOutSummary());
  } else {
    app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  }
  app.ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  app.m_pDatabase->Close();
  ReachHoldPoint("copying-back");
  CSyncEngineApp::CopyBackResult put = CSyncEngineApp::PUT_FAILED;
  std::string cause;
  // A try that failed is made again after a pause, unless trying again
  // cannot help: the run was stopped, the link is gone (its connection
  // ended with the undock; no later try reaches the handheld, even one
  // docked again meanwhile, which gets a run of its own), or the handheld
  // is out of room (the try's copies are gone again, and the same set does
  // not fit the next time either). A stop seen during the pause ends it at
  // once: the front end waits for the run to end before it starts the next
  // docking's.
  const auto mayTryAgain = [&app] {
    return app.IsCancelRequested() == 0 && !app.IsLinkGone() && app.DeviceOutOfRoomAt().empty();
  };
  for (int attempt = 1; attempt <= kCopyBackTries; ++attempt) {
    cause.clear();
    put = app.PutDeviceDatabases(app.GetDeviceMailboxDirectory(), &cause);
    if (put != CSyncEngineApp::PUT_FAILED || attempt == kCopyBackTries || !mayTryAgain()) break;
    char line[96];
    std::snprintf(line, sizeof line, "The copy to the handheld is tried again in %u ms",
                  static_cast<unsigned>(app.GetRetryPause()));
    app.LogStep(line, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(app.GetRetryPause());
    while (std::chrono::steady_clock::now() < until && app.IsCancelRequested() == 0) {
      app.DispatchMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!mayTryAgain()) break;
  }
  app.ReleaseDeviceDatabases();
  // A set that did not go back is no success, whatever the reason.
  if (put == CSyncEngineApp::PUT_FAILED || put == CSyncEngineApp::PUT_NOT_WRITTEN) {
    // A step that failed because the handheld stopped answering names no
    // cause of its own (the run's end says it was cut off).
    if (stopped()) return failure(kLevelCopyBack, std::string());
    // A full handheld loses nothing: it keeps the set it had, and what the
    // merge carried to pdaclient is noted for the next docking. The person
    // is told what to do.
    if (!app.DeviceOutOfRoomAt().empty()) {
      return failure(kLevelCopyBack, CSyncEngineApp::OutOfRoomLine("the synchronized mailbox could not be copied back to it",
                                                                   app.DeviceOutOfRoomAt(),
                                                                   "the handheld keeps its mailbox as it was"));
    }
    return failure(kLevelCopyBack, cause.empty() ? std::string("Error: Unable to copy databases to device")
                                                 : "Error: Unable to copy databases to device: " + cause);
  }
  // The handheld holds the records under the ids of the items made for
  // them, and the changes carried stamped as synchronized: this mailbox's
  // journal lines have done their work, but for the part-made items still
  // to remove.
  m_sync.SettleJournals();
  return Result{};
}

std::string MailPart::Archive() {
  CSyncEngineApp& app = m_app;
  const std::string& user = app.GetUserDirectory();
  // Each copy goes whole or leaves the file it would replace as it was; the
  // files that could not be copied are logged one by one.
  const int archived = app.CopyDatabaseFiles(user, user + "Arc\\");
  const int kept = app.CopyDatabaseFiles(m_working, user);
  app.RemoveWorkingTree(m_working);
  app.ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  app.ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  app.RefreshToday();
  if (archived == 0 && kept == 0) return std::string();
  const std::string line = "Error: Unable to keep the desktop's copy of the handheld's databases: " +
                           CountOf(static_cast<size_t>(archived + kept), "file", "files") +
                           " could not be copied into " +
                           (kept != 0 ? user : user + "Arc\\") +
                           (kept != 0 && archived != 0 ? " and its archive" : "") +
                           "; the handheld holds this synchronization's databases";
  app.LogStep(line, 1);
  return line;
}

}  // namespace


BYTE CSyncEngineApp::SyncMain(SyncSession* session) {
  m_dwDeviceOsMajor = 5;
  m_pSession = session;
  m_qwDockedMailbox = 0;
  m_nLogMode = SYNC_LOG_BOTH;

  FindMailboxDirectory();
  QueryDeviceInfo(1);
  int connected = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    connected = ConnectToGroupware();
  }
  // "Sync finished" ends the log of a run that finished (with a failure or
  // not): one the person stopped, or the handheld cut off, did not.
  const char* endTitle = "Sync finished";
  const auto endHeader = [this, &endTitle] { LogHeader(endTitle, false); };
  if (!connected) {
    DispatchMessages();
    if (StopIsThePersons()) endTitle = "Sync stopped";
    endHeader();
    return 1;
  }

  // Whether the desktop's own side went back since the last docking:
  // judged once, before either part, said once in both logs.
  JudgeDeskAtStart();

  Result outcome;
  bool mailComplete = false;
  bool faulted = false;
  std::string leftOut;
  if (session->m_nSyncTypeGW != kSyncNone) {
    outcome = SyncMailPart(*session);
    m_pMessageSync->ReleaseRecords();
    // What the handheld cannot hold, named for the run's result (one line
    // each, as many as the status text holds).
    leftOut = m_pMessageSync->LeftOutText(SYNC_STATUS_TEXT_SIZE - 1);
    mailComplete = outcome.level == kLevelCompleted;
    // A mail part that went through but could not do everything (damaged
    // records left out, changes the post office refused) has said so in
    // its log; the run's result and status line say so too.
    if (!outcome.Failed() && !outcome.line.empty()) {
      faulted = true;
      if (session->GetStatusText().empty()) session->SetStatusText(outcome.line);
      outcome.line.clear();
    }
  }
  if (!outcome.Failed() && session->m_nSyncTypeAB != kSyncNone) {
    const Result contacts = SyncContactsPart(*session, mailComplete);
    if (contacts.Failed()) outcome = contacts;
    if (!contacts.Failed() && !contacts.line.empty()) {
      faulted = true;
      if (session->GetStatusText().empty()) session->SetStatusText(contacts.line);
    }
  }

  // The desk's anchor moves on for what the run moved: once a part went
  // through (the mail part's set on the handheld, the contacts both ways).
  // Where pdaclient went back it waits until the whole run went through
  // and kept nothing for the next one, so that a docking cut off or
  // refused meanwhile judges pdaclient as this one did and finishes.
  MoveDeskAnchorOn(Desk().m_bPostOfficeBack ? !outcome.Failed() && !faulted : !outcome.Failed() || mailComplete);

  // The failure exit: the current entry failed, the run ends with a level.
  // A run the person stopped failed nothing: its entry is not done, and what
  // the stop cut short (its calls to the handheld abandoned) is no error.
  const bool stoppedByPerson = outcome.Failed() && IsStoppedByPerson();
  if (outcome.Failed()) {
    if (m_pDatabase->IsOpen()) m_pDatabase->Close();
    if (stoppedByPerson) {
      const uint16_t mode = m_nLogMode;
      m_nLogMode = SYNC_LOG_BOTH;
      LogStep(kStoppedByPersonLine, 0);
      m_nLogMode = mode;
      session->m_nStatus = SYNC_ERROR_CANCELLED;
      session->SetStatusText(kStoppedByPersonLine);
    } else if (!outcome.line.empty()) {
      LogStep(outcome.line, 0);
      if (session->m_nStatus != SYNC_ERROR_CANCELLED && session->GetStatusText().empty()) {
        session->SetStatusText(outcome.line);
      }
    }
    ReportProgress(WM_SYNC_SET_STATE, stoppedByPerson ? SYNC_STATE_NOT_DONE : SYNC_STATE_FAILED);
  }

  // ---- Clean-up by how far the run got -----------------------------------------
  ReleaseDeviceDatabases();
  DispatchMessages();
  if (outcome.level != kLevelCompleted) {
    for (int n = openEntriesOf(outcome.level); n > 0; --n) {
      ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
      ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_NOT_DONE);
    }
    if (!m_strWorkingDirectory.empty() && PathExists(RemoveBackslash(m_strWorkingDirectory), platform::TRUE)) {
      RemoveWorkingTree(m_strWorkingDirectory);
    }
  }
  if (m_pDatabase->IsOpen()) m_pDatabase->Close();
  EndStampWait();

  // A handheld that stopped answering cut the run off, whatever its steps
  // made of the calls that failed then (not a stop's abandoned call).
  const bool cutOff = !stoppedByPerson && EndIfCutOff(*session);
  // A run that failed once the link was lost (an undock, its stop) was cut
  // off too; one that went through finished, whatever stop came after its
  // last step.
  platform::CE_LINK_LOSS loss;
  const bool linkLost = g_pRapiBinding != nullptr && g_pRapiBinding->CeGetLinkLoss != nullptr &&
                        g_pRapiBinding->CeGetLinkLoss(&loss) != 0;
  if (stoppedByPerson) {
    endTitle = "Sync stopped";
  } else if (cutOff || (outcome.Failed() && (linkLost || IsCancelRequested() != 0))) {
    endTitle = "Sync cut off";
  }
  // A run that carried everything the handheld can hold completes, and
  // says what it left out: its status code and text, and the mail log.
  const BYTE result = outcome.Failed() || faulted || cutOff ? 1 : 0;
  if (result == 0 && mailComplete && !leftOut.empty()) {
    session->m_nStatus = SYNC_COMPLETED_LEFT_OUT;
    session->SetStatusText(leftOut);
    const uint16_t mode = m_nLogMode;
    m_nLogMode = SYNC_LOG_MAIL;
    for (size_t at = 0; at < leftOut.size();) {
      const size_t end = std::min(leftOut.find('\n', at), leftOut.size());
      LogStep(leftOut.substr(at, end - at), at == 0 ? 0 : 1);
      at = end + 1;
    }
    m_nLogMode = mode;
  }

  DispatchMessages();
  endHeader();
  if (session->m_nSyncTypeAB != kSyncNone && mailComplete) {
    m_nLogMode = SYNC_LOG_MAIL;
    endHeader();
  }
  return result;
}

platform::COleDateTime CSyncEngineApp::RunStampAfter(const platform::COleDateTime& now) {
  const platform::COleDateTime next = now + platform::COleDateTimeSpan(0, 0, 0, 1);
  // Built from its fields as the clock builds its readings.
  return platform::COleDateTime(next.GetYear(), next.GetMonth(), next.GetDay(), next.GetHour(), next.GetMinute(),
                                next.GetSecond());
}

// ---- The mail part -----------------------------------------------------------
CSyncEngineApp::SyncPartResult CSyncEngineApp::SyncMailPart(SyncSession& session) {
  MailPart part(*this, session);
  for (MailPart::Step step : {&MailPart::CopyIn, &MailPart::OpenWorkingCopy, &MailPart::Merge}) {
    if (Result done = (part.*step)(); done.Failed()) return done;
  }
  if (part.Emptying()) return EmptyDeviceMailbox(session, part.Working(), part.Fault());
  // The mailbox this docking synchronizes, as the merge settled which one
  // it is (a reset gives the handheld a new one), once its set is back.
  const CDeviceUserRecord* settings = m_pDatabase->GetSettings();
  const uint64_t mailbox = settings != nullptr ? settings->m_qwGeneration : 0;
  if (session.m_bCreateAlarmsGW) {
    if (Result alarms = SyncAlarms(session, part.Working()); alarms.Failed()) return alarms;
  }
  for (MailPart::Step step : {&MailPart::SettleWorkingCopy, &MailPart::CopyBack}) {
    if (Result done = (part.*step)(); done.Failed()) return done;
  }
  m_qwDockedMailbox = mailbox;
  // The handheld holds the run's set: the mail part went through, and a
  // desktop copy that could not be kept fails the run as any fault does.
  const std::string archive = part.Archive();
  return Result{kLevelCompleted, part.Fault().empty() ? archive : part.Fault()};
}

// ---- "Delete DB GW": the handheld's mailbox emptied once its work is carried -
CSyncEngineApp::SyncPartResult CSyncEngineApp::EmptyDeviceMailbox(SyncSession& session, const std::string& working,
                                                                  const std::string& damage) {
  CMessageSync& sync = *m_pMessageSync;
  // Whatever of the handheld's work did not reach pdaclient (changes
  // refused, items left part-made) would go with the mailbox: it stays, and
  // so does the option, for the next run. Records of a damaged store that
  // could not be read are no such work: no run can read them, a docking
  // leaves them out of the set it copies back as well, and the handheld's
  // files as they were are kept in the archive (the salvage's line says
  // where). Waiting for them would keep the damaged store on the handheld
  // and fail every docking after; the mailbox goes, and the run says what
  // was left out.
  std::string kept = sync.KeptPendingLine();
  if (kept.empty()) kept = sync.PartMadeLine();
  const auto notEmptied = [](std::string why) {
    if (why.rfind("Error: ", 0) == 0) why.erase(0, 7);
    return failure(kLevelWorkingCopy,
                   "Error: The handheld's mailbox was not emptied, so that nothing done on it is lost: " + why);
  };
  if (!kept.empty()) return notEmptied(kept);
  m_pDatabase->Close();
  // The mailbox as it was read is the one whose work went: one that
  // something wrote since (a program that does not ask for the writer lock)
  // is not emptied.
  if (std::string line; DeviceSetChangedSinceCopyIn(m_strDeviceMailboxDirectory, line) != DEVICE_SET_AS_READ) {
    return notEmptied(line);
  }
  if (DeleteDeviceDatabases() == DELETE_FAILED) {
    return failure(kLevelWorkingCopy,
                   "Error: Unable to empty the handheld's mailbox: its files could not all be deleted");
  }
  // The mailbox is gone, and with it the records the journals' lines were
  // kept for.
  sync.SettleJournals();
  ReleaseDeviceDatabases();
  RemoveWorkingTree(working);
  RefreshToday();
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  session.m_bDeleteDBGW = 0;
  return Result{kLevelMailboxEmptied, damage};
}

// ---- The alarms of the working copy's appointments to the handheld ---------
CSyncEngineApp::SyncPartResult CSyncEngineApp::SyncAlarms(SyncSession& session, const std::string& working) {
  // The handles of the alarms that may stay after they fired go with the
  // alarms (device_alarms.cpp).
  std::vector<platform::DWORD> kept;
  CollectPendingAlarms(&kept);
  const bool none = m_pMessageSync->GetPendingAlarms().empty();
  if (none) {
    LogStep("No alarms to process", 0);
  } else {
    LogStep("Pre-process for alarms", 0);
    DeleteDesktopFile(working + TransferFileName(TransferFile::Alarms), platform::FALSE);
    DeleteDesktopFile(working + TransferFileName(TransferFile::AlarmAnswer), platform::FALSE);
  }
  if (session.m_nSyncTypeGW == kSyncToDesktop) return Result{};
  // The handheld's alarms become those of the records it holds (the alarms
  // of records deleted or changed since must not stay armed): the alarms
  // file sets the whole set, keeping the notifications still armed for
  // their records; with none pending every alarm of this system goes.
  ShowStepText("Processing online alarms");
  LogStep("Processing online alarms", 0);
  if (none) {
    if (ClearDeviceNotifications(platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION), &kept) != 0) {
      return failure(kLevelWorkingCopy, "Error: Unable to clear the handheld's alarms");
    }
    return Result{};
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText("Processing alarms");
  LogStep("Processing alarms", 0);
  DispatchMessages();
  const AlarmPutResult put = PutDeviceAlarmRecords(working, &kept);
  if (put == ALARMS_NONE_PENDING) return Result{};
  if (put == ALARMS_FAILED) {
    // The merge's work is in pdaclient and noted; the handheld has nothing
    // of this run yet.
    if (!DeviceOutOfRoomAt().empty()) {
      return failure(kLevelWorkingCopy, OutOfRoomLine("the alarms of its appointments could not be copied to it",
                                                      DeviceOutOfRoomAt(),
                                                      "the handheld keeps its mailbox and its alarms as they were"));
    }
    return failure(kLevelWorkingCopy, DeviceCallFault().empty() ? std::string("Error: Processing alarms")
                                                                : "Error: Processing alarms: " + DeviceCallFault());
  }
  ShowStepText("Updating online alarms");
  LogStep("Updating online alarms", 0);
  DispatchMessages();
  if (std::string cause; UpdateAlarmRecords(working, &cause) != 0) {
    return failure(kLevelWorkingCopy,
                   cause.empty() ? std::string("Error: Updating online alarms") : "Error: Updating online alarms: " + cause);
  }
  LogStep("Processing alarms completed", 0);
  return Result{};
}

// ---- The contacts part -------------------------------------------------------
CSyncEngineApp::SyncPartResult CSyncEngineApp::SyncContactsPart(SyncSession& session, bool foldersReady) {
  m_nLogMode = SYNC_LOG_CONTACTS;
  if (session.m_bLogEnabledAB) {
    LogHeader("Start Sync", true);
    LogSettings();
  }
  if (CGWAccount* account = m_pGWSession ? m_pGWSession->GetCurrentAccount() : nullptr) account->GetAddressBooks();
  CAddressBookSync& contacts = *m_pAddressBookSync;
  // A stopped step has logged its own "Aborted" line: the run ends without
  // an error line, as the mail part's stops do.
  auto failContacts = [&](int level, const std::string& line) {
    return failure(level, session.m_nStatus == SYNC_ERROR_CANCELLED ? std::string() : line);
  };
  // The session's maps stay the session's; an address-book sync that
  // cannot take them cannot run at all.
  if (contacts.SetAddressBookMap(session.m_addressBookMap) != 0 ||
      contacts.SetMultiSelectList(session.m_addressMap) != 0 || contacts.SetFieldMap(session.m_fieldMap) != 0) {
    return failure(kLevelContactsRead, "Error: The contacts part of the synchronization cannot run");
  }
  contacts.LogAddressBookMap();
  contacts.LogFieldMap();
  // The one-shot runs report their failures; the run then fails.
  bool oneShotDone = true;
  if (session.m_bUnlinkGWRecordsAB) {
    oneShotDone = contacts.UnlinkGroupwareRecords() == 0;
    ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  }
  if (session.m_bRemoveAddressesAB || session.m_bRemoveAllAddressesAB || session.m_bUnlinkGWRecordsAB) {
    if (session.m_bRemoveAddressesAB) {
      oneShotDone = contacts.DeletePdaRecords(0) == 0 && oneShotDone;
    } else if (session.m_bRemoveAllAddressesAB) {
      oneShotDone = contacts.DeletePdaRecords(1) == 0 && oneShotDone;
    }
    return oneShotDone ? Result{} : failure(kLevelContactsWrite, "Error: The address book operation failed");
  }

  ReportProgress(WM_SYNC_SET_KIND, SYNC_KIND_CONTACTS);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  if (!foldersReady && PrepareRunFolders() != 0) {
    return failure(kLevelFolders, "Error: Unable to prepare the desktop folders of the run");
  }
  const std::string working = m_strWorkingDirectory;
  ShowStepText("Reading offline contacts");
  LogStep("Reading offline contacts", 1);
  // The anchor handed to the handheld's contacts store with the listing
  // (the desktop tells by it a store put back from a copy).
  if (GetDeviceContacts(working, contacts.HandAnchor()) != 0) {
    const std::string& why = DeviceCallFault();
    return failure(kLevelContactsRead,
                   "Error: Unable to read the handheld's contacts" + (why.empty() ? std::string() : ": " + why));
  }
  if (IsCancelRequested()) return failure(kLevelContactsRead, "");

  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText(LoadAppString(1055));
  DispatchMessages();
  ShowStepText("Processing offline contacts");
  DispatchMessages();
  // Without the handheld's whole list every handheld contact would look
  // missing to the comparison: the contacts part ends here.
  if (contacts.ReadDeviceContactsFile(working + TransferFileName(TransferFile::Contacts)) != 0) {
    const std::string& why = contacts.DeviceFileError();
    return failContacts(kLevelContactsRead,
                        "Error: Unable to read the handheld's contacts" + (why.empty() ? std::string() : ": " + why));
  }
  DeleteDesktopFile(working + TransferFileName(TransferFile::ContactAnswer), platform::FALSE);
  DeleteDesktopFile(working + TransferFileName(TransferFile::ContactsForHandheld), platform::FALSE);
  ShowStepText("Processing online contacts");
  if (!(session.m_nSyncTypeAB == kSyncToDesktop && session.m_nConflictTypeAB == CONFLICT_ADD_ALL) &&
      contacts.GetGroupwareRecords() != 0) {
    return failContacts(kLevelContactsCompare, "Error: Unable to read the address books");
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText("Processing contacts");
  DispatchMessages();
  if (contacts.ResolveConflicts() != 0) {
    // A question the person cancelled ended the part: said as what it is.
    const std::string& cancelled = contacts.CancelledLine();
    return failContacts(kLevelContactsCompare, cancelled.empty() ? "Error: Unable to compare the contacts" : cancelled);
  }

  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  const std::string toDevice = working + TransferFileName(TransferFile::ContactsForHandheld);
  ShowStepText("Writing offline contacts");
  bool written = contacts.PutGroupwareRecordsToPda(1) == 0;
  ShowStepText("Writing online contacts");
  written = written && contacts.PutPdaRecordsToGroupware(1) == 0;
  ShowStepText("Updating offline contacts");
  written = written && contacts.UpdatePdaRecords() == 0 && contacts.WriteDeviceContactsFile(toDevice) == 0;
  bool sent = true;
  if (written && contacts.HasPendingDeviceRecords()) {
    sent = PutDeviceContacts(toDevice, TransferFileOf(TransferFile::ContactsForHandheld).m_pszHandheldPath) == 0;
  }
  // Also after a handheld that stopped part way: what it saved is in its
  // answer and gets linked now, so a retried run never adds it again.
  ShowStepText("Updating online contacts");
  written = written && contacts.UpdateGroupwareRecords(working) == 0 && sent;
  if (!written) {
    // A handheld without room for the contacts' file is told as such.
    if (!sent && !DeviceOutOfRoomAt().empty()) {
      return failContacts(kLevelContactsWrite,
                          OutOfRoomLine("the contacts for the handheld could not be copied to it", DeviceOutOfRoomAt(),
                                        "the handheld keeps its contacts as they were"));
    }
    // A call the handheld ended before it was done says so in the run's line.
    const std::string& ended = DeviceCallFault();
    return failContacts(kLevelContactsWrite, ended.empty() ? std::string("Error: Unable to write the contacts")
                                                           : "Error: Unable to write the contacts: " + ended);
  }
  // What the next docking must know of the store: the contacts linked now.
  if (!contacts.NoteDockingDone()) return failContacts(kLevelContactsWrite, "Error: Unable to write the contacts");
  // Both sides were compared and written in full: a resynchronization asked
  // for is done.
  if (session.m_bResyncAllGWAB) session.m_nOneShotsDone |= SYNC_ONE_SHOT_RESYNC_ALL_GW;
  if (session.m_bResyncAllPDAAB) session.m_nOneShotsDone |= SYNC_ONE_SHOT_RESYNC_ALL_PDA;

  if (PathExists(RemoveBackslash(working), platform::TRUE)) {
    if (session.m_bLogEnabledAB && !session.m_strLogFolderAB.empty()) {
      const std::string logFolder = AddBackslash(session.m_strLogFolderAB);
      for (const TransferFile file :
           {TransferFile::Contacts, TransferFile::ContactsForHandheld, TransferFile::ContactAnswer}) {
        const std::string name = TransferFileName(file);
        if (PathExists(working + name)) CopyDesktopFiles(working + name, logFolder + name);
      }
      // The categories file the front end took when the handheld docked.
      const std::string categories = TransferFileName(TransferFile::Categories);
      if (PathExists(m_strUserDirectory + categories)) {
        CopyDesktopFiles(m_strUserDirectory + categories, logFolder + categories);
      }
    }
    RemoveWorkingTree(working);
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  // A store made anew went through, and says what was lost.
  return Result{kLevelCompleted, contacts.StoreLine()};
}
