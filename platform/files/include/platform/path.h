#pragma once
// Windows paths of the two machines and their host files.
//
// Inside the system every path is a Windows path. The layer maps it at the
// moment of file access:
//   desktop  "C:\..." -> KESTROVANE_HOME/drive_c/...,  "Z:\..." -> "/..."
//            a relative path is taken against the desktop current folder;
//            any other drive letter fails with ERROR_INVALID_DRIVE.
//   handheld "\..."   -> KESTROVANE_DEVICE/root/...   (no drives, no current folder:
//            a relative path counts from the root)
// Both "\" and "/" separate components. Each component matches an existing
// entry exactly first, else case-insensitively (CompareNoCase); components that
// do not exist keep the case they were given, so a new name keeps its case.
//
// "." is dropped and ".." goes up one level; a ".." that would climb above the
// drive root (or the handheld root) fails with ERROR_BAD_PATHNAME. A component
// holding one of < > : " | ? * or a control character fails with
// ERROR_INVALID_NAME; an empty path fails with ERROR_PATH_NOT_FOUND, a UNC path
// ("\\server\share") with ERROR_BAD_PATHNAME. A trailing separator is kept as a
// trailing "/" of the host path.
//
// The desktop API takes UTF-8 (std::string), the handheld API UTF-16
// (std::u16string); the string type chooses the machine.

#include <string>

#include "platform/export.h"
#include "platform/machine.h"
#include "platform/wintypes.h"

namespace platform {

constexpr size_t MAX_PATH = 260;

// Resolves a Windows path to its host path. False (and the last error set)
// when the path cannot belong to the machine. A path that does not exist yet
// is not an error: its missing components keep their case.
PLATFORM_API bool ToHostPath(const std::string& windowsPath, std::string& hostPath);
PLATFORM_API bool ToHostPath(const std::u16string& windowsPath, std::string& hostPath);

// The Windows path of a host path: on the desktop C:\ for drive_c and Z:\ for
// everything else; on the handheld "\..." for paths under its root, an empty
// text for others. A relative host path counts from the host's working folder.
PLATFORM_API std::string DesktopPathFromHost(const std::string& hostPath);
PLATFORM_API std::u16string HandheldPathFromHost(const std::string& hostPath);

// Executables and libraries keep their Windows names in the code: when the
// host path does not exist, "name.exe" is tried as "name" and "name.dll" as
// "name.so", then "name.rcc" (a resource-only library). Returns the existing
// host path, or false with ERROR_FILE_NOT_FOUND / ERROR_MOD_NOT_FOUND.
PLATFORM_API bool ResolveExecutableName(const std::string& hostPath, std::string& resolved);

// The desktop's current folder: one Windows path for the whole process,
// initially the host's working folder in its Windows form ("Z:\..." or
// "C:\..."). Setting it does not change the host's working folder. The
// handheld has no current folder.
// GetCurrentDirectory returns the length of the text (0 on failure).
PLATFORM_API DWORD GetCurrentDirectory(std::string& path);
// The folder must exist: ERROR_PATH_NOT_FOUND / ERROR_FILE_NOT_FOUND when it
// does not, ERROR_DIRECTORY when it is a file.
PLATFORM_API BOOL SetCurrentDirectory(const std::string& path);

// The temporary folder with a trailing separator, created when missing:
// desktop "C:\Temp\", handheld "\Temp\". Returns the length (0 on failure).
PLATFORM_API DWORD GetTempPath(std::string& path);
PLATFORM_API DWORD GetTempPath(std::u16string& path);

// The system folder without a trailing separator: desktop
// "C:\Windows\System32", handheld "\Windows". Returns the length.
PLATFORM_API DWORD GetSystemDirectory(std::string& path);
PLATFORM_API DWORD GetSystemDirectory(std::u16string& path);

// The Windows path of the file of a module: of the running program when
// addressInModule is null, else of the program or shared library that holds
// that address. The desktop form is "Z:\...\bin\name" (or "C:\..." under
// drive_c); the handheld form "\Windows\name" needs the file to lie under the
// handheld root, else the call fails with ERROR_PATH_NOT_FOUND. The program's
// path is the one it was started by (KESTROVANE_PROGRAM, when it names the
// running file), so a program started through a link in a machine's folder
// reports the link. Returns the length (0 on failure, last error set).
PLATFORM_API DWORD GetModuleFileName(const void* addressInModule, std::string& path);
PLATFORM_API DWORD GetModuleFileName(const void* addressInModule, std::u16string& path);

}  // namespace platform
