/*
 * Keeps a per-machine directory of top-level windows that several processes of the same user
 * share, and carries posts and restore or foreground requests between those processes. Each
 * registered window is a small binary file named after its HWND, written by its owning process.
 * Each process also listens on a SOCK_SEQPACKET socket named after its pid in that directory.
 * Lookups read the entry files, check that the owning process is still the one that wrote them by
 * comparing start times, and delete stale files along the way. A sender then connects to the
 * owner's socket and writes one fixed-size Frame; the owner's DirectoryServer reads it on its
 * queue's thread and hands it to PostLocal or RequestLocal.
 */
#include "platform/window_directory.h"

#include <QSocketNotifier>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "thread_queue.h"

namespace platform {

namespace {

// ---------------------------------------------------------------------------
// Entry files: run/windows/<hwnd, 16 hex digits>.win, host byte order (the
// directory never leaves its machine).
//   0  8  magic "KVWNDIR1"
//   8  8  hwnd
//  16  4  pid of the owning process
//  20  4  reserved, 0
//  24  8  start time of the owning process (clock ticks since boot, from
//         /proc/<pid>/stat), so that a reused pid is not taken for the owner
//  32  8  order: CLOCK_REALTIME nanoseconds when the window was first entered
//  40  4  class length in bytes (at most kMaxClass)
//  44  4  title length in bytes (at most kMaxTitle)
//  48     class (UTF-8), then title (UTF-8)
constexpr char kEntryMagic[8] = {'K', 'V', 'W', 'N', 'D', 'I', 'R', '1'};
constexpr size_t kEntryHeader = 48;
constexpr size_t kMaxClass = 256;
constexpr size_t kMaxTitle = 4096;
// The largest entry file readSmallFile will accept: 48 + 256 + 4096 = 4400 bytes.
constexpr size_t kMaxEntry = kEntryHeader + kMaxClass + kMaxTitle;

// Frames on a process's socket (SOCK_SEQPACKET: one frame per record),
// exactly this size:
struct Frame {
  uint32_t magic;        // kFrameMagic
  uint16_t version;      // 1
  uint16_t kind;         // FrameKind
  uint64_t targetStart;  // the receiver's process start time, as its entry says
  uint64_t hwnd;         // a window of the receiving process
  uint32_t message;
  uint32_t reserved;     // 0
  uint64_t wParam;
  int64_t lParam;
};
// Both sides compare the received record against exactly 48 bytes, so the layout must not gain
// padding or fields.
static_assert(sizeof(Frame) == 48);
constexpr uint32_t kFrameMagic = 0x4D57564B;  // "KVWM"
enum FrameKind : uint16_t { kPost = 1, kRestore = 2, kForeground = 3 };
// The cap on accepted connections that have not yet sent their frame; a newer connection pushes
// out the oldest.
constexpr size_t kMaxPendingConnections = 32;

struct Entry {
  HWND hwnd = 0;
  int pid = 0;
  uint64_t start = 0;
  uint64_t order = 0;
  std::string className;
  std::string title;
};

template <class T>
void put(std::string& out, T value) {
  // Writes raw host-order bytes with no alignment or endianness change, matching get and the
  // layout above.
  out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}
template <class T>
T get(const char* p) {
  T value;
  // memcpy rather than a cast, because p points into a string buffer with no alignment guarantee.
  std::memcpy(&value, p, sizeof(value));
  return value;
}

std::string encodeEntry(const Entry& e) {
  // The field order and widths here must match the offsets decodeEntry reads: 8 magic, 8 hwnd, 4
  // pid, 4 zero, 8 start, 8 order, 4 and 4 lengths, 48 in all.
  std::string out(kEntryMagic, sizeof(kEntryMagic));
  put<uint64_t>(out, e.hwnd);
  put<uint32_t>(out, static_cast<uint32_t>(e.pid));
  put<uint32_t>(out, 0);
  put<uint64_t>(out, e.start);
  put<uint64_t>(out, e.order);
  put<uint32_t>(out, static_cast<uint32_t>(e.className.size()));
  put<uint32_t>(out, static_cast<uint32_t>(e.title.size()));
  out += e.className;
  out += e.title;
  return out;
}

bool decodeEntry(const std::string& bytes, Entry& e) {
  if (bytes.size() < kEntryHeader || std::memcmp(bytes.data(), kEntryMagic, 8) != 0) return false;
  const char* p = bytes.data();
  e.hwnd = get<uint64_t>(p + 8);
  e.pid = static_cast<int>(get<uint32_t>(p + 16));
  e.start = get<uint64_t>(p + 24);
  e.order = get<uint64_t>(p + 32);
  const uint32_t classLen = get<uint32_t>(p + 40);
  const uint32_t titleLen = get<uint32_t>(p + 44);
  if (classLen > kMaxClass || titleLen > kMaxTitle) return false;
  // The size must be exact; for example a 5-byte class and 3-byte title need exactly 48 + 5 + 3 =
  // 56 bytes, so trailing or missing bytes reject the file.
  if (bytes.size() != kEntryHeader + classLen + titleLen) return false;
  // The high 32 bits of an HWND must equal the pid that owns it; for pid 1234 that is 0x4D2, so a
  // file claiming another process's window is rejected.
  if (e.pid <= 0 || (static_cast<uint64_t>(e.hwnd) >> 32) != static_cast<uint64_t>(e.pid)) return false;
  e.className.assign(p + kEntryHeader, classLen);
  e.title.assign(p + kEntryHeader + classLen, titleLen);
  return true;
}

std::string hwndName(HWND hwnd) {
  char name[32];
  // 16 zero-padded hex digits plus ".win" always gives a 20-character name, e.g.
  // "000004d200000001.win", which liveEntries relies on when filtering.
  std::snprintf(name, sizeof(name), "%016llx.win", static_cast<unsigned long long>(hwnd));
  return name;
}

std::string windowsDir() {
  const std::string dir = MachineRunDir(ProcessMachine()) + "/windows";
  // An existing directory is fine; any other mkdir failure only sets the last error, and the path
  // is still returned so that later opens fail on their own.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) SetLastErrorFromErrno(errno);
  return dir;
}

// Reads a small file whole; false when missing, not a regular file or larger
// than the limit.
bool readSmallFile(const std::string& path, size_t limit, std::string& out) {
  // O_NOFOLLOW makes a symlink planted under the name fail the open instead of being read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > limit) {
    ::close(fd);
    return false;
  }
  // The buffer holds one byte past the limit, so a file that grew after fstat shows up as total >
  // limit and is refused rather than cut short.
  out.resize(limit + 1);
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, out.data() + total, out.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    if (total > limit) break;
  }
  ::close(fd);
  if (total > limit) return false;
  out.resize(total);
  return true;
}

