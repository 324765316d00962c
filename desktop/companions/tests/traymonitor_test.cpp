// traymonitor: the connection rules of its frame in this process (a table of
// settings and states), and the program itself over a docking handheld: the
// agent started with "/auto", the icon and menu following the connection,
// a second instance, and every way the program ends.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "console/last_run.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "device_fixture.h"
#include "main_frame.h"
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <filesystem>

#include <cstdio>
#include "platform/messagebox.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/resource_dialog.h"
#include "platform/resources.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "platform/window_directory.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

using namespace std::chrono_literals;

const std::string kPocketPc = std::string(kSettingsRootKey) + "\\Pocket PC";

void RegisterAgent(const std::string& hostProgram) {
  RegWriteString(std::string(kProgramRegistrationKey) + "\\Sync\\Exe Location", "",
                 platform::DesktopPathFromHost(hostProgram), platform::HKEY_LOCAL_MACHINE);
}

// Waits until every agent started so far with this record has written its
// line and ended (the monitor starts it through the shell, so it is nobody's
// child). A start has happened by the time the launch returns: what the
// record holds then is every start there was.
void WaitForAgentsToEnd(const std::string& agent, const std::string& record) {
  EXPECT_TRUE(platform::testing::WaitForProcessesToEnd(agent, "KV_ARGV_RECORD=" + record))
      << "an agent the monitor started is still running";
}

// Polls until the predicate holds for the file's content (or ~20 s pass).
bool WaitForContent(const std::string& path, const std::function<bool(const std::string&)>& holds,
                    std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (holds(platform::testing::ReadFile(path))) return true;
    std::this_thread::sleep_for(20ms);
  }
  return holds(platform::testing::ReadFile(path));
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(AutoSyncSettingsTest, MinutesAreClampedAndSwitchIsWhole) {
  struct Case {
    platform::DWORD stored;
    uint16_t minutes;
  } cases[] = {{0, 10}, {1, 5}, {4, 5}, {5, 5}, {10, 10}, {1440, 1440}, {1441, 1440}, {65541, 1440}, {0xFFFFFFFF, 1440}};
  for (const Case& c : cases) EXPECT_EQ(ClampAutoSyncMinutes(c.stored), c.minutes) << c.stored;

  auto hasNew = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return HasNewSwitch(static_cast<int>(argv.size()), argv.data());
  };
  EXPECT_TRUE(hasNew({"traymonitor", "/new"}));
  EXPECT_TRUE(hasNew({"traymonitor", "/x", "/NEW"}));
  EXPECT_FALSE(hasNew({"traymonitor"}));
  EXPECT_FALSE(hasNew({"traymonitor", "/newer"}));
  EXPECT_FALSE(hasNew({"traymonitor", "C:\\new\\x"}));
  EXPECT_FALSE(hasNew({"traymonitor", "/renew"}));
}

// A docking that came while an agent the monitor started still ran, decided
// once that agent has ended: by what the docking found, how the agent ended
// and whether the handheld is still docked.
TEST(PendingDockingTest, ADockingThatCameWhileAnAgentRanGetsItsOwnRunUnlessTheAgentRanIt) {
  using P = PendingDocking;
  const struct {
    P docking;
    platform::DWORD status;
    int state;
    bool run;
  } cases[] = {
      {P::None, 2, 2, false},             // no docking waited
      {P::AgentOpen, 2, 0, false},        // undocked since: the next docking brings its own
      {P::AgentEnding, 2, 1, false},      //   (listening is not docked)
      {P::AgentEnding, 0, 2, true},       // the agent was past taking it, whatever its run did
      {P::AgentEnding, 5, 3, true},       //   (address known is still docked)
      {P::AgentOpen, 0, 2, false},        // its run completed: it ran for that docking
      {P::AgentOpen, 5, 2, false},        //   with items left out
      {P::AgentOpen, 1, 2, true},         // failed
      {P::AgentOpen, 2, 2, true},         // cut off or stopped by the undock
      {P::AgentOpen, 3, 3, true},         // never ran
      {P::AgentOpen, kAgentStatusUnknown, 2, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DockingNeedsItsOwnRun(c.docking, c.status, c.state), c.run)
        << static_cast<int>(c.docking) << " " << c.status << " " << c.state;
  }
}

// The frame in this process, with the recorder registered as the agent.
class TrayFrameTest : public platform::testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    if (HasFatalFailure()) return;
    // The language library as the program loads it: from its folder, the
    // texts it asks for by number included.
    std::filesystem::create_directories(m_driveC + "/Tray");
    std::filesystem::create_symlink(platform::testing::BinDir() + "/traymonitorUS.rcc", m_driveC + "/Tray/traymonitorUS.rcc");
    m_language = LoadLanguageDll("C:\\Tray\\traymonitorUS.DLL");
    ASSERT_NE(m_language, nullptr);
    m_argv = m_base + "/argv.txt";
    ::setenv("KV_ARGV_RECORD", m_argv.c_str(), 1);
    RegisterAgent(m_agent);
    FirstConnectionFlag = 1;
  }
  void TearDown() override {
    SetMainWindow(0);
    m_frame.reset();
    FreeLanguageDll();
    ::unsetenv("KV_ARGV_RECORD");
    FirstConnectionFlag = 1;
    TempMachines::TearDown();
  }
  std::string PngPath(const std::string& name) {
    const char* dir = std::getenv("KV_PNG_DIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : m_base;
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
  }
  void MakeFrame(int syncType, int minutes = -1) {
    if (syncType >= 0) RegWriteDword(kPocketPc, "SyncType", static_cast<platform::DWORD>(syncType), platform::HKEY_CURRENT_USER);
    if (minutes >= 0) RegWriteDword(kPocketPc, "AutoSync", static_cast<platform::DWORD>(minutes), platform::HKEY_CURRENT_USER);
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->Create());
    SetMainWindow(m_frame->GetSafeHwnd());
  }
  void State(int state) { m_frame->OnConnectionState(static_cast<platform::WPARAM>(state)); }
  // The agent starts so far (each start appends one line), every one of
  // them ended.
  int Starts() {
    WaitForAgentsToEnd(m_agent, m_argv);
    return CountLines(platform::testing::ReadFile(m_argv));
  }

  platform::HMODULE m_language = nullptr;
  const std::string m_agent = platform::testing::BinDir() + "/companions_argv_recorder";
  std::string m_argv;
  std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(TrayFrameTest, DefaultsAndIconFollowTheStates) {
  MakeFrame(-1);
  EXPECT_EQ(m_frame->Minutes(), 10);
  EXPECT_EQ(m_frame->SyncType(), 0);
  EXPECT_TRUE(m_frame->HasWatcher());
  EXPECT_EQ(platform::FindWindow("", kAutoSyncTitle), m_frame->GetSafeHwnd());
  EXPECT_FALSE(m_frame->OnUpdateSyncNow());
  State(1);
  EXPECT_EQ(m_frame->Tray().IconResourceId(), IDI_NOT_CONNECTED);
  EXPECT_FALSE(m_frame->OnUpdateSyncNow());
  State(2);
  EXPECT_EQ(m_frame->Tray().IconResourceId(), IDI_CONNECTED);
  EXPECT_TRUE(m_frame->OnUpdateSyncNow());
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(platform::testing::ReadFile(m_argv), "companions_argv_recorder\t/auto\n");
  EXPECT_EQ(m_frame->TimerId(), IDT_AUTOSYNC);
  State(3);  // address known: the timer keeps running
  EXPECT_EQ(m_frame->Tray().IconResourceId(), IDI_CONNECTED);
  EXPECT_EQ(m_frame->TimerId(), IDT_AUTOSYNC);
  m_frame->OnTimer(IDT_AUTOSYNC);  // the tick synchronizes and sets the timer again
  EXPECT_EQ(Starts(), 2);
  EXPECT_EQ(m_frame->TimerId(), IDT_AUTOSYNC);
  State(0);
  EXPECT_EQ(m_frame->TimerId(), 0);
  EXPECT_EQ(m_frame->Tray().IconResourceId(), IDI_NOT_CONNECTED);
  // Clean-up: the window leaves the directory, the watcher and timer go.
  m_frame->Shutdown();
  EXPECT_TRUE(m_frame->Tray().IsRemoved());
  EXPECT_FALSE(m_frame->HasWatcher());
  EXPECT_EQ(platform::FindWindow("", kAutoSyncTitle), 0u);
}

