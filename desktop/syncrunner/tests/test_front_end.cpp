/*
 * Implements the test front end. The constructor gives it a widget-backed window when the process
 * has a QApplication and a plain window otherwise, and sends both to OnMessage. Start resets this
 * instance's run in the shared block, creates one worker thread and queues the users. Each job is
 * posted only after the settings are copied into the worker's session. OnMessage records every
 * message, runs the log-line hooks and, on each job-done message from its own worker, posts the
 * next job or stops. Stop raises the stop flag under the owner lock and hands the workers to
 * StopSyncWorkers.
 */
#include "test_front_end.h"

#include <algorithm>
#include <utility>

#include <QApplication>

#include <thread>

#include "platform/messages.h"

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// done is tested before each pump, so a condition that already holds returns true without pumping.
// The deadline is checked only after done fails, and the 1 ms sleep keeps the wait from spinning.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

namespace {

// The front end's window in a process without widgets.
class PlainWindow : public platform::Window {
 public:
  explicit PlainWindow(std::function<LRESULT(UINT, WPARAM, LPARAM)> handler) : m_handler(std::move(handler)) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override { return m_handler(message, wParam, lParam); }

 private:
  std::function<LRESULT(UINT, WPARAM, LPARAM)> m_handler;
};

}  // namespace

TestFrontEnd::TestFrontEnd(const std::string& title) {
  auto handler = [this](UINT m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); };
  // qobject_cast yields null for a bare QCoreApplication, which selects the plain window.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    m_widget = std::make_unique<QWidget>();
    m_widget->setWindowTitle(QString::fromStdString(title));
    m_window = new platform::WidgetWindow(m_widget.get(), "RunnerTestFrontEnd", handler);
  } else {
    m_plainWindow = std::make_unique<PlainWindow>(handler);
    m_window = m_plainWindow.get();
  }
  m_shared.Create(&m_startError);
}

TestFrontEnd::~TestFrontEnd() {
  // Only a front end that has created a worker needs stopping.
  if (!m_workers.empty()) Stop();
}

bool TestFrontEnd::Start(const std::vector<std::string>& userIds) {
  // Refuses a second start while a run is going, and refuses an empty user list.
  if (m_running || userIds.empty()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Taken under the owner lock because the workers reach the same block through GetOwnerLock.
    m_shared.ClearRun(Instance());
  }
  auto worker = std::make_unique<CSyncWorker>(*this);
  if (!m_engineFolder.empty()) worker->SetEngineFolder(m_engineFolder);
  // If the thread cannot start, the worker is dropped and m_running stays false.
  if (!worker->CreateThread()) return false;
  m_workers.push_back(std::move(worker));
  m_running = true;
  // The list is stored reversed so that back() yields users in the given order. For example,
  // {"a","b"} is stored as {"b","a"}, and "a" is popped first.
  m_pendingUsers.assign(userIds.rbegin(), userIds.rend());
  postNextJob();
  return true;
}

void TestFrontEnd::postNextJob() {
  if (m_pendingUsers.empty() || m_workers.empty()) return;
  const std::string user = m_pendingUsers.back();
  m_pendingUsers.pop_back();
  // The copy is made only before a job is posted: at Start, or after the previous job reported
  // done.
  m_workers.front()->CopySession(m_settings);
  PostJob(user);
}

void TestFrontEnd::PostJob(const std::string& userId) {
  // The job travels as the message's LPARAM. It is counted as outstanding until its
  // WM_SYNC_JOB_DONE arrives.
  auto* job = new SyncJob(userId, "Name of " + userId, SecretText("pw-" + userId), Instance());
  ++m_jobsOutstanding;
  platform::PostThreadMessage(m_workers.front()->ThreadId(), WM_WORKER_RUN_JOB, 0, reinterpret_cast<LPARAM>(job));
}

void TestFrontEnd::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_shared.SetStopFlag(Instance(), 1);
  }
  StopSyncWorkers(m_workers);
  m_pendingUsers.clear();
  m_jobsOutstanding = 0;
  // m_onStopped fires once per run; a later Stop, such as the destructor's, finds m_running false.
  const bool wasRunning = m_running;
  m_running = false;
  if (wasRunning && m_onStopped) m_onStopped();
}

LRESULT TestFrontEnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  Received received{message, wParam, lParam, {}};
  if (message == WM_SYNC_LOG_LINE) {
    // The record keeps the taken text, and its lParam is zeroed rather than kept.
    received.text = TakeSyncLogText(lParam);
    received.lParam = 0;
  } else if (message == WM_SYNC_STEP_TEXT) {
    received.text = m_shared.GetStepText();
  }
  m_received.push_back(received);

  if (message == WM_SYNC_LOG_LINE && !m_onLine.empty() && received.text.find(m_onLine) != std::string::npos) {
    m_onLine.clear();
    // std::exchange clears the hook before calling it, so a hook registered from inside the
    // callback survives.
    if (m_onLineCallback) std::exchange(m_onLineCallback, nullptr)();
  }
  if (message == WM_SYNC_LOG_LINE && !m_stopOnLine.empty() &&
      received.text.find(m_stopOnLine) != std::string::npos) {
    // A handler of a sent line cannot wait for the worker that waits for it:
    // the stop comes as a posted command, as from the Stop button.
    m_stopOnLine.clear();
    if (m_stopFlagAtOnce) {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      m_shared.SetStopFlag(Instance(), 1);
    }
    // Posted to this front end's own window, so the WM_COMMAND branch below runs Stop once the
    // current handler has returned.
    platform::PostMessage(m_window->GetSafeHwnd(), platform::WM_COMMAND, kStopCommand, 0);
  } else if (message == platform::WM_COMMAND && wParam == kStopCommand) {
    Stop();
  } else if (message == WM_SYNC_JOB_DONE) {
    // A job that ended under a stop reports after the stop joined its
    // worker: it belongs to no run of this front end any more.
    const bool ours = std::any_of(m_workers.begin(), m_workers.end(), [lParam](const auto& worker) {
      // The job-done lParam carries the thread id of the worker that ran the job.
      return worker && static_cast<LPARAM>(worker->ThreadId()) == lParam;
    });
    if (!ours) return 1;
    --m_jobsOutstanding;
    // A raised stop flag ends the run instead of starting the next user.
    if (m_shared.GetStopFlag(Instance()) != 0) {
      Stop();
    } else if (!m_pendingUsers.empty()) {
      postNextJob();
    } else if (m_jobsOutstanding <= 0) {
      Stop();
    }
  }
  return 1;
}

std::vector<std::string> TestFrontEnd::LogLines() const {
  std::vector<std::string> lines;
  for (const Received& r : m_received) {
    // The channel from wParam prefixes the text: wParam 0 with "x" gives "0 x".
    if (r.message == WM_SYNC_LOG_LINE) lines.push_back(std::to_string(r.wParam) + " " + r.text);
  }
  return lines;
}

std::vector<UINT> TestFrontEnd::MessageIds() const {
  std::vector<UINT> ids;
  for (const Received& r : m_received) ids.push_back(r.message);
  return ids;
}

bool TestFrontEnd::HasReceived(UINT message) const {
  for (const Received& r : m_received) {
    if (r.message == message) return true;
  }
  return false;
}

void TestFrontEnd::SetLastConnection(const std::string& when) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_lastConnection = when;
}

void TestFrontEnd::SetOneShotsDone(uint32_t options) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_oneShotsDone |= options;
}

uint32_t TestFrontEnd::OneShotsDone() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_oneShotsDone;
}

std::string TestFrontEnd::LastConnection() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_lastConnection;
}
