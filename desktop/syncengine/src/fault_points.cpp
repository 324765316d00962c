/*
 * Lets tests stop or hold the engine at named points. Fault points go to the kill-point check
 * under the engine's variable. Hold points call the hook set by SetHoldPointHook; with no hook,
 * they pause at the point named by an environment variable. A paused run writes the point's name
 * to a file and waits until the file is removed or a time limit passes.
 */
#include "syncengine/fault_points.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "deskfoundation/kill_points.h"
#include "platform/file.h"

void ReachFaultPoint(std::string_view point) { ReachKillPoint(kEngineKillVariable, point); }

namespace {

std::atomic<HoldPointHook> g_holdHook{nullptr};
std::atomic<void*> g_holdContext{nullptr};
std::atomic<bool> g_held{false};

// The file that says the run stands at the point, written whole under
// another name first, so the test never reads half of it.
bool writeHoldFile(const std::string& path, std::string_view point) {
  const std::string part = path + ".part";
  const platform::HANDLE file = platform::CreateFile(part, platform::GENERIC_WRITE, 0, platform::CREATE_ALWAYS,
                                                     platform::FILE_ATTRIBUTE_NORMAL);
  if (file == platform::INVALID_HANDLE_VALUE) return false;
  platform::DWORD written = 0;
  const bool whole = platform::WriteFile(file, point.data(), static_cast<platform::DWORD>(point.size()), &written) &&
                     written == point.size();
  platform::CloseHandle(file);
  return whole && platform::MoveFileEx(part, path, platform::MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

// The context is stored before the hook, so a caller that loads the hook also finds its context.
void SetHoldPointHook(HoldPointHook hook, void* context) {
  g_holdContext.store(context);
  g_holdHook.store(hook);
}

void ReachHoldPoint(std::string_view point) {
  if (const HoldPointHook hook = g_holdHook.load()) {
    hook(g_holdContext.load(), point);
    return;
  }
  const char* named = std::getenv(kEngineHoldVariable);
  const char* path = std::getenv(kEngineHoldFileVariable);
  // g_held lets only the first matching arrival in the process hold; later ones pass straight on.
  if (named == nullptr || path == nullptr || point != named || g_held.exchange(true)) return;
  if (!writeHoldFile(path, point)) return;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineHoldLimitMs);
  while (platform::GetFileAttributes(std::string(path)) != platform::INVALID_FILE_ATTRIBUTES &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
