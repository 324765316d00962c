/*
 * Path helpers for drive-letter and UNC paths, folder creation, file times and free space, plus
 * whole-file transfers between disk and an in-memory file. Several failures are shown to the user
 * in information boxes as well as returned. DesktopFileWriter is used as Begin, then Append calls,
 * then Commit. It writes a new temporary file beside the target and moves it over the target only
 * in Commit, deleting the temporary when Commit fails or never runs. DesktopFileReader opens a
 * file, records its size and reads exact ranges, failing instead of returning short data.
 */
#include "deskfoundation/desktop_files.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "deskfoundation/message_box.h"
#include "deskfoundation/system_info.h"
#include "deskfoundation/text_utils.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/path.h"
#include "platform/text.h"

using platform::BOOL;
using platform::DWORD;

namespace {

void ShowInfo(const std::string& text) { ShowMessageBox(text, MB_ICONINFORMATION_STYLE); }

// Both slash kinds count as separators when a path is split.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only an ASCII letter followed by ':' counts, so "c:" does and "1:" does not.
bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// True when path is exactly a drive or UNC share plus one backslash, compared without case, such
// as "C:\" or "\\srv\data\".
bool IsDriveRoot(const std::string& path) {
  return platform::EqualsNoCase(path, GetDrivePart(path, platform::FALSE) + "\\");
}

// Largest single transfer of the platform's file calls.
constexpr uint64_t kMaxTransfer = 0x40000000u;

}  // namespace

std::string GetCurrentFolder() {
  std::string folder;
  platform::GetCurrentDirectory(folder);
  return folder;
}

// The trailing backslash is removed from whatever the platform call returns.
std::string GetSystemFolder() {
  std::string folder;
  platform::GetSystemDirectory(folder);
  return RemoveBackslash(folder);
}

std::string GetModulePath() {
  // An address inside this library names the module it was linked into.
  std::string path;
  platform::GetModuleFileName(reinterpret_cast<const void*>(&GetModulePath), path);
  return path;
}

// Empty when the module path cannot be read.
std::string GetModuleFolder(BOOL trailingBackslash) {
  const std::string path = GetModulePath();
  if (path.empty()) return {};
  return GetFolderOfPath(path, trailingBackslash);
}

// Example: "C:\dir\a.b.txt" gives "C:", "\dir\", "a.b" and ".txt". The returned text is the path
// that was split, made absolute when asked.
std::string SplitPath(const std::string& path, std::string* drive, std::string* folder, std::string* name,
                      std::string* extension, BOOL makeAbsolute) {
  const std::string full = makeAbsolute ? MakePathAbsolute(path) : path;
  size_t pos = 0;
  std::string d, f, n, e;
  if (HasDriveLetter(full)) {
    d = full.substr(0, 2);
    pos = 2;
  }
  size_t lastSep = std::string::npos;
  for (size_t i = pos; i < full.size(); ++i) {
    if (IsSeparator(full[i])) lastSep = i;
  }
  if (lastSep != std::string::npos) {
    f = full.substr(pos, lastSep + 1 - pos);
    pos = lastSep + 1;
  }
  const std::string rest = full.substr(pos);
  // The search covers only the part after the folder, so dots in folder names are ignored, and
  // ".cfg" alone is all extension with an empty name.
  const size_t dot = rest.rfind('.');
  if (dot == std::string::npos) {
    n = rest;
  } else {
    n = rest.substr(0, dot);
    e = rest.substr(dot);
  }
  // The parts are cut to the sizes of the callers' buffers.
  if (drive) *drive = d.substr(0, 2);
  if (folder) *folder = f.substr(0, 255);
  if (name) *name = n.substr(0, 255);
  if (extension) *extension = e.substr(0, 255);
  return full;
}

// Drive plus folder, with the trailing backslash added or removed as asked.
std::string GetFolderOfPath(const std::string& path, BOOL trailingBackslash) {
  if (path.empty()) return {};
  std::string drive, folder;
  SplitPath(path, &drive, &folder, nullptr, nullptr, platform::FALSE);
  const std::string result = drive + folder;
  return trailingBackslash ? AddBackslash(result) : RemoveBackslash(result);
}

