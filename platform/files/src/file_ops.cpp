// Files and folders by path: delete, move, copy, folders, attributes, free
// space and drive checks; the attribute and time helpers shared with the
// search.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host.h"
#include "platform/datetime.h"
#include "platform/machine_clock.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/text.h"

namespace platform {

namespace detail {

const char* const kAttributeXattr = "user.kestrovane.attributes";

namespace {

// The kept bits are stored as a short decimal text ("34" = hidden | archive).
bool parseExtra(const char* buffer, ssize_t n, DWORD& bits) {
  // A failed getxattr returns -1 and an empty value returns 0, so both land in this test, as does
  // any value longer than ten digits.
  if (n <= 0 || n > 10) return false;
  DWORD value = 0;
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] < '0' || buffer[i] > '9') return false;
    value = value * 10 + static_cast<DWORD>(buffer[i] - '0');
  }
  // Bits outside kExtraAttributeMask are dropped, so a stored value with other bits set still
  // reads back only as the kept ones.
  bits = value & kExtraAttributeMask;
  return true;
}

// Written as decimal text so that parseExtra can read it back.
std::string formatExtra(DWORD bits) { return std::to_string(bits & kExtraAttributeMask); }

// The machine's clock stamps its files: a host time as the machine states it.
FILETIME fromSpec(const timespec& spec) { return MachineFileTime(spec.tv_sec, spec.tv_nsec); }

// Asks statx only for the birth time. It fails both when the call fails and when the file system
// does not report a birth time in stx_mask.
bool birthTime(int dirfd, const char* path, int flags, FILETIME& out) {
  struct statx sx {};
  if (::statx(dirfd, path, flags, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
    return false;
  out = MachineFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  return true;
}

}  // namespace

// The value is read into a 16-byte buffer. A larger stored value makes getxattr fail, and
// parseExtra then rejects it.
bool readExtraAttributes(const std::string& host, DWORD& bits) {
  char buffer[16];
  return parseExtra(buffer, ::getxattr(host.c_str(), kAttributeXattr, buffer, sizeof buffer), bits);
}

bool readExtraAttributes(int fd, DWORD& bits) {
  char buffer[16];
  return parseExtra(buffer, ::fgetxattr(fd, kAttributeXattr, buffer, sizeof buffer), bits);
}

bool writeExtraAttributes(const std::string& host, DWORD bits) {
  const std::string text = formatExtra(bits);
  return ::setxattr(host.c_str(), kAttributeXattr, text.data(), text.size(), 0) == 0;
}

bool writeExtraAttributes(int fd, DWORD bits) {
  const std::string text = formatExtra(bits);
  return ::fsetxattr(fd, kAttributeXattr, text.data(), text.size(), 0) == 0;
}

// Attributes start from the kept bits. If none are stored, a file gets archive and a folder gets
// nothing. The bits for folder, device, read-only and link are then added from the host entry.
DWORD attributesOf(const std::string& host, const struct stat& st) {
  const bool folder = S_ISDIR(st.st_mode);
  DWORD extra = 0;
  if (!readExtraAttributes(host, extra)) extra = folder ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  DWORD attributes = extra;
  if (folder) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!folder && !S_ISREG(st.st_mode)) attributes |= FILE_ATTRIBUTE_DEVICE;
  if (isReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  struct stat link {};
  // st may come from stat, which follows a link, so lstat is needed here to see whether the path
  // itself is a link.
  if (::lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // Normal is reported only when no other bit is set, for example for a folder with no stored bits
  // that is writable and not a link.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Access and write times come from st. The creation time is the birth time when the file system
// gives one, and otherwise the write time.
void timesOf(const std::string& host, const struct stat& st, FILETIME& creation, FILETIME& access,
             FILETIME& write) {
  access = fromSpec(st.st_atim);
  write = fromSpec(st.st_mtim);
  if (!birthTime(AT_FDCWD, host.c_str(), 0, creation)) creation = write;
}

void timesOf(int fd, const struct stat& st, FILETIME& creation, FILETIME& access, FILETIME& write) {
  access = fromSpec(st.st_atim);
  write = fromSpec(st.st_mtim);
  // With AT_EMPTY_PATH and an empty path, statx reports on the open descriptor itself.
  if (!birthTime(fd, "", AT_EMPTY_PATH, creation)) creation = write;
}

// Copies the contents, the kept bits, the permission bits and the access and write times into a
// temporary file beside the target. That file is then put in place by link or rename, so a failed
// copy never leaves a partial target behind. Reports ERROR_FILE_EXISTS when noReplace finds a
// target.
bool copyHostFile(const std::string& source, const std::string& target, bool noReplace) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    SetLastErrorFromErrno(errno);
    ::close(in);
    return false;
  }
  // The temporary file sits in the target's own folder, so the final rename or link stays on one
  // file system. With no slash it goes in ".".
  const size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string(".") : target.substr(0, slash)) +
                     "/.kvcopy-XXXXXX";
  // mkostemp replaces the XXXXXX in temp's buffer, so temp then holds the real name that is
  // renamed or unlinked below.
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    SetLastErrorFromErrno(errno);
    ::close(in);
    return false;
  }
  int failure = 0;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than asked. This loop resends the remainder until all n bytes are
    // written or a failure is set.
    for (ssize_t done = 0; done < n && !failure;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write that stores nothing, with no error, is treated as a full disk so the loop cannot
      // spin forever.
      if (w <= 0) failure = w < 0 ? errno : ENOSPC;
      else done += w;
    }
    if (failure) break;
  }
  if (!failure) {
    DWORD extra = 0;
    // Copying the kept bits is best effort: a source without them, or a failed write, does not
    // fail the copy.
    if (readExtraAttributes(in, extra)) writeExtraAttributes(out, extra);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The data is synced before the rename, so the target name only ever points at complete
    // contents.
    if (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0)
      failure = errno;
  }
  ::close(in);
  // A close error can report data the kernel failed to write, so it counts as a failure unless an
  // earlier one is already recorded.
  if (::close(out) != 0 && !failure) failure = errno;
  if (!failure) {
    if (noReplace) {
      // link() refuses an existing target atomically; where the file system
      // has no links, check and rename.
      if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
      } else if (errno == EEXIST) {
        failure = EEXIST;
      } else {
        struct stat existing {};
        // lstat also counts a dangling link at the target as existing.
        if (::lstat(target.c_str(), &existing) == 0) failure = EEXIST;
        else if (::rename(temp.c_str(), target.c_str()) != 0) failure = errno;
      }
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
      failure = errno;
    }
  }
  // On any failure the temporary file is removed, so only a successful copy leaves a new entry.
  if (failure) {
    ::unlink(temp.c_str());
    if (failure == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    else SetLastErrorFromErrno(failure);
    return false;
  }
  return true;
}

}  // namespace detail

using detail::Resolved;

