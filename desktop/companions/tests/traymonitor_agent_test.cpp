// traymonitor with the real agent: docking the handheld makes the monitor
// start `syncclient /auto`, which synchronizes unattended and ends.

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent_fixture.h"
#include "deskfoundation/registry_helpers.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/testing/programs.h"
#include "platform/window_directory.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMonitorTitle = "Zelvo Kestrovane AutoSync";


class TrayMonitorAgentTest : public AgentTest {};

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

}  // namespace