// Field 22 of /proc/<pid>/stat: when the process started. 0 when it is gone.
uint64_t processStartTime(int pid) {
  std::string stat;
  if (!readSmallFile("/proc/" + std::to_string(pid) + "/stat", 4096, stat)) return 0;
  // The command name in parentheses may itself contain spaces or ')', so the last ')' marks its
  // end.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // After ") " come field 3 (state) onwards; the start time is field 22.
  size_t pos = close + 2;
  // Each pass skips one space-separated field; starting at field 3, nineteen passes leave pos at
  // the start of field 22.
  for (int field = 3; field < 22; ++field) {
    pos = stat.find(' ', pos);
    if (pos == std::string::npos) return 0;
    ++pos;
  }
  return std::strtoull(stat.c_str() + pos, nullptr, 10);
}

uint64_t ownStartTime() {
  // Computed once per process; the start time of a running process does not change.
  static const uint64_t start = processStartTime(::getpid());
  return start;
}

// Signal 0 sends nothing and only checks the pid; EPERM still means a process with that pid
// exists, owned by another user.
bool pidExists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The socket address of a path; a path too long for sun_path is reached
// through the directory's descriptor (/proc/self/fd/N/name).
struct SocketAddress {
  sockaddr_un addr{};
  // Kept open until the address is destroyed, because the /proc/self/fd path in addr refers to it
  // through bind or connect.
  int dirFd = -1;
  ~SocketAddress() {
    if (dirFd >= 0) ::close(dirFd);
  }
  bool set(const std::string& dir, const std::string& name) {
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    // sun_path holds about 108 bytes including the terminator, so deep run directories fall back
    // to the shorter path through the open directory descriptor.
    if (path.size() >= sizeof(addr.sun_path)) {
      dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dirFd < 0) return false;
      path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
      if (path.size() >= sizeof(addr.sun_path)) return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
  }
};

