#include "syncrunner/sync_worker.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "platform/module.h"

using platform::BOOL;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

namespace {

// Texts of the worker's own log lines, from the front end's language library.
constexpr UINT kTextJobNotRun = 2017;   // + ": " + user id
constexpr UINT kTextAccount = 7070;     // + ": " + display name + " (" + user id + ")"
constexpr UINT kTextJobFinished = 7073; // + ": " + user id
constexpr UINT kTextRunStart = 8000;

constexpr const char* kEngineFile = "syncengine.DLL";

// The window of the job that is running in this process. Each front end runs
// one worker per run, so it always names that front end's window.
std::atomic<HWND> g_callbackWindow{0};

// Sends a heap copy of the text, which the window frees (TakeSyncLogText).
// When memory runs out the line is dropped.
void sendLogLine(HWND window, int channel, const char* text, size_t length) {
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  platform::SendMessage(window, WM_SYNC_LOG_LINE, static_cast<WPARAM>(channel & 0xFFFF),
                        reinterpret_cast<LPARAM>(copy));
}

// Dispatches the worker thread's pending messages. A quit met there is posted
// again for the worker's own loop, and a job that arrives meanwhile is refused
// by RunJob's busy check. The program's idle handlers are left out: they
// belong to the window's thread.
void pumpWorker() {
  int exitCode = 0;
  if (!platform::PumpMessages(&exitCode)) platform::PostQuitMessage(exitCode);
}

// Gives the heap's free memory back to the system (the process working set
// itself has no counterpart to trim here).
void releaseFreeMemory() { malloc_trim(0); }

}  // namespace

// ---- SyncJob ----------------------------------------------------------------

SyncJob::SyncJob(const SyncJob* source) {
  if (source == nullptr) return;
  m_strUserId = source->m_strUserId;
  m_strDisplayName = source->m_strDisplayName;
  m_strPassword = source->m_strPassword;
  m_nInstance = source->m_nInstance;
}

SyncJob::SyncJob(const std::string& userId, const std::string& displayName, const SecretText& password,
                 int32_t instance)
    : m_strUserId(userId), m_strDisplayName(displayName), m_strPassword(password), m_nInstance(instance) {}

// ---- CSyncWorker ------------------------------------------------------------

CSyncWorker::CSyncWorker(SyncWorkerOwner& owner)
    : m_owner(owner),
      m_hNotifyWnd(owner.GetNotifyWindow()),
      m_pSession(std::make_unique<SyncSession>()),
      m_strEngineFolder(GetModuleFolder(platform::TRUE)) {
  m_shared.Open();
}

CSyncWorker::~CSyncWorker() {
  if (isRunning()) {
    // A safety net only: the owner waits for the thread before deleting it.
    platform::PostThreadMessage(ThreadId(), platform::WM_QUIT, 0, 0);
    platform::WaitForThread(this, platform::WAIT_FOREVER);
  }
  m_pSession.reset();
  m_shared.Release();
}

BOOL CSyncWorker::CreateThread() {
  start(Priority::Highest);
  return isRunning() || isFinished() ? platform::TRUE : platform::FALSE;
}

BOOL CSyncWorker::CopySession(const SyncSession& source) {
  std::lock_guard<std::recursive_mutex> lock(m_owner.GetOwnerLock());
  if (m_bBusy.load() || !m_pSession) return platform::FALSE;
  m_pSession->Copy(source);
  return platform::TRUE;
}

bool CSyncWorker::InitInstance() {
  platform::PostMessage(m_hNotifyWnd, WM_WORKER_STARTED, WORKER_NOTICE_STARTED, ThreadId());
  return true;
}

int CSyncWorker::Run() {
  const int result = MessageThread::Run();
  // Jobs still queued are freed (their passwords wiped), not run.
  m_bEnding = true;
  platform::PumpMessages();
  platform::PostMessage(m_hNotifyWnd, WM_WORKER_RUN_ENDED, WORKER_NOTICE_RUN_ENDED, ThreadId());
  {
    std::lock_guard<std::recursive_mutex> lock(m_owner.GetOwnerLock());
    m_pSession.reset();
  }
  platform::PostMessage(m_hNotifyWnd, WM_WORKER_SESSION_FREED, WORKER_NOTICE_SESSION_FREED, ThreadId());
  return result;
}

