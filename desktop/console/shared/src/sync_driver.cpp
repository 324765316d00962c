#include "console/sync_driver.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "console/last_run.h"
#include "console/settings_store.h"
#include "console/status_view.h"
#include "deskfoundation/date_format.h"
#include "deskfoundation/language.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/text_utils.h"
#include "deskfoundation/rapi_binding.h"

using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

namespace {

// Gives freed heap memory back to the system.
void trimHeap() { malloc_trim(0); }

// The last line of a run's logs when the run ended before its jobs did.
constexpr const char* kCutOffByUndock = "Synchronization cut off: the handheld was disconnected before the run ended";
constexpr const char* kCutOffByStop =
    "Synchronization stopped by the person before the run ended; the next synchronization carries what this one did "
    "not finish";
constexpr const char* kCutOffByNoAnswer =
    "Synchronization cut off: the handheld stopped answering before the run ended; the next docking carries what "
    "this one did not finish";
// A failed job the engine gave no line for (it did not start, or was not run).
constexpr const char* kFailedWithoutLine = "Synchronization failed: the synchronization log says why";

// The first line of a text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

CSyncDriver::CSyncDriver() : m_logFiles(m_session, m_lock) {
  // The client's build as its installation registers it, known before the
  // window reads the settings: the folders of types 12 to 15 are kept from
  // build 2500 on, and a reader that saw build 0 dropped them for good.
  m_globals.m_nClientBuild = m_gwSession.GetBuildNumber();
  // What the window waits for on the handheld is said in its note.
  m_handheld.OnWaitChanged([this] {
    ShowHandheldWait();
    if (!m_handheld.Busy()) OnHandheldCallsDone();
  });
}

void CSyncDriver::ShowHandheldWait() {
  std::string waiting = m_handheld.Waiting();
  // A start that waits says so, whatever the calls do.
  if (waiting.empty() && m_handheld.Busy() && StartWaits()) waiting = LoadAppString(kTextWaitingForHandheld);
  if (CStatusView* view = WaitView()) view->SetWaiting(waiting.empty() ? waiting : waiting + "...");
}

CSyncDriver::~CSyncDriver() = default;

bool CSyncDriver::HandleRunMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYNC_LOG_LINE:
      ++m_nWorkerLinesHandled;
      OnStatusText(wParam, lParam);
      --m_nWorkerLinesHandled;
      return true;
    case WM_SYNC_DEFERRED_STOP:
      m_bStopDeferred = false;
      StopSync(platform::FALSE);
      return true;
    case WM_SYNC_JOB_DONE: {
      // The rows show how the job left them before the run ends, with what
      // it left out under the row of its step.
      // A failed one says why there.
      std::vector<std::string> leftOut;
      std::vector<std::string> failures;
      {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        leftOut.swap(m_leftOutToShow);
        failures.swap(m_failuresToShow);
      }
      if (CStatusView* view = ProgressView()) {
        view->Flush();
        for (const std::string& text : leftOut) view->ShowLeftOut(text);
        for (const std::string& text : failures) view->ShowFailure(text);
      }
      OnJobFinished(lParam);
      return true;
    }
    case WM_SYNC_STEP_TEXT:
      // Sent while the engine waits, and so handled ahead of the progress
      // messages that the worker posted before it and that may still be
      // queued (the "done" of a row and the move to the next one): applied
      // now, the text would land on a row that is no longer the engine's.
      // The text is taken now, before the engine writes the next one, and
      // applied behind those messages, in the order the engine gave them.
      m_stepTexts.push_back(m_shared.GetStepText());
      platform::PostMessage(GetNotifyWindow(), WM_SYNC_QUEUED_STEP_TEXT, wParam, lParam);
      return true;
    case WM_SYNC_QUEUED_STEP_TEXT:
      if (m_stepTexts.empty()) return true;
      m_strStepText = std::move(m_stepTexts.front());
      m_stepTexts.pop_front();
      OnProgressMessage(WM_SYNC_STEP_TEXT, lParam);
      return true;
    default:
      if (message >= WM_SYNC_SET_TOTAL && message <= WM_SYNC_PROGRESS_STEP) {
        OnProgressMessage(message, lParam);
        return true;
      }
      return false;
  }
}

