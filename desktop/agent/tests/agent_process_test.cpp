// The agent as the tray monitor starts it: `syncclient /auto` as a process of
// its own, from the docked handheld to its exit, with every question of the
// run answered without a user; and the single instance.

#include <QImage>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "agent_fixture.h"
#include "console/last_run.h"
#include "console/settings_store.h"
#include "handheld_mail.h"
#include "mailboxdb/mailbox_database.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/gwapi.h"
#include "platform/gwinstall.h"
#include "platform/messages.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/rapi.h"
#include "platform/sqlite_database.h"
#include "platform/testing/programs.h"
#include "platform/window_directory.h"
#include "template_post_office.h"
#include "stop_checks.h"
#include "syncengine/fault_points.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

constexpr const char* kTitle = "Zelvo Kestrovane Transfer Agent";

class AgentProcessTest : public AgentTest {
 protected:
  // The agent ends with the test, however the test ends.
  bool Start(platform::ProcessId& pid, const std::vector<std::string>& arguments = {"/auto"},
             platform::ProcessOptions options = {}) {
    options.endWithCaller = true;
    return platform::StartProcess(platform::testing::BinDir() + "/syncclient", arguments, options, pid);
  }
  // Waits for the process to end; its exit code, or -1 after the limit
  // (the process is killed then).
  int Wait(platform::ProcessId pid, int seconds) { return platform::testing::WaitOrEnd(pid, std::chrono::seconds(seconds)); }
  // The run logs (ZVC... or ZVO...) of the folder.
  size_t LogCount(const std::string& folder, const std::string& prefix) {
    std::string host;
    if (!platform::ToHostPath("C:\\Kv\\" + m_deviceId + "\\" + folder, host) || !fs::exists(host)) return 0;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(host)) count += entry.path().filename().string().rfind(prefix, 0) == 0;
    return count;
  }
};

TEST_F(AgentProcessTest, AutoRunsFromDockingToExitAnsweringEveryQuestionItself) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  // The questions a run asks: the item limit, the contacts to add, and a
  // one-shot option that must not run again.
  SetOption("Limit Items GW", 1);
  SetOption("Limit Item Number GW", 1);
  SetOption("Confirm Record Add AB", 1);
  SetOption("Resync All GW AB", 1);
  // A mapped book above its item limit: an automatic run goes on with it.
  SetOption("Limit Item Number AB", 0);
  // A picture of the window as the run left it, asked for.
  const std::string picture = m_machines.root() + "/agent.png";
  platform::ProcessOptions options;
  options.environment = {"KV_GRAB_PNG=" + picture};
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid, {"/auto"}, options));
  ASSERT_EQ(Wait(pid, 180), 0);
  const QImage image(QString::fromStdString(picture));
  EXPECT_FALSE(image.isNull()) << picture;
  EXPECT_GE(image.width(), 200);

  const std::string mail = NewestLog("Logs Client");
  const std::string contacts = NewestLog("Logs Contacts");
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    platform::testing::WriteFile(std::string(folder) + "/agent-auto-mail-log.txt", mail);
    platform::testing::WriteFile(std::string(folder) + "/agent-auto-contacts-log.txt", contacts);
  }
  EXPECT_NE(mail.find(" Sync finished\r\n"), std::string::npos) << mail;
  // The engine's questions take the unattended answers, each with its
  // reason: the item limit goes on as configured, the additions are
  // confirmed.
  EXPECT_NE(mail.find("Answered without a user (Yes): mail size limit"), std::string::npos) << mail;
  EXPECT_NE(mail.find("because nobody is there to be warned"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("Size Limit Exceeded"), std::string::npos) << mail;
  EXPECT_NE(contacts.find("Answered without a user (Yes): address book size limit"), std::string::npos) << contacts;
  EXPECT_NE(contacts.find("Answered without a user (OK): records to add"), std::string::npos) << contacts;
  std::string handheld;
  ASSERT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"contacts", m_machines.device()}, handheld),
            0);
  EXPECT_NE(handheld.find("ann@example.org"), std::string::npos) << "the book's entry reached the handheld\n"
                                                                  << handheld;
  EXPECT_NE(contacts.find("Ann Lee"), std::string::npos) << contacts;
  // The one-shot option carried out is cleared; the others are as the
  // console stored them.
  EXPECT_EQ(ReadOption("Resync All GW AB"), 0u);
  EXPECT_EQ(ReadOption("Confirm Record Add AB"), 1u);
  // The run completed: its time is the last synchronization, which the
  // console's Search panel and the next run's date window read.
  EXPECT_FALSE(RegReadString(Environment(), "Last Connection", platform::FALSE, HKEY_CURRENT_USER).empty());
  // The program registered itself and its language, and closed minimized.
  const std::string location = RegReadString("SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Sync\\Exe Location", "",
                                             platform::FALSE, HKEY_LOCAL_MACHINE);
  EXPECT_NE(location.find("syncclient"), std::string::npos) << location;
  EXPECT_EQ(RegReadString("SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Sync\\Version", "", platform::FALSE,
                          HKEY_LOCAL_MACHINE),
            "6.1");
  EXPECT_EQ(RegReadString("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Environment", "Interface Language",
                          platform::FALSE, HKEY_CURRENT_USER),
            "US");
  platform::DWORD minimized = 7;
  ASSERT_TRUE(RegReadDword("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Sync\\Environment", "AppMinimized",
                           &minimized, HKEY_CURRENT_USER));
  EXPECT_EQ(minimized, 0u);
  // The window is gone with the program.
  EXPECT_EQ(platform::FindWindow("", kTitle), 0u);
}

