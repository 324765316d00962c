// pdaclient as a program on an emulated handheld: installed by devicehost,
// started as a process of that machine, and closed the way a
// synchronization closes it (two cancel commands and a quit posted to the
// window titled "pdaclient"), or by leaving for the Today screen.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/client_ids.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "handheld_machine.h"
#include "platform/testing/programs.h"
#include "platform/window_directory.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kDatabase[] = u"\\Program Files\\Varnholt\\pdaclient\\ofuser";

class ClientProcessTest : public HandheldMachineTest {
 protected:
  void SetUp() override {
    HandheldMachineTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDeviceWithClient();
    if (HasFatalFailure()) return;
    const std::string installed = m_device + "/Program Files/Varnholt/pdaclient/pdaclient";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(installed)));
  }
  void TearDown() override {
    if (m_pid > 0 && platform::IsProcessAlive(m_pid)) {
      platform::TerminateProcess(m_pid);
      platform::WaitForProcess(m_pid, 10000, nullptr);
    }
    HandheldMachineTest::TearDown();
  }
  void makeDatabase(const std::function<void(CDeviceUserRecord&)>& change = {}) {
    CMailboxDatabase database;
    ASSERT_EQ(database.Open(kDatabase), 0);
    database.GetSettings()->SetText(u"Ada", USER_TEXT_DISPLAY_NAME);
    if (change) change(*database.GetSettings());
    database.GetSettings()->m_bChanged = true;
    database.Close();
  }
  void start(const std::u16string& switches) {
    std::vector<std::u16string> arguments;
    if (!switches.empty()) arguments.push_back(switches);
    ASSERT_TRUE(platform::StartProcess(std::u16string(u"\\Program Files\\Varnholt\\pdaclient\\pdaclient.exe"),
                                       arguments, {}, m_pid));
  }
  // Polls (serving this process's own windows meanwhile) until `done`.
  static bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > limitMs) return false;
      QCoreApplication::processEvents();
      QThread::msleep(10);
    }
    return true;
  }
  platform::HWND waitForClient() {
    platform::HWND hwnd = 0;
    waitFor([&hwnd] { return (hwnd = platform::FindWindow(u"", u"pdaclient")) != 0; });
    return hwnd;
  }
  // What devicemanager does to close the client.
  static void closeAsSynchronization(platform::HWND hwnd) {
    platform::PostMessage(hwnd, platform::WM_COMMAND, 2, 0);
    platform::PostMessage(hwnd, platform::WM_COMMAND, 2, 0);
    platform::PostMessage(hwnd, platform::WM_QUIT, 0, 0);
  }
  int waitForExit() {
    platform::DWORD code = 0;
    if (platform::WaitForProcess(m_pid, 30000, &code) != platform::WAIT_OBJECT_0) return -1;
    m_pid = 0;
    return static_cast<int>(code);
  }
  std::u16string storedCurrentFolder() {
    CUserStore store(nullptr, DatabaseDirectory(std::u16string_view(kDatabase)));
    EXPECT_EQ(store.Open(), 0);
    return store.GetSettings() ? store.GetSettings()->GetText(USER_TEXT_CURRENT_KEY) : u"?";
  }

  platform::ProcessId m_pid = 0;
};

TEST_F(ClientProcessTest, ARunningClientClosesOnTheSynchronizationsMessages) {
  makeDatabase();
  start(u"/w-0");
  const platform::HWND hwnd = waitForClient();
  ASSERT_NE(hwnd, platform::HWND{0});
  closeAsSynchronization(hwnd);
  EXPECT_EQ(waitForExit(), 0);
  EXPECT_EQ(platform::FindWindow(u"", u"pdaclient"), platform::HWND{0});
  // The database was closed normally: the week view's folder was written.
  EXPECT_EQ(storedCurrentFolder(), u"ZV6");
}

TEST_F(ClientProcessTest, AQuitDuringThePasswordPromptEndsTheStartUp) {
  makeDatabase([](CDeviceUserRecord& settings) { ASSERT_EQ(settings.SetStartupPassword(u"secret"), 0); });
  start(u"/w-0");
  const platform::HWND hwnd = waitForClient();
  ASSERT_NE(hwnd, platform::HWND{0});
  closeAsSynchronization(hwnd);
  EXPECT_EQ(waitForExit(), 0);
  // The frame was never loaded: the week view's folder was not chosen.
  EXPECT_EQ(storedCurrentFolder(), u"ZV2");
}

// A program of the handheld that hears the Today refresh.
class Listener : public platform::Window {
 public:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM) override {
    if (message == platform::WM_WININICHANGE && wParam == 0xF2) ++refreshes;
    return 0;
  }
  int refreshes = 0;
};

TEST_F(ClientProcessTest, LeavingForTodayRebuildsTheIndexRefreshesAndEnds) {
  Listener listener;
  ASSERT_TRUE(platform::RegisterTopLevelWindow(listener.GetSafeHwnd(), u"Desktop", u"DesktopExplorerWindow"));
  makeDatabase();
  start(u"");
  const platform::HWND hwnd = waitForClient();
  ASSERT_NE(hwnd, platform::HWND{0});
  platform::PostMessage(hwnd, platform::WM_COMMAND, ID_EXIT_TO_TODAY, 0);
  EXPECT_TRUE(waitFor([&listener] { return listener.refreshes > 0; }));
  EXPECT_EQ(waitForExit(), 0);
  EXPECT_TRUE(fs::exists(m_device + "/Program Files/Varnholt/pdaclient/ofuser/Idx01.db"));
}

}  // namespace
