#pragma once
// Files and folders of the two machines, in the shape of the originals' file
// API. Paths are Windows paths (see path.h): std::string names a desktop
// path, std::u16string a handheld path. Every failing call sets the last error
// to a Windows number, so FormatErrorText(GetLastError()) reads as the
// originals' text.
//
// Share modes are accepted and not enforced: Linux has no mandatory sharing
// locks, and the system's programs coordinate through named mutexes.
// The read-only attribute is the file's write permission bits, and the layer
// enforces it itself (also for root): a read-only file cannot be opened for
// writing, truncated, deleted or replaced (ERROR_ACCESS_DENIED).

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

// A handle of an open file or a search; INVALID_HANDLE_VALUE on failure.
using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Access.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share modes (accepted, not enforced).
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Dispositions.
constexpr DWORD CREATE_NEW = 1;         // fails with ERROR_FILE_EXISTS when it exists
constexpr DWORD CREATE_ALWAYS = 2;      // truncates an existing file (ERROR_ALREADY_EXISTS set)
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;        // creates when missing (ERROR_ALREADY_EXISTS set when not)
constexpr DWORD TRUNCATE_EXISTING = 5;  // needs GENERIC_WRITE
// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
// Neither a folder nor a file holding bytes: a pipe, a device, a socket.
// Opening one can wait for a peer (a pipe without a writer) or never end.
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// A symbolic link; it carries the attributes of what it points to as well
// (DIRECTORY for a link to a folder). Walks that delete must not descend
// through it: RemoveDirectory of such an entry removes the link only.
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// The layer's own flag for CreateFile: the path must name a file that holds
// bytes. A pipe, a device or a socket is refused with ERROR_ACCESS_DENIED
// without waiting for a peer (it is opened non-blocking and looked at before
// any byte moves), also when a link leads to it.
constexpr DWORD FILE_FLAG_REGULAR_ONLY = 0x00400000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
// MoveFileEx flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
// GetVolumeInformation file system flags.
constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;

// ---- Open files -------------------------------------------------------------

// Opens or creates a file. Attributes READONLY, HIDDEN and SYSTEM are given to
// a file that the call creates (or replaces with CREATE_ALWAYS). A folder
// cannot be opened (ERROR_ACCESS_DENIED).
PLATFORM_API HANDLE CreateFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                               DWORD attributes = FILE_ATTRIBUTE_NORMAL);
PLATFORM_API HANDLE CreateFile(const std::u16string& path, DWORD access, DWORD share, DWORD disposition,
                               DWORD attributes = FILE_ATTRIBUTE_NORMAL);

// Reads up to toRead bytes at the file position; at the end of the file it
// succeeds with fewer (or 0) bytes. `bytesRead` may be null.
PLATFORM_API BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* bytesRead);
// Writes all bytes at the file position (past the end the gap reads as zeros);
// a short write (disk full) fails with the count written in `bytesWritten`.
PLATFORM_API BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* bytesWritten);
// As ReadFile and WriteFile, at a given offset from the start of the file,
// in one system call where it can; the file position does not move, so
// readers at different offsets do not disturb each other. An offset beyond
// what the host can address fails with ERROR_INVALID_PARAMETER.
PLATFORM_API BOOL ReadFileAt(HANDLE file, void* buffer, DWORD toRead, uint64_t offset, DWORD* bytesRead);
PLATFORM_API BOOL WriteFileAt(HANDLE file, const void* buffer, DWORD toWrite, uint64_t offset,
                              DWORD* bytesWritten);

// Moves the file position. With distanceHigh null the distance is the signed
// 32-bit value and a new position past 4 GiB - 2 fails; otherwise the distance
// is the 64-bit value (*distanceHigh:distance) and *distanceHigh receives the
// high half of the new position. Returns the low half of the new position, or
// INVALID_SET_FILE_POINTER with the last error set (ERROR_SUCCESS on success,
// so a low half of 0xFFFFFFFF can be told apart). A position before the start
// fails with ERROR_NEGATIVE_SEEK and leaves the position unchanged.
PLATFORM_API DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
PLATFORM_API BOOL SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method);

