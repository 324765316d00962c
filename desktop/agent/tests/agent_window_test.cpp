// The agent's window in this process: a manual run from the window, a stop,
// an undock in the middle of a run, the one-shot options, the placement,
// the unattended answers and the About box. The engine runs for real (the
// built syncengine.so, loaded by the window's sync worker) against a post
// office and a handheld served by devicehost.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QToolBar>
#include <QTimer>
#include <QTreeWidget>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "about_dlg.h"
#include "agent_app.h"
#include "agent_dlg.h"
#include "agent_fixture.h"
#include "console/last_run.h"
#include "console/settings_store.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/language.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "handheld_mail.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "platform/gwapi.h"
#include "platform/link_protocol.h"
#include "platform/messagebox.h"
#include "platform/process.h"
#include "platform/messages.h"
#include "platform/path.h"
#include "platform/rapi.h"
#include "platform/resource_dialog.h"
#include "platform/sqlite_database.h"
#include "platform/window_directory.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "syncengine/fault_points.h"
#include "stop_checks.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

// Collects the notes of the unattended answers.
class NoteWindow : public platform::Window {
 public:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM, platform::LPARAM lParam) override {
    if (message != WM_AGENT_UNATTENDED) return 0;
    std::unique_ptr<std::string> note(reinterpret_cast<std::string*>(lParam));
    notes.push_back(*note);
    return 1;
  }
  std::vector<std::string> notes;
};

class AgentWindowTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    if (HasFatalFailure()) return;
    // The agent's language library and the engine, as they lie beside the
    // program.
    const std::string folder = Host("C:\\Agent");
    fs::create_directories(folder);
    std::error_code ec;
    for (const char* file : {"syncclientUS.rcc", "syncengine.so", "syncengineUS.rcc"}) {
      fs::create_symlink(platform::testing::BinDir() + "/" + file, folder + "/" + file, ec);
    }
    ASSERT_NE(LoadLanguageDll("C:\\Agent\\syncclientUS.DLL"), nullptr);
    SetAgentLanguage("US");
    SetAgentAutoMode(false);
  }

  void TearDown() override {
    m_agent.reset();
    // An automatic run ends the program with a quit posted to the thread,
    // which would end every later loop of it: the next test's window needs
    // them. A quit still queued is taken off here, one met already forgotten.
    platform::PumpMessages();
    platform::ForgetQuitRequest();
    RemoveUnattendedAnswers();
    SetAgentAutoMode(false);
    FreeLanguageDll();
    AgentTest::TearDown();
  }

  void MakeAgent() {
    m_agent = std::make_unique<CAgentDlg>();
    m_agent->SetEngineFolder("C:\\Agent\\");
    m_agent->InitWindow();
    m_agent->resize(460, 360);
    m_agent->show();
    // The watcher starts (posted by the window to itself) and reports.
    ASSERT_TRUE(PumpUntil([&] { return m_agent->IsDeviceReady() != 0; }, std::chrono::seconds(20)));
    // The watcher's first report of a docked handheld, which starts the
    // docking's read (on a busy machine it may come after a look at the
    // reads, which would then find none yet and a read begin later).
    if (m_machines.IsDocked()) {
      ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(60)));
    }
    // What the docking reads of the handheld (off the window's thread).
    ReadTheDocking();
  }
  // Waits for the window's read of the docked handheld.
  void ReadTheDocking() {
    ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsWaitingOnHandheld(); }, std::chrono::seconds(60)));
  }

  // The menu bar's item of the command, as a person chooses it.
  QAction* MenuCommand(platform::UINT command) {
    auto* bar = m_agent->findChild<QMenuBar*>("c7036");
    if (bar == nullptr) return nullptr;
    for (QAction* top : bar->actions()) {
      if (top->menu() == nullptr) continue;
      for (QAction* item : top->menu()->actions()) {
        if (item->data().toUInt() == command) return item;
      }
    }
    return nullptr;
  }
  // The bottom of the header (control 4000) in the window.
  int HeaderBottom() {
    QWidget* header = m_agent->GetDlgItem(4000);
    return header == nullptr ? -1 : header->mapTo(m_agent.get(), QPoint(0, header->height())).y();
  }

  QAction* Tool(platform::UINT command) {
    for (QAction* action : m_agent->ToolBar()->actions()) {
      if (action->data().toUInt() == command) return action;
    }
    return nullptr;
  }

  std::unique_ptr<CAgentDlg> m_agent;
};

TEST_F(AgentWindowTest, AManualRunFromTheWindowFillsTheRowsAndBothLogsAndTheWindowStays) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  EXPECT_EQ(m_agent->Session().m_strLastDeviceId, m_deviceId);
  EXPECT_EQ(m_agent->Session().m_strDeviceName, "Test Pocket PC");
  ASSERT_NE(Tool(IDC_SYNC), nullptr);
  EXPECT_TRUE(Tool(IDC_SYNC)->isEnabled());
  EXPECT_FALSE(Tool(ID_AGENT_STOP)->isEnabled());
  EXPECT_EQ(Tool(IDC_SYNC)->toolTip().toStdString(), "Synchronize now");

  m_agent->StartSync();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->IsRunning(); }, std::chrono::seconds(20)))
      << (Boxes().empty() ? std::string("no box") : Boxes().back());
  EXPECT_FALSE(Tool(IDC_SYNC)->isEnabled());
  EXPECT_TRUE(Tool(ID_AGENT_STOP)->isEnabled());
  EXPECT_EQ(m_agent->WorkerCount(), 1);
  ASSERT_EQ(m_agent->View().RowCount(), 6);
  SavePicture(*m_agent, "agent-during-run");

  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(120)));
  EXPECT_EQ(m_agent->WorkerCount(), 0);
  // Every row ended done: no step text of a later step lands on a finished row.
  for (int row = 0; row < m_agent->View().RowCount(); ++row) {
    EXPECT_EQ(m_agent->View().RowText(row, 1), LoadAppString(340)) << row;
  }
  SavePicture(*m_agent, "agent-after-run");
  EXPECT_TRUE(m_agent->isVisible());
  EXPECT_TRUE(Tool(IDC_SYNC)->isEnabled());

  const std::string mail = NewestLog("Logs Client");
  const std::string contacts = NewestLog("Logs Contacts");
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    platform::testing::WriteFile(std::string(folder) + "/agent-mail-log.txt", mail);
    platform::testing::WriteFile(std::string(folder) + "/agent-contacts-log.txt", contacts);
  }
  for (const std::string* log : {&mail, &contacts}) {
    EXPECT_NE(log->find("ZELVO KESTROVANE LOG INFORMATION\r\n"), std::string::npos);
    EXPECT_NE(log->find("Language: US\r\n"), std::string::npos);
    EXPECT_EQ(log->find("File Version"), std::string::npos);
    EXPECT_NE(log->find(" Sync finished\r\n"), std::string::npos) << *log;
  }
  // Both mails and the appointment went to the handheld's database.
  EXPECT_NE(mail.find("Total Records: 3"), std::string::npos) << mail;
  EXPECT_FALSE(fs::is_empty(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser")));
  EXPECT_NE(contacts.find("Ann Lee"), std::string::npos) << contacts;
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

TEST_F(AgentWindowTest, AStopEndsTheRunAndKeepsTheOneShotOptionsItDidNotCarryOut) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  SetOption("Delete DB GW", 1);
  SetOption("Resync All GW AB", 1);
  MakeAgent();
  m_agent->StartSync();
  ASSERT_TRUE(m_agent->IsRunning());
  ASSERT_EQ(m_agent->View().RowCount(), 1);
  EXPECT_EQ(m_agent->View().RowText(0, 0), "Delete handheld mailbox");
  Tool(ID_AGENT_STOP)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }));
  EXPECT_EQ(m_agent->WorkerCount(), 0);
  EXPECT_EQ(m_agent->JobsOutstanding(), 0);
  EXPECT_NE(m_agent->SharedBlock().GetStopFlag(m_agent->SharedBlock().GetInstance()), 0u);
  // The contacts part was off: its resynchronization waits for a run that
  // does it. The delete ran or not, as far as the run got: the profile says
  // which, as the settings do.
  EXPECT_EQ(ReadOption("Resync All GW AB"), 1u);
  EXPECT_EQ(ReadOption("Delete DB GW"), static_cast<uint32_t>(m_agent->Session().m_bDeleteDBGW));
  EXPECT_NE(NewestLog("Logs Client").find("Synchronization stopped by the person before the run ended"),
            std::string::npos)
      << NewestLog("Logs Client");
  // Nothing else was written: the other options are as the console stored them.
  EXPECT_EQ(ReadOption("Sync Type AB"), 3u);
  EXPECT_EQ(ReadOption("Resync All PDA AB"), 0xFFFFFFFFu);
  EXPECT_TRUE(m_agent->isVisible());
}

