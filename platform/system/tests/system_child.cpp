// A small program the platform_system tests start as a real second process.
//   exit N                          ends with exit code N
//   sleep                           waits until it is killed
//   report OUT [ARGS...]            writes its arguments, working folder and
//                                   KESTROVANE_PROGRAM / KV_TEST_VALUE to OUT
//   hold-mutex NAME OUT             creates the mutex owning it, writes
//                                   "new" or "existed" to OUT, waits
//   map-shm NAME SIZE VALUE OUT     creates and maps the block, writes
//                                   "new|existed <word at 4>" to OUT, stores
//                                   VALUE at offset 0, waits
//   protect TEXT OUT                writes the protected blob of TEXT to OUT
//   start-sleeper ENDS OUT          starts itself as "sleep" (ending with
//                                   this process when ENDS is "ends"),
//                                   writes its process id to OUT, waits
// Results are written to OUT.tmp and renamed, so a reader never sees half.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "platform/protect.h"
#include "platform/shared_memory.h"

namespace {

void writeResult(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp", std::ios::binary | std::ios::trunc) << text;
  std::rename((path + ".tmp").c_str(), path.c_str());
}

[[noreturn]] void waitForever() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 100;
  const std::string& command = args[0];
  if (command == "exit" && args.size() == 2) return std::atoi(args[1].c_str());
  if (command == "sleep") waitForever();
  if (command == "report" && args.size() >= 2) {
    std::string text;
    char cwd[4096] = {};
    text += std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "") + "\n";
    const char* program = std::getenv("KESTROVANE_PROGRAM");
    const char* value = std::getenv("KV_TEST_VALUE");
    text += std::string("program=") + (program ? program : "") + "\n";
    text += std::string("value=") + (value ? value : "") + "\n";
    for (size_t i = 2; i < args.size(); ++i) text += "arg=" + args[i] + "\n";
    writeResult(args[1], text);
    return 0;
  }
  if (command == "hold-mutex" && args.size() == 3) {
    platform::HMUTEX mutex = platform::CreateMutex(args[1], true);
    if (!mutex) return 101;
    const bool existed = platform::GetLastError() == platform::ERROR_ALREADY_EXISTS;
    writeResult(args[2], existed ? "existed" : "new");
    waitForever();
  }
  if (command == "map-shm" && args.size() == 5) {
    platform::HSHAREDMEM block = platform::CreateSharedMemory(args[1], std::strtoul(args[2].c_str(), nullptr, 10));
    if (!block) return 102;
    const bool existed = platform::GetLastError() == platform::ERROR_ALREADY_EXISTS;
    auto* view = static_cast<uint32_t*>(platform::MapSharedMemory(block));
    if (!view) return 103;
    const uint32_t seen = view[1];
    view[0] = static_cast<uint32_t>(std::strtoul(args[3].c_str(), nullptr, 10));
    writeResult(args[4], std::string(existed ? "existed " : "new ") + std::to_string(seen));
    waitForever();
  }
  if (command == "protect" && args.size() == 3) {
    const std::vector<uint8_t> blob = platform::ProtectData(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(args[1].data()), args[1].size()));
    if (blob.empty()) return 104;
    writeResult(args[2], std::string(blob.begin(), blob.end()));
    return 0;
  }
  if (command == "start-sleeper" && args.size() == 3) {
    platform::ProcessOptions options;
    options.endWithCaller = args[1] == "ends";
    platform::ProcessId sleeper = 0;
    if (!platform::StartProcess(std::string(argv[0]), {"sleep"}, options, sleeper)) return 105;
    writeResult(args[2], std::to_string(sleeper));
    waitForever();
  }
  return 100;
}
