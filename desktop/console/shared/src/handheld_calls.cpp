#include "console/handheld_calls.h"

#include <QMetaObject>

#include "deskfoundation/rapi_binding.h"

bool AbandonLinkCalls(bool abandon) {
  if (g_pRapiBinding == nullptr || g_pRapiBinding->CeAbandonCalls == nullptr) return false;
  g_pRapiBinding->CeAbandonCalls(abandon ? platform::TRUE : platform::FALSE);
  return true;
}

CHandheldCalls::CHandheldCalls() : m_receiver(std::make_unique<QObject>()) {}

CHandheldCalls::~CHandheldCalls() { End(); }

void CHandheldCalls::Run(const std::string& what, Task task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnding || !m_receiver) return;
    m_queue.push_back(Item{what, std::move(task)});
    ++m_nPending;
    if (!m_thread.joinable()) m_thread = std::thread([this] { loop(); });
  }
  m_wake.notify_one();
  if (m_changed) m_changed();
}

void CHandheldCalls::RunWithNextConnection(std::function<void()> housekeeping) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bEnding || !housekeeping) return;
  m_housekeeping.push_back(std::move(housekeeping));
}

bool CHandheldCalls::Busy() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nPending > 0;
}

std::string CHandheldCalls::Waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_strRunning.empty()) return m_strRunning;
  return m_queue.empty() ? std::string() : m_queue.front().what;
}

void CHandheldCalls::loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_bEnding || !m_queue.empty(); });
      if (m_bEnding) return;
      item = std::move(m_queue.front());
      m_queue.pop_front();
      m_strRunning = item.what;
      m_bTaskRunning = true;
    }
    // A start of the task's own: after a stop (its calls abandoned) or an
    // undock the connection is down until one starts it again; while it
    // stands the start joins it at once.
    CRapiBinding* const binding = g_pRapiBinding;
    const bool started = binding != nullptr && binding->CeRapiUninit != nullptr && binding->InitRapi() >= 0;
    if (started) {
      std::vector<std::function<void()>> housekeeping;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        housekeeping.swap(m_housekeeping);
      }
      for (const auto& work : housekeeping) work();
    }
    Done done = item.task ? item.task() : Done();
    if (started) binding->CeRapiUninit();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strRunning.clear();
    m_bTaskRunning = false;
    if (m_bEnding) return;
    // The result is the window's: it runs there, in the order of the tasks.
    QMetaObject::invokeMethod(
        m_receiver.get(),
        [this, done = std::move(done)] {
          if (done) done();
          delivered();
        },
        Qt::QueuedConnection);
  }
}

void CHandheldCalls::delivered() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nPending > 0) --m_nPending;
  }
  if (m_changed) m_changed();
}

void CHandheldCalls::End() {
  bool running = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bEnding && !m_thread.joinable()) return;
    m_bEnding = true;
    m_queue.clear();
    m_housekeeping.clear();
    running = m_bTaskRunning;
  }
  m_wake.notify_one();
  // The window does not wait for the handheld: the call in flight, or the
  // connection being made for it, ends now.
  const bool abandoned = running && AbandonLinkCalls(true);
  if (m_thread.joinable()) m_thread.join();
  if (abandoned) AbandonLinkCalls(false);
  // Results not yet delivered are dropped with the receiver.
  m_receiver.reset();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_nPending = 0;
}

void CHandheldCalls::Reset() {
  End();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_thread = std::thread();
  m_bEnding = false;
  m_receiver = std::make_unique<QObject>();
}
