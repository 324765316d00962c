// The engine library as a front end runs it: the test front end's worker
// loads C:\Engine\syncengine.DLL for each job and calls Initialize and Sync,
// against a post office and a docked devicehost with the remote-call
// libraries installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/registry_helpers.h"
#include "engine_fixture.h"
#include "platform/module.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "test_front_end.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kEngineFolder = "C:\\Engine\\";

// A path with the machines' folder of a session ("/tmp/kvdock-XXXXXX")
// named as any session's: each session of machines of its own has another.
std::string AnySessions(std::string path) {
  constexpr std::string_view kMachines = "/tmp/kvdock-";
  if (path.starts_with(kMachines)) path.replace(kMachines.size(), path.find('/', kMachines.size()) - kMachines.size(), "*");
  return path;
}

// What the process holds: the files (and sockets, pipes, ...) of its open
// descriptors and the files it has mapped, each with its count.
std::map<std::string, int> HeldByTheProcess() {
  std::map<std::string, int> held;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code gone;  // the directory's own descriptor is closed by now
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (!gone) ++held["open " + AnySessions(target)];
  }
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> mapped;
  for (std::string line; std::getline(maps, line);) {
    if (const size_t path = line.find('/'); path != std::string::npos) mapped.insert(line.substr(path));
  }
  for (const std::string& file : mapped) ++held["mapped " + AnySessions(file)];
  return held;
}

// What `now` holds more of than `before`, a line each ("" when nothing).
std::string HeldMore(const std::map<std::string, int>& before, const std::map<std::string, int>& now) {
  std::string more;
  for (const auto& [what, count] : now) {
    const auto earlier = before.find(what);
    const int was = earlier == before.end() ? 0 : earlier->second;
    if (count > was) more += what + " (" + std::to_string(was) + " -> " + std::to_string(count) + ")\n";
  }
  return more;
}

class EngineRunTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (HasFatalFailure()) return;
    CreateDevice();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_machines.Dock());
    // The engine and its language library, installed side by side.
    const std::string folder = DesktopHostPath(kEngineFolder);
    std::filesystem::create_directories(folder);
    for (const char* file : {"syncengine.so", "syncengineUS.rcc"}) {
      std::filesystem::copy_file(platform::testing::BinDir() + "/" + file, folder + "/" + file);
    }
    m_frontEnd = std::make_unique<TestFrontEnd>();
    m_frontEnd->SetEngineFolder(kEngineFolder);
    SyncSession& settings = m_frontEnd->Settings();
    settings.m_bLogEnabledGW = 1;
    settings.m_bLogEnabledAB = 1;
    settings.m_nSyncTypeGW = 3;
    settings.m_nSyncTypeAB = 3;
    settings.m_strProfileKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Pocket PC\\Default User\\";
    settings.m_strBasePath = "C:\\Kestrovane\\";
  }
  void TearDown() override {
    m_frontEnd.reset();
    EngineTest::TearDown();
  }
  // Runs one job and waits until the worker has ended.
  void Run(const std::string& user) {
    ASSERT_TRUE(m_frontEnd->Start({user}));
    ASSERT_TRUE(PumpUntil([&] { return !m_frontEnd->Running() && m_frontEnd->HasReceived(WM_WORKER_SESSION_FREED); },
                          std::chrono::seconds(60)));
  }
  bool Logged(const std::string& line) const {
    const std::vector<std::string> lines = m_frontEnd->LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::string AllLines() const {
    std::string all;
    for (const std::string& line : m_frontEnd->LogLines()) all += line + "\n";
    return all;
  }

  std::unique_ptr<TestFrontEnd> m_frontEnd;
};

TEST_F(EngineRunTest, AJobWithNothingToSynchronizeConnectsAndSucceeds) {
  InstallGroupware();
  Run("jdoe");
  EXPECT_TRUE(Logged("0  Initializing RAPI...")) << AllLines();
  EXPECT_TRUE(Logged("0   Success"));
  EXPECT_TRUE(Logged("0 Connect as UserID: jdoe"));
  EXPECT_TRUE(Logged("0   Account Email: jane@example.org"));
  EXPECT_TRUE(Logged("0 Sync finished"));
  EXPECT_FALSE(m_frontEnd->LastConnection().empty()) << "a successful job stores the last connection";
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EngineRunTest, EveryStatusOfAFailedJobReachesTheFrontEnd) {
  struct Case {
    const char* name;
    bool install;
    const char* user;
    bool proxy;
    const char* status;
  };
  const Case cases[] = {
      {"no client", false, "jdoe", false, "2      Error: 1001"},
      {"wrong login", true, "nobody", false, "2      Error: 1002"},
      {"proxy refused", true, "jdoe", true, "2      Error: 1015"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.install) InstallGroupware();
    m_frontEnd = std::make_unique<TestFrontEnd>();
    m_frontEnd->SetEngineFolder(kEngineFolder);
    m_frontEnd->Settings().m_bProxyAccount = c.proxy;
    m_frontEnd->Settings().m_strProxyAccount = "bsmith";
    m_frontEnd->Settings().m_bLogEnabledGW = 1;
    Run(c.user);
    EXPECT_TRUE(Logged(c.status)) << AllLines();
    EXPECT_TRUE(m_frontEnd->LastConnection().empty());
  }
}

TEST_F(EngineRunTest, AStopDuringTheConnectionEndsTheJobAsCancelled) {
  InstallGroupware();
  m_frontEnd->Settings().m_nSyncTypeGW = 0;
  m_frontEnd->StopOnLogLine("Connect as UserID");
  Run("jdoe");
  EXPECT_TRUE(Logged("2      Error: 2001")) << AllLines();
  EXPECT_FALSE(Logged("2      Error: This engine does not synchronize mail or contacts yet"));
}

