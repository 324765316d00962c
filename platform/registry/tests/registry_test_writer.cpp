// A second process for the registry tests: writes COUNT DWORD values named
// PREFIX0 .. PREFIX<COUNT-1> (value i holds i) under HKEY_CURRENT_USER\KEY of
// the desktop or the handheld, each through its own create, set and close, so
// that two writers interleave their transactions.
//
//   registry_test_writer desktop|handheld KEY PREFIX COUNT

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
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