int CSyncDriver::BeginStart() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_shared.ClearRun(m_shared.GetInstance());
    m_nOneShotsDone = 0;
    m_strRunCompleted.clear();
    m_nJobsCompleted = 0;
    m_leftOutToShow.clear();
    m_failuresToShow.clear();
    m_bRunLeftOut = false;
    m_bNoAnswer = false;
    m_strRunFailure.clear();
  }
  m_nJobsPosted = 0;
  m_bCutOffByUndock = false;
  if (CStatusView* view = ProgressView()) view->ShowRunEnd(false, "");
  m_bRunStopped = false;
  m_strRunProfileKey = m_session.m_strProfileKey;
  m_bConnectionLost = false;
  m_nDisconnectionsAtStart = DisconnectionsHeard();
  m_bRunLogsOpen = false;
  m_strEndLineToLog.clear();
  m_linesForRunLogs.clear();
  m_nJobsOutstanding = 0;
  m_bAllPosted = 0;
  m_bStarting = true;
  ++m_nStart;
  m_session.m_bRunning = 1;
  m_session.m_bStopRequested = 0;
  // Stop is offered from here on, and its flag is clear: a stop now is
  // taken (the start looks at StartGoesOn after each of its pumps).
  UpdateRunCommands();
  return m_nStart;
}

void CSyncDriver::AbandonStart() {
  m_bStarting = false;
  m_session.m_bRunning = 0;
  if (!m_linesForRunLogs.empty()) LinesWithoutRunLogs(std::exchange(m_linesForRunLogs, {}));
  // The rows of a run that did not begin.
  if (CStatusView* view = ProgressView()) view->ClearEntries();
  UpdateRunCommands();
}

void CSyncDriver::BeginRun() {
  for (int i = 0; i < m_session.m_nWorkerCount; ++i) CreateWorker();
}

std::string CSyncDriver::LinkRefusal() {
  return g_pRapiBinding != nullptr ? g_pRapiBinding->LinkRefusalLine() : std::string();
}

void CSyncDriver::FailRunAtStart(const std::string& line) {
  if (IsRunning()) return;
  // A run with no job: it fails with the line, as a run whose job failed
  // does, in its logs, the header and the record of the last run; its row
  // is the last run's (it has no rows of its own).
  BeginStart();
  OpenRunLogs();
  for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) m_logFiles.WriteLogLine(channel, line, 0);
  SetFailed(line);
  EndRun(platform::TRUE);
  if (CStatusView* const view = ProgressView()) {
    // The rows of an earlier run give way to the last run's row.
    ShowLastRun(*view);
    view->ClearEntries();
  }
  UpdateRunCommands();
}

bool CSyncDriver::CutOffStartIfTheReadWasNotAnswered() {
  if (m_strReadNotAnswered.empty() || !IsRunning()) return false;
  const std::string line = std::exchange(m_strReadNotAnswered, std::string());
  // The docking's read is the run's: the handheld stopped answering it, so
  // the run is cut off now, as by a call of its own engine, and does not wait
  // the connect's wait for a handheld known not to answer.
  OpenRunLogs();
  for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) m_logFiles.WriteLogLine(channel, line, 0);
  SetFailed(line);
  SetCutOff(line);
  if (CStatusView* const view = ProgressView()) {
    // Its first row is where it stood; the others are not done, as the
    // engine's clean-up marks them after a cut-off.
    for (int row = 1; row < view->RowCount(); ++row) {
      view->ApplyProgress(WM_SYNC_NEXT_ENTRY, 0, std::string());
      view->ApplyProgress(WM_SYNC_SET_STATE, kLogStateNotDone, std::string());
    }
    view->ShowCutOff(line);
  }
  EndRun(platform::TRUE);
  UpdateRunCommands();
  return true;
}