std::string GetFileNamePart(const std::string& path, BOOL withExtension) {
  std::string name, extension;
  SplitPath(path, nullptr, nullptr, &name, &extension, platform::FALSE);
  return withExtension ? name + extension : name;
}

std::string MakePathAbsolute(const std::string& path) {
  if (path.empty()) return {};
  // A path with a drive letter, or starting with "\\" and having more after it, is returned as it
  // is. Anything else, including "\dir", is joined to the current folder.
  if (HasDriveLetter(path) || (path.rfind("\\\\", 0) == 0 && path.size() > 2)) return path;
  return GetCurrentFolder() + "\\" + path;
}

// Gives "C:" uppercased for drive paths and "\\srv\data" for "\\srv\data\x". A UNC path with no
// further backslash is returned whole. Any other path gives an empty text.
std::string GetDrivePart(const std::string& path, BOOL makeAbsolute) {
  const std::string full = makeAbsolute ? MakePathAbsolute(path) : path;
  if (HasDriveLetter(full)) return platform::ToUpperText(full.substr(0, 2));
  if (full.rfind("\\\\", 0) == 0) {
    const size_t server = full.find('\\', 2);
    if (server == std::string::npos) return full;
    const size_t share = full.find('\\', server + 1);
    return share == std::string::npos ? full : full.substr(0, share);
  }
  return {};
}

// Only the share name: "\\srv\data\x" and "\\srv\data" both give "data", while "\\srv" gives an
// empty text.
std::string GetUncShare(const std::string& path) {
  if (path.rfind("\\\\", 0) != 0) return {};
  const size_t server = path.find('\\', 2);
  if (server == std::string::npos) return {};
  const size_t share = path.find('\\', server + 1);
  return path.substr(server + 1, share == std::string::npos ? std::string::npos : share - server - 1);
}

// Readiness is tested by asking for the volume information of the drive root.
BOOL IsDriveReady(const std::string& path) {
  const std::string root = GetDrivePart(path, platform::FALSE) + "\\";
  return platform::GetVolumeInformation(root);
}

// Quotes anywhere in the path are removed before the test.
BOOL PathExists(const std::string& path, BOOL mustBeFolder) {
  std::string p = ReplaceText(path, "\"", "");
  if (p.empty()) return platform::FALSE;
  // A trailing backslash is dropped before searching, except for a drive root, which is tested
  // with IsDriveReady.
  if (p.back() == '\\') {
    if (IsDriveRoot(p)) return IsDriveReady(p);
    p.pop_back();
  }
  platform::WIN32_FIND_DATAA data;
  // Searching for the name itself finds files and folders alike; mustBeFolder then checks the
  // directory attribute.
  const platform::HANDLE search = platform::FindFirstFile(p, &data);
  if (search == platform::INVALID_HANDLE_VALUE) return platform::FALSE;
  platform::FindClose(search);
  if (mustBeFolder && (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) return platform::FALSE;
  return platform::TRUE;
}

// A single letter such as "D" becomes "D:\". On failure the reason is shown and 0 is returned,
// which Begin reads as no free space. The result is the drive's total free bytes.
uint64_t GetDriveFreeSpace(const std::string& drive) {
  std::string root = drive;
  if (root.size() == 1 && root != "\\") root += ":";
  root = AddBackslash(root);
  uint64_t available = 0, total = 0, totalFree = 0;
  if (!platform::GetDiskFreeSpaceEx(root, &available, &total, &totalFree)) {
    const std::string reason = GetLastErrorText();
    ShowInfo("Error: Unable to read drive free space:\n\n" + root + "\n\nReason: " + reason);
    return 0;
  }
  return totalFree;
}

// The last-write time is converted to local time before the date value is built.
BOOL GetFileModifiedTime(const std::string& path, platform::COleDateTime* modified) {
  if (path.empty() || modified == nullptr) return platform::FALSE;
  platform::WIN32_FIND_DATAA data;
  const platform::HANDLE search = platform::FindFirstFile(path, &data);
  if (search == platform::INVALID_HANDLE_VALUE) return platform::FALSE;
  platform::FindClose(search);
  platform::FILETIME local;
  if (!platform::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local)) return platform::FALSE;
  *modified = platform::COleDateTime(local);
  return platform::TRUE;
}

