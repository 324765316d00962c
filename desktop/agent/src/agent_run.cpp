// The agent's driver of a synchronization: the start, the pdaclient login,
// the lists the engine reads and the stop (the workers, their jobs and
// messages are CSyncDriver's, shared with the console).
// It follows the console's driver; the agent asks no questions, never
// writes its settings (it reads them again before every run) and, in
// "/auto" mode, ends the program when the run is over.

#include <cstdio>
#include <utility>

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

// Why an automatic start did not become a run, as the window's note says it.
constexpr UINT kTextNotRunLogin = 7092;
constexpr UINT kTextNotRunLists = 7093;
constexpr UINT kTextNotRunNothing = 7094;
constexpr const char* kNothingToDo =
    "A sync will not be performed as a result of options specified in the Mail and Calendar and Contacts "
    "Environment panels.";

}  // namespace

void CAgentDlg::StartSync() {
  PumpMessages();
  if (IsDeviceReady() == 0) {
    // The handheld docked refuses this desktop's link (another release):
    // the run fails at once and says which side to update, in its log, the
    // header and the record the tray monitor's notice reads. Docking again
    // mends nothing, so an automatic one ends as after a failed run.
    const std::string refused = LinkRefusal();
    if (!refused.empty() && !IsRunning()) {
      InitProfileKeys();
      ReadSettings();
      m_logFiles.SetLanguage(AgentLanguage());
      m_nAutoNotRun = 0;
      FailRunAtStart(refused);
      endAutoRun();
      return;
    }
    // No message box; an automatic start says why it did not run.
    if (AgentAutoMode()) {
      noteAutoNotRun(kTextNotRunNotConnected,
                     std::string("the handheld is not connected (watcher ") +
                         (m_bWatcherStarted ? "running" : "not running") + ", link " +
                         (g_pRapiBinding != nullptr && g_pRapiBinding->m_bRapiInitialised != 0 ? "up" : "down") + ")");
    }
    return;
  }
  if (IsRunning()) return;

  // Every run takes the settings as the console last stored them.
  InitProfileKeys();
  ReadSettings();
  m_view.SetDeviceName(m_session.m_strDeviceName);
  applyDateRules();

  // Stop is on from here, with its flag clear: a stop at any moment of the
  // start ends the run as the person's (the start looks after each pump),
  // and the rows say where it stood.
  m_view.ClearEntries();
  m_view.AddRunRows(m_session);
  // The banner's language, for the run's logs whenever they are opened (a
  // stop before the start opens them opens them to say so).
  m_logFiles.SetLanguage(AgentLanguage());
  const int start = BeginStart();
  // What the handheld's docking reads (its id, its categories) is the run's:
  // a start while it is read waits for it, the window answering meanwhile
  // (Stop among its commands) and saying what it waits for.
  if (m_handheld.Busy()) {
    m_nStartWaiting = start;
    ShowHandheldWait();
    return;
  }
  continueStart(start);
}

void CAgentDlg::OnHandheldCallsDone() {
  const int start = std::exchange(m_nStartWaiting, 0);
  if (start == 0 || !StartGoesOn(start)) return;
  if (CutOffStartIfTheReadWasNotAnswered()) {
    if (AgentAutoMode()) endAutoRun();
    return;
  }
  // The settings again, with what the handheld said (a first docking's id
  // names the profile).
  const std::string before = m_session.m_strProfileKey;
  InitProfileKeys();
  ReadSettings();
  m_view.SetDeviceName(m_session.m_strDeviceName);
  applyDateRules();
  if (m_session.m_strProfileKey != before) {
    m_view.ClearEntries();
    m_view.AddRunRows(m_session);
  }
  continueStart(start);
}