// A handheld that answers every call just inside the link's wait (the wait
// shortened to 3 s, each request carried out 2.5 s after it came): Stop,
// pressed on the tool bar, ends the run well within that wait, whatever call
// the run waited for (the call is abandoned, as an undock abandons it); the
// window answers meanwhile and says "Stopping"; the logs and the rows say the
// person stopped it; and the next docking carries everything once.
TEST_F(AgentWindowTest, StopEndsARunOnASlowHandheldWithinTheLinksWaitAndTheWindowAnswersMeanwhile) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  MakeAgent();
  constexpr int kWaitMs = 3000;
  const platform::testing::ScopedVariable wait(platform::kLinkWaitVariable, std::to_string(kWaitMs).c_str());
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() == 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(m_machines.Dock({"--slow-reply", std::to_string(kWaitMs - 500)}));
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(20)));
  // The docking's read of the handheld, as slow as its every call.
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsWaitingOnHandheld(); }, std::chrono::seconds(120)));
  m_agent->StartSync();
  ASSERT_TRUE(m_agent->IsRunning());

  // The window's loop while the run stops, and whether it said "Stopping".
  bool saidStopping = false;
  WindowTicks ticks([&] {
    if (m_agent->IsStopping() && m_agent->View().GetNote() == LoadAppString(kTextStopping)) {
      saidStopping = true;
      EXPECT_FALSE(Tool(ID_AGENT_STOP)->isEnabled());
    }
  });
  std::chrono::milliseconds took{};
  ASSERT_TRUE(ticks.PressAndRunUntil([&] { Tool(ID_AGENT_STOP)->trigger(); }, [&] { return !m_agent->IsRunning(); }, took));
  EXPECT_LT(took.count(), kWaitMs / 2) << "the stop waited for the handheld";
  EXPECT_LT(ticks.Longest().count(), kWaitMs / 4)
      << "the window did not answer for " << ticks.Longest().count() << " ms of its own ("
      << ticks.LongestInAll().count() << " ms with its waits for a processor)";
  EXPECT_TRUE(saidStopping);
  EXPECT_EQ(m_agent->WorkerCount(), 0);
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  SavePicture(*m_agent, "agent-stopped-by-the-person");
  const std::string log = NewestLog("Logs Client");
  EXPECT_NE(log.find("Stopped by the person: the synchronization ended before its steps did"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Synchronization stopped by the person before the run ended"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  CStatusView& view = m_agent->View();
  EXPECT_TRUE(ShowsAStopByThePerson(view));
  EXPECT_TRUE(Tool(IDC_SYNC)->isEnabled());

  // Docked again as handhelds are, the next run carries everything once.
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() == 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(20)));
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->IsRunning(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(120)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Completed) << NewestLog("Logs Client");
  std::string listing;
  ASSERT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"mailbox", m_machines.device(), "10"},
                                            listing),
            0);
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "3 items, 1 appointment, 2 mail") << listing;
  EXPECT_EQ(view.GetNote(), "");
}

// Stop clicked at the first moment the window offers it (as the button
// turns on, before the start goes any further), on a handheld that answers at once and on one that answers every call 300 ms
// late: every time the run ends as the person's stop, its log and record say
// so and nothing else. Stop was turned on before the start cleared the stop
// flag: the click was lost (the run went to its end) or made a failure.
TEST_F(AgentWindowTest, StopClickedTheMomentItIsOfferedEndsTheRunAsStopped) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  for (const int slowMs : {0, 300}) {
    SCOPED_TRACE("a handheld answering " + std::to_string(slowMs) + " ms late");
    if (slowMs != 0) {
      m_machines.Undock();
      ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() == 0; }, std::chrono::seconds(20)));
      ASSERT_TRUE(m_machines.Dock({"--slow-reply", std::to_string(slowMs)}));
      ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(20)));
    }
    const size_t logsBefore = LogFiles("Logs Client").size();
    // The click the moment Stop turns on: before the start goes any further.
    QAction* stop = Tool(ID_AGENT_STOP);
    bool clicked = false;
    const QMetaObject::Connection watch = QObject::connect(stop, &QAction::changed, [&] {
      if (clicked || !stop->isEnabled()) return;
      clicked = true;
      stop->trigger();
    });
    Tool(IDC_SYNC)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return clicked && !m_agent->IsRunning(); }, std::chrono::seconds(60)));
    QObject::disconnect(watch);
    EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
    EXPECT_EQ(m_agent->WorkerCount(), 0);
    EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
    // The run's logs end with the stop, without an error or a finished run
    // before it (a stop before the start opened them opens them to say so).
    EXPECT_GT(LogFiles("Logs Client").size(), logsBefore);
    EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Client")));
    EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Contacts")));
    EXPECT_TRUE(Tool(IDC_SYNC)->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
  }
}

// The automatic agent's Stop at its first moment, before its connection
// watcher has reported the docking (the window's first moments; certain
// here: the handheld stops answering, not even a greeting, once the
// process's link to it stands, which the agent's start joins, so the watcher
// never hears it). It is the person's stop: the record, the window and the
// logs say so, and the agent ends at once. It was recorded as cut off by an
// undock, with no log (the stop took a watcher below "connected" for a
// handheld gone).
TEST_F(AgentWindowTest, AStopAtTheAutomaticStartsFirstMomentIsThePersonsBeforeTheWatcherHearsTheDocking) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  CRapiBinding standing;
  ASSERT_GE(standing.Connect(nullptr), 0);
  m_machines.Freeze();
  SetAgentAutoMode(true);
  const size_t logsBefore = LogFiles("Logs Client").size();
  m_agent = std::make_unique<CAgentDlg>();
  m_agent->SetEngineFolder("C:\\Agent\\");
  m_agent->InitWindow();
  m_agent->show();
  QAction* stop = Tool(ID_AGENT_STOP);
  int watcherState = -1;
  const QMetaObject::Connection watch = QObject::connect(stop, &QAction::changed, [&] {
    if (watcherState >= 0 || !stop->isEnabled()) return;
    watcherState = m_agent->View().GetConnectionState();
    stop->trigger();
  });
  ASSERT_TRUE(PumpUntil([&] { return watcherState >= 0 && !m_agent->IsRunning(); }, std::chrono::seconds(60)));
  QObject::disconnect(watch);
  EXPECT_LT(watcherState, 2) << "the watcher had reported the docking";
  EXPECT_EQ(m_agent->ExitCode(), 2);
  EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
  EXPECT_GT(LogFiles("Logs Client").size(), logsBefore);
  EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Client")));
  EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Contacts")));
  // The automatic agent ends with its run, at once.
  const auto ending = std::chrono::steady_clock::now();
  m_agent->DestroyWindow();
  m_agent.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(2));
}

// Opened on a handheld that stops answering (it takes the connection and its
// greeting and says nothing), the agent's window shows at once and says it
// connects to the handheld, and its close ends the wait at once (the agent
// showed no window for the link's 30 s, and could not be closed).
TEST_F(AgentWindowTest, TheWindowConnectingToAHandheldThatStopsAnsweringShowsSaysSoAndClosesAtOnce) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  m_machines.Undock();
  SilentHandheld silent(m_machines.home());
  ASSERT_TRUE(silent.Listening());
  m_agent = std::make_unique<CAgentDlg>();
  m_agent->SetEngineFolder("C:\\Agent\\");
  m_agent->InitWindow();
  m_agent->resize(460, 360);
  m_agent->show();
  // The person looks and closes it while it waits (the wait dispatches the
  // window's messages, a timer's among them).
  bool visible = false;
  std::string waiting;
  std::optional<std::chrono::steady_clock::time_point> closed;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (closed || silent.Greetings() == 0) return;
    visible = m_agent->isVisible();
    waiting = m_agent->View().GetWaiting();
    SavePicture(*m_agent, "agent-connecting");
    closed = std::chrono::steady_clock::now();
    m_agent->close();
  });
  look.start(10);
  ASSERT_TRUE(PumpUntil([&] { return closed && !m_agent->isVisible(); }, std::chrono::seconds(60)));
  look.stop();
  EXPECT_TRUE(visible);
  EXPECT_EQ(waiting, "Connecting to the handheld...");
  m_agent->DestroyWindow();
  m_agent.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - *closed, std::chrono::seconds(2)) << "the window waited on the handheld";
  EXPECT_TRUE(Boxes().empty()) << Boxes().front();
}

// An automatic run on a handheld that answers every call 150 ms late,
// stopped once its engine is under way: the window makes no call to the
// handheld beside the run, and the stopped run's logs hold no error. The
// engine's own watcher reports the docking to the window during every run,
// and the window read the handheld again beside the run: the stop cut that
// read's calls short, and its error box's unattended answer ("Answered
// without a user (OK): Error: Unable to read device contacts [A108]") went
// into the run's logs.
TEST_F(AgentWindowTest, AStoppedAutomaticRunLogsNoErrorOfACallBesideIt) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--slow-reply", "150"}));
  SetAgentAutoMode(true);
  bool calledBeside = false;
  WindowTicks ticks([&] {
    calledBeside = calledBeside || (m_agent && m_agent->IsRunning() && m_agent->IsWaitingOnHandheld());
  });
  ticks.Start();
  m_agent = std::make_unique<CAgentDlg>();
  m_agent->SetEngineFolder("C:\\Agent\\");
  m_agent->InitWindow();
  m_agent->show();
  bool pressed = false;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // In the merge: the engine's watcher has reported the docking to the
        // window by then.
        if (!pressed && m_agent->IsRunning() &&
            NewestLog("Logs Client").find("Get Device Messages") != std::string::npos) {
          pressed = true;
          Tool(ID_AGENT_STOP)->trigger();
        }
        return pressed && !m_agent->IsRunning();
      },
      std::chrono::seconds(120)));
  ticks.Stop();
  EXPECT_FALSE(calledBeside) << "the window called the handheld beside its run";
  EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Client")));
  EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Contacts")));
}

// Stop, and the cable pulled a moment later: the person's stop came first,
// and the run is recorded as theirs (it was recorded as cut off).
TEST_F(AgentWindowTest, AStopFollowedByAnUndockIsThePersonsStop) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--slow-reply", "100"}));
  MakeAgent();
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->JobsOutstanding() > 0; }, std::chrono::seconds(20)));
  Tool(ID_AGENT_STOP)->trigger();
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning() && m_agent->View().GetConnectionState() == 0; },
                        std::chrono::seconds(30)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
  const std::string log = NewestLog("Logs Client");
  EXPECT_NE(log.find("Synchronization stopped by the person before the run ended"), std::string::npos) << log;
  EXPECT_EQ(log.find("cut off"), std::string::npos) << log;
}

// A handheld that answers every call 300 ms late: the calls the window makes
// when it docks (its device id, its settings, its categories: about fifteen)
// run off the window's thread, so its loop never stalls a second (it froze
// 1.2 s and 3.3 s, minutes at a call just inside the link's wait). Sync
// pressed meanwhile waits for them, the window saying so, and Stop ends that
// wait at once as the person's stop; a Sync once they are read runs, and its
// Stop ends it too.
TEST_F(AgentWindowTest, TheWindowNeverWaitsOnTheHandheldAndStopEndsAStartThatWaitsForIt) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--slow-reply", "300"}));
  bool sawWaiting = false;
  std::unique_ptr<WindowTicks> ticks;
  const auto made = std::chrono::steady_clock::now();
  m_agent = std::make_unique<CAgentDlg>();
  EXPECT_LT(std::chrono::steady_clock::now() - made, std::chrono::seconds(1)) << "the window was made waiting on the handheld";
  m_agent->SetEngineFolder("C:\\Agent\\");
  m_agent->InitWindow();
  m_agent->resize(460, 360);
  m_agent->show();
  // Logged in to pdaclient first: what is measured is the handheld's part
  // (the login is the desktop's).
  ASSERT_EQ(m_agent->StartGroupwareSession(), 1);
  ticks = std::make_unique<WindowTicks>([&] {
    sawWaiting = sawWaiting || m_agent->View().GetWaiting().find("Reading the handheld") != std::string::npos;
  });
  ticks->Start();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->IsDeviceReady() != 0 && m_agent->View().GetConnectionState() >= 2; },
                        std::chrono::seconds(20)));
  ASSERT_TRUE(m_agent->IsWaitingOnHandheld()) << "the docking's read is over already";
  // Sync while the handheld is read: the run waits for it, Stop on.
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->IsRunning(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(Tool(ID_AGENT_STOP)->isEnabled());
  EXPECT_NE(m_agent->View().GetWaiting(), "");
  SavePicture(*m_agent, "agent-waiting-for-the-handheld");
  const auto pressed = std::chrono::steady_clock::now();
  Tool(ID_AGENT_STOP)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(1));
  EXPECT_EQ(m_agent->JobsOutstanding(), 0);
  EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
  // The read goes on to its end; a Sync then runs, and its Stop ends it.
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsWaitingOnHandheld(); }, std::chrono::seconds(60)));
  EXPECT_EQ(m_agent->Session().m_strLastDeviceId, m_deviceId);
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->JobsOutstanding() > 0; }, std::chrono::seconds(20)));
  Tool(ID_AGENT_STOP)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning() && !m_agent->IsWaitingOnHandheld(); }, std::chrono::seconds(30)));
  ticks->Stop();
  EXPECT_TRUE(sawWaiting) << "the window never said what it waited for";
  EXPECT_LT(ticks->Longest().count(), 1000)
      << "the window did not answer for " << ticks->Longest().count() << " ms of its own ("
      << ticks->LongestInAll().count() << " ms with its waits for a processor)";
  EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
}

// A run stopped at each of its parts (the copy-in, the merge, the copy-back,
// the contacts), on a handheld that answers every call 60 ms late (so the stop lands inside the step): its log says it was
// stopped and nothing else, no step's error (what the stop cut short), no
// finished run; and the stops leave no half-written file on the handheld once
// it docks again.
TEST_F(AgentWindowTest, ARunStoppedAtEachStepLogsTheStopAndNoError) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--slow-reply", "60"}));
  MakeAgent();
  const std::string ofuser = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser");
  const auto halfWritten = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ofuser, ec)) {
      if (entry.path().extension() == ".kvpart") return true;
    }
    return false;
  };
  // Where the person presses Stop: at a line of the log, or while a file
  // of the copy-back is being written.
  const std::vector<std::pair<std::string, std::function<bool()>>> moments = {
      {"the copy-in", [&] { return NewestLog("Logs Client").find("Device Database Directory") != std::string::npos; }},
      {"the merge", [&] { return NewestLog("Logs Client").find("Get Device Messages") != std::string::npos; }},
      {"the copy-back", [&] { return NewestLog("Logs Client").find("Put Device Messages") != std::string::npos; }},
      {"a file's write", halfWritten},
      {"the contacts", [&] { return NewestLog("Logs Contacts").find("Get Device Contacts") != std::string::npos; }},
  };
  for (const auto& [moment, reached] : moments) {
    SCOPED_TRACE("stopped at " + moment);
    const size_t logsBefore = LogFiles("Logs Client").size();
    Tool(IDC_SYNC)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return m_agent->IsRunning(); }, std::chrono::seconds(20)));
    bool pressed = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
          if (!pressed && LogFiles("Logs Client").size() > logsBefore && reached()) {
            pressed = true;
            Tool(ID_AGENT_STOP)->trigger();
          }
          return !m_agent->IsRunning();
        },
        std::chrono::seconds(120)));
    const std::string log = NewestLog("Logs Client") + NewestLog("Logs Contacts");
    if (!pressed) {
      // The run went through before the step's line came: no stop to look at.
      EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Completed) << log;
      continue;
    }
    EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff) << log;
    EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
    EXPECT_NE(log.find("Synchronization stopped by the person before the run ended"), std::string::npos) << log;
    for (const char* said : {"Error", "Sync finished", "cut off", "Failed"}) {
      EXPECT_EQ(log.find(said), std::string::npos) << "the log says \"" << said << "\":\n" << log;
    }
  }
  // What a write the stop cut short left is cleared over the next connection
  // the window makes, the next docking's read (none is made for it: the stop
  // shut the link).
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() == 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(20)));
  ReadTheDocking();
  EXPECT_FALSE(halfWritten()) << "a half-written file stays in " << ofuser;
}

// Stop while the run waits on a handheld that has stopped answering (its
// link process frozen once the run had read its files in): the run ends at
// once as the person's stop, and nothing more goes to the handheld. The
// clean-up of what a write the stop cut short may have left made a new
// connection to it, which waited the connect's wait (the window said it
// waited, and an automatic agent lingered until it ended); it rides the next
// connection the window makes, the next docking's read.
TEST_F(AgentWindowTest, AStopWhileTheHandheldStopsAnsweringEndsTheRunAndConnectsToNothing) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  const std::string hold = m_machines.root() + "/hold";
  const platform::testing::ScopedVariable at(kEngineHoldVariable, "read-in");
  const platform::testing::ScopedVariable where(kEngineHoldFileVariable, platform::DesktopPathFromHost(hold).c_str());
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(hold); }, std::chrono::seconds(60)));
  m_machines.Freeze();
  fs::remove(hold);
  const auto stopped = std::chrono::steady_clock::now();
  Tool(ID_AGENT_STOP)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2)) << "the stop waited on the handheld";
  EXPECT_FALSE(m_agent->IsWaitingOnHandheld()) << "a call to the handheld after the stop";
  EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
  EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Client")));
  // A write's leftover (as a stop cut short leaves one) goes with the next
  // docking's read.
  const std::string leftover =
      m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/Msg01.db.0a1b2c3d.kvpart");
  WriteHostFile(leftover, "half");
  m_machines.Thaw();
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() == 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(20)));
  ReadTheDocking();
  EXPECT_FALSE(HostFileExists(leftover));
}

// Whether a thread of this process other than the calling one sleeps (its
// current system call nanosleep or clock_nanosleep): during a run whose
// engine stands at a write into pdaclient, the engine's worker waiting for
// the post office's write lock (nothing else of the window's threads
// sleeps so: they wait in poll or on a futex).
bool AnotherThreadSleeps() {
  const std::string self = std::to_string(::syscall(SYS_gettid));
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    if (task.path().filename() == self) continue;
    long call = -1;
    std::istringstream(platform::testing::ReadFile(task.path().string() + "/syscall")) >> call;
    if (call == SYS_nanosleep || call == SYS_clock_nanosleep) return true;
  }
  return false;
}

// Another program holds pdaclient's write lock (a write transaction on the
// post office, from a connection of its own) while the run has a change of
// the handheld's to write there: the write waits for the lock, up to the post
// office's busy time (shortened here to 10 s, so that a stop that does not
// end the wait fails the test in 10 s, not 30). Stop, pressed once the
// engine waits, ends the run well within that time, as the person's stop
// with no error in its log (the run ended only when the lock was released,
// "Stopping the synchronization..." meanwhile); with the lock released the
// next run carries the change.
TEST_F(AgentWindowTest, StopEndsARunThatWaitsForPdaclientsWriteLock) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  MakeAgent();
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning() && m_agent->LastRunEnd() != CSyncDriver::RunEnd::None; },
                        std::chrono::seconds(120)));
  ASSERT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Completed) << NewestLog("Logs Client");
  // Jane reads the mails on the handheld.
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() == 0; }, std::chrono::seconds(20)));
  int read = 0;
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\"), 0);
    for (platform::DWORD entry = 0; entry < db.GetPrimaryIndex()->GetCount(); ++entry) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      if (db.GetPrimaryIndex()->IsTombstone(entry) != 0) continue;
      ASSERT_EQ(db.GetPrimaryIndex()->ReadItemAt(entry, &item, ITEM_IO_WHOLE), 0);
      if (item.m_dwKind != ITEM_KIND_MAIL) continue;
      item.m_dwStatus |= ITEM_STATUS_OPENED | ITEM_STATUS_READ;
      ASSERT_EQ(db.GetMessageStore()->Update(&item, item.m_dwPosition, ITEM_IO_HEAD), 0);
      ++read;
    }
    db.Close();
  }
  ASSERT_EQ(read, 2);
  const auto openedInPdaclient = [&] {
    namespace gw = platform::gw;
    gw::User jane;
    gw::Folder mailbox;
    if (!m_po->FindUser("jdoe", jane) || !m_po->FindSpecialFolder(jane.id, gw::FOLDER_MAILBOX, mailbox)) return -1;
    int opened = 0;
    for (const int64_t row : m_po->FolderItems(mailbox.id)) {
      opened += m_po->GetItemField(row, gw::ItemField::Opened) == gw::FieldValue(int64_t{1});
    }
    return opened;
  };
  ASSERT_EQ(openedInPdaclient(), 0);
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(20)));
  ReadTheDocking();

  constexpr int kBusyMs = 10000;
  const platform::testing::ScopedVariable busy(platform::sqlite::kBusyTimeoutVariable, std::to_string(kBusyMs).c_str());
  platform::sqlite::OpenError error;
  std::unique_ptr<platform::sqlite::Database> other =
      platform::sqlite::Database::Open(m_po->HostPath(), platform::sqlite::Create::No, error);
  ASSERT_NE(other, nullptr) << error.text;
  ASSERT_EQ(other->exec("BEGIN IMMEDIATE"), SQLITE_OK);
  const size_t logsBefore = LogFiles("Logs Client").size();
  Tool(IDC_SYNC)->trigger();
  // The engine at its write of the handheld's changes, waiting for the lock.
  ASSERT_TRUE(PumpUntil(
      [&] {
        return LogFiles("Logs Client").size() > logsBefore &&
               NewestLog("Logs Client").find("Update Device Messages") != std::string::npos && AnotherThreadSleeps();
      },
      std::chrono::seconds(60)))
      << NewestLog("Logs Client");
  ASSERT_TRUE(m_agent->IsRunning());
  bool saidStopping = false;
  WindowTicks ticks([&] {
    saidStopping = saidStopping || m_agent->View().GetNote() == LoadAppString(kTextStopping);
  });
  std::chrono::milliseconds took{};
  ASSERT_TRUE(ticks.PressAndRunUntil([&] { Tool(ID_AGENT_STOP)->trigger(); }, [&] { return !m_agent->IsRunning(); },
                                     took, std::chrono::seconds(60)));
  EXPECT_LT(took.count(), kBusyMs / 4) << "the stop waited for pdaclient's write lock";
  EXPECT_TRUE(saidStopping);
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  EXPECT_TRUE(ShowsAStopByThePerson(m_agent->View()));
  const std::string log = NewestLog("Logs Client");
  EXPECT_NE(log.find("Synchronization stopped by the person before the run ended"), std::string::npos) << log;
  for (const char* said : {"Error", "refused", "locked", "Sync finished", "cut off", "Failed"}) {
    EXPECT_EQ(log.find(said), std::string::npos) << "the log says \"" << said << "\":\n" << log;
  }
  SavePicture(*m_agent, "agent-stopped-waiting-for-pdaclient");
  EXPECT_EQ(openedInPdaclient(), 0);

  // The lock released, the next run carries the reads.
  ASSERT_EQ(other->exec("COMMIT"), SQLITE_OK);
  other.reset();
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->IsRunning(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(120)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Completed) << NewestLog("Logs Client");
  EXPECT_EQ(openedInPdaclient(), 2);
}

TEST_F(AgentWindowTest, AnUndockInTheMiddleOfARunStopsIt) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  m_agent->StartSync();
  ASSERT_TRUE(m_agent->IsRunning());
  m_machines.Kill();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(90)));
  EXPECT_EQ(m_agent->WorkerCount(), 0);
  // A row of the run did not end as done, and the logs say why.
  bool unfinished = false;
  for (int row = 0; row < m_agent->View().RowCount(); ++row) {
    unfinished = unfinished || m_agent->View().RowText(row, 1) != LoadAppString(340);
  }
  EXPECT_TRUE(unfinished);
  const std::string cutOff = "Synchronization cut off: the handheld was disconnected before the run ended";
  EXPECT_NE(NewestLog("Logs Client").find(cutOff), std::string::npos) << NewestLog("Logs Client");
  // Started by a person, the window stays, and says in its rows and its
  // header that the run was cut off.
  EXPECT_TRUE(m_agent->isVisible());
  EXPECT_FALSE(platform::IsQuitRequested());
  CStatusView& view = m_agent->View();
  int said = -1;
  for (int row = 0; row < view.RowCount(); ++row) {
    const std::vector<std::string> lines = view.RowDetails(row);
    if (std::find(lines.begin(), lines.end(), cutOff) != lines.end()) said = row;
  }
  ASSERT_GE(said, 0) << "no row says the run was cut off";
  // In the word the tray's notice uses for it.
  EXPECT_EQ(view.RowText(said, 1), "Cut off");
  EXPECT_TRUE(view.ShowsFailure());
  EXPECT_EQ(view.GetNote(), cutOff);
  // Docked again: "Connected", and the rows say the handheld is not
  // synchronized since (once, however often the docking is reported).
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return view.GetConnectionState() >= 2; }, std::chrono::seconds(20)));
  m_agent->OnConnectionState(2);
  const std::vector<std::string> lines = view.RowDetails(said);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), LoadAppString(kTextDockedAgainUnsynchronized)), 1)
      << lines.back();
  // Every row stays in sight under those lines, also with a reason of three
  // (the last row, "Finish contacts", went under the list's edge).
  view.ShowFailure("Error: a first line of the reason\na second line of the reason\na third line of the reason");
  platform::PumpMessages();
  QTreeWidget* list = view.List();
  list->doItemsLayout();
  QTreeWidgetItem* last = list->topLevelItem(list->topLevelItemCount() - 1);
  const QRect shown = list->visualItemRect(last);
  const int bottom = list->viewport()->mapTo(m_agent.get(), shown.bottomLeft()).y();
  const int edge = list->viewport()->mapTo(m_agent.get(), QPoint(0, list->viewport()->height())).y();
  EXPECT_TRUE(shown.isValid() && shown.bottom() <= list->viewport()->height() && edge <= m_agent->height())
      << "the last row is under the list's edge: its bottom at " << bottom << ", the list's at " << edge
      << ", the window's at " << m_agent->height();
  SavePicture(*m_agent, "agent-cut-off-and-docked-again");
}

// The cable pulled and Stop given at the same moment: the window's watcher
// has heard the handheld go when the window takes the Stop, but the notice
// it posted to the window comes after the Stop in the window's queue. The
// run is cut off by the undock, not stopped by the person: a Stop is the
// person's unless the watcher heard the handheld go since the run's start
// (NoteDisconnectionHeard), and the stop flag the engine reads says so.
TEST_F(AgentWindowTest, AStopTakenAfterTheWatcherHeardTheHandheldGoIsTheUndocks) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  const std::string hold = m_machines.root() + "/hold";
  const platform::testing::ScopedVariable at(kEngineHoldVariable, "read-in");
  const platform::testing::ScopedVariable where(kEngineHoldFileVariable, platform::DesktopPathFromHost(hold).c_str());
  Tool(IDC_SYNC)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(hold); }, std::chrono::seconds(60)));
  // From here the window's thread handles nothing until the Stop is queued.
  m_machines.Undock();
  {
    // The watcher has queued its notice of the undock once it greets the
    // docking socket again.
    SilentHandheld silent(m_machines.home());
    ASSERT_TRUE(silent.Listening());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (silent.Greetings() == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(silent.Greetings(), 0) << "the window's watcher never looked again";
  }
  // The Stop, as the window's own commands and other programs give it.
  ASSERT_TRUE(platform::PostMessage(m_agent->GetNotifyWindow(), platform::WM_COMMAND, ID_AGENT_STOP, 0));
  ASSERT_TRUE(PumpUntil([&] { return m_agent->IsStopping(); }));
  fs::remove(hold);
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(60)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  const std::string cutOff = "Synchronization cut off: the handheld was disconnected before the run ended";
  const std::string log = NewestLog("Logs Client");
  EXPECT_NE(log.find(cutOff), std::string::npos) << log;
  EXPECT_EQ(log.find("Stopped by the person"), std::string::npos) << log;
  LastRun record;
  ASSERT_TRUE(ReadLastRun(record));
  EXPECT_EQ(record.why, cutOff);
  EXPECT_FALSE(record.stoppedByPerson);
  EXPECT_FALSE(ShowsAStopByThePerson(m_agent->View()));
}

// A handheld that stops answering the copy-back's writes (the link's wait
// shortened to 2 s; the product waits 30): the rows do not end as if the run
// had gone through. The row that failed says so, and under it, in full, the
// engine's line that says why and what the next docking does.
TEST_F(AgentWindowTest, ARunTheHandheldStopsAnsweringSaysWhyUnderTheRowThatFailed) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--no-reply", "WriteFile"}));
  const platform::testing::ScopedVariable wait(platform::kLinkWaitVariable, "2000");
  MakeAgent();
  m_agent->StartSync();
  ASSERT_TRUE(m_agent->IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(120)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
  SavePicture(*m_agent, "agent-no-answer-rows");
  CStatusView& view = m_agent->View();
  const std::string why =
      "Error: The handheld stopped answering while the desktop was writing a file on the handheld (no reply within 2 "
      "seconds): the docking is cut off, and the next one carries what this one did not finish";
  int shown = -1;
  for (int row = 0; row < view.RowCount(); ++row) {
    if (!view.RowDetails(row).empty()) shown = row;
  }
  ASSERT_GE(shown, 0) << "no row says why the run failed";
  // Cut off, the word the tray's notice uses for it (it said "Failed").
  EXPECT_EQ(view.RowText(shown, 1), "Cut off");
  EXPECT_EQ(view.RowDetails(shown), std::vector<std::string>{why});
  // The line wraps within the list: it can be read whole.
  const QTreeWidgetItem* line = view.List()->topLevelItem(shown)->child(0);
  const QRect box = view.List()->visualItemRect(line);
  EXPECT_LE(box.right(), view.List()->viewport()->width());
  EXPECT_GE(box.height(), view.List()->fontMetrics().boundingRect(QRect(0, 0, box.width(), 10000), Qt::TextWordWrap,
                                                                   QString::fromStdString(why)).height());
  // With the rows hidden the header says it: the failure's mark where the
  // connection's check was, and the line in the note, whole in its tip.
  m_agent->OnToggleDetails();
  platform::PumpMessages();
  EXPECT_TRUE(view.ShowsFailure());
  EXPECT_EQ(view.GetNote(), why);
  const QLabel* note = m_agent->findChild<QLabel*>("c4004");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->toolTip().toStdString(), why);
  EXPECT_LE(note->fontMetrics().horizontalAdvance(note->text()), note->contentsRect().width());
  SavePicture(*m_agent, "agent-compact-after-failed-run");
  // A window opened afterwards says it too.
  m_agent->DestroyWindow();
  m_agent.reset();
  MakeAgent();
  EXPECT_TRUE(m_agent->View().ShowsFailure());
  EXPECT_EQ(m_agent->View().GetNote(), why);
  SavePicture(*m_agent, "agent-opened-after-failed-run");
}

// A handheld that stops answering (its link process frozen) the moment a run
// starts, as the run connects: the run's engine joins the window's
// connection; or, after a stop shut it, makes one of its own whose greeting
// is never answered; or the start waits for the docking's read, which the
// handheld leaves unanswered. Every time the run ends within the link's wait
// (here 4 s; the product's 30) of the freeze, as cut off by a handheld that
// stopped answering, its log naming what the desktop was doing, and no line
// says the handheld's mailbox could not be locked: the run after a docking's
// read waited the read's wait and then the connect's (60 s in all), and every
// run that met the frozen handheld at the lock logged "Unable to lock the
// handheld's mailbox database" twice above the cut-off line, as if another
// program held the mailbox.
TEST_F(AgentWindowTest, AHandheldThatFreezesAsTheRunConnectsCutsTheRunOffWithinTheLinksWait) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  constexpr int kWaitMs = 4000;
  const platform::testing::ScopedVariable wait(platform::kLinkWaitVariable, std::to_string(kWaitMs).c_str());
  enum class Moment { RunJoinsTheWindowsConnection, RunMakesItsConnection, StartWaitsForTheDockingsRead };
  for (const Moment moment :
       {Moment::RunJoinsTheWindowsConnection, Moment::RunMakesItsConnection, Moment::StartWaitsForTheDockingsRead}) {
    SCOPED_TRACE(moment == Moment::RunJoinsTheWindowsConnection ? "the run joins the window's connection"
                 : moment == Moment::RunMakesItsConnection      ? "the run makes its connection"
                                                                : "the start waits for the docking's read");
    m_machines.Undock();
    ASSERT_TRUE(m_machines.Dock());
    MakeAgent();
    ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsWaitingOnHandheld(); }));
    if (moment == Moment::RunMakesItsConnection) {
      // A run the person stopped once its job was under way: the stop shut
      // the link's connection.
      Tool(IDC_SYNC)->trigger();
      ASSERT_TRUE(PumpUntil([&] { return m_agent->JobsOutstanding() > 0; }));
      Tool(ID_AGENT_STOP)->trigger();
      ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }));
    }
    std::optional<std::chrono::steady_clock::time_point> frozen;
    QMetaObject::Connection watch;
    if (moment == Moment::StartWaitsForTheDockingsRead) {
      // The handheld freezes as it docks: the docking's read waits for it,
      // and the start of the run waits for the read.
      m_machines.Freeze();
      frozen = std::chrono::steady_clock::now();
      m_agent->ReadDeviceCategories();
      ASSERT_TRUE(m_agent->IsWaitingOnHandheld());
      m_agent->StartSync();
      ASSERT_TRUE(m_agent->IsRunning());
    } else {
      QAction* stop = Tool(ID_AGENT_STOP);
      watch = QObject::connect(stop, &QAction::changed, [&] {
        if (frozen || !stop->isEnabled()) return;
        frozen = std::chrono::steady_clock::now();
        m_machines.Freeze();
      });
    }
    if (moment != Moment::StartWaitsForTheDockingsRead) Tool(IDC_SYNC)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return frozen && !m_agent->IsRunning(); }, std::chrono::seconds(120)));
    const auto took = std::chrono::steady_clock::now() - *frozen;
    QObject::disconnect(watch);
    m_machines.Thaw();
    EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::CutOff);
    EXPECT_EQ(m_agent->ExitCode(), 2);
    const std::string log = NewestLog("Logs Client");
    // The wait of the call that met the freeze, as the log names it: the
    // link's wait, or for a remote invocation (the docking's read may be at
    // its category file when the handheld freezes, a read the watcher began
    // just before) the link's wait with the work it gives the handheld.
    int waitedSeconds = 0;
    if (const size_t at = log.find("(no reply within "); at != std::string::npos) {
      waitedSeconds = std::atoi(log.c_str() + at + std::strlen("(no reply within "));
    }
    EXPECT_TRUE(waitedSeconds == kWaitMs / 1000 || waitedSeconds == 2 * kWaitMs / 1000) << log;
    // That wait, and the moment the run's end takes (on a busy machine):
    // never the read's wait and then the connect's.
    EXPECT_LT(took, std::chrono::seconds(waitedSeconds) + std::chrono::milliseconds(2000))
        << "the run waited on the handheld";
    EXPECT_NE(log.find("Error: The handheld stopped answering while the desktop was "), std::string::npos) << log;
    EXPECT_NE(log.find("Synchronization cut off: the handheld stopped answering before the run ended"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Unable to lock"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sync finished"), std::string::npos) << log;
    LastRun record;
    ASSERT_TRUE(ReadLastRun(record));
    EXPECT_FALSE(record.stoppedByPerson);
    EXPECT_NE(record.why.find("The handheld stopped answering"), std::string::npos) << record.why;
    if (moment == Moment::StartWaitsForTheDockingsRead) {
      // The row where the run stood says it was cut off, and why.
      SavePicture(*m_agent, "agent-cut-off-at-the-dockings-read");
      EXPECT_EQ(m_agent->View().RowText(0, 1), "Cut off");
      EXPECT_EQ(m_agent->View().RowDetails(0), std::vector<std::string>{record.why});
      for (int row = 1; row < m_agent->View().RowCount(); ++row) {
        EXPECT_EQ(m_agent->View().RowText(row, 1), LoadAppString(LogStateText(kLogStateNotDone))) << "row " << row;
      }
    }
    // The window ends at once on the frozen handheld.
    m_machines.Freeze();
    const auto ending = std::chrono::steady_clock::now();
    m_agent->DestroyWindow();
    m_agent.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(2));
    m_machines.Thaw();
  }
}

// A mail Jane wrote on the handheld whose sending a killed docking began
// (its journal names the sending, not its end), and whose sent item she
// then deleted for good in pdaclient: the next docking cannot tell whether
// it went out, keeps it as a draft and fails, every step having gone
// through. The window must not read as a success: the mail part's last row
// says "Failed", and under it, whole, what the person must do.
TEST_F(AgentWindowTest, ARunThatKeepsAMailThatMayHaveGoneOutSaysFailedAndWhatToDo) {
  namespace gw = platform::gw;
  InstallGroupware("agent-office-bob", [](gw::PostOffice& po) {
    return po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe") != 0 &&
           po.AddUser("bsmith", "Bob Smith", "bob@example.org", "pw-bsmith") != 0;
  });
  CreateAndDock();
  StoreSettings(0, 3);
  MakeAgent();
  m_agent->StartSync();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(120)));
  ASSERT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Completed) << NewestLog("Logs Client");
  m_agent.reset();

  m_machines.Undock();
  const std::string subject = "Signed contract";
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\"), 0);
    ASSERT_EQ(AppendSentMailToBob(db, u"ZV.2FC: 1 :71", u"Signed contract"), 0);
    db.Close();
  }
  // The docking that sends it is killed once the mail has gone out, before
  // the journal says so.
  ASSERT_TRUE(m_machines.Dock());
  platform::ProcessOptions options;
  options.environment = {std::string(kEngineKillVariable) + "=before-made-line"};
  options.endWithCaller = true;
  platform::ProcessId pid = 0;
  ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/syncclient", {"/auto"}, options, pid));
  platform::DWORD code = 0;
  ASSERT_EQ(platform::WaitForProcess(pid, 180000, &code), platform::WAIT_OBJECT_0);
  ASSERT_NE(code, 0u);
  gw::User jane;
  gw::Folder sent;
  ASSERT_TRUE(m_po->FindUser("jdoe", jane));
  ASSERT_TRUE(m_po->FindSpecialFolder(jane.id, gw::FOLDER_SENT_ITEMS, sent));
  const std::vector<int64_t> sentItems = m_po->FolderItems(sent.id);
  ASSERT_EQ(sentItems.size(), 1u) << NewestLog("Logs Client");
  ASSERT_TRUE(m_po->DeleteItem(sentItems[0]));
  ASSERT_GE(m_po->EmptyTrash(jane.id), 1);

  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  MakeAgent();
  m_agent->StartSync();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(120)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Failed) << NewestLog("Logs Client");
  SavePicture(*m_agent, "agent-may-have-gone-out");
  CStatusView& view = m_agent->View();
  ASSERT_EQ(view.RowCount(), 3);
  EXPECT_EQ(view.RowText(1, 1), LoadAppString(340));
  EXPECT_EQ(view.RowText(2, 1), LoadAppString(4019));
  ASSERT_EQ(view.RowDetails(2).size(), 1u);
  const std::string why = view.RowDetails(2)[0];
  EXPECT_EQ(why, "Error: Not sent again: \"" + subject +
                     "\" may have gone out at a synchronization that was cut off, and pdaclient no longer shows "
                     "whether it did; it is kept as a draft: ask its recipients whether it arrived");
  const QRect box = view.List()->visualItemRect(view.List()->topLevelItem(2)->child(0));
  EXPECT_LE(box.right(), view.List()->viewport()->width());
  EXPECT_GE(box.height(), view.List()->fontMetrics().boundingRect(QRect(0, 0, box.width(), 10000), Qt::TextWordWrap,
                                                                   QString::fromStdString(why)).height());
}

TEST_F(AgentWindowTest, ARunThatWouldDoNothingIsRefusedAndTheWindowStaysInAutoMode) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(3, 3);
  SetAgentAutoMode(true);
  MakeAgent();
  // The run starts by itself, logs in and refuses; the refusal is answered
  // without a user and the window stays, saying why.
  ASSERT_TRUE(PumpUntil([&] { return m_agent->Session().m_bLoggedIn != 0; }, std::chrono::seconds(20)));
  PumpUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(m_agent->IsRunning());
  EXPECT_EQ(m_agent->WorkerCount(), 0);
  EXPECT_FALSE(platform::IsQuitRequested());
  EXPECT_TRUE(m_agent->isVisible());
  EXPECT_EQ(m_agent->AutoRunNotBegun(), 7094u);
  EXPECT_EQ(m_agent->View().GetNote(), LoadAppString(7094));
  EXPECT_EQ(m_agent->ExitCode(), 3);
}

// An automatic start whose login fails: the window stays and its header
// says why; the settings put right, the next docking the window's watcher
// sees runs the synchronization to its end.
TEST_F(AgentWindowTest, AnAutomaticStartThatDidNotRunSaysWhyAndRunsAtTheNextDocking) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  RegWritePassword(Environment(), "Login Password", "not Jane's", HKEY_CURRENT_USER);
  SetAgentAutoMode(true);
  MakeAgent();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->AutoRunNotBegun() != 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(m_agent->AutoRunNotBegun(), 7092u);
  const QLabel* note = m_agent->findChild<QLabel*>("c4004");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text().toStdString(), LoadAppString(7092));
  EXPECT_FALSE(m_agent->IsRunning());
  SavePicture(*m_agent, "agent-auto-not-run");
  m_agent->OnToggleDetails();
  platform::PumpMessages();
  SavePicture(*m_agent, "agent-auto-not-run-header");
  // Without the rows the window ends one border below the header, the
  // note inside it.
  EXPECT_EQ(m_agent->height(), HeaderBottom() + 1);
  EXPECT_LT(note->mapTo(m_agent.get(), QPoint(0, note->height())).y(), HeaderBottom() + 1);
  m_agent->OnToggleDetails();

  StoreSettings(0, 3);
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() == 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(PumpUntil([&] { return m_agent->LastRunEnd() != CSyncDriver::RunEnd::None && !m_agent->IsRunning(); },
                        std::chrono::seconds(180)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Completed);
  EXPECT_EQ(m_agent->AutoRunNotBegun(), 0u);
  EXPECT_EQ(note->text().toStdString(), "");
  EXPECT_EQ(m_agent->ExitCode(), 0);
  EXPECT_NE(NewestLog("Logs Client").find(" Sync finished\r\n"), std::string::npos) << NewestLog("Logs Client");
}

// A handheld of an earlier release, whose link refuses this desktop's: the
// window said "The handheld could not be reached. Check that it is docked"
// while it was docked, and Sync did nothing. Now the window says which side
// has which version and which to update when it opens, and a press of Sync
// is a run that fails saying so: the header (the failure's mark and the line,
// with the rows hidden too), the last run's row with its log, the log and the
// record of the last run, which the tray monitor's notice reads.
TEST_F(AgentWindowTest, AHandheldOfAnEarlierReleaseIsNamedAndItsSyncFailsSayingWhichSideToUpdate) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  m_machines.Undock();
  const uint32_t ours = platform::link::kProtocolVersion;
  ASSERT_TRUE(m_machines.Dock({"--link-version", std::to_string(ours - 1)}));
  const std::string why = "Error: The handheld's docking link is version " + std::to_string(ours - 1) +
                          ", this desktop's " + std::to_string(ours) +
                          ": update the handheld to this desktop's release.";
  m_agent = std::make_unique<CAgentDlg>();
  m_agent->SetEngineFolder("C:\\Agent\\");
  m_agent->InitWindow();
  m_agent->resize(460, 360);
  m_agent->show();
  // The window connects once it shows.
  ASSERT_TRUE(PumpUntil([&] { return !Boxes().empty(); }, std::chrono::seconds(20)));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes().back(), why);
  // The handheld is docked, and the watcher says so.
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() >= 2; }, std::chrono::seconds(20)));

  QAction* sync = Tool(IDC_SYNC);
  ASSERT_NE(sync, nullptr);
  sync->trigger();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->LastRunEnd() != CSyncDriver::RunEnd::None; }, std::chrono::seconds(20)));
  EXPECT_EQ(m_agent->LastRunEnd(), CSyncDriver::RunEnd::Failed);
  EXPECT_FALSE(m_agent->IsRunning());
  EXPECT_EQ(m_agent->WorkerCount(), 0) << "a run the link refused started no engine";
  EXPECT_EQ(m_agent->ExitCode(), 1);
  CStatusView& view = m_agent->View();
  EXPECT_TRUE(view.ShowsFailure());
  EXPECT_EQ(view.GetNote(), why);
  ASSERT_EQ(view.RowCount(), 1);
  EXPECT_EQ(view.RowText(0, 0), LoadAppString(7103));
  EXPECT_EQ(view.RowText(0, 1), LoadAppString(4019));
  const std::vector<std::string> details = view.RowDetails(0);
  EXPECT_NE(std::find(details.begin(), details.end(), why), details.end()) << ::testing::PrintToString(details);
  const std::vector<std::string> logs = LogFiles("Logs Client");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(platform::testing::ReadFile(logs[0]).find(why), std::string::npos) << platform::testing::ReadFile(logs[0]);
  const std::string log = "C:\\Kv\\" + m_deviceId + "\\Logs Client\\" + fs::path(logs[0]).filename().string();
  EXPECT_NE(std::find(details.begin(), details.end(), "The synchronization log: " + log), details.end())
      << ::testing::PrintToString(details);
  LastRun record;
  ASSERT_TRUE(ReadLastRun(record));
  EXPECT_EQ(record.end, LastRunEnd::Failed);
  EXPECT_EQ(record.why, why);
  EXPECT_EQ(record.logFile, log);
  SavePicture(*m_agent, "agent-refused-link");
  m_agent->OnToggleDetails();
  platform::PumpMessages();
  const QLabel* note = m_agent->findChild<QLabel*>("c4004");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->toolTip().toStdString(), why);
  SavePicture(*m_agent, "agent-refused-link-header");
  m_agent->OnToggleDetails();
  EXPECT_EQ(Boxes().size(), 1u) << Boxes().back();
  // Tools > Connection Settings says it too.
  QAction* settings = MenuCommand(ID_COMM_SETTINGS);
  ASSERT_NE(settings, nullptr);
  settings->trigger();
  platform::PumpMessages();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_NE(Boxes().back().find("a handheld is docked, but it refuses this desktop's link (the handheld's version " +
                                std::to_string(ours - 1) + ", this desktop's " + std::to_string(ours) + ")."),
            std::string::npos)
      << Boxes().back();
}

// With a pdaclient client of build 2500 or later the stored folders of the
// types 12 to 15 ("Sent Items" and its kin) reach the run.
TEST_F(AgentWindowTest, TheNewerFolderTypesReachTheRunWithARecentClient) {
  CreateAndDock();
  StoreSettings(0, 0);
  RegWriteString("SOFTWARE\\Varnholt\\pdaclient", "BuildNumber", "2600", platform::HKEY_LOCAL_MACHINE);
  const std::string folders = std::string(kSettingsRootKey) + "\\Pocket PC\\" + m_deviceId + "\\Folders\\F-SENT";
  RegWriteString(folders, "Folder ID", "F-SENT", HKEY_CURRENT_USER);
  RegWriteString(folders, "Name", "Sent Items", HKEY_CURRENT_USER);
  RegWriteDword(folders, "Type", 13, HKEY_CURRENT_USER);
  RegWriteDword(folders, "Selected", 1, HKEY_CURRENT_USER);
  m_agent = std::make_unique<CAgentDlg>();
  EXPECT_EQ(m_agent->Globals().m_folderMap.count("F-SENT"), 1u);
}

// At its first start (no placement stored) the window is wide enough for the
// engine's step texts in the Status column.
TEST_F(AgentWindowTest, AtItsFirstStartTheStatusColumnShowsAStepTextWhole) {
  CreateAndDock();
  StoreSettings(0, 0);
  m_agent = std::make_unique<CAgentDlg>();
  m_agent->InitWindow();
  m_agent->show();
  platform::PumpMessages();
  m_agent->View().AddRunRows(m_agent->Session());
  const std::string step = "Closing pdaclient on the handheld";
  m_agent->View().ApplyProgress(WM_SYNC_STEP_TEXT, 0, step);
  platform::PumpMessages();
  QTreeWidget* list = m_agent->View().List();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(m_agent->View().RowText(0, 1), step);
  EXPECT_GE(list->columnWidth(1), list->fontMetrics().horizontalAdvance(QString::fromStdString(step)) + 8);
  SavePicture(*m_agent, "agent-first-start-step-text");
}

// The states of a status row read in the agent as in the console, which
// shows the same rows ("Completed", not "Done" in one and "Completed" in the
// other).
TEST_F(AgentWindowTest, TheStatusRowsReadAsTheConsolesDo) {
  const unsigned states[] = {340, 352, 353, 354, 355, 362, 4019};
  std::vector<std::string> agent;
  for (const unsigned id : states) agent.push_back(LoadAppString(id));
  FreeLanguageDll();
  const std::string folder = Host("C:\\Console");
  fs::create_directories(folder);
  std::error_code ec;
  fs::create_symlink(platform::testing::BinDir() + "/consolelangUS.rcc", folder + "/consolelangUS.rcc", ec);
  ASSERT_NE(LoadLanguageDll("C:\\Console\\consolelangUS.DLL"), nullptr);
  for (size_t i = 0; i < agent.size(); ++i) EXPECT_EQ(agent[i], LoadAppString(states[i])) << states[i];
}

TEST_F(AgentWindowTest, ThePlacementIsRestoredAndSaved) {
  CreateAndDock();
  const std::string key = kAgentPlacementKey;
  RegWriteString(key, "AppSize", "0100 0050 0600 0400", HKEY_CURRENT_USER);
  RegWriteDword(key, "AppPosition", 0, HKEY_CURRENT_USER);
  m_agent = std::make_unique<CAgentDlg>();
  m_agent->InitWindow();
  // The stored place and width; without its rows the window is the header
  // alone (it shrinks to it and keeps to it).
  EXPECT_EQ(m_agent->geometry().topLeft(), QPoint(100, 50));
  EXPECT_EQ(m_agent->width(), 500);
  EXPECT_FALSE(m_agent->DetailsShown());
  EXPECT_TRUE(m_agent->View().List()->isHidden());
  EXPECT_EQ(m_agent->height(), HeaderBottom() + 1);
  EXPECT_LT(m_agent->height(), 200);
  EXPECT_EQ(m_agent->maximumHeight(), m_agent->height());
  m_agent->show();
  SavePicture(*m_agent, "agent-details-off");
  m_agent->OnToggleDetails();
  EXPECT_TRUE(m_agent->DetailsShown());
  EXPECT_GT(m_agent->height(), 200);
  m_agent->setGeometry(120, 60, 400, 300);
  m_agent->DestroyWindow();
  EXPECT_EQ(RegReadString(key, "AppSize", platform::FALSE, HKEY_CURRENT_USER), "0120 0060 0520 0360");
  platform::DWORD value = 7;
  ASSERT_TRUE(RegReadDword(key, "AppPosition", &value, HKEY_CURRENT_USER));
  EXPECT_EQ(value, 1u);
  ASSERT_TRUE(RegReadDword(key, "AppMinimized", &value, HKEY_CURRENT_USER));
  EXPECT_EQ(value, 0u);
}

// The answers of a run nobody watches: every question's declining answer,
// the engine's dialogs confirmed; each answer noted in the run's logs.
// An entry deleted at the desk, "Confirm Record Delete AB" set, and the
// person answers Cancel to the deletion question of a run started from the
// window. The run said "Error: Unable to compare the contacts", and the next
// automatic docking (the agent in /auto, nobody there, every deletion
// confirmed) deleted the contact the person had kept. The run now says the
// person's Cancel as such; the desktop notes the declined deletion before
// anything else, and an automatic docking leaves it for a person (its run
// completes, the contact stays); the next run a person answers takes it off.
TEST_F(AgentWindowTest, ACancelledDeletionQuestionIsSaidAsSuchAndNobodyButAPersonDeletesTheContactLater) {
  constexpr platform::UINT kConflictsTemplate = 12036;
  InstallGroupware();
  CreateAndDock();
  StoreSettings(3, 0);
  SetOption("Confirm Record Delete AB", 1);
  const auto handheldHasAnn = [&] {
    std::string listed;
    EXPECT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"contacts", m_machines.device()}, listed),
              0);
    return listed.find("ann@example.org") != std::string::npos;
  };
  const auto runFromTheWindow = [&] {
    MakeAgent();
    m_agent->StartSync();
    ASSERT_TRUE(PumpUntil([&] { return m_agent->IsRunning(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning(); }, std::chrono::seconds(120)));
  };
  runFromTheWindow();
  ASSERT_TRUE(handheldHasAnn()) << NewestLog("Logs Contacts");
  platform::gw::User jane;
  platform::gw::AddressBook friends;
  ASSERT_TRUE(m_po->FindUser("jdoe", jane) && m_po->FindBook(jane.id, "Friends", friends));
  for (const int64_t entry : m_po->BookEntries(friends.id)) ASSERT_TRUE(m_po->DeleteEntry(entry));

  // Cancel.
  int asked = 0;
  platform::SetDialogAnswerHook(kConflictsTemplate, [&](platform::ResourceDialog& dialog, int) {
    ++asked;
    dialog.PressButton(platform::IDCANCEL);
  });
  m_agent->StartSync();
  ASSERT_TRUE(PumpUntil([&] { return !m_agent->IsRunning() && asked > 0; }, std::chrono::seconds(120)));
  std::string log = NewestLog("Logs Contacts");
  EXPECT_NE(log.find("The deletion question was cancelled: the contacts wait for the next docking"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Unable to compare"), std::string::npos) << log;
  SavePicture(*m_agent, "agent-deletion-cancelled");
  EXPECT_TRUE(handheldHasAnn());
  m_agent->DestroyWindow();
  m_agent.reset();
  platform::ClearDialogAnswerHooks();

  // The next automatic docking: nobody there, the contact stays.
  platform::ProcessOptions options;
  options.endWithCaller = true;
  platform::ProcessId pid = 0;
  ASSERT_TRUE(platform::StartProcess(platform::testing::BinDir() + "/syncclient", {"/auto"}, options, pid));
  platform::DWORD code = 99;
  ASSERT_EQ(platform::WaitForProcess(pid, 180000, &code), platform::WAIT_OBJECT_0);
  log = NewestLog("Logs Contacts");
  EXPECT_EQ(code, 0u) << log;
  EXPECT_NE(log.find("Answered without a user (OK): contacts to delete: 0 from the handheld, 1 left for a person"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("a person declined its deletion at an earlier docking"), std::string::npos) << log;
  EXPECT_TRUE(handheldHasAnn()) << log;

  // A person confirms it: the contact goes.
  asked = 0;
  platform::SetDialogAnswerHook(kConflictsTemplate, [&](platform::ResourceDialog& dialog, int) {
    ++asked;
    dialog.PressButton(platform::IDOK);
  });
  runFromTheWindow();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(handheldHasAnn()) << NewestLog("Logs Contacts");
  platform::ClearDialogAnswerHooks();
}

TEST_F(AgentWindowTest, UnattendedAnswersDeclineQuestionsAndConfirmTheEnginesDialogs) {
  NoteWindow window;
  std::vector<std::string>& notes = window.notes;
  InstallUnattendedAnswers(window.GetSafeHwnd());
  EXPECT_TRUE(UnattendedAnswersInstalled());
  EXPECT_EQ(platform::MessageBox(platform::HWND{0}, std::string("Synchronize anyway?"), std::string("Agent"), platform::MB_YESNO), platform::IDNO);
  EXPECT_EQ(platform::MessageBox(platform::HWND{0}, std::string("Notice"), std::string("Agent"), platform::MB_OK), platform::IDOK);
  EXPECT_EQ(platform::MessageBox(platform::HWND{0}, std::string("Go on?"), std::string("Agent"), platform::MB_YESNOCANCEL), platform::IDCANCEL);
  platform::PumpMessages();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "Answered without a user (No): Synchronize anyway?");
  // A person's command ends the unattended mode and its answers.
  SetAgentAutoMode(true);
  SetAgentAutoMode(false);
  EXPECT_FALSE(UnattendedAnswersInstalled());
}

TEST(AgentSwitch, AutoIsFoundAsWrittenAnywhereInTheCommandLine) {
  EXPECT_TRUE(HasAutoSwitch("/auto"));
  EXPECT_TRUE(HasAutoSwitch("-x /automatic"));
  EXPECT_FALSE(HasAutoSwitch("/AUTO"));
  EXPECT_FALSE(HasAutoSwitch(""));
}

// Help > About: the box names release, version and language, and the
// desktop's memory as every window shows it (in use: what is not
// available); the command ends the unattended mode.
TEST_F(AgentWindowTest, TheAboutCommandShowsReleaseVersionLanguageAndMemory) {
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  SetAgentAutoMode(true);  // as after an automatic start
  SetAgentLanguage("FR");
  QAction* about = MenuCommand(ID_AGENT_ABOUT);
  ASSERT_NE(about, nullptr);
  std::string release, version, language, memory, load;
  int shown = 0;
  platform::SetDialogAnswerHook(CAboutDlg::kTemplateId, [&](platform::ResourceDialog& box, int) {
    ++shown;
    release = box.GetDlgItemAs<QLabel>(3021)->text().toStdString();
    version = box.GetDlgItemAs<QLabel>(3022)->text().toStdString();
    language = box.GetDlgItemAs<QLabel>(3023)->text().toStdString();
    memory = box.GetDlgItemAs<QLabel>(700)->text().toStdString();
    load = box.GetDlgItemAs<QLabel>(701)->text().toStdString();
    SavePicture(box, "agent-about");
    box.PressButton(platform::IDOK);
  });
  about->trigger();
  platform::ClearDialogAnswerHooks();
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(AgentAutoMode());
  EXPECT_EQ(version, "6.1");
  EXPECT_EQ(language, "FR");
  EXPECT_EQ(release.rfind("30-Jan-2006 (", 0), 0u) << release;
  MemoryFigures now;
  ASSERT_TRUE(ReadMemoryFigures("KB", now));
  EXPECT_EQ(memory, now.total);
  ASSERT_EQ(load.substr(load.size() - 2), "% ");
  EXPECT_LE(std::abs(std::stoi(load) - std::stoi(now.load)), 2) << load << " against " << now.load;
}

// View > Details off in a window a person made 480 x 300: the window ends
// just below its header at once (as the next start shows it), with no empty
// band above or below the header; on again, the rows come back. The menu
// item carries a check mark while the rows are shown, at every start too.
TEST_F(AgentWindowTest, DetailsOffFromTheMenuEndsTheWindowBelowItsHeaderAtOnce) {
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  m_agent->resize(480, 300);
  platform::PumpMessages();
  ASSERT_EQ(m_agent->height(), 300);
  QAction* details = MenuCommand(ID_AGENT_DETAILS);
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isCheckable());
  EXPECT_TRUE(details->isChecked());
  // The View menu as a person opens it, the mark beside Details.
  QMenu* view = nullptr;
  for (QAction* top : m_agent->findChild<QMenuBar*>("c7036")->actions()) {
    if (top->menu() != nullptr && top->menu()->actions().contains(details)) view = top->menu();
  }
  ASSERT_NE(view, nullptr);
  view->popup(m_agent->mapToGlobal(QPoint(40, 20)));
  platform::PumpMessages();
  SavePicture(*view, "agent-view-menu-details-checked");
  view->hide();
  details->trigger();
  platform::PumpMessages();
  EXPECT_FALSE(m_agent->DetailsShown());
  EXPECT_TRUE(m_agent->View().List()->isHidden());
  EXPECT_FALSE(details->isChecked());
  SavePicture(*m_agent, "agent-details-off-from-the-menu");
  const int header = HeaderBottom();
  ASSERT_GT(header, 0);
  // The window ends one border below the header.
  EXPECT_EQ(m_agent->height(), header + 1) << "header ends at " << header << ", the window at " << m_agent->height();
  const int shortHeight = m_agent->height();
  // The next start shows the same window.
  m_agent->DestroyWindow();
  m_agent.reset();
  m_agent = std::make_unique<CAgentDlg>();
  m_agent->InitWindow();
  m_agent->show();
  platform::PumpMessages();
  EXPECT_FALSE(m_agent->DetailsShown());
  EXPECT_EQ(m_agent->height(), shortHeight);
  EXPECT_EQ(m_agent->width(), 480);
  EXPECT_FALSE(MenuCommand(ID_AGENT_DETAILS)->isChecked());
  // On again: the rows are back below the header.
  MenuCommand(ID_AGENT_DETAILS)->trigger();
  platform::PumpMessages();
  EXPECT_TRUE(m_agent->DetailsShown());
  EXPECT_TRUE(MenuCommand(ID_AGENT_DETAILS)->isChecked());
  EXPECT_FALSE(m_agent->View().List()->isHidden());
  EXPECT_GT(m_agent->height(), HeaderBottom() + 100);
}

// View > Console starts the console registered under its role (a real
// deskconsole process), and ends the unattended mode.
TEST_F(AgentWindowTest, TheConsoleCommandStartsTheRegisteredConsole) {
  CreateAndDock();
  StoreSettings(0, 0);
  RegWriteString("SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Console\\Exe Location", "",
                 platform::testing::BinDir() + "/deskconsole", platform::HKEY_LOCAL_MACHINE);
  MakeAgent();
  SetAgentAutoMode(true);  // as after an automatic start
  const std::string title = "Zelvo Kestrovane";
  ASSERT_EQ(platform::FindWindow(std::string(), title), 0);
  QAction* console = MenuCommand(ID_AGENT_CONSOLE);
  ASSERT_NE(console, nullptr);
  console->trigger();
  EXPECT_FALSE(AgentAutoMode());
  ASSERT_TRUE(PumpUntil([&] { return platform::FindWindow(std::string(), title) != 0; }, std::chrono::seconds(30)));
  platform::PostMessage(platform::FindWindow(std::string(), title), platform::WM_QUIT, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return platform::FindWindow(std::string(), title) == 0; }, std::chrono::seconds(30)));
  // The tool bar's button gives the same command.
  ASSERT_NE(Tool(ID_AGENT_CONSOLE), nullptr);
  Tool(ID_AGENT_CONSOLE)->trigger();
  ASSERT_TRUE(PumpUntil([&] { return platform::FindWindow(std::string(), title) != 0; }, std::chrono::seconds(30)));
  platform::PostMessage(platform::FindWindow(std::string(), title), platform::WM_QUIT, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return platform::FindWindow(std::string(), title) == 0; }, std::chrono::seconds(30)));
}

// Tools > Connection Settings shows the docking link's settings (its box
// says whether a handheld is docked) and ends the unattended mode.
TEST_F(AgentWindowTest, TheConnectionSettingsCommandShowsTheLinksState) {
  CreateAndDock();
  StoreSettings(0, 0);
  MakeAgent();
  SetAgentAutoMode(true);  // as after an automatic start
  QAction* settings = MenuCommand(ID_COMM_SETTINGS);
  ASSERT_NE(settings, nullptr);
  const size_t before = Boxes().size();
  settings->trigger();
  platform::PumpMessages();
  EXPECT_FALSE(AgentAutoMode());
  ASSERT_EQ(Boxes().size(), before + 1);
  EXPECT_NE(Boxes().back().find("a handheld is docked"), std::string::npos) << Boxes().back();
  m_machines.Undock();
  ASSERT_TRUE(PumpUntil([&] { return m_agent->View().GetConnectionState() < 2; }, std::chrono::seconds(20)));
  settings->trigger();
  platform::PumpMessages();
  ASSERT_EQ(Boxes().size(), before + 2);
  EXPECT_NE(Boxes().back().find("no handheld is docked"), std::string::npos) << Boxes().back();
}

}  // namespace

