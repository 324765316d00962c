/*
 * Answers questions about the host in the shapes the desktop expects: OS version, processor names,
 * primary screen size, memory figures as text, network presence, the C locale, last-error text,
 * top-level window search, and shell open with error boxes. Most calls ask the platform layer each
 * time. Only the OS version is kept, in one record under a mutex, and each ReadOsVersion refreshes
 * it.
 */
#include "deskfoundation/system_info.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <mutex>

#include "deskfoundation/message_box.h"
#include "deskfoundation/text_utils.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/sysinfo.h"
#include "platform/window_directory.h"

namespace {

std::mutex& OsLock() {
  static std::mutex lock;
  return lock;
}

OsVersionInfo& OsValues() {
  static OsVersionInfo values;
  return values;
}

platform::ScreenFacts PrimaryScreen() {
  platform::ScreenFacts facts;
  platform::GetPrimaryScreenFacts(facts);
  return facts;
}

}  // namespace

// platformCode is cleared first, so a failed read leaves 0 and returns 0 while the other fields
// keep their earlier values. The release text is cut to 127 characters.
int ReadOsVersion() {
  std::lock_guard<std::mutex> guard(OsLock());
  OsVersionInfo& values = OsValues();
  values.platformCode = 0;
  platform::OsVersion version;
  if (!platform::GetOsVersion(version)) return 0;
  values.major = version.major;
  values.minor = version.minor;
  values.build = version.build;
  values.servicePack = version.release.substr(0, 127);
  // The desktop stands in for a system of the NT family.
  values.platformCode = 6;
  return values.platformCode;
}

OsVersionInfo GetOsVersionInfo() {
  std::lock_guard<std::mutex> guard(OsLock());
  return OsValues();
}

std::string GetOsVersionText() {
  ReadOsVersion();
  const OsVersionInfo v = GetOsVersionInfo();
  char text[256];
  // Gives, for example, "6.1.7601 on 6 - x" for version 6.1.7601, code 6 and release "x".
  std::snprintf(text, sizeof text, "%lu.%lu.%lu on %u - %s", static_cast<unsigned long>(v.major),
                static_cast<unsigned long>(v.minor), static_cast<unsigned long>(v.build),
                static_cast<unsigned>(v.platformCode), v.servicePack.c_str());
  return text;
}

std::string GetProcessorArchitectureName() {
  switch (platform::GetProcessorInfo().architectureCode) {
    case 0: return "Intel";
    case 1: return "Mips";
    case 2: return "Alpha";
    case 3: return "PPC";
    default: return "Unknown";
  }
}

std::string GetProcessorTypeName() {
  switch (platform::GetProcessorInfo().processorType) {
    case 386: return "386";
    case 486: return "486";
    case 586: return "Pentium";
    case 4000: return "R4000";
    case 21064: return "21064";
    default: return "Unknown";
  }
}

int GetScreenWidth() { return PrimaryScreen().width; }

int GetScreenHeight() { return PrimaryScreen().height; }

int GetScreenDpi() { return PrimaryScreen().dpi; }

// The total is shown in kilobytes, capped to fit the DWORD that FormatThousands takes. The load is
// the truncated percent in use, with available memory clamped to the total: 8589934592 total and
// 2147483648 available give "75% ".
MemoryFigures FormatMemoryFigures(const platform::MemoryStatus& status, const std::string& unit) {
  MemoryFigures figures;
  const uint64_t kilobytes = status.totalPhys / 1024;
  figures.total = FormatThousands(static_cast<platform::DWORD>(std::min<uint64_t>(kilobytes, 0xFFFFFFFFull)));
  if (!unit.empty()) figures.total += " " + unit;
  const uint64_t available = std::min(status.availPhys, status.totalPhys);
  const uint64_t inUse = status.totalPhys == 0 ? 0 : (status.totalPhys - available) * 100 / status.totalPhys;
  figures.load = std::to_string(inUse) + "% ";
  return figures;
}

bool ReadMemoryFigures(const std::string& unit, MemoryFigures& figures) {
  // Cleared first, so a failed read leaves empty figures.
  figures = MemoryFigures{};
  platform::MemoryStatus status;
  if (!platform::GetMemoryStatus(status)) return false;
  figures = FormatMemoryFigures(status, unit);
  return true;
}

int IsDbcsEnabled() { return 0; }

// Any interface that is up and not loopback counts, whether or not it has an address.
int IsNetworkPresent() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int present = 0;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if ((a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_LOOPBACK) == 0) {
      present = 1;
      break;
    }
  }
  freeifaddrs(list);
  return present;
}

std::string SetCLocale(int category, const std::string& locale) {
  // ".ACP" asks for the user's default, whose code page is UTF-8 here.
  const char* result = std::setlocale(category, locale == ".ACP" ? "" : locale.c_str());
  return result != nullptr ? std::string(result) : std::string();
}

std::string GetLastErrorText() {
  const uint32_t code = platform::GetLastError();
  const std::string text = platform::FormatErrorText(code);
  // The platform words unknown numbers itself; the desktop shows nothing then.
  if (text.rfind("Unknown error", 0) == 0) return {};
  return text;
}

OwnerWindow FindChildWindow(const std::string& className, const std::string& title, OwnerWindow parent,
                            OwnerWindow childAfter) {
  // Only top-level windows are searched, so any nonzero parent finds nothing. The search starts
  // after childAfter, and a childAfter that is never met gives 0.
  if (parent != 0) return 0;
  bool started = childAfter == 0;
  for (const platform::WindowEntry& entry : platform::ListTopLevelWindows()) {
    if (!started) {
      started = entry.hwnd == childAfter;
      continue;
    }
    // An empty class name or title matches any window.
    if ((className.empty() || entry.className == className) && (title.empty() || entry.title == title)) {
      return entry.hwnd;
    }
  }
  return 0;
}

platform::LONG ShellOpen(const std::string& file, const std::string& folder, const std::string& parameters,
                         OwnerWindow owner, int showCommand, platform::BOOL showErrors, platform::BOOL openWith) {
  (void)owner;
  const intptr_t result = platform::ShellOpen(file, parameters, folder, showCommand);
  // A result above 32 counts as success; owner is not used.
  if (result > 32 || !showErrors) return static_cast<platform::LONG>(result);
  std::string text;
  switch (result) {
    case 0: text = "Error: Insufficient memory to launch application"; break;
    case platform::SE_ERR_FNF: text = "Error: File not found\n\n" + file; break;
    case platform::SE_ERR_PNF: text = "Error: Path not found\n\n" + folder + file; break;
    // This result gets no text and so no box.
    case 16: break;
    case platform::SE_ERR_NOASSOC:
      // No program is associated with the file. The desktop has no dialog
      // that offers a choice of program, so with or without openWith
      // nothing is shown.
      (void)openWith;
      break;
    default: text = "Error: Unable to open file\n\n" + file; break;
  }
  // Boxes appear only while messages are enabled; the platform's result comes back in every case.
  if (!text.empty() && AreMessagesEnabled()) ShowMessageBox(text, MB_ICONINFORMATION_STYLE);
  return static_cast<platform::LONG>(result);
}