std::string socketName(int pid) { return std::to_string(pid) + ".sock"; }

// ---------------------------------------------------------------------------
// This process's entries and its socket.

class DirectoryServer;

std::mutex g_mutex;
std::map<HWND, Entry>& ownEntries() {
  // Allocated and never freed, so the map stays usable even from code that runs during static
  // destruction.
  static auto* map = new std::map<HWND, Entry>;
  return *map;
}
// The process listens in every machine's directory it entered a window in
// (a test program may be the desktop and the handheld in turn, each in its
// own directories); guarded by g_mutex.
std::map<std::string, DirectoryServer*>& servers() {
  static auto* map = new std::map<std::string, DirectoryServer*>;
  return *map;
}

void handleFrame(const Frame& frame) {
  if (frame.magic != kFrameMagic || frame.version != 1 || frame.reserved != 0) return;
  // A frame meant for an earlier process that had the same pid carries a different start time and
  // is dropped here.
  if (frame.targetStart != ownStartTime() || !IsOwnHwnd(frame.hwnd)) return;
  {
    // Only entered windows are reachable from outside.
    std::lock_guard<std::mutex> lock(g_mutex);
    // The lock is released before dispatch, so PostLocal and RequestLocal run without g_mutex
    // held.
    if (!ownEntries().count(frame.hwnd)) return;
  }
  switch (frame.kind) {
    case kPost:
      PostLocal(frame.hwnd, frame.message, frame.wParam, frame.lParam);
      break;
    case kRestore:
      RequestLocal(frame.hwnd, WindowRequest::Restore);
      break;
    case kForeground:
      RequestLocal(frame.hwnd, WindowRequest::Foreground);
      break;
    default:
      break;
  }
}

class DirectoryServer : public QObject {
 public:
  DirectoryServer(int fd, std::string dir, QObject* parent)
      : QObject(parent), m_fd(fd), m_dir(std::move(dir)), m_notifier(fd, QSocketNotifier::Read, this) {
    // The notifier fires on the thread of the parent queue, so accepts and frame handling run on
    // that thread.
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] { acceptAll(); });
  }
  ~DirectoryServer() override {
    // Only the server still recorded for its directory removes itself from servers() and unlinks
    // the socket file.
    bool current = false;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      auto it = servers().find(m_dir);
      current = it != servers().end() && it->second == this;
      if (current) servers().erase(it);
    }
    for (auto& c : m_connections) {
      // Deleted directly here, since the destructor does not run inside a notifier's own activated
      // signal.
      delete c.notifier;
      ::close(c.fd);
    }
    ::close(m_fd);
    // A server that was replaced leaves its successor's socket alone.
    if (current) ::unlink((m_dir + "/" + socketName(::getpid())).c_str());
  }

 private:
  struct Connection {
    int fd;
    QSocketNotifier* notifier;
  };

  void acceptAll() {
    for (;;) {
      // The listening socket is non-blocking, so the loop drains every pending connection and
      // stops when accept4 fails with no more waiting.
      const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      ucred cred{};
      socklen_t len = sizeof(cred);
      // Connections from processes of another user are closed at once and never read.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
        ::close(fd);
        continue;
      }
      // When 32 connections are already waiting, the oldest is dropped to make room.
      if (m_connections.size() >= kMaxPendingConnections) dropConnection(m_connections.front().fd);
      auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      // fd is captured by value; the connection is looked up by it again in dropConnection.
      connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readFrame(fd); });
      m_connections.push_back({fd, notifier});
    }
  }

  void readFrame(int fd) {
    Frame frame{};
    // One byte more than a frame, so that an oversized record shows.
    char buffer[sizeof(Frame) + 1];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    // A spurious wakeup leaves the connection open for the next notification; any other outcome
    // drops it.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Only a record of exactly 48 bytes is handled; a short record, an oversized one (49 bytes
    // read) or end of stream (0) is discarded.
    if (n == static_cast<ssize_t>(sizeof(Frame))) {
      std::memcpy(&frame, buffer, sizeof(Frame));
      handleFrame(frame);
    }
    // Each connection carries a single frame, so it is closed after one read.
    dropConnection(fd);
  }

  void dropConnection(int fd) {
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [fd](const Connection& c) { return c.fd == fd; });
    if (it == m_connections.end()) return;
    // Disabled first and deleted later, because this may run inside that notifier's own activated
    // signal.
    it->notifier->setEnabled(false);
    it->notifier->deleteLater();
    ::close(it->fd);
    m_connections.erase(it);
  }

  int m_fd;
  std::string m_dir;
  QSocketNotifier m_notifier;
  std::deque<Connection> m_connections;
};

