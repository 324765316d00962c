#pragma once
// Shared pieces of the named kernel-object emulation (mutexes, shared memory):
// safe file names for object names, and the machine-wide guard lock under
// which objects are created, opened and closed.

#include <string>
#include <string_view>

#include "platform/machine.h"

namespace platform::detail {

// The file name part for an object name: [A-Za-z0-9._-] kept, every other
// byte "%XX". False with ERROR_INVALID_NAME (empty) or
// ERROR_FILENAME_EXCED_RANGE (over 200 bytes).
bool EncodeObjectName(std::string_view name, std::string& encoded);

// The UTF-8 form of a handheld object's name: false with ERROR_INVALID_NAME
// for a name with a lone surrogate, which has none (U+FFFD in its place
// would make two names one object), as a handheld file name is refused.
bool HandheldObjectName(std::u16string_view name, std::string& utf8);

// An exclusive flock on <run>/objects.lock for the life of the object.
class ObjectGuard {
 public:
  explicit ObjectGuard(Machine machine);
  ~ObjectGuard();
  ObjectGuard(const ObjectGuard&) = delete;
  ObjectGuard& operator=(const ObjectGuard&) = delete;
  bool Locked() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Opens (creating when asked, mode 0600) a file of the run folder without
// following links. -1 with the last error set on failure.
int OpenRunFile(const std::string& path, bool create);

// flock without EINTR trouble.
bool LockFile(int fd, int operation);

}  // namespace platform::detail
