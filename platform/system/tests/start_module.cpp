// A library with a start and an end routine, for the module tests. Each
// routine appends a line to the file named by KV_TEST_MODULE_LOG: "start"
// (or "start, not itself" when the handle it is given is not the module that
// holds its code) and "end". The start routine refuses the load when
// KV_TEST_MODULE_REFUSE is set.

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/module.h"

namespace {

void log(const std::string& line) {
  if (const char* path = std::getenv("KV_TEST_MODULE_LOG")) std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

KV_LIBRARY_EXPORT platform::BOOL KvLibraryStart(platform::HMODULE self) {
  const bool itself = platform::GetModuleHandleFromAddress(reinterpret_cast<const void*>(&log)) == self;
  log(itself ? "start" : "start, not itself");
  return std::getenv("KV_TEST_MODULE_REFUSE") ? platform::FALSE : platform::TRUE;
}

KV_LIBRARY_EXPORT void KvLibraryEnd(platform::HMODULE) { log("end"); }

KV_LIBRARY_EXPORT int kvstart_answer() { return 42; }