// Starts listening in the directory on the calling thread when no server
// listens there (a directory made anew, as each test's machine is, loses
// the socket of an earlier one). Under g_mutex.
bool ensureServerLocked(const std::string& dir) {
  const std::string name = socketName(::getpid());
  if (auto it = servers().find(dir); it != servers().end()) {
    struct stat st {};
    // An existing server is kept only while its socket file is still present; a recreated
    // directory has lost it.
    if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
    DirectoryServer* gone = it->second;
    // Erased from servers() before deleteLater, so the old server's destructor finds itself no
    // longer current and leaves the new socket file alone.
    servers().erase(it);
    gone->deleteLater();
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  SocketAddress address;
  if (!address.set(dir, name)) {
    ::close(fd);
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // A file of this name belongs to a process that had our pid before.
  ::unlink((dir + "/" + name).c_str());
  // The tight umask makes bind create the socket file readable and writable by the owner only; the
  // old mask is restored at once.
  const mode_t oldMask = ::umask(0077);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), sizeof(address.addr));
  ::umask(oldMask);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    SetLastErrorFromErrno(errno);
    ::close(fd);
    return false;
  }
  // Parented to the calling thread's queue, so the server lives and is deleted with that queue and
  // is served by that thread's event loop.
  servers()[dir] = new DirectoryServer(fd, dir, CurrentQueue());
  return true;
}