namespace {

// Removes a single non-folder entry. A link is removed as a link, whatever its mode says.
BOOL deleteFile(const Resolved& r) {
  if (r.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!r.exists) {
    detail::setMissingError(r);
    return FALSE;
  }
  struct stat st {};
  if (::lstat(r.host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Folders need removeDirectory. A read-only file is refused rather than unlinked, which keeps
  // the read-only attribute meaningful.
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && detail::isReadOnlyMode(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(r.host.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

// Renames only if `to` does not exist. When this returns false, errno holds the cause, and
// moveFile reads it.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS mean the kernel or file system lacks RENAME_NOREPLACE. Any other error is a
  // real failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse atomically: check, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Checks are made in a fixed order: root, missing source, missing target folder, then the existing
// target. Only after that does it rename, falling back to copy and unlink across file systems when
// the flags allow.
BOOL moveFile(const Resolved& from, const Resolved& to, DWORD flags) {
  if (from.isRoot || to.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!from.exists) {
    detail::setMissingError(from);
    return FALSE;
  }
  if (!to.parentExists) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat source {};
  if (::lstat(from.host.c_str(), &source) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused both here and, against a race,
  // by renameNoReplace.
  const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  if (to.exists) {
    struct stat target {};
    if (::lstat(to.host.c_str(), &target) != 0) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
      // The same entry under another case: a change of case of its name.
      if (to.hostGiven != from.host && ::rename(from.host.c_str(), to.hostGiven.c_str()) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
      }
      return TRUE;
    }
    if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // Replacing is limited to files: a folder on either side, or a read-only target that is not a
    // link, is refused.
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode) ||
        (!S_ISLNK(target.st_mode) && detail::isReadOnlyMode(target.st_mode))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  const bool ok = replace ? ::rename(from.host.c_str(), to.host.c_str()) == 0
                          : renameNoReplace(from.host, to.host);
  if (ok) return TRUE;
  if (errno == EEXIST) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(source.st_mode)) {
    // Another host file system: copy, then remove the source. When the
    // source cannot be removed the copy is taken back, so the file is not
    // left twice.
    if (!detail::copyHostFile(from.host, to.host, !replace)) return FALSE;
    if (::unlink(from.host.c_str()) != 0) {
      const int error = errno;
      // Only a copy that created a new target is removed again. When replacing, the target already
      // existed before the move.
      if (!replace) ::unlink(to.host.c_str());
      SetLastErrorFromErrno(error);
      return FALSE;
    }
    return TRUE;
  }
  SetLastErrorFromErrno(errno);
  return FALSE;
}

// stat follows links, so a link as the source copies what it points to, and only regular files are
// accepted.
BOOL copyFile(const Resolved& from, const Resolved& to, BOOL failIfExists) {
  if (from.isRoot || to.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!from.exists) {
    detail::setMissingError(from);
    return FALSE;
  }
  struct stat source {};
  if (::stat(from.host.c_str(), &source) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (!S_ISREG(source.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!to.parentExists) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (to.exists) {
    struct stat target {};
    if (::stat(to.host.c_str(), &target) != 0) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (failIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    // Same device and inode means both paths name one file, which also covers a link to the
    // source.
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
      SetLastError(ERROR_SHARING_VIOLATION);  // a file cannot be copied onto itself
      return FALSE;
    }
    if (S_ISDIR(target.st_mode) || detail::isReadOnlyMode(target.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Checked after the existence tests, so a trailing separator on an existing target reports those
  // errors first.
  if (to.trailingSeparator) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  // failIfExists is false at this point only when overwriting is allowed; copyHostFile then
  // replaces with rename.
  return detail::copyHostFile(from.host, to.host, failIfExists) ? TRUE : FALSE;
}

// The drive root counts as already existing.
BOOL createDirectory(const Resolved& r) {
  if (r.isRoot || r.exists) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (!r.parentExists) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // 0777 is narrowed by the process umask.
  if (::mkdir(r.host.c_str(), 0777) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL removeDirectory(const Resolved& r) {
  if (r.isRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!r.exists) {
    detail::setMissingError(r);
    return FALSE;
  }
  struct stat st {};
  if (::lstat(r.host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder goes as a link: what it points to is left alone.
    struct stat target {};
    // A dangling link, or a link to a file, is not a folder.
    if (::stat(r.host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (::unlink(r.host.c_str()) != 0) {
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (detail::isReadOnlyMode(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::rmdir(r.host.c_str()) != 0) {
    // rmdir may report a non-empty folder as either ENOTEMPTY or EEXIST, so both map to
    // ERROR_DIR_NOT_EMPTY.
    SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                       : ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// stat follows links, so a link to a folder reports the folder's bits together with the
// reparse-point bit from attributesOf.
DWORD getAttributes(const Resolved& r) {
  if (!r.exists) {
    detail::setMissingError(r);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return detail::attributesOf(r.host, st);
}

BOOL setAttributes(const Resolved& r, DWORD attributes) {
  if (!r.exists) {
    detail::setMissingError(r);
    return FALSE;
  }
  struct stat st {};
  if (::stat(r.host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Only the kept bits are stored in the extended attribute. Read-only goes to the mode bits
  // below, and the other bits are recomputed on every read.
  const DWORD wanted = attributes & detail::kExtraAttributeMask;
  DWORD kept = 0;
  const bool hasKept = detail::readExtraAttributes(r.host, kept);
  // The current bits use the same defaults as attributesOf. Setting archive on a file that has no
  // stored value therefore writes nothing.
  const DWORD current = hasKept ? kept : (S_ISDIR(st.st_mode) ? 0 : FILE_ATTRIBUTE_ARCHIVE);
  // The kept bits are written first, so a file system without extended
  // attributes refuses the whole change.
  if (wanted != current && !detail::writeExtraAttributes(r.host, wanted)) {
    SetLastError(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ErrorFromErrno(errno));
    return FALSE;
  }
  // Setting read-only clears every write bit, for example 0644 to 0444. Clearing it, when
  // isReadOnlyMode says the mode is read-only, adds only the owner's write bit, for example 0444
  // to 0644.
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~static_cast<mode_t>(0222);
  else if (detail::isReadOnlyMode(mode))
    mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && ::chmod(r.host.c_str(), mode) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

// Each output pointer may be null and is then skipped.
BOOL diskFreeSpace(const Resolved& r, uint64_t* available, uint64_t* total, uint64_t* totalFree) {
  if (!r.exists) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // the query names a folder
    return FALSE;
  }
  struct statvfs vfs {};
  if (::statvfs(r.host.c_str(), &vfs) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Counts are in fragment units when the file system gives one. For example, f_frsize 4096 and
  // f_bavail 1000 give 4,096,000 available bytes.
  const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (available) *available = static_cast<uint64_t>(vfs.f_bavail) * unit;
  if (total) *total = static_cast<uint64_t>(vfs.f_blocks) * unit;
  if (totalFree) *totalFree = static_cast<uint64_t>(vfs.f_bfree) * unit;
  return TRUE;
}

// Any failure, including a path that is not a folder, is reported as ERROR_NOT_READY.
BOOL volumeInformation(const std::string& host, DWORD* serialNumber, DWORD* maxComponentLength,
                       DWORD* fileSystemFlags) {
  struct stat st {};
  struct statvfs vfs {};
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::statvfs(host.c_str(), &vfs) != 0) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  // The serial is the low 32 bits of the file system id.
  if (serialNumber) *serialNumber = static_cast<DWORD>(vfs.f_fsid & 0xFFFFFFFFu);
  if (maxComponentLength) *maxComponentLength = static_cast<DWORD>(vfs.f_namemax);
  // The same flags are reported on every file system.
  if (fileSystemFlags) *fileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  return TRUE;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

// Declares a Resolved named r and leaves the calling function with the given failure value when
// resolvePath returns false.
#define KV_RESOLVE_OR(r, path, failure) \
  Resolved r;                           \
  if (!detail::resolvePath(path, r)) return failure

BOOL DeleteFile(const std::string& path) {
  KV_RESOLVE_OR(r, path, FALSE);
  return deleteFile(r);
}
BOOL DeleteFile(const std::u16string& path) {
  KV_RESOLVE_OR(r, path, FALSE);
  return deleteFile(r);
}

// A plain move may copy across file systems, but never replaces an existing target.
BOOL MoveFile(const std::string& from, const std::string& to) {
  return MoveFileEx(from, to, MOVEFILE_COPY_ALLOWED);
}
BOOL MoveFile(const std::u16string& from, const std::u16string& to) {
  return MoveFileEx(from, to, MOVEFILE_COPY_ALLOWED);
}
BOOL MoveFileEx(const std::string& from, const std::string& to, DWORD flags) {
  KV_RESOLVE_OR(source, from, FALSE);
  KV_RESOLVE_OR(target, to, FALSE);
  return moveFile(source, target, flags);
}
BOOL MoveFileEx(const std::u16string& from, const std::u16string& to, DWORD flags) {
  KV_RESOLVE_OR(source, from, FALSE);
  KV_RESOLVE_OR(target, to, FALSE);
  return moveFile(source, target, flags);
}

BOOL CopyFile(const std::string& from, const std::string& to, BOOL failIfExists) {
  KV_RESOLVE_OR(source, from, FALSE);
  KV_RESOLVE_OR(target, to, FALSE);
  return copyFile(source, target, failIfExists);
}
BOOL CopyFile(const std::u16string& from, const std::u16string& to, BOOL failIfExists) {
  KV_RESOLVE_OR(source, from, FALSE);
  KV_RESOLVE_OR(target, to, FALSE);
  return copyFile(source, target, failIfExists);
}

BOOL CreateDirectory(const std::string& path) {
  KV_RESOLVE_OR(r, path, FALSE);
  return createDirectory(r);
}
BOOL CreateDirectory(const std::u16string& path) {
  KV_RESOLVE_OR(r, path, FALSE);
  return createDirectory(r);
}

BOOL RemoveDirectory(const std::string& path) {
  KV_RESOLVE_OR(r, path, FALSE);
  return removeDirectory(r);
}
BOOL RemoveDirectory(const std::u16string& path) {
  KV_RESOLVE_OR(r, path, FALSE);
  return removeDirectory(r);
}

DWORD GetFileAttributes(const std::string& path) {
  KV_RESOLVE_OR(r, path, INVALID_FILE_ATTRIBUTES);
  return getAttributes(r);
}
DWORD GetFileAttributes(const std::u16string& path) {
  KV_RESOLVE_OR(r, path, INVALID_FILE_ATTRIBUTES);
  return getAttributes(r);
}

BOOL SetFileAttributes(const std::string& path, DWORD attributes) {
  KV_RESOLVE_OR(r, path, FALSE);
  return setAttributes(r, attributes);
}
BOOL SetFileAttributes(const std::u16string& path, DWORD attributes) {
  KV_RESOLVE_OR(r, path, FALSE);
  return setAttributes(r, attributes);
}

BOOL GetDiskFreeSpaceEx(const std::string& path, uint64_t* freeBytesAvailable, uint64_t* totalBytes,
                        uint64_t* totalFreeBytes) {
  KV_RESOLVE_OR(r, path, FALSE);
  return diskFreeSpace(r, freeBytesAvailable, totalBytes, totalFreeBytes);
}
BOOL GetDiskFreeSpaceEx(const std::u16string& path, uint64_t* freeBytesAvailable,
                        uint64_t* totalBytes, uint64_t* totalFreeBytes) {
  KV_RESOLVE_OR(r, path, FALSE);
  return diskFreeSpace(r, freeBytesAvailable, totalBytes, totalFreeBytes);
}

#undef KV_RESOLVE_OR

BOOL GetVolumeInformation(const std::string& rootPath, std::string* volumeName,
                          DWORD* serialNumber, DWORD* maxComponentLength, DWORD* fileSystemFlags) {
  // Accepts only "X:" or "X:" followed by one separator, where X is a letter; "C:\\" and "z:"
  // pass.
  const bool wellFormed =
      (rootPath.size() == 2 || (rootPath.size() == 3 && (rootPath[2] == '\\' || rootPath[2] == '/'))) &&
      std::isalpha(static_cast<unsigned char>(rootPath[0])) && rootPath[1] == ':';
  if (!wellFormed) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
  // Only drives C and Z exist; C is the desktop's file root and Z is the host's "/".
  if (drive != 'C' && drive != 'Z') {
    SetLastError(ERROR_INVALID_DRIVE);
    return FALSE;
  }
  const std::string host = drive == 'C' ? MachineFileRoot(Machine::Desktop) : std::string("/");
  if (!volumeInformation(host, serialNumber, maxComponentLength, fileSystemFlags)) return FALSE;
  if (volumeName) volumeName->clear();
  return TRUE;
}

BOOL GetVolumeInformation(const std::u16string& rootPath, std::u16string* volumeName,
                          DWORD* serialNumber, DWORD* maxComponentLength, DWORD* fileSystemFlags) {
  // The handheld has no drive letters: its only volume root is a single separator.
  if (rootPath.size() != 1 || !isSeparator(rootPath[0])) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  if (!volumeInformation(MachineFileRoot(Machine::Handheld), serialNumber, maxComponentLength,
                         fileSystemFlags))
    return FALSE;
  if (volumeName) volumeName->clear();
  return TRUE;
}

}  // namespace platform
