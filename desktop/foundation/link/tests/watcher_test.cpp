// The connection watcher against a real devicehost docking and undocking.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "deskfoundation/active_sync_watcher.h"
#include "device_fixture.h"
#include "deskfoundation/message_box.h"
#include "platform/messages.h"
#include "platform/registry.h"

using namespace platform;

namespace {

class StateRecorder : public Window {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_CONNECTION_STATE) states.push_back(static_cast<int>(wParam));
    return Window::WindowProc(message, wParam, lParam);
  }
  std::vector<int> states;
};

// Pumps until `count` states have arrived or the time is up.
bool WaitForStates(StateRecorder& window, size_t count, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (window.states.size() < count && std::chrono::steady_clock::now() < end) {
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return window.states.size() >= count;
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machines.CreateDevice()); }
  int argc = 1;
  char name[8] = "test";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
  DockedMachines machines;
};

}  // namespace

TEST_F(WatcherTest, PostsListenActiveAddressOnDockAndDisconnectionOnUndockOrDeath) {
  StateRecorder window;
  CActiveSyncWatcher watcher;
  ASSERT_EQ(watcher.Start(window.GetSafeHwnd()), 0);
  EXPECT_EQ(watcher.Start(window.GetSafeHwnd()), 0) << "a second start registers nothing more";

  ASSERT_TRUE(machines.Dock());
  ASSERT_TRUE(WaitForStates(window, 3));
  machines.Undock();
  ASSERT_TRUE(WaitForStates(window, 4));
  EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(watcher.GetConnectionState(), 0);

  ASSERT_TRUE(machines.Dock());
  ASSERT_TRUE(WaitForStates(window, 7));
  EXPECT_EQ(watcher.GetConnectionState(), 3);
  machines.Kill();
  ASSERT_TRUE(WaitForStates(window, 8));
  EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0}));

  // After Stop nothing more arrives. A second watcher's sink on the same
  // manager hears the next docking; in the same delivery the first one's
  // would have, had it stayed.
  CActiveSyncWatcher other;
  other.m_pDccMan = watcher.m_pDccMan;
  other.m_pDccMan->AddRef();
  StateRecorder otherWindow;
  ASSERT_EQ(other.Start(otherWindow.GetSafeHwnd()), 0);
  watcher.Stop();
  ASSERT_TRUE(machines.Dock());
  ASSERT_TRUE(WaitForStates(otherWindow, 3));
  EXPECT_EQ(otherWindow.states, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(window.states.size(), 8u) << "a stopped watcher still heard the docking";
}

// The tray monitor's docked handler starts the agent and pumps messages. An
// undock that arrives while it does is heard after the docking's last state,
// never between them, or the program is left docked.
TEST_F(WatcherTest, AnUndockDuringTheDockedHandlersPumpComesAfterTheWholeDocking) {
  class PumpingWindow : public StateRecorder {
   public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      const LRESULT result = StateRecorder::WindowProc(message, wParam, lParam);
      if (message == WM_CONNECTION_STATE && wParam == 2 && onActive) {
        auto act = std::move(onActive);
        act();
      }
      return result;
    }
    std::function<void()> onActive;
  };
  PumpingWindow window;
  // As the monitor: the window is the program's main window, so the sink's
  // own pumps deliver its messages.
  SetMainWindow(window.GetSafeHwnd());
  CActiveSyncWatcher watcher;
  ASSERT_EQ(watcher.Start(window.GetSafeHwnd()), 0);
  IDccMan* manager = watcher.m_pDccMan;
  auto references = [manager] {
    manager->AddRef();
    return manager->Release();
  };
  bool handedOver = false;
  window.onActive = [&] {
    const ULONG now = references();
    machines.Undock();
    // The undock event holds a reference from just before it is queued
    // until it is handed over: this handler's pump hands it over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (references() == now && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (references() > now && std::chrono::steady_clock::now() < end) {
      ::PumpMessages(window.GetSafeHwnd());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    handedOver = references() == now;
  };
  ASSERT_TRUE(machines.Dock());
  ASSERT_TRUE(WaitForStates(window, 4));
  EXPECT_TRUE(handedOver) << "the handler's pump never had the undock to hand over";
  EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(watcher.GetConnectionState(), 0);
  SetMainWindow(0);
}

TEST_F(WatcherTest, StartFailsWithoutAWindowOrARegisteredManager) {
  CActiveSyncWatcher watcher;
  EXPECT_EQ(watcher.ShowCommSettings(), 1);
  EXPECT_EQ(watcher.Start(0), 1);
  HWND gone = 0;
  {
    StateRecorder window;
    gone = window.GetSafeHwnd();
  }
  EXPECT_EQ(watcher.Start(gone), 1);
  EXPECT_EQ(watcher.m_pDccMan, nullptr);

  ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, std::string("CLSID\\{499C0C20-A766-11CF-8011-00A0C90A8F78}")), 0);
  StateRecorder window;
  EXPECT_EQ(watcher.Start(window.GetSafeHwnd()), 1);
  EXPECT_EQ(watcher.Stop(), 0);
}

// A docking event the program never got round to delivering (it stopped the
// watcher and ends) holds no reference to the manager once the watcher stops.
TEST_F(WatcherTest, AnEventStillQueuedWhenTheWatcherStopsDoesNotKeepTheManager) {
  StateRecorder window;
  CActiveSyncWatcher watcher;
  ASSERT_EQ(watcher.Start(window.GetSafeHwnd()), 0);
  IDccMan* manager = watcher.m_pDccMan;
  ASSERT_NE(manager, nullptr);
  auto references = [manager] {
    manager->AddRef();
    return manager->Release();
  };
  const ULONG idle = references();  // the watcher's and its sink's
  ASSERT_TRUE(machines.Dock());
  // Nothing is pumped: the docking event stays queued, holding one more.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (references() == idle && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(references(), idle + 1);
  manager->AddRef();
  watcher.Stop();
  EXPECT_EQ(manager->Release(), 0u) << "the queued event still holds the manager";
  EXPECT_TRUE(window.states.empty());
}
