#pragma once
// Handheld files and registry over the docking link, through g_pRapiBinding.
// Paths and values are desktop texts (UTF-8), converted to the handheld's
// UTF-16 at the call. Without a binding or a connection every function
// returns its failure value.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/memfile.h"
#include "platform/registry.h"
#include "platform/wintypes.h"

// The most entries a search of the handheld's files takes: more than any
// folder of a handheld can hold (a FAT folder keeps at most 65,536 entries,
// the object store's hold fewer files). A handheld whose listing goes on past
// it (one that answers FindNextFile with its last entry again, or with new
// names for ever) is broken: the search ends there, and the fault sink is
// told which listing it was.
constexpr size_t DEVICE_SEARCH_MAX_ENTRIES = 65536;

// Where these functions say what went wrong with the handheld's answers
// that no result of theirs carries (a listing that did not end): the
// calling thread's sink, which a program that works with the handheld sets
// for as long as it does (the engine: its run's log); without one the line
// goes to the standard error. Returns the sink set before.
using DeviceFaultSink = std::function<void(const std::string& line)>;
DeviceFaultSink SetDeviceFaultSink(DeviceFaultSink sink);

// Files. Results as stated per function.
platform::BOOL DeleteDeviceFile(const std::string& path, platform::BOOL showError);  // 1 deleted
platform::BOOL DeviceFileExists(const std::string& path, platform::BOOL mustBeFolder = platform::FALSE);
// Reads `length` bytes (0: to the end) from `offset` into the memory file
// from its start; never more than the file holds past the offset.
platform::BOOL ReadDeviceFile(const std::string& path, platform::CMemFile* memoryFile, platform::DWORD offset,
                              platform::DWORD length, platform::BOOL checkExistence);
// Writes `length` bytes (0: the whole memory file) from `offset` of the
// memory file to the handheld file. Each write has an id of its own (a named
// desktop mutex held while it runs); its bytes go to "<path>.<id>.kvpart"
// beside the target, which takes its place only once every byte was written:
// the old file moves aside to "<path>.<id>.kvold", the new one moves in, the
// old one is deleted, and if the new one cannot move in the old one moves
// back. A failed write leaves the old file as it was; 1 means this write's
// whole file is the one that moved in, also when other writers write the same
// file at the same time. What writers that no longer run left beside the
// target is cleared first (a backup without a target moves back into place);
// that listing takes at most DEVICE_SEARCH_MAX_ENTRIES entries.
// The memory file's position is kept.
platform::BOOL WriteDeviceFile(platform::CMemFile* memoryFile, const std::string& path, platform::DWORD offset,
                               platform::DWORD length);
// Clears what writers that no longer run left in the handheld's folder (a
// write cut short by a stop, whose link refused the removal of its
// temporary file): each target's files as WriteDeviceFile clears them
// before it writes; live writers' files stay.
void ClearDeviceWriteLeftovers(const std::string& folder);
int CopyDeviceFileToDesktop(const std::string& devicePath, const std::string& desktopPath);  // 0 copied
// 0 copied. A large desktop file is loaded and sent a few MiB at a time;
// the handheld file is replaced as by WriteDeviceFile.
int CopyDesktopFileToDevice(const std::string& desktopPath, const std::string& devicePath);
// Why this thread's last WriteDeviceFile or CopyDesktopFileToDevice failed,
// as the handheld said it (ERROR_DISK_FULL, or ERROR_HANDLE_DISK_FULL: its
// storage is full; a write it took only in part counts so too); 0 after one
// that did not fail, or that failed before the handheld was asked (the
// desktop file could not be read, no link).
platform::DWORD DeviceWriteError();
platform::BOOL CreateDeviceDirectory(const std::string& path, platform::BOOL showError);
platform::BOOL EnsureDeviceDirectory(const std::string& path, platform::BOOL create, platform::BOOL showError);
platform::BOOL EnsureDeviceDirectoryTree(const std::string& path, platform::BOOL create, platform::BOOL showError);

// Registry.
platform::BOOL OpenDeviceRegKey(const std::string& keyPath, platform::HKEY* key, platform::HKEY root,
                                platform::REGSAM access);
void CloseDeviceRegKey(platform::HKEY key);
platform::BOOL CreateDeviceRegKey(const std::string& keyPath, platform::HKEY* key, platform::HKEY root);
std::string ReadDeviceRegString(const std::string& keyPath, const std::string& valueName, platform::HKEY root);
void WriteDeviceRegString(const std::string& keyPath, const std::string& valueName, const std::string& value,
                          platform::HKEY root, platform::DWORD type);
