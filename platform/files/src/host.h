#pragma once
// Internal helpers of the files layer: resolved paths, the handle table,
// attribute and time conversions.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace platform::detail {

// A Windows path resolved against its machine's file root.
struct Resolved {
  Machine machine = Machine::Desktop;
  std::string host;          // host path, existing components in their on-disk case
  std::string hostGiven;     // same, but the last component as the caller wrote it
  bool isRoot = false;       // names a drive root or the handheld root
  bool exists = false;       // every component exists
  bool parentExists = false; // the folder that would hold the last component exists
  bool trailingSeparator = false;
};

// Parses and resolves; false (last error set) for a path that cannot belong to
// the machine. A missing file is not a failure here.
// A handheld path must stay beneath the handheld root: a symbolic link on the
// way that leads out of it gives ERROR_ACCESS_DENIED.
bool resolvePath(Machine machine, const std::string& utf8Path, Resolved& out);
inline bool resolvePath(const std::string& path, Resolved& out) {
  return resolvePath(Machine::Desktop, path, out);
}
// The UTF-8 form of a handheld path; false with ERROR_INVALID_NAME for a text
// with a lone surrogate, which has none (U+FFFD in its place would make two
// names one).
bool handheldPathText(const std::u16string& path, std::string& utf8);
inline bool resolvePath(const std::u16string& path, Resolved& out) {
  std::string utf8;
  return handheldPathText(path, utf8) && resolvePath(Machine::Handheld, utf8, out);
}
// True when a host path beneath the handheld root stays beneath it through
// every link on the way; false with ERROR_ACCESS_DENIED (or
// ERROR_CANT_RESOLVE_FILENAME for a loop) otherwise.
bool staysBeneathHandheldRoot(const std::string& hostPath);
// ERROR_FILE_NOT_FOUND when the parent folder exists, else ERROR_PATH_NOT_FOUND.
void setMissingError(const Resolved& r);

// Lexically normalised absolute host path (a relative one counts from the
// host's working folder).
std::string absoluteHostPath(const std::string& hostPath);

// ---- Handles ----------------------------------------------------------------

struct HandleObject {
  virtual ~HandleObject() = default;
};

HANDLE registerHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> lookupHandle(HANDLE handle);
// Removes the handle from the table; null when it was not there.
std::shared_ptr<HandleObject> releaseHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

// ---- Attributes and times ---------------------------------------------------

constexpr DWORD kExtraAttributeMask =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
extern const char* const kAttributeXattr;

inline bool isReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

// Reads the kept HIDDEN / SYSTEM / ARCHIVE bits; false when none are kept.
bool readExtraAttributes(const std::string& host, DWORD& bits);
bool readExtraAttributes(int fd, DWORD& bits);
// Keeps the bits; false with errno set when the file system cannot.
bool writeExtraAttributes(const std::string& host, DWORD bits);
bool writeExtraAttributes(int fd, DWORD bits);

// The attributes of an entry from its status and kept bits.
DWORD attributesOf(const std::string& host, const struct stat& st);

// Creation (birth where kept, else last write), access and last-write times.
void timesOf(const std::string& host, const struct stat& st, FILETIME& creation,
             FILETIME& access, FILETIME& write);
void timesOf(int fd, const struct stat& st, FILETIME& creation, FILETIME& access,
             FILETIME& write);

// Copies a regular file's bytes, mode, kept attributes and times to `target`
// through a temporary file in the target's folder. With noReplace an existing
// target fails with ERROR_FILE_EXISTS. Last error set on failure.
bool copyHostFile(const std::string& source, const std::string& target, bool noReplace);

}  // namespace platform::detail
