#include "deskfoundation/single_instance_app.h"

#include <QElapsedTimer>
#include <QWidget>

#include "platform/messages.h"
#include "platform/process.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/widget_window.h"
#include "platform/window_directory.h"

namespace {

using platform::testing::BinDir;
using platform::testing::WaitForFile;
using platform::testing::WriteFile;

// A top-level window of the first instance that counts the requests of other
// processes to show it.
class WatchedWindow : public platform::WidgetWindow {
 public:
  explicit WatchedWindow(QWidget* widget) : WidgetWindow(widget, "TestFrame") {}
  void OnRestoreRequest() override {
    ++restores;
    WidgetWindow::OnRestoreRequest();
  }
  void OnForegroundRequest() override {
    ++foregrounds;
    WidgetWindow::OnForegroundRequest();
  }
  int restores = 0;
  int foregrounds = 0;
};

class SingleInstanceTest : public platform::testing::TempMachines {
 protected:
  static void SetUpTestSuite() { platform::testing::EnsureGuiApp(); }

  // Starts the child; returns its report ("1" first instance, "0" not).
  std::string runChild(const std::string& name, const std::string& tag, bool hold = false) {
    const std::string report = m_base + "/" + tag + ".report";
    std::vector<std::string> args{name, report};
    if (hold) args.push_back(m_base + "/" + tag + ".release");
    if (!platform::StartProcess(BinDir() + "/single_instance_child", args, {}, m_child)) {
      ADD_FAILURE() << "the child did not start";
      return {};
    }
    return WaitForFile(report);
  }
  platform::DWORD waitChild() {
    platform::DWORD code = 99;
    EXPECT_EQ(platform::WaitForProcess(m_child, 20000, &code), platform::WAIT_OBJECT_0);
    return code;
  }
  // Pumps until the condition holds (20 s at most).
  template <class Condition>
  static bool pumpUntil(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 20000) platform::PumpMessages();
    return condition();
  }
  platform::ProcessId m_child = 0;
};

TEST_F(SingleInstanceTest, ASecondStartRestoresTheFirstWindowWhoseTitleBeginsWithTheNameAndEnds) {
  CSingleInstanceApp app;
  ASSERT_TRUE(app.CheckSingleInstanceNamed("Zelvo Kestrovane"));
  EXPECT_EQ(GetSingleInstanceName(), "Zelvo Kestrovane");
  // Entered first: the agent's window, minimized. A window without a title
  // and the console's own window come later.
  QWidget agent;
  agent.setWindowTitle("Zelvo Kestrovane Transfer Agent");
  WatchedWindow agentWindow(&agent);
  agent.showMinimized();
  QWidget untitled;
  WatchedWindow untitledWindow(&untitled);
  QWidget console;
  console.setWindowTitle("Zelvo Kestrovane");
  WatchedWindow consoleWindow(&console);
  console.showMinimized();

  // The child takes its name from its own title text, "Zelvo Kestrovane".
  EXPECT_EQ(runChild("-", "second"), "0");
  EXPECT_EQ(waitChild(), 3u) << "the second start ends";
  ASSERT_TRUE(pumpUntil([&] { return agentWindow.restores == 1 && agentWindow.foregrounds == 1; }));
  EXPECT_FALSE(agent.isMinimized());
  EXPECT_TRUE(console.isMinimized());
  EXPECT_EQ(consoleWindow.restores + untitledWindow.restores, 0);
}

TEST_F(SingleInstanceTest, WithoutATitledWindowTheSecondStartStillEndsAndShowsNothing) {
  CSingleInstanceApp app;
  ASSERT_TRUE(app.CheckSingleInstanceNamed("Zelvo Kestrovane AutoSync"));
  QWidget untitled;
  WatchedWindow window(&untitled);
  EXPECT_EQ(runChild("Zelvo Kestrovane AutoSync", "second"), "0");
  EXPECT_EQ(waitChild(), 3u);
  platform::PumpMessages();
  EXPECT_EQ(window.restores, 0);
}

TEST_F(SingleInstanceTest, TheInstanceLastsAsLongAsItsProcessOrObject) {
  // The child is first and holds its instance; this process is second.
  EXPECT_EQ(runChild("Zelvo Kestrovane Transfer Agent", "first", true), "1");
  {
    CSingleInstanceApp second;
    EXPECT_FALSE(second.CheckSingleInstanceNamed("Zelvo Kestrovane Transfer Agent"));
  }
  ASSERT_TRUE(WriteFile(m_base + "/first.release", ""));
  EXPECT_EQ(waitChild(), 0u);
  // The child has gone, and its mutex with it.
  {
    CSingleInstanceApp again;
    EXPECT_TRUE(again.CheckSingleInstanceNamed("Zelvo Kestrovane Transfer Agent"));
    // Another name is another instance.
    CSingleInstanceApp other;
    EXPECT_TRUE(other.CheckSingleInstanceNamed("Zelvo Kestrovane AutoSync"));
  }
  // Destroying the application object gave the instance up.
  CSingleInstanceApp later;
  EXPECT_TRUE(later.CheckSingleInstanceNamed("Zelvo Kestrovane Transfer Agent"));
}

}  // namespace