bool writeEntry(const std::string& dir, const Entry& entry) {
  const std::string bytes = encodeEntry(entry);
  // The temporary name includes the pid, so liveEntries can remove leftovers whose writer has
  // died.
  const std::string tmp = dir + "/.tmp-" + std::to_string(::getpid()) + "-" + hwndName(entry.hwnd);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastErrorFromErrno(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // Readers only ever see the complete old file or the complete new one, since rename replaces the
  // entry in one step.
  if (::rename(tmp.c_str(), (dir + "/" + hwndName(entry.hwnd)).c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::string cutUtf8(const std::string& text, size_t limit) {
  // Uses the same kMaxClass and kMaxTitle limits that decodeEntry checks on read.
  return text.substr(0, Utf8PrefixLength(text, limit));
}

bool registerWindow(HWND hwnd, const std::string& title, const std::string& className) {
  // Only a window of this process that lives on the calling thread can be entered; its server is
  // then created on that thread.
  if (!IsOwnHwnd(hwnd) || !LocalWindowOnThisThread(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const std::string dir = windowsDir();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!ensureServerLocked(dir)) return false;
  Entry entry;
  // A window registered again keeps its first pid, start and order, so a title change does not
  // move it in the earliest-first listing.
  if (auto it = ownEntries().find(hwnd); it != ownEntries().end()) {
    entry = it->second;
  } else {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    entry.hwnd = hwnd;
    entry.pid = ::getpid();
    entry.start = ownStartTime();
    entry.order = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
  }
  entry.title = cutUtf8(title, kMaxTitle);
  entry.className = cutUtf8(className, kMaxClass);
  if (!writeEntry(dir, entry)) return false;
  // The in-memory entry changes only after the file was written, so a failed write leaves the old
  // state in both places.
  ownEntries()[hwnd] = entry;
  return true;
}

bool setTitle(HWND hwnd, const std::string& title) {
  std::string className;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = ownEntries().find(hwnd);
    if (it == ownEntries().end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    className = it->second.className;
  }
  // g_mutex is released before this call because registerWindow takes it again and std::mutex is
  // not recursive.
  return registerWindow(hwnd, title, className);
}

// Every live entry, earliest first; removes what belongs to processes that
// are gone.
std::vector<Entry> liveEntries() {
  const std::string dir = windowsDir();
  std::vector<Entry> result;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return result;
  std::map<int, bool> alive;  // pid -> checked state, by start time below
  std::vector<std::string> stale;
  while (dirent* de = ::readdir(d)) {
    const std::string name = de->d_name;
    // The pid is read from the digits after the 5-character ".tmp-" prefix; atoi stops at the
    // following '-'.
    if (name.rfind(".tmp-", 0) == 0) {
      // A writer's leftover: its pid follows the prefix.
      const int pid = std::atoi(name.c_str() + 5);
      if (pid > 0 && !pidExists(pid)) stale.push_back(name);
      continue;
    }
    // Anything other than a 20-character "<16 hex>.win" name, such as the pid.sock files, is
    // skipped.
    if (name.size() != 20 || name.compare(16, 4, ".win") != 0) continue;
    std::string bytes;
    Entry entry;
    if (!readSmallFile(dir + "/" + name, kMaxEntry, bytes)) continue;
    // A file whose contents name another HWND than its file name is treated as stale.
    if (!decodeEntry(bytes, entry) || hwndName(entry.hwnd) != name) {
      stale.push_back(name);
      continue;
    }
    // A start time of 0 means the owner could not be read, and a different one means the pid was
    // reused, so the entry is removed either way.
    if (processStartTime(entry.pid) != entry.start || entry.start == 0) {
      stale.push_back(name);
      // The socket file is removed only when no process has the pid, not when a newer process
      // reuses it.
      if (!pidExists(entry.pid)) stale.push_back(socketName(entry.pid));
      continue;
    }
    result.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(stale.begin(), stale.end());
  // Duplicates are removed because several entries of one dead pid each add its socket name.
  stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
  for (const std::string& name : stale) ::unlink((dir + "/" + name).c_str());
  std::sort(result.begin(), result.end(), [](const Entry& a, const Entry& b) {
    // Ties in registration time are broken by HWND, so the order is total and repeatable.
    return a.order != b.order ? a.order < b.order : a.hwnd < b.hwnd;
  });
  return result;
}

// The live entry of a window, read directly from its file.
bool findEntry(HWND hwnd, Entry& entry) {
  const std::string dir = windowsDir();
  std::string bytes;
  if (!readSmallFile(dir + "/" + hwndName(hwnd), kMaxEntry, bytes)) return false;
  if (!decodeEntry(bytes, entry) || entry.hwnd != hwnd) return false;
  // A stale file found here is deleted right away, as liveEntries would do.
  if (entry.start == 0 || processStartTime(entry.pid) != entry.start) {
    ::unlink((dir + "/" + hwndName(hwnd)).c_str());
    return false;
  }
  return true;
}

bool sendFrame(const Entry& entry, FrameKind kind, UINT message, WPARAM wParam, LPARAM lParam) {
  Frame frame{};
  frame.magic = kFrameMagic;
  frame.version = 1;
  frame.kind = kind;
  frame.targetStart = entry.start;
  frame.hwnd = entry.hwnd;
  frame.message = message;
  frame.wParam = wParam;
  frame.lParam = lParam;

  // Blocking, unlike the listener, but with the one-second send timeout set below.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  SocketAddress address;
  bool ok = address.set(windowsDir(), socketName(entry.pid)) &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), sizeof(address.addr)) == 0;
  if (ok) {
    // The listener must be of our user too.
    ucred cred{};
    socklen_t len = sizeof(cred);
    // The listening peer must be of the same user and be exactly the pid the entry names, so a
    // socket bound under that name by another process is refused.
    ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid() &&
         cred.pid == entry.pid;
    if (!ok) errno = EACCES;
  }
  // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE.
  if (ok) ok = ::send(fd, &frame, sizeof(frame), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(frame));
  // Any failure is reported as an invalid window handle, replacing whatever error was set earlier.
  if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  ::close(fd);
  return ok;
}

bool requestWindow(HWND hwnd, WindowRequest request) {
  if (IsOwnHwnd(hwnd)) {
    // A window of this process is handled in-process and never goes through the socket.
    if (RequestLocal(hwnd, request)) return true;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Entry entry;
  if (!findEntry(hwnd, entry)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return sendFrame(entry, request == WindowRequest::Restore ? kRestore : kForeground, 0, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks for messages.cpp

void DirectoryForgetWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only this process's own entries are unlinked; an HWND it never registered leaves the
    // directory untouched.
    if (ownEntries().erase(hwnd) == 0) return;
  }
  ::unlink((windowsDir() + "/" + hwndName(hwnd)).c_str());
}

bool DirectoryPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Entry entry;
  // findEntry also deletes the file if its owner is gone, so a post to a dead window removes it.
  if (!findEntry(hwnd, entry)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return sendFrame(entry, kPost, message, wParam, lParam);
}

bool DirectoryIsWindow(HWND hwnd) {
  Entry entry;
  // Yes only for a window with a live owner, checked through its start time.
  return findEntry(hwnd, entry);
}

// ---------------------------------------------------------------------------
// Public API

bool RegisterTopLevelWindow(HWND hwnd, const std::string& title, const std::string& className) {
  return registerWindow(hwnd, title, className);
}

bool RegisterTopLevelWindow(HWND hwnd, const std::u16string& title, const std::u16string& className) {
  return registerWindow(hwnd, Utf16ToUtf8(title), Utf16ToUtf8(className));
}

bool SetWindowTitle(HWND hwnd, const std::string& title) { return setTitle(hwnd, title); }

bool SetWindowTitle(HWND hwnd, const std::u16string& title) { return setTitle(hwnd, Utf16ToUtf8(title)); }

void UnregisterTopLevelWindow(HWND hwnd) { DirectoryForgetWindow(hwnd); }

HWND FindWindow(const std::string& className, const std::string& title) {
  for (const Entry& e : liveEntries()) {
    // An empty class or title matches any, so with both empty the earliest-registered live window
    // is returned.
    if ((className.empty() || e.className == className) && (title.empty() || e.title == title)) return e.hwnd;
  }
  return 0;
}

HWND FindWindow(const std::u16string& className, const std::u16string& title) {
  return FindWindow(Utf16ToUtf8(className), Utf16ToUtf8(title));
}

HWND FindWindowPrefix(const std::string& text) {
  for (const Entry& e : liveEntries()) {
    // Windows without a title never match; an empty prefix matches the earliest window that has
    // one.
    if (!e.title.empty() && e.title.compare(0, text.size(), text) == 0) return e.hwnd;
  }
  return 0;
}

HWND FindWindowPrefix(const std::u16string& text) { return FindWindowPrefix(Utf16ToUtf8(text)); }

bool GetWindowTitle(HWND hwnd, std::string& title) {
  Entry entry;
  if (!findEntry(hwnd, entry)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  title = entry.title;
  return true;
}

bool GetWindowTitle(HWND hwnd, std::u16string& title) {
  std::string utf8;
  if (!GetWindowTitle(hwnd, utf8)) return false;
  title = Utf8ToUtf16(utf8);
  return true;
}

bool ShowWindowRestore(HWND hwnd) { return requestWindow(hwnd, WindowRequest::Restore); }

bool SetForegroundWindow(HWND hwnd) { return requestWindow(hwnd, WindowRequest::Foreground); }

int BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  int count = 0;
  for (const Entry& e : liveEntries()) {
    // Own windows are posted to directly and the others through their owners' sockets; the count
    // covers only the deliveries that succeeded.
    const bool ok = IsOwnHwnd(e.hwnd) ? PostLocal(e.hwnd, message, wParam, lParam)
                                      : sendFrame(e, kPost, message, wParam, lParam);
    if (ok) ++count;
  }
  return count;
}

std::vector<WindowEntry> ListTopLevelWindows() {
  std::vector<WindowEntry> result;
  // The strings are moved out of the temporary list, which is discarded afterwards.
  for (Entry& e : liveEntries()) result.push_back({e.hwnd, e.pid, std::move(e.className), std::move(e.title)});
  return result;
}

}  // namespace platform