BOOL ChangeFolder(const std::string& path, BOOL showErrors) {
  if (platform::SetCurrentDirectory(RemoveBackslash(path))) return platform::TRUE;
  if (showErrors) ShowInfo("Error: Unable to change to folder:\n\n" + path);
  return platform::FALSE;
}

BOOL CreateDirectoryMsg(const std::string& path, BOOL showErrors) {
  // Empty paths and paths longer than MAX_PATH fail without a message, even when showErrors is
  // set.
  if (path.empty() || path.size() > platform::MAX_PATH) return platform::FALSE;
  if (platform::CreateDirectory(path)) return platform::TRUE;
  if (showErrors) ShowInfo("Error: Unable to create directory:\n\n" + path);
  return platform::FALSE;
}

// An existing folder gives TRUE and a file of that name gives FALSE. A missing folder is created
// only when create is set, with a question first when ask is set; errors are shown only when ask
// is set.
BOOL CreateFolderAsk(const std::string& path, BOOL ask, BOOL create) {
  const std::string folder = RemoveBackslash(path);
  if (IsDriveRoot(folder)) return IsDriveReady(folder);
  const DWORD attributes = platform::GetFileAttributes(folder);
  if (attributes != platform::INVALID_FILE_ATTRIBUTES) {
    return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 ? platform::TRUE : platform::FALSE;
  }
  if (!create) return platform::FALSE;
  if (ask) {
    const std::string question = "Directory " + MakePathAbsolute(folder) +
                                 " does not exist.  Do you want to create the directory?";
    if (ShowMessageBox(question, MB_YESNO_STYLE | MB_ICONQUESTION_STYLE) != IDYES_RESULT) return platform::FALSE;
  }
  return CreateDirectoryMsg(folder, ask);
}

BOOL CreateDirectoryPath(const std::string& path, BOOL ask, BOOL create, BOOL /*reserved*/) {
  const std::string root = GetDrivePart(path, platform::TRUE) + "\\";
  const std::string full = MakePathAbsolute(path);
  // rest is the part below the drive root, so "C:\a\b" gives "a\b". With nothing below the root,
  // only the drive is tested.
  const std::string rest = full.size() > root.size() ? full.substr(root.size()) : std::string();
  if (rest.empty()) return IsDriveReady(root);
  // The folders above the last one are created without a question; a
  // failure there shows up when the last one is made.
  for (size_t i = rest.find('\\'); i != std::string::npos; i = rest.find('\\', i + 1)) {
    // Each prefix ending at a backslash is created in turn. For rest "a\b\c" that is "a", then
    // "a\b", and finally "a\b\c", which may ask the question.
    if (i > 0) CreateFolderAsk(root + rest.substr(0, i), platform::FALSE, create);
  }
  return CreateFolderAsk(root + rest, ask, create);
}

// A handle still open here means Commit never ran, so the temporary file is closed and deleted and
// the target is left as it was.
DesktopFileWriter::~DesktopFileWriter() {
  if (m_file == platform::INVALID_HANDLE_VALUE) return;
  platform::CloseHandle(m_file);
  platform::DeleteFile(m_temporary);
}