CSyncWorker* CSyncDriver::CreateWorker() {
  std::unique_ptr<CSyncWorker> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    worker = std::make_unique<CSyncWorker>(*this);
    if (!m_strEngineFolder.empty()) worker->SetEngineFolder(m_strEngineFolder);
  }
  if (!worker->CreateThread()) return nullptr;
  // On the list before the pump: a stop handled there joins it.
  m_workers.push_back(std::move(worker));
  CSyncWorker* const made = m_workers.back().get();
  platform::PumpMessages();
  return made;
}

bool CSyncDriver::PostJob(CSyncWorker& worker, const SyncAccount& account) {
  if (!worker.CopySession(m_session)) return false;
  {
    // The worker is idle until it takes the job: its copy is still the
    // owner's to change (under the lock the worker takes with the job).
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (SyncSession* settings = worker.GetSession()) m_logFiles.ApplyRunSwitches(*settings);
  }
  auto* job = new SyncJob(m_session.m_strLoginUserId, account.m_strDisplayName, m_session.m_strLoginPassword,
                          m_shared.GetInstance());
  trimHeap();
  m_bAllPosted = 1;
  ++m_nJobsOutstanding;
  ++m_nJobsPosted;
  platform::PostThreadMessage(worker.ThreadId(), WM_WORKER_RUN_JOB, 0, reinterpret_cast<LPARAM>(job));
  // From the first job on, the run ends with its jobs' ends.
  m_bStarting = false;
  platform::PumpMessages();
  return true;
}

void CSyncDriver::raiseStopFlag() {
  // The first reason stands: a stop the person asked for stays theirs when
  // the handheld goes meanwhile, and an undock's stays the undock's.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_shared.GetStopFlag(m_shared.GetInstance()) != 0) return;
  m_shared.SetStopFlag(m_shared.GetInstance(), m_bConnectionLost ? SHARED_SYNC_STOP : SHARED_SYNC_STOP_BY_PERSON);
}

bool CSyncDriver::StopWorkers() {
  // A stop while the run starts (Stop is offered from its first moment)
  // ends it as the person's stop, whatever the start has done by then.
  if (m_bStarting && IsRunning()) {
    m_bRunStopped = true;
    m_bStarting = false;
  } else if (m_session.m_bLoggedIn == 0) {
    return false;
  }
  // A stop while jobs are still out ends the run before they did.
  if (IsRunning() && m_nJobsOutstanding > 0) m_bRunStopped = true;
  if (!m_workers.empty() && m_nJobsOutstanding > 0) {
    // Jobs are still out. The window does not wait for them: the stop is
    // asked for, the calls the run waits for on the handheld are abandoned,
    // so the engine's step gives up at once whatever it waited for, and the
    // window goes on painting and answering, saying "Stopping". The last
    // job's end (OnJobFinished) finishes the stop.
    raiseStopFlag();
    if (!m_bStopping) {
      m_bStopping = true;
      m_bCallsAbandoned = AbandonLinkCalls(true);
      for (const std::unique_ptr<CSyncWorker>& worker : m_workers) {
        if (worker) platform::PostThreadMessage(worker->ThreadId(), platform::WM_QUIT, 0, 0);
      }
      if (CStatusView* view = ProgressView()) view->ShowStopping();
      UpdateRunCommands();
    }
    return false;
  }
  if (m_nWorkerLinesHandled > 0) {
    // The worker whose line this is waits for its handling: the engine sees
    // the flag at its next step, the workers are joined afterwards.
    raiseStopFlag();
    if (!m_bStopDeferred) {
      m_bStopDeferred = true;
      platform::PostMessage(GetNotifyWindow(), WM_SYNC_DEFERRED_STOP, 0, 0);
    }
    return false;
  }
  if (m_shared.GetStopFlag(m_shared.GetInstance()) == 0 || !m_workers.empty()) {
    raiseStopFlag();
    // Every job has ended: the workers are ending too, and are joined.
    if (!m_workers.empty()) {
      platform::PumpMessages();
      StopSyncWorkers(m_workers);
    }
  }
  endStopping();
  return true;
}

