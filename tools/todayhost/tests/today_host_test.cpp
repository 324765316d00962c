// The Today screen with the system's four items installed beside the client
// on an emulated handheld, showing a real mailbox database: what the items
// show, the reload on the refresh notice, the appointments item's rebuild,
// taps, and the removal by todayconfig "/ra" and by devicemanager's
// installer hooks.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "handheld_machine.h"
#include "mailbox_fixture.h"
#include "mailboxdb/database_lock.h"
#include "mailboxdb/mailbox_location.h"
#include "mailboxdb/today_index.h"
#include "platform/text.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/registry_functions.h"
#include "platform/process.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/widget_window.h"
#include "platform/window_directory.h"
#include "today_host.h"
#include "today_registration.h"

namespace fs = std::filesystem;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr char16_t kFolder[] = u"\\Program Files\\Varnholt\\pdaclient\\";
constexpr char16_t kDatabase[] = u"\\Program Files\\Varnholt\\pdaclient\\ofuser";

class TodayHostTest : public HandheldMachineTest {
 protected:
  void SetUp() override {
    HandheldMachineTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDeviceWithClient();
    if (HasFatalFailure()) return;
    // The client names its mailbox at its first run; the items' folder is
    // the client's.
    PdaRegWriteString(kClientEnvironmentKey, kMailboxDirectoryValue, u"\\Program Files\\Varnholt\\pdaclient");
  }

  void TearDown() override {
    m_host.reset();
    HandheldMachineTest::TearDown();
  }

  // Builds the Today index as the client does when it goes to the Today
  // screen.
  static void BuildIndex() {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(kDatabase)), 0);
    ASSERT_EQ(db.BuildTodayIndex(1, 1, 1, 1), 0);
    db.Close();
  }

  void StartHost() {
    AddAllTodayItems(kFolder);
    m_host = std::make_unique<CTodayHost>();
    m_host->show();
    m_host->LoadItems();
  }

  // Pumps until the host has loaded more often than `loads`.
  bool WaitForLoad(int loads) {
    for (int i = 0; i < 2000 && m_host->GetLoadCount() <= loads; ++i) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_host->GetLoadCount() > loads;
  }

  std::string Picture(const std::string& name) const {
    const char* folder = std::getenv("KV_PNG_DIR");
    const std::string pictures = folder && *folder ? folder : m_base + "/pictures";
    fs::create_directories(pictures);
    return pictures + "/" + name;
  }

  // Replaces the installed client by a stand-in that notes its argument
  // count and arguments; returns the file it writes.
  std::string StandInClient() {
    const std::string client = m_device + "/Program Files/Varnholt/pdaclient/pdaclient";
    const std::string noted = m_base + "/noted";
    fs::remove(client);
    EXPECT_TRUE(platform::testing::WriteFile(
        client, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + noted + ".new'\nmv '" + noted + ".new' '" + noted + "'\n",
        0755));
    return noted;
  }

  QWidget* ItemWidget(size_t index) const { return platform::HwndWidget(m_host->GetItems().at(index)->hwndCustom); }

  std::unique_ptr<CTodayHost> m_host;
};

std::string expectedScreen(const std::string& appointments, const std::string& tasks, const std::string& notes,
                           const std::string& mail) {
  return "GW Appointments\t2\t20\t" + appointments + "\nGW Tasks\t3\t20\t" + tasks + "\nGW Notes\t4\t20\t" + notes +
         "\nGW Mail\t5\t20\t" + mail + "\n";
}

std::string firstAppointmentTime() {
  CMailboxDatabase db;
  CTodayIndexFile file(std::u16string(kDatabase) + u"\\Idx01.db");
  db.ReadTodayEntries(file, 1);
  return file.GetEntries().empty() ? "" : platform::Utf16ToUtf8(file.GetEntries()[0].m_strLines[0]);
}

TEST_F(TodayHostTest, FourItemsShowTheMailboxAndReloadOnTheNotice) {
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, todaytest::kSampleMailbox));
  BuildIndex();
  StartHost();
  ASSERT_EQ(m_host->GetItems().size(), 4u);
  const std::string appointments = firstAppointmentTime();
  EXPECT_EQ(appointments.rfind("2 Appointments (", 0), 0u) << appointments;
  EXPECT_EQ(m_host->Describe(), expectedScreen(appointments, "2 Active tasks", "1 Current note", "3 Unread messages"));
  // Each item keeps its own icon: the four libraries' resources differ.
  QImage icons[4];
  for (size_t i = 0; i < 4; ++i) icons[i] = ItemWidget(i)->grab(QRect(2, 0, 16, 16)).toImage();
  EXPECT_NE(icons[0], icons[1]);
  EXPECT_NE(icons[2], icons[3]);
  EXPECT_TRUE(m_host->SaveScreen(QString::fromStdString(Picture("todayhost-four-items.png"))));

  // More unread mail: the screen shows it once the client has rebuilt the
  // index and sent the notice, not before; another settings change is
  // not the notice.
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, {0, 0, 0, 2, 0}));
  BuildIndex();
  int loads = m_host->GetLoadCount();
  platform::BroadcastMessage(platform::WM_WININICHANGE, 0x11, 0);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(m_host->GetLoadCount(), loads);
  platform::BroadcastMessage(platform::WM_WININICHANGE, platform::TODAY_REFRESH_NOTICE, 0);
  ASSERT_TRUE(WaitForLoad(loads));
  EXPECT_EQ(m_host->Describe(), expectedScreen(appointments, "2 Active tasks", "1 Current note", "5 Unread messages"));
}

// The refresh notice frees every item library before it loads them again,
// and a library may come back elsewhere (or not at all): what an item gave
// Qt to keep (its font's family among the font cache's keys) must not point
// into its library. The screen measures and draws text with the items' own
// font while they are gone, and again once they are back.
TEST_F(TodayHostTest, NothingAnItemGaveQtOutlivesItsLibrary) {
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, todaytest::kSampleMailbox));
  BuildIndex();
  StartHost();
  ASSERT_EQ(m_host->GetItems().size(), 4u);
  const QFont itemFont = ItemWidget(0)->font();
  const std::string screen = m_host->Describe();

  m_host->UnloadItems();
  QFont font;
  font.setFamily(QString::fromUtf16(u"Tahoma"));
  font.setPixelSize(itemFont.pixelSize());
  EXPECT_GT(QFontMetrics(font).boundingRect(QString::fromUtf16(u"Wg")).height(), 0);
  EXPECT_FALSE(m_host->grab().isNull());

  m_host->LoadItems();
  ASSERT_EQ(m_host->GetItems().size(), 4u);
  EXPECT_EQ(m_host->Describe(), screen);
  EXPECT_EQ(ItemWidget(0)->font(), itemFont);
}

TEST_F(TodayHostTest, ProgramWritesItsReportAndPicture) {
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, {0, 1, 0, 1, 0}));
  BuildIndex();
  AddAllTodayItems(kFolder);
  const std::string report = m_base + "/report.txt";
  const std::string picture = m_base + "/screen.png";
  platform::DWORD code = 1;
  ASSERT_TRUE(platform::RunProcess(platform::testing::BinDir() + "/todayhost",
                                   {"--once", "--report", report, "--png", picture}, {}, 30000, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(platform::testing::ReadFile(report),
            expectedScreen("No upcoming appointments", "1 Active task", "No upcoming notes", "1 Unread message"));
  QImage screen;
  ASSERT_TRUE(screen.load(QString::fromStdString(picture)));
  EXPECT_EQ(screen.size(), QSize(CTodayHost::kWidth, CTodayHost::kHeight));
  ASSERT_TRUE(platform::RunProcess(platform::testing::BinDir() + "/todayhost", {"--bogus"}, {}, 30000, code));
  EXPECT_EQ(code, 2u);
}

TEST_F(TodayHostTest, ItemsWithoutRecordsShowTheirTextForNothing) {
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, {0, 0, 0, 0, 3}));
  BuildIndex();
  StartHost();
  EXPECT_EQ(m_host->Describe(),
            expectedScreen("No upcoming appointments", "No active tasks", "No upcoming notes", "No unread messages"));
  EXPECT_TRUE(m_host->SaveScreen(QString::fromStdString(Picture("todayhost-nothing.png"))));
}

TEST_F(TodayHostTest, AppointmentsTickRebuildsTheIndexUnlessTheMailboxIsBusy) {
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, todaytest::kSampleMailbox));
  BuildIndex();
  StartHost();
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, {1, 1, 0, 0, 0}));
  const platform::HWND appointments = m_host->GetItems()[0]->hwndCustom;
  const platform::HWND tasks = m_host->GetItems()[1]->hwndCustom;

  // A tick of the tasks item reads the index again but does not rebuild it.
  platform::SendMessage(tasks, platform::WM_TIMER, 1, 0);
  EXPECT_EQ(ItemWidget(1)->accessibleName(), QStringLiteral("2 Active tasks"));

  // While the client holds the mailbox, the appointments tick leaves the
  // index as it is.
  {
    std::atomic<bool> held{false}, done{false};
    std::thread client([&] {
      CMailboxWriterLock lock;
      held = lock.Acquire(platform::INFINITE);
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    platform::SendMessage(appointments, platform::WM_TIMER, 1, 0);
    done = true;
    client.join();
  }
  EXPECT_EQ(ItemWidget(0)->accessibleName().left(16), QStringLiteral("2 Appointments ("));

  // Free: the tick rebuilds the index from the database; the tasks item
  // shows it at its next refresh.
  platform::SendMessage(appointments, platform::WM_TIMER, 1, 0);
  EXPECT_EQ(ItemWidget(0)->accessibleName().left(16), QStringLiteral("3 Appointments ("));
  platform::SendMessage(tasks, platform::WM_TIMER, 1, 0);
  EXPECT_EQ(ItemWidget(1)->accessibleName(), QStringLiteral("3 Active tasks"));
}

TEST_F(TodayHostTest, InitialisingAnItemAgainReplacesIt) {
  StartHost();
  platform::TODAYLISTITEM* item = m_host->GetItems()[2].get();
  auto initialize = reinterpret_cast<platform::PFNCUSTOMINITIALIZEITEM>(
      platform::GetProcAddressOrdinal(item->hinstDLL, platform::TODAY_ORDINAL_INITIALIZE));
  ASSERT_NE(initialize, nullptr);
  const platform::HWND first = item->hwndCustom;
  const platform::HWND second = initialize(item, m_host->GetSafeHwnd());
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  EXPECT_FALSE(platform::IsWindow(first));
  EXPECT_EQ(m_host->findChildren<QWidget*>(QStringLiteral("pdaclient"), Qt::FindDirectChildrenOnly).size(), 4);
}

TEST_F(TodayHostTest, TapStartsTheClientWithTheItemsSwitch) {
  const std::string noted = StandInClient();
  StartHost();
  const char* expected[] = {"1|/d-0|", "1|/task|", "1|/note|", "0|"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    fs::remove(noted);
    QTest::mouseClick(ItemWidget(i), Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(platform::testing::WaitForFile(noted), expected[i]);
  }
}

TEST_F(TodayHostTest, StubStartsTheClientBesideItInItsWeekView) {
  const std::string noted = StandInClient();
  platform::ProcessOptions options;
  options.workingDirectory = m_device + "/Temp";  // started from elsewhere
  platform::DWORD code = 1;
  ASSERT_TRUE(platform::RunProcess(m_device + "/Program Files/Varnholt/pdaclient/stub", {}, options, 30000, code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(platform::testing::WaitForFile(noted), "1|/w-0|");
}

TEST_F(TodayHostTest, RemovalByTodayconfigAndByTheInstallerHooks) {
  ASSERT_TRUE(todaytest::MakeMailbox(kDatabase, todaytest::kSampleMailbox));
  BuildIndex();
  StartHost();
  ASSERT_EQ(m_host->GetItems().size(), 4u);

  // todayconfig "/ra" from the handheld's folder: its notice reloads the
  // screen without the items.
  int loads = m_host->GetLoadCount();
  platform::DWORD code = 1;
  ASSERT_TRUE(platform::RunProcess(m_device + "/Program Files/Varnholt/pdaclient/todayconfig", {"/ra"}, {}, 30000,
                                   code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(WaitForLoad(loads));
  EXPECT_TRUE(m_host->GetItems().empty());

  // Registered again by the dialog's "Add All Components", then taken out
  // by devicemanager's installer hooks when the system is installed again.
  loads = m_host->GetLoadCount();
  AddAllTodayItems(kFolder);
  ASSERT_TRUE(WaitForLoad(loads));
  EXPECT_EQ(m_host->GetItems().size(), 4u);
  loads = m_host->GetLoadCount();
  ASSERT_TRUE(platform::RunProcess(platform::testing::BinDir() + "/devicehost", {"install", m_deviceHome}, {}, 30000,
                                   code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(WaitForLoad(loads));
  EXPECT_TRUE(m_host->GetItems().empty());
}

}  // namespace
