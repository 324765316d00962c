/*
 * Answers host queries (local and UTC time, memory, OS version, processor, host name and user
 * name) in the platform's Windows-style structures. It fills them from /proc files, uname,
 * sysconf, getrlimit, gethostname and the password database. Two helpers turn decimal text into
 * numbers: one reads dotted version strings, the other reads the "Key: value kB" lines of /proc.
 * GetMemoryStatus, GetOsVersion and GetComputerName report failure through SetLastError with a
 * false or empty result. Each call reads its sources afresh, and the functions keep no state
 * between calls.
 */
#include "platform/sysinfo.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include "platform/datetime.h"
#include "platform/docking.h"
#include "platform/error.h"
#include "platform/machine.h"
#include "platform/machine_clock.h"
#include "platform/registry.h"

namespace platform {

namespace {

// Leading decimal number of `text` from `pos`; advances pos past it.
DWORD readNumber(std::string_view text, size_t& pos) {
  // Accumulates in 64 bits and saturates at 0xFFFFFFFF on every step, so value * 10 + 9 can never
  // overflow; for example, "4294967296" yields 0xFFFFFFFF. If there is no digit at pos, it returns
  // 0 and leaves pos where it was.
  uint64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
    ++pos;
  }
  return static_cast<DWORD>(value);
}

// "Key:   value kB" lines of /proc/meminfo and /proc/self/status, in bytes.
bool readKiloBytes(const char* file, std::string_view key, uint64_t& bytes) {
  std::ifstream in(file);
  std::string line;
  // Both files are a few dozen short lines; a bound guards against oddities.
  for (int lines = 0; lines < 4096 && std::getline(in, line); ++lines) {
    // A line matches only when it starts with the whole key and has ':' right after it, so a key
    // that merely begins with the same text is skipped.
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') continue;
    size_t pos = key.size() + 1;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    // If the key is found but no number follows it, the call fails at once instead of scanning on
    // to later lines.
    if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') return false;
    uint64_t value = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && value < (uint64_t{1} << 52)) {
      value = value * 10 + static_cast<uint64_t>(line[pos] - '0');
      ++pos;
    }
    // The unit suffix is never read, so every value is taken as kB; for example, "MemTotal:
    // 16384 kB" gives 16777216 bytes.
    bytes = value * 1024;
    return true;
  }
  return false;
}

}  // namespace

LocalNow GetLocalNow() {
  // The running program's machine clock: its zone and its distance from the
  // host's clock (machine_clock.h).
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  MachineClockNow(seconds, nanoseconds);
  LocalNow now;
  const int32_t offset = MachineUtcOffset(seconds, &now.zoneName);
  // The UTC seconds are shifted by the zone offset before conversion, so the SYSTEMTIME fields
  // show local wall time.
  const FILETIME local = FileTimeFromUnix(seconds + offset, nanoseconds);
  FileTimeToSystemTime(&local, &now.time);
  // The bias is the offset negated and counted in minutes; an offset of +3600 s gives biasMinutes
  // -60.
  now.biasMinutes = static_cast<LONG>(-offset / 60);
  return now;
}

SYSTEMTIME GetUtcNow() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now;
}

bool GetMemoryStatus(MemoryStatus& status) {
  status = MemoryStatus{};
  uint64_t total = 0, avail = 0;
  // A zero MemTotal counts as failure, which also keeps the memoryLoad division below from
  // dividing by zero.
  if (!readKiloBytes("/proc/meminfo", "MemTotal", total) || total == 0) {
    SetLastError(ERROR_READ_FAULT);
    return false;
  }
  // When MemAvailable is absent, free memory plus page cache serves as the estimate.
  if (!readKiloBytes("/proc/meminfo", "MemAvailable", avail)) {
    uint64_t free = 0, cached = 0;
    readKiloBytes("/proc/meminfo", "MemFree", free);
    readKiloBytes("/proc/meminfo", "Cached", cached);
    avail = free + cached;
  }
  // Each readKiloBytes call reopens /proc/meminfo, so the values come from separate reads and may
  // disagree; the clamp keeps total - avail from wrapping.
  if (avail > total) avail = total;
  uint64_t swapTotal = 0, swapFree = 0;
  readKiloBytes("/proc/meminfo", "SwapTotal", swapTotal);
  readKiloBytes("/proc/meminfo", "SwapFree", swapFree);
  status.totalPhys = total;
  status.availPhys = avail;
  // The used share is a truncated percentage; 8 GiB total with 2 GiB available gives 75.
  status.memoryLoad = static_cast<DWORD>((total - avail) * 100 / total);
  status.totalPageFile = total + swapTotal;
  // Swap free is clamped to swap total in the same way avail was clamped to total.
  status.availPageFile = avail + (swapFree > swapTotal ? swapTotal : swapFree);

  // The user address space: what RLIMIT_AS allows, else the architecture's
  // usual user half (128 TiB with 48-bit addresses, 2 GiB on 32-bit hosts).
  uint64_t space = sizeof(void*) == 8 ? (uint64_t{1} << 47) : (uint64_t{1} << 31);
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < space) {
    space = limit.rlim_cur;
  }
  // If VmSize is missing, used stays 0 and the whole address space counts as available.
  uint64_t used = 0;
  readKiloBytes("/proc/self/status", "VmSize", used);
  status.totalVirtual = space;
  status.availVirtual = used < space ? space - used : 0;
  return true;
}

