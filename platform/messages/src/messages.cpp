#include "platform/messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimerEvent>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "thread_queue.h"

namespace platform {

namespace {

// Every queue and window of the process. Posting to a queue happens under this
// lock, and a queue is taken out of it (under the lock) before it is deleted,
// so nobody posts to a queue that is gone.
struct WindowRecord {
  Window* window = nullptr;
  ThreadQueue* queue = nullptr;  // null once the window's thread has ended
};
std::mutex g_registryMutex;
// The tables live as long as the process (the library is never unloaded),
// so a thread that ends after the static objects are gone still finds them.
std::map<DWORD, ThreadQueue*>& queues() {
  static auto* map = new std::map<DWORD, ThreadQueue*>;
  return *map;
}
std::map<HWND, WindowRecord>& windows() {
  static auto* map = new std::map<HWND, WindowRecord>;
  return *map;
}
// The queue of the GUI thread once it has waited in SendMessage or
// WaitForThread (guarded by g_registryMutex): RunOnGuiThread wakes it there.
ThreadQueue* g_guiQueue = nullptr;

std::atomic<DWORD> g_nextThreadId{1};
std::atomic<uint32_t> g_nextWindowNumber{1};

// The queue of the calling thread. A MessageThread sets it when it starts;
// any other thread gets one made on first use, deleted when the thread ends.
thread_local ThreadQueue* t_queue = nullptr;
struct OwnedQueue {
  ThreadQueue* queue = nullptr;
  ~OwnedQueue() {
    if (!queue) return;
    queue->Close();
    delete queue;
    if (t_queue == queue) t_queue = nullptr;
  }
};
thread_local OwnedQueue t_ownedQueue;

class WakeEvent : public QEvent {
 public:
  WakeEvent() : QEvent(WakeEventType()) {}
};

class RequestEvent : public QEvent {
 public:
  RequestEvent(HWND h, WindowRequest r) : QEvent(RequestEventType()), hwnd(h), request(r) {}
  HWND hwnd;
  WindowRequest request;
};

bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Runs the GUI calls posted to the calling (GUI) thread, and nothing else.
void serveGuiCalls() { QCoreApplication::sendPostedEvents(nullptr, kGuiCallEventType); }

// What a thread that waits (SendMessage, WaitForThread, RunOnGuiThread) does
// before it sleeps: it delivers the messages sent to it and, on the GUI
// thread, runs the GUI calls handed to it. A GUI thread makes its queue known
// first, so that RunOnGuiThread wakes it (and marks it) when it posts a call;
// the first look runs what was posted before.
class Waiter {
 public:
  explicit Waiter(ThreadQueue* self) : m_self(self), m_gui(onGuiThread()), m_callsToServe(m_gui) {
    if (!m_gui) return;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_guiQueue = self;
  }
  // `lock` holds the queue's mutex on entry and on return. True when it did
  // something: the caller looks at its condition again before it sleeps.
  bool Serve(std::unique_lock<std::mutex>& lock) {
    if (!m_self->incoming.empty()) {
      lock.unlock();
      m_self->DeliverSent();
      lock.lock();
      return true;
    }
    if (m_gui && (m_callsToServe || m_self->guiCallPosted)) {
      m_callsToServe = false;
      m_self->guiCallPosted = false;
      lock.unlock();
      serveGuiCalls();
      lock.lock();
      return true;
    }
    return false;
  }

 private:
  ThreadQueue* const m_self;
  const bool m_gui;
  bool m_callsToServe;
};

// Posts under g_registryMutex.
bool postToQueueLocked(ThreadQueue* queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!queue) return false;
  {
    std::lock_guard<std::mutex> lock(queue->m);
    if (queue->closed) return false;
  }
  QCoreApplication::postEvent(queue, new MessageEvent(hwnd, message, wParam, lParam));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Event types
//
// The top of Qt's user range belongs to this layer:
//   MaxUser      message numbers from 0xFC14 up (MessageEvent::TypeFor)
//   MaxUser - 1  a call handed to the GUI thread (kGuiCallEventType)
//   MaxUser - 2  wake a queue to deliver its sent messages
//   MaxUser - 3  a restore/foreground request to a window's thread
// No message maps to the three below MaxUser, so a wait that runs only GUI
// calls never delivers a posted message.

namespace {
constexpr int kFirstReservedType = QEvent::MaxUser - 3;
}  // namespace

QEvent::Type WakeEventType() { return static_cast<QEvent::Type>(QEvent::MaxUser - 2); }

QEvent::Type RequestEventType() { return static_cast<QEvent::Type>(QEvent::MaxUser - 3); }

MessageEvent::MessageEvent(HWND h, UINT m, WPARAM w, LPARAM l)
    : QEvent(TypeFor(m)), hwnd(h), message(m), wParam(w), lParam(l) {}

QEvent::Type MessageEvent::TypeFor(UINT message) {
  const uint64_t type = static_cast<uint64_t>(QEvent::User) + message;
  if (type >= static_cast<uint64_t>(kFirstReservedType)) return QEvent::MaxUser;
  return static_cast<QEvent::Type>(type);
}

// ---------------------------------------------------------------------------
// ThreadQueue

ThreadQueue::ThreadQueue(DWORD queueId, MessageThread* queueOwner) : id(queueId), owner(queueOwner) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  queues()[id] = this;
}

ThreadQueue::~ThreadQueue() { Close(); }

void ThreadQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = queues().find(id);
    if (it != queues().end() && it->second == this) queues().erase(it);
    if (g_guiQueue == this) g_guiQueue = nullptr;
    for (auto& [hwnd, record] : windows()) {
      if (record.queue == this) record.queue = nullptr;
    }
  }
  std::deque<SendRecord*> pending;
  {
    std::lock_guard<std::mutex> lock(m);
    closed = true;
    pending.swap(incoming);
  }
  for (SendRecord* record : pending) Complete(record, 0);
  for (auto& [timerId, qtId] : threadTimers) killTimer(qtId);
  threadTimers.clear();
}

void ThreadQueue::Complete(SendRecord* record, LRESULT result) {
  ThreadQueue* sender = record->sender;
  std::lock_guard<std::mutex> lock(sender->m);
  record->result = result;
  record->done = true;
  sender->cv.notify_all();
}

void ThreadQueue::DeliverSent() {
  for (;;) {
    SendRecord* record = nullptr;
    {
      std::lock_guard<std::mutex> lock(m);
      if (incoming.empty()) return;
      record = incoming.front();
      incoming.pop_front();
    }
    LRESULT result = 0;
    if (Window* window = LocalWindowOnThisThread(record->hwnd)) {
      result = window->WindowProc(record->message, record->wParam, record->lParam);
    }
    Complete(record, result);
  }
}

void ThreadQueue::HandleQuit(int exitCode) {
  if (pumpDepth > 0) {
    if (!quitSeen) {
      quitSeen = true;
      quitCode = exitCode;
    }
    return;
  }
  quitEnded = true;
  quitEndedCode = exitCode;
  if (owner) {
    owner->d->thread.exit(exitCode);
  } else if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
    QCoreApplication::exit(exitCode);
  } else {
    QThread::currentThread()->exit(exitCode);
  }
}

void ThreadQueue::deliverThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (owner) {
    owner->OnThreadMessage(message, wParam, lParam);
  } else if (handler) {
    handler(message, wParam, lParam);
  }
}

bool ThreadQueue::event(QEvent* e) {
  // Message events take their type from the message number, so they are told
  // apart from the queue's own events by their class, not by the type alone.
  if (auto* message = dynamic_cast<MessageEvent*>(e)) {
    // Sent messages go before posted ones, as the originals' queues do.
    DeliverSent();
    if (message->message == WM_QUIT) {
      HandleQuit(static_cast<int>(message->wParam));
    } else if (message->hwnd == 0) {
      deliverThreadMessage(message->message, message->wParam, message->lParam);
    } else if (Window* window = LocalWindowOnThisThread(message->hwnd)) {
      window->WindowProc(message->message, message->wParam, message->lParam);
    }
    return true;
  }
  if (dynamic_cast<WakeEvent*>(e)) {
    DeliverSent();
    return true;
  }
  if (auto* request = dynamic_cast<RequestEvent*>(e)) {
    DeliverSent();
    if (Window* window = LocalWindowOnThisThread(request->hwnd)) {
      if (request->request == WindowRequest::Restore) {
        window->OnRestoreRequest();
      } else {
        window->OnForegroundRequest();
      }
    }
    return true;
  }
  return QObject::event(e);
}

void ThreadQueue::timerEvent(QTimerEvent* e) {
  for (const auto& [timerId, qtId] : threadTimers) {
    if (qtId == e->timerId()) {
      DeliverSent();
      deliverThreadMessage(WM_TIMER, timerId, 0);
      return;
    }
  }
  QObject::timerEvent(e);
}

