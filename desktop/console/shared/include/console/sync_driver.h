#pragma once
// CSyncDriver: what the console's main window and the sync agent's window
// share as the owner of a run's sync workers: the settings and state of the
// run, its pdaclient session, log files and shared sync block, the workers
// and the jobs handed to them, and the handlers of the workers' messages.
// Each window keeps its own start of a run, its own view of the progress
// and what it does when a run stops (StopSync, which calls StopWorkers and
// EndRun), and gives the notify window (GetNotifyWindow).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/console_globals.h"
#include "console/handheld_calls.h"
#include "console/log_files.h"
#include "console/run_support.h"
#include "console/settings_store.h"
#include "groupware/gw_session.h"
#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_session.h"
#include "syncrunner/sync_worker.h"

class CStatusView;

// The driver's own message: a step text taken from the shared sync block
// when its notice was sent, applied in the order of the posted progress
// messages.
constexpr platform::UINT WM_SYNC_QUEUED_STEP_TEXT = 0x80DA;
// The driver's own message: a stop asked for while a line that a worker sent
// was being handled, carried out once that handling is over.
constexpr platform::UINT WM_SYNC_DEFERRED_STOP = 0x80DB;

class CSyncDriver : public SyncWorkerOwner {
 public:
  CSyncDriver();
  CSyncDriver(const CSyncDriver&) = delete;
  CSyncDriver& operator=(const CSyncDriver&) = delete;

  // Ends the run: the workers are stopped and the run's state is reset.
  // `finished` is true when the run's last job has ended.
  virtual void StopSync(platform::BOOL finished) = 0;

  // A new worker thread for the run (null when its thread cannot start).
  CSyncWorker* CreateWorker();
  // One job of the worker whose thread id is `worker` ended: the run stops
  // after the last one or on a stop request. The notice of a worker that the
  // run no longer has (one a stop has joined) is passed over.
  void OnJobFinished(platform::LPARAM worker);
  // A log line of the worker, into the run's log of its channel.
  void OnStatusText(platform::WPARAM channel, platform::LPARAM text);
  // A progress message of the engine, shown on the window's view.
  void OnProgressMessage(platform::UINT message, platform::LPARAM value);
  // The view that shows the run's progress; null while there is none (a
  // panel without its window, a window being destroyed).
  virtual CStatusView* ProgressView() = 0;
  // The view that says what the window waits for on the handheld (the
  // progress view unless the window keeps one without its window).
  virtual CStatusView* WaitView() { return ProgressView(); }

  // SyncWorkerOwner.
  std::recursive_mutex& GetOwnerLock() override { return m_lock; }
  void SetOneShotsDone(uint32_t options) override;
  // A job completed (the worker thread): the time is the last connection,
  // in the settings at once and in the run's profile when the run ends.
  void SetLastConnection(const std::string& when) override;
  // A job completed with what the handheld cannot hold left out (the worker
  // thread): the engine's lines, shown on the window's view when the job's
  // end is handled, and the run ends as RunEnd::CompletedLeftOut.
  void SetLeftOut(const std::string& text) override;
  // A job was cut off because the handheld stopped answering (the worker
  // thread): the run ends as RunEnd::CutOff and its logs say so.
  void SetCutOff(const std::string& text) override;
  // A job failed (the worker thread): the engine's status text, shown on
  // the window's view when the job's end is handled.
  void SetFailed(const std::string& text) override;

  // State, for the program's other parts and the tests.
  SyncSession& Session() { return m_session; }
  ConsoleGlobals& Globals() { return m_globals; }
  SharedSyncView& SharedBlock() { return m_shared; }
  CGWSession& GroupwareSession() { return m_gwSession; }
  bool IsRunning() const { return m_session.m_bRunning != 0; }
  // A stop was asked for and the run's jobs have not all ended yet: the
  // window answers meanwhile and says "Stopping".
  bool IsStopping() const { return m_bStopping; }
  // The window waits for its calls to the handheld (a docking's read, the
  // categories read on request).
  bool IsWaitingOnHandheld() const { return m_handheld.Busy(); }
  // How the last run ended: none yet; every job it was given completed;
  // every job completed, and what the handheld cannot hold was left out; a
  // job failed (or was not run); the run was cut off (the handheld went, or
  // stopped answering) or stopped before its jobs ended.
  enum class RunEnd { None, Completed, CompletedLeftOut, Failed, CutOff };
  RunEnd LastRunEnd() const { return m_lastRunEnd; }
  int JobsOutstanding() const { return m_nJobsOutstanding; }
  int WorkerCount() const { return static_cast<int>(m_workers.size()); }
  // The folder of "syncengine.DLL" for the workers (the program's own
  // folder when empty).
  void SetEngineFolder(const std::string& folder) { m_strEngineFolder = folder; }