namespace {
// The handheld's version is the one its registry states (written when the
// handheld is made), not the host's kernel.
bool handheldOsVersion(OsVersion& version) {
  // Reads major, minor and build in that order; the first registry failure clears every field and
  // passes the registry code on as the last error. On success, release becomes "major.minor.build"
  // (5, 2 and 100 give "5.2.100"), and the version text is left empty.
  DWORD* parts[] = {&version.major, &version.minor, &version.build};
  const char16_t* names[] = {docking::kOsMajorValue, docking::kOsMinorValue, docking::kOsBuildValue};
  for (size_t i = 0; i < 3; ++i) {
    DWORD value = 0;
    const LONG rc = RegGetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, names[i], value);
    if (rc != 0) {
      version = OsVersion{};
      SetLastError(static_cast<DWORD>(rc));
      return false;
    }
    *parts[i] = value;
  }
  version.sysName = "Windows CE";
  version.release = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.build);
  return true;
}
}  // namespace

bool GetOsVersion(OsVersion& version) {
  // Cleared first so that any field the chosen path leaves unset stays empty or zero.
  version = OsVersion{};
  if (ProcessMachine() == Machine::Handheld) return handheldOsVersion(version);
  utsname un{};
  if (::uname(&un) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  version.release = un.release;
  version.sysName = un.sysname;
  version.version = un.version;
  const std::string_view release = version.release;
  size_t pos = 0;
  // Parses up to three leading dot-separated numbers of the kernel release and stops at the first
  // number not followed by '.'. "6.8.0-45-generic" gives 6, 8, 0; "6.8" gives 6, 8 and keeps the
  // cleared build of 0.
  DWORD* parts[] = {&version.major, &version.minor, &version.build};
  for (DWORD* part : parts) {
    *part = readNumber(release, pos);
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  return true;
}

ProcessorInfo GetProcessorInfo() {
  ProcessorInfo info;
  utsname un{};
  // If uname fails, architecture stays empty, no branch below matches, and the default codes
  // remain.
  if (::uname(&un) == 0) info.architecture = un.machine;
  const std::string_view arch = info.architecture;
  if (arch == "x86_64") {
    info.architectureCode = 9;
    info.processorType = 8664;
  } else if (arch == "i386" || arch == "i486" || arch == "i586" || arch == "i686") {
    info.architectureCode = 0;
    // i586 and i686 both report 586.
    info.processorType = arch == "i386" ? 386 : arch == "i486" ? 486 : 586;
  } else if (arch == "aarch64" || arch == "arm64") {
    info.architectureCode = 12;
  } else if (arch.substr(0, 3) == "arm") {
    info.architectureCode = 5;
  }

  std::ifstream in("/proc/cpuinfo");
  std::string line;
  // Takes the first line whose key, with trailing blanks trimmed, is one of the three model
  // fields. The value loses its leading spaces and is cut to 256 characters; if no line matches,
  // modelName keeps its default.
  for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key != "model name" && key != "Processor" && key != "cpu model") continue;
    size_t start = colon + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    info.modelName = line.substr(start, 256);
    break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, and any answer that is not positive reports one processor.
  info.count = online > 0 ? static_cast<DWORD>(online) : 1;
  return info;
}

std::string GetComputerName() {
  char name[256] = {};
  // The buffer starts zeroed and gethostname is given one byte less than its size, so the last
  // byte stays NUL even when the name is cut short.
  if (::gethostname(name, sizeof name - 1) != 0) {
    SetLastErrorFromErrno(errno);
    return {};
  }
  return name;
}

std::string GetUserName() {
  passwd pw{};
  passwd* found = nullptr;
  char buffer[4096];
  // Looks up the effective user in the password database. If that finds nothing, USER and then
  // LOGNAME are tried, skipping empty values; when all three fail, the result is an empty string
  // and no last error is set.
  if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name) {
    return found->pw_name;
  }
  for (const char* var : {"USER", "LOGNAME"}) {
    if (const char* value = std::getenv(var); value && *value) return value;
  }
  return {};
}

}  // namespace platform
