/*
 * Turns object names into file names and serializes named-object work per machine. Handheld UTF-16
 * names are checked and converted to UTF-8, and EncodeObjectName percent-encodes every byte
 * outside letters, digits and . _ - so that a name stays one path component. ObjectGuard holds an
 * exclusive flock on the machine's objects.lock for its lifetime, so creating, opening and closing
 * named objects happen one at a time across processes.
 */
#include "named_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/text.h"

namespace platform::detail {

namespace {
// Counts the raw name bytes, so the encoded form can reach three times this, 600 characters.
constexpr size_t kMaxObjectName = 200;

bool keptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}
}  // namespace

bool HandheldObjectName(std::u16string_view name, std::string& utf8) {
  if (!IsWellFormedUtf16(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  utf8 = Utf16ToUtf8(name);
  return true;
}

bool EncodeObjectName(std::string_view name, std::string& encoded) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (name.size() > kMaxObjectName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  encoded.clear();
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptAsIs(c)) {
      encoded += ch;
    } else {
      encoded += '%';
      // For example, a space (0x20) becomes "%20" and '/' becomes "%2F".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return true;
}

bool LockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int OpenRunFile(const std::string& path, bool create) {
  // O_NOFOLLOW refuses a symbolic link at the path, and mode 0600 applies only when the file is
  // created.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) SetLastErrorFromErrno(errno);
  return fd;
}

ObjectGuard::ObjectGuard(Machine machine) {
  const std::string path = MachineRunDir(machine) + "/objects.lock";
  m_fd = OpenRunFile(path, true);
  if (m_fd >= 0 && !LockFile(m_fd, LOCK_EX)) {
    SetLastErrorFromErrno(errno);
    ::close(m_fd);
    m_fd = -1;
  }
}

ObjectGuard::~ObjectGuard() {
  if (m_fd >= 0) ::close(m_fd);  // closing drops the lock
}

}  // namespace platform::detail
