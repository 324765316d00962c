// CSyncEngineApp::SyncMain, the engine's driver of one job (the console's
// CSyncDriver is another thing: it starts the jobs): the order of the steps
// of one synchronization, what each reports to the front end's status list,
// how far a failure lets the run go, the clean-up by how far it got, and the
// result.
//
// A run has two parts, each skipped when its sync type is 3 (none): the mail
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
// returns its level and error line; SyncMain takes the failure exit for
// them and cleans up. Every step of the merge is honoured: a step that fails
// (or sees a stop) fails the run and says so in the log.

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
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
#include "mailboxdb/index_file.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "platform/text.h"
#include "syncengine/address_book_sync.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

using platform::BYTE;

namespace {

constexpr int kCopyBackTries = 3;

// Open status entries per level, marked not done at the clean-up.
int openEntriesOf(int level) {
  switch (level) {
    case 1:
    case 2: return 5;
    case 3: return 4;
    case 4: return 3;
    case 8: return 2;
    case 9: return 1;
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

}  // namespace

BYTE CSyncEngineApp::SyncMain(SyncSession* session) {
  m_dwDeviceOsMajor = 5;
  m_pSession = session;
  m_nLogMode = SYNC_LOG_BOTH;

  FindMailboxDirectory();
  QueryDeviceInfo(1);
  int connected = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    connected = ConnectToGroupware();
  }
  if (!connected) {
    DispatchMessages();
    LogHeader("Sync finished", false);
    return 1;
  }

  Result outcome;
  bool mailComplete = false;
  bool faulted = false;
  if (session->m_nSyncTypeGW != kSyncNone) {
    outcome = SyncMailPart(*session);
    mailComplete = outcome.level == 0;
    // A mail part that went through but could not do everything (damaged
    // records left out, changes the post office refused) has said so in
    // its log; the run's result and status line say so too.
    if (mailComplete && !outcome.line.empty()) {
      faulted = true;
      if (session->GetStatusText().empty()) session->SetStatusText(outcome.line);
      outcome.line.clear();
    }
  }
  if (!outcome.Failed() && session->m_nSyncTypeAB != kSyncNone) {
    const Result contacts = SyncContactsPart(*session, mailComplete);
    if (contacts.Failed()) outcome = contacts;
  }

  // The failure exit: the current entry failed, the run ends with a level.
  if (outcome.Failed()) {
    if (m_pDatabase->IsOpen()) m_pDatabase->Close();
    if (!outcome.line.empty()) {
      LogStep(outcome.line, 0);
      if (session->m_nStatus != SYNC_ERROR_CANCELLED && session->GetStatusText().empty()) {
        session->SetStatusText(outcome.line);
      }
    }
    ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_FAILED);
  }