TEST_F(EngineRunTest, WithoutTheLinkLibraryInitializeFailsAndSyncIsNotCalled) {
  InstallGroupware();
  AnswerBoxes(platform::IDOK);
  std::filesystem::remove(DesktopHostPath(GetSystemFolder() + "\\rapi.dll"));
  Run("jdoe");
  EXPECT_TRUE(Logged("0   Error: RAPI.DLL failed")) << AllLines();
  EXPECT_TRUE(Logged("0  Initializing ActiveSync..."));
  EXPECT_TRUE(Logged("0   Error: Failed"));
  EXPECT_FALSE(Logged("0 Connect as UserID: jdoe")) << "Sync runs only after a successful Initialize";
  EXPECT_TRUE(m_frontEnd->LastConnection().empty());
  EXPECT_FALSE(Boxes().empty()) << "the missing link library is said through the hook";
}

TEST_F(EngineRunTest, TheExportsRefuseANullSession) {
  platform::HMODULE engine = platform::LoadLibrary(std::string(kEngineFolder) + "syncengine.DLL");
  ASSERT_NE(engine, nullptr) << platform::GetModuleErrorDetail();
  auto initialize = reinterpret_cast<SyncInitializeProc>(platform::GetProcAddress(engine, "Initialize"));
  auto sync = reinterpret_cast<SyncProc>(platform::GetProcAddress(engine, "Sync"));
  ASSERT_NE(initialize, nullptr);
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(initialize(nullptr, 1), 1);
  EXPECT_EQ(sync(nullptr), 1);
  EXPECT_TRUE(platform::FreeLibrary(engine));
}

TEST_F(EngineRunTest, AMissingLanguageLibraryFallsBackToUsOnce) {
  InstallGroupware();
  RegWriteString(ENGINE_SETTINGS_KEY, "Interface Language", "DE", platform::HKEY_CURRENT_USER);
  Run("jdoe");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].rfind("The language library for the chosen interface language is missing.", 0), 0u);
  EXPECT_NE(Boxes()[0].find("SYNCENGINEDE.DLL"), std::string::npos);
  EXPECT_EQ(RegReadString(ENGINE_SETTINGS_KEY, "Interface Language", platform::FALSE, platform::HKEY_CURRENT_USER),
            "US");
  EXPECT_TRUE(Logged("0 Sync finished")) << AllLines();
}

TEST_F(EngineRunTest, WithoutAnyLanguageLibraryTheEngineDoesNotLoad) {
  InstallGroupware();
  std::filesystem::remove(DesktopHostPath(std::string(kEngineFolder) + "syncengineUS.rcc"));
  Run("jdoe");
  EXPECT_NE(std::find(Boxes().begin(), Boxes().end(), "Error: Unable to load language resource DLL"), Boxes().end());
  EXPECT_FALSE(Logged("0 Sync finished")) << AllLines();
  EXPECT_TRUE(m_frontEnd->LastConnection().empty());
}

// One process runs engine sessions without end: a console the person leaves
// open runs one per Sync (the engine loaded, run and freed by its worker),
// and a test program one per test, each test on machines of its own. A
// session gives back all it took: after many the process holds what it held
// after the first. Every session on machines of its own left the desktop's
// registry store open (the file, its -wal and -shm) and the link library its
// connection watcher was made from mapped; a process that had run 211 such
// sessions (CopyBackTest.* repeated 15 times) could bind the link no more,
// and every session after failed at its start.
TEST_F(EngineRunTest, OneProcessRunsEngineSessionsWithoutEnd) {
  InstallGroupware();
  MakeDeviceDatabase(3);
  SyncSession& settings = m_frontEnd->Settings();
  settings.m_nSyncTypeGW = 0;  // the mail part: the handheld's files in, merged and back
  constexpr int kFirst = 2;
  constexpr int kSessions = 8;
  std::map<std::string, int> settled;
  for (int session = 0; session < kSessions; ++session) {
    Run("jdoe");
    ASSERT_FALSE(m_frontEnd->LastConnection().empty()) << AllLines();
    if (session == kFirst - 1) settled = HeldByTheProcess();
  }
  EXPECT_EQ(HeldMore(settled, HeldByTheProcess()), "") << "the sessions of a console left open";

  // Sessions each on machines of their own; the fixture's machines are the
  // process's again afterwards.
  m_frontEnd.reset();
  const std::string home = m_machines.home();
  const std::string device = m_machines.device();
  for (int session = 0; session < kSessions; ++session) {
    {
      DockedMachines machines;
      ASSERT_TRUE(machines.CreateDevice());
      ASSERT_EQ(RunTool(machines.Bin("devicehost"), {"install", machines.device()}), 0);
      ASSERT_TRUE(machines.Dock());
      CSyncEngineApp app;
      ASSERT_TRUE(app.InitInstance());
      ASSERT_EQ(app.InitializeSession(&m_session, 1), 0) << "session " << session;
      ASSERT_NE(g_pRapiBinding, nullptr);
      EXPECT_EQ(g_pRapiBinding->m_bRapiInitialised, 1);
      app.ExitInstance();
    }
    if (session == kFirst - 1) settled = HeldByTheProcess();
  }
  ::setenv("KESTROVANE_HOME", home.c_str(), 1);
  ::setenv("KESTROVANE_DEVICE", device.c_str(), 1);
  EXPECT_EQ(HeldMore(settled, HeldByTheProcess()), "") << "the sessions of a test program";
}

}  // namespace