void CSyncDriver::endStopping() {
  m_bStopping = false;
  // The run's calls have ended: the next start connects anew.
  if (std::exchange(m_bCallsAbandoned, false)) AbandonLinkCalls(false);
}

void CSyncDriver::NoteConnectionLost() {
  if (IsRunning()) m_bConnectionLost = true;
}

void CSyncDriver::NoteDisconnectionHeard() {
  if (DisconnectionsHeard() != m_nDisconnectionsAtStart) NoteConnectionLost();
}

void CSyncDriver::OpenRunLogs() {
  if (m_bRunLogsOpen || m_bOpeningRunLogs) return;
  m_bOpeningRunLogs = true;
  m_logFiles.OpenRunLogs();
  m_bOpeningRunLogs = false;
  m_bRunLogsOpen = true;
  for (const std::string& line : std::exchange(m_linesForRunLogs, {})) {
    for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) m_logFiles.WriteLogLine(channel, line, 0);
  }
  // The run ended while its logs were being opened (a box there pumps).
  if (!m_strEndLineToLog.empty()) {
    for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) m_logFiles.WriteLogLine(channel, m_strEndLineToLog, 0);
    m_strEndLineToLog.clear();
  }
}

bool CSyncDriver::LogForRun(const std::string& line) {
  if (!IsRunning()) return false;
  if (!m_bRunLogsOpen) {
    m_linesForRunLogs.push_back(line);
    return true;
  }
  for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) m_logFiles.WriteLogLine(channel, line, 0);
  return true;
}

void CSyncDriver::SetOneShotsDone(uint32_t options) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_nOneShotsDone |= options;
}

void CSyncDriver::SetLeftOut(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_leftOutToShow.push_back(text);
  m_bRunLeftOut = true;
}

void CSyncDriver::SetFailed(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_failuresToShow.push_back(text);
  if (m_strRunFailure.empty()) m_strRunFailure = firstLine(text);
}

void CSyncDriver::SetCutOff(const std::string&) {
  // The engine's line is in the logs already; the run's end adds its own.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_bNoAnswer = true;
}

void CSyncDriver::SetLastConnection(const std::string& when) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_globals.m_strLastConnection = when;
  m_strRunCompleted = when;
  ++m_nJobsCompleted;
}

uint32_t CSyncDriver::EndRun(platform::BOOL finished) {
  CStatusView* const view = ProgressView();
  if (view != nullptr) view->Flush();
  if (IsRunning()) endOfRun(finished != 0 || m_nJobsOutstanding <= 0, view);
  m_bStarting = false;
  m_bConnectionLost = false;
  uint32_t done = 0;
  std::string completed;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    done = m_nOneShotsDone;
    m_nOneShotsDone = 0;
    completed.swap(m_strRunCompleted);
  }
  const uint32_t cleared = ClearOneShotOptions(m_strRunProfileKey, done, m_session);
  // The agent reads its settings again before every run and never writes
  // them: held in the window alone, the time was gone at its next run and
  // for the console.
  StoreLastConnection(m_strRunProfileKey, completed);
  m_nJobsOutstanding = 0;
  m_bAllPosted = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_session.m_bRunning = 0;
    m_session.m_bStopRequested = 1;
  }
  trimHeap();
  return cleared;
}