ThreadQueue* CurrentQueue() {
  if (t_queue) return t_queue;
  auto* queue = new ThreadQueue(g_nextThreadId.fetch_add(1), nullptr);
  t_ownedQueue.queue = queue;
  t_queue = queue;
  return queue;
}

// ---------------------------------------------------------------------------
// Local windows

bool IsOwnHwnd(HWND hwnd) { return static_cast<uint64_t>(hwnd) >> 32 == static_cast<uint64_t>(::getpid()); }

bool IsLocalWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return windows().count(hwnd) != 0;
}

Window* LocalWindowOnThisThread(HWND hwnd) {
  ThreadQueue* self = t_queue;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = windows().find(hwnd);
  if (it == windows().end() || it->second.queue != self || !self) return nullptr;
  return it->second.window;
}

bool PostLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = windows().find(hwnd);
  if (it == windows().end()) return false;
  return postToQueueLocked(it->second.queue, hwnd, message, wParam, lParam);
}

bool RequestLocal(HWND hwnd, WindowRequest request) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = windows().find(hwnd);
  if (it == windows().end() || !it->second.queue) return false;
  QCoreApplication::postEvent(it->second.queue, new RequestEvent(hwnd, request));
  return true;
}

// ---------------------------------------------------------------------------
// Window

Window::Window() : d(std::make_unique<Private>(this)) {
  m_hwnd = (static_cast<uint64_t>(::getpid()) << 32) | g_nextWindowNumber.fetch_add(1);
  ThreadQueue* queue = CurrentQueue();
  std::lock_guard<std::mutex> lock(g_registryMutex);
  windows()[m_hwnd] = WindowRecord{this, queue};
}

Window::~Window() {
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    windows().erase(m_hwnd);
  }
  DirectoryForgetWindow(m_hwnd);
}

LRESULT Window::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

void Window::OnRestoreRequest() {}

void Window::OnForegroundRequest() {}

Window::Private::~Private() {
  for (auto& [id, qtId] : timers) killTimer(qtId);
}

void Window::Private::timerEvent(QTimerEvent* e) {
  for (const auto& [id, qtId] : timers) {
    if (qtId == e->timerId()) {
      if (t_queue) t_queue->DeliverSent();
      window->WindowProc(WM_TIMER, id, 0);
      return;
    }
  }
  QObject::timerEvent(e);
}

// ---------------------------------------------------------------------------
// MessageThread

MessageThread::MessageThread() : m_threadId(g_nextThreadId.fetch_add(1)), d(std::make_unique<Private>(this)) {
  d->queue = new ThreadQueue(m_threadId, this);
  d->queue->moveToThread(&d->thread);
}

MessageThread::~MessageThread() {
  if (d->thread.isRunning()) {
    PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
    d->thread.wait();
  }
  // Never started (or its body left it): the queue is still there.
  if (d->queue) {
    d->queue->Close();
    delete d->queue;
    d->queue = nullptr;
  }
}

void MessageThread::start(Priority priority) {
  d->thread.start(priority == Priority::Highest ? QThread::HighestPriority : QThread::InheritPriority);
}

bool MessageThread::isRunning() const { return d->thread.isRunning(); }

bool MessageThread::isFinished() const { return d->thread.isFinished(); }

bool MessageThread::InitInstance() { return true; }

int MessageThread::Run() {
  RunMessageLoop();
  return ExitInstance();
}

int MessageThread::RunMessageLoop() { return d->thread.loop(); }

int MessageThread::ExitInstance() { return 0; }

void MessageThread::OnThreadMessage(UINT, WPARAM, LPARAM) {}

void MessageThreadRunner::run() { m_owner->threadMain(); }

void MessageThread::threadMain() {
  d->ended = false;
  t_queue = d->queue;
  m_exitCode = InitInstance() ? Run() : ExitInstance();
  ThreadQueue* queue = d->queue;
  d->queue = nullptr;
  queue->Close();
  delete queue;
  t_queue = nullptr;

  std::lock_guard<std::mutex> lock(d->waitMutex);
  d->ended = true;
  for (ThreadQueue* waiter : d->waiters) {
    std::lock_guard<std::mutex> waiterLock(waiter->m);
    waiter->cv.notify_all();
  }
}

// ---------------------------------------------------------------------------
// Free functions

