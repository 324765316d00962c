// Message boxes from a library that is loaded on a worker thread after the
// application exists and freed after the job, and the application objects
// made after it. Each test makes and destroys its own application object.

#include <dlfcn.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/testing/programs.h"

namespace platform {
namespace {

int g_argc = 1;
char g_program[] = "platform_ui_module_tests";
char* g_argv[] = {g_program, nullptr};

std::unique_ptr<QApplication> makeApp() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return std::make_unique<QApplication>(g_argc, g_argv);
}

std::string modulePath() { return testing::BinDir() + "/unloadable_module.so"; }

// Whether the library is still mapped (a plug-in is built so that the loader
// really unloads it, see kv_plugin). Asking drops the reference it gives, so
// a library that only its threads' clean-up kept mapped is unloaded then.
bool moduleLoaded() {
  void* handle = ::dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

// A job as the runner does it: load the library on the worker, call it, free it.
class ModuleJob : public MessageThread {
 public:
  explicit ModuleJob(std::string text) : m_text(std::move(text)) {}
  std::string error;
  int result = 0;

 protected:
  bool InitInstance() override {
    void* library = ::dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      error = ::dlerror();
      return false;
    }
    using Ask = int (*)(const char*);
    if (auto ask = reinterpret_cast<Ask>(::dlsym(library, "AskFromModule"))) {
      result = ask(m_text.c_str());
    } else {
      error = "AskFromModule is not exported";
    }
    if (::dlclose(library) != 0) error = ::dlerror();
    return false;
  }

 private:
  std::string m_text;
};

TEST(UnloadableModuleTest, ItsWorkerBoxIsShownOnTheGuiThreadAndNothingOfItOutlivesTheUnload) {
  auto app = makeApp();
  for (int job = 0; job < 2; ++job) {
    SCOPED_TRACE("job " + std::to_string(job));
    QString shownText;
    bool shownOnGuiThread = false;
    // The main thread waits in WaitForThread; the box's own loop runs this.
    auto* answer = new QTimer(app.get());
    QObject::connect(answer, &QTimer::timeout, [&, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      answer->stop();
      answer->deleteLater();
      shownText = box->text();
      shownOnGuiThread = box->thread() == QApplication::instance()->thread();
      box->button(QMessageBox::Yes)->click();
    });
    answer->start(5);
    ModuleJob worker("Replace the handheld's copy?");
    worker.start();
    ASSERT_TRUE(WaitForThread(&worker, 20000));
    EXPECT_EQ(worker.error, "");
    EXPECT_EQ(worker.result, IDYES);
    EXPECT_EQ(shownText.toStdString(), "Replace the handheld's copy?");
    EXPECT_TRUE(shownOnGuiThread);
  }
  // The worker's clean-up may still be finishing after the wait.
  QElapsedTimer waited;
  waited.start();
  while (moduleLoaded() && waited.elapsed() < 5000) QThread::msleep(1);
  ASSERT_FALSE(moduleLoaded()) << "the loader kept the library: the test cannot show the unload";

  // Nothing the freed library gave Qt may be called by a new application.
  app.reset();
  app = makeApp();
  QTimer::singleShot(0, app.get(), [] { QCoreApplication::exit(3); });
  EXPECT_EQ(QCoreApplication::exec(), 3);
  app.reset();
}

TEST(RunOnGuiThreadLifetimeTest, WithoutAnApplicationTheCallFailsUnrun) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  bool ran = false;
  EXPECT_EQ(RunOnGuiThread([&] { ran = true; return LRESULT{1}; }, -5), -5);
  std::thread worker([&] { EXPECT_EQ(RunOnGuiThread([&] { ran = true; return LRESULT{1}; }, -5), -5); });
  worker.join();
  EXPECT_FALSE(ran);
}

TEST(RunOnGuiThreadLifetimeTest, ACallStillQueuedWhenTheApplicationGoesFailsInsteadOfHanging) {
  auto app = makeApp();
  std::atomic<HWND> workerWindow{0};
  std::atomic<bool> ran{false};
  std::promise<LRESULT> result;
  std::thread worker([&] {
    Window window;
    workerWindow = window.GetSafeHwnd();
    result.set_value(RunOnGuiThread([&] { ran = true; return LRESULT{1}; }, -5));
  });
  while (workerWindow == 0) std::this_thread::yield();
  // The main thread never serves the call. The worker has posted it once it
  // answers a message sent to its window: it does so while it waits for the
  // call. (Sent from a thread of its own: the GUI thread would run the call
  // while it waited.)
  std::promise<void> answered;
  std::thread sender([&] {
    SendMessage(workerWindow, WM_NULL, 0, 0);
    answered.set_value();
  });
  if (answered.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    sender.detach();
    worker.detach();
    FAIL() << "the worker never waited for its call";
  }
  sender.join();
  app.reset();
  auto answer = result.get_future();
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    worker.detach();
    FAIL() << "the caller still waits for a call that can no longer run";
  }
  worker.join();
  EXPECT_EQ(answer.get(), -5);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform
