// The console's driver over real processes: the groupware client over a post
// office, a handheld served by devicehost with the remote-call libraries,
// and the engine loaded by the console's sync worker.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTreeWidget>

#include "console/handheld_calls.h"
#include "console/last_run.h"
#include "console/settings_store.h"
#include "console_dlg.h"
#include "console_fixture.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/language.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/link_protocol.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/wait.h"
#include "platform/window_directory.h"
#include "platform/path.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "syncengine/fault_points.h"
#include "stored_settings.h"
#include "template_post_office.h"
#include "test_front_end.h"
#include "stop_checks.h"

namespace {

namespace fs = std::filesystem;
using platform::DWORD;
using platform::HKEY_CURRENT_USER;
using platform::UINT;

// Saves the window to $KV_PNG_DIR (when set) under the name.
void savePicture(QWidget& window, const std::string& name) {
  const char* folder = std::getenv("KV_PNG_DIR");
  if (folder == nullptr) return;
  fs::create_directories(folder);
  window.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// The engine's hold point for the runs a test starts while it lives: a run
// stands at `point` once it reaches it, until `file` is removed.
struct HoldPoint {
  HoldPoint(const std::string& hostFile, const char* point)
      : file(hostFile),
        at(kEngineHoldVariable, point),
        where(kEngineHoldFileVariable, platform::DesktopPathFromHost(hostFile).c_str()) {}
  const std::string file;
  const platform::testing::ScopedVariable at;
  const platform::testing::ScopedVariable where;
};

class ConsoleRunTest : public ConsoleTest {
 protected:
  // The stored settings of the profile "Default User" (no handheld yet).
  void StoreSettings(uint8_t syncTypeGW, uint8_t syncTypeAB, const std::string& user = "Default User") {
    const std::string env = std::string(kSettingsRootKey) + "\\Pocket PC\\" + user + "\\Environment";
    StoreLoginSettings(env, syncTypeGW, syncTypeAB);
    RegWriteDword(env, "Delete DB GW", 0, HKEY_CURRENT_USER);
  }

  // The main window, known as the program's main window as the program
  // makes it known (messages are dispatched for it).
  void MakeConsole() {
    m_console = std::make_unique<CConsoleDlg>();
    SetMainWindow(m_console->GetNotifyWindow());
    m_console->SetEngineFolder(InstallEngine());
    m_console->InitWindow();
    m_console->resize(640, 440);
    m_console->show();
  }

  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    COptionsStatusPage& page = m_console->StatusPage();
    for (int i = 0; i < page.RowCount(); ++i) rows.push_back(page.RowText(i, 0) + " | " + page.RowText(i, 1));
    return rows;
  }

  // The process's link binding, connected to the docked handheld.
  void ConnectBinding() {
    g_pRapiBinding = new CRapiBinding();
    ASSERT_GE(g_pRapiBinding->Connect(nullptr), 0);
    // The partnership names the handheld.
    if (!g_pRapiBinding->LoadCeUtil()) g_pRapiBinding->ReadPartnership();
  }

  // A handheld this desktop knows, as a console that saved its settings
  // before has it: its profile's settings stored (mail and contacts by their
  // sync types) and its id the device key's Last Device ID; then docked again
  // with devicehost's `dock` options. The process's binding stays (made
  // while it was first docked). Its device id, "" when the docking failed.
  std::string RedockKnownHandheld(uint8_t syncTypeGW, uint8_t syncTypeAB, const std::vector<std::string>& dock) {
    CreateAndDock();
    ConnectBinding();
    const std::string device = g_pRapiBinding != nullptr ? g_pRapiBinding->GetDeviceId() : std::string();
    StoreSettings(syncTypeGW, syncTypeAB, device);
    RegWriteString(kDeviceKey, "Last Device ID", device, HKEY_CURRENT_USER);
    m_machines.Undock();
    return m_machines.Dock(dock) ? device : std::string();
  }

  // The console as a person has it with the handheld docked: the link bound,
  // the settings of the handheld's profile stored (mail and contacts by
  // their sync types), the window made and watching the connection.
  void OpenConnectedConsole(uint8_t syncTypeGW, uint8_t syncTypeAB) {
    CreateAndDock();
    ConnectBinding();
    StoreSettings(syncTypeGW, syncTypeAB, g_pRapiBinding->GetDeviceId());
    MakeConsole();
    ASSERT_TRUE(WatchConnection());
  }

  // The window watches the link as the program's window does; true once the
  // handheld is connected with its address known.
  bool WatchConnection() {
    if (!m_console->StartConnectionWatcher() || !PumpUntil([&] { return m_console->ConnectionState() == 3; })) {
      return false;
    }
    platform::PumpMessages();  // the window's own notice of the state
    // What the docking reads of the handheld (off the window's thread).
    return PumpUntil([&] { return !m_console->IsWaitingOnHandheld(); });
  }

  void TearDown() override {
    SetMainWindow(0);
    m_console.reset();
    delete g_pRapiBinding;
    g_pRapiBinding = nullptr;
    ConsoleTest::TearDown();
  }

  std::unique_ptr<CConsoleDlg> m_console;
};

TEST_F(ConsoleRunTest, ARunFromStartToEndFillsTheStatusPanelAndBothLogs) {
  InstallGroupware();
  ASSERT_EQ(RunTool(m_machines.Bin("postoffice"), {"populate", Host("C:\\PO\\office.db"), "jdoe", "--count", "12"}), 0);
  CreateAndDock();
  // The console is connected to the handheld when its window is built.
  ConnectBinding();
  StoreSettings(0, 0, g_pRapiBinding->GetDeviceId());
  MakeConsole();
  // Its device id comes with the docking's read, off the window's thread.
  ASSERT_TRUE(WatchConnection());
  EXPECT_EQ(m_console->Session().m_strLastDeviceId, g_pRapiBinding->GetDeviceId());
  m_console->StartSync();
  ASSERT_TRUE(m_console->IsRunning()) << (Boxes().empty() ? "" : Boxes()[0]);
  EXPECT_FALSE(m_console->SyncButton()->isEnabled());
  EXPECT_TRUE(m_console->StopButton()->isEnabled());
  EXPECT_FALSE(m_console->TaskPanel().isEnabled());
  EXPECT_EQ(m_console->WorkerCount(), 1);
  ASSERT_EQ(m_console->RunAccounts().size(), 1u);
  EXPECT_EQ(m_console->RunAccounts()[0]->m_strDisplayName, "Jane Doe");
  // Mail rows 2, 3, 4 and contacts rows 8, 9, 10, all waiting.
  ASSERT_EQ(m_console->StatusPage().RowCount(), 6);
  EXPECT_EQ(m_console->StatusPage().RowText(0, 1), "Waiting");
  savePicture(*m_console, "status-during-run");

  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  EXPECT_EQ(m_console->WorkerCount(), 0);
  EXPECT_TRUE(m_console->SyncButton()->isEnabled());
  EXPECT_FALSE(m_console->StopButton()->isEnabled());
  EXPECT_TRUE(m_console->TaskPanel().isEnabled());
  // Every row finished: the engine's states and counts reached each one.
  COptionsStatusPage& page = m_console->StatusPage();
  for (int row = 0; row < page.RowCount(); ++row) {
    EXPECT_EQ(page.RowText(row, 1), LoadAppString(340)) << row;
    ASSERT_NE(page.EntryAt(row), nullptr);
    EXPECT_EQ(page.EntryAt(row)->m_nDone, page.EntryAt(row)->m_nTotal) << row;
  }
  EXPECT_EQ(page.RowText(1, 0), LoadAppString(349));
  EXPECT_FALSE(page.Progress().isVisible());
  // The worker recorded the successful connection.
  EXPECT_FALSE(m_console->Globals().m_strLastConnection.empty());
  savePicture(*m_console, "status-after-run");

  const SyncSession& session = m_console->Session();
  const std::string mail = platform::testing::ReadFile(Host(session.m_strLogFileNameGW));
  const std::string contacts = platform::testing::ReadFile(Host(session.m_strLogFileNameAB));
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    platform::testing::WriteFile(std::string(folder) + "/run-mail-log.txt", mail);
    platform::testing::WriteFile(std::string(folder) + "/run-contacts-log.txt", contacts);
  }
  EXPECT_NE(session.m_strLogFileNameGW.find("C:\\Kv\\" + session.m_strLastDeviceId + "\\Logs Client\\ZVC"),
            std::string::npos);
  for (const std::string* log : {&mail, &contacts}) {
    EXPECT_NE(log->find("ZELVO KESTROVANE LOG INFORMATION\r\n"), std::string::npos);
    EXPECT_NE(log->find("Direction: esyncBoth\r\n"), std::string::npos);
  }
  // The engine's own lines follow the banner, to its closing header.
  EXPECT_NE(mail.find("Connect as UserID: jdoe"), std::string::npos) << mail;
  EXPECT_NE(mail.find(" Sync finished\r\n"), std::string::npos) << mail;
  // The database went back to the handheld, and nothing failed on the way.
  EXPECT_NE(mail.find("Put Device DBs Completed"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("Error"), std::string::npos) << mail;
  EXPECT_EQ(contacts.find("Error"), std::string::npos) << contacts;
  EXPECT_TRUE(HostFileExists(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/Idx01.db")));
  // jdoe's item inside the date window is in the handheld's database now.
  EXPECT_NE(mail.find("Total Records: 1"), std::string::npos) << mail;
  m_machines.Undock();
  CMailboxDatabase database;
  ASSERT_EQ(database.Open(std::u16string(kDeviceDatabaseFolder)), 0);
  EXPECT_GE(database.GetPrimaryIndex()->GetCount(), 1u);
  database.Close();

  // The settings were saved before the run, password protected.
  const std::string env = session.m_strProfileKey + "Environment";
  EXPECT_EQ(RegReadString(env, "Login User ID", 0, HKEY_CURRENT_USER), "jdoe");
  EXPECT_EQ(RegReadPassword(env, "Login Password", HKEY_CURRENT_USER), "pw-jdoe");
}

// A run that leaves out what the handheld cannot hold (a mail whose sender's
// address is longer than a handheld record keeps) completes: the Status
// panel's merge row says "Completed, 1 left out" and names the mail on a
// line of its own under it, the other rows are completed, the last
// connection is kept, and the run ends as completed with items left out.
TEST_F(ConsoleRunTest, ARunThatLeavesAMailOutCompletesAndTheStatusPanelNamesIt) {
  InstallGroupware();
  ASSERT_FALSE(AddMailFromTooLongAnAddress(*m_po, "jdoe", "From an address too long to keep").empty());
  CreateAndDock();
  ConnectBinding();
  StoreSettings(0, 3, g_pRapiBinding->GetDeviceId());
  MakeConsole();
  ASSERT_TRUE(WatchConnection());
  m_console->StartSync();
  ASSERT_TRUE(m_console->IsRunning()) << (Boxes().empty() ? "" : Boxes()[0]);
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));

  COptionsStatusPage& page = m_console->StatusPage();
  ASSERT_EQ(page.RowCount(), 3);
  EXPECT_EQ(page.RowText(0, 1), LoadAppString(340));
  EXPECT_EQ(page.RowText(1, 0), LoadAppString(349));
  EXPECT_EQ(page.RowText(1, 1), "Completed, 1 left out");
  EXPECT_EQ(page.View().RowDetails(1),
            std::vector<std::string>{"\"From an address too long to keep\": its sender's address is longer than a "
                                     "handheld record holds"});
  EXPECT_EQ(page.RowText(2, 1), LoadAppString(340));
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::CompletedLeftOut);
  EXPECT_FALSE(m_console->Globals().m_strLastConnection.empty());
  savePicture(*m_console, "status-left-out");
  const std::string mailLog = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_NE(mailLog.find("Completed, 1 left out\r\n"), std::string::npos) << mailLog;
}

// A run whose desktop copy of the handheld's databases cannot be kept (a
// file of the set cannot be written into the handheld's desktop folder, as
// on a full disk) fails, though every step went through and the handheld
// holds its set: the Status panel must not read as a success. The mail
// part's last row says "Failed", and the engine's line that says why is
// under it, whole.
TEST_F(ConsoleRunTest, ARunWhoseDesktopCopyCannotBeKeptSaysFailedAndWhy) {
  InstallGroupware();
  OpenConnectedConsole(0, 0);
  if (HasFatalFailure()) return;
  // The run stands at its copy-back (the engine's hold point) while the
  // folder of the handheld's desktop copy loses its archive folder to a
  // file: nothing can be written there.
  const HoldPoint hold(m_machines.root() + "/hold", "copying-back");
  m_console->StartSync();
  ASSERT_TRUE(m_console->IsRunning()) << (Boxes().empty() ? "" : Boxes()[0]);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(hold.file); }));
  const SyncSession& session = m_console->Session();
  const std::string user = Host(session.m_strBasePath + "\\" + session.m_strLastDeviceId);
  fs::remove_all(user + "/Arc");
  ASSERT_TRUE(platform::testing::WriteFile(user + "/Arc", "in the way"));
  fs::remove(hold.file);
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::Failed);
  savePicture(*m_console, "status-desktop-copy-not-kept");

  COptionsStatusPage& page = m_console->StatusPage();
  ASSERT_EQ(page.RowCount(), 6);
  EXPECT_EQ(page.RowText(2, 0), LoadAppString(365));
  EXPECT_EQ(page.RowText(2, 1), LoadAppString(4019));
  const std::vector<std::string> why = page.View().RowDetails(2);
  ASSERT_EQ(why.size(), 1u);
  EXPECT_EQ(why[0].rfind("Error: Unable to keep the desktop's copy of the handheld's databases: ", 0), 0u) << why[0];
  EXPECT_NE(why[0].find(" could not be copied into C:\\Kv\\"), std::string::npos) << why[0];
  EXPECT_NE(why[0].find("; the handheld holds this synchronization's databases"), std::string::npos) << why[0];
  for (const int row : {0, 1, 3, 4, 5}) EXPECT_TRUE(page.View().RowDetails(row).empty()) << row;
  // The line wraps within the list: it can be read whole.
  QTreeWidget* list = page.List();
  const QRect box = list->visualItemRect(list->topLevelItem(2)->child(0));
  EXPECT_LE(box.right(), list->viewport()->width());
  EXPECT_GE(box.height(), list->fontMetrics()
                              .boundingRect(QRect(0, 0, box.width(), 10000), Qt::TextWordWrap,
                                            QString::fromStdString(why[0]))
                              .height());
  EXPECT_TRUE(m_console->Globals().m_strLastConnection.empty());
}

TEST_F(ConsoleRunTest, AStopInTheMiddleEndsTheRunAndKeepsTheOneShotOptionsItDidNotCarryOut) {
  InstallGroupware();
  CreateAndDock();
  ConnectBinding();
  const std::string device = g_pRapiBinding->GetDeviceId();
  const std::string env = std::string(kSettingsRootKey) + "\\Pocket PC\\" + device + "\\Environment";
  StoreSettings(0, 3, device);
  RegWriteDword(env, "Delete DB GW", 1, HKEY_CURRENT_USER);
  // The contacts part is off: its run-once option is never carried out.
  RegWriteDword(env, "Unlink GW Records AB", 1, HKEY_CURRENT_USER);
  MakeConsole();
  ASSERT_TRUE(WatchConnection());
  m_console->StartSync();
  ASSERT_TRUE(m_console->IsRunning());
  // Row 1 (delete the handheld mailbox) stands for the mail part alone.
  ASSERT_EQ(m_console->StatusPage().RowCount(), 1);
  EXPECT_EQ(m_console->StatusPage().RowText(0, 0), "Delete handheld mailbox");
  m_console->StopButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  EXPECT_EQ(m_console->WorkerCount(), 0);
  EXPECT_EQ(m_console->JobsOutstanding(), 0);
  EXPECT_NE(m_console->SharedBlock().GetStopFlag(m_console->SharedBlock().GetInstance()), 0u);
  EXPECT_EQ(m_console->Session().m_bUnlinkGWRecordsAB, 1);
  DWORD stored = 0;
  EXPECT_TRUE(RegReadDword(env, "Unlink GW Records AB", &stored, HKEY_CURRENT_USER));
  EXPECT_EQ(stored, 1u);
  // The delete ran or not, as far as the run got: the setting says which.
  EXPECT_TRUE(RegReadDword(env, "Delete DB GW", &stored, HKEY_CURRENT_USER));
  EXPECT_EQ(static_cast<int32_t>(stored), m_console->Session().m_bDeleteDBGW);
  EXPECT_TRUE(m_console->SyncButton()->isEnabled());
  EXPECT_FALSE(m_console->StopButton()->isEnabled());
  // The mail log says the run did not end on its own.
  const std::string mail = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_NE(mail.find("Synchronization stopped by the person before the run ended"), std::string::npos) << mail;
}

// A handheld that answers every call just inside the link's wait (the wait
// shortened to 3 s, each request carried out 2.5 s after it came): the Stop
// button ends the run well within that wait, whatever call the run waited
// for; the window answers meanwhile and the Status panel says "Stopping";
// the log and the rows say the person stopped it; the next docking carries
// everything once.
TEST_F(ConsoleRunTest, StopEndsARunOnASlowHandheldWithinTheLinksWaitAndTheWindowAnswersMeanwhile) {
  InstallGroupware();
  ASSERT_EQ(RunTool(m_machines.Bin("postoffice"), {"populate", Host("C:\\PO\\office.db"), "jdoe", "--count", "12"}), 0);
  OpenConnectedConsole(0, 3);
  if (HasFatalFailure()) return;
  constexpr int kWaitMs = 3000;
  const platform::testing::ScopedVariable wait(platform::kLinkWaitVariable, std::to_string(kWaitMs).c_str());
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 0; }));
  ASSERT_TRUE(m_machines.Dock({"--slow-reply", std::to_string(kWaitMs - 500)}));
  // The docking's read of the handheld, as slow as its every call.
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 3 && !m_console->IsWaitingOnHandheld(); },
                        std::chrono::seconds(120)));
  platform::PumpMessages();
  m_console->StartSync();
  ASSERT_TRUE(m_console->IsRunning()) << (Boxes().empty() ? "" : Boxes()[0]);

  // The window's loop while the run stops, and whether it said "Stopping".
  bool saidStopping = false;
  CStatusView& view = m_console->StatusPage().View();
  WindowTicks ticks([&] {
    if (m_console->IsStopping() && view.GetNote() == LoadAppString(kTextStopping)) {
      saidStopping = true;
      EXPECT_FALSE(m_console->StopButton()->isEnabled());
      EXPECT_FALSE(m_console->SyncButton()->isEnabled());
    }
  });
  std::chrono::milliseconds took{};
  ASSERT_TRUE(ticks.PressAndRunUntil([&] { m_console->StopButton()->click(); }, [&] { return !m_console->IsRunning(); }, took));
  EXPECT_LT(took.count(), kWaitMs / 2) << "the stop waited for the handheld";
  EXPECT_LT(ticks.Longest().count(), kWaitMs / 4)
      << "the window did not answer for " << ticks.Longest().count() << " ms of its own ("
      << ticks.LongestInAll().count() << " ms with its waits for a processor)";
  EXPECT_TRUE(saidStopping);
  EXPECT_EQ(m_console->WorkerCount(), 0);
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  EXPECT_TRUE(m_console->SyncButton()->isEnabled());
  savePicture(*m_console, "status-stopped-by-the-person");
  const std::string mail = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_NE(mail.find("Stopped by the person: the synchronization ended before its steps did"), std::string::npos)
      << mail;
  EXPECT_NE(mail.find("Synchronization stopped by the person before the run ended"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("Error"), std::string::npos) << mail;
  EXPECT_TRUE(ShowsAStopByThePerson(view));

  // Docked again as handhelds are, the next run carries everything once.
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 0; }));
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 3 && !m_console->IsWaitingOnHandheld(); }));
  platform::PumpMessages();
  m_console->SyncButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return m_console->IsRunning(); }));
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::Completed);
  const std::string again = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_NE(again.find("Total Records: 1"), std::string::npos) << again;
  std::string listing;
  ASSERT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"mailbox", m_machines.device(), "0"},
                                            listing),
            0);
  EXPECT_EQ(listing.rfind("1 item", 0), 0u) << listing;
  EXPECT_EQ(view.GetNote(), "");
}

// Stop, and at once Save and Close, where the run certainly stands: the
// engine held before its copy-back, or waiting on a handheld that stopped
// answering (its link process frozen), in a run of both parts and of the
// contacts alone. A stop watched for by a line of the log could
// come after the engine's last step on a busy machine: the run had finished
// ("Sync finished" in its log), and was recorded as stopped. The window ends
// at once (within two seconds, also on the frozen handheld: the close used to
// wait the link's 30 s for the call in flight), and the logs and the record
// say the person stopped the run, and nothing else.
TEST_F(ConsoleRunTest, StopAndThenSaveAndCloseLeavesTheRunStoppedInItsLogsAndRecord) {
  InstallGroupware();
  CreateAndDock();
  ConnectBinding();
  const std::string device = g_pRapiBinding->GetDeviceId();
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--slow-reply", "150"}));
  const struct {
    uint8_t syncTypeGW, syncTypeAB;
    const char* hold;  // the engine's hold point, or none: the handheld frozen
  } moments[] = {
      {0, 0, "copying-back"},  // a process's engine holds once
      {0, 0, nullptr},
      {3, 0, nullptr},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(std::string("stopped ") + (moment.hold != nullptr ? std::string("at ") + moment.hold : "on a frozen handheld"));
    StoreSettings(moment.syncTypeGW, moment.syncTypeAB, device);
    MakeConsole();
    ASSERT_TRUE(WatchConnection());
    std::optional<HoldPoint> hold;
    if (moment.hold != nullptr) {
      hold.emplace(m_machines.root() + "/hold", moment.hold);
    } else {
      m_machines.Freeze();
    }
    m_console->SyncButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return m_console->JobsOutstanding() > 0; }, std::chrono::seconds(60)));
    if (hold) {
      ASSERT_TRUE(PumpUntil([&] { return fs::exists(hold->file); }, std::chrono::seconds(60)));
    }
    std::vector<std::string> logs;
    if (moment.syncTypeGW != 3) logs.push_back(m_console->Session().m_strLogFileNameGW);
    logs.push_back(m_console->Session().m_strLogFileNameAB);
    ASSERT_TRUE(m_console->IsRunning());
    m_console->StopButton()->click();
    // The engine goes on from its hold with the stop set.
    if (hold) fs::remove(hold->file);
    const auto closed = std::chrono::steady_clock::now();
    m_console->GetDlgItemAs<QAbstractButton>(IDC_SAVE_AND_CLOSE)->click();
    EXPECT_FALSE(m_console->isVisible());
    EXPECT_FALSE(m_console->IsRunning());
    EXPECT_EQ(m_console->WorkerCount(), 0);
    EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
    SetMainWindow(0);
    m_console.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2)) << "the window did not end at once";
    hold.reset();
    m_machines.Thaw();
    for (const std::string& path : logs) EXPECT_TRUE(LogsAStopByThePerson(platform::testing::ReadFile(Host(path)))) << path;
    LastRun last;
    ASSERT_TRUE(ReadLastRun(last));
    EXPECT_TRUE(last.stoppedByPerson);
    EXPECT_FALSE(last.Completed());
    EXPECT_FALSE(last.ShowsAsFailure());
    EXPECT_EQ(last.why, "Synchronization stopped by the person before the run ended; the next synchronization "
                        "carries what this one did not finish");
  }
  // A console opened afterwards says it.
  MakeConsole();
  ASSERT_TRUE(WatchConnection());
  CStatusView& view = m_console->StatusPage().View();
  EXPECT_NE(view.GetNote().find("stopped by the person"), std::string::npos) << view.GetNote();
  EXPECT_FALSE(view.ShowsFailure());
}

// Stop pressed after the engine's last step, before the end of its job is
// handled: every job the run was given completed, so the run completed (its
// log says "Sync finished"), and it is recorded so, with no stop's line after
// "Sync finished". It was recorded as stopped. The moment is the one between
// the worker's report of the completed job and the window's handling of its
// end; a run whose end the window handled first is run again.
TEST_F(ConsoleRunTest, AStopAfterTheEnginesLastStepLeavesTheRunCompleted) {
  InstallGroupware();
  OpenConnectedConsole(0, 3);
  bool hit = false;
  for (int attempt = 0; attempt < 5 && !hit; ++attempt) {
    m_console->Globals().m_strLastConnection.clear();
    m_console->StartSync();
    ASSERT_TRUE(m_console->IsRunning());
    ASSERT_TRUE(PumpUntil([&] {
      std::lock_guard<std::recursive_mutex> lock(m_console->GetOwnerLock());
      return !m_console->Globals().m_strLastConnection.empty() || !m_console->IsRunning();
    }));
    hit = m_console->IsRunning();
    if (hit) m_console->StopButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  }
  ASSERT_TRUE(hit) << "the window handled every run's end before its stop could come";
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::Completed);
  LastRun last;
  ASSERT_TRUE(ReadLastRun(last));
  EXPECT_TRUE(last.Completed());
  const std::string log = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_NE(log.find(" Sync finished\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("stopped by the person"), std::string::npos) << log;
}

// A handheld that answers every call 300 ms late: the console opens and
// reads the docked handheld (its id, its settings, its categories) without
// its loop ever stalling a second (the calls ran on the window's thread:
// 1.2 s and 3.3 s, minutes at a call just inside the link's wait). Sync
// pressed meanwhile offers Stop at once (Sync and Stop were both off until
// the read ended) and waits for the read, the Status panel saying so, and
// then runs; Stop ends it.
TEST_F(ConsoleRunTest, TheConsoleOpensAndReadsTheHandheldWithoutWaitingOnIt) {
  InstallGroupware();
  const std::string device = RedockKnownHandheld(0, 0, {"--slow-reply", "300"});
  ASSERT_FALSE(device.empty());
  const auto opened = std::chrono::steady_clock::now();
  MakeConsole();
  EXPECT_LT(std::chrono::steady_clock::now() - opened, std::chrono::seconds(1)) << "the console opened waiting on the handheld";
  // Logged in to pdaclient first: what is measured is the handheld's part
  // (the login is the desktop's).
  ASSERT_EQ(m_console->StartGroupwareSession(0), 1);
  CStatusView& view = m_console->StatusPage().View();
  bool sawWaiting = false;
  WindowTicks ticks([&] { sawWaiting = sawWaiting || view.GetWaiting().find("Reading the handheld") != std::string::npos; });
  ticks.Start();
  ASSERT_TRUE(m_console->StartConnectionWatcher());
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 3; }));
  ASSERT_TRUE(m_console->IsWaitingOnHandheld()) << "the docking's read is over already";
  m_console->SyncButton()->click();
  EXPECT_FALSE(m_console->SyncButton()->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return m_console->StopButton()->isEnabled() || !m_console->IsWaitingOnHandheld(); }));
  EXPECT_TRUE(m_console->StopButton()->isEnabled() && m_console->IsWaitingOnHandheld())
      << "Stop was not offered while the start waited for the read";
  ASSERT_TRUE(PumpUntil([&] { return m_console->JobsOutstanding() > 0; }, std::chrono::seconds(60)));
  m_console->StopButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning() && !m_console->IsWaitingOnHandheld(); }));
  ticks.Stop();
  EXPECT_TRUE(sawWaiting) << "the window never said what it waited for";
  EXPECT_LT(ticks.Longest().count(), 1000)
      << "the window did not answer for " << ticks.Longest().count() << " ms of its own ("
      << ticks.LongestInAll().count() << " ms with its waits for a processor)";
  EXPECT_EQ(m_console->Session().m_strLastDeviceId, device);
  EXPECT_TRUE(ShowsAStopByThePerson(view));
}

// Sync on a handheld that answers at once, pdaclient not yet logged in: the
// window answers throughout the start, within a tenth of a second, Stop on
// while it logs in. It froze 1.4 s to 3 s on a busy machine before Stop came
// on: the login's check of the password (a memory-hard hash, a large part of
// a second of processor time) ran on the window's thread, and so did the
// save of the settings (a hundred values, each on disk before the next).
TEST_F(ConsoleRunTest, TheWindowAnswersThroughoutTheStartOfARun) {
  InstallGroupware();
  OpenConnectedConsole(0, 0);
  ASSERT_FALSE(m_console->GroupwareSession().IsLoggedIn());
  bool stopOffered = false;
  WindowTicks ticks([&] {
    stopOffered = stopOffered || (m_console->StopButton()->isEnabled() && !m_console->GroupwareSession().IsLoggedIn());
  });
  std::chrono::milliseconds took{0};
  bool began = false;

  ASSERT_TRUE(ticks.PressAndRunUntil([&] { m_console->SyncButton()->click(); },
                                     [&] {
                                       began = began || m_console->IsRunning();
                                       return began && (m_console->JobsOutstanding() > 0 || !m_console->IsRunning());
                                     },
                                     took));
  EXPECT_TRUE(m_console->IsRunning());
  EXPECT_TRUE(stopOffered) << "Stop was not offered while the start logged in";
  EXPECT_LT(ticks.Longest().count(), 100)
      << "the window did not answer for " << ticks.Longest().count() << " ms of its own ("
      << ticks.LongestInAll().count() << " ms with its waits for a processor)";
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::Completed);
}

// Stop clicked the moment the console offers it, before the start has
// logged in or opened the run's logs: the run is the person's stop in the
// window, the record and both logs, which end with the stopped line (the log
// ended after its settings header: the stop was taken inside the opening of
// the logs, which then did not count as open).
TEST_F(ConsoleRunTest, StopClickedTheMomentItIsOfferedLeavesLogsThatEndWithTheStop) {
  InstallGroupware();
  OpenConnectedConsole(0, 0);
  QPushButton* stop = m_console->StopButton();
  bool clicked = false;
  // The first tick of the window's loop that finds Stop offered clicks it.
  WindowTicks ticks([&] {
    if (clicked || !stop->isEnabled()) return;
    clicked = true;
    stop->click();
  });
  std::chrono::milliseconds took{0};
  ASSERT_TRUE(ticks.PressAndRunUntil([&] { m_console->SyncButton()->click(); },
                                     [&] { return clicked && !m_console->IsRunning(); }, took));
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  EXPECT_EQ(m_console->WorkerCount(), 0);
  EXPECT_TRUE(ShowsAStopByThePerson(m_console->StatusPage().View()));
  const SyncSession& session = m_console->Session();
  EXPECT_TRUE(LogsAStopByThePerson(platform::testing::ReadFile(Host(session.m_strLogFileNameGW))));
  EXPECT_TRUE(LogsAStopByThePerson(platform::testing::ReadFile(Host(session.m_strLogFileNameAB))));
}

// The start-up window closed while it says "Logging in to pdaclient...":
// it stands for the login, and its close gives the login up at whatever
// moment it comes, the password check among them. A Sync's start that waits
// for the login ends as the person's stop (no job posted), the console
// stays, and nothing of the login is left; a login a panel asked for ends
// with nothing logged in, and the next one goes through. The close only hid
// the window: the run went on to "Sync finished" (closed while the console
// connects, the console ends:
// TheConsoleOpenedOnAHandheldThatStopsAnsweringClosesAtOnce).
TEST_F(ConsoleRunTest, ClosingTheLoginsWindowGivesTheLoginUpAndStopsTheRunThatWaitsForIt) {
  InstallGroupware();
  OpenConnectedConsole(0, 0);
  ASSERT_FALSE(m_console->GroupwareSession().IsLoggedIn());
  CStartupProgressDlg& startup = *m_console->StartupWindow();
  int closes = 0;
  // The first tick of the window's loop that finds the login's window
  // showing closes it, as its close box does.
  WindowTicks ticks([&] {
    if (!startup.isVisible()) return;
    const QLabel* line = startup.GetDlgItemAs<QLabel>(126);
    if (line == nullptr || line->text().toStdString() != LoadAppString(361) + "...") return;
    ++closes;
    startup.close();
  });
  std::chrono::milliseconds took{0};
  ASSERT_TRUE(ticks.PressAndRunUntil([&] { m_console->SyncButton()->click(); },
                                     [&] { return closes > 0 && !m_console->IsRunning(); }, took));
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(startup.isVisible());
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  EXPECT_EQ(m_console->WorkerCount(), 0) << "a job was posted";
  EXPECT_TRUE(ShowsAStopByThePerson(m_console->StatusPage().View()));
  const std::string log = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_TRUE(LogsAStopByThePerson(log));
  EXPECT_EQ(log.find("Sync finished"), std::string::npos) << log;
  LastRun record;
  ASSERT_TRUE(ReadLastRun(record));
  EXPECT_TRUE(record.stoppedByPerson);
  EXPECT_FALSE(m_console->GroupwareSession().IsLoggedIn());
  EXPECT_EQ(m_console->Session().m_bLoggedIn, 0);
  EXPECT_TRUE(m_console->isVisible()) << "the console went with the login's window";

  // A login a panel asks for, its window closed the same way.
  closes = 0;
  ticks.Start();
  EXPECT_EQ(m_console->StartGroupwareSession(1), 0);
  ticks.Stop();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(m_console->GroupwareSession().IsLoggedIn());
  EXPECT_FALSE(m_console->GroupwareReady());
  EXPECT_TRUE(m_console->Session().m_folderList.empty());
  // Left alone, the next login goes through.
  EXPECT_EQ(m_console->StartGroupwareSession(1), 1);
  EXPECT_TRUE(m_console->GroupwareReady());
}

// A window that goes while its calls to the handheld wait for a handheld
// that never answers them: a call in flight, and a connection being made
// (the handheld takes it and its greeting and says nothing, as a frozen one
// does). Both end with the window (a connection being made was left to the
// connect's 30 s wait: the window's end waited for it).
TEST_F(ConsoleRunTest, AWindowsCallsToAHandheldThatNeverAnswersEndWithTheWindow) {
  CreateAndDock();
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--no-reply", "FindFirstFile"}));
  ConnectBinding();
  for (const bool connecting : {false, true}) {
    SCOPED_TRACE(connecting ? "a connection being made" : "a call in flight");
    std::unique_ptr<SilentHandheld> silent;
    if (connecting) {
      // The window's calls make a connection of their own.
      m_machines.Undock();
      delete g_pRapiBinding;
      g_pRapiBinding = new CRapiBinding();
      ASSERT_FALSE(g_pRapiBinding->LoadRapi());
      silent = std::make_unique<SilentHandheld>(m_machines.home());
      ASSERT_TRUE(silent->Listening());
    }
    CHandheldCalls calls;
    std::atomic<bool> began = false;
    calls.Run("Reading the handheld", [&began] {
      began = true;
      ClearDeviceWriteLeftovers("\\Program Files\\Varnholt\\pdaclient\\ofuser");
      return CHandheldCalls::Done();
    });
    ASSERT_TRUE(PumpUntil([&] { return connecting ? silent->Greetings() > 0 : began.load(); }));
    const auto closed = std::chrono::steady_clock::now();
    calls.End();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2)) << "the window's end waited on the handheld";
    EXPECT_FALSE(calls.Busy());
  }
}

// The console opened on a handheld that stops answering (it takes the
// connection and its greeting and says nothing) shows its start-up window
// saying it connects, and closing that window ends the console at once: its
// close only hid it, and the console could not be closed for the link's
// 30 s. (Closed while its run waits on a frozen handheld, the console ends at
// once too: TheConsoleClosedWhileItsRunWaitsOnAFrozenHandheldEndsAtOnce.)
TEST_F(ConsoleRunTest, TheConsoleOpenedOnAHandheldThatStopsAnsweringClosesAtOnce) {
  InstallGroupware();
  ASSERT_FALSE(RedockKnownHandheld(0, 0, {}).empty());
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
  m_machines.Undock();
  SilentHandheld silent(m_machines.home());
  ASSERT_TRUE(silent.Listening());
  platform::ProcessOptions options;
  options.endWithCaller = true;
  platform::ProcessId console = 0;
  ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/deskconsole", {}, options, console));
  const std::string title = "Zelvo Kestrovane";
  ASSERT_TRUE(PumpUntil([&] { return silent.Greetings() > 0 && platform::FindWindow("ConsoleStartup", title) != 0; },
                        std::chrono::seconds(60)));
  const auto closed = std::chrono::steady_clock::now();
  platform::PostMessage(platform::FindWindow("ConsoleStartup", title), platform::WM_CLOSE, 0, 0);
  DWORD code = 1;
  const bool ended = platform::WaitForProcess(console, 60000, &code) == platform::WAIT_OBJECT_0;
  if (!ended) platform::TerminateProcess(console);
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2)) << "the console lingered";
  EXPECT_EQ(code, 0u);
}

