/*
 * Builds the machines devicehost works on. CreateDevice lays out a new handheld under a host
 * folder, writes its name, owner, id, memory and OS numbers and its callable library stems into
 * its registry, copies the given files into its \Windows and prints the id. SetupDesktop lays out
 * a desktop, copies the rapi and ceutil libraries found beside this program into its System32
 * under .dll names, and registers rapi.dll for the connection manager's class id. Each one sets
 * its machine's environment variable before any platform call, and each failure throws through
 * Fail.
 */
#include "device_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/dccman.h"
#include "platform/docking.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tools/command_line.h"

namespace tools {
namespace fs = std::filesystem;
using namespace platform;

// A dot, slash or backslash fails, so a stem can never form a path: "ce_util-2" passes, "..\\x"
// and "" fail, and so does a 65-character stem.
bool IsLibraryStem(const std::u16string& stem) {
  if (stem.empty() || stem.size() > 64) return false;
  for (char16_t c : stem) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                    c == u'-';
    if (!ok) return false;
  }
  return true;
}

namespace {

// Typed as int so callers can write return Fail(...); ThrowFailure throws, so it never returns.
[[noreturn]] int Fail(const std::string& text) { tools::ThrowFailure(text); }

uint32_t RandomDeviceId() {
  uint32_t id = 0;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // Reads again while the id is 0, since 0 in DeviceOptions means none was chosen; a short read
    // stops with 0 left.
    while (id == 0) {
      if (::read(fd, &id, sizeof(id)) != static_cast<ssize_t>(sizeof(id))) break;
    }
    ::close(fd);
  }
  // When /dev/urandom cannot be opened or read, the pid with bit 16 set is used, which is never 0:
  // pid 1234 (0x4D2) gives 0x104D2.
  if (id == 0) id = static_cast<uint32_t>(::getpid()) | 0x10000u;
  return id;
}

}  // namespace

int CreateDevice(const std::string& dir, const DeviceOptions& options) {
  std::error_code ec;
  const fs::path root = fs::absolute(dir, ec);
  if (ec) return Fail("cannot create a handheld in " + dir + ": " + ec.message());
  // A registry.db means a handheld is already there, and refusing keeps its registry and id
  // intact.
  if (fs::exists(root / "registry.db")) return Fail("cannot create a handheld in " + dir + ": it holds one already");
  ::setenv("KESTROVANE_DEVICE", root.c_str(), 1);
  if (!EnsureMachineLayout(Machine::Handheld)) return Fail("cannot lay out " + dir + ": " + FormatErrorText(GetLastError()));
  for (const char16_t* folder : {u"\\Windows", u"\\Temp", u"\\Program Files", u"\\My Documents"}) {
    // A folder that already exists is accepted, so a layout that already has some of these folders
    // passes this step.
    if (!CreateDirectory(std::u16string(folder)) && GetLastError() != ERROR_ALREADY_EXISTS)
      return Fail("cannot create " + Utf16ToUtf8(folder) + ": " + FormatErrorText(GetLastError()));
  }
  const uint32_t id = options.deviceId != 0 ? options.deviceId : RandomDeviceId();
  LONG rc = RegSetString(HKEY_LOCAL_MACHINE, docking::kIdentKey, docking::kIdentName, Utf8ToUtf16(options.name));
  // rc chains the writes: after the first nonzero code every later write is skipped, and the
  // single check below reports that code.
  rc = rc ? rc : RegSetString(HKEY_LOCAL_MACHINE, docking::kDeviceKey, docking::kOwnerValue, Utf8ToUtf16(options.owner));
  const std::pair<const char16_t*, uint32_t> numbers[] = {
      {docking::kDeviceIdValue, id},
      {docking::kMemoryTotalValue, options.memoryTotalKb},
      {docking::kMemoryFreeValue, options.memoryFreeKb},
      {docking::kOsMajorValue, options.osMajor},
      {docking::kOsMinorValue, options.osMinor},
      {docking::kOsBuildValue, options.osBuild},
  };
  for (const auto& [value, number] : numbers) {
    if (rc == 0) rc = RegSetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, value, number);
  }
  HKEY key = nullptr;
  // The key is created and closed at once, so it exists even when no stem is callable.
  if (rc == 0) rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, 0, static_cast<const char16_t*>(nullptr),
                                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc == 0) RegCloseKey(key);
  for (const std::string& stem : options.callable) {
    const std::u16string wide = Utf8ToUtf16(stem);
    // Each stem becomes a DWORD 1, and the link server's Invoke refuses a library whose value is
    // missing or 0.
    if (rc == 0) rc = RegSetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, wide, 1);
  }
  if (rc != 0) return Fail("cannot write the handheld registry: " + FormatErrorText(static_cast<uint32_t>(rc)));
  std::string windowsHost;
  ToHostPath(std::u16string(u"\\Windows"), windowsHost);
  for (const std::string& file : options.install) {
    const fs::path source(file);
    // A file lands under its own file name in \Windows and replaces any file of the same name.
    fs::copy_file(source, fs::path(windowsHost) / source.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) return Fail("cannot install " + file + ": " + ec.message());
  }
  // Eight upper-case hex digits, with 0x104D2 printed as 000104D2. This is the same form that
  // RecordPartnership uses for the partner key.
  std::printf("%08X\n", id);
  return 0;
}

int SetupDesktop(const std::string& home) {
  std::error_code ec;
  const fs::path desktop = fs::absolute(home, ec);
  if (ec) return Fail("cannot set up the desktop " + home + ": " + ec.message());
  ::setenv("KESTROVANE_HOME", desktop.c_str(), 1);
  if (!EnsureMachineLayout(Machine::Desktop)) return Fail("cannot lay out " + home + ": " + FormatErrorText(GetLastError()));
  std::string systemHost;
  ToHostPath(std::string("C:\\Windows\\System32"), systemHost);
  // The libraries are built beside this program.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail("cannot find the folder of devicehost: " + ec.message());
  // They keep their Windows names there, as the desktop's code looks for them.
  for (const char* library : {"rapi", "ceutil"}) {
    const fs::path source = self.parent_path() / (std::string(library) + ".so");
    const fs::path target = fs::path(systemHost) / (std::string(library) + ".dll");
    // Copy under a temporary name and rename, so a running program that has
    // the old library mapped keeps a consistent file.
    const fs::path temporary = fs::path(systemHost) / (std::string(".") + library + ".new");
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temporary, target, ec);
    if (ec) return Fail(std::string("cannot install ") + library + ": " + ec.message());
  }
  char clsid[40];
  // Writes the class id in braced registry form: 8, 4 and 4 hex digits, then 2 bytes, then 6
  // bytes.
  std::snprintf(clsid, sizeof(clsid), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", CLSID_DccMan.data1,
                CLSID_DccMan.data2, CLSID_DccMan.data3, CLSID_DccMan.data4[0], CLSID_DccMan.data4[1],
                CLSID_DccMan.data4[2], CLSID_DccMan.data4[3], CLSID_DccMan.data4[4], CLSID_DccMan.data4[5],
                CLSID_DccMan.data4[6], CLSID_DccMan.data4[7]);
  const std::string key = std::string("CLSID\\") + clsid + "\\InprocServer32";
  // The empty value name sets the key's default value, the library that serves this class.
  const LONG rc = RegSetString(HKEY_CLASSES_ROOT, key, "", "C:\\Windows\\System32\\rapi.dll");
  if (rc != 0) return Fail("cannot register the connection manager: " + FormatErrorText(static_cast<uint32_t>(rc)));
  return 0;
}

}  // namespace tools
