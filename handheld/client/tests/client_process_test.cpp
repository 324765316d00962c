// pdaclient as a program on an emulated handheld: installed by devicehost,
// started as a process of that machine, and closed the way a
// synchronization closes it (two cancel commands and a quit posted to the
// window titled "pdaclient"), or by leaving for the Today screen.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <filesystem>
#include <map>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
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
  void start(const std::u16string& switches, platform::ProcessOptions options = {}) {
    std::vector<std::u16string> arguments;
    if (!switches.empty()) arguments.push_back(switches);
    options.endWithCaller = true;
    ASSERT_TRUE(platform::StartProcess(std::u16string(u"\\Program Files\\Varnholt\\pdaclient\\pdaclient.exe"),
                                       arguments, options, m_pid));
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

TEST_F(ClientProcessTest, AskedForAPictureTheClientWritesItsFrameOnceStarted) {
  makeDatabase();
  const std::string picture = m_device + "/client.png";
  platform::ProcessOptions options;
  options.environment = {"KV_GRAB_PNG=" + picture};
  start(u"", options);
  const platform::HWND hwnd = waitForClient();
  ASSERT_NE(hwnd, platform::HWND{0});
  EXPECT_TRUE(waitFor([&picture] { return fs::exists(picture) && fs::file_size(picture) > 0; }));
  const QImage image(QString::fromStdString(picture));
  EXPECT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 200);
  closeAsSynchronization(hwnd);
  EXPECT_EQ(waitForExit(), 0);
}

// pdauser gives a person's taps through the client: started from the
// client's folder, it finds the item's row where the client shows it (the
// Mailbox's list, the agenda of a task's day), and leaves what the client's
// commands leave. A missing item, or an action the client does not carry
// out (completing or accepting a mail), fails the run.
TEST_F(ClientProcessTest, PdauserGivesTheActionsThroughTheClient) {
  makeDatabase();
  {
    CMailboxDatabase database;
    ASSERT_EQ(database.Open(kDatabase), 0);
    ASSERT_EQ(database.GetUserStore()->CreateDefaultFolders(), 0);
    CItemRecord mail(database.GetSettings(), ITEM_KIND_MAIL, 0);
    mail.m_strItemId = u"mail-1";
    mail.m_dwBoxType = ITEM_BOX_RECEIVED;
    mail.m_strSubject = u"Quarterly figures";
    mail.m_strFolderKey = u"ZV2";
    ASSERT_EQ(database.GetMessageStore()->Append(&mail, 1), 0);
    CItemRecord task(database.GetSettings(), ITEM_KIND_TASK, 1);
    task.m_strItemId = u"task-1";
    task.m_dwBoxType = ITEM_BOX_POSTED;
    task.m_strSubject = u"Draft the budget";
    task.m_strFolderKey = u"ZV6";
    task.m_dtStart = task.m_dtTask = platform::COleDateTime::GetCurrentTime();
    ASSERT_EQ(database.GetMessageStore()->Append(&task, 1), 0);
    database.Close();
  }
  const std::string tool = m_device + "/Program Files/Varnholt/pdaclient/pdauser";
  std::error_code error;
  fs::create_hard_link(platform::testing::BinDir() + "/pdauser", tool, error);
  if (error) fs::copy_file(platform::testing::BinDir() + "/pdauser", tool);
  struct Case {
    std::vector<std::string> arguments;
    platform::DWORD code;
  } cases[] = {
      {{"read", "Quarterly figures", "complete", "Draft the budget"}, 0},
      {{"read", "No such item"}, 1},
      {{"complete", "Quarterly figures"}, 1},  // a mail is no task
      {{"accept", "Quarterly figures"}, 1},    // nor an invitation
      {{"fly", "away"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
    platform::DWORD code = 9;
    ASSERT_TRUE(platform::RunProcess(tool, c.arguments, {}, 60000, code));
    EXPECT_EQ(code, c.code);
  }

  std::map<std::u16string, platform::DWORD> status;
  CMailboxDatabase database;
  database.SetReadOnly(true);
  ASSERT_EQ(database.Open(kDatabase), 0);
  CPrimaryIndex& index = *database.GetPrimaryIndex();
  for (platform::DWORD entry = 0; entry < index.GetCount(); ++entry) {
    CItemRecord item(database.GetSettings(), ITEM_KIND_MAIL, 0);
    if (index.ReadItemAt(entry, &item, ITEM_IO_WHOLE) == 0) status[item.m_strSubject] = item.m_dwStatus;
  }
  database.Close();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_NE(status[u"Quarterly figures"] & ITEM_STATUS_READ, 0u);
  EXPECT_EQ(status[u"Quarterly figures"] & (ITEM_STATUS_COMPLETED | ITEM_STATUS_ACCEPTED), 0u);
  EXPECT_NE(status[u"Draft the budget"] & ITEM_STATUS_COMPLETED, 0u);
}

}  // namespace
