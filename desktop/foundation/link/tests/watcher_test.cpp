// The connection watcher against a real devicehost docking and undocking.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "deskfoundation/active_sync_watcher.h"
#include "device_fixture.h"
#include "deskfoundation/message_box.h"
#include "platform/error.h"
#include "platform/link_protocol.h"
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

// A handheld on the docking socket speaking a given version of the link. One
// of an earlier release (as by default) answers every greeting with its
// version's refusal and closes, as that release's server does; one of this
// release takes the greeting and keeps the connection while it is docked.
// Each counts the greetings and the connections that said nothing.
class EarlierHandheld {
 public:
  explicit EarlierHandheld(const std::string& home, uint32_t version = link::kProtocolVersion - 1)
      : m_path(home + "/run/docking.sock"), m_version(version) {
    // Bound under another name and moved into place, as a docking makes it.
    const std::string pending = m_path + ".pending";
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, pending.c_str());
    m_listening = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                  ::listen(m_listener, 8) == 0 && ::rename(pending.c_str(), m_path.c_str()) == 0;
    m_thread = std::thread([this] { Serve(); });
  }
  ~EarlierHandheld() { Die(); }
  bool Listening() const { return m_listening; }
  // Undocked: the socket goes with the server.
  void Undock() {
    Die();
    ::unlink(m_path.c_str());
  }
  // The server died: nobody listens, the socket stays.
  void Die() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
    for (const int fd : m_held) ::close(fd);
    m_held.clear();
  }
  // The number of the socket's file.
  ino_t SocketNumber() const {
    struct stat facts {};
    return ::stat(m_path.c_str(), &facts) == 0 ? facts.st_ino : 0;
  }
  int Greetings() const { return m_greetings; }
  int SilentConnections() const { return m_silent; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd p{m_listener, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::vector<uint8_t> body;
      if (link::ReadFrame(fd, body) == link::FrameStatus::Ok) {
        ++m_greetings;
        const bool taken = m_version == link::kProtocolVersion;
        link::Encoded answer;
        link::EncodeReply(taken ? link::Status{0, 0} : link::Status{1, ERROR_REVISION_MISMATCH},
                          link::HelloReply{taken ? u"Current" : u"Earlier", 1, m_version}, answer);
        link::WriteFrame(fd, answer);
        if (taken) {
          m_held.push_back(fd);
          continue;
        }
      } else {
        ++m_silent;
      }
      ::close(fd);
    }
  }

  std::string m_path;
  uint32_t m_version;
  int m_listener = -1;
  bool m_listening = false;
  std::vector<int> m_held;  // the serving thread's until it is joined
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_greetings{0};
  std::atomic<int> m_silent{0};
  std::thread m_thread;
};

// A handheld that refuses this desktop's link is docked all the same: the
// window hears it dock (the front ends then find the refusal and say it;
// nothing was heard, so no agent started) and undock. While it stays it is
// greeted once: the watcher looks at it with connections that say nothing.
// It undocks when its socket goes or nobody listens any more, and a handheld
// of this release docked after it is heard as a docking of its own.
TEST_F(WatcherTest, AHandheldThatRefusesTheLinksVersionIsHeardDockingAndUndockingGreetedOnce) {
  StateRecorder window;
  CActiveSyncWatcher watcher;
  ASSERT_EQ(watcher.Start(window.GetSafeHwnd()), 0);
  const auto waitFor = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      platform::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  for (const bool undock : {true, false}) {
    SCOPED_TRACE(undock ? "undocked" : "its server died");
    window.states.clear();
    EarlierHandheld earlier(machines.home());
    ASSERT_TRUE(earlier.Listening());
    ASSERT_TRUE(WaitForStates(window, 3));
    EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3}));
    // Two looks that said nothing: more than a second of its stay.
    ASSERT_TRUE(waitFor([&] { return earlier.SilentConnections() >= 2; }));
    EXPECT_EQ(earlier.Greetings(), 1);
    EXPECT_EQ(window.states.size(), 3u) << "the refusing handheld was heard again while it stayed";
    if (undock) {
      earlier.Undock();
    } else {
      earlier.Die();
    }
    ASSERT_TRUE(WaitForStates(window, 4, 10000));
    EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3, 0}));
    ::unlink((machines.home() + "/run/docking.sock").c_str());
  }

  ASSERT_TRUE(machines.Dock());
  ASSERT_TRUE(WaitForStates(window, 7));
  EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3, 0, 1, 2, 3}));
}

// The handheld of an earlier release replaced by one of this release within
// the watcher's look: the new socket is a new docking.
TEST_F(WatcherTest, AHandheldOfThisReleaseInTheRefusingOnesPlaceIsANewDocking) {
  StateRecorder window;
  CActiveSyncWatcher watcher;
  ASSERT_EQ(watcher.Start(window.GetSafeHwnd()), 0);
  {
    EarlierHandheld earlier(machines.home());
    ASSERT_TRUE(earlier.Listening());
    ASSERT_TRUE(WaitForStates(window, 3));
    earlier.Die();
    // Docked at once over the dead one's socket, before a look could find
    // nobody listening.
    ASSERT_TRUE(machines.Dock());
  }
  ASSERT_TRUE(WaitForStates(window, 7));
  EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(watcher.GetConnectionState(), 3);
}

// The handheld of an earlier release undocked and one of this release docked
// in its place at once, between two of the watcher's looks at the socket:
// the new socket's file may well have the removed one's number (the file
// system gives it to the next file made there), and the socket says nothing
// until it is greeted. The watcher hears the undock and the new docking all
// the same, and greets the new handheld.
TEST_F(WatcherTest, AnUndockAndTheNextDockingBetweenTwoLooksAreHeardThoughTheNewSocketHasTheOldOnesNumber) {
  StateRecorder window;
  CActiveSyncWatcher watcher;
  ASSERT_EQ(watcher.Start(window.GetSafeHwnd()), 0);
  auto earlier = std::make_unique<EarlierHandheld>(machines.home());
  ASSERT_TRUE(earlier->Listening());
  ASSERT_TRUE(WaitForStates(window, 3));
  const ino_t number = earlier->SocketNumber();
  earlier->Undock();
  EarlierHandheld current(machines.home(), link::kProtocolVersion);
  ASSERT_TRUE(current.Listening());
  SCOPED_TRACE(current.SocketNumber() == number ? "the new socket has the old one's number"
                                                : "the new socket has a number of its own");
  ASSERT_TRUE(WaitForStates(window, 7, 20000));
  EXPECT_EQ(window.states, (std::vector<int>{1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(current.Greetings(), 1);
  EXPECT_EQ(earlier->Greetings(), 1);
}

// A handheld that stops answering as the watcher greets it (it takes the
// connection and the greeting and says nothing): the watcher's stop ends the
// wait for its answer at once (the window that went waited up to the
// greeting's 5 s), and nothing was heard of it.
TEST_F(WatcherTest, AStopEndsAGreetingTheHandheldNeverAnswers) {
  SilentHandheld silent(machines.home());
  ASSERT_TRUE(silent.Listening());
  StateRecorder window;
  CActiveSyncWatcher watcher;
  ASSERT_EQ(watcher.Start(window.GetSafeHwnd()), 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (silent.Greetings() == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(silent.Greetings(), 0) << "the watcher never greeted the handheld";
  const auto stopping = std::chrono::steady_clock::now();
  watcher.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1)) << "the stop waited for the greeting";
  platform::PumpMessages();
  EXPECT_TRUE(window.states.empty());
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
