#include "fuzz_machine.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/machine.h"

namespace fuzz {

const std::string& DatabaseFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/kvfuzz-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::perror("mkdtemp");
      std::abort();
    }
    const std::string dir = pattern;
    setenv("KESTROVANE_DEVICE", (dir + "/device").c_str(), 1);
    setenv("KESTROVANE_HOME", (dir + "/desktop").c_str(), 1);
    platform::SetProcessMachine(platform::Machine::Handheld);
    if (!platform::EnsureMachineLayout(platform::Machine::Handheld)) std::abort();
    const std::string ofuser = platform::MachineFileRoot(platform::Machine::Handheld) + "/ofuser";
    std::filesystem::create_directories(ofuser);
    // The directory goes when the process ends normally. Its name is kept
    // where exit handlers can still read it after static objects are gone.
    static const std::string* const removeAtExit = new std::string(dir);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*removeAtExit, ignored);
    });
    return ofuser;
  }();
  return folder;
}

void WriteHostFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzz
