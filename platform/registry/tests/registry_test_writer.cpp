// A second process for the registry tests: writes COUNT DWORD values named
// PREFIX0 .. PREFIX<COUNT-1> (value i holds i) under HKEY_CURRENT_USER\KEY of
// the desktop or the handheld, each through its own create, set and close, so
// that two writers interleave their transactions. The second form replaces
// KEY of the desktop with those values in one batch and ends by SIGKILL just
// before it sets value KILL-AT, as a writer killed in the middle of a save.
// The third holds the desktop registry's write lock, as another program's
// long write does: it begins a batch into KEY, writes FILE inside it and
// commits once FILE is gone (or after LIMIT-MS), so every other writer waits
// meanwhile.
//
//   registry_test_writer desktop|handheld KEY PREFIX COUNT
//   registry_test_writer replace KEY PREFIX COUNT KILL-AT
//   registry_test_writer hold KEY FILE LIMIT-MS

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "platform/text.h"

using namespace platform;

namespace {

template <typename Text>
LONG writeOne(const Text& key, const Text& name, DWORD value) {
  HKEY hKey = nullptr;
  DWORD disposition = 0;
  LONG e = RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                          &hKey, &disposition);
  if (e != 0) return e;
  e = RegSetValueEx(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  const LONG closed = RegCloseKey(hKey);
  return e != 0 ? e : closed;
}

int replaceAndDie(const std::string& key, const std::string& prefix, long count, long killAt) {
  RegKeyWrite write{HKEY_CURRENT_USER, key, {}, true};
  for (long i = 0; i < count; ++i) {
    const DWORD value = static_cast<DWORD>(i);
    write.values.push_back({prefix + std::to_string(i), REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4)});
  }
  const LONG e = RegWriteKeys(Machine::Desktop, {write}, nullptr, nullptr, [killAt](size_t, size_t value) {
    if (static_cast<long>(value) == killAt) std::raise(SIGKILL);
  });
  if (e != 0) std::fprintf(stderr, "the batch failed: %d\n", static_cast<int>(e));
  return e == 0 ? 0 : 1;
}

int holdWhileFileExists(const std::string& key, const std::string& file, long limitMs) {
  const RegKeyWrite write{HKEY_CURRENT_USER, key, {{"held", REG_SZ, std::string("1\0", 2)}}};
  const LONG e = RegWriteKeys(Machine::Desktop, {write}, nullptr, nullptr, [&](size_t, size_t) {
    { std::ofstream(file + ".part") << "holding"; }
    std::filesystem::rename(file + ".part", file);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::filesystem::exists(file) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  if (e != 0) std::fprintf(stderr, "the batch failed: %d\n", static_cast<int>(e));
  return e == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "hold") {
    return holdWhileFileExists(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  }
  if (argc == 6 && std::string(argv[1]) == "replace") {
    return replaceAndDie(argv[2], argv[3], std::strtol(argv[4], nullptr, 10), std::strtol(argv[5], nullptr, 10));
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: registry_test_writer desktop|handheld KEY PREFIX COUNT\n");
    return 2;
  }
  const std::string machine = argv[1];
  const std::string key = argv[2];
  const std::string prefix = argv[3];
  const long count = std::strtol(argv[4], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    const LONG e = machine == "handheld" ? writeOne(Utf8ToUtf16(key), Utf8ToUtf16(name), static_cast<DWORD>(i))
                                         : writeOne(key, name, static_cast<DWORD>(i));
    if (e != 0) {
      std::fprintf(stderr, "writing %s failed: %d\n", name.c_str(), static_cast<int>(e));
      return 1;
    }
  }
  return 0;
}