void CSyncDriver::endOfRun(bool jobsEnded, CStatusView* view) {
  int completedJobs = 0;
  bool leftOut = false;
  bool noAnswer = false;
  std::string failure;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    completedJobs = m_nJobsCompleted;
    leftOut = m_bRunLeftOut;
    noAnswer = m_bNoAnswer;
    failure = m_strRunFailure;
  }
  // How the run ended, decided once: its logs' last line, its rows, the
  // header and the record of the last run say the same.
  LastRun record;
  const char* endLine = nullptr;  // the run's own last line in its logs
  // The person's stop that came before the handheld went (a cable pulled
  // a moment after Stop) stays theirs: the flag keeps the first reason.
  const bool stoppedFirst = (m_bRunStopped || !jobsEnded) &&
                            m_shared.GetStopFlag(m_shared.GetInstance()) == SHARED_SYNC_STOP_BY_PERSON;
  // Every job it was given completed: a stop or an undock that came after
  // the engine's last step (before the end of its job was handled) ended
  // nothing, and the run's logs say "Sync finished" already.
  const bool completed = jobsEnded && m_nJobsPosted > 0 && completedJobs == m_nJobsPosted;
  const bool undocked = m_bConnectionLost && !stoppedFirst && !completed;
  if (completed) {
    record.end = leftOut ? LastRunEnd::CompletedLeftOut : LastRunEnd::Completed;
  } else if (undocked) {
    endLine = kCutOffByUndock;
    record.end = LastRunEnd::NotFinished;
    record.why = kCutOffByUndock;
    m_bCutOffByUndock = true;
  } else if (noAnswer && !stoppedFirst) {
    endLine = kCutOffByNoAnswer;
    record.end = LastRunEnd::NotFinished;
    record.why = failure.empty() ? std::string(kCutOffByNoAnswer) : failure;
  } else if (m_bRunStopped || !jobsEnded) {
    endLine = kCutOffByStop;
    record.end = LastRunEnd::NotFinished;
    record.why = kCutOffByStop;
    record.stoppedByPerson = true;
  } else {
    record.end = LastRunEnd::Failed;
    record.why = failure.empty() ? std::string(kFailedWithoutLine) : failure;
  }
  m_lastRunEnd = record.end == LastRunEnd::Completed          ? RunEnd::Completed
                 : record.end == LastRunEnd::CompletedLeftOut ? RunEnd::CompletedLeftOut
                 : record.end == LastRunEnd::Failed           ? RunEnd::Failed
                                                              : RunEnd::CutOff;
  // The logs end with how the run ended. A run stopped before its start
  // opened them gets them now: the files the settings name are an earlier
  // run's, and a stop at the first moment left no log to say it.
  if (endLine != nullptr) {
    if (m_bRunLogsOpen) {
      for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) m_logFiles.WriteLogLine(channel, endLine, 0);
    } else {
      m_strEndLineToLog = endLine;
      OpenRunLogs();
    }
  }
  // A write the stop cut short left its temporary file on the handheld
  // (its removal was refused with the stop's abandoned calls): it is
  // cleared over the next connection the window makes (a docking's read),
  // off the window's thread. None is made for it: the stop shut the link,
  // and the handheld may be one that stopped answering.
  if (record.stoppedByPerson && !m_bConnectionLost && m_nJobsPosted > 0) {
    const std::string folder = AddBackslash(m_session.m_strMailboxDirectory) + kMailboxSubfolder;
    m_handheld.RunWithNextConnection([folder] { ClearDeviceWriteLeftovers(folder); });
  }
  if (view != nullptr) {
    if (undocked) view->ShowCutOff(kCutOffByUndock);
    if (endLine == kCutOffByNoAnswer) view->NameCutOff();
    if (endLine == kCutOffByStop) view->ShowStopped(kCutOffByStop);
    view->ShowRunEnd(record.ShowsAsFailure(), record.why);
  }
  // Whatever a person opens afterwards says how it ended: the tray monitor's
  // notice (the agent's window is gone with an automatic run), a window
  // opened later.
  const bool mail = m_session.m_nSyncTypeGW != kSyncNone && m_logFiles.IsLogging(SYNC_CHANNEL_MAIL);
  const bool contacts = m_session.m_nSyncTypeAB != kSyncNone && m_logFiles.IsLogging(SYNC_CHANNEL_CONTACTS);
  record.logFile = !m_bRunLogsOpen ? std::string()
                  : mail           ? m_session.m_strLogFileNameGW
                  : contacts       ? m_session.m_strLogFileNameAB
                                   : std::string();
  record.deviceId = m_session.m_strLastDeviceId;
  platform::COleDateTime now;
  GetNowDate(&now, platform::TRUE);
  record.when = FormatDateTime(now, 13, 0);
  WriteLastRun(record);
}