// The cable pulled while an automatic run writes the handheld's mailbox: the
// agent ends by itself (a window left open would take the next docking's
// automatic start and run nothing), and its log says the run was cut off.
TEST_F(AgentProcessTest, AnAutoRunCutOffByAnUndockEndsTheAgent) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--undock-after-writes", "2"}));
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid));
  // The program ends, and its status says the run did not finish.
  EXPECT_EQ(Wait(pid, 180), 2) << "the agent stayed open after the undock, or ended as if it had finished";
  const std::string mail = NewestLog("Logs Client");
  EXPECT_NE(mail.find("Synchronization cut off: the handheld was disconnected before the run ended"),
            std::string::npos)
      << mail;
  EXPECT_EQ(platform::FindWindow("", kTitle), 0u);
}

// A handheld that stops answering the copy-back's writes with the connection
// open (the link's wait shortened to 5 s for the agent; the product waits
// 30): the agent does not wait for good. The run ends as cut off, its status
// says so, and so does its log: the engine's line naming the call and the
// run's end; the next docking completes.
TEST_F(AgentProcessTest, AnAutoRunTheHandheldStopsAnsweringEndsAsCutOff) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock({"--no-reply", "WriteFile"}));
  const std::string picture = m_machines.root() + "/agent-no-answer.png";
  platform::ProcessOptions options;
  options.environment = {std::string(platform::kLinkWaitVariable) + "=5000", "KV_GRAB_PNG=" + picture};
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid, {"/auto"}, options));
  EXPECT_EQ(Wait(pid, 180), 2) << "the agent waited on, or ended as if the run had finished";
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    fs::create_directories(folder);
    fs::copy_file(picture, std::string(folder) + "/agent-no-answer.png", fs::copy_options::overwrite_existing);
  }
  const std::string mail = NewestLog("Logs Client");
  EXPECT_NE(mail.find("Error: The handheld stopped answering while the desktop was writing a file on the handheld (no "
                      "reply within 5 seconds): the docking is cut off"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("Synchronization cut off: the handheld stopped answering before the run ended"), std::string::npos)
      << mail;
  EXPECT_TRUE(RegReadString(Environment(), "Last Connection", platform::FALSE, HKEY_CURRENT_USER).empty());

  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 0);
  EXPECT_NE(NewestLog("Logs Client").find(" Sync finished\r\n"), std::string::npos) << NewestLog("Logs Client");
}

