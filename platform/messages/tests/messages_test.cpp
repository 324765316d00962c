/*
 * Tests the message layer that carries window-style messages over Qt. It covers how message
 * numbers become Qt event types, the order and threading of PostMessage and SendMessage,
 * MessageThread workers with WaitForThread, WM_QUIT in pumps and event loops, window and thread
 * timers, and RunOnGuiThread. Every test shares the one QCoreApplication made by the global
 * environment, so its thread is the GUI thread that RecordingWindow compares against. Several
 * tests check that a thread blocked in a wait still answers messages sent to it, while posted ones
 * stay queued until its next PumpMessages.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/testing/qt_app.h"
#include "thread_queue.h"

namespace platform {
namespace {

// Registered during static initialization so the QCoreApplication exists before the first test;
// gtest takes ownership of the environment object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::CoreAppEnvironment);

// One delivered message, plus whether WindowProc ran on the QCoreApplication's thread; the
// threading tests assert on that flag.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool onMainThread;
};

// A window that records what reaches it, and answers wParam + 1.
class RecordingWindow : public Window {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The lock lets a sending thread's delivery and the test body's reads overlap; a worker's own
    // window is served on that worker, not on the main thread.
    std::lock_guard<std::mutex> lock(m);
    received.push_back({message, wParam, lParam, QThread::currentThread() == QCoreApplication::instance()->thread()});
    // The answer shows which send's result came back: wParam 41 returns 42, and 99 returns 100.
    return static_cast<LRESULT>(wParam + 1);
  }
  // Copies only the numbers under the lock, so a caller can compare them while another thread may
  // still be delivering.
  std::vector<UINT> messages() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<UINT> out;
    for (const Received& r : received) out.push_back(r.message);
    return out;
  }
  std::mutex m;
  std::vector<Received> received;
};

// Pumps the calling thread until the condition holds or two seconds pass.
template <class F>
bool pumpUntil(F condition) {
  QElapsedTimer timer;
  timer.start();
  // Each round runs one PumpMessages and then sleeps a millisecond, so a condition fed by timers
  // or other threads has time to change; it returns false once more than 2000 ms have passed.
  while (!condition()) {
    if (timer.elapsed() > 2000) return false;
    PumpMessages();
    QThread::msleep(1);
  }
  return true;
}

TEST(MessageEventTest, EveryMessageNumberMapsIntoQtsUserRange) {
  // Covers both ends of the 16-bit range and values between; every result must fall within
  // QEvent::User..MaxUser.
  for (UINT message : {WM_NULL, WM_QUIT, WM_COMMAND, WM_APP, 0x80D1u, 0xC000u, 0xFFFFu}) {
    const int type = MessageEvent::TypeFor(message);
    EXPECT_GE(type, static_cast<int>(QEvent::User)) << message;
    EXPECT_LE(type, static_cast<int>(QEvent::MaxUser)) << message;
  }
  // Below the top of the range the type is User plus the message number, so WM_COMMAND (0x111)
  // gives User + 0x111.
  EXPECT_EQ(MessageEvent::TypeFor(WM_COMMAND), QEvent::User + 0x111);
  // The layer's own three types below the top are never a message's type, so
  // a wait that serves GUI calls never delivers a posted message.
  for (uint32_t message = 0; message <= 0xFFFFu; ++message) {
    const int type = MessageEvent::TypeFor(message);
    ASSERT_FALSE(type >= QEvent::MaxUser - 3 && type <= QEvent::MaxUser - 1) << std::hex << message;
  }
  // With QEvent::User 1000 and MaxUser 65535, 0xFC13 gives 1000 + 64531 = 65531, just under the
  // reserved 65532..65534, while 0xFC14 already maps to MaxUser.
  EXPECT_EQ(MessageEvent::TypeFor(0xFC13u), QEvent::User + 0xFC13);
  EXPECT_EQ(MessageEvent::TypeFor(0xFC14u), QEvent::MaxUser);
}

TEST(MessagesTest, PostedMessagesKeepTheirOrderAndASendOnTheSameThreadIsImmediate) {
  RecordingWindow window;
  ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), WM_USER + 1, 10, 11));
  ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), WM_USER + 2, 20, 21));
  ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), WM_USER + 3, 30, 31));
  // A send on the window's own thread calls WindowProc directly, ahead of the three queued posts:
  // 41 + 1 = 42.
  EXPECT_EQ(SendMessage(window.GetSafeHwnd(), WM_USER + 9, 41, 0), 42);
  EXPECT_EQ(window.messages(), (std::vector<UINT>{WM_USER + 9}));
  // True means no WM_QUIT stopped the pump; the posts follow the send in the order they were
  // posted.
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(window.messages(), (std::vector<UINT>{WM_USER + 9, WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // Index 2 is the second post, because the send took index 0.
  EXPECT_EQ(window.received[2].wParam, 20u);
  EXPECT_EQ(window.received[2].lParam, 21);
}

TEST(MessagesTest, MessagesToAMissingOrDestroyedWindowFail) {
  HWND gone = 0;
  {
    RecordingWindow window;
    gone = window.GetSafeHwnd();
    ASSERT_TRUE(PostMessage(gone, WM_USER, 0, 0));  // queued, then dropped with the window
    EXPECT_TRUE(IsWindow(gone));
  }
  // Once the window's destructor has run, its handle stays invalid even after its queued post is
  // pumped.
  EXPECT_TRUE(PumpMessages());
  EXPECT_FALSE(IsWindow(gone));
  // Cleared first so the check proves the failing post itself set ERROR_INVALID_WINDOW_HANDLE.
  SetLastError(0);
  EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // A failed send returns 0 and sets the same error.
  EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // Handle 0 names no window.
  EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, WM_USER, 0, 0));
}

TEST(MessagesTest, SendFromAnotherThreadRunsOnTheWindowsThreadAndReturnsItsResult) {
  RecordingWindow window;
  std::atomic<LRESULT> result{0};
  std::atomic<bool> done{false};
  // The sender blocks in SendMessage until the main thread delivers the message, so the main
  // thread must pump before it joins.
  std::thread sender([&] {
    result = SendMessage(window.GetSafeHwnd(), WM_APP + 5, 99, 7);
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  sender.join();
  EXPECT_EQ(result.load(), 100);
  ASSERT_EQ(window.received.size(), 1u);
  // WindowProc ran on the window's thread, the main one, not on the sender.
  EXPECT_TRUE(window.received[0].onMainThread);
}

// A worker as the sync worker uses it: a posted job makes it send log lines to
// its owner's window, then it ends itself.
class LoggingWorker : public MessageThread {
 public:
  LoggingWorker(HWND owner, int lines) : m_owner(owner), m_lines(lines) {}
  std::vector<std::string> events;

 protected:
  // Posts the worker's thread id to the owner; the test shows this post stays queued while the
  // owner waits in WaitForThread.
  bool InitInstance() override {
    events.push_back("init");
    PostMessage(m_owner, WM_APP + 100, ThreadId(), 0);
    return true;
  }
  // Records every thread message, but only WM_APP + 1 starts the sends; each SendMessage blocks
  // until the owner's thread answers it.
  void OnThreadMessage(UINT message, WPARAM wParam, LPARAM) override {
    events.push_back("message " + std::to_string(message) + " " + std::to_string(wParam));
    if (message != WM_APP + 1) return;
    for (int i = 0; i < m_lines; ++i) SendMessage(m_owner, WM_APP + 2, static_cast<WPARAM>(i), 0);
    // Ends the worker's loop after the sends, so ExitInstance runs and WaitForThread can return.
    PostQuitMessage(5);
  }
  int ExitInstance() override {
    events.push_back("exit");
    // ExitCode() reports this 9, not the 5 given to PostQuitMessage.
    return 9;
  }

 private:
  HWND m_owner;
  int m_lines;
};

TEST(MessageThreadTest, OwnerWaitingForItsWorkerStillServesTheWorkersSends) {
  RecordingWindow owner;
  // Fifty lines, so the owner must answer many sends while it waits.
  LoggingWorker worker(owner.GetSafeHwnd(), 50);
  // Posted before the thread runs: delivered once its loop starts.
  ASSERT_TRUE(PostThreadMessage(worker.ThreadId(), WM_APP + 1, 3, 0));
  worker.start();
  // The wait serves the worker's sends to the owner; the worker's loop reaches PostQuitMessage
  // only after all 50 have been answered.
  ASSERT_TRUE(WaitForThread(&worker, WAIT_FOREVER));
  std::vector<UINT> got = owner.messages();
  ASSERT_EQ(std::count(got.begin(), got.end(), WM_APP + 2), 50);
  for (const Received& r : owner.received) EXPECT_TRUE(r.onMainThread);
  // The posted notice is still queued: a wait delivers only what is sent.
  EXPECT_EQ(std::count(got.begin(), got.end(), WM_APP + 100), 0);
  PumpMessages();
  got = owner.messages();
  EXPECT_EQ(std::count(got.begin(), got.end(), WM_APP + 100), 1);
  // WM_APP + 1 is 32768 + 1 = 32769, recorded with the wParam 3 posted before start().
  EXPECT_EQ(worker.events, (std::vector<std::string>{"init", "message 32769 3", "exit"}));
  EXPECT_EQ(worker.ExitCode(), 9);
  // Once the worker has ended, posting to its thread id fails.
  EXPECT_FALSE(PostThreadMessage(worker.ThreadId(), WM_APP + 1, 0, 0));
}

TEST(MessageThreadTest, WaitTimesOutWhileTheWorkerRunsAndSucceedsAfterWmQuit) {
  RecordingWindow owner;
  LoggingWorker worker(owner.GetSafeHwnd(), 0);
  worker.start();
  SetLastError(0);
  // With no job posted the worker just idles in its loop, so a 30 ms wait fails with
  // ERROR_TIMEOUT.
  EXPECT_FALSE(WaitForThread(&worker, 30));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  ASSERT_TRUE(PostThreadMessage(worker.ThreadId(), WM_USER + 4, 1, 0));
  // The loop handles WM_USER + 4 (1024 + 4 = 1028) first and then stops on WM_QUIT, which never
  // reaches OnThreadMessage.
  ASSERT_TRUE(PostThreadMessage(worker.ThreadId(), WM_QUIT, 0, 0));
  ASSERT_TRUE(WaitForThread(&worker, 5000));
  EXPECT_EQ(worker.events, (std::vector<std::string>{"init", "message 1028 1", "exit"}));
}

TEST(PumpMessagesTest, WmQuitStopsThePumpAndIsHandedBackNotReposted) {
  RecordingWindow window;
  PostQuitMessage(7);
  int code = 0;
  // On WM_QUIT the pump returns false and writes its code; the message is consumed, so the next
  // pump returns true.
  EXPECT_FALSE(PumpMessages(&code));
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(PumpMessages());
  // A WM_QUIT posted to a window goes to its thread's loop the same way.
  ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), WM_QUIT, 3, 0));
  EXPECT_FALSE(PumpMessages(&code));
  EXPECT_EQ(code, 3);
  // The WM_QUIT posted to the window never reaches its WindowProc.
  EXPECT_TRUE(window.received.empty());
}

TEST(PumpMessagesTest, WmQuitOutsideAPumpEndsTheMainLoop) {
  QTimer::singleShot(0, [] { PostQuitMessage(4); });
  // With no pump running, exec() returns the code given to PostQuitMessage.
  EXPECT_EQ(QCoreApplication::exec(), 4);
  int code = 0;
  // The quit stays recorded after exec returns, until ForgetQuitRequest clears it.
  EXPECT_TRUE(IsQuitRequested(&code));
  EXPECT_EQ(code, 4);
  ForgetQuitRequest();
  EXPECT_FALSE(IsQuitRequested());
}

// A quit ends every loop of the GUI thread, and later ones end at once, until
// the process forgets it (a test program between two cases).
TEST(PumpMessagesTest, AForgottenQuitLetsTheThreadsLoopsRunAgain) {
  // A fresh loop that would exit with 1 on its first turn; -1 means it was refused before running.
  const auto runLoop = [] {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(1); });
    return loop.exec();
  };
  QEventLoop ended;
  QTimer::singleShot(0, [] { PostQuitMessage(6); });
  EXPECT_EQ(ended.exec(), 6);
  EXPECT_TRUE(IsQuitRequested());
  EXPECT_EQ(runLoop(), -1);  // refused: the quit still holds
  ForgetQuitRequest();
  EXPECT_FALSE(IsQuitRequested());
  EXPECT_EQ(runLoop(), 1);
  ForgetQuitRequest();  // nothing to forget
  EXPECT_EQ(runLoop(), 1);
}

TEST(TimerTest, WindowTimerDeliversWmTimerUntilKilled) {
  RecordingWindow window;
  // For a window timer, SetTimer returns the id it was given.
  ASSERT_EQ(SetTimer(window.GetSafeHwnd(), 77, 5), 77u);
  ASSERT_TRUE(pumpUntil([&] { return window.messages().size() >= 2; }));
  EXPECT_EQ(window.received[0].message, WM_TIMER);
  EXPECT_EQ(window.received[0].wParam, 77u);
  ASSERT_TRUE(KillTimer(window.GetSafeHwnd(), 77));
  // One pump after the kill lets any tick already queued land before count is taken.
  PumpMessages();
  const size_t count = window.messages().size();
  // A timer of the same period set after the kill ticks twice: the killed
  // one would have ticked meanwhile.
  ASSERT_EQ(SetTimer(window.GetSafeHwnd(), 78, 5), 78u);
  ASSERT_TRUE(pumpUntil([&] { return window.messages().size() >= count + 2; }));
  ASSERT_TRUE(KillTimer(window.GetSafeHwnd(), 78));
  // Every tick after count carries 78; a tick from the killed timer 77 would fail here.
  for (size_t i = count; i < window.messages().size(); ++i) EXPECT_EQ(window.received[i].wParam, 78u);
  // An id that was already killed cannot be killed again.
  EXPECT_FALSE(KillTimer(window.GetSafeHwnd(), 77));
}

TEST(TimerTest, OnlyTheWindowsThreadMaySetItsTimers) {
  RecordingWindow window;
  std::thread other([&] {
    SetLastError(0);
    // From a thread other than the window's, SetTimer returns 0 with ERROR_ACCESS_DENIED.
    EXPECT_EQ(SetTimer(window.GetSafeHwnd(), 1, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  });
  other.join();
}

class TimerThread : public MessageThread {
 public:
  std::atomic<int> ticks{0};
  UINT_PTR timerId = 0;

 protected:
  bool InitInstance() override {
    // Window 0 makes a thread timer whose id SetTimer chooses; a 0 result fails InitInstance.
    timerId = SetTimer(0, 0, 2);
    return timerId != 0;
  }
  void OnThreadMessage(UINT message, WPARAM wParam, LPARAM) override {
    // Ticks come as WM_TIMER thread messages with the id in wParam; the third one kills the timer
    // and ends the loop.
    if (message == WM_TIMER && wParam == timerId && ++ticks == 3) {
      KillTimer(0, timerId);
      PostQuitMessage(0);
    }
  }
};

TEST(TimerTest, ThreadTimerComesAsAThreadMessage) {
  TimerThread thread;
  thread.start();
  ASSERT_TRUE(WaitForThread(&thread, 5000));
  EXPECT_EQ(thread.ticks.load(), 3);
}

TEST(TimerTest, MainThreadTimerGoesToTheThreadMessageHandler) {
  std::vector<WPARAM> ticks;
  // On the main thread, a thread timer's WM_TIMER goes to this handler.
  SetThreadMessageHandler([&](UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_TIMER) ticks.push_back(wParam);
  });
  const UINT_PTR id = SetTimer(0, 0, 2);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(pumpUntil([&] { return ticks.size() >= 2; }));
  EXPECT_TRUE(KillTimer(0, id));
  EXPECT_EQ(ticks.front(), id);
  // Cleared so later tests don't call into this test's captured vector.
  SetThreadMessageHandler({});
}

TEST(RunOnGuiThreadTest, OnTheGuiThreadTheCallRunsAtOnce) {
  EXPECT_EQ(RunOnGuiThread([] { return LRESULT{7}; }, -1), 7);
  // An empty callable yields the fallback value, -1.
  EXPECT_EQ(RunOnGuiThread({}, -1), -1);
}

TEST(RunOnGuiThreadTest, AWorkersCallRunsInTheGuiEventLoopWhileTheWorkerServesItsSends) {
  QEventLoop loop;
  // Exits with 1 after ten seconds, so a stuck call fails the test instead of hanging it.
  QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
  std::atomic<LRESULT> result{0};
  bool ranOnGuiThread = false;
  std::vector<Received> workerGot;
  std::thread worker([&] {
    // The call sends to a window of the waiting worker: it must still answer.
    RecordingWindow window;
    // The worker blocks here while the GUI thread runs the lambda inside loop; the lambda's send
    // to the worker's window is answered by the waiting worker: 41 + 1 = 42.
    result = RunOnGuiThread(
        [&] {
          ranOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
          return SendMessage(window.GetSafeHwnd(), WM_APP + 7, 41, 0);
        },
        -1);
    workerGot = window.received;
    // Queued, so the GUI thread leaves the loop only after result and workerGot are set.
    QMetaObject::invokeMethod(&loop, [&] { loop.exit(0); }, Qt::QueuedConnection);
  });
  EXPECT_EQ(loop.exec(), 0);
  worker.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_TRUE(ranOnGuiThread);
  ASSERT_EQ(workerGot.size(), 1u);
  // The window belongs to the worker, so its WindowProc ran there.
  EXPECT_FALSE(workerGot[0].onMainThread);
}

// A worker that asks the GUI thread for a value, either at once or from its
// window when the GUI thread sends to it; it posts a notice to the owner first.
class AskingWorker : public MessageThread {
 public:
  explicit AskingWorker(HWND owner) : m_owner(owner) {}
  class AskingWindow : public Window {
   public:
    // Answers WM_APP + 3 by asking the GUI thread to double wParam, and that thread is itself
    // waiting in the send, so the call nests inside it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
      if (message != WM_APP + 3) return 0;
      return RunOnGuiThread([wParam] { return static_cast<LRESULT>(wParam * 2); }, -1);
    }
  };
  std::atomic<HWND> window{0};
  std::atomic<LRESULT> asked{0};
  bool askAtOnce = true;

 protected:
  bool InitInstance() override {
    PostMessage(m_owner, WM_APP + 100, 0, 0);
    if (askAtOnce) {
      // 11 when the call ran on the GUI thread, 12 otherwise; returning false ends the worker, so
      // the first case's WaitForThread succeeds.
      asked = RunOnGuiThread([] { return static_cast<LRESULT>(QThread::currentThread() == QCoreApplication::instance()->thread() ? 11 : 12); }, -1);
      return false;
    }
    m_window = std::make_unique<AskingWindow>();
    window = m_window->GetSafeHwnd();
    return true;
  }
  int ExitInstance() override {
    // The window made in InitInstance is destroyed here, before the thread finishes.
    m_window.reset();
    return 0;
  }

 private:
  HWND m_owner;
  std::unique_ptr<AskingWindow> m_window;
};

TEST(RunOnGuiThreadTest, TheGuiThreadRunsCallsWhileItWaitsAndLeavesPostedMessagesQueued) {
  {
    SCOPED_TRACE("waiting in WaitForThread");
    RecordingWindow owner;
    AskingWorker worker(owner.GetSafeHwnd());
    worker.start();
    ASSERT_TRUE(WaitForThread(&worker, 10000));
    EXPECT_EQ(worker.asked.load(), 11);
    // The notice posted in InitInstance is still queued: the wait ran the worker's call but
    // delivered no posted message.
    EXPECT_TRUE(owner.messages().empty());
    PumpMessages();
    EXPECT_EQ(owner.messages(), (std::vector<UINT>{WM_APP + 100}));
  }
  {
    SCOPED_TRACE("waiting in SendMessage");
    RecordingWindow owner;
    AskingWorker worker(owner.GetSafeHwnd());
    worker.askAtOnce = false;
    worker.start();
    // Pumping here only waits until the worker has stored its window handle.
    ASSERT_TRUE(pumpUntil([&] { return worker.window.load() != 0; }));
    PumpMessages();
    ASSERT_EQ(owner.messages(), (std::vector<UINT>{WM_APP + 100}));
    ASSERT_TRUE(PostMessage(owner.GetSafeHwnd(), WM_APP + 101, 0, 0));
    // While waiting in SendMessage the main thread runs the window's RunOnGuiThread call, 21 * 2 =
    // 42; the WM_APP + 101 posted just before stays queued.
    EXPECT_EQ(SendMessage(worker.window, WM_APP + 3, 21, 0), 42);
    EXPECT_EQ(owner.messages(), (std::vector<UINT>{WM_APP + 100}));
    ASSERT_TRUE(PostThreadMessage(worker.ThreadId(), WM_QUIT, 0, 0));
    ASSERT_TRUE(WaitForThread(&worker, 10000));
  }
}

}  // namespace
}  // namespace platform