// The file's size: low half returned, high half in *sizeHigh (when given).
// INVALID_FILE_SIZE with ERROR_SUCCESS can be a real low half.
PLATFORM_API DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
PLATFORM_API BOOL GetFileSizeEx(HANDLE file, int64_t* size);
// Cuts or extends the file at the current position (needs GENERIC_WRITE).
PLATFORM_API BOOL SetEndOfFile(HANDLE file);
PLATFORM_API BOOL FlushFileBuffers(HANDLE file);
// Times in UTC, 100 ns since 1601. Creation is the birth time where the file
// system keeps one, else the last-write time. Any pointer may be null.
PLATFORM_API BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// Sets the last-access and last-write times (needs GENERIC_WRITE); a creation
// time is accepted and not kept (Linux cannot set a birth time).
PLATFORM_API BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                              const FILETIME* lastWrite);
// Closes a file handle. A search handle is closed with FindClose.
PLATFORM_API BOOL CloseHandle(HANDLE handle);

// A small owner of an open file, closed on destruction.
class PLATFORM_API File {
 public:
  enum class OpenMode {
    CreateOrOpenShared,  // read and write; created when missing, kept otherwise
    CreateAndTruncate,   // read and write; created, or emptied when it exists
    ReadOnlyShared,      // read only; must exist
    Append,              // write only; created when missing, kept, positioned at its end
  };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Closes what was open before. False with the last error set on failure.
  // `flags` may be FILE_FLAG_REGULAR_ONLY.
  bool Open(const std::string& path, OpenMode mode, DWORD flags = 0);
  bool Open(const std::u16string& path, OpenMode mode, DWORD flags = 0);
  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return m_handle; }

  // Bytes read (fewer at the end of the file); false on an error.
  bool Read(void* buffer, DWORD count, DWORD& bytesRead);
  // Writes all bytes or fails.
  bool Write(const void* buffer, DWORD count);
  // As Read and Write at an offset; the position stays where it is.
  bool ReadAt(uint64_t offset, void* buffer, DWORD count, DWORD& bytesRead);
  bool WriteAt(uint64_t offset, const void* buffer, DWORD count);
  // Moves the position (FILE_BEGIN / FILE_CURRENT / FILE_END); newPosition may be null.
  bool Seek(int64_t offset, DWORD from, uint64_t* newPosition = nullptr);
  bool GetLength(uint64_t& length) const;
  // Cuts or extends the file to `length` bytes; the position is kept.
  bool SetLength(uint64_t length);
  bool Flush();
  // Closes the file; true when nothing was open.
  bool Close();

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// A read-only view of an open file's bytes, shared with its writes: what is
// written through the file's handle (by this process or another) is seen in
// the view at once, as both are the same pages. The view spans `capacity`
// bytes from the start of the file, which may run past the file's end; only
// bytes that the file holds may be read through it (a read past the end of
// the file ends the process), so its user checks every read against the
// length it knows the file to have. The view stays valid while it lives,
// also after the File is closed.
class PLATFORM_API FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Maps `capacity` bytes of the file (opened with read access); false with
  // the last error set. A view mapped before is released first.
  bool Map(const File& file, uint64_t capacity);
  void Unmap();
  // Asks for the pages of a range (which the file holds) to be mapped in
  // one go, instead of one fault at a time as they are first read; a hint
  // that may be refused (older kernels), so nothing depends on it.
  void Prefault(uint64_t offset, uint64_t length) const;
  bool IsMapped() const { return m_data != nullptr; }
  const uint8_t* Data() const { return m_data; }
  uint64_t Capacity() const { return m_capacity; }

 private:
  const uint8_t* m_data = nullptr;
  uint64_t m_capacity = 0;
};

// ---- Files and folders by path ----------------------------------------------

// Deletes a file: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing,
// ERROR_ACCESS_DENIED for a folder or a read-only file.
PLATFORM_API BOOL DeleteFile(const std::string& path);
PLATFORM_API BOOL DeleteFile(const std::u16string& path);

