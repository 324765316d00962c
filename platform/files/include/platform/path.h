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
// The desktop API takes UTF-8 (std::string), the handheld API UTF-16
// (std::u16string); the string type chooses the machine.

#include <string>

#include "platform/machine.h"

namespace platform {

constexpr size_t MAX_PATH = 260;

// Resolves a Windows path to its host path. False (and the last error set)
// when the path cannot belong to the machine.
bool ToHostPath(const std::string& windowsPath, std::string& hostPath);
bool ToHostPath(const std::u16string& windowsPath, std::string& hostPath);

// The Windows path of a host path: on the desktop C:\ for drive_c and Z:\ for
// everything else; on the handheld "\..." for paths under its root, an empty
// text for others.
std::string DesktopPathFromHost(const std::string& hostPath);
std::u16string HandheldPathFromHost(const std::string& hostPath);

// Executables and libraries keep their Windows names in the code: when the
// host path does not exist, "name.exe" is tried as "name" and "name.dll" as
// "name.so", then "name.rcc" (a resource-only library). Returns the existing
// host path, or false with ERROR_FILE_NOT_FOUND / ERROR_MOD_NOT_FOUND.
bool ResolveExecutableName(const std::string& hostPath, std::string& resolved);

}  // namespace platform
