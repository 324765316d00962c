#pragma once
// A front end for the tests: a real window (a widget with a platform window)
// that owns a sync worker as the console and the agent do. It takes an
// instance number from the shared sync block, starts runs (one job per
// account, each after copying its settings into the worker's session while
// the worker is idle), records every message its window receives in order,
// and stops as the front ends stop: stop flag, then every worker joined.
//
// A log line that contains the text given to StopOnLogLine makes it post
// itself the Stop command (WM_COMMAND 7072), as the Stop button does; so
// does the command from another process.
//
// In a process without a QApplication (QCoreApplication only) it has no
// widget: its window is a plain platform window, and the engine's questions
// find no user to ask.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/widget_window.h"
#include "syncrunner/shared_sync_block.h"
#include "syncrunner/sync_session.h"
#include "syncrunner/sync_worker.h"

constexpr platform::WPARAM kStopCommand = 7072;

// Handles the calling thread's messages until `done` holds; false after the
// limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30));

class TestFrontEnd : public SyncWorkerOwner {
 public:
  struct Received {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    std::string text;  // a log line, or the step text read at WM_SYNC_STEP_TEXT
  };

  explicit TestFrontEnd(const std::string& title = "Runner Test Front End");
  ~TestFrontEnd();
  TestFrontEnd(const TestFrontEnd&) = delete;
  TestFrontEnd& operator=(const TestFrontEnd&) = delete;

  int Instance() const { return m_shared.GetInstance(); }
  const std::string& StartError() const { return m_startError; }
  SharedSyncView& View() { return m_shared; }
  // The process-wide settings block that each job's session is copied from.
  SyncSession& Settings() { return m_settings; }
  void SetEngineFolder(const std::string& folder) { m_engineFolder = folder; }

  // Starts a run with one job per user id (password "pw-" + user id).
  bool Start(const std::vector<std::string>& userIds);
  // Posts one more job to the running worker at once, without a copy.
  void PostJob(const std::string& userId);
  // The owner's stop: sets the stop flag and joins every worker.
  void Stop();
  // With `flagAtOnce` the stop flag is raised while the line is handled (the
  // worker still waits for it), so the step that logged it sees the stop at
  // its next look; the workers are joined afterwards as usual.
  void StopOnLogLine(const std::string& text, bool flagAtOnce = false) {
    m_stopOnLine = text;
    m_stopFlagAtOnce = flagAtOnce;
  }
  // Called once a run has stopped.
  void OnStopped(std::function<void()> callback) { m_onStopped = std::move(callback); }
  // Called with the first log line that contains `text`, while the worker
  // waits for the line (the engine goes on once it returns).
  void OnLogLine(const std::string& text, std::function<void()> callback) {
    m_onLine = text;
    m_onLineCallback = std::move(callback);
  }

  bool Running() const { return m_running; }
  CSyncWorker* Worker() const { return m_workers.empty() ? nullptr : m_workers.front().get(); }
  const std::vector<Received>& Messages() const { return m_received; }
  // The texts of the log lines (channel prefixed: "0 text"), in order.
  std::vector<std::string> LogLines() const;
  std::vector<platform::UINT> MessageIds() const;
  bool HasReceived(platform::UINT message) const;
  std::string LastConnection();
  // The run-once options the jobs reported as carried out, together.
  uint32_t OneShotsDone();

  platform::HWND GetNotifyWindow() const override { return m_window->GetSafeHwnd(); }
  void SetLastConnection(const std::string& when) override;
  void SetOneShotsDone(uint32_t options) override;
  std::recursive_mutex& GetOwnerLock() override { return m_lock; }

 private:
  platform::LRESULT OnMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  void postNextJob();

  // A widget with its window where the process has a QApplication; a plain
  // window (no screen presence) in a process without one, as a front end
  // that runs without a user would have.
  std::unique_ptr<QWidget> m_widget;
  std::unique_ptr<platform::Window> m_plainWindow;
  platform::Window* m_window = nullptr;
  SharedSyncView m_shared;
  std::string m_startError;
  SyncSession m_settings;
  std::string m_engineFolder;
  std::recursive_mutex m_lock;
  std::vector<std::unique_ptr<CSyncWorker>> m_workers;
  std::vector<Received> m_received;
  std::vector<std::string> m_pendingUsers;
  int m_jobsOutstanding = 0;
  bool m_running = false;
  std::string m_stopOnLine;
  bool m_stopFlagAtOnce = false;
  std::string m_lastConnection;
  uint32_t m_oneShotsDone = 0;
  std::function<void()> m_onStopped;
  std::string m_onLine;
  std::function<void()> m_onLineCallback;
};