// The console program closed (its close box) while its run waits on a
// handheld that froze in the middle of the run: the program is gone within
// two seconds, where it waited the link's 30 s for the call in flight, and
// the run's logs and record say the person stopped it.
TEST_F(ConsoleRunTest, TheConsoleClosedWhileItsRunWaitsOnAFrozenHandheldEndsAtOnce) {
  InstallGroupware();
  ASSERT_FALSE(RedockKnownHandheld(0, 0, {}).empty());
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
  // The run stands once the handheld's files are in; the handheld freezes
  // there and the run goes on to wait for it.
  const HoldPoint hold(m_machines.root() + "/hold", "read-in");
  platform::ProcessOptions options;
  options.endWithCaller = true;
  platform::ProcessId console = 0;
  ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/deskconsole", {}, options, console));
  ASSERT_TRUE(PumpUntil([] { return platform::FindWindow("ConsoleDlg", "") != 0; }, std::chrono::seconds(60)));
  // The command the Sync button gives, once the button is on: a start given
  // before the window is ready for it does nothing (the button is off then),
  // so the command is given again until the run stands at its hold.
  ASSERT_TRUE(PumpUntil([&] {
    if (fs::exists(hold.file)) return true;
    platform::PostMessage(platform::FindWindow("ConsoleDlg", ""), platform::WM_COMMAND, ID_SYNC_START, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
  }, std::chrono::seconds(120)));
  m_machines.Freeze();
  fs::remove(hold.file);
  const auto closed = std::chrono::steady_clock::now();
  platform::PostMessage(platform::FindWindow("ConsoleDlg", ""), platform::WM_CLOSE, 0, 0);
  DWORD code = 1;
  const bool ended = platform::WaitForProcess(console, 60000, &code) == platform::WAIT_OBJECT_0;
  const auto took = std::chrono::steady_clock::now() - closed;
  if (!ended) platform::TerminateProcess(console);
  m_machines.Thaw();
  EXPECT_TRUE(ended);
  EXPECT_LT(took, std::chrono::seconds(2)) << "the console lingered";
  LastRun last;
  ASSERT_TRUE(ReadLastRun(last));
  EXPECT_TRUE(last.stoppedByPerson) << last.why;
  EXPECT_TRUE(LogsAStopByThePerson(platform::testing::ReadFile(Host(last.logFile)))) << last.logFile;
}

// The last line of a log that says an error, as the run said it (its time
// and indent taken off): the line that ends a run the handheld cut off;
// "" when there is none.
std::string lastErrorLine(const std::string& log) {
  const size_t at = log.rfind("Error: ");
  if (at == std::string::npos) return std::string();
  return log.substr(at, log.find("\r\n", at) - at);
}

// An automatic run (the agent started with /auto, as the tray monitor starts
// it) that a handheld which stops answering cuts off: its window is gone with
// the run, so the console opened afterwards says it, on the Status panel it
// opens on: the failure's mark and the engine's line, as the agent's rows
// had it.
TEST_F(ConsoleRunTest, AfterAFailedAutomaticRunTheConsoleOpensOnTheStatusPanelSayingWhy) {
  InstallGroupware();
  ASSERT_FALSE(RedockKnownHandheld(0, 3, {"--no-reply", "WriteFile"}).empty());
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
  platform::ProcessOptions options;
  options.environment = {std::string(platform::kLinkWaitVariable) + "=2000"};
  options.endWithCaller = true;
  platform::ProcessId agent = 0;
  ASSERT_TRUE(platform::StartProcess(m_machines.Bin("syncclient"), {"/auto"}, options, agent));
  DWORD status = 0;
  ASSERT_EQ(platform::WaitForProcess(agent, 180000, &status), platform::WAIT_OBJECT_0);
  EXPECT_EQ(status, 2u);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());

  ConnectBinding();
  MakeConsole();
  platform::PumpMessages();
  EXPECT_EQ(m_console->CurrentCommand(), ID_STATUS_PANEL);
  CStatusView& view = m_console->StatusPage().View();
  LastRun last;
  ASSERT_TRUE(ReadLastRun(last));
  const std::string mail = platform::testing::ReadFile(Host(last.logFile));
  const std::string why = lastErrorLine(mail);
  ASSERT_FALSE(why.empty()) << mail;
  EXPECT_TRUE(view.ShowsFailure());
  EXPECT_EQ(view.GetNote(), why);
  // The one line of the header holds what its width shows; its tip the whole.
  const QLabel* note = m_console->StatusPage().findChild<QLabel*>("c4004");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->toolTip().toStdString(), why);
  EXPECT_LE(note->fontMetrics().horizontalAdvance(note->text()), note->contentsRect().width());
  // The rows, empty of a run of this window's, show the last run as a row of
  // its own: when it ended, its whole line and the log that tells more.
  ASSERT_EQ(view.RowCount(), 1);
  EXPECT_EQ(view.RowText(0, 0), "Last synchronization");
  // Cut off, as the tray's notice says it.
  EXPECT_EQ(view.RowText(0, 1), "Cut off");
  const std::vector<std::string> lines = view.RowDetails(0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Ended " + last.when);
  EXPECT_EQ(lines[1], why);
  EXPECT_EQ(lines[2], "The synchronization log: " + last.logFile);
  // However narrow the list, the log's path wraps only after a folder.
  EXPECT_TRUE(WrapsThePathOnlyAfterAFolder(view.List()->topLevelItem(0)->child(2)->text(0), view.List()->font(),
                                           {300, 340, 380, 420, 460}));
  // No progress bar before a run shows one.
  EXPECT_FALSE(m_console->StatusPage().findChild<QWidget*>("c1011")->isVisible());
  savePicture(*m_console, "console-after-failed-automatic-run");

  // The next run's own rows take its place, and once it completes the
  // header no longer shows the failure.
  m_console->StartSync();
  ASSERT_TRUE(m_console->IsRunning()) << (Boxes().empty() ? "" : Boxes()[0]);
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  ASSERT_GT(view.RowCount(), 1);
  for (int row = 0; row < view.RowCount(); ++row) EXPECT_NE(view.RowText(row, 0), "Last synchronization");
  EXPECT_FALSE(view.ShowsFailure());
}

// A handheld of a later release, whose link refuses this desktop's: the
// console opened with it docked said "The handheld could not be reached.
// Check that it is docked", and Sync gave the engine a run that could not
// reach it. Now the box at the start says which side has which version and
// which to update, the header says the handheld is docked but not connected,
// and Sync is a run that fails saying so at once: the header's note, the last
// run's row with its log, the log and the record of the last run.
TEST_F(ConsoleRunTest, AHandheldOfALaterReleaseIsNamedAndTheSyncButtonFailsSayingWhichSideToUpdate) {
  InstallGroupware();
  const uint32_t ours = platform::link::kProtocolVersion;
  const std::string deviceId = RedockKnownHandheld(0, 3, {"--link-version", std::to_string(ours + 1)});
  ASSERT_FALSE(deviceId.empty());
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
  const std::string why = "Error: The handheld's docking link is version " + std::to_string(ours + 1) +
                          ", this desktop's " + std::to_string(ours) + ": update this desktop to the handheld's release.";

  // The console as its program opens it: the link bound and connected.
  m_console = std::make_unique<CConsoleDlg>(nullptr, true);
  SetMainWindow(m_console->GetNotifyWindow());
  m_console->SetEngineFolder(InstallEngine());
  m_console->InitWindow();
  m_console->resize(640, 440);
  m_console->show();
  ASSERT_EQ(Boxes(), std::vector<std::string>{why});
  ASSERT_TRUE(WatchConnection());
  m_console->ShowStatusPanel();
  platform::PumpMessages();
  const QLabel* state = m_console->StatusPage().findChild<QLabel*>("c4003");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->text().toStdString(), "Docked, not connected: another release");

  ASSERT_TRUE(m_console->SyncButton()->isEnabled());
  m_console->SyncButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return m_console->LastRunEnd() != CSyncDriver::RunEnd::None; }));
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::Failed);
  EXPECT_FALSE(m_console->IsRunning());
  EXPECT_EQ(m_console->WorkerCount(), 0) << "a run the link refused started no engine";
  EXPECT_TRUE(m_console->SyncButton()->isEnabled());
  EXPECT_FALSE(m_console->StopButton()->isEnabled()) << "Stop is offered with no run";
  CStatusView& view = m_console->StatusPage().View();
  EXPECT_TRUE(view.ShowsFailure());
  EXPECT_EQ(view.GetNote(), why);
  LastRun last;
  ASSERT_TRUE(ReadLastRun(last));
  EXPECT_EQ(last.end, LastRunEnd::Failed);
  EXPECT_EQ(last.why, why);
  EXPECT_EQ(last.deviceId, deviceId);
  ASSERT_FALSE(last.logFile.empty());
  EXPECT_NE(platform::testing::ReadFile(Host(last.logFile)).find(why), std::string::npos);
  ASSERT_EQ(view.RowCount(), 1);
  EXPECT_EQ(view.RowText(0, 0), "Last synchronization");
  EXPECT_EQ(view.RowText(0, 1), "Failed");
  EXPECT_EQ(view.RowDetails(0),
            (std::vector<std::string>{"Ended " + last.when, why, "The synchronization log: " + last.logFile}));
  savePicture(*m_console, "console-refused-link");
  EXPECT_EQ(Boxes().size(), 1u) << Boxes().back();
}

// A cable pulled while a run is under way: the Status panel keeps the run's
// rows and says under the row where the run stood that the run was cut off,
// the header shows the failure's mark and that line; docked again, the rows
// say the handheld is not synchronized since (once), until a run.
TEST_F(ConsoleRunTest, AnUndockThatCutsARunOffIsSaidInTheRowsAndSoIsTheDockingAfterIt) {
  InstallGroupware();
  OpenConnectedConsole(0, 3);
  if (HasFatalFailure()) return;
  // The run stands at its copy-back while the cable is pulled.
  const HoldPoint hold(m_machines.root() + "/hold", "copying-back");
  m_console->StartSync();
  ASSERT_TRUE(m_console->IsRunning()) << (Boxes().empty() ? "" : Boxes()[0]);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(hold.file); }));
  m_machines.Kill();
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 0; }));
  fs::remove(hold.file);
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  platform::PumpMessages();
  EXPECT_EQ(m_console->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  CStatusView& view = m_console->StatusPage().View();
  ASSERT_EQ(view.RowCount(), 3) << "the rows of the run that was cut off are gone";
  const std::string cutOff = "Synchronization cut off: the handheld was disconnected before the run ended";
  int said = -1;
  for (int row = 0; row < view.RowCount(); ++row) {
    const std::vector<std::string> lines = view.RowDetails(row);
    if (std::find(lines.begin(), lines.end(), cutOff) != lines.end()) said = row;
  }
  ASSERT_GE(said, 0) << ::testing::PrintToString(Rows());
  // In the word the tray's notice uses for it (it said "Failed").
  EXPECT_EQ(view.RowText(said, 1), "Cut off");
  EXPECT_TRUE(view.ShowsFailure());
  EXPECT_EQ(view.GetNote(), cutOff);

  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 3 && !m_console->IsWaitingOnHandheld(); }));
  platform::PumpMessages();
  const std::vector<std::string> lines = view.RowDetails(said);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), LoadAppString(kTextDockedAgainUnsynchronized)), 1)
      << ::testing::PrintToString(lines);
  savePicture(*m_console, "status-cut-off-and-docked-again");
}

