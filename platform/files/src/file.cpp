// Open files: the handle API and the File owner.

#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "host.h"
#include "platform/datetime.h"
#include "platform/machine_clock.h"
#include "platform/error.h"

namespace platform {

namespace detail {
namespace {

// The registry object behind each file handle; it owns the descriptor and closes it when the last
// reference goes. canRead and canWrite hold the access that was asked for, not the descriptor's
// mode: a truncating open without GENERIC_WRITE gets an O_RDWR descriptor, but canWrite stays
// false, so that handle still refuses writes.
struct FileObject : HandleObject {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  ~FileObject() override {
    if (fd >= 0) ::close(fd);
  }
};

// Null both for an unknown handle and for a handle of another kind, with ERROR_INVALID_HANDLE in
// both cases. The returned shared_ptr holds the object for as long as the caller keeps it.
std::shared_ptr<FileObject> fileOf(HANDLE handle) {
  auto file = lookupHandleAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

HANDLE openResolved(const Resolved& r, DWORD access, DWORD disposition, DWORD attributes) {
  // Relies on CREATE_NEW through TRUNCATE_EXISTING being one run of values. TRUNCATE_EXISTING also
  // needs GENERIC_WRITE.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (r.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // An existing entry named with a trailing separator is refused as denied; a missing one is
  // refused as a bad name.
  if (r.trailingSeparator) {
    SetLastError(r.exists ? ERROR_ACCESS_DENIED : ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  const bool wantRead = access & GENERIC_READ;
  const bool wantWrite = access & GENERIC_WRITE;
  // GENERIC_READ|GENERIC_WRITE gives O_RDWR and GENERIC_WRITE alone gives O_WRONLY. Anything else,
  // including access 0, gives O_RDONLY.
  int flags = O_CLOEXEC | (wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY);

  struct stat st {};
  // The entry is checked again here. If stat fails, the file counts as missing, so creating
  // dispositions take the O_EXCL path below.
  const bool exists = r.exists && ::stat(r.host.c_str(), &st) == 0;
  bool created = false;
  int fd = -1;
  if (exists) {
    // A folder cannot be opened as a file, whatever the disposition.
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS over an existing file empties it, just as TRUNCATE_EXISTING does.
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // The read-only attribute is enforced here, not left to the host's
    // permission check, which does not hold for root.
    if ((wantWrite || truncate) && isReadOnlyMode(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (truncate) {
      // A write-less handle still empties the file, as on the originals.
      if (!wantWrite) flags = (flags & ~O_ACCMODE) | O_RDWR;
      flags |= O_TRUNC;
    }
    // A pipe or a device is opened without waiting for its peer, and then
    // refused below.
    if (attributes & FILE_FLAG_REGULAR_ONLY) flags |= O_NONBLOCK;
    // A failed open here is reported after both branches.
    fd = ::open(r.host.c_str(), flags);
  } else {
    // These two dispositions need the file. setMissingError picks the error from what the resolved
    // path shows.
    if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
      setMissingError(r);
      return INVALID_HANDLE_VALUE;
    }
    if (!r.parentExists) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    // 0444 applies only to the new file's host mode, after the umask. The creating open itself may
    // still write, because permissions are checked only for existing files.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    fd = ::open(r.host.c_str(), flags | O_CREAT | O_EXCL, mode);
    // EEXIST means the file appeared between the check and the open. Any other failure falls
    // through to the common error handling.
    if (fd < 0 && errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);  // created by someone else meanwhile
      return INVALID_HANDLE_VALUE;
    }
    created = true;
  }
  if (fd < 0) {
    // A pipe without a reader refuses a non-blocking writer, and a socket
    // any open: neither holds bytes.
    if ((attributes & FILE_FLAG_REGULAR_ONLY) && errno == ENXIO) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      SetLastErrorFromErrno(errno);
    }
    return INVALID_HANDLE_VALUE;
  }
  // The type is checked on the opened descriptor rather than on the earlier stat. O_NONBLOCK was
  // added only in the existing-file branch, so only those descriptors have it cleared again for
  // normal blocking I/O.
  if (attributes & FILE_FLAG_REGULAR_ONLY) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (!created && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      SetLastErrorFromErrno(errno);
      ::close(fd);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Applies to new files and to CREATE_ALWAYS overwrites. Requested hidden/system marks are stored
  // together with ARCHIVE. When no mark is asked for, the write happens only if
  // readExtraAttributes succeeds on the descriptor; the stored set then becomes ARCHIVE alone.
  if (created || disposition == CREATE_ALWAYS) {
    // Best effort: a file system without extended attributes keeps the file
    // without its hidden / system marks.
    const DWORD extra = attributes & kExtraAttributeMask;
    DWORD kept = 0;
    if (extra != 0 || readExtraAttributes(fd, kept))
      writeExtraAttributes(fd, extra | FILE_ATTRIBUTE_ARCHIVE);
  }
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->canRead = wantRead;
  file->canWrite = wantWrite;
  // The registry takes ownership of the object; the descriptor closes when the handle is released.
  HANDLE handle = registerHandle(std::move(file));
  // Success still sets a last error: ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS met an
  // existing file, else ERROR_SUCCESS. Callers tell opened from created this way.
  const bool existed = exists && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// The new position for a seek, checked: false with the last error set.
bool seekTarget(int fd, int64_t distance, DWORD method, int64_t& target) {
  int64_t base = 0;
  if (method == FILE_BEGIN) {
    base = 0;
  } else if (method == FILE_CURRENT) {
    base = ::lseek(fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st {};
    base = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (base < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // A base near INT64_MAX plus a large distance would wrap around, so it is refused instead.
  if (__builtin_add_overflow(base, distance, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace detail

using detail::FileObject;
using detail::fileOf;

// The share mode is accepted but has no effect.
HANDLE CreateFile(const std::string& path, DWORD access, DWORD /*share*/, DWORD disposition,
                  DWORD attributes) {
  detail::Resolved r;
  if (!detail::resolvePath(path, r)) return INVALID_HANDLE_VALUE;
  return detail::openResolved(r, access, disposition, attributes);
}

HANDLE CreateFile(const std::u16string& path, DWORD access, DWORD /*share*/, DWORD disposition,
                  DWORD attributes) {
  detail::Resolved r;
  if (!detail::resolvePath(path, r)) return INVALID_HANDLE_VALUE;
  return detail::openResolved(r, access, disposition, attributes);
}

namespace {

// No offset: the transfer goes at the file position and moves it.
constexpr int64_t kAtPosition = -1;

// Offsets at or past INT64_MAX - UINT32_MAX cannot hold a whole transfer
// in an off_t; refused before anything is read or written.
bool offsetUsable(uint64_t offset, DWORD count) {
  // With count 0x1000, an offset of INT64_MAX - 0x1000 passes, and its last byte lands at
  // INT64_MAX - 1. One more byte of offset fails.
  if (offset > static_cast<uint64_t>(INT64_MAX) - count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Reads until `toRead` bytes or the end of the file, at the file position or
// (offset >= 0) at an offset without moving the position.
BOOL readBytes(HANDLE handle, void* buffer, DWORD toRead, int64_t offset, DWORD* bytesRead) {
  // Zeroed first so every early return reports no bytes. A later failure reports the partial
  // count.
  if (bytesRead) *bytesRead = 0;
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  if (!file->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && toRead) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  auto* out = static_cast<char*>(buffer);
  DWORD total = 0;
  // Short reads are repeated until the request is filled. EINTR retries the same step.
  while (total < toRead) {
    const ssize_t n = offset == kAtPosition
                          ? ::read(file->fd, out + total, toRead - total)
                          : ::pread(file->fd, out + total, toRead - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesRead) *bytesRead = total;
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    // End of file ends the loop with TRUE. The caller sees the end only as *bytesRead below
    // toRead; at the end it is 0.
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (bytesRead) *bytesRead = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Writes all `toWrite` bytes, at the file position or at an offset.
BOOL writeBytes(HANDLE handle, const void* buffer, DWORD toWrite, int64_t offset, DWORD* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && toWrite) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  const auto* in = static_cast<const char*>(buffer);
  DWORD total = 0;
  while (total < toWrite) {
    const ssize_t n = offset == kAtPosition
                          ? ::write(file->fd, in + total, toWrite - total)
                          : ::pwrite(file->fd, in + total, toWrite - total, static_cast<off_t>(offset + total));
    // A write that moves no bytes is reported as ENOSPC rather than retried forever.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      if (bytesWritten) *bytesWritten = total;
      SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (bytesWritten) *bytesWritten = total;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* bytesRead) {
  return readBytes(handle, buffer, toRead, kAtPosition, bytesRead);
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* bytesWritten) {
  return writeBytes(handle, buffer, toWrite, kAtPosition, bytesWritten);
}

BOOL ReadFileAt(HANDLE handle, void* buffer, DWORD toRead, uint64_t offset, DWORD* bytesRead) {
  // Cleared here because offsetUsable can fail before readBytes runs.
  if (bytesRead) *bytesRead = 0;
  if (!offsetUsable(offset, toRead)) return FALSE;
  return readBytes(handle, buffer, toRead, static_cast<int64_t>(offset), bytesRead);
}

BOOL WriteFileAt(HANDLE handle, const void* buffer, DWORD toWrite, uint64_t offset,
                 DWORD* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (!offsetUsable(offset, toWrite)) return FALSE;
  return writeBytes(handle, buffer, toWrite, static_cast<int64_t>(offset), bytesWritten);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
  const auto file = fileOf(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // The low half is taken unsigned once a high half is given. High 1 with low 0 is 0x100000000;
  // high 0 with low -1 is +4294967295. Without a high half, -1 is sign-extended to -1.
  const int64_t move =
      distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                          static_cast<uint32_t>(distance))
                   : static_cast<int64_t>(distance);
  int64_t target = 0;
  if (!detail::seekTarget(file->fd, move, method, target)) return INVALID_SET_FILE_POINTER;
  // Without a high half the caller can only see 32 bits of the position.
  if (!distanceHigh && target >= static_cast<int64_t>(INVALID_SET_FILE_POINTER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(file->fd, target, SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // With a high half, a low result of 0xFFFFFFFF is a real position. ERROR_SUCCESS lets the caller
  // tell it from failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE handle, int64_t distance, int64_t* newPosition, DWORD method) {
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  int64_t target = 0;
  if (!detail::seekTarget(file->fd, distance, method, target)) return FALSE;
  if (::lseek(file->fd, target, SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (newPosition) *newPosition = target;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// A size of 0x100000005 returns 5 with *sizeHigh set to 1. Without sizeHigh, the high bits are
// dropped silently.
DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  int64_t size = 0;
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  return static_cast<DWORD>(static_cast<uint64_t>(size) & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE handle, int64_t* size) {
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (size) *size = st.st_size;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Cuts the file at the current position. A position past the end instead extends the file with
// zeros.
BOOL SetEndOfFile(HANDLE handle) {
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t position = ::lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd, position) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::fsync(file->fd) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

// Any of the three outputs may be null. timesOf supplies all three from the descriptor and its
// stat.
BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  FILETIME c, a, w;
  detail::timesOf(file->fd, st, c, a, w);
  if (creation) *creation = c;
  if (lastAccess) *lastAccess = a;
  if (lastWrite) *lastWrite = w;
  return TRUE;
}

// The creation time is ignored because futimens can set only access and write times.
BOOL SetFileTime(HANDLE handle, const FILETIME* /*creation*/, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  const auto file = fileOf(handle);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A missing time, or one of 0, leaves that time as it is.
  auto toSpec = [](const FILETIME* time) {
    // UTIME_OMIT makes futimens keep that time, which covers both null and 0.
    timespec spec{0, UTIME_OMIT};
    if (time && time->Value() != 0) {
      int64_t seconds = 0, nanoseconds = 0;
      HostTimeOfMachineFileTime(*time, seconds, nanoseconds);
      spec.tv_sec = static_cast<time_t>(seconds);
      spec.tv_nsec = static_cast<long>(nanoseconds);
    }
    return spec;
  };
  // futimens takes the access time first, then the modification time.
  const timespec times[2] = {toSpec(lastAccess), toSpec(lastWrite)};
  if (::futimens(file->fd, times) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  // Only file handles are closed here; any other kind of handle fails as invalid.
  if (!detail::lookupHandleAs<FileObject>(handle) || !detail::releaseHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- File -------------------------------------------------------------------

namespace {

struct ModeFlags {
  DWORD access;
  DWORD disposition;
};

// Maps each File mode to CreateFile access and disposition. Values outside the enum fall back to
// read-only access of an existing file.
ModeFlags flagsOf(File::OpenMode mode) {
  switch (mode) {
    case File::OpenMode::CreateOrOpenShared: return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS};
    case File::OpenMode::CreateAndTruncate: return {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS};
    case File::OpenMode::ReadOnlyShared: return {GENERIC_READ, OPEN_EXISTING};
    case File::OpenMode::Append: return {GENERIC_WRITE, OPEN_ALWAYS};
  }
  return {GENERIC_READ, OPEN_EXISTING};
}

template <typename String>
bool openFile(HANDLE& handle, const String& path, File::OpenMode mode, DWORD flags) {
  const ModeFlags f = flagsOf(mode);
  // Of the caller's flags, only FILE_FLAG_REGULAR_ONLY reaches CreateFile.
  HANDLE opened = CreateFile(path, f.access, FILE_SHARE_READ | FILE_SHARE_WRITE, f.disposition,
                             FILE_ATTRIBUTE_NORMAL | (flags & FILE_FLAG_REGULAR_ONLY));
  if (opened == INVALID_HANDLE_VALUE) return false;
  // Append moves to the end once, at open, and no O_APPEND is used. Later writes go at the file
  // position, so a Seek or another writer growing the file changes where they land.
  if (mode == File::OpenMode::Append && !SetFilePointerEx(opened, 0, nullptr, FILE_END)) {
    // Saved so the cleanup close cannot replace the seek's error.
    const uint32_t error = GetLastError();
    CloseHandle(opened);
    SetLastError(error);
    return false;
  }
  // m_handle is written only on success. Open has already closed the previous file, so a failed
  // open leaves the File closed.
  handle = opened;
  return true;
}

}  // namespace

File::~File() { Close(); }

// The moved-from object is left closed, so its destructor does nothing.
File::File(File&& other) noexcept : m_handle(other.m_handle) {
  other.m_handle = INVALID_HANDLE_VALUE;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_handle = other.m_handle;
    other.m_handle = INVALID_HANDLE_VALUE;
  }
  return *this;
}

// Any open file is closed first, even if the new open then fails.
bool File::Open(const std::string& path, OpenMode mode, DWORD flags) {
  Close();
  return openFile(m_handle, path, mode, flags);
}

bool File::Open(const std::u16string& path, OpenMode mode, DWORD flags) {
  Close();
  return openFile(m_handle, path, mode, flags);
}

bool File::Read(void* buffer, DWORD count, DWORD& bytesRead) {
  return ReadFile(m_handle, buffer, count, &bytesRead) != FALSE;
}

// The written count is discarded, so a failure after a partial write does not say how much landed.
bool File::Write(const void* buffer, DWORD count) {
  return WriteFile(m_handle, buffer, count, nullptr) != FALSE;
}

bool File::ReadAt(uint64_t offset, void* buffer, DWORD count, DWORD& bytesRead) {
  return ReadFileAt(m_handle, buffer, count, offset, &bytesRead) != FALSE;
}

bool File::WriteAt(uint64_t offset, const void* buffer, DWORD count) {
  return WriteFileAt(m_handle, buffer, count, offset, nullptr) != FALSE;
}

FileView::~FileView() { Unmap(); }

// The mapping is read-only and shared, starting at offset 0. The capacity may exceed the file
// size, but touching a page wholly past the end of the file raises SIGBUS. By POSIX the mapping
// stays valid after the descriptor is closed.
bool FileView::Map(const File& file, uint64_t capacity) {
  Unmap();
  const auto object = fileOf(file.Handle());
  if (!object) return false;
  if (!object->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // mmap rejects a length of 0, and the capacity must fit in size_t.
  if (capacity == 0 || capacity > static_cast<uint64_t>(SIZE_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  void* data = ::mmap(nullptr, static_cast<size_t>(capacity), PROT_READ, MAP_SHARED, object->fd, 0);
  if (data == MAP_FAILED) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  m_data = static_cast<const uint8_t*>(data);
  m_capacity = capacity;
  return true;
}

void FileView::Prefault(uint64_t offset, uint64_t length) const {
#ifdef MADV_POPULATE_READ
  if (m_data == nullptr || offset >= m_capacity || length == 0) return;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded down to a page. With 4096-byte pages, offset 5000 and length 100 give
  // start 4096, end 5100 and 1004 bytes advised.
  const uint64_t start = offset / page * page;
  const uint64_t end = std::min(offset + length, m_capacity);
  ::madvise(const_cast<uint8_t*>(m_data) + start, static_cast<size_t>(end - start), MADV_POPULATE_READ);
#else
  (void)offset;
  (void)length;
#endif
}

// Safe to call repeatedly; after the first call the view is empty.
void FileView::Unmap() {
  if (m_data != nullptr) ::munmap(const_cast<uint8_t*>(m_data), static_cast<size_t>(m_capacity));
  m_data = nullptr;
  m_capacity = 0;
}

bool File::Seek(int64_t offset, DWORD from, uint64_t* newPosition) {
  int64_t position = 0;
  if (!SetFilePointerEx(m_handle, offset, &position, from)) return false;
  // The position from SetFilePointerEx is never negative, so the cast keeps its value.
  if (newPosition) *newPosition = static_cast<uint64_t>(position);
  return true;
}

bool File::GetLength(uint64_t& length) const {
  int64_t size = 0;
  if (!GetFileSizeEx(m_handle, &size)) return false;
  length = static_cast<uint64_t>(size);
  return true;
}

// Cuts or zero-extends the file to the given length, and does not move the file position.
bool File::SetLength(uint64_t length) {
  const auto file = fileOf(m_handle);
  if (!file) return false;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Lengths above INT64_MAX do not fit in off_t and are reported as EINVAL.
  if (length > static_cast<uint64_t>(INT64_MAX) || ::ftruncate(file->fd, static_cast<off_t>(length)) != 0) {
    SetLastErrorFromErrno(length > static_cast<uint64_t>(INT64_MAX) ? EINVAL : errno);
    return false;
  }
  return true;
}

bool File::Flush() { return FlushFileBuffers(m_handle) != FALSE; }

bool File::Close() {
  if (m_handle == INVALID_HANDLE_VALUE) return true;
  HANDLE handle = m_handle;
  // The handle is cleared before closing, so even a failed close leaves the File closed, and the
  // destructor does not try again.
  m_handle = INVALID_HANDLE_VALUE;
  return CloseHandle(handle) != FALSE;
}

}  // namespace platform
