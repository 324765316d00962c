#pragma once
// CSyncWorker: the thread on which a front end (the console or the sync
// agent) runs its synchronizations, one job at a time. It owns a SyncSession,
// receives SyncJob records (one per account) as WM_WORKER_RUN_JOB thread
// messages, loads the engine library "syncengine.DLL" for each job, calls its
// exports Initialize and Sync, and relays the engine's log lines and progress
// to the front end's window through two plain callbacks (WorkerLogCallback,
// WorkerMessageCallback). The engine runs entirely on this thread and is
// freed after every job, so nothing of it survives between jobs.
//
// The front end reaches the worker through SyncWorkerOwner (its window, its
// lock and its last-connection value). A front end's run, in short:
//
//   auto worker = std::make_unique<CSyncWorker>(owner);     // maps the shared block
//   worker->CreateThread();                                  // highest priority
//   worker->CopySession(settings);                           // only while idle
//   platform::PostThreadMessage(worker->ThreadId(), WM_WORKER_RUN_JOB, 0,
//                               reinterpret_cast<LPARAM>(new SyncJob(...)));
//   ... WM_SYNC_JOB_DONE for every job: done, failed, stopped or not run ...
//   view.SetStopFlag(instance, 1);  StopSyncWorkers(workers);   // the owner's stop
//
// Threads: RunJob, the engine and both callbacks run on the worker thread.
// The callbacks send log lines and the step-text notice to the window and
// wait until it has handled them; everything else is posted. The owner's
// lock is taken by the worker only briefly (to take a job, CopySession), so
// an owner must never hold it while it waits for a worker.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/wintypes.h"
#include "syncrunner/secret_text.h"
#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_messages.h"
#include "syncrunner/sync_session.h"

// The heap record posted to a worker for one account.
struct SyncJob {
  // Three empty texts and instance 0.
  SyncJob() = default;
  // A copy of the source's four fields, or an empty job without a source.
  explicit SyncJob(const SyncJob* source);
  SyncJob(const std::string& userId, const std::string& displayName, const SecretText& password,
          int32_t instance);

  std::string m_strUserId;       // empty for the logged-in user
  std::string m_strDisplayName;
  SecretText m_strPassword;      // wiped when the job is freed
  int32_t m_nInstance = 0;       // the front end's number in the shared sync block
};

// What a worker needs of the front end that owns it; the console's and the
// agent's main windows implement it.
class SyncWorkerOwner {
 public:
  // The window that receives every message of the worker (fixed for the
  // worker's life; read when the worker is made).
  virtual platform::HWND GetNotifyWindow() const = 0;
  // Called on the WORKER thread after a job's Sync succeeded, with the local
  // date and time as text (date style 13, time style 0): the front end keeps
  // it as its "Last Connection".
  virtual void SetLastConnection(const std::string& when) = 0;
  // Called on the WORKER thread after a job ended (done, failed or stopped)
  // in which the engine carried out run-once options: their SYNC_ONE_SHOT_*
  // bits, never 0. The front end clears those options when its run ends.
  virtual void SetOneShotsDone(uint32_t options) = 0;
  // Called on the WORKER thread after a job's Sync succeeded with
  // SYNC_COMPLETED_LEFT_OUT, before SetLastConnection: the engine's status
  // text ("Completed, N left out", then what was left out, a line each). A
  // front end that shows nothing of it need not take it.
  virtual void SetLeftOut(const std::string& text) { (void)text; }
  // Called on the WORKER thread after a job's Sync failed with
  // SYNC_ERROR_CUT_OFF (the handheld stopped answering and the link closed
  // the connection): the engine's status text. The run is cut off, as by an
  // undock, which the front end's watcher cannot see here (the handheld is
  // still docked).
  virtual void SetCutOff(const std::string& text) { (void)text; }
  // Called on the WORKER thread after a job's Sync failed, before SetCutOff,
  // with the engine's status text when it has one (why the job failed: the
  // run's first error line). A stop leaves none.
  virtual void SetFailed(const std::string& text) { (void)text; }
  // The front end's window lock (the one that guards its worker list, stop
  // flags and log files). The worker takes it to take a job and the owner's
  // session copy takes it, so a copy never overlaps the start of a job.
  virtual std::recursive_mutex& GetOwnerLock() = 0;

