#pragma once
// Files and folders of the desktop: the program's, the system's and the
// current folder, parts of paths, existence and drive checks, folder creation
// with an optional question, free space, modification times, copying between
// a file and a memory file, and loading a library with a readable error.
//
// Paths are desktop (Windows) paths of at most MAX_PATH characters. Failures
// are shown through ShowMessageBox where the caller asks for messages (and
// always by the memory-file, library and free-space functions).

#include <cstdint>
#include <string>

#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/memfile.h"
#include "platform/module.h"
#include "platform/wintypes.h"

// Folders and path parts.
std::string GetCurrentFolder();
std::string GetSystemFolder();  // without a trailing backslash
// The file of the module this library is linked into (the program, or a
// shared library such as the engine).
std::string GetModulePath();
std::string GetModuleFolder(platform::BOOL trailingBackslash);
// Drive and folder of the path; with the flag a trailing "\" is added,
// without it one is removed (a root keeps it).
std::string GetFolderOfPath(const std::string& path, platform::BOOL trailingBackslash);
std::string GetFileNamePart(const std::string& path, platform::BOOL withExtension);
// "C:" upper-cased, or "\\server\share" for a network path.
std::string GetDrivePart(const std::string& path, platform::BOOL makeAbsolute);
std::string GetUncShare(const std::string& path);
std::string MakePathAbsolute(const std::string& path);
// Splits into drive ("C:"), folder (with its trailing "\"), name and
// extension (with its dot); any out pointer may be null. Returns the path
// that was split.
std::string SplitPath(const std::string& path, std::string* drive, std::string* folder, std::string* name,
                      std::string* extension, platform::BOOL makeAbsolute);

// Checks.
platform::BOOL PathExists(const std::string& path, platform::BOOL mustBeFolder = platform::FALSE);
platform::BOOL IsDriveReady(const std::string& path);
uint64_t GetDriveFreeSpace(const std::string& drive);
platform::BOOL GetFileModifiedTime(const std::string& path, platform::COleDateTime* modified);

// Changes.
platform::BOOL ChangeFolder(const std::string& path, platform::BOOL showErrors);
platform::BOOL CreateDirectoryMsg(const std::string& path, platform::BOOL showErrors);
platform::BOOL CreateFolderAsk(const std::string& path, platform::BOOL ask, platform::BOOL create);
// Every folder of the path; only the last one is asked about. `reserved` is
// accepted for callers that pass a third flag; it is not read.
platform::BOOL CreateDirectoryPath(const std::string& path, platform::BOOL ask, platform::BOOL create,
                                   platform::BOOL reserved = platform::FALSE);

// Memory files.
// A desktop file written anew, piece by piece: the bytes go to a temporary
// file in the same folder that is synced and replaces the target only when
// every byte was written, so a failure leaves the old file intact. Every
// failure shows its message (SaveFileFromMemory's); a writer dropped before
// Commit removes its temporary file.
class DesktopFileWriter {
 public:
  DesktopFileWriter() = default;
  ~DesktopFileWriter();
  DesktopFileWriter(const DesktopFileWriter&) = delete;
  DesktopFileWriter& operator=(const DesktopFileWriter&) = delete;

  // Checks the target (and with checkSpace the free space for `length`
  // bytes) and creates the temporary file; with ownerOnly only the user may
  // read or write it (and so the file that takes the target's place).
  bool Begin(const std::string& path, uint64_t length, platform::BOOL checkSpace, bool ownerOnly = false);
  // Appends the bytes; false once a write failed (Commit then says why).
  bool Append(const platform::BYTE* data, uint64_t size);
  // Syncs the file and puts it in the target's place.
  bool Commit();

 private:
  std::string m_path, m_temporary;
  platform::HANDLE m_file = platform::INVALID_HANDLE_VALUE;
  bool m_written = true;
  uint32_t m_writeError = 0;
};

// A desktop file read piece by piece. Every failure shows LoadFileToMemory's
// message (the error's text and the path).
class DesktopFileReader {
 public:
  DesktopFileReader() = default;
  ~DesktopFileReader();
  DesktopFileReader(const DesktopFileReader&) = delete;
  DesktopFileReader& operator=(const DesktopFileReader&) = delete;

  // Opens the file and takes its size.
  bool Open(const std::string& path);
  uint64_t Size() const { return m_size; }
  // Reads exactly `size` bytes from `offset`; a file that holds fewer there
  // fails with ERROR_HANDLE_EOF.
  bool ReadAt(uint64_t offset, platform::BYTE* into, uint64_t size);
  // Shows the message of the thread's last error; false.
  bool Fail();

 private:
  std::string m_path;
  platform::HANDLE m_file = platform::INVALID_HANDLE_VALUE;
  uint64_t m_size = 0;
};

// Writes the memory file from startPosition to its end to `path`, as
// DesktopFileWriter does (`length` is what the free-space check asks for).
platform::BOOL SaveFileFromMemory(platform::CMemFile* memoryFile, const std::string& path, uint64_t startPosition,
                                  uint64_t length, platform::BOOL checkSpace = platform::FALSE);
// Reads `length` bytes (0: the rest of the file) from `offset` into the start
// of the memory file; fails, and leaves the memory file as it was, when the
// file holds fewer bytes.
platform::BOOL LoadFileToMemory(const std::string& path, platform::CMemFile* memoryFile, uint64_t offset,
                                uint64_t length, platform::BOOL checkExistence);

// Loads a library; on failure shows the system's text and the file name.
platform::HMODULE LoadLibraryWithMessage(const std::string& fileName);
