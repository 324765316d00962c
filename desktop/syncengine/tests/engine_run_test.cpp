// The engine library as a front end runs it: the test front end's worker
// loads C:\Engine\syncengine.DLL for each job and calls Initialize and Sync,
// against a post office and a docked devicehost with the remote-call
// libraries installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/registry_helpers.h"
#include "engine_fixture.h"
#include "platform/module.h"
#include "platform/testing/programs.h"
#include "platform/testing/qt_app.h"
#include "test_front_end.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new platform::testing::GuiAppEnvironment);

constexpr const char* kEngineFolder = "C:\\Engine\\";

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

}  // namespace
