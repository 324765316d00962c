#include "devicemanager/close_application.h"

#include <chrono>
#include <thread>

#include "platform/messages.h"
#include "platform/window_directory.h"

namespace {

constexpr platform::WPARAM kIdCancel = 2;
// How often the window directory is looked at while waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

CloseResult CloseApplicationWindow(const std::u16string& title, platform::DWORD waitMs) {
  const platform::HWND window = platform::FindWindow(std::u16string(), title);
  if (window == 0) return CloseResult::NotFound;
  platform::PostMessage(window, platform::WM_COMMAND, kIdCancel, 0);
  platform::PostMessage(window, platform::WM_COMMAND, kIdCancel, 0);
  platform::PostMessage(window, platform::WM_QUIT, 0, 0);
  // The database files must not be replaced under a running client: wait
  // until its window has left the directory (or its process has ended).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (platform::IsWindow(window)) {
    if (std::chrono::steady_clock::now() >= deadline) return CloseResult::StillOpen;
    std::this_thread::sleep_for(kPollInterval);
  }
  return CloseResult::Closed;
}