  // ---- Clean-up by how far the run got -----------------------------------------
  ReleaseDeviceDatabases();
  DispatchMessages();
  if (outcome.level != 0) {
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

  DispatchMessages();
  LogHeader("Sync finished", false);
  if (session->m_nSyncTypeAB != kSyncNone && mailComplete) {
    m_nLogMode = SYNC_LOG_MAIL;
    LogHeader("Sync finished", false);
  }
  return outcome.Failed() || faulted ? 1 : 0;
}

// ---- The mail part -----------------------------------------------------------
CSyncEngineApp::SyncPartResult CSyncEngineApp::SyncMailPart(SyncSession& session) {
  m_nLogMode = SYNC_LOG_MAIL;
  if (session.m_bLogEnabledGW) LogHeader("Start Sync", true);
  if (m_strDeviceMailboxDirectory.empty()) {
    m_strDeviceMailboxDirectory = std::string(DEFAULT_MAILBOX_FOLDER) + "\\" + MAILBOX_SUBFOLDER;
  }
  // "Delete DB GW" empties the handheld's mailbox, to be filled again from
  // pdaclient; but what was done on the handheld since the last docking is
  // carried to pdaclient first, as a docking carries it (the copy-in and the
  // handheld's side of the merge; nothing is brought to the handheld), and
  // the mailbox goes only when all of it went (EmptyDeviceMailbox). The
  // status list keeps its one entry for it.
  const bool emptying = session.m_bDeleteDBGW != 0;
  if (!emptying) {
    ReportProgress(WM_SYNC_SET_KIND, SYNC_KIND_MAIL);
    ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  }

  // The desktop folders, then the handheld's files into the working copy.
  if (PrepareRunFolders() != 0) return failure(2, "Error: Unable to prepare the desktop folders of the run");
  const std::string working = m_strWorkingDirectory;
  std::string readCause;
  const BYTE read = ReadDeviceDatabases(working, &readCause);
  if (read == 1) {
    char line[1200];
    std::snprintf(line, sizeof line, "%s: %d", LoadAppString(1045).c_str(), static_cast<int>(session.m_nInstance));
    // The step's own line says why, also with the log off.
    return failure(2, readCause.empty() ? std::string(line) : std::string(line) + " - " + readCause);
  }
  if (read == 0) {
    if (IsCancelRequested()) return failure(2, "");
    LogStep("Read Device Databases", 1);
    CopyDatabaseFiles(working, working + "bk!\\");
  }
  // A damaged message store loses only what cannot be read: the rest goes
  // on, the reading entry is not done, and the run says so at its end.
  std::string fault;
  const BYTE salvaged = SalvageWorkingStore(working, fault);
  if (salvaged == 2) return failure(2, fault);

  // The merge.
  if (!emptying) {
    ReportProgress(WM_SYNC_SET_STATE, salvaged == 1 ? SYNC_STATE_NOT_DONE : SYNC_STATE_DONE);
    ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
    ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  }
  LogStep("Open Databases", 1);
  if (m_pDatabase->Open(working) != 0) return failure(3, "Error: Unable to open the handheld databases: " + working);
  // The working copy goes back to the handheld whole or not at all, so
  // its appends need not reach the disk one by one: it is flushed when
  // it closes, before the copy-back.
  m_pDatabase->GetMessageStore()->SetFlushEachAppend(false);
  if (CheckMailboxOwner() != 0) {
    return failure(3, "Error: The handheld's mailbox is not set up or belongs to another account");
  }
  // The indexes are made from the store: whatever they held, every record
  // of the store is in them afterwards, or the run goes no further.
  CMessageStore& store = *m_pDatabase->GetMessageStore();
  const auto rebuilt = [&store] {
    const int result = store.RebuildIndexes(1);
    return result == 0 ? std::string() : "Error: Unable to rebuild the indexes of the handheld's message store (" +
                                             std::to_string(result) + ")";
  };
  if (std::string line = rebuilt(); !line.empty()) return failure(3, line);
  const platform::DWORD live = static_cast<platform::DWORD>(m_pDatabase->GetPrimaryIndex()->CountLive());

  CMessageSync& sync = *m_pMessageSync;
  bool oldRecordsRemoved = false;
  const MergeStep merge[] = {
      {"Prepare", true, [&] { return sync.Prepare(); }},
      {"Get Device Folders", true, [&] { return sync.GetDeviceFolders(); }},
      // What earlier runs noted for this handheld mailbox, before anything
      // is written into the groupware.
      {"Read Journals", true, [&] { return sync.ReadJournals(DeviceId()); }},
      {"Compact", !emptying,
       [&] {
         ShowStepText(LoadAppString(1055));
         if (store.Compact(0) < 0) return BYTE{0};
         const std::string line = rebuilt();
         if (!line.empty()) LogStep(line, 1);
         return static_cast<BYTE>(line.empty() ? 0 : 1);
       }},
      {"Get Device Messages", true, [&] { return sync.GetDeviceMessages(live); }},
      {"Update Device Messages", true,
       [&] {
         // What the records did not make whole goes before the search.
         const BYTE updated = sync.UpdateDeviceMessages();
         return updated != 0 ? updated : sync.RemovePartMadeItems();
       }},
      {"Get pdaclient Messages", !emptying && (session.m_nSyncTypeGW == kSyncBoth || session.m_nSyncTypeGW == kSyncToDevice),
       [&] { return sync.GetGroupwareMessages(); }},
      {"Remove Old Records", !emptying && session.m_bRemoveOldGW != 0,
       [&] {
         const BYTE removed = sync.RemoveOldRecords();
         oldRecordsRemoved = removed == 0;
         return removed;
       }},
  };
  for (const MergeStep& step : merge) {
    if (!step.runs || step.run() == 0) continue;
    const bool stopped = IsCancelRequested() || session.m_nStatus == SYNC_ERROR_CANCELLED;
    if (stopped) return failure(3, std::string());
    const std::string& cause = sync.StepCause();
    return failure(3, std::string("Error: The mail synchronization failed: ") + step.name +
                          (cause.empty() ? std::string() : " - " + cause));
  }

  if (emptying) return EmptyDeviceMailbox(session, working, fault);

  if (session.m_bCreateAlarmsGW) {
    Result alarms = SyncAlarms(session, working);
    if (alarms.Failed()) return alarms;
  }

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
  const platform::COleDateTime stamp =
      platform::COleDateTime::GetCurrentTime() + platform::COleDateTimeSpan(0, 0, 0, 1);
  SetCommitNotBefore(stamp);
  // Handheld changes the post office did not take stay on the handheld,
  // so the next run takes them up again.
  if (sync.StampKeptRecords() != 0) {
    return failure(3, "Error: Unable to keep the handheld's changes for the next synchronization");
  }
  if (fault.empty()) fault = sync.KeptPendingLine();
  if (fault.empty()) fault = sync.PartMadeLine();
  // What the handheld's format could not hold was left out: the rest went
  // on, the merge is not done, and the run says so at its end.
  if (fault.empty()) fault = sync.LeftOutLine();
  ShowStepText(LoadAppString(1054));
  const int compacted = store.Compact(0);
  if (compacted >= 0 || compacted == -2 || oldRecordsRemoved) {
    if (std::string line = rebuilt(); !line.empty()) return failure(3, line);
  }
  if (WriteAccountToUserRecord(&stamp) != 0) {
    return failure(3, "Error: Unable to write the account into the handheld's settings");
  }
  if (m_pDatabase->BuildTodayIndex(1, 1, 1, 1) != 0) return failure(3, "Error: Unable to build the Today index");

  // The working copy back to the handheld.
  ReportProgress(WM_SYNC_SET_STATE, sync.LeftOutCount() != 0 ? SYNC_STATE_NOT_DONE : SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  m_pDatabase->Close();
  BYTE put = 1;
  std::string cause;
  for (int attempt = 1; attempt <= kCopyBackTries; ++attempt) {
    cause.clear();
    put = PutDeviceDatabases(m_strDeviceMailboxDirectory, &cause);
    if (put != 1 || attempt == kCopyBackTries || IsCancelRequested()) break;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(GetRetryPause());
    while (std::chrono::steady_clock::now() < until) {
      DispatchMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ReleaseDeviceDatabases();
  // A set that did not go back is no success, whatever the reason.
  if (put == 1 || put == PUT_NOT_WRITTEN) {
    const bool stopped = IsCancelRequested() || session.m_nStatus == SYNC_ERROR_CANCELLED;
    return failure(4, stopped ? std::string() : "Error: Unable to copy databases to device: " + cause);
  }
  // The handheld holds the records under the ids of the items made for
  // them, and the changes carried stamped as synchronized: this mailbox's
  // journal lines have done their work, but for the part-made items still
  // to remove.
  sync.SettleJournals();

  // The archive: the last set before this run, then this run's set.
  CopyDatabaseFiles(m_strUserDirectory, m_strUserDirectory + "Arc\\");
  CopyDatabaseFiles(working, m_strUserDirectory);
  RemoveWorkingTree(working);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  RefreshToday();
  return Result{0, fault};
}

// ---- "Delete DB GW": the handheld's mailbox emptied once its work is carried -
CSyncEngineApp::SyncPartResult CSyncEngineApp::EmptyDeviceMailbox(SyncSession& session, const std::string& working,
                                                                  const std::string& damage) {
  CMessageSync& sync = *m_pMessageSync;
  // Whatever of the handheld's work did not reach pdaclient (records that
  // could not be read, changes refused, items left part-made) would go with
  // the mailbox: it stays, and so does the option, for the next run.
  std::string kept = damage;
  if (kept.empty()) kept = sync.KeptPendingLine();
  if (kept.empty()) kept = sync.PartMadeLine();
  const auto notEmptied = [](std::string why) {
    if (why.rfind("Error: ", 0) == 0) why.erase(0, 7);
    return failure(3, "Error: The handheld's mailbox was not emptied, so that nothing done on it is lost: " + why);
  };
  if (!kept.empty()) return notEmptied(kept);
  m_pDatabase->Close();
  // The mailbox as it was read is the one whose work went: one that
  // something wrote since (a program that does not ask for the writer lock)
  // is not emptied.
  if (std::string line; DeviceSetChangedSinceCopyIn(m_strDeviceMailboxDirectory, line) != 0) return notEmptied(line);
  if (DeleteDeviceDatabases() == 1) {
    return failure(3, "Error: Unable to empty the handheld's mailbox: its files could not all be deleted");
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
  return Result{1, {}};
}

// ---- The alarms of the working copy's appointments to the handheld ---------
CSyncEngineApp::SyncPartResult CSyncEngineApp::SyncAlarms(SyncSession& session, const std::string& working) {
  CollectPendingAlarms();
  const bool none = m_pMessageSync->GetPendingAlarms().empty();
  if (none) {
    LogStep("No alarms to process", 0);
  } else {
    LogStep("Pre-process for alarms", 0);
    DeleteDesktopFile(working + "ZVGW{5}.db", platform::FALSE);
    DeleteDesktopFile(working + "ZVGW{6}.db", platform::FALSE);
  }
  if (session.m_nSyncTypeGW == kSyncToDesktop) return Result{};
  // The handheld's alarms become those of the records it holds (the alarms
  // of records deleted or changed since must not stay armed): the alarms
  // file sets the whole set, keeping the notifications still armed for
  // their records; with none pending every alarm of this system goes.
  ShowStepText("Processing online alarms");
  LogStep("Processing online alarms", 0);
  if (none) {
    if (ClearDeviceNotifications(platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION)) != 0) {
      return failure(3, "Error: Unable to clear the handheld's alarms");
    }
    return Result{};
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText("Processing alarms");
  LogStep("Processing alarms", 0);
  DispatchMessages();
  const BYTE put = PutDeviceAlarmRecords(working);
  if (put == 2) return Result{};
  if (put == 1) return failure(3, "Error: Processing alarms");
  ShowStepText("Updating online alarms");
  LogStep("Updating online alarms", 0);
  DispatchMessages();
  if (UpdateAlarmRecords(working) != 0) return failure(3, "Error: Updating online alarms");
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
    return failure(8, "Error: The contacts part of the synchronization cannot run");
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
    return oneShotDone ? Result{} : failure(10, "Error: The address book operation failed");
  }

  ReportProgress(WM_SYNC_SET_KIND, SYNC_KIND_CONTACTS);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  if (!foldersReady && PrepareRunFolders() != 0) {
    return failure(2, "Error: Unable to prepare the desktop folders of the run");
  }
  const std::string working = m_strWorkingDirectory;
  ShowStepText("Reading offline contacts");
  LogStep("Reading offline contacts", 1);
  if (GetDeviceContacts(working) != 0) return failure(8, "Error: Unable to read the handheld's contacts");
  if (IsCancelRequested()) return failure(8, "");

  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText(LoadAppString(1055));
  DispatchMessages();
  ShowStepText("Processing offline contacts");
  DispatchMessages();
  // Without the handheld's whole list every handheld contact would look
  // missing to the comparison: the contacts part ends here.
  if (contacts.ReadDeviceContactsFile(working + "ZVGW{1}.db") != 0) {
    return failContacts(8, "Error: Unable to read the handheld's contacts");
  }
  DeleteDesktopFile(working + "ZVGW{4}.db", platform::FALSE);
  DeleteDesktopFile(working + "ZVGW{3}.db", platform::FALSE);
  ShowStepText("Processing online contacts");
  if (!(session.m_nSyncTypeAB == kSyncToDesktop && session.m_nConflictTypeAB == 0) &&
      contacts.GetGroupwareRecords() != 0) {
    return failContacts(9, "Error: Unable to read the address books");
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  ShowStepText("Processing contacts");
  DispatchMessages();
  if (contacts.ResolveConflicts() != 0) return failContacts(9, "Error: Unable to compare the contacts");

  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_RUNNING);
  const std::string toDevice = working + "ZVGW{3}.db";
  ShowStepText("Writing offline contacts");
  bool written = contacts.PutGroupwareRecordsToPda(1) == 0;
  ShowStepText("Writing online contacts");
  written = written && contacts.PutPdaRecordsToGroupware(1) == 0;
  ShowStepText("Updating offline contacts");
  written = written && contacts.UpdatePdaRecords() == 0 && contacts.WriteDeviceContactsFile(toDevice) != 1;
  bool sent = true;
  if (written && contacts.HasPendingDeviceRecords()) {
    sent = PutDeviceContacts(toDevice, "\\Temp\\ZVGW{3}.db") == 0;
  }
  // Also after a handheld that stopped part way: what it saved is in its
  // answer and gets linked now, so a retried run never adds it again.
  ShowStepText("Updating online contacts");
  written = written && contacts.UpdateGroupwareRecords(working) == 0 && sent;
  if (!written) return failContacts(10, "Error: Unable to write the contacts");
  // Both sides were compared and written in full: a resynchronization asked
  // for is done.
  if (session.m_bResyncAllGWAB) session.m_nOneShotsDone |= SYNC_ONE_SHOT_RESYNC_ALL_GW;
  if (session.m_bResyncAllPDAAB) session.m_nOneShotsDone |= SYNC_ONE_SHOT_RESYNC_ALL_PDA;

  if (PathExists(RemoveBackslash(working), platform::TRUE)) {
    if (session.m_bLogEnabledAB && !session.m_strLogFolderAB.empty()) {
      const std::string logFolder = AddBackslash(session.m_strLogFolderAB);
      for (const char* name : {"ZVGW{1}.DB", "ZVGW{3}.DB", "ZVGW{4}.DB"}) {
        if (PathExists(working + name)) CopyDesktopFiles(working + name, logFolder + name);
      }
      if (PathExists(m_strUserDirectory + "ZVGW{2}.DB")) {
        CopyDesktopFiles(m_strUserDirectory + "ZVGW{2}.DB", logFolder + "ZVGW{2}.DB");
      }
    }
    RemoveWorkingTree(working);
  }
  ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_DONE);
  return Result{};
}
