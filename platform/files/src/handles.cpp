// The process's table of open file and search handles. A handle value is a
// number never given out twice, so a stale handle fails with
// ERROR_INVALID_HANDLE instead of reaching another file. Lookups hand out
// shared ownership, so a handle closed by one thread while another reads
// through it stays valid until that read ends.

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "host.h"

namespace platform::detail {

namespace {

std::mutex g_mutex;
std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> g_handles;
uintptr_t g_nextHandle = 0x1000;

}  // namespace

HANDLE registerHandle(std::shared_ptr<HandleObject> object) {
  std::lock_guard lock(g_mutex);
  const uintptr_t value = g_nextHandle;
  g_nextHandle += 4;
  g_handles.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<HandleObject> lookupHandle(HANDLE handle) {
  std::lock_guard lock(g_mutex);
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  return it == g_handles.end() ? nullptr : it->second;
}

std::shared_ptr<HandleObject> releaseHandle(HANDLE handle) {
  std::lock_guard lock(g_mutex);
  const auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
  if (it == g_handles.end()) return nullptr;
  std::shared_ptr<HandleObject> object = std::move(it->second);
  g_handles.erase(it);
  return object;
}

}  // namespace platform::detail
