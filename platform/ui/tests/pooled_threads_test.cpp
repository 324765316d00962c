#include "platform/pooled_threads.h"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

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

TEST(PooledThreadsTest, ReturnsOnlyOnceEveryThreadOfQtsPoolHasEnded) {
  QThreadPool::globalInstance()->start([] {
    thread_local HeldEnd held;
    held.Use();
  });
  // The pool's wait is over once the body is done; the thread has not ended,
  // and the limit passes.
  EXPECT_FALSE(EndPooledThreads(50));
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_FALSE(g_ended);
    g_letGo = true;
  }
  g_changed.notify_all();
  EXPECT_TRUE(EndPooledThreads());
  std::lock_guard<std::mutex> lock(g_mutex);
  EXPECT_TRUE(g_ended) << "returned before the pooled thread had ended";
}

}  // namespace
}  // namespace platform