void CAgentDlg::continueStart(int start) {
  PumpMessages();
  repaint();
  PumpMessages();
  PumpMessages();
  if (!StartGoesOn(start)) return;

  if (!m_gwSession.IsLoggedIn() && StartGroupwareSession() == 0) {
    if (!StartGoesOn(start)) return;
    AbandonStart();
    if (AgentAutoMode()) noteAutoNotRun(kTextNotRunLogin, "the pdaclient login failed");
    PumpMessages();
    return;
  }
  if (!StartGoesOn(start)) return;
  m_session.m_nWorkerCount = 1;
  if (PrepareRunLists() != 0) {
    if (!StartGoesOn(start)) return;
    AbandonStart();
    if (AgentAutoMode()) noteAutoNotRun(kTextNotRunLists, "the address-book lists failed");
    return;
  }
  if (!StartGoesOn(start)) return;
  if (m_session.m_nSyncTypeGW == kSyncNone && m_session.m_nSyncTypeAB == kSyncNone) {
    AbandonStart();
    ShowMessageBox(kNothingToDo, MB_ICONINFORMATION_STYLE);
    if (AgentAutoMode()) noteAutoNotRun(kTextNotRunNothing, "the options leave nothing to synchronize");
    return;
  }
  // The run begins: an automatic start that waited for it has its run.
  m_nAutoNotRun = 0;
  m_view.SetNote("");
  // No question is asked before addresses are removed.
  OpenRunLogs();
  updateCommands();
  PumpMessages();
  if (!StartGoesOn(start)) return;
  BuildRunAccounts(m_gwSession, m_session, m_runAccounts);
  PumpMessages();
  if (!StartGoesOn(start)) return;

  BeginRun();
  if (!StartGoesOn(start)) return;
  PumpMessages();

  size_t next = 0;
  for (const auto& account : m_runAccounts) {
    PumpMessages();
    if (!StartGoesOn(start) && m_nJobsOutstanding == 0) return;
    if (m_shared.GetStopFlag(m_shared.GetInstance()) != 0) break;
    if (next >= m_workers.size()) break;
    if (!PostJob(*m_workers[next++], *account)) break;
  }
  if (!IsRunning()) return;
  m_bAllPosted = 1;
  // Nothing could be handed to a worker: the run ends here.
  if (m_nJobsOutstanding == 0) StopSync(platform::TRUE);
}

void CAgentDlg::applyDateRules() {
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
}

void CAgentDlg::noteAutoNotRun(UINT reason, const std::string& detail) {
  std::fprintf(stderr, "syncclient: no synchronization: %s; the next docking synchronizes\n", detail.c_str());
  // The window stays open, says why, and runs at the next docking its
  // watcher sees (retryAutoRun): the tray monitor only brings an open agent
  // forward, so an agent that waited silently took every later docking's
  // automatic start and ran nothing.
  m_nAutoNotRun = reason;
  // The next connection the watcher reports is a later docking when the
  // handheld was not connected; else the handheld must go first (a report
  // of this docking that comes late is no new docking).
  m_bAutoRetryArmed = reason == kTextNotRunNotConnected;
  m_view.SetNote(LoadAppString(reason));
  update();
}

void CAgentDlg::retryAutoRun() {
  if (m_nAutoNotRun == 0 || !AgentAutoMode() || IsRunning()) return;
  std::fprintf(stderr, "syncclient: the handheld docked: the automatic synchronization runs now\n");
  // The link of the window's start went with the undock (or never came up).
  if (ConnectDevice() != 0) {
    noteAutoNotRun(kTextNotRunNotConnected, "the link to the handheld cannot be loaded");
    return;
  }
  StartSync();
}

int CAgentDlg::ExitCode() const {
  if (m_nAutoNotRun != 0) return 3;
  switch (LastRunEnd()) {
    case RunEnd::Failed: return 1;
    case RunEnd::CutOff: return 2;
    case RunEnd::CompletedLeftOut: return kExitCompletedLeftOut;
    default: return 0;
  }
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
  NoteDisconnectionHeard();
  if (!StopWorkers()) return;
  // The run-once options its jobs carried out are cleared in the profile:
  // they must not run again at the next docking; the others stay.
  EndRun(finished);
  updateCommands();
  if (wasRunning && AgentAutoMode()) {
    endAutoRun();
  } else if (std::exchange(m_bReadAfterRun, false) && g_pRapiBinding != nullptr && !m_bDestroyed) {
    // The docking that came during the run is read now.
    ReadDeviceCategories();
  }
  PumpMessages();
}

void CAgentDlg::endAutoRun() {
  // An automatic run ends the program however it ended (done, failed,
  // stopped, the handheld gone): a window left open would take the next
  // docking's automatic start and run nothing.
  if (!AgentAutoMode() || m_bDestroyed) return;
  PumpMessages();
  platform::PostMessage(GetNotifyWindow(), platform::WM_QUIT, 0, 0);
}