// The run-once options are cleared exactly when the run carried them out,
// in the settings, in the profile and on their panels: a declined question
// keeps one for the next run. After each run the Search panel shows the
// time of the last synchronization.
TEST_F(ConsoleRunTest, RunOnceOptionsAreClearedWhenTheRunCarriedThemOut) {
  InstallGroupware();
  CreateAndDock();
  ConnectBinding();
  const std::string device = g_pRapiBinding->GetDeviceId();
  const std::string env = std::string(kSettingsRootKey) + "\\Pocket PC\\" + device + "\\Environment";
  StoreSettings(3, 0, device);
  RegWriteDword(env, "Unlink GW Records AB", 1, HKEY_CURRENT_USER);
  MakeConsole();
  ASSERT_TRUE(WatchConnection());
  auto stored = [&](const char* name) {
    DWORD value = 7;
    RegReadDword(env, name, &value, HKEY_CURRENT_USER);
    return value;
  };
  auto checked = [&](UINT panel, UINT box) {
    return m_console->Panel(panel)->GetDlgItemAs<QAbstractButton>(box)->isChecked();
  };
  auto run = [&] {
    m_console->StartSync();
    ASSERT_TRUE(m_console->IsRunning()) << (Boxes().empty() ? "" : Boxes().back());
    ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  };
  // The panels of both run-once kinds are open; the Search panel has no
  // synchronization to show yet.
  ASSERT_TRUE(m_console->SelectPanel(5076));
  ASSERT_TRUE(m_console->SelectPanel(5065));
  ASSERT_TRUE(m_console->SelectPanel(5063));
  EXPECT_EQ(m_console->Panel(5063)->GetDlgItemAs<QLabel>(1163)->text().toStdString(), LoadAppString(3066));
  EXPECT_TRUE(checked(5076, 1017));

  // The unlink question declined: nothing was unlinked, the option stays.
  AnswerBoxes(platform::IDNO);
  run();
  EXPECT_EQ(m_console->Session().m_bUnlinkGWRecordsAB, 1);
  EXPECT_EQ(stored("Unlink GW Records AB"), 1u);
  EXPECT_TRUE(checked(5076, 1017));
  // Confirmed: the records are unlinked, and the option goes everywhere.
  AnswerBoxes(platform::IDYES);
  run();
  EXPECT_EQ(m_console->Session().m_bUnlinkGWRecordsAB, 0);
  EXPECT_EQ(stored("Unlink GW Records AB"), 0u);
  EXPECT_FALSE(checked(5076, 1017));

  // The empty handheld mailbox, asked for on its panel, is made once.
  ASSERT_TRUE(m_console->SelectPanel(5061));
  m_console->Panel(5061)->GetDlgItemAs<QAbstractButton>(1012)->click();  // mail: both ways
  m_console->Panel(5065)->GetDlgItemAs<QAbstractButton>(1160)->click();
  ASSERT_TRUE(checked(5065, 1160));
  run();
  EXPECT_EQ(m_console->Session().m_bDeleteDBGW, 0);
  EXPECT_EQ(stored("Delete DB GW"), 0u);
  EXPECT_FALSE(checked(5065, 1160));
  // The next run synchronizes the mail again instead of deleting.
  run();
  const std::string mail = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_EQ(mail.find("Delete PDA Records"), std::string::npos) << mail;
  EXPECT_NE(mail.find("Put Device DBs Completed"), std::string::npos) << mail;
  // The Search panel shows when the last run ended.
  ASSERT_FALSE(m_console->Globals().m_strLastConnection.empty());
  EXPECT_EQ(m_console->Panel(5063)->GetDlgItemAs<QLabel>(1163)->text().toStdString(),
            m_console->Globals().m_strLastConnection);
  ASSERT_TRUE(m_console->SelectPanel(5063));
  savePicture(*m_console, "panel-search-after-runs");
}

// Sync is offered only while the connection watcher says the handheld is
// connected with its address known; without the link or the watcher neither
// button is. An undock empties the Status panel.
TEST_F(ConsoleRunTest, TheSyncAndStopButtonsAndTheStatusRowsFollowTheConnectionWatcher) {
  InstallGroupware();
  CreateAndDock();
  MakeConsole();
  auto buttons = [&] {
    return std::string(m_console->SyncButton()->isEnabled() ? "sync" : "-") + "/" +
           (m_console->StopButton()->isEnabled() ? "stop" : "-");
  };
  EXPECT_EQ(buttons(), "-/-");  // no link, no watcher
  ConnectBinding();
  m_console->UpdateSyncButtons();
  EXPECT_EQ(buttons(), "-/-");  // the link, no watcher
  ASSERT_TRUE(WatchConnection());
  EXPECT_EQ(buttons(), "sync/-");
  // A handheld gone empties the Status panel's rows.
  m_console->ShowStatusPanel();
  m_console->StatusPage().View().AddRunRows(m_console->Session());
  ASSERT_GT(m_console->StatusPage().RowCount(), 0);
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 0; }));
  platform::PumpMessages();
  EXPECT_EQ(buttons(), "-/-");
  EXPECT_EQ(m_console->StatusPage().RowCount(), 0);
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_console->ConnectionState() == 3 && !m_console->IsWaitingOnHandheld(); }));
  platform::PumpMessages();
  EXPECT_EQ(buttons(), "sync/-");
}

// The Sync button while the sync agent (a process of its own) is open: the
// console refuses with its message and starts nothing; once the agent has
// ended, the same button starts the run, which carries the mail through.
TEST_F(ConsoleRunTest, TheSyncButtonIsRefusedWhileTheAgentIsOpen) {
  InstallGroupware();
  CreateAndDock();
  ConnectBinding();
  StoreSettings(0, 3, g_pRapiBinding->GetDeviceId());
  MakeConsole();
  ASSERT_TRUE(WatchConnection());
  ASSERT_TRUE(m_console->SyncButton()->isEnabled());
  platform::ProcessId agent = 0;
  platform::ProcessOptions ending;
  ending.endWithCaller = true;
  ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/syncclient", {}, ending, agent));
  const bool opened =
      PumpUntil([] { return platform::FindWindow(std::string(), kAgentTitle) != 0; }, std::chrono::seconds(30));
  if (opened) {
    m_console->SyncButton()->click();
    platform::PumpMessages();
    EXPECT_FALSE(m_console->IsRunning());
    EXPECT_EQ(m_console->WorkerCount(), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], LoadAppString(1491));
    platform::PostMessage(platform::FindWindow(std::string(), kAgentTitle), platform::WM_QUIT, 0, 0);
  }
  DWORD code = 1;
  if (platform::WaitForProcess(agent, 30000, &code) != platform::WAIT_OBJECT_0) platform::TerminateProcess(agent);
  ASSERT_TRUE(opened);
  EXPECT_EQ(platform::FindWindow(std::string(), kAgentTitle), 0);
  m_console->SyncButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return m_console->IsRunning(); }, std::chrono::seconds(10)))
      << (Boxes().size() > 1 ? Boxes().back() : "");
  ASSERT_TRUE(PumpUntil([&] { return !m_console->IsRunning(); }));
  EXPECT_EQ(Boxes().size(), 1u);
  const std::string mail = platform::testing::ReadFile(Host(m_console->Session().m_strLogFileNameGW));
  EXPECT_NE(mail.find(" Sync finished\r\n"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("Error"), std::string::npos) << mail;
}

TEST_F(ConsoleRunTest, ARunThatWouldDoNothingIsRefused) {
  InstallGroupware();
  StoreSettings(3, 3);
  MakeConsole();
  m_console->StartSync();
  EXPECT_FALSE(m_console->IsRunning());
  EXPECT_EQ(m_console->WorkerCount(), 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            "A sync will not be performed as a result of options specified in the Mail and Calendar and Contacts "
            "Environment panels.");
}

TEST_F(ConsoleRunTest, AFailedLoginStartsNothing) {
  InstallGroupware();
  StoreSettings(0, 0);
  RegWritePassword(std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Environment", "Login Password",
                   "wrong", HKEY_CURRENT_USER);
  MakeConsole();
  m_console->StartSync();
  EXPECT_FALSE(m_console->IsRunning());
  EXPECT_EQ(m_console->WorkerCount(), 0);
  EXPECT_EQ(m_console->Session().m_bLoggedIn, 0);
}

// The progress messages as the worker relays them to the window.
TEST_F(ConsoleRunTest, ProgressMessagesChangeTheCurrentRowAndTheBar) {
  StoreSettings(0, 3);
  MakeConsole();
  m_console->ShowStatusPanel();
  COptionsStatusPage& page = m_console->StatusPage();
  page.AddEntry(new LogEntry(2, kLogStateWaiting));
  page.AddEntry(new LogEntry(3, kLogStateWaiting));
  const platform::HWND window = m_console->GetNotifyWindow();
  // Each message as the window shows it once the rows are refreshed.
  auto post = [&](platform::UINT message, platform::LPARAM value) {
    platform::PostMessage(window, message, 0, value);
    platform::PumpMessages();
    ASSERT_TRUE(PumpUntil([&] { return !page.View().IsRefreshPending(); }));
  };
  post(WM_SYNC_SET_TOTAL, 40);
  post(WM_SYNC_SET_DONE, 12);
  post(WM_SYNC_SET_STATE, kLogStateRunning);
  EXPECT_EQ(page.RowText(0, 1), "Running (12 of 40)");
  post(WM_SYNC_SET_STATE, kLogStateDone);
  EXPECT_EQ(page.RowText(0, 1), "Completed");
  // The step text's notice is sent, as the worker does.
  m_console->SharedBlock().SetStepText("Reading the handheld's folders");
  platform::SendMessage(window, WM_SYNC_STEP_TEXT, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !page.View().IsRefreshPending() && page.EntryAt(0)->m_nState == 0; }));
  EXPECT_EQ(page.RowText(0, 1), "Reading the handheld's folders");
  post(WM_SYNC_SET_DONE, 65535);
  post(WM_SYNC_INC_DONE, 0);
  EXPECT_EQ(page.GetCurrentEntry()->m_nDone, 0);
  post(WM_SYNC_SHOW_PROGRESS, 4);
  post(WM_SYNC_PROGRESS_STEP, 0);
  post(WM_SYNC_PROGRESS_STEP, 0);
  EXPECT_TRUE(page.Progress().isVisible());
  EXPECT_EQ(page.Progress().GetPos(), 2);
  post(WM_SYNC_NEXT_ENTRY, 0);
  post(WM_SYNC_SET_STATE, kLogStateRunning);
  post(WM_SYNC_SET_TOTAL, 40);
  post(WM_SYNC_SET_DONE, 12);
  EXPECT_EQ(page.RowText(1, 1), "Running (12 of 40)");
  savePicture(*m_console, "status-progress");
  post(WM_SYNC_SET_DONE, 0);
  post(WM_SYNC_SET_TOTAL, 7);
  EXPECT_EQ(page.RowText(1, 1), "Running (0 of 7)");
  post(WM_SYNC_SET_KIND, 9);
  EXPECT_EQ(page.RowText(1, 0), "Contacts");
  post(WM_SYNC_NEXT_ENTRY, 0);
  EXPECT_EQ(page.GetCurrentEntry(), nullptr);
  post(WM_SYNC_SET_STATE, kLogStateFailed);  // no row: nothing changes
  EXPECT_EQ(page.RowText(1, 1), "Running (0 of 7)");
  post(WM_SYNC_HIDE_PROGRESS, 0);
  EXPECT_FALSE(page.Progress().isVisible());
  EXPECT_EQ(page.Progress().GetPos(), 0);
}