 protected:
  ~CSyncDriver();

  // The worker messages of a run (log lines, job ends, progress); false for
  // any other message. The step text is read when its notice is sent and
  // shown behind the progress messages posted before it.
  bool HandleRunMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  // The run's buttons or commands follow IsRunning().
  virtual void UpdateRunCommands() = 0;
  // A run's start begins: the run's state is reset, the shared block's stop
  // flag and run word cleared and the run marked as running, so Stop (on
  // from here) ends it as the person's stop at any moment after, whatever
  // the start has done by then. Returns the start's number for StartGoesOn.
  int BeginStart();
  // Whether the start numbered `start` is still under way: false once a
  // stop ended its run (its workers joined) or another start began inside
  // one of its message pumps. A start that gets false goes no further.
  bool StartGoesOn(int start) const { return m_bStarting && start == m_nStart && IsRunning(); }
  // The start ends without a run (it was refused: no login, no lists,
  // nothing to do): nothing is recorded, the commands are as before it.
  // The lines LogForRun kept for logs the start never opened go to
  // LinesWithoutRunLogs.
  void AbandonStart();
  // Lines of the window's own for a run whose start was given up before its
  // logs were opened: said where the front end says what comes outside a
  // run (none by default).
  virtual void LinesWithoutRunLogs(const std::vector<std::string>& /*lines*/) {}
  // The run's logs: for each channel logged a new file with its banner.
  // A run that ends before its start opened them (a stop at its first
  // moment) opens them to say how it ended.
  void OpenRunLogs();
  // A line of the window's own for both logs of the run under way: written
  // at once when they are open, else kept and written as soon as they are
  // (a line that came while they were being opened was written into a file
  // that was then emptied). False, with nothing kept, when no run is under
  // way.
  bool LogForRun(const std::string& line);
  // The start's workers are made.
  void BeginRun();
  // A run that fails before any job, for a reason the person must mend
  // first (the handheld refuses this desktop's link): it ends at once as
  // failed with the line, which its logs (opened here), the header, the
  // last run's row and the record of the last run say, as for a run whose
  // job failed.
  void FailRunAtStart(const std::string& line);
  // A start that waited for the docking's read (OnHandheldCallsDone), when
  // the handheld stopped answering that read: the run ends at once, cut off
  // by a handheld that stopped answering, with the read's line in its logs,
  // rows, header and record (its engine would have waited the connect's
  // wait for the same handheld). False, and nothing done, otherwise.
  bool CutOffStartIfTheReadWasNotAnswered();
  // The line of the handheld docked now when it refuses this desktop's link
  // for its version (CRapiBinding::LinkRefusalLine of the process's
  // binding); "" when it refuses nothing or there is no binding.
  static std::string LinkRefusal();
  // Hands the job of one account to the worker; false when the worker
  // cannot take the session.
  bool PostJob(CSyncWorker& worker, const SyncAccount& account);
  // Sets the stop flag and stops the workers; false (nothing done yet) when
  // nobody is logged in; when jobs are still out (the stop flag is set, the
  // link's calls abandoned, the workers told to end and the view says
  // "Stopping"; the last job's end calls StopSync again); or when the stop
  // came while a line that a worker sent is being handled: that worker
  // waits for the handling to end, so it cannot be joined there; the stop
  // flag is set and StopSync runs again once the handling is over.
  bool StopWorkers();
  // The handheld went (connection state 0 or 1) while a run is under way:
  // the run is cut off, and its end says so in its logs.
  void NoteConnectionLost();
  // How many undocks the window's connection watcher has heard (0 without
  // one).
  virtual int DisconnectionsHeard() const { return 0; }
  // The watcher heard the handheld go since the run's start began: a job
  // that failed for the lost link can end before the watcher's notice is
  // handled. (Its state alone cannot tell: at a run's first moment the
  // watcher has not yet reported the docking either.)
  void NoteDisconnectionHeard();
  // The run's state after a stop: no jobs, not running, stop requested.
  // A run that ends before its jobs did (`finished` 0, or the handheld gone)
  // says so in its logs. The run-once options its jobs carried out are
  // cleared in the run's profile and in the settings (ClearOneShotOptions),
  // and the time of its last completed job is stored as the last connection
  // (StoreLastConnection); the SYNC_ONE_SHOT_* bits cleared are returned.
  uint32_t EndRun(platform::BOOL finished);
  // The stop flag of the window's instance, with the reason of the stop
  // (the person's, unless the handheld went first).
  void raiseStopFlag();
  // The stop is over: the link's calls are given back.
  void endStopping();
  // How a run that was under way ended, said in its logs, rows and header
  // and stored as the last run; `jobsEnded` when no job is still out.
  void endOfRun(bool jobsEnded, CStatusView* view);
  // Stops the workers still left (a window that closes): they are waited
  // for, their calls on the handheld abandoned.
  void EndWorkers();
  // A window opened after a run that did not complete (this program's or
  // another's, for the same handheld) says so in its header: the record of
  // the last run (console/last_run.h).
  void ShowLastRun(CStatusView& view);
  // The handheld docked (the watcher's state 2): after a run an undock cut
  // off, with none since, the rows say it is not synchronized.
  void NoteDocked();
  // Reads the handheld's device id, mailbox directory and (with
  // `categories`) contact categories off the window's thread; the facts
  // are kept (m_deviceFacts) and `read` runs on the window's thread with
  // them. The view's note says what the window waits for meanwhile.
  void ReadHandheldSoon(bool categories, std::function<void(const HandheldRead&)> read);
  // The window's calls to the handheld have all ended (a start that waited
  // for them goes on).
  virtual void OnHandheldCallsDone() {}
  // A start waits for the window's calls to the handheld.
  virtual bool StartWaits() const { return false; }
  // The note says what the window waits for on the handheld (again).
  void ShowHandheldWait();