void CSyncDriver::ShowLastRun(CStatusView& view) {
  LastRun last;
  if (IsRunning() || !ReadLastRun(last)) return;
  // Another handheld's run is not this one's.
  if (last.deviceId != m_session.m_strLastDeviceId) return;
  if (last.Completed()) return;
  view.ShowRunEnd(last.ShowsAsFailure(), last.why);
  view.ShowLastRunRow(last.when,
                      last.stoppedByPerson ? kLogStateStopped : last.CutOff() ? kLogStateCutOff : kLogStateFailed,
                      last.why, last.logFile);
}

void CSyncDriver::NoteDocked() {
  if (IsRunning() || !m_bCutOffByUndock) return;
  if (CStatusView* view = ProgressView()) view->ShowDockedAgainUnsynchronized();
}

void CSyncDriver::ReadHandheldSoon(bool categories, std::function<void(const HandheldRead&)> read) {
  const std::string base = m_session.m_strBasePath;
  const std::string known = m_session.m_strLastDeviceId;
  m_handheld.Run(LoadAppString(categories ? kTextReadingHandheld : kTextReadingHandheldFacts),
                 [this, base, known, categories, read = std::move(read)] {
                   auto got = std::make_shared<HandheldRead>(ReadHandheld(base, known, categories));
                   if (g_pRapiBinding != nullptr) got->stoppedAnswering = g_pRapiBinding->StoppedAnsweringLine();
                   return CHandheldCalls::Done([this, got, read] {
                     m_strReadNotAnswered = got->stoppedAnswering;
                     if (!got->deviceId.empty()) m_deviceFacts.m_deviceId = got->deviceId;
                     m_deviceFacts.m_mailboxDirectory = got->mailboxDirectory;
                     if (read) read(*got);
                   });
                 });
}

void CSyncDriver::EndWorkers() {
  if (m_workers.empty()) return;
  // The window goes: the workers are waited for here, their calls on the
  // handheld abandoned so the wait is short.
  raiseStopFlag();
  if (!m_bCallsAbandoned) m_bCallsAbandoned = AbandonLinkCalls(true);
  StopSyncWorkers(m_workers);
  endStopping();
}

void CSyncDriver::OnJobFinished(LPARAM worker) {
  // A job that ended under a stop reports after the stop has joined its
  // worker: its run is over, and a run started since must not count it.
  const bool ours = std::any_of(m_workers.begin(), m_workers.end(), [worker](const auto& w) {
    return w && static_cast<LPARAM>(w->ThreadId()) == worker;
  });
  if (!ours) return;
  --m_nJobsOutstanding;
  if ((m_nJobsOutstanding <= 0 && m_bAllPosted != 0) || m_shared.GetStopFlag(m_shared.GetInstance()) != 0) {
    StopSync(platform::TRUE);
  }
}

void CSyncDriver::OnStatusText(WPARAM channel, LPARAM text) {
  const std::string line = TakeSyncLogText(text);
  const int c = static_cast<int>(channel & 0xFFFF);
  if (c == SYNC_CHANNEL_BOTH) return;
  m_logFiles.WriteLogLine(c, line, 0);
}

void CSyncDriver::OnProgressMessage(UINT message, LPARAM value) {
  if (CStatusView* view = ProgressView()) {
    view->ApplyProgress(message, value, message == WM_SYNC_STEP_TEXT ? m_strStepText : std::string());
  }
}
