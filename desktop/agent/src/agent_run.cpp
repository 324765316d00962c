// The agent's driver of a synchronization: the start, the pdaclient login,
// the lists the engine reads and the stop (the workers, their jobs and
// messages are CSyncDriver's, shared with the console).
// It follows the console's driver; the agent asks no questions, never
// writes its settings (it reads them again before every run) and, in
// "/auto" mode, ends the program when the run is over.

#include <cstdio>

#include "agent_app.h"
#include "agent_dlg.h"
#include "console/run_support.h"
#include "console/settings_store.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/rapi_binding.h"
#include "groupware/gw_account.h"

using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

namespace {

constexpr uint8_t kSyncTypeNone = 3;
constexpr const char* kNothingToDo =
    "A sync will not be performed as a result of options specified in the Mail and Calendar and Contacts "
    "Environment panels.";

}  // namespace

void CAgentDlg::StartSync() {
  PumpMessages();
  if (IsDeviceReady() == 0) {
    // No message box; an automatic start says on the standard error why it
    // did not run.
    if (AgentAutoMode()) {
      std::fprintf(stderr, "syncclient: no synchronization: the handheld is not connected (watcher %s, link %s)\n",
                   m_bWatcherStarted ? "running" : "not running",
                   g_pRapiBinding != nullptr && g_pRapiBinding->m_bRapiInitialised != 0 ? "up" : "down");
    }
    return;
  }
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
    if (AgentAutoMode()) std::fprintf(stderr, "syncclient: no synchronization: the pdaclient login failed\n");
    PumpMessages();
    return;
  }
  m_session.m_nWorkerCount = 1;
  if (PrepareRunLists() != 0) {
    if (AgentAutoMode()) std::fprintf(stderr, "syncclient: no synchronization: the address-book lists failed\n");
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

  BeginRun();
  m_view.ClearEntries();
  PumpMessages();
  m_view.AddRunRows(m_session);

  size_t next = 0;
  for (const auto& account : m_runAccounts) {
    PumpMessages();
    if (m_shared.GetStopFlag(m_shared.GetInstance()) != 0) break;
    if (next >= m_workers.size()) break;
    if (!PostJob(*m_workers[next++], *account)) break;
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

void CAgentDlg::StopSync(platform::BOOL finished) {
  const bool wasRunning = IsRunning();
  // A job that failed for the lost link can end before the watcher's notice
  // of it is handled; the watcher knows already.
  if (m_pWatcher && m_bWatcherStarted && m_pWatcher->GetConnectionState() < 2) NoteConnectionLost();
  if (!StopWorkers()) return;
  // The run-once options its jobs carried out are cleared in the profile:
  // they must not run again at the next docking; the others stay.
  EndRun(finished);
  updateCommands();
  // An automatic run ends the program however it ended (done, failed,
  // stopped, the handheld gone): a window left open would take the next
  // docking's automatic start and run nothing.
  if (wasRunning && AgentAutoMode() && !m_bDestroyed) {
    PumpMessages();
    platform::PostMessage(GetNotifyWindow(), platform::WM_QUIT, 0, 0);
  }
  PumpMessages();
}