// Renames a file or folder; fails with ERROR_ALREADY_EXISTS when the target
// exists (a change of case only of the same entry is allowed). A file is
// copied and deleted when the target lies on another host file system.
PLATFORM_API BOOL MoveFile(const std::string& from, const std::string& to);
PLATFORM_API BOOL MoveFile(const std::u16string& from, const std::u16string& to);
// As MoveFile; with MOVEFILE_REPLACE_EXISTING an existing target file is
// replaced (not a folder, not a read-only file: ERROR_ACCESS_DENIED). Without
// MOVEFILE_COPY_ALLOWED a move to another host file system fails.
PLATFORM_API BOOL MoveFileEx(const std::string& from, const std::string& to, DWORD flags);
PLATFORM_API BOOL MoveFileEx(const std::u16string& from, const std::u16string& to, DWORD flags);

// Copies a file's bytes, attributes and last-write time. With failIfExists an
// existing target fails with ERROR_FILE_EXISTS; a read-only target or a
// folder fails with ERROR_ACCESS_DENIED. The copy is written under a
// temporary name beside the target and renamed into place, so a failed copy
// leaves an existing target as it was.
PLATFORM_API BOOL CopyFile(const std::string& from, const std::string& to, BOOL failIfExists);
PLATFORM_API BOOL CopyFile(const std::u16string& from, const std::u16string& to, BOOL failIfExists);

// Creates one folder: ERROR_ALREADY_EXISTS when the name exists,
// ERROR_PATH_NOT_FOUND when its parent is missing. The security argument of
// the originals is left out.
PLATFORM_API BOOL CreateDirectory(const std::string& path);
PLATFORM_API BOOL CreateDirectory(const std::u16string& path);
// Removes an empty folder: ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file,
// ERROR_FILE_NOT_FOUND when missing, ERROR_ACCESS_DENIED for a root or a
// read-only folder.
PLATFORM_API BOOL RemoveDirectory(const std::string& path);
PLATFORM_API BOOL RemoveDirectory(const std::u16string& path);

// Attributes: READONLY from the write bits, DIRECTORY from the file type,
// HIDDEN / SYSTEM / ARCHIVE kept in the extended attribute
// "user.kestrovane.attributes". A file that never had attributes set reports
// ARCHIVE (as a new file does on the originals), a folder only DIRECTORY.
// INVALID_FILE_ATTRIBUTES on failure.
PLATFORM_API DWORD GetFileAttributes(const std::string& path);
PLATFORM_API DWORD GetFileAttributes(const std::u16string& path);
// Sets READONLY, HIDDEN, SYSTEM and ARCHIVE (NORMAL alone clears them all).
// Where the host file system keeps no extended attributes, a change of
// HIDDEN / SYSTEM / ARCHIVE fails with ERROR_NOT_SUPPORTED and nothing is
// changed; READONLY always works.
PLATFORM_API BOOL SetFileAttributes(const std::string& path, DWORD attributes);
PLATFORM_API BOOL SetFileAttributes(const std::u16string& path, DWORD attributes);

// Free and total bytes of the volume holding the path (an existing file or
// folder of the machine). Any pointer may be null.
PLATFORM_API BOOL GetDiskFreeSpaceEx(const std::string& path, uint64_t* freeBytesAvailable,
                                     uint64_t* totalBytes, uint64_t* totalFreeBytes);
PLATFORM_API BOOL GetDiskFreeSpaceEx(const std::u16string& path, uint64_t* freeBytesAvailable,
                                     uint64_t* totalBytes, uint64_t* totalFreeBytes);

// Whether a drive answers: desktop "C:\" (when the machine's drive exists)
// and "Z:\" do, every other drive fails with ERROR_INVALID_DRIVE; the handheld
// answers for "\". The root may be given as "C:", "C:\" or "C:/". Any out
// pointer may be null: the volume label is empty, the serial number comes from
// the host file system's id, the longest name from its limits, and the flags
// are FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK.
PLATFORM_API BOOL GetVolumeInformation(const std::string& rootPath, std::string* volumeName = nullptr,
                                       DWORD* serialNumber = nullptr, DWORD* maxComponentLength = nullptr,
                                       DWORD* fileSystemFlags = nullptr);
PLATFORM_API BOOL GetVolumeInformation(const std::u16string& rootPath, std::u16string* volumeName = nullptr,
                                       DWORD* serialNumber = nullptr, DWORD* maxComponentLength = nullptr,
                                       DWORD* fileSystemFlags = nullptr);

}  // namespace platform
