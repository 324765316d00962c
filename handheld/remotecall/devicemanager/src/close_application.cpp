#include "devicemanager/close_application.h"

#include <chrono>
#include <thread>

#include "platform/messages.h"
#include "platform/process.h"
#include "platform/window_directory.h"

namespace {

constexpr platform::WPARAM kIdCancel = 2;
// How often the window directory is looked at while waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

CloseResult CloseApplicationWindow(const std::u16string& title, platform::DWORD waitMs) {
  const platform::HWND window = platform::FindWindow(std::u16string(), title);
  if (window == 0) return CloseResult::NotFound;
  // The database files must not be replaced under a running client: wait
  // until its window has left the directory and its process has ended (the
  // client writes its files while it closes, after its window is gone). The
  // owner is looked up before the client is asked to close: a client that
  // closes at once would otherwise be gone from the directory, and only its
  // window would be waited for.
  int owner = 0;
  for (const platform::WindowEntry& entry : platform::ListTopLevelWindows()) {
    if (entry.hwnd == window) owner = entry.pid;
  }
  platform::PostMessage(window, platform::WM_COMMAND, kIdCancel, 0);
  platform::PostMessage(window, platform::WM_COMMAND, kIdCancel, 0);
  platform::PostMessage(window, platform::WM_QUIT, 0, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (platform::IsWindow(window) || (owner > 0 && platform::IsProcessAlive(owner))) {
    if (std::chrono::steady_clock::now() >= deadline) return CloseResult::StillOpen;
    std::this_thread::sleep_for(kPollInterval);
  }
  return CloseResult::Closed;
}
