// The clock of each machine: its settings file, the reading of it that every
// date function of the layer goes through, and the host's clock moved by it.

#include "platform/machine_clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/machine.h"
#include "time_zone.h"

namespace platform {
namespace {

// A clock file is two short lines; anything much larger is not one.
constexpr size_t kMaxClockFile = 4096;

// The clock file lies directly in the machine's home folder.
std::string clockPath(const std::string& machineHome) { return machineHome + "/" + kMachineClockFile; }

// Accepts an optional sign followed by 1 to 12 digits, with a value of at most
// kMaxClockOffsetSeconds. The digit limit keeps value * 10 from overflowing. offset is written
// only on success, so "-" or "12a" leaves it as it was.
bool parseOffset(std::string_view text, int64_t& offset) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 12) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxClockOffsetSeconds) return false;
  offset = negative ? -value : value;
  return true;
}

// Each line is key=value, where the key is zone (with an empty value or a zone name) or offset.
// Blank lines and lines starting with # are skipped, a trailing \r is dropped, and a later line
// overrides an earlier one. Parsing goes into a local copy, so settings is left as it was on
// error.
bool parseClockFile(std::string_view text, MachineClockSettings& settings, std::string& error) {
  MachineClockSettings parsed;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; in that case the whole rest of the text is consumed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    if (equals != std::string_view::npos && key == "zone" && (value.empty() || detail::IsZoneName(value))) {
      parsed.zone = std::string(value);
    } else if (equals != std::string_view::npos && key == "offset" && parseOffset(value, parsed.offsetSeconds)) {
    } else {
      // Only the first 80 characters of the bad line go into the message.
      error = "not a clock setting: \"" + std::string(line.substr(0, 80)) + "\"";
      return false;
    }
  }
  settings = parsed;
  return true;
}

// What tells that a clock file changed (or came or went) since it was read.
struct FileIdentity {
  // A missing file has exists false and every other field 0. Two looks at a missing file therefore
  // compare equal, while a file coming or going shows as a change.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified = 0;  // nanoseconds
  // Status-change time, also in nanoseconds. A rename onto the path changes the inode as well.
  int64_t changed = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const std::string& path) {
  FileIdentity identity;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return identity;
  identity.exists = true;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.size = st.st_size;
  identity.modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  identity.changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  return identity;
}

// A missing file counts as success with default settings. Any other open error, a file that is not
// regular or is larger than kMaxClockFile, a short read, or a bad line fails with error set and
// settings at their defaults.
bool readClockFile(const std::string& machineHome, MachineClockSettings& settings, std::string& error) {
  settings = MachineClockSettings();
  const std::string path = clockPath(machineHome);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string bytes;
  // The size comes from fstat on the open descriptor, so the check and the read concern the same
  // file.
  bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxClockFile;
  if (read) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      // A read that ends early, because the file shrank or an error occurred, leaves got short,
      // and the file is then refused.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    read = got == bytes.size();
  }
  ::close(fd);
  if (!read) {
    error = path + ": not a clock file (a regular file of at most 4096 bytes)";
    return false;
  }
  if (!parseClockFile(bytes, settings, error)) {
    error = path + ": " + error;
    settings = MachineClockSettings();
    return false;
  }
  return true;
}

// How long a reading of a clock file is taken as current before the file's
// identity is looked at again: dates are read by the thousand in a docking,
// and a clock moved by another program is seen this much later at most.
constexpr std::chrono::milliseconds kRecheckAfter{100};

// The clock as last read for one machine.
struct ClockReading {
  // The machine home this reading belongs to; a different home forces a new read.
  std::string home;
  // When the file's identity was last compared.
  std::chrono::steady_clock::time_point checked;
  // False until the first read, and again after forgetReadings.
  bool valid = false;
  FileIdentity identity;
  int64_t offsetSeconds = 0;
  std::shared_ptr<const detail::TimeZoneRules> zone;  // null: the host's zone
};

struct ClockCache {
  std::mutex mutex;
  // One slot for the desktop machine and one shared by every other machine.
  ClockReading readings[2];
};

ClockCache& cache() {
  // The instance is never deleted, so it stays usable during static destruction.
  static ClockCache* const instance = new ClockCache();  // lives until the process ends
  return *instance;
}

// The running program's machine clock: its offset and zone.
void currentClock(int64_t& offsetSeconds, std::shared_ptr<const detail::TimeZoneRules>& zone) {
  const Machine machine = ProcessMachine();
  const std::string home = MachineHome(machine);
  const auto now = std::chrono::steady_clock::now();
  ClockCache& clocks = cache();
  std::unique_lock<std::mutex> lock(clocks.mutex);
  ClockReading& reading = clocks.readings[machine == Machine::Desktop ? 0 : 1];
  // Within 100 ms of the last check, the cached reading is used with no file system call.
  if (!reading.valid || reading.home != home || now - reading.checked >= kRecheckAfter) {
    // stat runs with the mutex released, so other threads are not held up by the file system.
    // Another thread may update the reading meanwhile, which is why it is compared again after
    // relocking.
    lock.unlock();
    const FileIdentity identity = identityOf(clockPath(home));
    lock.lock();
    // Only a new home or a changed identity causes a reread; otherwise only the check time moves.
    if (!reading.valid || reading.home != home || !(reading.identity == identity)) {
      MachineClockSettings settings;
      std::string error;
      // A file that is no clock file leaves the machine with the host's clock.
      if (identity.exists) readClockFile(home, settings, error);
      reading.home = home;
      reading.identity = identity;
      reading.offsetSeconds = settings.offsetSeconds;
      // An empty zone means the host's zone, kept as a null pointer.
      reading.zone = settings.zone.empty() ? nullptr : detail::LoadTimeZone(settings.zone);
      reading.valid = true;
    }
    // Updated even when nothing changed, so the next stat comes 100 ms later.
    reading.checked = now;
  }
  // Copied while the lock is held. The shared pointer keeps the zone rules alive after the lock is
  // released, even if the reading is replaced.
  offsetSeconds = reading.offsetSeconds;
  zone = reading.zone;
}

