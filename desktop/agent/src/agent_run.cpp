// The agent's driver of a synchronization: the start, the pdaclient login,
// the lists the engine reads, the worker, the stop and the end of a job.
// It follows the console's driver; the agent asks no questions, never
// writes its settings (it reads them again before every run) and, in
// "/auto" mode, ends the program when the run is over.

#include <malloc.h>

#include "agent_app.h"
#include "agent_dlg.h"
#include "console/run_support.h"
#include "console/settings_store.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "groupware/gw_account.h"

using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

namespace {

constexpr uint8_t kSyncTypeNone = 3;
constexpr const char* kNothingToDo =
    "A sync will not be performed as a result of options specified in the Mail and Calendar and Contacts "
    "Environment panels.";

bool partRuns(uint8_t syncType) { return syncType <= 2; }

// Gives freed heap memory back to the system.
void trimHeap() { malloc_trim(0); }

}  // namespace

void CAgentDlg::addStatusRows() {
  const bool mail = partRuns(m_session.m_nSyncTypeGW);
  const bool contacts = partRuns(m_session.m_nSyncTypeAB);
  std::vector<uint8_t> kinds;
  if (mail && m_session.m_bDeleteDBGW != 0) kinds.push_back(kLogKindDeleteDatabase);
  if (mail && m_session.m_bDeleteDBGW == 0) kinds.insert(kinds.end(), {2, 3, 4});
  if (contacts) {
    const bool unlink = m_session.m_bUnlinkGWRecordsAB != 0;
    const bool removeAll = m_session.m_bRemoveAllAddressesAB != 0;
    const bool remove = m_session.m_bRemoveAddressesAB != 0;
    if (unlink) kinds.push_back(kLogKindUnlink);
    if (removeAll) kinds.push_back(kLogKindRemoveAll);
    if (!removeAll && remove) kinds.push_back(kLogKindRemove);
    if (!unlink && !removeAll && !remove) kinds.insert(kinds.end(), {8, 9, 10});
  }
  for (const uint8_t kind : kinds) m_view.AddEntry(new LogEntry(kind, kLogStateWaiting));
}

void CAgentDlg::StartSync() {
  PumpMessages();
  if (IsDeviceReady() == 0) return;
  if (IsRunning()) return;

  // Every run takes the settings as the console last stored them.
  InitProfileKeys();
  ReadSettings();
  m_view.SetDeviceName(m_session.m_strDeviceName);
  switch (m_session.m_nRetrieveTypeGW & 0xFF) {
    case 0:
      m_session.m_strStartDateGW.clear();
      m_session.m_strEndDateGW.clear();
      break;
    case 1: m_session.m_strStartDateGW = m_globals.m_strLastConnection; break;
    case 2: m_session.m_strStartDateGW = GetNowText(13, platform::TRUE); break;
    default: break;
  }
  if (m_session.m_bBeforeGW != 0 || m_session.m_bAfterGW != 0) m_session.m_strEndDateGW.clear();

  PumpMessages();
  repaint();
  PumpMessages();
  PumpMessages();

  if (!m_gwSession.IsLoggedIn() && StartGroupwareSession() == 0) {
    PumpMessages();
    return;
  }
  m_session.m_nWorkerCount = 1;
  if (PrepareRunLists() != 0) {
    m_session.m_bRunning = 0;
    return;
  }
  if (m_session.m_nSyncTypeGW == kSyncTypeNone && m_session.m_nSyncTypeAB == kSyncTypeNone) {
    ShowMessageBox(kNothingToDo, MB_ICONINFORMATION_STYLE);
    return;
  }
  // No question is asked before addresses are removed.
  m_session.m_bRunning = 1;
  updateCommands();
  PumpMessages();

  m_logFiles.SetLanguage(AgentLanguage());
  m_logFiles.OpenRunLogs();
  PumpMessages();
  BuildRunAccounts(m_gwSession, m_session, m_runAccounts);
  PumpMessages();

  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_shared.ClearRun(m_shared.GetInstance());
  }
  m_session.m_bRunning = 1;
  m_session.m_bStopRequested = 0;
  updateCommands();
  PumpMessages();

  for (int i = 0; i < m_session.m_nWorkerCount; ++i) CreateWorker();
  m_view.ClearEntries();
  PumpMessages();
  addStatusRows();

  // The settings this run carries, for the one-shot options it takes up.
  m_pRunSettings = std::make_unique<SyncSessionValues>(static_cast<const SyncSessionValues&>(m_session));
  size_t next = 0;
  for (const auto& account : m_runAccounts) {
    PumpMessages();
    if (m_shared.GetStopFlag(m_shared.GetInstance()) != 0) break;
    if (next >= m_workers.size()) break;
    CSyncWorker* worker = m_workers[next++].get();
    if (!worker->CopySession(m_session)) break;
    auto* job = new SyncJob(m_session.m_strLoginUserId, account->m_strDisplayName, m_session.m_strLoginPassword,
                            m_shared.GetInstance());
    trimHeap();
    m_bAllPosted = 1;
    ++m_nJobsOutstanding;
    platform::PostThreadMessage(worker->ThreadId(), WM_WORKER_RUN_JOB, 0, reinterpret_cast<LPARAM>(job));
    PumpMessages();
  }
  m_bAllPosted = 1;
  // Nothing could be handed to a worker: the run ends here.
  if (m_nJobsOutstanding == 0) StopSync(platform::TRUE);
}

int CAgentDlg::StartGroupwareSession() {
  PumpMessages();
  ShowWaitCursor();
  if (!m_gwSession.IsStarted() && m_gwSession.Start() == 0) {
    ShowArrowCursor();
    PumpMessages();
    return 0;
  }
  if (!LoginWithSettings(m_gwSession, m_session)) {
    ShowArrowCursor();
    return 0;
  }
  m_session.m_bLoggedIn = 1;
  if (CGWAccount* account = m_gwSession.GetCurrentAccount()) account->GetAddressBooks();
  LoadFolderTree(m_session, m_globals.m_folderMap, m_gwSession.GetCurrentAccount());
  ShowArrowCursor();
  PumpMessages();
  return 1;
}

int CAgentDlg::PrepareRunLists() {
  // The address-book map and the field map are loaded by the first run and
  // kept while the agent runs.
  CMapLists lists(m_session, m_globals, m_gwSession.GetCurrentAccount());
  lists.SetPrepareGroupware(false);
  if (lists.LoadAddressBookMap() != 0) return 1;
  return lists.LoadAddressBookFieldMap(0) != 0 ? 1 : 0;
}

CSyncWorker* CAgentDlg::CreateWorker() {
  std::unique_ptr<CSyncWorker> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    worker = std::make_unique<CSyncWorker>(*this);
    if (!m_strEngineFolder.empty()) worker->SetEngineFolder(m_strEngineFolder);
  }
  if (!worker->CreateThread()) return nullptr;
  PumpMessages();
  m_workers.push_back(std::move(worker));
  return m_workers.back().get();
}

void CAgentDlg::clearOneShotOptions() {
  if (!m_pRunSettings) return;
  ClearOneShotOptions(*m_pRunSettings, m_session);
  m_pRunSettings.reset();
}

void CAgentDlg::StopSync(platform::BOOL finished) {
  if (m_session.m_bLoggedIn == 0) return;
  if (m_shared.GetStopFlag(m_shared.GetInstance()) == 0 || !m_workers.empty()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_shared.SetStopFlag(m_shared.GetInstance(), 1);
    }
    if (!m_workers.empty()) {
      PumpMessages();
      StopSyncWorkers(m_workers);
    }
  }
  // The jobs of the run have ended: the one-shot options they carried were
  // taken up and must not run again at the next docking.
  clearOneShotOptions();
  m_session.m_bDeleteDBGW = 0;
  m_nJobsOutstanding = 0;
  m_bAllPosted = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_session.m_bRunning = 0;
    m_session.m_bStopRequested = 1;
  }
  trimHeap();
  updateCommands();
  if (finished != 0 && AgentAutoMode()) {
    PumpMessages();
    platform::PostMessage(GetNotifyWindow(), platform::WM_QUIT, 0, 0);
  }
  PumpMessages();
}

void CAgentDlg::OnJobFinished() {
  --m_nJobsOutstanding;
  if ((m_nJobsOutstanding <= 0 && m_bAllPosted != 0) || m_shared.GetStopFlag(m_shared.GetInstance()) != 0) {
    StopSync(platform::TRUE);
  }
}

void CAgentDlg::OnStatusText(WPARAM channel, LPARAM text) {
  const std::string line = TakeSyncLogText(text);
  const int c = static_cast<int>(channel & 0xFFFF);
  if (c == SYNC_CHANNEL_BOTH) return;
  m_logFiles.WriteLogLine(c, line, 0);
}

void CAgentDlg::OnProgressMessage(UINT message, LPARAM value) {
  if (m_bDestroyed) return;
  m_view.ApplyProgress(message, value, message == WM_SYNC_STEP_TEXT ? m_shared.GetStepText() : std::string());
}
