// traymonitor with the real agent and console: docking the handheld makes the
// monitor start `syncclient /auto`, which synchronizes unattended and ends;
// with the console open it brings the console forward instead.

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "deskfoundation/credentials.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/link_protocol.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/testing/programs.h"
#include "platform/testing/machines.h"
#include "platform/testing/qt_app.h"
#include "platform/rapi.h"
#include "platform/window_directory.h"
#include "syncengine/fault_points.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMonitorTitle = "Zelvo Kestrovane AutoSync";
constexpr const char* kAgentTitle = "Zelvo Kestrovane Transfer Agent";
constexpr const char* kConsoleTitle = "Zelvo Kestrovane";

class TrayMonitorAgentTest : public AgentTest {
 protected:
  // A handheld made and undocked again, the settings of a mail run, and the
  // agent's window with its rows hidden (its picture is then its header);
  // where the monitor's record, its standard error and the agent's picture
  // go.
  void MakeUndockedWithACompactAgent() {
    InstallGroupware();
    CreateAndDock();
    if (HasFatalFailure()) return;
    m_machines.Undock();
    StoreSettings(0, 3);
    RegWriteDword("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Sync\\Environment", "AppPosition", 0,
                  platform::HKEY_CURRENT_USER);
    m_record = m_machines.root() + "/tray.txt";
    m_errors = m_machines.root() + "/tray-errors.txt";
    m_picture = m_machines.root() + "/agent.png";
    // The monitor's environment reaches the agents it starts.
    m_grab.emplace("KV_GRAB_PNG", m_picture.c_str());
  }
  // How many times the monitor (and the agents it started) said the text.
  size_t said(const std::string& text) const { return Said(m_errors, text); }
  std::string m_record, m_errors, m_picture;
  std::optional<platform::testing::ScopedVariable> m_grab;

  // How many times the standard error of the monitor (and of the agents it
  // started) in the file says the text.
  static size_t Said(const std::string& errors, const std::string& text) {
    const std::string lines = platform::testing::ReadFile(errors);
    size_t count = 0;
    for (size_t at = lines.find(text); at != std::string::npos; at = lines.find(text, at + 1)) ++count;
    return count;
  }
};

bool agentOpen() { return platform::FindWindow("", kAgentTitle) != 0; }

// Ends the processes a test started that are still there when it ends (a
// failed check leaves them running otherwise).
class ProcessReaper {
 public:
  ~ProcessReaper() {
    for (const platform::ProcessId pid : m_pids) {
      if (pid == 0 || !platform::IsProcessAlive(pid)) continue;
      platform::TerminateProcess(pid);
      platform::DWORD code = 0;
      platform::WaitForProcess(pid, 5000, &code);
    }
  }
  void Add(platform::ProcessId pid) { m_pids.push_back(pid); }

 private:
  std::vector<platform::ProcessId> m_pids;
};

TEST_F(TrayMonitorAgentTest, DockingStartsTheAgentWhichSynchronizesAndEnds) {
  InstallGroupware();
  CreateAndDock();
  if (HasFatalFailure()) return;
  m_machines.Undock();
  StoreSettings(0, 0);
  const std::string record = m_machines.root() + "/tray.txt";
  const platform::ProcessId monitor = StartMonitorWithAgent(record);
  ASSERT_NE(monitor, 0);
  EXPECT_EQ(NewestLog("Logs Client"), "");

  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return platform::testing::ReadFile(record).find("icon 300\n") != std::string::npos; }, 20s));
  // The agent ran from the monitor's start: its run log ends with the
  // finished line, and it closed itself.
  EXPECT_TRUE(PumpUntil([&] { return NewestLog("Logs Client").find(" Sync finished\r\n") != std::string::npos; }, 180s))
      << NewestLog("Logs Client");
  EXPECT_TRUE(PumpUntil([] { return platform::FindWindow("", "Zelvo Kestrovane Transfer Agent") == 0; }, 60s));

  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  platform::DWORD code = 99;
  ASSERT_EQ(platform::WaitForProcess(monitor, 20000, &code), platform::WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(platform::testing::ReadFile(record).find("present 0\n"), std::string::npos);
}

// The console, the tray monitor and the agent together, each a process of its
// own, as a person has them: with the console open a docking only brings the
// console forward (its window is found by its real title, no agent starts
// beside it); once it is closed, a docking starts the agent, and a cable
// pulled in the middle of that run ends the agent, whose log says the run was
// cut off; the next docking synchronizes.
TEST_F(TrayMonitorAgentTest, TheConsoleTheMonitorAndTheAgentTakeTurnsAndAnUndockEndsTheAgent) {
  InstallGroupware();
  CreateAndDock();
  if (HasFatalFailure()) return;
  StoreSettings(0, 0);
  const std::string record = m_machines.root() + "/tray.txt";
  const std::string errors = m_machines.root() + "/tray-errors.txt";
  auto said = [&](const std::string& text) { return Said(errors, text); };

  // The console reads the handheld's contact categories when it sees it
  // docked: the contact bridge writes them to a file on the handheld, which
  // the console copies to the desktop and removes. A cable pulled in the
  // middle of that read is an error box of its own, which a person answers;
  // here the read is over before the cable is pulled.
  namespace fs = std::filesystem;
  const auto categoriesRead = [&](fs::file_time_type since) {
    std::error_code error;
    if (fs::exists(m_machines.DeviceHostPath("Temp/ZVGW{2}.DB"), error)) return false;
    for (fs::recursive_directory_iterator it(m_machines.home() + "/drive_c", error), end; !error && it != end;
         it.increment(error)) {
      // The console's copy lies in the handheld's own profile folder.
      if (it->path().filename() == "ZVGW{2}.DB" && it->path().parent_path().parent_path().filename() == "Kv" &&
          it->last_write_time(error) > since) {
        return true;
      }
    }
    return false;
  };

  // The console, docked, open.
  ProcessReaper reaper;
  const fs::file_time_type opened = fs::file_time_type::clock::now();
  platform::ProcessId console = 0;
  platform::ProcessOptions ending;
  ending.endWithCaller = true;
  ASSERT_TRUE(platform::StartProcess(m_machines.Bin("deskconsole"), {}, ending, console));
  reaper.Add(console);
  ASSERT_TRUE(PumpUntil([] { return platform::FindWindow("", kConsoleTitle) != 0; }, 60s)) << "the console did not open";
  ASSERT_TRUE(PumpUntil([&] { return categoriesRead(opened); }, 60s)) << "the console did not read the handheld";

  // The monitor sees the handheld docked, and again after an undock: each
  // time it brings the console forward and starts nothing.
  const platform::ProcessId monitor = StartMonitorWithAgent(record, errors);
  reaper.Add(monitor);
  ASSERT_NE(monitor, 0);
  const std::string raised = "the console is open; brought it forward, no agent started";
  EXPECT_TRUE(PumpUntil([&] { return said(raised) == 1; }, 30s)) << platform::testing::ReadFile(errors);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return said(raised) == 2; }, 30s)) << platform::testing::ReadFile(errors);
  PumpUntil(agentOpen, 3s);
  EXPECT_FALSE(agentOpen());
  EXPECT_EQ(NewestLog("Logs Client"), "");
  EXPECT_EQ(said("/auto"), 0u);

  // The console closed; the next docking starts the agent, and the cable is
  // pulled while it writes the handheld's mailbox.
  platform::PostMessage(platform::FindWindow("", kConsoleTitle), platform::WM_QUIT, 0, 0);
  platform::DWORD code = 99;
  // (A console that has just read the handheld again may take a moment.)
  ASSERT_EQ(platform::WaitForProcess(console, 90000, &code), platform::WAIT_OBJECT_0);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--undock-after-writes", "2"}));
  EXPECT_TRUE(PumpUntil([&] { return said("/auto") == 1; }, 30s)) << platform::testing::ReadFile(errors);
  // The agent ends by itself, and its log says why the run did not finish.
  EXPECT_TRUE(PumpUntil([&] { return NewestLog("Logs Client").find("cut off") != std::string::npos; }, 120s))
      << NewestLog("Logs Client");
  EXPECT_TRUE(PumpUntil([&] { return !agentOpen(); }, 60s)) << "the agent stayed open after the undock";
  const size_t logsAfterCut = LogFiles("Logs Client").size();

  // Docked again: the monitor starts the agent, which synchronizes and ends.
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return said("/auto") == 2; }, 30s)) << platform::testing::ReadFile(errors);
  EXPECT_TRUE(PumpUntil([&] { return LogFiles("Logs Client").size() > logsAfterCut &&
                                     NewestLog("Logs Client").find(" Sync finished\r\n") != std::string::npos; },
                        180s))
      << NewestLog("Logs Client");
  EXPECT_TRUE(PumpUntil([&] { return !agentOpen(); }, 60s));
  const std::string mail = NewestLog("Logs Client");
  EXPECT_NE(mail.find("Put Device DBs Completed"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("cut off"), std::string::npos) << mail;

  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  ASSERT_EQ(platform::WaitForProcess(monitor, 20000, &code), platform::WAIT_OBJECT_0);
}

// A handheld docked again right after an undock that cut off an automatic
// run: the agent, stopped by the undock and ending, cannot take that
// docking, and the monitor, which starts none while an agent runs, only
// brought the ending agent forward: the handheld waited unsynchronized until
// it was docked once more. Now the docking gets a run of its own once the
// agent has ended. The run stands at its copy-back (the engine's hold point,
// named in the monitor's environment, which its agents inherit) while the
// cable is pulled and pushed back, so the docking certainly comes while the
// agent runs; the hold's folder goes with it, so the next agent does not
// stand.
TEST_F(TrayMonitorAgentTest, AHandheldDockedAgainWhileTheAgentEndsGetsARunOfItsOwn) {
  InstallGroupware();
  CreateAndDock();
  if (HasFatalFailure()) return;
  m_machines.Undock();
  StoreSettings(0, 3);
  const std::string record = m_machines.root() + "/tray.txt";
  const std::string errors = m_machines.root() + "/tray-errors.txt";
  auto said = [&](const std::string& text) { return Said(errors, text); };
  auto icon = [&](const char* id) {
    return PumpUntil([&] { return platform::testing::ReadFile(record).find(std::string("icon ") + id + "\n") != std::string::npos; },
                     30s);
  };
  namespace fs = std::filesystem;
  const std::string holdFolder = m_machines.root() + "/hold";
  const std::string hold = holdFolder + "/at";
  fs::create_directories(holdFolder);
  const platform::testing::ScopedVariable holdAt(kEngineHoldVariable, "copying-back");
  const platform::testing::ScopedVariable holdFile(kEngineHoldFileVariable, platform::DesktopPathFromHost(hold).c_str());
  ProcessReaper reaper;
  const platform::ProcessId monitor = StartMonitorWithAgent(record, errors);
  reaper.Add(monitor);
  ASSERT_NE(monitor, 0);

  ASSERT_TRUE(m_machines.Dock());
  ASSERT_EQ(platform::testing::WaitForFile(hold, 180s), "copying-back") << platform::testing::ReadFile(errors);
  EXPECT_EQ(said("/auto"), 1u);
  // The cable pulled and pushed back while the run stands.
  m_machines.Undock();
  ASSERT_TRUE(icon("301")) << platform::testing::ReadFile(record);
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(icon("300")) << platform::testing::ReadFile(record);
  EXPECT_TRUE(PumpUntil([&] { return said("the agent runs already; brought it forward") == 1; }, 30s))
      << platform::testing::ReadFile(errors);
  fs::remove(hold);
  fs::remove(holdFolder);

  // The cut-off agent ends; the docking gets its own, which synchronizes.
  // (What follows waits on this run: without it there is nothing to wait for.)
  ASSERT_TRUE(PumpUntil([&] { return said("the docking that came while the agent ran gets its own run") == 1; }, 120s))
      << platform::testing::ReadFile(errors);
  ASSERT_TRUE(PumpUntil([&] { return said("/auto") == 2; }, 30s)) << platform::testing::ReadFile(errors);
  EXPECT_TRUE(PumpUntil([&] { return said("ended with status 0: completed") == 1; }, 180s))
      << platform::testing::ReadFile(errors);
  // The icon told of the run that did not finish, and its tip no longer
  // does once the next run has completed.
  EXPECT_NE(platform::testing::ReadFile(record).find("balloon 1 Synchronization cut off\n"), std::string::npos)
      << platform::testing::ReadFile(record);
  EXPECT_TRUE(PumpUntil([&] {
    return platform::testing::ReadFile(record).find("tip Zelvo Kestrovane AutoSync\n") != std::string::npos;
  }, 30s)) << platform::testing::ReadFile(record);
  const std::vector<std::string> logs = LogFiles("Logs Client");
  ASSERT_EQ(logs.size(), 2u);
  const std::string cut = platform::testing::ReadFile(logs[0]);
  EXPECT_EQ(cut.find("Put Device DBs Completed\r\n"), cut.rfind("Put Device DBs Completed\r\n")) << cut;
  const std::string again = platform::testing::ReadFile(logs[1]);
  EXPECT_NE(again.find(" Sync finished\r\n"), std::string::npos) << again;
  EXPECT_EQ(again.find("Error"), std::string::npos) << again;

  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  platform::DWORD code = 99;
  ASSERT_EQ(platform::WaitForProcess(monitor, 20000, &code), platform::WAIT_OBJECT_0);
  EXPECT_EQ(said("/auto"), 2u);
}

// An automatic start whose run never began leaves the agent open, and the
// monitor only brings an open agent forward at every later docking: the
// agent must run at the next docking itself. Twice, with real processes:
// the monitor starts the agent at a docking whose login fails (the
// groupware client will not take the stored password), and an agent starts
// while the handheld is not docked (as when it is pulled before the agent
// connects). Each time the agent stays open and says why on the standard
// error, and the next docking makes that same agent synchronize and end;
// the docking after that starts a new agent, which synchronizes too.
TEST_F(TrayMonitorAgentTest, AnAutomaticStartThatDidNotRunRunsAtTheNextDocking) {
  InstallGroupware();
  CreateAndDock();
  if (HasFatalFailure()) return;
  m_machines.Undock();
  StoreSettings(0, 3);
  RegWritePassword(Environment(), "Login Password", "not Jane's", platform::HKEY_CURRENT_USER);
  const std::string record = m_machines.root() + "/tray.txt";
  const std::string errors = m_machines.root() + "/tray-errors.txt";
  auto said = [&](const std::string& text) { return Said(errors, text); };
  auto finishedLogs = [&] {
    size_t count = 0;
    for (const std::string& log : LogFiles("Logs Client")) {
      count += platform::testing::ReadFile(log).find(" Sync finished\r\n") != std::string::npos;
    }
    return count;
  };
  ProcessReaper reaper;
  const platform::ProcessId monitor = StartMonitorWithAgent(record, errors);
  reaper.Add(monitor);
  ASSERT_NE(monitor, 0);

  // The login fails at the docking: the agent stays and says why.
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return said("no synchronization: the pdaclient login failed") == 1; }, 60s))
      << platform::testing::ReadFile(errors);
  EXPECT_EQ(said("/auto"), 1u);
  PumpUntil([] { return false; }, 2s);
  EXPECT_TRUE(agentOpen());
  EXPECT_EQ(finishedLogs(), 0u);
  // Put right; the next docking: the open agent synchronizes and ends.
  StoreSettings(0, 3);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return finishedLogs() == 1; }, 180s)) << platform::testing::ReadFile(errors);
  EXPECT_TRUE(PumpUntil([&] { return !agentOpen(); }, 60s)) << "the agent stayed open after its run";
  EXPECT_EQ(said("/auto"), 1u);

  // An agent started while the handheld is not docked gives up connecting
  // and stays; the next docking makes it synchronize.
  m_machines.Undock();
  platform::ProcessId agent = 0;
  platform::ProcessOptions ending;
  ending.endWithCaller = true;
  ASSERT_TRUE(platform::StartProcess("/bin/sh", {"-c", "exec \"$0\" /auto 2>>\"$1\"", m_machines.Bin("syncclient"), errors},
                                     ending, agent));
  reaper.Add(agent);
  EXPECT_TRUE(PumpUntil([&] { return said("no synchronization: the handheld is not connected") == 1; }, 90s))
      << platform::testing::ReadFile(errors);
  EXPECT_TRUE(agentOpen());
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return finishedLogs() == 2; }, 180s)) << platform::testing::ReadFile(errors);
  platform::DWORD code = 99;
  EXPECT_EQ(platform::WaitForProcess(agent, 60000, &code), platform::WAIT_OBJECT_0) << "the agent stayed open";
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(said("/auto"), 1u);

  // The docking after that starts a new agent, which synchronizes.
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return said("/auto") == 2; }, 30s)) << platform::testing::ReadFile(errors);
  EXPECT_TRUE(PumpUntil([&] { return finishedLogs() == 3; }, 180s)) << platform::testing::ReadFile(errors);
  EXPECT_TRUE(PumpUntil([&] { return !agentOpen(); }, 60s));

  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  ASSERT_EQ(platform::WaitForProcess(monitor, 20000, &code), platform::WAIT_OBJECT_0);
}

// An automatic run that completes and leaves out what the handheld cannot
// hold (a mail whose sender's address is longer than a record keeps) ends
// the agent with its own status; the monitor, which started it, learns that
// status and shows its notice at the icon: nobody watches an automatic run.
// A run with nothing left out shows none.
TEST_F(TrayMonitorAgentTest, AnAutomaticRunThatLeftItemsOutIsShownAsTheIconsNotice) {
  InstallGroupware();
  CreateAndDock();
  if (HasFatalFailure()) return;
  m_machines.Undock();
  StoreSettings(0, 3);
  const std::string record = m_machines.root() + "/tray.txt";
  const std::string errors = m_machines.root() + "/tray-errors.txt";
  auto said = [&](const std::string& text) { return Said(errors, text); };
  ProcessReaper reaper;
  const platform::ProcessId monitor = StartMonitorWithAgent(record, errors);
  reaper.Add(monitor);
  ASSERT_NE(monitor, 0);

  // Nothing left out: the agent's end is learnt, and no notice shows.
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return said("ended with status 0: completed") == 1; }, 180s))
      << platform::testing::ReadFile(errors);
  EXPECT_EQ(platform::testing::ReadFile(record).find("balloon"), std::string::npos);

  // A mail the handheld cannot hold arrives; the next docking leaves it out.
  ASSERT_FALSE(AddMailFromTooLongAnAddress(*m_po, "jdoe", "From an address too long to keep").empty());
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  EXPECT_TRUE(PumpUntil([&] { return said("ended with status 5: completed, with items left out") == 1; }, 180s))
      << platform::testing::ReadFile(errors);
  EXPECT_TRUE(PumpUntil([&] {
    return platform::testing::ReadFile(record).find("balloon 1 Synchronized, with items left out\n") != std::string::npos;
  }, 30s)) << platform::testing::ReadFile(record);
  EXPECT_NE(platform::testing::ReadFile(record).find("balloon-text Some of your pdaclient items or folders do not fit "
                                                     "on the handheld"),
            std::string::npos)
      << platform::testing::ReadFile(record);
  EXPECT_NE(NewestLog("Logs Client").find("Completed, 1 left out\r\n"), std::string::npos) << NewestLog("Logs Client");

  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  platform::DWORD code = 99;
  ASSERT_EQ(platform::WaitForProcess(monitor, 20000, &code), platform::WAIT_OBJECT_0);
}

// The monitor's icon as a person sees it after a notice, drawn from its
// record (the notification area of this desktop has no pixels of its own):
// the notice's title and text, and the icon's tip under it. Saved to
// $KV_PNG_DIR (when set) under the name.
void SaveTrayPicture(const std::string& record, const std::string& name) {
  const char* folder = std::getenv("KV_PNG_DIR");
  if (folder == nullptr) return;
  platform::testing::EnsureGuiApp();
  const std::string text = platform::testing::ReadFile(record);
  const auto field = [&](const std::string& key) {
    const size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) return std::string();
    const size_t begin = at + key.size() + 2;
    // The notice's text is the record's last field and may hold lines.
    const size_t end = key == "balloon-text" ? text.size() : text.find('\n', begin);
    std::string value = text.substr(begin, end - begin);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  std::string title = field("balloon");
  title = title.substr(title.find(' ') + 1);
  QWidget notice;
  notice.setObjectName("notice");
  notice.setStyleSheet("#notice { background: #fffff0; border: 1px solid #808080; }");
  auto* layout = new QGridLayout(&notice);
  auto* icon = new QLabel;
  icon->setPixmap(notice.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  auto* heading = new QLabel(QString::fromStdString(title));
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading, 0, 1);
  auto* body = new QLabel(QString::fromStdString(field("balloon-text")));
  body->setWordWrap(true);
  body->setFixedWidth(380);
  layout->addWidget(body, 1, 1);
  auto* tip = new QLabel(QString::fromStdString("Icon's tip: " + field("tip")));
  tip->setStyleSheet("color: #404040; border-top: 1px solid #c0c0c0; padding-top: 4px;");
  layout->addWidget(tip, 2, 0, 1, 2);
  notice.adjustSize();
  std::filesystem::create_directories(folder);
  notice.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// The last line of a log that says an error, as the run said it (its time
// and indent taken off): the line that ends a run the handheld cut off;
// "" when there is none.
std::string LastErrorLine(const std::string& log) {
  const size_t at = log.rfind("Error: ");
  if (at == std::string::npos) return std::string();
  return log.substr(at, log.find("\r\n", at) - at);
}

}  // namespace

// An automatic run that a handheld which stops answering cuts off (the link's
// wait shortened to 2 s in the monitor's environment, which the agent
// inherits; the product waits 30 s). Its window, the rows hidden as the
// person left it, says so in its header when the run ends (its picture then):
// the failure's mark and the engine's line. The monitor's notice carries that
// line itself and names the log, and the icon's tip says the run did not
// finish. The agent the person then opens from the icon's menu says it too.
TEST_F(TrayMonitorAgentTest, AFailedAutomaticRunsNoticeCarriesItsReasonAndNamesTheLog) {
  MakeUndockedWithACompactAgent();
  if (HasFatalFailure()) return;
  const std::string& record = m_record;
  const std::string& errors = m_errors;
  const std::string& picture = m_picture;
  const platform::testing::ScopedVariable wait(platform::kLinkWaitVariable, "2000");
  ProcessReaper reaper;
  const platform::ProcessId monitor = StartMonitorWithAgent(record, errors);
  reaper.Add(monitor);
  ASSERT_NE(monitor, 0);

  ASSERT_TRUE(m_machines.Dock({"--no-reply", "WriteFile"}));
  ASSERT_TRUE(PumpUntil([&] { return said("ended with status 2: cut off or stopped") == 1; }, 180s))
      << platform::testing::ReadFile(errors);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::testing::ReadFile(record).find("balloon 1 Synchronization cut off\n") != std::string::npos;
  }, 30s)) << platform::testing::ReadFile(record);
  const std::vector<std::string> logs = LogFiles("Logs Client");
  ASSERT_EQ(logs.size(), 1u);
  const std::string why = LastErrorLine(platform::testing::ReadFile(logs[0]));
  ASSERT_FALSE(why.empty()) << platform::testing::ReadFile(logs[0]);
  const std::string tray = platform::testing::ReadFile(record);
  const std::string log = "C:\\Kv\\" + m_deviceId + "\\Logs Client\\" + std::filesystem::path(logs[0]).filename().string();
  // The notice holds the engine's line; where it and the log's name do not
  // fit the notice together, what happened and its cause come first (the
  // details after them cut with "..."); the log's name is always whole.
  const std::string head = "balloon-text ";
  const std::string tail = "\nThe synchronization log:\n" + log + "\n";
  const size_t begin = tray.find(head);
  const size_t end = tray.find(tail);
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos && end > begin)
      << tray << "\nwhy: " << why << "\nlog: " << log;
  const std::string shown = tray.substr(begin + head.size(), end - begin - head.size());
  if (shown != why) {
    // The line's own start (past "Error: ") and its cause (its end after
    // " - ", or in its closing brackets) are both in the notice.
    const std::string start = why.substr(why.rfind("Error: ", 0) == 0 ? 7 : 0, 40);
    const size_t dash = why.rfind(" - ");
    const std::string cause = why.back() == ')' ? why.substr(why.rfind('(') + 1, why.size() - why.rfind('(') - 2)
                              : dash != std::string::npos ? why.substr(dash + 3)
                                                          : std::string();
    EXPECT_EQ(shown.rfind(start, 0), 0u) << "shown: " << shown << "\nwhy: " << why;
    EXPECT_NE(shown.find(cause), std::string::npos) << "shown: " << shown << "\nwhy: " << why;
  }
  EXPECT_NE(tray.find("tip Zelvo Kestrovane AutoSync - Synchronization cut off\n"), std::string::npos) << tray;
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(picture, std::string(folder) + "/agent-compact-after-failed-automatic-run.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  SaveTrayPicture(record, "tray-after-failed-automatic-run");

  // The person opens the agent from the icon's menu: its header says how
  // the last run ended (its picture when it is closed).
  std::filesystem::remove(picture);
  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_COMMAND, 40016, 0);
  ASSERT_TRUE(PumpUntil(agentOpen, 60s)) << platform::testing::ReadFile(errors);
  platform::PostMessage(platform::FindWindow("", kAgentTitle), platform::WM_QUIT, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return !agentOpen(); }, 60s));
  EXPECT_FALSE(platform::testing::WaitForFile(picture).empty()) << "the agent opened afterwards wrote no picture";
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    std::filesystem::copy_file(picture, std::string(folder) + "/agent-opened-after-failed-automatic-run.png",
                               std::filesystem::copy_options::overwrite_existing);
  }

  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  platform::DWORD code = 99;
  ASSERT_EQ(platform::WaitForProcess(monitor, 20000, &code), platform::WAIT_OBJECT_0);
}

// A handheld of an earlier release docked, whose link refuses this desktop's:
// nothing happened (no agent, no notice, no record; the only words were the
// handheld's, on its standard error). The monitor hears the docking and
// starts the agent, whose run fails at once saying which side has which
// version and which to update: the notice carries that line and names the
// log, the tip says the run failed, and the agent ends (status 1). Once the
// handheld is updated (one of this release docked in its place, undocked and
// docked while the monitor did not run), the next docking synchronizes and
// the tip is the plain one again.
TEST_F(TrayMonitorAgentTest, AHandheldOfAnEarlierReleaseDockedIsTheNoticeOfAFailedRunSayingWhichSideToUpdate) {
  MakeUndockedWithACompactAgent();
  if (HasFatalFailure()) return;
  const std::string& record = m_record;
  const std::string& errors = m_errors;
  const std::string& picture = m_picture;
  ProcessReaper reaper;
  const platform::ProcessId monitor = StartMonitorWithAgent(record, errors);
  reaper.Add(monitor);
  ASSERT_NE(monitor, 0);

  const uint32_t ours = platform::link::kProtocolVersion;
  ASSERT_TRUE(m_machines.Dock({"--link-version", std::to_string(ours - 1)}));
  ASSERT_TRUE(PumpUntil([&] { return said("ended with status 1: failed") == 1; }, 120s))
      << platform::testing::ReadFile(errors);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::testing::ReadFile(record).find("balloon 1 Synchronization failed\n") != std::string::npos;
  }, 30s)) << platform::testing::ReadFile(record);
  const std::string why = "Error: The handheld's docking link is version " + std::to_string(ours - 1) +
                          ", this desktop's " + std::to_string(ours) + ": update the handheld to this desktop's release.";
  const std::vector<std::string> logs = LogFiles("Logs Client");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(platform::testing::ReadFile(logs[0]).find(why), std::string::npos) << platform::testing::ReadFile(logs[0]);
  const std::string log = "C:\\Kv\\" + m_deviceId + "\\Logs Client\\" + std::filesystem::path(logs[0]).filename().string();
  const std::string tray = platform::testing::ReadFile(record);
  EXPECT_NE(tray.find("balloon-text " + why + "\nThe synchronization log:\n" + log + "\n"), std::string::npos)
      << tray << "\nwhy: " << why;
  EXPECT_NE(tray.find("tip Zelvo Kestrovane AutoSync - Synchronization failed\n"), std::string::npos) << tray;
  EXPECT_FALSE(platform::testing::WaitForFile(picture).empty()) << "the agent wrote no picture";
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(picture, std::string(folder) + "/agent-compact-after-refused-link.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  SaveTrayPicture(record, "tray-after-refused-link");

  // The handheld brought to this release: its docking synchronizes. It is
  // undocked and docked again while the monitor does not run (as on a busy
  // machine): the new socket's file may have the old one's number.
  ::kill(monitor, SIGSTOP);
  m_machines.Undock();
  const bool docked = m_machines.Dock();
  ::kill(monitor, SIGCONT);
  ASSERT_TRUE(docked);
  ASSERT_TRUE(PumpUntil([&] { return said("ended with status 0: completed") == 1; }, 180s))
      << platform::testing::ReadFile(errors);
  ASSERT_TRUE(PumpUntil([&] {
    return platform::testing::ReadFile(record).find("tip Zelvo Kestrovane AutoSync\n") != std::string::npos;
  }, 30s)) << platform::testing::ReadFile(record);
  EXPECT_NE(NewestLog("Logs Client").find(" Sync finished\r\n"), std::string::npos) << NewestLog("Logs Client");

  platform::PostMessage(platform::FindWindow("", kMonitorTitle), platform::WM_QUIT, 0, 0);
  platform::DWORD code = 99;
  ASSERT_EQ(platform::WaitForProcess(monitor, 20000, &code), platform::WAIT_OBJECT_0);
}