int CSyncWorker::ExitInstance() {
  platform::PostMessage(m_hNotifyWnd, WM_WORKER_EXITING, WORKER_NOTICE_EXITING, ThreadId());
  releaseFreeMemory();
  return MessageThread::ExitInstance();
}

void CSyncWorker::OnThreadMessage(UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_WORKER_RUN_JOB) OnRunJob(lParam);
}

void CSyncWorker::OnRunJob(LPARAM lParam) {
  std::unique_ptr<SyncJob> job(reinterpret_cast<SyncJob*>(lParam));
  if (m_bEnding) {
    // Not run, but ended all the same: the owner counts every job it posted
    // back, and a run whose last job never reported would never end.
    platform::PostMessage(m_hNotifyWnd, WM_SYNC_JOB_DONE, WORKER_NOTICE_JOB_DONE, ThreadId());
    return;
  }
  // A job posted without a record runs as the empty job, for the logged-in user.
  if (!job) job = std::make_unique<SyncJob>();
  RunJob(job.get());
}

void CSyncWorker::LogToWindow(const std::string& text) {
  if (text.empty() || !platform::IsWindow(m_hNotifyWnd)) return;
  sendLogLine(m_hNotifyWnd, SYNC_CHANNEL_BOTH, text.data(), text.size());
}

int CSyncWorker::RunJob(SyncJob* job) {
  // The job is taken before anything else happens, under the owner's lock, so
  // the owner never copies settings into a session that a job is about to
  // use, and a job that arrives while one runs (through the engine's
  // message pumping) is refused instead of running inside it.
  bool taken = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_owner.GetOwnerLock());
    if (!m_bBusy.load() && m_pSession) {
      m_bBusy.store(platform::TRUE);
      taken = true;
    }
  }
  if (!taken) {
    LogToWindow(LoadAppString(kTextJobNotRun) + ": " + job->m_strUserId);
    finishJob(*job);
    return 0;
  }

  int succeeded = 0;
  platform::HMODULE engine = LoadLibraryWithMessage(m_strEngineFolder + kEngineFile);
  auto initialize = engine ? reinterpret_cast<SyncInitializeProc>(platform::GetProcAddress(engine, "Initialize"))
                           : nullptr;
  auto sync = engine ? reinterpret_cast<SyncProc>(platform::GetProcAddress(engine, "Sync")) : nullptr;
  if (initialize == nullptr || sync == nullptr) {
    LogToWindow(LoadAppString(kTextJobNotRun) + ": " + job->m_strUserId);
  } else {
    SyncSession& session = *m_pSession;
    session.m_strUserId = job->m_strUserId;
    session.m_strDisplayName = job->m_strDisplayName;
    session.m_strPassword = job->m_strPassword;
    session.m_nInstance = job->m_nInstance;
    if (job->m_strUserId.empty()) session.m_bNoUserId = 1;
    session.m_bFolderWalk = 0;
    session.m_nOneShotsDone = 0;

    LogToWindow(LoadAppString(kTextRunStart));
    LogToWindow(LoadAppString(kTextAccount) + ": " + job->m_strDisplayName + " (" + job->m_strUserId + ")");

    session.m_hWnd = m_hNotifyWnd;
    g_callbackWindow.store(m_hNotifyWnd);
    session.m_pfnLog = &WorkerLogCallback;
    session.m_pfnMessage = &WorkerMessageCallback;

    // Initialize and Sync answer 0 for success; anything else is a failure.
    if (initialize(&session, static_cast<int>(ThreadId())) == 0) {
      if (sync(&session) != 0) {
        char status[32];
        std::snprintf(status, sizeof status, "     Error: %04X", session.m_nStatus);
        LogToWindow(status);
        const std::string text = session.GetStatusText();
        if (!text.empty()) LogToWindow("     " + text);
        // A job the front end stopped failed nothing: the front end says how
        // its run ended (the engine's line of a stop is no failure).
        const bool stopped = m_shared.GetStopFlag(job->m_nInstance) != 0 && session.m_nStatus != SYNC_ERROR_CUT_OFF;
        if (!text.empty() && !stopped) m_owner.SetFailed(text);
        if (session.m_nStatus == SYNC_ERROR_CUT_OFF) m_owner.SetCutOff(text);
      } else {
        // Completed; what the handheld cannot hold was left out and is named.
        if (session.m_nStatus == SYNC_COMPLETED_LEFT_OUT) m_owner.SetLeftOut(session.GetStatusText());
        platform::COleDateTime now;
        GetNowDate(&now, platform::TRUE);
        m_owner.SetLastConnection(FormatDateTime(now, 13, 0, 0));
        succeeded = 1;
      }
    }
    // What the engine carried out counts however the job ended: a run-once
    // action done before a failure or a stop must not run again.
    if (session.m_nOneShotsDone != 0) m_owner.SetOneShotsDone(session.m_nOneShotsDone);
    g_callbackWindow.store(0);
  }
  m_bBusy.store(platform::FALSE);
  if (engine) platform::FreeLibrary(engine);
  finishJob(*job);
  return succeeded;
}

