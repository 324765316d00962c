#pragma once
// Facts about the system and small services around it: the OS version (the
// values every support report shows), processor names, screen measures,
// fonts, the run-time locale, the text of the last error, finding windows
// and opening a file through the shell.

#include <string>

#include "deskfoundation/message_box.h"
#include "platform/sysinfo.h"
#include "platform/wintypes.h"

// OS values, filled by ReadOsVersion.
struct OsVersionInfo {
  platform::DWORD major = 0;
  platform::DWORD minor = 0;
  platform::DWORD build = 0;
  std::string servicePack;  // at most 127 characters
  platform::WORD platformCode = 0;  // 2 Win32s, 3 Windows 95 family, 6 NT family, 0 other
};

// Reads the version into the process-wide values and returns the platform
// code (0, with the other values kept, when the version cannot be read).
int ReadOsVersion();
OsVersionInfo GetOsVersionInfo();
// "%lu.%lu.%lu on %u - %s": major, minor, build, platform code, service pack.
std::string GetOsVersionText();
std::string GetProcessorArchitectureName();
std::string GetProcessorTypeName();

// The desktop's physical memory as every window and report shows it. In use
// is what is not available (the kernel's MemAvailable: free memory and the
// caches it gives back on demand), so the page cache never counts as used.
struct MemoryFigures {
  // The total in kilobytes with a comma every three digits, then a blank and
  // the unit ("24,682,132 KB"); the figure alone when the unit is empty.
  std::string total;
  // The percentage in use followed by "% " ("12% ").
  std::string load;
};
MemoryFigures FormatMemoryFigures(const platform::MemoryStatus& status, const std::string& unit);
// The figures of this moment; false (both texts empty) when the system's
// figures cannot be read.
bool ReadMemoryFigures(const std::string& unit, MemoryFigures& figures);

// Screen and input facts of the primary screen (0 without a display).
int GetScreenWidth();
int GetScreenHeight();
int GetScreenDpi();
// 0: desktop text is UTF-8, never a double-byte code page.
int IsDbcsEnabled();
// 1 when an interface other than the loopback is up, else 0.
int IsNetworkPresent();

// Sets the run-time library's locale (category, locale text; ".ACP" is the
// user's default); returns the locale now in force or an empty text.
std::string SetCLocale(int category, const std::string& locale);

// The system's text for the calling thread's last error; empty when there
// is none for the code.
std::string GetLastErrorText();

// Finds a top-level window by class and title (an empty text matches any)
// after the given one (0: from the start). Child windows are not listed by
// the platform, so a parent other than 0 finds nothing.
OwnerWindow FindChildWindow(const std::string& className, const std::string& title, OwnerWindow parent,
                            OwnerWindow childAfter);

// Opens the file through the shell ("open"). Returns the shell's value (above
// 32 for success); with showErrors set a failure shows its text, and with
// openWith set a file without an associated program offers the choice of one.
platform::LONG ShellOpen(const std::string& file, const std::string& folder, const std::string& parameters,
                         OwnerWindow owner, int showCommand, platform::BOOL showErrors,
                         platform::BOOL openWith);