// A clock written by this process is read afresh at once.
void forgetReadings() {
  ClockCache& clocks = cache();
  std::lock_guard<std::mutex> lock(clocks.mutex);
  for (ClockReading& reading : clocks.readings) reading.valid = false;
}

}  // namespace

// Reads the file directly, bypassing the cache. On failure it sets ERROR_INVALID_DATA and fills
// *error when one is given.
bool ReadMachineClock(const std::string& machineHome, MachineClockSettings& settings, std::string* error) {
  std::string why;
  const bool read = readClockFile(machineHome, settings, why);
  if (!read) {
    SetLastError(ERROR_INVALID_DATA);
    if (error != nullptr) *error = why;
  }
  return read;
}

// Checks the zone and the offset, then either removes the file for default settings or writes it
// through a temporary file. Any failure sets ERROR_INVALID_PARAMETER and puts the message in
// *error.
bool WriteMachineClock(const std::string& machineHome, const MachineClockSettings& settings, std::string* error) {
  const auto fail = [&](const std::string& why) {
    SetLastError(ERROR_INVALID_PARAMETER);
    if (error != nullptr) *error = why;
    return false;
  };
  if (!settings.zone.empty() && !IsKnownTimeZone(settings.zone)) {
    return fail("\"" + settings.zone + "\" is not a time zone of the host's zone database");
  }
  if (settings.offsetSeconds > kMaxClockOffsetSeconds || settings.offsetSeconds < -kMaxClockOffsetSeconds) {
    return fail("a clock offset lies within " + std::to_string(kMaxClockOffsetSeconds) + " seconds of the host's clock");
  }
  const std::string path = clockPath(machineHome);
  struct stat st {};
  if (::stat(machineHome.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(machineHome + ": no machine folder");
  // No zone and a zero offset mean the host's clock, which is kept as no file at all; a file
  // already gone counts as done.
  if (settings.zone.empty() && settings.offsetSeconds == 0) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(path + ": " + std::strerror(errno));
    forgetReadings();
    return true;
  }
  // These are the same two lines that parseClockFile reads back.
  std::string text = "zone=" + settings.zone + "\n";
  text += "offset=" + std::to_string(settings.offsetSeconds) + "\n";
  const std::string fresh = path + ".new";
  // The text is written to path + ".new" and renamed over the clock file, so a reader sees either
  // the old or the new file whole, never a partial one.
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(fresh + ": " + std::strerror(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // errno is taken before close can change it.
  const int writeError = errno;
  ::close(fd);
  if (!written || ::rename(fresh.c_str(), path.c_str()) != 0) {
    // After a good write, the failure was the rename, whose errno is still current.
    const std::string why = path + ": " + std::strerror(written ? errno : writeError);
    ::unlink(fresh.c_str());
    return fail(why);
  }
  // This process then sees the new clock at once instead of after up to 100 ms.
  forgetReadings();
  return true;
}

bool IsKnownTimeZone(const std::string& zone) { return detail::LoadTimeZone(zone) != nullptr; }

// Host realtime shifted by the machine's clock offset; the zone plays no part here.
void MachineClockNow(int64_t& seconds, int64_t& nanoseconds) {
  int64_t offset = 0;
  std::shared_ptr<const detail::TimeZoneRules> zone;
  currentClock(offset, zone);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  seconds = static_cast<int64_t>(now.tv_sec) + offset;
  nanoseconds = now.tv_nsec;
}

// With a zone set, its rules give the offset and the abbreviation. Otherwise the host's
// localtime_r gives them, and 0 is returned when it fails.
int32_t MachineUtcOffset(int64_t unixSeconds, std::string* abbreviation) {
  int64_t offset = 0;
  std::shared_ptr<const detail::TimeZoneRules> zone;
  currentClock(offset, zone);
  if (zone != nullptr) {
    detail::ZoneOffset local = zone->OffsetAt(unixSeconds);
    if (abbreviation != nullptr) *abbreviation = std::move(local.abbreviation);
    return local.utcOffset;
  }
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  if (abbreviation != nullptr) *abbreviation = local.tm_zone != nullptr ? local.tm_zone : "";
  return static_cast<int32_t>(local.tm_gmtoff);
}

// Turns a host time into a machine file time by adding the machine's clock offset.
FILETIME MachineFileTime(int64_t hostSeconds, int64_t hostNanoseconds) {
  int64_t offset = 0;
  std::shared_ptr<const detail::TimeZoneRules> zone;
  currentClock(offset, zone);
  return FileTimeFromUnix(hostSeconds + offset, hostNanoseconds);
}

// The inverse of MachineFileTime: it subtracts the offset after converting, so a round trip with
// no change of offset returns the host time.
void HostTimeOfMachineFileTime(const FILETIME& time, int64_t& hostSeconds, int64_t& hostNanoseconds) {
  int64_t offset = 0;
  std::shared_ptr<const detail::TimeZoneRules> zone;
  currentClock(offset, zone);
  UnixFromFileTime(time, hostSeconds, hostNanoseconds);
  hostSeconds -= offset;
}

}  // namespace platform