DWORD GetCurrentThreadId() { return CurrentQueue()->id; }

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (IsOwnHwnd(hwnd)) {
    if (PostLocal(hwnd, message, wParam, lParam)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return DirectoryPost(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd != 0 && !IsOwnHwnd(hwnd)) {
    SetLastError(DirectoryIsWindow(hwnd) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  ThreadQueue* self = CurrentQueue();
  SendRecord record{hwnd, message, wParam, lParam, 0, false, self};
  Window* direct = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = windows().find(hwnd);
    if (it == windows().end() || !it->second.queue) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    ThreadQueue* target = it->second.queue;
    if (target == self) {
      direct = it->second.window;
    } else {
      {
        std::lock_guard<std::mutex> targetLock(target->m);
        if (target->closed) {
          SetLastError(ERROR_INVALID_WINDOW_HANDLE);
          return 0;
        }
        target->incoming.push_back(&record);
        target->cv.notify_all();
      }
      QCoreApplication::postEvent(target, new WakeEvent, Qt::HighEventPriority);
    }
  }
  if (direct) return direct->WindowProc(message, wParam, lParam);

  Waiter waiter(self);
  std::unique_lock<std::mutex> lock(self->m);
  while (!record.done) {
    if (!waiter.Serve(lock)) self->cv.wait(lock);
  }
  return record.result;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = queues().find(threadId);
  if (it == queues().end() || !postToQueueLocked(it->second, 0, message, wParam, lParam)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

void SetThreadMessageHandler(ThreadMessageHandler handler) { CurrentQueue()->handler = std::move(handler); }

void PostQuitMessage(int exitCode) {
  ThreadQueue* self = CurrentQueue();
  QCoreApplication::postEvent(self, new MessageEvent(0, WM_QUIT, static_cast<WPARAM>(exitCode), 0));
}

Window* WindowFromHandle(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = windows().find(hwnd);
  return it == windows().end() ? nullptr : it->second.window;
}

BOOL IsWindow(HWND hwnd) {
  if (hwnd == 0) return FALSE;
  if (IsOwnHwnd(hwnd)) return IsLocalWindow(hwnd) ? TRUE : FALSE;
  return DirectoryIsWindow(hwnd) ? TRUE : FALSE;
}

bool HasApplication() { return QCoreApplication::instance() != nullptr; }

bool IsGuiThread() { return onGuiThread(); }

std::string ApplicationName() {
  return QCoreApplication::instance() ? QCoreApplication::applicationName().toStdString() : std::string();
}

bool IsQuitRequested(int* exitCode) {
  ThreadQueue* self = CurrentQueue();
  if (self->quitEnded && exitCode) *exitCode = self->quitEndedCode;
  return self->quitEnded;
}

void ForgetQuitRequest() {
  ThreadQueue* self = CurrentQueue();
  if (!self->quitEnded) return;
  self->quitEnded = false;
  self->quitEndedCode = 0;
  if (!onGuiThread() || QThread::currentThread()->loopLevel() != 0) return;
  // QCoreApplication::exit left the thread's loops refusing to start; exec
  // clears that when it ends.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  QCoreApplication::exec();
}

bool PumpMessages(int* exitCode) {
  ThreadQueue* self = CurrentQueue();
  const bool outerQuitSeen = self->quitSeen;
  const int outerQuitCode = self->quitCode;
  self->quitSeen = false;
  ++self->pumpDepth;
  self->DeliverSent();
  if (QAbstractEventDispatcher::instance(QThread::currentThread())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  } else {
    QCoreApplication::sendPostedEvents(nullptr, 0);
  }
  self->DeliverSent();
  --self->pumpDepth;
  const bool quit = self->quitSeen;
  const int code = self->quitCode;
  self->quitSeen = outerQuitSeen;
  self->quitCode = outerQuitCode;
  if (quit) {
    if (exitCode) *exitCode = code;
    return false;
  }
  return true;
}

void RunWhileAnswering(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done.store(true);
  });
  int exitCode = 0;
  bool quit = false;
  while (!done.load()) {
    if (!quit && !PumpMessages(&exitCode)) quit = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  if (quit) PostQuitMessage(exitCode);
}

bool WaitForThread(MessageThread* thread, DWORD timeoutMs) {
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  ThreadQueue* self = CurrentQueue();
  if (self->owner == thread) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  MessageThread::Private& d = *thread->d;
  {
    std::lock_guard<std::mutex> lock(d.waitMutex);
    // A thread that is not running counts as ended.
    if (d.ended || !d.thread.isRunning()) {
      d.thread.wait();
      return true;
    }
    d.waiters.push_back(self);
  }
  using Clock = std::chrono::steady_clock;
  const bool noLimit = timeoutMs == WAIT_FOREVER;
  const auto deadline = Clock::now() + std::chrono::milliseconds(noLimit ? 0 : timeoutMs);
  Waiter waiter(self);
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(self->m);
    for (;;) {
      if (d.ended) {
        ended = true;
        break;
      }
      if (waiter.Serve(lock)) continue;
      if (!noLimit && Clock::now() >= deadline) break;
      if (noLimit) {
        self->cv.wait(lock);
      } else {
        self->cv.wait_until(lock, deadline);
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(d.waitMutex);
    std::erase(d.waiters, self);
  }
  if (!ended) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  d.thread.wait();
  return true;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
  // Timers need the thread's event loop.
  const bool hasLoop = QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr;
  if (hwnd == 0) {
    if (!hasLoop) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    }
    ThreadQueue* self = CurrentQueue();
    const UINT_PTR timerId = self->nextTimerId++;
    self->threadTimers[timerId] = self->startTimer(static_cast<int>(elapseMs));
    return timerId;
  }
  Window* window = LocalWindowOnThisThread(hwnd);
  if (!window) {
    SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!hasLoop) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  Window::Private& timers = *window->d;
  if (auto it = timers.timers.find(id); it != timers.timers.end()) timers.killTimer(it->second);
  timers.timers[id] = timers.startTimer(static_cast<int>(elapseMs));
  return id == 0 ? 1 : id;
}

// ---------------------------------------------------------------------------
// Calls handed to the GUI thread

namespace {

// One RunOnGuiThread in flight. Lives on the caller's stack; `result`, `ran`
// and `done` are guarded by the caller queue's mutex.
struct GuiCallRecord {
  const std::function<LRESULT()>* call = nullptr;
  ThreadQueue* caller = nullptr;
  LRESULT result = 0;
  bool ran = false;
  bool done = false;
};

// The event that carries the call. Qt deletes it right after delivering it, or
// undelivered when the application object goes first; either way the caller
// is released here.
class GuiCallEvent : public QEvent {
 public:
  explicit GuiCallEvent(GuiCallRecord* r) : QEvent(kGuiCallEventType), record(r) {}
  ~GuiCallEvent() override {
    ThreadQueue* caller = record->caller;
    std::lock_guard<std::mutex> lock(caller->m);
    record->done = true;
    caller->cv.notify_all();
  }
  GuiCallRecord* const record;
};

// Made for one call and moved to the GUI thread; it runs the call there and
// deletes itself.
class GuiCallReceiver : public QObject {
 protected:
  bool event(QEvent* e) override {
    auto* call = e->type() == kGuiCallEventType ? dynamic_cast<GuiCallEvent*>(e) : nullptr;
    if (!call) return QObject::event(e);
    GuiCallRecord* record = call->record;
    const LRESULT result = (*record->call)();
    {
      std::lock_guard<std::mutex> lock(record->caller->m);
      record->result = result;
      record->ran = true;
    }
    delete this;
    return true;
  }
};

}  // namespace

LRESULT RunOnGuiThread(const std::function<LRESULT()>& call, LRESULT failed) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || !call) return failed;
  if (QThread::currentThread() == app->thread()) return call();

  ThreadQueue* self = CurrentQueue();
  GuiCallRecord record;
  record.call = &call;
  record.caller = self;
  auto* receiver = new GuiCallReceiver;
  receiver->moveToThread(app->thread());
  QCoreApplication::postEvent(receiver, new GuiCallEvent(&record));
  // A GUI thread that waits in SendMessage or WaitForThread is woken to run it.
  {
    std::lock_guard<std::mutex> registry(g_registryMutex);
    if (ThreadQueue* gui = g_guiQueue) {
      std::lock_guard<std::mutex> lock(gui->m);
      gui->guiCallPosted = true;
      gui->cv.notify_all();
    }
  }

  Waiter waiter(self);
  std::unique_lock<std::mutex> lock(self->m);
  while (!record.done) {
    if (!waiter.Serve(lock)) self->cv.wait(lock);
  }
  return record.ran ? record.result : failed;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
  if (hwnd == 0) {
    ThreadQueue* self = CurrentQueue();
    auto it = self->threadTimers.find(id);
    if (it == self->threadTimers.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    self->killTimer(it->second);
    self->threadTimers.erase(it);
    return true;
  }
  Window* window = LocalWindowOnThisThread(hwnd);
  if (!window) {
    SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Window::Private& timers = *window->d;
  auto it = timers.timers.find(id);
  if (it == timers.timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  timers.killTimer(it->second);
  timers.timers.erase(it);
  return true;
}

}  // namespace platform