// Begin must succeed before Append and Commit are called. With checkSpace, the target drive's free
// space must exceed length by the margin below.
bool DesktopFileWriter::Begin(const std::string& path, uint64_t length, BOOL checkSpace, bool ownerOnly) {
  if (checkSpace) {
    const uint64_t freeSpace = GetDriveFreeSpace(GetDrivePart(path, platform::TRUE));
    if (freeSpace < length + 200) {
      ShowInfo("Error: Insufficient disk space to create file:\n\n" + path);
      return false;
    }
  }
  // A target that could not be opened for writing (a folder, a read-only
  // file) is refused before anything is written.
  const DWORD targetAttributes = platform::GetFileAttributes(path);
  if (targetAttributes != platform::INVALID_FILE_ATTRIBUTES &&
      (targetAttributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_READONLY)) != 0) {
    ShowInfo("Error 02: Unable to open file:\n\n" + path);
    return false;
  }
  // The new contents go to a temporary file beside the target first.
  if (sodium_init() < 0) {
    ShowInfo("Error 02: Unable to open file:\n\n" + path);
    return false;
  }
  char suffix[32];
  // Eight hex digits of a random 32-bit value are appended to the target name. CREATE_NEW fails if
  // that name already exists, so no existing file is ever opened.
  std::snprintf(suffix, sizeof suffix, ".~%08x", randombytes_random());
  m_path = path;
  m_temporary = path + suffix;
  m_file = platform::CreateFile(m_temporary, platform::GENERIC_WRITE,
                                platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::CREATE_NEW);
  if (m_file == platform::INVALID_HANDLE_VALUE) {
    ShowInfo("Error 02: Unable to open file:\n\n" + path);
    return false;
  }
  // The new file was made by this writer (never an existing file or link), so
  // narrowing it before the first byte is written leaves no readable copy.
  std::string host;
  // Mode 0600 leaves read and write to the owner only. If the host path or the mode change fails,
  // the temporary file is deleted and the write stops.
  if (ownerOnly && (!platform::ToHostPath(m_temporary, host) || ::chmod(host.c_str(), 0600) != 0)) {
    platform::CloseHandle(m_file);
    m_file = platform::INVALID_HANDLE_VALUE;
    platform::DeleteFile(m_temporary);
    ShowInfo("Error 02: Unable to open file:\n\n" + path);
    return false;
  }
  return true;
}

// Writes in pieces of at most kMaxTransfer bytes, because one call takes a 32-bit count. Once a
// write fails, m_written stays false, later calls write nothing, and the error code is kept for
// Commit.
bool DesktopFileWriter::Append(const platform::BYTE* data, uint64_t size) {
  while (m_written && size > 0) {
    const auto piece = static_cast<DWORD>(std::min<uint64_t>(size, kMaxTransfer));
    DWORD put = 0;
    // A short write counts as a failure.
    if (!platform::WriteFile(m_file, data, piece, &put) || put != piece) {
      m_written = false;
      m_writeError = platform::GetLastError();
      break;
    }
    data += piece;
    size -= piece;
  }
  return m_written;
}

// Flushes and closes the temporary file, then renames it over the target. On any failure the
// temporary file is deleted and the reason is shown. The result tells whether the target now holds
// everything appended.
bool DesktopFileWriter::Commit() {
  bool written = m_written;
  uint32_t writeError = m_writeError;
  if (written && !platform::FlushFileBuffers(m_file)) {
    written = false;
    writeError = platform::GetLastError();
  }
  if (!platform::CloseHandle(m_file)) written = false;
  m_file = platform::INVALID_HANDLE_VALUE;
  // The target is touched only here, after every byte has been flushed and the handle closed.
  if (written && !platform::MoveFileEx(m_temporary, m_path, platform::MOVEFILE_REPLACE_EXISTING)) written = false;
  if (!written) {
    // The latest error code is used first; when it is 0, the code saved by Append is used.
    const uint32_t error = platform::GetLastError() != 0 ? platform::GetLastError() : writeError;
    platform::DeleteFile(m_temporary);
    ShowInfo("Error: Unable to write file:\n\n" + m_path + "\n\nReason: " + platform::FormatErrorText(error));
  }
  return written;
}

BOOL SaveFileFromMemory(platform::CMemFile* memoryFile, const std::string& path, uint64_t startPosition,
                        uint64_t length, BOOL checkSpace) {
  if (memoryFile == nullptr || path.empty()) {
    ShowInfo("Error: Invalid memory file data");
    return platform::FALSE;
  }
  // A length of 0 means the memory file's whole length; this length is used only for Begin's space
  // check.
  if (length == 0) length = memoryFile->GetLength();
  DesktopFileWriter writer;
  if (!writer.Begin(path, length, checkSpace)) return platform::FALSE;
  // Everything from the start position to the memory file's end is written,
  // straight from the memory file.
  memoryFile->Flush();
  const uint64_t total = memoryFile->GetLength();
  // A start position past the end clamps to the end and produces an empty file.
  const uint64_t from = std::min(startPosition, total);
  writer.Append(memoryFile->Data() + from, total - from);
  return writer.Commit() ? platform::TRUE : platform::FALSE;
}

DesktopFileReader::~DesktopFileReader() {
  if (m_file != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(m_file);
}

// Shows the last error text with the path and always returns false, so callers can write return
// Fail().
bool DesktopFileReader::Fail() {
  ShowInfo(GetLastErrorText() + "\n" + m_path);
  return false;
}

// The path is kept for later messages. A failure to open the file or to read its size is shown and
// returns false.
bool DesktopFileReader::Open(const std::string& path) {
  m_path = path;
  m_file = platform::CreateFile(path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                                platform::OPEN_EXISTING);
  if (m_file == platform::INVALID_HANDLE_VALUE) return Fail();
  int64_t size = 0;
  if (!platform::GetFileSizeEx(m_file, &size)) return Fail();
  m_size = static_cast<uint64_t>(size);
  return true;
}

// The range is checked against the size read at Open. Because it is written as size > m_size -
// offset, the check cannot overflow.
bool DesktopFileReader::ReadAt(uint64_t offset, platform::BYTE* into, uint64_t size) {
  if (offset > m_size || size > m_size - offset) {
    platform::SetLastError(platform::ERROR_HANDLE_EOF);
    return Fail();
  }
  if (!platform::SetFilePointerEx(m_file, static_cast<int64_t>(offset), nullptr, platform::FILE_BEGIN)) return Fail();
  uint64_t done = 0;
  while (done < size) {
    DWORD got = 0;
    // Each call asks for at most kMaxTransfer bytes; a partial read simply continues the loop.
    const DWORD want = static_cast<DWORD>(std::min(size - done, kMaxTransfer));
    if (!platform::ReadFile(m_file, into + done, want, &got)) return Fail();
    if (got == 0) {
      // The file ended early (it shrank while we read).
      platform::SetLastError(platform::ERROR_HANDLE_EOF);
      return Fail();
    }
    done += got;
  }
  return true;
}

// Writes length bytes of the file starting at offset, where 0 means up to the end, into the memory
// file from its start, and leaves the position at the start.
BOOL LoadFileToMemory(const std::string& path, platform::CMemFile* memoryFile, uint64_t offset, uint64_t length,
                      BOOL checkExistence) {
  if (memoryFile == nullptr || path.empty()) return platform::FALSE;
  if (checkExistence && !PathExists(path)) return platform::FALSE;
  DesktopFileReader reader;
  if (!reader.Open(path)) return platform::FALSE;
  // With length 0 and an offset past the end, length stays 0 and ReadAt then refuses the offset.
  if (length == 0 && offset <= reader.Size()) length = reader.Size() - offset;
  // A range past the end is refused by ReadAt before anything is read.
  const bool inFile = offset <= reader.Size() && length <= reader.Size() - offset;
  // Lengths that do not fit in memory or in the memory file's UINT write count are refused before
  // any allocation.
  if (inFile && (length > SIZE_MAX || length > 0xFFFFFFFFu)) {
    platform::SetLastError(platform::ERROR_NOT_ENOUGH_MEMORY);
    return reader.Fail() ? platform::TRUE : platform::FALSE;
  }
  // Read whole first, so a file that ends early leaves the memory file as it
  // was.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[inFile ? std::max<uint64_t>(length, 1) : 1]);
  if (!buffer) return platform::FALSE;
  if (!reader.ReadAt(offset, buffer.get(), length)) return platform::FALSE;
  memoryFile->SeekToBegin();
  if (length > 0 && !memoryFile->Write(buffer.get(), static_cast<platform::UINT>(length))) return platform::FALSE;
  memoryFile->Flush();
  memoryFile->SeekToBegin();
  return platform::TRUE;
}

// When loading fails, the error text is shown with the file name, and the null module is still
// returned for the caller to test.
platform::HMODULE LoadLibraryWithMessage(const std::string& fileName) {
  platform::HMODULE module = platform::LoadLibrary(fileName);
  if (module == nullptr) ShowInfo(GetLastErrorText() + "\n" + fileName);
  return module;
}