 protected:
  ~SyncWorkerOwner() = default;
};

class CSyncWorker : public platform::MessageThread {
 public:
  // Binds the worker to the owner's window, gives it a default SyncSession
  // and opens its own view of the shared sync block (which the front end has
  // created). The engine is looked for in the program's own folder.
  explicit CSyncWorker(SyncWorkerOwner& owner);
  // Deletes the session if it still exists and releases the view. The owner
  // deletes the worker only after its thread has ended.
  ~CSyncWorker() override;

  // Starts the thread at the highest priority; FALSE when it cannot start.
  platform::BOOL CreateThread();
  // The folder (a desktop path ending in a backslash) in which
  // "syncengine.DLL" is looked for; set before the thread starts.
  void SetEngineFolder(const std::string& folder) { m_strEngineFolder = folder; }
  const std::string& GetEngineFolder() const { return m_strEngineFolder; }

  // Copies the owner's settings into the worker's session, under the
  // owner's lock and only while no job is running; FALSE (nothing copied)
  // while one is, or after the thread has freed the session.
  platform::BOOL CopySession(const SyncSession& source);
  // The worker's own block; null once the thread has freed it.
  SyncSession* GetSession() const { return m_pSession.get(); }
  // A job is running (taken and not yet finished).
  platform::BOOL IsBusy() const { return m_bBusy.load(); }

  // One synchronization for the job; 1 when Sync succeeded, else 0.
  int RunJob(SyncJob* job);
  // Sends a line on channel 2 to the owner's window (nothing for an empty one).
  void LogToWindow(const std::string& text);

 protected:
  // Posts WM_WORKER_STARTED.
  bool InitInstance() override;
  // The message loop; then WM_WORKER_RUN_ENDED, the session freed,
  // WM_WORKER_SESSION_FREED.
  int Run() override;
  // Posts WM_WORKER_EXITING and gives freed heap memory back to the system.
  int ExitInstance() override;
  void OnThreadMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  void OnRunJob(platform::LPARAM job);
  void finishJob(const SyncJob& job);

  SyncWorkerOwner& m_owner;
  const platform::HWND m_hNotifyWnd;
  std::atomic<platform::BOOL> m_bBusy{0};
  bool m_bEnding = false;  // the worker is ending: jobs still queued are freed, not run
  SharedSyncView m_shared;
  std::unique_ptr<SyncSession> m_pSession;
  std::string m_strEngineFolder;
};

// The session's log callback: sends the line to the window of the job that
// is running (the process-wide callback window), as a heap copy on the low 16
// bits of the channel. Nothing for a null or empty text or without a window.
void WorkerLogCallback(int channel, const char* text);
// The session's progress callback: posts the message (the code's low 16 bits)
// to the callback window, or sends it when it is WM_SYNC_STEP_TEXT, and
// dispatches the worker's pending messages before and after. Returns 0.
platform::LRESULT WorkerMessageCallback(platform::UINT code, platform::WPARAM wParam, platform::LPARAM lParam);

// The text of a WM_SYNC_LOG_LINE (empty for none); frees the heap copy.
std::string TakeSyncLogText(platform::LPARAM lParam);

// The owner's stop: posts WM_QUIT to every worker's thread, then waits for
// each to end, handling meanwhile the messages that the workers send to the
// calling thread (their log lines and step texts), and deletes it. Every
// worker is joined, also one that has already ended by itself after a stop,
// so none is ever used again; the list is empty afterwards. Call it on the
// window's thread without holding the owner's lock. A stop flag is the
// caller's to set before (SharedSyncView::SetStopFlag).
void StopSyncWorkers(std::vector<std::unique_ptr<CSyncWorker>>& workers);
