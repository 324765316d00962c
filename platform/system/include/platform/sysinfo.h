#pragma once
// Facts about the host system: clock, memory, OS version, processor, names.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct LocalNow {
  SYSTEMTIME time;        // local wall-clock time, with milliseconds
  LONG biasMinutes = 0;   // UTC = local + bias (the originals' sign: UTC+1 gives -60)
  std::string zoneName;   // the host's abbreviation of the zone in force ("CET", "UTC")
};

// The local time now, with the bias and name of the time zone in force.
PLATFORM_API LocalNow GetLocalNow();
// UTC now, with milliseconds.
PLATFORM_API SYSTEMTIME GetUtcNow();

struct MemoryStatus {
  DWORD memoryLoad = 0;         // percent of physical memory in use (0-100)
  uint64_t totalPhys = 0;       // MemTotal
  uint64_t availPhys = 0;       // MemAvailable (MemFree + Cached on old kernels)
  uint64_t totalPageFile = 0;   // commit limit: physical memory + swap
  uint64_t availPageFile = 0;   // available physical memory + free swap
  uint64_t totalVirtual = 0;    // the process's user address space (RLIMIT_AS when set)
  uint64_t availVirtual = 0;    // totalVirtual minus the process's VmSize
};

// Reads /proc/meminfo and the process's own status. False (last error set)
// when /proc/meminfo cannot be read or parsed.
PLATFORM_API bool GetMemoryStatus(MemoryStatus& status);

struct OsVersion {
  DWORD major = 0;        // "6.1.0-18-amd64" gives 6, 1, 0
  DWORD minor = 0;
  DWORD build = 0;
  std::string release;    // uname's release text
  std::string sysName;    // "Linux"
  std::string version;    // uname's version text (kernel build line)
};

// From uname on the desktop. On the handheld (ProcessMachine()) the figures
// its registry states (System\Kestrovane\Device "OS Major", "OS Minor", "OS
// Build", written when the handheld is made), sysName "Windows CE". False
// (last error set) when uname fails or the handheld has no such figures.
PLATFORM_API bool GetOsVersion(OsVersion& version);

struct ProcessorInfo {
  std::string modelName;     // /proc/cpuinfo "model name" (or "Processor"/"cpu model"), else empty
  std::string architecture;  // uname's machine text: "x86_64", "aarch64", ...
  // The originals' architecture numbers: 0 Intel (x86), 5 ARM, 9 AMD64,
  // 12 ARM64, 0xFFFF unknown.
  WORD architectureCode = 0xFFFF;
  // The originals' processor type: 386, 486, 586 (x86 family 5 and later on a
  // 32-bit host), 8664 (AMD64), 0 otherwise.
  DWORD processorType = 0;
  DWORD count = 0;           // processors online
};

PLATFORM_API ProcessorInfo GetProcessorInfo();

// The host name, and the login name of the current user (empty when unknown).
PLATFORM_API std::string GetComputerName();
PLATFORM_API std::string GetUserName();

}  // namespace platform
