#include "console/sync_driver.h"

#include <malloc.h>

#include <algorithm>

#include "console/settings_store.h"
#include "console/status_view.h"

using platform::LPARAM;
using platform::UINT;
using platform::WPARAM;

namespace {

// Gives freed heap memory back to the system.
void trimHeap() { malloc_trim(0); }

// The last line of a run's logs when the run ended before its jobs did.
constexpr const char* kCutOffByUndock = "Synchronization cut off: the handheld was disconnected before the run ended";
constexpr const char* kCutOffByStop = "Synchronization stopped before the run ended";
constexpr const char* kCutOffByNoAnswer =
    "Synchronization cut off: the handheld stopped answering before the run ended; the next docking carries what "
    "this one did not finish";

}  // namespace

CSyncDriver::CSyncDriver() : m_logFiles(m_session, m_lock) {
  // The client's build as its installation registers it, known before the
  // window reads the settings: the folders of types 12 to 15 are kept from
  // build 2500 on, and a reader that saw build 0 dropped them for good.
  m_globals.m_nClientBuild = m_gwSession.GetBuildNumber();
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

void CSyncDriver::BeginRun() {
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
  }
  m_nJobsPosted = 0;
  m_bRunStopped = false;
  m_strRunProfileKey = m_session.m_strProfileKey;
  m_bConnectionLost = false;
  m_session.m_bRunning = 1;
  m_session.m_bStopRequested = 0;
  UpdateRunCommands();
  platform::PumpMessages();

  for (int i = 0; i < m_session.m_nWorkerCount; ++i) CreateWorker();
}

CSyncWorker* CSyncDriver::CreateWorker() {
  std::unique_ptr<CSyncWorker> worker;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    worker = std::make_unique<CSyncWorker>(*this);
    if (!m_strEngineFolder.empty()) worker->SetEngineFolder(m_strEngineFolder);
  }
  if (!worker->CreateThread()) return nullptr;
  platform::PumpMessages();
  m_workers.push_back(std::move(worker));
  return m_workers.back().get();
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
  platform::PumpMessages();
  return true;
}

bool CSyncDriver::StopWorkers() {
  if (m_session.m_bLoggedIn == 0) return false;
  // A stop while jobs are still out ends the run before they did.
  if (IsRunning() && m_nJobsOutstanding > 0) m_bRunStopped = true;
  if (m_nWorkerLinesHandled > 0) {
    // The worker whose line this is waits for its handling: the engine sees
    // the flag at its next step, the workers are joined afterwards.
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_shared.SetStopFlag(m_shared.GetInstance(), 1);
    }
    if (!m_bStopDeferred) {
      m_bStopDeferred = true;
      platform::PostMessage(GetNotifyWindow(), WM_SYNC_DEFERRED_STOP, 0, 0);
    }
    return false;
  }
  if (m_shared.GetStopFlag(m_shared.GetInstance()) == 0 || !m_workers.empty()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_shared.SetStopFlag(m_shared.GetInstance(), 1);
    }
    if (!m_workers.empty()) {
      platform::PumpMessages();
      StopSyncWorkers(m_workers);
    }
  }
  return true;
}

void CSyncDriver::NoteConnectionLost() {
  if (IsRunning()) m_bConnectionLost = true;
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
  if (CStatusView* view = ProgressView()) view->Flush();
  if (IsRunning()) {
    int completedJobs = 0;
    bool leftOut = false;
    bool noAnswer = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      completedJobs = m_nJobsCompleted;
      leftOut = m_bRunLeftOut;
      noAnswer = m_bNoAnswer;
    }
    if (noAnswer && !m_bConnectionLost) {
      for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) m_logFiles.WriteLogLine(channel, kCutOffByNoAnswer, 0);
    }
    if (m_bConnectionLost || noAnswer || m_bRunStopped || (finished == 0 && m_nJobsOutstanding > 0)) {
      m_lastRunEnd = RunEnd::CutOff;
    } else if (m_nJobsPosted > 0 && completedJobs == m_nJobsPosted) {
      m_lastRunEnd = leftOut ? RunEnd::CompletedLeftOut : RunEnd::Completed;
    } else {
      m_lastRunEnd = RunEnd::Failed;
    }
  }
  if (IsRunning() && (m_bConnectionLost || (finished == 0 && m_nJobsOutstanding > 0))) {
    for (int channel : {SYNC_CHANNEL_MAIL, SYNC_CHANNEL_CONTACTS}) {
      m_logFiles.WriteLogLine(channel, m_bConnectionLost ? kCutOffByUndock : kCutOffByStop, 0);
    }
  }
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

void CSyncDriver::EndWorkers() {
  if (m_workers.empty()) return;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_shared.SetStopFlag(m_shared.GetInstance(), 1);
  }
  StopSyncWorkers(m_workers);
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
