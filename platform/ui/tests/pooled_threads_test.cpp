#include "platform/pooled_threads.h"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/testing/qt_app.h"

namespace platform {
namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_letGo = false;
bool g_ended = false;

// A thread-local object that holds its pooled thread back from ending until
// the test lets it go, as a loaded machine can hold a thread back after its
// body is done.
struct HeldEnd {
  ~HeldEnd() {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait_for(lock, std::chrono::seconds(60), [] { return g_letGo; });
    g_ended = true;
  }
  void Use() {}
};

// At a program's end (EndPooledThreadsAtExit, what a GuiApplication's end
// does) the wait ends only once the threads have, and a limit that passes
// first is said on the standard error.
TEST(PooledThreadsTest, ReturnsOnlyOnceEveryThreadOfQtsPoolHasEndedAndSaysWhenTheLimitPassed) {
  QThreadPool::globalInstance()->start([] {
    thread_local HeldEnd held;
    held.Use();
  });
  // The pool's wait is over once the body is done; the thread has not ended,
  // and the limit passes.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(EndPooledThreadsAtExit(50));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "platform_ui_tests: Qt's painting threads had not ended 50 ms after the program's end; it ends all "
                  "the same\n");
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_FALSE(g_ended);
    g_letGo = true;
  }
  g_changed.notify_all();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(EndPooledThreadsAtExit());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_TRUE(g_ended) << "returned before the pooled thread had ended";
}

}  // namespace
}  // namespace platform