  std::recursive_mutex m_lock;
  SyncSession m_session;
  ConsoleGlobals m_globals;
  CSyncLogFiles m_logFiles;
  SharedSyncView m_shared;
  CGWSession m_gwSession;
  std::vector<std::unique_ptr<CSyncWorker>> m_workers;
  std::vector<std::unique_ptr<SyncAccount>> m_runAccounts;
  // Step texts whose notice came and that wait for their turn, oldest first,
  // and the one being shown.
  std::deque<std::string> m_stepTexts;
  std::string m_strStepText;
  int m_nJobsOutstanding = 0;
  int m_bAllPosted = 0;
  // The run's profile (where its run-once options are cleared), what its
  // jobs carried out (written by the workers under m_lock) and whether the
  // handheld went during it.
  std::string m_strRunProfileKey;
  uint32_t m_nOneShotsDone = 0;
  // The time of the run's last completed job and how many completed
  // (written by the workers under m_lock), how many were handed to the
  // workers, and whether a stop came while jobs were still out.
  std::string m_strRunCompleted;
  int m_nJobsCompleted = 0;
  // The left-out lines of jobs whose end is not yet handled (written by the
  // workers under m_lock), and whether a job of the run left anything out.
  std::vector<std::string> m_leftOutToShow;
  // Why the run's jobs failed, for the view (under m_lock).
  std::vector<std::string> m_failuresToShow;
  bool m_bRunLeftOut = false;
  int m_nJobsPosted = 0;
  bool m_bRunStopped = false;
  RunEnd m_lastRunEnd = RunEnd::None;
  bool m_bConnectionLost = false;
  // A job of the run was cut off by a handheld that stopped answering
  // (written by the workers under m_lock).
  bool m_bNoAnswer = false;
  // Lines sent by a worker that are being handled (their sender waits), and
  // whether a stop asked for meanwhile is pending.
  int m_nWorkerLinesHandled = 0;
  bool m_bStopDeferred = false;
  // A stop waits for the run's jobs to end (the window goes on meanwhile),
  // and has abandoned the link's calls until then.
  bool m_bStopping = false;
  bool m_bCallsAbandoned = false;
  // A start is under way (from BeginStart until its last job is posted or
  // its run ends), its number, and whether it opened the run's logs.
  bool m_bStarting = false;
  int m_nStart = 0;
  bool m_bRunLogsOpen = false;
  // The run's logs are being opened (a box may show meanwhile), and the
  // line a run that ended meanwhile ends them with.
  bool m_bOpeningRunLogs = false;
  std::string m_strEndLineToLog;
  std::vector<std::string> m_linesForRunLogs;
  // The undocks the watcher had heard when the run's start began.
  int m_nDisconnectionsAtStart = 0;
  // The first line of the run's first failure (written by the workers under
  // m_lock), and whether the last run was cut off by an undock.
  std::string m_strRunFailure;
  bool m_bCutOffByUndock = false;
  std::string m_strEngineFolder;
  std::string m_strProgramFolder;
  // The handheld's facts as last read, for the settings.
  KnownDeviceFacts m_deviceFacts;
  // The last docking's read met a handheld that stopped answering: its line.
  std::string m_strReadNotAnswered;
  // The window's calls to the handheld outside the run's own (last: it ends
  // first, before anything its results reach).
  CHandheldCalls m_handheld;
};