// A handheld that stops answering (its link process frozen: not even a
// greeting comes back) never holds the automatic agent: the person's Stop,
// or the window closed, while its run waits on the handheld, and the window
// closed while it connects to it (a handheld that takes the connection and
// its greeting and says nothing), end the program within two seconds. The
// agent lingered 30 s and more after its run's own end: the clean-up after a
// stop made a new connection, and the window's end waited for a connection
// being made (the agent showed no window meanwhile). The run is the person's
// stop, in both logs and the record; a start that never connected is an
// automatic start that did not run.
TEST_F(AgentProcessTest, AHandheldThatStopsAnsweringNeverHoldsTheAgent) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  const struct {
    const char* what;
    bool stop;        // Stop, else the window closed
    bool connecting;  // silent before the agent starts
    int status;
  } cases[] = {
      {"Stop while the run waits", true, false, 2},
      {"the window closed while the run waits", false, false, 2},
      {"the window closed while it connects", false, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hold = m_machines.root() + "/hold";
    platform::ProcessOptions options;
    // The run stands once the handheld's files are in: then the handheld
    // freezes, and the run goes on to wait for it.
    options.environment = {std::string(kEngineHoldVariable) + "=read-in",
                           std::string(kEngineHoldFileVariable) + "=" + platform::DesktopPathFromHost(hold)};
    std::unique_ptr<SilentHandheld> silent;
    if (c.connecting) {
      m_machines.Undock();
      silent = std::make_unique<SilentHandheld>(m_machines.home());
    }
    const size_t logsBefore = LogCount("Logs Client", "ZVC");
    platform::ProcessId pid = 0;
    ASSERT_TRUE(Start(pid, {"/auto"}, options));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto reached = [&] {
      return c.connecting ? silent->Greetings() > 0 : fs::exists(hold);
    };
    while (!reached() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(reached());
    if (!c.connecting) {
      m_machines.Freeze();
      fs::remove(hold);
    }
    const platform::HWND window = platform::FindWindow("", kTitle);
    ASSERT_NE(window, 0u);
    const auto asked = std::chrono::steady_clock::now();
    if (c.stop) {
      platform::PostMessage(window, platform::WM_COMMAND, 32772, 0);
    } else {
      platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
    }
    const int status = Wait(pid, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << "the agent lingered";
    m_machines.Thaw();
    EXPECT_EQ(status, c.status);
    if (c.connecting) {
      EXPECT_EQ(LogCount("Logs Client", "ZVC"), logsBefore);
      silent.reset();
      ASSERT_TRUE(m_machines.Dock());
      continue;
    }
    EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Client")));
    EXPECT_TRUE(LogsAStopByThePerson(NewestLog("Logs Contacts")));
    LastRun record;
    ASSERT_TRUE(ReadLastRun(record));
    EXPECT_TRUE(record.stoppedByPerson);
  }
}

// The exit status says whether the run finished (docs/agent.md): a run
// that failed (the handheld's message store cannot be read) ends with 1, an
// automatic start whose run never began (the handheld not docked, the
// window then closed) with 3; neither writes a last synchronization.
TEST_F(AgentProcessTest, TheExitStatusSaysWhetherTheRunFinished) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  WriteHostFile(m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/Msg01.db"),
                std::string(4096, '\xA5'));
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 1);
  EXPECT_NE(NewestLog("Logs Client").find("Error"), std::string::npos) << NewestLog("Logs Client");

  m_machines.Undock();
  const std::string errors = m_machines.root() + "/agent-errors.txt";
  platform::ProcessOptions ending;
  ending.endWithCaller = true;
  ASSERT_TRUE(platform::StartProcess("/bin/sh", {"-c", "exec \"$0\" /auto 2>\"$1\"",
                                                 platform::testing::BinDir() + "/syncclient", errors},
                                     ending, pid));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (platform::testing::ReadFile(errors).find("no synchronization: the handheld is not connected") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(platform::FindWindow("", kTitle), 0u) << platform::testing::ReadFile(errors);
  platform::PostMessage(platform::FindWindow("", kTitle), platform::WM_QUIT, 0, 0);
  EXPECT_EQ(Wait(pid, 30), 3) << platform::testing::ReadFile(errors);
  EXPECT_TRUE(RegReadString(Environment(), "Last Connection", platform::FALSE, HKEY_CURRENT_USER).empty());
}

// An automatic start given up at a box of its own start, before the run's
// logs are open: pdaclient's Object API is of a release too old for the
// agent, and the session's start says so in a box, answered by itself. The
// note of that answer was kept for logs the start never opened, and went
// nowhere: the standard error said only "the pdaclient login failed". It is
// said there, with the box's text, before the line of the start not run.
TEST_F(AgentProcessTest, ABoxOfAnAutomaticStartGivenUpBeforeItsLogsIsNotedOnTheStandardError) {
  InstallGroupware();
  platform::gw::InstallOptions old;
  old.libraryPath = TestClientLibraryPath();
  old.postOffice = "C:\\PO\\office.db";
  old.apiMajor = 1;
  old.apiMinor = 3;
  std::string error;
  ASSERT_TRUE(platform::gw::InstallClient(old, error)) << error;
  CreateAndDock();
  StoreSettings(0, 3);
  const std::string errors = m_machines.root() + "/agent-errors.txt";
  platform::ProcessOptions ending;
  ending.endWithCaller = true;
  platform::ProcessId pid = 0;
  ASSERT_TRUE(platform::StartProcess("/bin/sh", {"-c", "exec \"$0\" /auto 2>\"$1\"",
                                                 platform::testing::BinDir() + "/syncclient", errors},
                                     ending, pid));
  const std::string notRun = "syncclient: no synchronization: the pdaclient login failed";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (platform::testing::ReadFile(errors).find(notRun) == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string said = platform::testing::ReadFile(errors);
  const size_t box = said.find("syncclient: Answered without a user (OK): This program will not work with the version "
                               "of the pdaclient client installed on this machine.");
  EXPECT_NE(box, std::string::npos) << said;
  EXPECT_LT(box, said.find(notRun)) << said;
  platform::PostMessage(platform::FindWindow("", kTitle), platform::WM_QUIT, 0, 0);
  EXPECT_EQ(Wait(pid, 30), 3) << platform::testing::ReadFile(errors);
}

TEST_F(AgentProcessTest, AnAutoStartWithAMissingLanguageLibraryFallsBackWithoutWaitingForAPerson) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  ASSERT_EQ(RegWriteString("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Environment", "Interface Language",
                           "FR", HKEY_CURRENT_USER),
            0);
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid));
  // The message about the missing library is answered by itself: the run
  // goes through in the built-in language and the program ends.
  ASSERT_EQ(Wait(pid, 120), 0);
  EXPECT_EQ(RegReadString("Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Environment", "Interface Language",
                          platform::FALSE, HKEY_CURRENT_USER),
            "US");
  EXPECT_NE(NewestLog("Logs Client").find("Language: US"), std::string::npos) << NewestLog("Logs Client");
}

// The handheld's index files damaged as a bad card or a failed save leaves
// them, each met by an automatic run. The primary index counting 4294967295
// entries over a whole store: the run failed as if the store were cut short
// ("... the store holds no record for the 4294967290 entries missing"),
// kept the files as damaged, and said besides that the index was made anew;
// it is garbage, named once in its plain line, and the run completes. Then
// a mail written on the handheld, the store cut at the start of its record
// and every index file gone: three runs completed and the mail never went
// out; the run fails once and says a mail may be lost, the next completes.
TEST_F(AgentProcessTest, AnAutoRunNamesDamagedIndexFilesAsWhatTheyAre) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid));
  ASSERT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Client");
  const std::string mailbox = m_machines.DeviceHostPath("Program Files/Varnholt/pdaclient/ofuser/");

  std::string primary = ReadHostFile(mailbox + "01{00}.idx");
  ASSERT_GE(primary.size(), 8u);
  primary.replace(0, 4, "\xFF\xFF\xFF\xFF");
  WriteHostFile(mailbox + "01{00}.idx", primary);
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Client");
  std::string log = NewestLog("Logs Client");
  EXPECT_NE(log.find("01{00}.idx could not be read (4294967295 entries counted, " +
                     std::to_string(primary.size() / 4 - 1) + " found): it is made anew from the message store"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("cut short"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;

  m_machines.Undock();
  const size_t before = ReadHostFile(mailbox + "Msg01.db").size();
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(u"\\Program Files\\Varnholt\\pdaclient\\ofuser\\"), 0);
    ASSERT_EQ(AppendSentMailToBob(db, u"ZV.2FC: 1 :71", u"Written since the last docking"), 0);
    db.Close();
  }
  std::filesystem::resize_file(mailbox + "Msg01.db", before);
  for (const char* index : {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"}) {
    ASSERT_TRUE(std::filesystem::remove(mailbox + index));
  }
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 1) << NewestLog("Logs Client");
  log = NewestLog("Logs Client");
  EXPECT_NE(log.find("Error: The handheld's index file \\Program Files\\Varnholt\\pdaclient\\ofuser\\01{00}.idx is "
                     "missing: it is made anew from the message store, but nothing tells now whether the store lost "
                     "its last records, so a mail written on the handheld since the last docking may be lost"),
            std::string::npos)
      << log;
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Client");
  EXPECT_EQ(NewestLog("Logs Client").find("Error"), std::string::npos) << NewestLog("Logs Client");
}

// The person resets the handheld (every file made anew, contacts.db with
// them; its device id is its own) and docks. The mail part took the handheld
// as new and the contacts part failed the run: "contacts.db is missing (made
// anew since the last docking ...) what was added on the handheld since the
// last docking is gone", though nothing was added or lost. A reset is one
// event: the mailbox made anew with the store (its generation another than
// the one that docked with the last store) makes the store new to the
// contacts part too: the book comes back, a plain line says so, the run
// completes. A contacts.db lost alone, the mailbox going on, still fails
// once, and the docking after it is a plain one.
TEST_F(AgentProcessTest, AResetHandheldIsNewToTheContactsPartAsToTheMailPart) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid));
  ASSERT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Contacts");
  const auto handheldContacts = [&] {
    std::string listed;
    EXPECT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"contacts", m_machines.device()}, listed),
              0);
    return listed;
  };
  ASSERT_NE(handheldContacts().find("ann@example.org"), std::string::npos);

  // The reset.
  m_machines.Undock();
  std::filesystem::remove_all(m_machines.device());
  CreateAndDock();
  ASSERT_EQ(handheldContacts().find("ann@example.org"), std::string::npos);
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Contacts");
  std::string log = NewestLog("Logs Contacts");
  EXPECT_NE(log.find("The handheld was reset since the last docking (its mailbox and its contacts store contacts.db "
                     "are new): pdaclient's contacts come back to the handheld"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_NE(handheldContacts().find("ann@example.org"), std::string::npos);
  std::string mailbox;
  ASSERT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"mailbox", m_machines.device()}, mailbox), 0);
  EXPECT_NE(mailbox.find("Quarterly figures"), std::string::npos) << mailbox;

  // contacts.db alone, the mailbox going on.
  m_machines.Undock();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(m_machines.device() + "/contacts.db" + suffix);
  }
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 1) << NewestLog("Logs Contacts");
  log = NewestLog("Logs Contacts");
  EXPECT_NE(log.find("Error: The handheld's contacts store contacts.db is missing (made anew since the last docking, "
                     "as a reset leaves it)"),
            std::string::npos)
      << log;
  EXPECT_NE(handheldContacts().find("ann@example.org"), std::string::npos);
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Contacts");
  EXPECT_EQ(NewestLog("Logs Contacts").find("Error"), std::string::npos) << NewestLog("Logs Contacts");
}

// A desktop set up with an earlier release, whose "postoffice install"
// registered that release's client library, then brought to this release
// as docs/running.md brings a desktop to another release ("devicehost
// setup" and this release's programs), which never registers the library
// again. That library has none of the entries this release added (the
// session's stop word, an item's return from the trash): the agent's
// engine gave it the stop word all the same, the call landed on another
// function and the agent died ("pure virtual method called", its log
// ending at "Connect as UserID:"). It runs to its end now, its log naming
// the library and what to run; once that is run, the next run has nothing
// to say of it.
TEST_F(AgentProcessTest, AnAutoRunWithTheClientLibraryOfAnEarlierReleaseEndsAndSaysWhatToRun) {
  InstallGroupware();
  const std::string po = Host("C:\\PO\\office.db");
  ASSERT_EQ(RunTool(m_machines.Bin("postoffice"), {"install", "--po", po, "--library", EarlierClientLibraryPath()}), 0);
  CreateAndDock();
  StoreSettings(0, 3);
  const std::string library = "pdaclient's client library " + EarlierClientLibraryPath() +
                              " is of an earlier release (library version 0, this program's 1)";
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid));
  ASSERT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Client");
  std::string log = NewestLog("Logs Client");
  EXPECT_NE(log.find(library), std::string::npos) << log;
  EXPECT_NE(log.find("by running this release's \"postoffice install\""), std::string::npos) << log;
  EXPECT_NE(log.find(" Sync finished\r\n"), std::string::npos) << log;
  std::string mailbox;
  ASSERT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"mailbox", m_machines.device()}, mailbox), 0);
  EXPECT_NE(mailbox.find("Quarterly figures"), std::string::npos) << mailbox;

  // What the line says to run: this release's library registered.
  ASSERT_EQ(RunTool(m_machines.Bin("postoffice"), {"install", "--po", po}), 0);
  ASSERT_TRUE(Start(pid));
  ASSERT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Client");
  log = NewestLog("Logs Client");
  EXPECT_EQ(log.find("earlier release"), std::string::npos) << log;
  EXPECT_NE(log.find(" Sync finished\r\n"), std::string::npos) << log;
}

TEST_F(AgentProcessTest, ASecondAutoStartWhileOneRunsOnlyBringsTheFirstForward) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 0);
  platform::ProcessId first = 0;
  ASSERT_TRUE(Start(first));
  // The first agent's window is up.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (platform::FindWindow("", kTitle) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(platform::FindWindow("", kTitle), 0u);
  platform::ProcessId second = 0;
  ASSERT_TRUE(Start(second));
  EXPECT_EQ(Wait(second, 30), 0);
  EXPECT_EQ(Wait(first, 180), 0);
  // One run, one log per channel.
  EXPECT_EQ(LogCount("Logs Client", "ZVC"), 1u);
  EXPECT_EQ(LogCount("Logs Contacts", "ZVO"), 1u);
}

// Jane's mailbox of kLargeMailbox mails, all inside the default date window.
constexpr int kLargeMailbox = 6000;

bool fillLargePostOffice(platform::gw::PostOffice& po) {
  const int64_t jane = po.AddUser("jdoe", "Jane Doe", "jane@example.org", "pw-jdoe");
  platform::gw::Folder mailbox;
  if (jane == 0 || !po.FindSpecialFolder(jane, 1, mailbox)) return false;
  for (int i = 0; i < kLargeMailbox; ++i) {
    platform::gw::Item mail;
    mail.folderId = mailbox.id;
    mail.subject = "Mail " + std::to_string(i + 1);
    mail.body = "Text of mail " + std::to_string(i + 1);
    mail.senderName = "Bob Smith";
    mail.senderEmail = "bob@example.org";
    if (po.AddItem(mail) == 0) return false;
  }
  return true;
}

// With logging off nothing holds the engine back: at the docking after the
// first it reads the handheld's records far faster than a window repaints,
// and its progress messages pile up in the window's queue. A window that
// dispatched messages inside its handlers went one handler deeper for each
// queued message and ran out of stack (with a large mailbox on the default
// 8 MB, sooner on the smaller stack the agent gets here). Two dockings of
// the agent as the tray monitor starts it, each to its end.
TEST_F(AgentProcessTest, ALargeMailboxDocksTwiceWithLoggingOffAndTheAgentEndsEachTime) {
  InstallGroupware("agent-large-office", &fillLargePostOffice);
  CreateAndDock();
  StoreSettings(0, 3);
  SetOption("Log Enabled GW", 0);
  SetOption("Log Enabled AB", 0);
  SetOption("Limit Items GW", 0);
  const std::string agent = platform::testing::BinDir() + "/syncclient";
  for (int docking = 1; docking <= 2; ++docking) {
    SCOPED_TRACE("docking " + std::to_string(docking));
    if (docking > 1) {
      m_machines.Undock();
      ASSERT_TRUE(m_machines.Dock());
    }
    platform::ProcessId pid = 0;
    platform::ProcessOptions ending;
    ending.endWithCaller = true;
    ASSERT_TRUE(platform::StartProcess("/bin/sh", {"-c", "ulimit -s 256 && exec \"$0\" /auto", agent}, ending, pid));
    ASSERT_EQ(Wait(pid, 120), 0);
    std::string listing;
    ASSERT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"mailbox", m_machines.device(), "0"},
                                              listing),
              0);
    EXPECT_EQ(listing.substr(0, listing.find(',')), std::to_string(kLargeMailbox) + " items") << listing;
  }
}

// A mailbox whose folder "Projects" has 256 subfolders, all chosen in the
// console's Folders panel: the automatic run carries everything but the
// 256th subfolder and its mail, completes with its own exit status (5),
// says "Completed, 2 left out" in its log with what was left out, and
// stores the last connection (the start of "since the last
// synchronization"). The person removes another subfolder in the post
// office; the next automatic run brings the folder that was left out with
// its mail and ends with 0, nothing left out.
TEST_F(AgentProcessTest, AnAutoRunThatLeavesAFolderOutCompletesAndTheNextCarriesItOnceThereIsRoom) {
  InstallGroupware();
  CreateAndDock();
  StoreSettings(0, 3);
  platform::gw::User jane;
  ASSERT_TRUE(m_po->FindUser("jdoe", jane));
  platform::gw::Folder root, mailbox, cabinet;
  ASSERT_TRUE(m_po->FindSpecialFolder(jane.id, platform::gw::FOLDER_ROOT, root));
  ASSERT_TRUE(m_po->FindSpecialFolder(jane.id, platform::gw::FOLDER_MAILBOX, mailbox));
  ASSERT_TRUE(m_po->FindSpecialFolder(jane.id, platform::gw::FOLDER_CABINET, cabinet));
  // The folders the console's Folders panel leaves ticked.
  const std::string folders = std::string(kSettingsRootKey) + "\\Pocket PC\\" + m_deviceId + "\\Folders\\";
  const auto choose = [&](const platform::gw::Folder& folder) {
    RegWriteString(folders + folder.folderId, "Folder ID", folder.folderId, HKEY_CURRENT_USER);
    RegWriteString(folders + folder.folderId, "Name", folder.name, HKEY_CURRENT_USER);
    RegWriteDword(folders + folder.folderId, "Type", static_cast<platform::DWORD>(folder.type), HKEY_CURRENT_USER);
    RegWriteDword(folders + folder.folderId, "Selected", 1, HKEY_CURRENT_USER);
  };
  const auto addFolder = [&](int64_t parent, const std::string& name) {
    platform::gw::Folder folder;
    EXPECT_TRUE(m_po->GetFolder(m_po->AddFolder(jane.id, parent, name, platform::gw::FOLDER_USER), folder));
    choose(folder);
    return folder;
  };
  choose(mailbox);
  const platform::gw::Folder projects = addFolder(cabinet.id, "Projects");
  std::vector<platform::gw::Folder> subs(1);
  for (int i = 1; i <= 256; ++i) subs.push_back(addFolder(projects.id, "Sub " + std::to_string(i)));
  for (const int i : {200, 256}) {
    platform::gw::Item mail;
    mail.ownerId = jane.id;
    mail.folderId = subs[i].id;
    mail.subject = "Filed in Sub " + std::to_string(i);
    mail.senderName = "Bob Smith";
    mail.senderEmail = "bob@example.org";
    ASSERT_GT(m_po->AddItem(mail), 0);
  }
  const auto handheldHas = [&](const std::string& subject) {
    std::string listing;
    EXPECT_EQ(platform::testing::RunForOutput(m_machines.Bin("devicehost"), {"mailbox", m_machines.device(), "100"},
                                              listing),
              0);
    return listing.find(subject) != std::string::npos;
  };

  // The automatic run, its window pictured as the run left it.
  const std::string picture = m_machines.root() + "/agent-left-out.png";
  platform::ProcessOptions options;
  options.environment = {"KV_GRAB_PNG=" + picture};
  platform::ProcessId pid = 0;
  ASSERT_TRUE(Start(pid, {"/auto"}, options));
  EXPECT_EQ(Wait(pid, 180), 5) << NewestLog("Logs Client");
  if (const char* folder = std::getenv("KV_PNG_DIR")) {
    fs::create_directories(folder);
    fs::copy_file(picture, std::string(folder) + "/agent-left-out.png", fs::copy_options::overwrite_existing);
  }
  const std::string first = NewestLog("Logs Client");
  EXPECT_NE(first.find("Completed, 2 left out\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("the folder \"Sub 256\": its parent folder \"Projects\" holds 255 folders already"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("\"Filed in Sub 256\": its folder is not on the handheld"), std::string::npos) << first;
  EXPECT_NE(first.find(" Sync finished\r\n"), std::string::npos) << first;
  EXPECT_FALSE(RegReadString(Environment(), "Last Connection", platform::FALSE, HKEY_CURRENT_USER).empty());
  EXPECT_TRUE(handheldHas("Filed in Sub 200"));
  EXPECT_FALSE(handheldHas("Filed in Sub 256"));

  // Room made in the post office: "Sub 200" removed, its mail to the trash.
  for (const int64_t item : m_po->FolderItems(subs[200].id)) ASSERT_TRUE(m_po->DeleteItem(item));
  {
    platform::sqlite::OpenError error;
    auto office = platform::sqlite::Database::Open(m_po->HostPath(), platform::sqlite::Create::No, error);
    ASSERT_NE(office, nullptr) << error.text;
    ASSERT_EQ(office->exec(("DELETE FROM folders WHERE id = " + std::to_string(subs[200].id)).c_str()), SQLITE_OK);
  }
  m_machines.Undock();
  ASSERT_TRUE(m_machines.Dock());
  ASSERT_TRUE(Start(pid));
  EXPECT_EQ(Wait(pid, 180), 0) << NewestLog("Logs Client");
  const std::string second = NewestLog("Logs Client");
  EXPECT_NE(second.find("Folder removed from the handheld, as pdaclient no longer has it: Sub 200"), std::string::npos)
      << second;
  EXPECT_EQ(second.find("left out"), std::string::npos) << second;
  EXPECT_TRUE(handheldHas("Filed in Sub 256"));
  EXPECT_FALSE(handheldHas("Filed in Sub 200"));
}

}  // namespace
