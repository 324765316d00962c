#pragma once
// The per-thread queue behind messages.h: one object per thread that uses
// messages, living on that thread. Posted messages are Qt events to it;
// messages sent from other threads wait in `incoming` and are delivered before
// the next posted message, or at once when the thread is waiting in
// SendMessage or WaitForThread.

#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/messages.h"

namespace platform {

class ThreadQueue;

// A message as a Qt event: its type is QEvent::User + the number. The three
// numbers below the top of Qt's user range are kept for this layer's own
// events (nothing may register them with QEvent::registerEventType), so the
// few numbers from 0xFC14 up (registered-message numbers only) share the type
// QEvent::MaxUser; the event still carries the exact number. (Exported for
// the library's tests.)
class PLATFORM_API MessageEvent : public QEvent {
 public:
  MessageEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static QEvent::Type TypeFor(UINT message);
  HWND hwnd;        // 0 for a thread message
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A window's timers: a Qt object on the window's thread whose timer events
// become WM_TIMER of the window.
struct Window::Private : public QObject {
  explicit Private(Window* owner) : window(owner) {}
  ~Private() override;
  Window* const window;
  std::map<UINT_PTR, int> timers;  // window timer id -> Qt timer id

 protected:
  void timerEvent(QTimerEvent* event) override;
};

// A MessageThread's thread: runs the object's body.
class MessageThreadRunner final : public QThread {
 public:
  explicit MessageThreadRunner(MessageThread* owner) : m_owner(owner) {}
  // The thread's event loop (QThread::exec).
  int loop() { return exec(); }

 protected:
  void run() override;

 private:
  MessageThread* const m_owner;
};

struct MessageThread::Private {
  explicit Private(MessageThread* owner) : thread(owner) {}
  MessageThreadRunner thread;
  ThreadQueue* queue = nullptr;
  std::mutex waitMutex;
  std::vector<ThreadQueue*> waiters;
  std::atomic<bool> ended{false};
};

// One SendMessage in flight. Lives on the sender's stack; `done` and `result`
// are guarded by the sender queue's mutex.
struct SendRecord {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  ThreadQueue* sender = nullptr;
};

class ThreadQueue : public QObject {
 public:
  ThreadQueue(DWORD id, MessageThread* owner);
  ~ThreadQueue() override;

  const DWORD id;
  MessageThread* const owner;  // null for a thread that is not a MessageThread

  // Guarded by m.
  std::mutex m;
  std::condition_variable cv;
  std::deque<SendRecord*> incoming;
  bool closed = false;
  bool guiCallPosted = false;  // RunOnGuiThread posted a call to this (GUI) thread

  // Used only on the queue's own thread.
  int pumpDepth = 0;
  bool quitSeen = false;
  int quitCode = 0;
  // A WM_QUIT has ended the thread's loops (outside a pump).
  bool quitEnded = false;
  int quitEndedCode = 0;
  ThreadMessageHandler handler;
  std::map<UINT_PTR, int> threadTimers;  // thread timer id -> Qt timer id
  UINT_PTR nextTimerId = 1;

  // Delivers every message sent to this thread (own thread only).
  void DeliverSent();
  // Thread end: fails the sends still waiting and refuses new ones.
  void Close();
  // Completes a send on the sender's side.
  static void Complete(SendRecord* record, LRESULT result);
  // Hands a WM_QUIT to the thread: to a running pump, else ends its loop.
  void HandleQuit(int exitCode);

 protected:
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void deliverThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
};

// The Qt event type of a call handed to the GUI thread by RunOnGuiThread;
// no message number maps to it (MessageEvent::TypeFor).
constexpr QEvent::Type kGuiCallEventType = static_cast<QEvent::Type>(QEvent::MaxUser - 1);

// Kinds of request that a window's thread carries out for other threads or
// processes.
enum class WindowRequest { Restore, Foreground };

// The calling thread's queue, made when missing.
ThreadQueue* CurrentQueue();
// Sends a wake event so that the queue's thread delivers its incoming sends.
QEvent::Type WakeEventType();
QEvent::Type RequestEventType();

// Local windows (this process).
bool PostLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool RequestLocal(HWND hwnd, WindowRequest request);
bool IsLocalWindow(HWND hwnd);
bool IsOwnHwnd(HWND hwnd);
// The Window of a local HWND if it lives on the calling thread.
Window* LocalWindowOnThisThread(HWND hwnd);

// Hooks into the window directory (window_directory.cpp).
void DirectoryForgetWindow(HWND hwnd);
bool DirectoryPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool DirectoryIsWindow(HWND hwnd);

}  // namespace platform