TEST_F(TrayFrameTest, SyncTypesDecideWhatAConnectionStarts) {
  struct Case {
    int syncType;
    int firstFlag;      // 0: started with "/new"
    int startsAfterOne; // after the first state-2 notification
    int startsAfterTwo; // after a second one
    bool timer;
  } cases[] = {
      {0, 1, 1, 2, true}, {0, 0, 1, 2, true},   // "/new" changes nothing for type 0
      {1, 1, 1, 2, false}, {1, 0, 0, 1, false},  // type 1: "/new" skips the first connection
      {2, 1, 0, 0, false}, {7, 0, 0, 0, false},  // no automatic synchronization
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.syncType << " flag " << c.firstFlag);
    std::remove(m_argv.c_str());
    FirstConnectionFlag = c.firstFlag;
    MakeFrame(c.syncType);
    State(2);
    EXPECT_EQ(Starts(), c.startsAfterOne);
    EXPECT_EQ(m_frame->TimerId() != 0, c.timer);
    State(0);
    State(2);
    EXPECT_EQ(Starts(), c.startsAfterTwo);
    EXPECT_EQ(m_frame->Tray().IconResourceId(), IDI_CONNECTED);
    // The menu's command works while connected, whatever the type.
    if (c.syncType >= 2) {
      m_frame->WindowProc(platform::WM_COMMAND, ID_SYNC_NOW, 0);
      EXPECT_EQ(Starts(), 1);
    }
    m_frame.reset();
  }
}

TEST_F(TrayFrameTest, AnOpenAgentOrConsoleTakesTheRequest) {
  MakeFrame(1, 0);
  EXPECT_EQ(m_frame->Minutes(), 10);  // a stored 0 gives the default
  platform::Window agent;
  platform::RegisterTopLevelWindow(agent.GetSafeHwnd(), kAgentTitle, "AgentDlg");
  State(2);
  EXPECT_EQ(Starts(), 0);
  platform::UnregisterTopLevelWindow(agent.GetSafeHwnd());
  platform::Window console;
  platform::RegisterTopLevelWindow(console.GetSafeHwnd(), kConsoleTitle, "ConsoleDlg");
  m_frame->OnSyncNow();
  EXPECT_EQ(Starts(), 0);
  platform::UnregisterTopLevelWindow(console.GetSafeHwnd());
  m_frame->OnSyncNow();
  EXPECT_EQ(Starts(), 1);
}

TEST_F(TrayFrameTest, ATickDuringTheStartDoesNotStartASecondAgent) {
  MakeFrame(0, 3);
  EXPECT_EQ(m_frame->Minutes(), 5);
  State(1);
  // A tick and a menu command wait in the queue; the launch's message pump
  // delivers them while the first start runs.
  platform::PostMessage(m_frame->GetSafeHwnd(), platform::WM_TIMER, IDT_AUTOSYNC, 0);
  platform::PostMessage(m_frame->GetSafeHwnd(), platform::WM_COMMAND, ID_OPEN_AGENT, 0);
  State(2);
  // Whatever is still queued is delivered now: nothing starts a second one.
  platform::PumpMessages();
  EXPECT_EQ(Starts(), 1);
}

TEST_F(TrayFrameTest, LaunchFailuresAreShownOnlyWhenAsked) {
  std::vector<std::string> boxes;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    return platform::IDOK;
  });
  std::filesystem::create_directories(m_driveC + "/Tools");
  EXPECT_LE(LaunchProgram("C:\\Nowhere\\agent.exe", "", "/auto", false, false), 32);
  EXPECT_TRUE(boxes.empty());
  EXPECT_LE(LaunchProgram("C:\\Tools\\agent.exe", "", "", true, false), 32);
  EXPECT_LE(LaunchProgram("C:\\Nowhere\\agent.exe", "", "", true, false), 32);
  EXPECT_GT(LaunchProgram(platform::DesktopPathFromHost(platform::testing::BinDir() + "/companions_argv_recorder"), "",
                          "/x", true, false),
            32);
  platform::SetMessageBoxHook({});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Error: File not found\n\nC:\\Tools\\agent.exe");
  EXPECT_EQ(boxes[1], "Error: Path not found\n\nC:\\Nowhere\\agent.exe");
  EXPECT_EQ(Starts(), 1);
}

// How an agent the monitor started ended, as the icon shows it: nobody
// watches an automatic run and its window is gone when it ends, so a run
// that failed or did not run to its end is a notice, as one that left items
// out is, and the tip says so until the next run that ends; a completed run
// shows none and puts the tip back. (A failed run, a mail kept as a draft
// for its sender to check, used to show nothing anywhere.)
TEST_F(TrayFrameTest, TheAgentsEndIsTheIconsNoticeAndTip) {
  MakeFrame(2);
  CSystemTray& tray = m_frame->Tray();
  ASSERT_EQ(tray.Tip(), kAutoSyncTitle);
  const struct {
    platform::DWORD status;
    const char* title;  // none: no new notice
    const char* tip;
  } cases[] = {
      {1, "Synchronization failed", "Zelvo Kestrovane AutoSync - Synchronization failed"},
      {0, nullptr, "Zelvo Kestrovane AutoSync"},
      {2, "Synchronization cut off", "Zelvo Kestrovane AutoSync - Synchronization cut off"},
      {3, nullptr, "Zelvo Kestrovane AutoSync - Synchronization cut off"},  // never ran: as it was
      {5, "Synchronized, with items left out", "Zelvo Kestrovane AutoSync - Synchronized, with items left out"},
      {0, nullptr, "Zelvo Kestrovane AutoSync"},
  };
  int notices = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    m_frame->OnAgentEnded(4242, c.status);
    if (c.title != nullptr) {
      ++notices;
      EXPECT_EQ(tray.BalloonTitle(), c.title);
    }
    EXPECT_EQ(tray.BalloonCount(), notices);
    EXPECT_EQ(tray.Tip(), c.tip);
    EXPECT_LE(tray.Tip().size(), kTrayTipLimit);
  }
}

// The icon's notice as a person sees it (the notification area of this
// desktop has no pixels of its own): its title and text, the width of a
// notice. Saved to $KV_PNG_DIR (when set) under the name.
void SaveTrayNotice(const CSystemTray& tray, const std::string& name) {
  const char* folder = std::getenv("KV_PNG_DIR");
  if (folder == nullptr) return;
  QWidget notice;
  notice.setObjectName("notice");
  notice.setStyleSheet("#notice { background: #fffff0; border: 1px solid #808080; }");
  auto* layout = new QVBoxLayout(&notice);
  auto* heading = new QLabel(QString::fromStdString(tray.BalloonTitle()));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  auto* body = new QLabel(QString::fromStdString(tray.BalloonText()));
  body->setWordWrap(true);
  body->setFixedWidth(380);
  layout->addWidget(body);
  notice.adjustSize();
  std::filesystem::create_directories(folder);
  notice.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// The notice of a run that did not complete says why itself (the record the
// run left, console/last_run.h) and names the log: the agent's window that
// said it is gone with the run. A reason too long for the notice gives way;
// the log's name stays whole. Without a record the notice says where to look.
TEST_F(TrayFrameTest, TheNoticeOfARunThatDidNotCompleteSaysWhyAndNamesTheLog) {
  MakeFrame(2);
  CSystemTray& tray = m_frame->Tray();
  m_frame->OnAgentEnded(4242, 1);
  EXPECT_EQ(tray.BalloonText(), platform::LoadString(IDS_FAILED_TEXT));
  const std::string log = "C:\\Kv\\0A1B\\Logs Client\\ZVC16001.txt";
  const std::string longWhy = "Error: " + std::string(300, 'x');
  // What happened too long for the notice, with a cause: what happened
  // gives way, the cause stays whole.
  const std::string cause = "pdaclient refused them: database or disk is full";
  const std::string longHappened = "Error: " + std::string(300, 'h') + ": 3 changes (" + cause + ")";
  const struct {
    LastRunEnd end;
    std::string why;
    std::string logFile;
    platform::DWORD status;
    std::string notice;
  } cases[] = {
      {LastRunEnd::Failed, "Error: Unable to write the contacts", log, 1,
       "Error: Unable to write the contacts\nThe synchronization log:\n" + log},
      {LastRunEnd::NotFinished, "Synchronization cut off: the handheld was disconnected before the run ended", "", 2,
       "Synchronization cut off: the handheld was disconnected before the run ended"},
      {LastRunEnd::Failed, longWhy, log, 1,
       longWhy.substr(7, kBalloonTextLimit - 3 - 26 - log.size()) + "...\nThe synchronization log:\n" + log},
      {LastRunEnd::Failed, longHappened, log, 1,
       std::string(kBalloonTextLimit - 3 - 2 - cause.size() - 26 - log.size(), 'h') + "...: " + cause +
           "\nThe synchronization log:\n" + log},
  };
  // A refusal whose cause ends the line: the notice puts what happened and
  // the cause first and whole, and cuts the items named (the cause fell off
  // the end, with what to do).
  const std::string items = "the note \"Shopping list 1\" (changed on the handheld), the note \"Shopping list 2\" "
                            "(changed on the handheld), the note \"Shopping list 3\" (changed on the handheld) and 4 more";
  const std::string refusal = "Error: 7 changes made on the handheld did not reach pdaclient and are kept there for the "
                              "next synchronization: " + items + " (pdaclient refused them: database or disk is full)";
  const std::string longLog = "C:\\Kestrovane\\0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9\\Logs Client\\ZVC16001.txt";
  WriteLastRun(LastRun{LastRunEnd::Failed, refusal, longLog, "0A1B", "01/02/2024 10:00"});
  m_frame->OnAgentEnded(4242, 1);
  const std::string notice = tray.BalloonText();
  EXPECT_LE(notice.size(), kBalloonTextLimit);
  EXPECT_EQ(notice.rfind("7 changes made on the handheld did not reach pdaclient and are kept there for the next "
                         "synchronization: pdaclient refused them: database or disk is full\n",
                         0),
            0u)
      << notice;
  EXPECT_NE(notice.find("\nThe synchronization log:\n" + longLog), std::string::npos) << notice;
  // With a shorter log's name the items named take the room left.
  WriteLastRun(LastRun{LastRunEnd::Failed, refusal, log, "0A1B", "01/02/2024 10:00"});
  m_frame->OnAgentEnded(4242, 1);
  EXPECT_LE(tray.BalloonText().size(), kBalloonTextLimit);
  EXPECT_NE(tray.BalloonText().find("database or disk is full\nthe note \"Shopping list 1\""), std::string::npos)
      << tray.BalloonText();
  EXPECT_NE(tray.BalloonText().find("...\nThe synchronization log:\n" + log), std::string::npos) << tray.BalloonText();
  SaveTrayNotice(tray, "tray-notice-long-refusal");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why.substr(0, 40));
    WriteLastRun(LastRun{c.end, c.why, c.logFile, "0A1B", "01/02/2024 10:00"});
    m_frame->OnAgentEnded(4242, c.status);
    EXPECT_EQ(tray.BalloonText(), c.notice);
    EXPECT_LE(tray.BalloonText().size(), kBalloonTextLimit);
  }
}

TEST_F(TrayFrameTest, MenuFollowsTheConnectionWithTheThirdItemAsDefault) {
  MakeFrame(2);
  CSystemTray& tray = m_frame->Tray();
  const platform::UINT defaultCommand = tray.DefaultCommand();
  std::unique_ptr<QMenu> menu(tray.BuildPopupMenu());
  ASSERT_TRUE(menu);
  ASSERT_GE(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions().at(2)->data().toUInt(), defaultCommand);
  EXPECT_EQ(menu->defaultAction(), menu->actions().at(2));
  auto syncEnabled = [&] {
    std::unique_ptr<QMenu> m(tray.BuildPopupMenu());
    for (QAction* a : m->actions()) if (a->data().toUInt() == ID_SYNC_NOW) return a->isEnabled();
    ADD_FAILURE() << "no synchronize item";
    return false;
  };
  EXPECT_FALSE(syncEnabled());
  State(2);
  EXPECT_TRUE(syncEnabled());
  State(0);
  EXPECT_FALSE(syncEnabled());
  // A double click posts the default item's command; another icon id is
  // ignored.
  EXPECT_EQ(tray.OnTrayNotification(kTrayIconId + 1, WM_LBUTTONDBLCLK_EVENT), 0);
  EXPECT_EQ(tray.OnTrayNotification(kTrayIconId, WM_LBUTTONDBLCLK_EVENT), 1);
  // Pictures of the menu as a person sees it, connected and not, and of the
  // About box.
  auto save = [&](const std::string& name) {
    std::unique_ptr<QMenu> m(tray.BuildPopupMenu());
    m->adjustSize();
    m->grab().save(QString::fromStdString(PngPath(name)));
  };
  save("traymonitor-menu-not-connected.png");
  State(2);
  save("traymonitor-menu-connected.png");
  std::string release, language, memory, load;
  platform::SetDialogAnswerHook(200, [&](platform::ResourceDialog& about, int) {
    QApplication::processEvents();
    about.grab().save(QString::fromStdString(PngPath("traymonitor-about.png")));
    release = about.GetDlgItemAs<QLabel>(3001)->text().toStdString();
    language = about.GetDlgItemAs<QLabel>(3003)->text().toStdString();
    memory = about.GetDlgItemAs<QLabel>(4000)->text().toStdString();
    load = about.GetDlgItemAs<QLabel>(4001)->text().toStdString();
    about.PressButton(1);
  });
  m_frame->WindowProc(platform::WM_COMMAND, ID_APP_ABOUT, 0);
  platform::ClearDialogAnswerHooks();
  EXPECT_EQ(release.rfind("30-Jan-2006 (", 0), 0u) << release;
  EXPECT_EQ(language, "US");
  // The desktop's memory with its unit, in use what is not available, as
  // every window shows it.
  MemoryFigures now;
  ASSERT_TRUE(ReadMemoryFigures("KB", now));
  EXPECT_EQ(memory, now.total);
  ASSERT_EQ(load.substr(load.size() - 2), "% ");
  EXPECT_LE(std::abs(std::stoi(load) - std::stoi(now.load)), 2) << load << " against " << now.load;
  // A right click shows the menu; the item chosen goes to the target as a
  // command.
  struct Target : platform::Window {
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM) override {
      if (message == platform::WM_COMMAND) commands.push_back(static_cast<platform::UINT>(wParam));
      return 0;
    }
    std::vector<platform::UINT> commands;
  } target;
  CSystemTray clicked;
  ASSERT_TRUE(clicked.Create(target.GetSafeHwnd(), WM_TRAY_NOTIFY, "tip", QIcon(), kTrayIconId, platform::FALSE));
  // Looks in the menu's own loop until the menu is shown.
  QTimer choose;
  QObject::connect(&choose, &QTimer::timeout, [&choose] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) return;
    choose.stop();
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) {
      QApplication::postEvent(popup, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    }
  });
  choose.start(5);
  EXPECT_EQ(clicked.OnTrayNotification(kTrayIconId, WM_RBUTTONUP_EVENT), 1);
  platform::PumpMessages();
  EXPECT_EQ(target.commands, std::vector<platform::UINT>{ID_OPEN_AGENT});
  // A tip longer than the tray takes is cut.
  CSystemTray other;
  ASSERT_TRUE(other.Create(m_frame->GetSafeHwnd(), WM_TRAY_NOTIFY, std::string(300, 'x'), QIcon(), 7, platform::FALSE));
  EXPECT_EQ(other.Tip().size(), kTrayTipLimit);
}

// The program over a docking handheld.
class TrayMonitorProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_machines.CreateDevice());
    m_argv = m_machines.root() + "/argv.txt";
    m_record = m_machines.root() + "/tray.txt";
    RegisterAgent(m_agent);
  }
  void TearDown() override {
    for (platform::ProcessId pid : m_started) {
      if (platform::IsProcessAlive(pid)) platform::TerminateProcess(pid);
      platform::DWORD code = 0;
      platform::WaitForProcess(pid, 5000, &code);
    }
  }
  platform::ProcessId Start(const std::vector<std::string>& arguments, bool waitForIcon = true) {
    platform::ProcessOptions options;
    options.environment = {"KV_TRAY_RECORD=" + m_record, "KV_ARGV_RECORD=" + m_argv};
    options.endWithCaller = true;
    platform::ProcessId pid = 0;
    EXPECT_TRUE(platform::StartProcess(m_machines.Bin("traymonitor"), arguments, options, pid));
    m_started.push_back(pid);
    if (waitForIcon) {
      EXPECT_TRUE(WaitForContent(m_record, [](const std::string& t) { return Has(t, "present 1"); }));
      EXPECT_TRUE(WaitForContent(m_record, [](const std::string&) {
        return platform::FindWindow("", kAutoSyncTitle) != 0;
      }));
    }
    return pid;
  }
  // The agent's starts so far, every one of them ended.
  std::string AgentStarts() {
    WaitForAgentsToEnd(m_agent, m_argv);
    return platform::testing::ReadFile(m_argv);
  }
  bool WaitForIcon(platform::UINT icon) {
    return WaitForContent(m_record, [icon](const std::string& t) { return Has(t, "icon " + std::to_string(icon) + "\n"); });
  }
  // Waits for the program's end: its exit code, -1 when it keeps running.
  int WaitForEnd(platform::ProcessId pid) {
    platform::DWORD code = 0;
    if (platform::WaitForProcess(pid, 20000, &code) != platform::WAIT_OBJECT_0) return -1;
    return static_cast<int>(code);
  }
  void ExpectCleanEnd() {
    const std::string record = platform::testing::ReadFile(m_record);
    EXPECT_TRUE(Has(record, "present 0")) << record;
    EXPECT_EQ(platform::FindWindow("", kAutoSyncTitle), 0u);
  }

  DockedMachines m_machines;
  const std::string m_agent = m_machines.Bin("companions_argv_recorder");
  std::string m_argv, m_record;
  std::vector<platform::ProcessId> m_started;
};

TEST_F(TrayMonitorProgramTest, DockingStartsTheAgentAndQuitMessageEndsIt) {
  RegWriteDword(kPocketPc, "SyncType", 0, platform::HKEY_CURRENT_USER);
  const platform::ProcessId tray = Start({"/new"});
  // Registration of its own location.
  EXPECT_EQ(RegReadString(std::string(kProgramRegistrationKey) + "\\AutoSync\\Version", "", platform::FALSE,
                          platform::HKEY_LOCAL_MACHINE),
            "6.1");
  const std::string record = platform::testing::ReadFile(m_record);
  EXPECT_TRUE(Has(record, "tip Zelvo Kestrovane AutoSync\n")) << record;
  EXPECT_TRUE(Has(record, "item 3005 0 0")) << record;
  ASSERT_TRUE(m_machines.Dock());
  // The monitor shows the connection once it has started the agent.
  ASSERT_TRUE(WaitForIcon(IDI_CONNECTED));
  EXPECT_EQ(AgentStarts(), "companions_argv_recorder\t/auto\n");
  EXPECT_TRUE(Has(platform::testing::ReadFile(m_record), "item 3005 1 0"));
  m_machines.Undock();
  ASSERT_TRUE(WaitForIcon(IDI_NOT_CONNECTED));
  EXPECT_TRUE(Has(platform::testing::ReadFile(m_record), "item 3005 0 0"));
  // The console's way to end it: a quit message to the window by its title.
  const platform::HWND window = platform::FindWindow("", kAutoSyncTitle);
  ASSERT_NE(window, 0u);
  platform::PostMessage(window, platform::WM_QUIT, 0, 0);
  EXPECT_EQ(WaitForEnd(tray), 0);
  ExpectCleanEnd();
}

TEST_F(TrayMonitorProgramTest, NewSkipsTheFirstConnectionOfTypeOneAndCloseEndsIt) {
  RegWriteDword(kPocketPc, "SyncType", 1, platform::HKEY_CURRENT_USER);
  const platform::ProcessId tray = Start({"/new"});
  ASSERT_TRUE(m_machines.Dock());
  // The monitor shows the connection once it has decided about the agent.
  ASSERT_TRUE(WaitForIcon(IDI_CONNECTED));
  EXPECT_EQ(AgentStarts(), "");
  m_machines.Undock();
  ASSERT_TRUE(WaitForIcon(IDI_NOT_CONNECTED));
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(WaitForContent(m_argv, [](const std::string& t) { return !t.empty(); }));
  EXPECT_EQ(AgentStarts(), "companions_argv_recorder\t/auto\n");
  // A second start (the console starts it again with "/new") ends at once
  // and leaves the first one running.
  const platform::ProcessId second = Start({"/new"}, false);
  EXPECT_EQ(WaitForEnd(second), 0);
  EXPECT_TRUE(platform::IsProcessAlive(tray));
  platform::PostMessage(platform::FindWindow("", kAutoSyncTitle), platform::WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForEnd(tray), 0);
  ExpectCleanEnd();
}

TEST_F(TrayMonitorProgramTest, TypeOneWithoutNewSynchronizesAtOnceAndTheSessionEndEndsIt) {
  RegWriteDword(kPocketPc, "SyncType", 1, platform::HKEY_CURRENT_USER);
  const platform::ProcessId tray = Start({});
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(WaitForIcon(IDI_CONNECTED));
  EXPECT_EQ(AgentStarts(), "companions_argv_recorder\t/auto\n");
  ::kill(tray, SIGTERM);
  EXPECT_EQ(WaitForEnd(tray), 0);
  ExpectCleanEnd();
  // The exit command of the menu's window ends a new instance as well.
  const platform::ProcessId again = Start({});
  platform::PostMessage(platform::FindWindow("", kAutoSyncTitle), platform::WM_COMMAND, ID_APP_EXIT, 0);
  EXPECT_EQ(WaitForEnd(again), 0);
  ExpectCleanEnd();
}

TEST_F(TrayMonitorProgramTest, LogOnStartsWhatTheRunValuesName) {
  // The console's registration: the Run value names the monitor; another
  // value names a program in a folder with a blank, with arguments.
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  RegWriteString(run, "Zelvo AutoSync", platform::DesktopPathFromHost(m_machines.Bin("traymonitor")),
                 platform::HKEY_CURRENT_USER);
  const std::string folder = m_machines.home() + "/drive_c/Program Files/Zelvo Tools";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(m_machines.Bin("companions_argv_recorder"), folder + "/recorder");
  RegWriteString(run, "Helper", "\"C:\\Program Files\\Zelvo Tools\\recorder.exe\" /a \"b c\"",
                 platform::HKEY_LOCAL_MACHINE);
  platform::ProcessOptions options;
  options.environment = {"KV_TRAY_RECORD=" + m_record, "KV_ARGV_RECORD=" + m_argv};
  platform::DWORD code = 99;
  ASSERT_TRUE(platform::RunProcess(m_machines.Bin("kvlogon"), {}, options, 20000, code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(WaitForContent(m_argv, [](const std::string& t) { return t == "recorder\t/a\tb c\n"; }))
      << platform::testing::ReadFile(m_argv);
  EXPECT_TRUE(WaitForContent(m_record, [](const std::string& t) { return Has(t, "present 1"); }));
  EXPECT_TRUE(WaitForContent(m_record, [](const std::string&) { return platform::FindWindow("", kAutoSyncTitle) != 0; }));
  platform::PostMessage(platform::FindWindow("", kAutoSyncTitle), platform::WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitForContent(m_record, [](const std::string& t) { return Has(t, "present 0"); }));
  // A value naming a program that does not exist is a failure of the tool.
  RegWriteString(run, "Gone", "C:\\Nowhere\\gone.exe", platform::HKEY_CURRENT_USER);
  RegRemoveValue(run, "Zelvo AutoSync", platform::HKEY_CURRENT_USER);
  ASSERT_TRUE(platform::RunProcess(m_machines.Bin("kvlogon"), {}, options, 20000, code));
  EXPECT_EQ(code, 1u);
}

TEST(ControlPanelProgramTest, ListsAppletsAndRefusesOtherLibraries) {
  platform::testing::ScopedMachines machines;
  const std::string bin = platform::testing::BinDir();
  platform::DWORD code = 99;
  ASSERT_TRUE(platform::RunProcess(bin + "/cplhost", {"--list", bin + "/configpanel.cpl"}, {}, 20000, code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(platform::RunProcess(bin + "/cplhost", {"--list", bin + "/traymonitorUS.rcc"}, {}, 20000, code));
  EXPECT_EQ(code, 1u);
  ASSERT_TRUE(platform::RunProcess(bin + "/cplhost", {"--list"}, {}, 20000, code));
  EXPECT_EQ(code, 2u);
}

}  // namespace
