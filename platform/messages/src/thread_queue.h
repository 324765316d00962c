#pragma once
// The per-thread queue behind messages.h: one object per thread that uses
// messages, living on that thread. Posted messages are Qt events to it;
// messages sent from other threads wait in `incoming` and are delivered before
// the next posted message, or at once when the thread is waiting in
// SendMessage or WaitForThread.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/messages.h"

namespace platform {

class ThreadQueue;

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
