#pragma once
// `devicehost create` and `devicehost setup`: a new handheld machine, and the
// docking libraries installed into a desktop machine.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct DeviceOptions {
  std::string name = "Pocket_PC";
  std::string owner;
  uint32_t deviceId = 0;  // 0: a random one
  uint32_t memoryTotalKb = 32768;
  uint32_t memoryFreeKb = 16384;
  uint32_t osMajor = 4;
  uint32_t osMinor = 20;
  uint32_t osBuild = 1081;
  std::vector<std::string> callable;  // library stems the desktop may invoke
  std::vector<std::string> install;   // host files copied into \Windows
};

// Both return 0 on success; a failure throws tools::Failure saying what and
// why (tools/command_line.h).
int CreateDevice(const std::string& dir, const DeviceOptions& options);
int SetupDesktop(const std::string& home);

// A library stem the desktop may name: 1 to 64 of A-Z a-z 0-9 _ -.
bool IsLibraryStem(const std::u16string& stem);

}  // namespace tools