// Stands for the worker at the end of one step: the engine's text goes into
// the shared block and the notice is sent, while the worker's earlier posted
// messages still wait in the window's queue.
class StepTextSender : public platform::MessageThread {
 public:
  StepTextSender(SharedSyncView& shared, platform::HWND window, std::string text)
      : m_shared(shared), m_window(window), m_text(std::move(text)) {}

 protected:
  bool InitInstance() override {
    m_shared.SetStepText(m_text);
    platform::SendMessage(m_window, WM_SYNC_STEP_TEXT, 0, 0);
    // The engine's next text overwrites the block once the notice returns.
    m_shared.SetStepText("Processing online contacts");
    return false;
  }

 private:
  SharedSyncView& m_shared;
  platform::HWND m_window;
  std::string m_text;
};

// The worker posts "done", "next row" and "running" and then sends the next
// step text. A sent message is handled before the posted ones still queued,
// so the text arrives while the finished row is still the current one; it
// belongs to the row after it and is shown there, behind the posted messages.
TEST_F(ConsoleRunTest, AStepTextSentBehindPostedMessagesGoesToTheRowTheyMakeCurrent) {
  StoreSettings(0, 3);
  MakeConsole();
  m_console->ShowStatusPanel();
  COptionsStatusPage& page = m_console->StatusPage();
  page.AddEntry(new LogEntry(8, kLogStateWaiting));
  page.AddEntry(new LogEntry(9, kLogStateWaiting));
  const platform::HWND window = m_console->GetNotifyWindow();
  platform::PostMessage(window, WM_SYNC_SET_STATE, 0, kLogStateRunning);
  platform::PostMessage(window, WM_SYNC_SET_STATE, 0, kLogStateDone);
  platform::PumpMessages();
  page.View().Flush();
  ASSERT_EQ(page.RowText(0, 1), LoadAppString(340));

  platform::PostMessage(window, WM_SYNC_NEXT_ENTRY, 0, 0);
  platform::PostMessage(window, WM_SYNC_SET_STATE, 0, kLogStateRunning);
  // Waiting for a thread delivers what it sends and leaves the posted
  // messages queued: the notice comes ahead of them, as in a busy window.
  StepTextSender sender(m_console->SharedBlock(), window, "Processing offline contacts");
  sender.start();
  ASSERT_TRUE(platform::WaitForThread(&sender, 10000));
  platform::PumpMessages();
  platform::PumpMessages();
  ASSERT_TRUE(PumpUntil([&] { return !page.View().IsRefreshPending(); }));

  EXPECT_EQ(page.RowText(0, 1), LoadAppString(340));
  EXPECT_EQ(page.RowText(1, 1), "Processing offline contacts");
  ASSERT_NE(page.GetCurrentEntry(), nullptr);
  EXPECT_EQ(page.GetCurrentEntry(), page.EntryAt(1));
  EXPECT_EQ(page.EntryAt(1)->m_nState, kLogStateStepText);
}

// Stands for a fast engine: posts the progress of a step over `records`
// records as quickly as it can, as the worker relays it.
class ProgressPoster : public platform::MessageThread {
 public:
  ProgressPoster(platform::HWND window, int records) : m_window(window), m_records(records) {}

 protected:
  bool InitInstance() override {
    platform::PostMessage(m_window, WM_SYNC_SET_STATE, 0, kLogStateRunning);
    platform::PostMessage(m_window, WM_SYNC_SET_TOTAL, 0, m_records);
    platform::PostMessage(m_window, WM_SYNC_SHOW_PROGRESS, 0, m_records);
    for (int i = 0; i < m_records; ++i) {
      platform::PostMessage(m_window, WM_SYNC_PROGRESS_STEP, 0, 0);
      platform::PostMessage(m_window, WM_SYNC_INC_DONE, 0, 0);
    }
    return false;
  }

 private:
  platform::HWND m_window;
  int m_records;
};

// How far down the stack the thread goes while messages are delivered to it:
// the span between the highest and the lowest stack address at which a
// message (an event of the user range) reaches its receiver.
class StackSpan : public QObject {
 public:
  StackSpan() { QCoreApplication::instance()->installEventFilter(this); }
  ~StackSpan() override { QCoreApplication::instance()->removeEventFilter(this); }
  uintptr_t Span() const { return m_highest > m_lowest ? m_highest - m_lowest : 0; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() >= QEvent::User) {
      const volatile char here = 0;
      const auto address = reinterpret_cast<uintptr_t>(&here);
      m_lowest = std::min(m_lowest, address);
      m_highest = std::max(m_highest, address);
    }
    return false;
  }

 private:
  uintptr_t m_lowest = UINTPTR_MAX;
  uintptr_t m_highest = 0;
};

// A fast engine posts progress messages far quicker than a window repaints.
// Each is handled on its own, not inside the handler of the one before (a
// handler that dispatched messages went one level deeper for each message
// queued meanwhile, until the stack ran out), and the rows and the bar are
// refreshed a few times, not once per message.
TEST_F(ConsoleRunTest, ProgressFasterThanTheWindowIsHandledMessageByMessageAndShownInAFewRefreshes) {
  StoreSettings(0, 3);
  MakeConsole();
  m_console->ShowStatusPanel();
  COptionsStatusPage& page = m_console->StatusPage();
  page.AddEntry(new LogEntry(2, kLogStateWaiting));
  constexpr int kRecords = 50000;
  const int refreshesBefore = page.View().RefreshCount();
  StackSpan stack;
  const auto start = std::chrono::steady_clock::now();
  ProgressPoster poster(m_console->GetNotifyWindow(), kRecords);
  poster.start();
  ASSERT_TRUE(PumpUntil([&] {
    return !poster.isRunning() && page.GetCurrentEntry()->m_nDone == kRecords && !page.View().IsRefreshPending();
  }));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(page.Progress().GetPos(), kRecords);
  EXPECT_EQ(page.RowText(0, 1), "Running (50000 of 50000)");
  // At most one refresh when the messages begin, one per interval while
  // they come, and the one that shows where they ended.
  const int refreshes = page.View().RefreshCount() - refreshesBefore;
  EXPECT_LE(refreshes, 2 + static_cast<int>(elapsed / CStatusView::kRefreshMs)) << refreshes;
  // Handled one after another, the messages need no more stack than one
  // does (nested, they took a kilobyte or more each).
  EXPECT_LT(stack.Span(), 64u * 1024) << stack.Span();
}

// Stands for the worker relaying one log line of the engine.
class LogLineSender : public platform::MessageThread {
 public:
  LogLineSender(platform::HWND window, const char* text) : m_window(window), m_text(text) {}

 protected:
  bool InitInstance() override {
    char* copy = new char[std::strlen(m_text) + 1];
    std::strcpy(copy, m_text);
    platform::SendMessage(m_window, WM_SYNC_LOG_LINE, SYNC_CHANNEL_MAIL, reinterpret_cast<platform::LPARAM>(copy));
    return false;
  }

 private:
  platform::HWND m_window;
  const char* m_text;
};

// The engine waits for each log line it sends. The line goes into the log
// and nothing else is done meanwhile: the progress messages posted before it
// wait for the window's own loop instead of being handled (and painted)
// while the engine waits.
TEST_F(ConsoleRunTest, ALogLineIsWrittenWithoutHandlingTheMessagesQueuedBeforeIt) {
  StoreSettings(0, 3);
  MakeConsole();
  m_console->ShowStatusPanel();
  COptionsStatusPage& page = m_console->StatusPage();
  page.AddEntry(new LogEntry(2, kLogStateWaiting));
  SyncSession& session = m_console->Session();
  session.m_bLogEnabledGW = 1;
  fs::create_directories(Host("C:\\Kv"));
  session.m_strLogFileNameGW = "C:\\Kv\\line-test.txt";
  const platform::HWND window = m_console->GetNotifyWindow();
  platform::PostMessage(window, WM_SYNC_SET_STATE, 0, kLogStateRunning);
  LogLineSender sender(window, "Get Device Messages");
  sender.start();
  ASSERT_TRUE(platform::WaitForThread(&sender, 10000));
  EXPECT_NE(platform::testing::ReadFile(Host("C:\\Kv\\line-test.txt")).find(" Get Device Messages\r\n"),
            std::string::npos);
  EXPECT_EQ(page.GetCurrentEntry()->m_nState, kLogStateWaiting);
  platform::PumpMessages();
  EXPECT_EQ(page.GetCurrentEntry()->m_nState, kLogStateRunning);
}

TEST_F(ConsoleRunTest, TheHandheldsCategoriesAreReadWhenItDocks) {
  CreateAndDock();
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"),
                    {"add-contact", m_machines.device(), "LastName=Lee", "FirstName=Ann", "Categories=Work, Golf"}),
            0);
  StoreSettings(0, 0);
  RegWriteDword(std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\Address Books", "Golf", 1,
                HKEY_CURRENT_USER);
  MakeConsole();
  EXPECT_EQ(m_console->Session().m_strLastDeviceId, "");
  // The handheld answers after the window was built.
  ConnectBinding();
  RegWriteDword(std::string(kSettingsRootKey) + "\\Pocket PC\\" + g_pRapiBinding->GetDeviceId() + "\\Address Books",
                "Golf", 1, HKEY_CURRENT_USER);
  platform::PostMessage(m_console->GetNotifyWindow(), WM_CONNECTION_STATE, 2, 0);
  ASSERT_TRUE(PumpUntil([&] { return m_console->Globals().m_deviceBooks && m_console->Globals().m_deviceBooks->size() >= 3; }, std::chrono::seconds(60)));
  // The profile is the handheld's own now, with its log folders.
  const SyncSession& session = m_console->Session();
  EXPECT_EQ(session.m_strLastDeviceId, g_pRapiBinding->GetDeviceId());
  EXPECT_NE(session.m_strProfileKey.find(session.m_strLastDeviceId), std::string::npos);
  EXPECT_NE(session.m_strLogFolderGW.find(session.m_strLastDeviceId), std::string::npos);
  const NamedSelectionMap& books = *m_console->Globals().m_deviceBooks;
  ASSERT_EQ(books.count("Golf"), 1u);
  EXPECT_EQ(books.at("Golf")->m_nFlag, 1);
  ASSERT_EQ(books.count("Work"), 1u);
  EXPECT_EQ(books.at("Work")->m_nFlag, 0);
  EXPECT_EQ(books.count("< No Category >"), 1u);
  EXPECT_FALSE(fs::exists(m_machines.DeviceHostPath("Temp/ZVGW{2}.DB")));
  EXPECT_TRUE(Boxes().empty());
}

// The Address Books panel, opened before the handheld's categories were
// read, shows them once they are: after a docking and after "Read
// Categories", with its buttons working and nothing of its placeholder row
// saved; the name the partnership gives the handheld reaches the Status and
// Connection panels at once.
TEST_F(ConsoleRunTest, CategoriesReadAfterTheAddressBooksPanelWasFilledReachIt) {
  InstallGroupware();
  CreateAndDock();
  ASSERT_EQ(RunTool(m_machines.Bin("devicehost"),
                    {"add-contact", m_machines.device(), "LastName=Lee", "FirstName=Ann", "Categories=Work"}),
            0);
  ConnectBinding();
  const std::string device = g_pRapiBinding->GetDeviceId();
  StoreSettings(0, 0, device);
  const std::string profile = std::string(kSettingsRootKey) + "\\Pocket PC\\" + device + "\\";
  // A console that saved its settings before knows the handheld.
  RegWriteString(kDeviceKey, "Last Device ID", device, HKEY_CURRENT_USER);
  MakeConsole();
  ASSERT_FALSE(m_console->Session().m_strDeviceName.empty()) << "the partnership names the handheld";
  ASSERT_TRUE(m_console->SelectPanel(5060));
  const auto* name = m_console->StatusPage().findChild<QLabel*>("c4002");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), m_console->Session().m_strDeviceName);
  ASSERT_EQ(m_console->StartGroupwareSession(1), 1);
  ASSERT_TRUE(m_console->SelectPanel(5077));
  ASSERT_TRUE(m_console->SelectPanel(5073));
  auto& books = static_cast<COptionsABAddressBooksPage&>(*m_console->Panel(5073));
  auto rows = [&] {
    std::vector<std::string> texts;
    for (int i = 0; i < books.List()->topLevelItemCount(); ++i) {
      texts.push_back(books.List()->topLevelItem(i)->text(0).toStdString());
    }
    return texts;
  };
  // No categories yet: the placeholder row alone, every button off.
  EXPECT_EQ(rows(), (std::vector<std::string>{LoadAppString(1477)}));
  EXPECT_FALSE(books.GetDlgItem(202)->isEnabled());

  // The handheld reports its connection: its categories are read.
  platform::PostMessage(m_console->GetNotifyWindow(), WM_CONNECTION_STATE, 2, 0);
  ASSERT_TRUE(PumpUntil([&] { return rows().size() >= 2; }, std::chrono::seconds(60)));
  const std::vector<std::string> read = rows();
  EXPECT_NE(std::find(read.begin(), read.end(), "Work"), read.end());
  EXPECT_NE(std::find(read.begin(), read.end(), "< No Category >"), read.end());
  EXPECT_EQ(std::find(read.begin(), read.end(), LoadAppString(1477)), read.end());
  EXPECT_TRUE(books.GetDlgItem(202)->isEnabled());
  EXPECT_TRUE(books.List()->isEnabled());
  savePicture(*m_console, "panel-address-books-after-docking");
  // The Connection panel shows the handheld's id.
  EXPECT_EQ(m_console->Panel(5077)->GetDlgItemAs<QLineEdit>(1058)->text().toStdString(), device);

  // Read again by its button, the rows stay one per category.
  books.ReadCategories();
  EXPECT_EQ(rows(), read);
  // Saved: a pair per category, nothing for the placeholder.
  m_console->WriteSettings();
  auto stored = [&](const std::string& name) {
    return RegReadString(profile + "Address Book Map", name, platform::TRUE, HKEY_CURRENT_USER).find(" Not Found ") ==
           std::string::npos;
  };
  EXPECT_FALSE(stored(LoadAppString(1477)));
  EXPECT_TRUE(stored("Work"));
  EXPECT_TRUE(stored("< No Category >"));
}

}  // namespace

namespace {

// The map lists checked against a real pdaclient: pairs whose book vanished
// are dropped and not counted, the link fields come to the system book once,
// and an Address Map entry is deleted only when pdaclient has no such entry.
TEST_F(ConsoleRunTest, MapListsAreCheckedAgainstPdaclient) {
  InstallGroupware();
  platform::gw::User jane;
  ASSERT_TRUE(m_po->FindUser("jdoe", jane));
  const int64_t work = m_po->AddBook(jane.id, "Work Book");
  platform::gw::Entry ann;
  ann.bookId = work;
  ann.displayName = "Ann Lee";
  ann.email = "ann@example.org";
  ASSERT_GT(m_po->AddEntry(ann), 0);
  StoreSettings(0, 0);
  const std::string profile = std::string(kSettingsRootKey) + "\\Pocket PC\\Default User\\";
  for (const char* book : {"Business", "Golf", "Home"}) RegWriteDword(profile + "Address Books", book, 1, HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Book Map", "Business", "Work Book", HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Book Map", "Golf", "Vanished Book", HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Map\\a", "Display Name", "Ann Lee", HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Map\\a", "pdaclient Address Book", "Work Book", HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Map\\b", "Display Name", "Nobody \"quoted\"", HKEY_CURRENT_USER);
  RegWriteString(profile + "Address Map\\b", "pdaclient Address Book", "Work Book", HKEY_CURRENT_USER);
  MakeConsole();
  ASSERT_EQ(m_console->StartGroupwareSession(0), 1);
  ASSERT_EQ(m_console->PrepareRunLists(), 0);

  const SyncSession& session = m_console->Session();
  std::vector<std::string> pairs;
  for (const auto& pair : session.m_addressBookMap) pairs.push_back(pair->m_strCategory + "=" + pair->m_strAddressBookName);
  EXPECT_EQ(pairs, (std::vector<std::string>{"Business=Work Book", "Home="}));
  EXPECT_EQ(session.m_nAddressBookMapCount, 1);

  bool systemChecked = false;
  for (const platform::gw::AddressBook& book : m_po->Books(jane.id)) {
    if (book.kind != 1) continue;
    std::vector<std::string> names;
    for (const auto& definition : m_po->FieldDefinitions(book.id)) names.push_back(definition.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PocketPC Record ID"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "PDA Revision Number"), 1);
    systemChecked = true;
    break;
  }
  EXPECT_TRUE(systemChecked);

  ASSERT_EQ(m_console->Globals().m_addressMap.size(), 1u);
  EXPECT_EQ(m_console->Globals().m_addressMap.front()->m_strDisplayName, "Ann Lee");
  EXPECT_TRUE(RegKeyExists(profile + "Address Map\\a", HKEY_CURRENT_USER));
  EXPECT_FALSE(RegKeyExists(profile + "Address Map\\b", HKEY_CURRENT_USER));
  // The field map is the default one, read back after saving.
  EXPECT_EQ(session.m_fieldMap.size(), 39u);
  m_console->WriteSettings();
  EXPECT_EQ(RegReadString(session.m_strProfileKey + "Address Book Field Map", "Last Name", 0, HKEY_CURRENT_USER),
            "Last Name");
}

TEST(ConsoleCommandLine, PathsWithBlanksStayOneArgument) {
  SyncSession settings;
  EXPECT_EQ(CConsoleDlg::BuildClientCommandLine(settings, nullptr), "");
  settings.m_strLoginCachingPath = "C:\\My Cache";
  settings.m_strLoginIPAddress = "10.0.0.1";
  settings.m_nLoginIPPort = 1677;
  settings.m_strLoginOther = "/la-jdoe ";
  EXPECT_EQ(CConsoleDlg::BuildClientCommandLine(settings, nullptr), "/pc-\"C:\\My Cache\" /ipa-10.0.0.1 /ipp-1677 /la-jdoe");
  settings.m_strLoginCachingPath = "C:\\a\"b";
  std::string error;
  EXPECT_EQ(CConsoleDlg::BuildClientCommandLine(settings, &error), "");
  EXPECT_FALSE(error.empty());
}

}  // namespace