void CSyncWorker::finishJob(const SyncJob& job) {
  if (m_shared.GetStopFlag(job.m_nInstance) != 0) {
    // The worker ends: jobs already queued behind this quit are freed, not
    // run, as a message loop that ends at its quit never sees them.
    m_bEnding = true;
    platform::PostThreadMessage(ThreadId(), platform::WM_QUIT, 0, 0);
  } else {
    LogToWindow(LoadAppString(kTextJobFinished) + ": " + job.m_strUserId);
  }
  // A stopped or failed job reports its end too: the owner's run ends on
  // these notices, and one left out kept an unattended run open for good.
  platform::PostMessage(m_hNotifyWnd, WM_SYNC_JOB_DONE, WORKER_NOTICE_JOB_DONE, ThreadId());
}

// ---- Callbacks --------------------------------------------------------------

void WorkerLogCallback(int channel, const char* text) {
  const HWND window = g_callbackWindow.load();
  if (text == nullptr || *text == '\0' || !platform::IsWindow(window)) return;
  sendLogLine(window, channel, text, std::strlen(text));
}

LRESULT WorkerMessageCallback(UINT code, WPARAM wParam, LPARAM lParam) {
  const HWND window = g_callbackWindow.load();
  if (!platform::IsWindow(window)) return 0;
  pumpWorker();
  const UINT message = code & 0xFFFF;
  if (message == WM_SYNC_STEP_TEXT) {
    pumpWorker();
    platform::SendMessage(window, message, wParam, lParam);
  } else {
    platform::PostMessage(window, message, wParam, lParam);
  }
  pumpWorker();
  return 0;
}

std::string TakeSyncLogText(LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  if (text == nullptr) return {};
  std::string copy(text);
  delete[] text;
  return copy;
}

// ---- The owner's stop -------------------------------------------------------

void StopSyncWorkers(std::vector<std::unique_ptr<CSyncWorker>>& workers) {
  // Taken off the list first: a stop that the messages handled meanwhile
  // start again finds nothing left to stop.
  std::vector<std::unique_ptr<CSyncWorker>> stopping;
  stopping.swap(workers);
  for (const std::unique_ptr<CSyncWorker>& worker : stopping) {
    if (worker) platform::PostThreadMessage(worker->ThreadId(), platform::WM_QUIT, 0, 0);
  }
  for (std::unique_ptr<CSyncWorker>& worker : stopping) {
    if (!worker) continue;
    platform::WaitForThread(worker.get(), platform::WAIT_FOREVER);
    worker.reset();
  }
}
