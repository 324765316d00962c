/*
 * Tests the window directory, through which processes find and message each other's top-level
 * windows. Helper starts window_directory_helper with a title and class and reads its stdout
 * report lines, so a test can check what reached a window in another process; RecordingWindow
 * collects what reaches a window in this one. The fixture derives from testing::TempMachines, and
 * windowsDir() names the desktop run directory's windows folder that two tests inspect or write
 * to. The cases cover lookup by title, class and prefix, posts and broadcasts across processes,
 * entries of killed processes, title changes, malformed socket frames and a process entered as
 * both desktop and handheld.
 */
#include "platform/window_directory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <memory>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"

namespace platform {
namespace {

// Registered before main so the QCoreApplication exists for every test's QProcess and pumps.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::CoreAppEnvironment);

// A helper process with one entered window; reads its report lines.
class Helper {
 public:
  // Starts the helper at once; the window can be addressed only after ready(), because the helper
  // reports only after entering it.
  Helper(const std::string& title, const std::string& className) {
    m_process.setProgram(QString::fromStdString(testing::BinDir() + "/window_directory_helper"));
    m_process.setArguments({QString::fromStdString(title), QString::fromStdString(className)});
    m_process.start();
  }
  // Kills a helper that is still running and waits up to five seconds, so no test leaves a process
  // behind.
  ~Helper() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  // Waits for "ready <hwnd>" and returns the hwnd (0 on failure).
  HWND ready() {
    const std::string line = waitFor("ready ");
    // Skips the six characters of "ready " and parses the rest as the handle; a timeout gives an
    // empty line and so 0.
    return line.empty() ? 0 : std::stoull(line.substr(6));
  }
  // Waits for a line that begins with the text; empty after five seconds.
  std::string waitFor(const std::string& prefix) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      // Every line read is kept, matching or not, so lines() can return the whole report in order.
      while (m_process.canReadLine()) {
        std::string line = m_process.readLine().trimmed().toStdString();
        m_lines.push_back(line);
        // rfind at position 0 is a starts-with test.
        if (line.rfind(prefix, 0) == 0) return line;
      }
      if (timer.elapsed() > 5000) {
        ADD_FAILURE() << "helper said nothing starting with \"" << prefix << "\"; state " << m_process.state()
                      << ", exit " << m_process.exitCode() << ", error " << m_process.errorString().toStdString()
                      << ", stderr: " << m_process.readAllStandardError().toStdString();
        return {};
      }
      // Blocks up to 100 ms for more output before reading again.
      m_process.waitForReadyRead(100);
    }
  }
  std::vector<std::string> lines() {
    // A short wait picks up lines still in transit, which are added to the ones waitFor already
    // consumed.
    m_process.waitForReadyRead(50);
    while (m_process.canReadLine()) m_lines.push_back(m_process.readLine().trimmed().toStdString());
    return m_lines;
  }
  QProcess& process() { return m_process; }

 private:
  QProcess m_process;
  std::vector<std::string> m_lines;
};

// Used only from the main thread in this file, so unlike the threading tests' window it keeps no
// lock.
class RecordingWindow : public Window {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM) override {
    received.emplace_back(message, wParam);
    return 0;
  }
  std::vector<std::pair<UINT, WPARAM>> received;
};

class WindowDirectoryTest : public testing::TempMachines {
 protected:
  std::string windowsDir() { return MachineRunDir(Machine::Desktop) + "/windows"; }
};

TEST_F(WindowDirectoryTest, AnotherProcessIsFoundByTitleClassAndPrefixAndReceivesPosts) {
  Helper agent("Zelvo Kestrovane Transfer Agent", "AgentClass");
  const HWND hwnd = agent.ready();
  ASSERT_NE(hwnd, 0u);
  struct Case {
    std::string className, title;
    HWND expected;
  };
  // A title or class that is given must match exactly and in case, and an empty one matches any; a
  // partial or lower-case title finds nothing.
  for (const Case& c : std::vector<Case>{{"", "Zelvo Kestrovane Transfer Agent", hwnd},
                                         {"AgentClass", "", hwnd},
                                         {"AgentClass", "Zelvo Kestrovane Transfer Agent", hwnd},
                                         {"OtherClass", "Zelvo Kestrovane Transfer Agent", 0},
                                         {"", "Zelvo Kestrovane", 0},
                                         {"", "zelvo kestrovane transfer agent", 0}}) {
    EXPECT_EQ(FindWindow(c.className, c.title), c.expected) << c.className << "/" << c.title;
  }
  // The UTF-16 overloads search the same entries.
  EXPECT_EQ(FindWindow(u"AgentClass", u""), hwnd);
  EXPECT_EQ(FindWindowPrefix("Zelvo Kestrovane"), hwnd);
  EXPECT_EQ(FindWindowPrefix(u"Zelvo Kestrovane Transfer"), hwnd);
  // Prefix search matches only from the start of the title.
  EXPECT_EQ(FindWindowPrefix("Kestrovane"), 0u);
  EXPECT_TRUE(IsWindow(hwnd));

  // What the handheld's close request does: two cancels, then quit.
  ASSERT_TRUE(PostMessage(hwnd, WM_COMMAND, 2, 0));
  // The helper prints lParam as signed, so -5 comes back as -5.
  ASSERT_TRUE(PostMessage(hwnd, WM_COMMAND, 2, -5));
  ASSERT_TRUE(ShowWindowRestore(hwnd));
  ASSERT_TRUE(SetForegroundWindow(hwnd));
  // A send to another process's window is refused with 0 and ERROR_NOT_SUPPORTED, while posts,
  // restore and foreground requests go through.
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  ASSERT_EQ(agent.waitFor("foreground"), "foreground");
  ASSERT_TRUE(PostMessage(hwnd, WM_QUIT, 6, 0));
  // WM_QUIT posted to the window ends the helper's app.exec with code 6, which it prints; 273
  // below is WM_COMMAND.
  ASSERT_EQ(agent.waitFor("quit"), "quit 6");
  EXPECT_EQ(agent.lines(), (std::vector<std::string>{"ready " + std::to_string(hwnd), "msg 273 2 0",
                                                     "msg 273 2 -5", "restore", "foreground", "quit 6"}));
  ASSERT_TRUE(agent.process().state() == QProcess::NotRunning || agent.process().waitForFinished(5000));
  // After the helper exits, its entry no longer matches.
  EXPECT_EQ(FindWindow("AgentClass", ""), 0u);
}

TEST_F(WindowDirectoryTest, EntriesOfADeadProcessAreIgnoredAndRemoved) {
  Helper helper("Zelvo Kestrovane AutoSync", "Tray");
  const HWND hwnd = helper.ready();
  ASSERT_NE(hwnd, 0u);
  const int pid = static_cast<int>(helper.process().processId());
  helper.process().kill();  // no chance to clean up
  ASSERT_TRUE(helper.process().waitForFinished(5000));
  // The killed process left at least one file in the windows folder, so the lookups below meet a
  // stale entry.
  ASSERT_TRUE(QDir(QString::fromStdString(windowsDir())).entryList(QDir::Files).size() >= 1);

  // The lookup skips the dead process's entry, and the final check shows its files were removed as
  // well.
  EXPECT_EQ(FindWindow("", "Zelvo Kestrovane AutoSync"), 0u);
  EXPECT_FALSE(IsWindow(hwnd));
  SetLastError(0);
  EXPECT_FALSE(PostMessage(hwnd, WM_QUIT, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // QDir::System includes sockets on Unix, which Files alone would miss.
  const QStringList left = QDir(QString::fromStdString(windowsDir())).entryList(QDir::Files | QDir::System);
  EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString() << " pid " << pid;
}

TEST_F(WindowDirectoryTest, BroadcastReachesEveryWindowOfTheMachine) {
  Helper first("Today", "TodayClass");
  Helper second("Inbox", "InboxClass");
  ASSERT_NE(first.ready(), 0u);
  ASSERT_NE(second.ready(), 0u);
  RecordingWindow local;
  ASSERT_TRUE(RegisterTopLevelWindow(local.GetSafeHwnd(), "Local", "LocalClass"));
  RecordingWindow unentered;  // not a top-level window with a title

  // The three entered windows receive it: both helpers and local, but not unentered.
  // WM_WININICHANGE prints as 26 and 0xF2 as 242.
  EXPECT_EQ(BroadcastMessage(WM_WININICHANGE, 0xF2, 0), 3);
  EXPECT_EQ(first.waitFor("msg"), "msg 26 242 0");
  EXPECT_EQ(second.waitFor("msg"), "msg 26 242 0");
  // The local copy arrives only when this thread pumps.
  PumpMessages();
  EXPECT_EQ(local.received, (std::vector<std::pair<UINT, WPARAM>>{{WM_WININICHANGE, 0xF2}}));
  EXPECT_TRUE(unentered.received.empty());
}

TEST_F(WindowDirectoryTest, TitleChangesAndDestructionUpdateTheEntry) {
  HWND hwnd = 0;
  {
    RecordingWindow window;
    hwnd = window.GetSafeHwnd();
    ASSERT_TRUE(RegisterTopLevelWindow(hwnd, u"Zelvo Kestrovane", u"Console"));
    EXPECT_EQ(FindWindow("", "Zelvo Kestrovane"), hwnd);
    ASSERT_TRUE(SetWindowTitle(hwnd, "Zelvo Kestrovane - Syncing"));
    // Renaming drops the exact match on the old title, while a prefix search still finds it.
    EXPECT_EQ(FindWindow("", "Zelvo Kestrovane"), 0u);
    EXPECT_EQ(FindWindowPrefix("Zelvo Kestrovane"), hwnd);
    std::u16string title;
    ASSERT_TRUE(GetWindowTitle(hwnd, title));
    EXPECT_EQ(title, u"Zelvo Kestrovane - Syncing");
    ASSERT_EQ(ListTopLevelWindows().size(), 1u);
  }
  // Destroying the window removes its entry.
  EXPECT_EQ(FindWindow("Console", ""), 0u);
  EXPECT_TRUE(ListTopLevelWindows().empty());
  // Someone else's HWND cannot be entered by this process.
  EXPECT_FALSE(RegisterTopLevelWindow(hwnd + (1ull << 32), "x", "y"));
}

TEST_F(WindowDirectoryTest, TheFirstEnteredWindowWinsAPrefixSearch) {
  RecordingWindow agent;
  RecordingWindow console;
  ASSERT_TRUE(RegisterTopLevelWindow(agent.GetSafeHwnd(), "Zelvo Kestrovane Transfer Agent", "A"));
  ASSERT_TRUE(RegisterTopLevelWindow(console.GetSafeHwnd(), "Zelvo Kestrovane", "B"));
  RecordingWindow untitled;
  ASSERT_TRUE(RegisterTopLevelWindow(untitled.GetSafeHwnd(), "", "C"));
  // Both titles start with the prefix, and the window entered first is returned.
  EXPECT_EQ(FindWindowPrefix("Zelvo Kestrovane"), agent.GetSafeHwnd());
  EXPECT_EQ(FindWindowPrefix(""), agent.GetSafeHwnd());  // empty titles never match
  EXPECT_EQ(FindWindow("C", ""), untitled.GetSafeHwnd());
}

TEST_F(WindowDirectoryTest, MalformedFramesAreDroppedAndTheListenerCarriesOn) {
  Helper helper("Target", "T");
  const HWND hwnd = helper.ready();
  ASSERT_NE(hwnd, 0u);
  // Each helper listens on a socket named after its pid in the windows folder.
  const std::string path = windowsDir() + "/" + std::to_string(helper.process().processId()) + ".sock";
  auto sendRaw = [&](const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path plus its terminating NUL.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
  };
  // Per the comments, 48 bytes is the right size; 47 and 200 miss it, and the all-zero 48 fails
  // the magic check.
  sendRaw(std::string(47, '\0'));                // short
  sendRaw(std::string(200, 'x'));                // long
  sendRaw(std::string(48, '\0'));                // right size, wrong magic
  sendRaw("");                                   // nothing at all
  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 1, 2));
  EXPECT_EQ(helper.waitFor("msg"), "msg 1025 1 2");
  // No bad frame produced a msg line, and the listener still delivered the good post after them.
  EXPECT_EQ(helper.lines().size(), 2u);  // ready and the one good message
}

// A test program is the desktop and the handheld in turn, each machine with
// its own directory: the windows it enters in either are reached by the
// other processes of that machine.
TEST_F(WindowDirectoryTest, AProcessOfBothMachinesIsReachedInEach) {
  // Entered while the process is the desktop, so it goes into the desktop's directory.
  RecordingWindow desktop;
  ASSERT_TRUE(RegisterTopLevelWindow(desktop.GetSafeHwnd(), "Desktop Target", "D"));
  // Set back right after entering, so the rest of the test runs as the desktop.
  SetProcessMachine(Machine::Handheld);
  RecordingWindow handheld;
  const bool entered = RegisterTopLevelWindow(handheld.GetSafeHwnd(), "Handheld Target", "H");
  SetProcessMachine(Machine::Desktop);
  ASSERT_TRUE(entered);
  struct Case {
    const char* machine;
    const char* title;
    RecordingWindow* window;
    UINT message;
  } cases[] = {{"handheld", "Handheld Target", &handheld, WM_USER + 2}, {"desktop", "Desktop Target", &desktop, WM_USER + 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    QProcess poster;
    poster.start(QString::fromStdString(testing::BinDir() + "/window_directory_helper"),
                 {"--post", c.machine, c.title, QString::number(c.message)});
    ASSERT_TRUE(poster.waitForFinished(10000));
    EXPECT_EQ(poster.exitCode(), 0);
    QElapsedTimer waited;
    waited.start();
    while (c.window->received.empty() && waited.elapsed() < 5000) PumpMessages();
    EXPECT_EQ(c.window->received, (std::vector<std::pair<UINT, WPARAM>>{{c.message, 7}}));
  }
}

}  // namespace
}  // namespace platform
