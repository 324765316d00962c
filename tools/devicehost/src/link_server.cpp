#include "link_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <type_traits>
#include <thread>

#include "device_setup.h"
#include "platform/docking.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/link_protocol.h"
#include "platform/machine.h"
#include "platform/mutex.h"
#include "platform/path.h"
#include "platform/rapi.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "remote_call.h"
#include "tools/command_line.h"

namespace tools {
using namespace platform;
using namespace platform::link;

namespace {

int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
}

void Log(const std::string& text) { std::fprintf(stderr, "devicehost: %s\n", text.c_str()); }

// Facts of the handheld, read once at docking.
struct DeviceFacts {
  std::u16string name;
  uint32_t id = 0;
  uint32_t memoryTotalKb = 0, memoryFreeKb = 0;
  uint32_t osMajor = 0, osMinor = 0, osBuild = 0;
};

struct Shared {
  ServeOptions options;
  DeviceFacts facts;
  std::string program;  // this program's host path, for remote-call children
  std::atomic<uint32_t> writes{0};
  std::atomic<uint32_t> moves{0};
  std::atomic<bool> stopping{false};
  // The desktops' versions of the link refused so far: each is said once (a
  // desktop's watcher of an earlier release asks again every second).
  std::mutex refusedLock;
  std::set<uint32_t> refusedVersions;
  // --storage-limit: the handheld's root folder on the host, and the lock
  // that makes each write's look at the room and the write one step.
  std::string storageRoot;
  std::mutex storageLock;
};

// The bytes the handheld's files hold: every file under its root folder.
uint64_t StorageUsed(const std::string& root) {
  namespace fs = std::filesystem;
  uint64_t used = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code entry;
    if (!it->is_regular_file(entry)) continue;
    const uintmax_t size = it->file_size(entry);
    if (!entry) used += size;
  }
  return used;
}

Status BoolStatus(BOOL ok) { return {ok, ok ? 0 : GetLastError()}; }

FindData FindDataOf(const WIN32_FIND_DATAW& d) {
  FindData f;
  f.attributes = d.dwFileAttributes;
  f.creationTime = d.ftCreationTime.Value();
  f.lastAccessTime = d.ftLastAccessTime.Value();
  f.lastWriteTime = d.ftLastWriteTime.Value();
  f.sizeHigh = d.nFileSizeHigh;
  f.sizeLow = d.nFileSizeLow;
  f.name = d.cFileName.substr(0, kMaxFindName);
  return f;
}

// One desktop connection: its handles belong to it alone and are closed
// when it ends.
class Connection {
 public:
  Connection(Shared& shared, int fd) : m_shared(shared), m_fd(fd) {}
  ~Connection() { CloseAll(); }
  void Run();

 private:
  enum class Kind { File, Search, Key, Mutex };
  struct Entry {
    Kind kind;
    HANDLE handle = nullptr;
    HKEY key = nullptr;
    HMUTEX mutex = nullptr;  // owned by this connection's thread while listed
    FindData lastFound{};    // a search's last entry (--endless-listing)
  };

  bool Greet(bool& watch);
  bool AnswerSlowly();
  template <class Request>
  bool Serve(ByteReader& in, Request request);

  // One handler per operation: the decoded arguments in, the reply data out,
  // the status back.
  Status On(const CreateFileRequest& in, NoData&);
  Status On(const ReadFileRequest& in, ReadFileReply& out);
  Status On(const WriteFileRequest& in, WriteFileReply& out);
  Status On(const SetFilePointerRequest& in, SetFilePointerReply& out);
  Status On(const GetFileSizeRequest& in, GetFileSizeReply& out);
  Status On(const CloseHandleRequest& in, NoData&);
  Status On(const FindFirstFileRequest& in, FindData& out);
  Status On(const FindNextFileRequest& in, FindData& out);
  Status On(const FindCloseRequest& in, NoData&);
  Status On(const DeleteFileRequest& in, NoData&) { return BoolStatus(DeleteFile(in.path)); }
  Status On(const CreateDirectoryRequest& in, NoData&) { return BoolStatus(CreateDirectory(in.path)); }
  Status On(const RemoveDirectoryRequest& in, NoData&) { return BoolStatus(RemoveDirectory(in.path)); }
  Status On(const MoveFileRequest& in, NoData&);
  Status On(const RegOpenKeyRequest& in, RegOpenKeyReply& out);
  Status On(const RegCreateKeyRequest& in, RegCreateKeyReply& out);
  Status On(const RegCloseKeyRequest& in, NoData&);
  Status On(const RegQueryInfoKeyRequest& in, RegQueryInfoKeyReply& out);
  Status On(const RegQueryValueRequest& in, ValueReply& out);
  Status On(const RegSetValueRequest& in, NoData&);
  Status On(const RegDeleteValueRequest& in, NoData&);
  Status On(const RegDeleteKeyRequest& in, NoData&);
  Status On(const RegEnumKeyRequest& in, RegEnumKeyReply& out);
  Status On(const RegEnumValueRequest& in, RegEnumValueReply& out);
  Status On(const GetSystemInfoRequest&, SystemInfoReply& out);
  Status On(const GetVersionRequest&, VersionReply& out);
  Status On(const GlobalMemoryStatusRequest&, MemoryStatusReply& out);
  Status On(const InvokeRequest& in, InvokeReply& out);
  Status On(const AcquireMutexRequest& in, NoData&);
  Status On(const ReleaseMutexRequest& in, NoData&);

  bool HandlesFull() const { return m_handles.size() >= kMaxHandlesPerConnection; }
  uint32_t Add(Entry entry);
  Entry* Find(uint32_t id, Kind kind);
  bool KeyOf(uint32_t id, HKEY& key);
  LONG QueryValue(HKEY key, const std::u16string& name, uint32_t capacity, ValueReply& out);
  void CloseAll();

  Shared& m_shared;
  int m_fd;
  const int m_timeoutMs = static_cast<int>(std::min<uint32_t>(m_shared.options.frameTimeoutMs, 1u << 30));
  std::map<uint32_t, Entry> m_handles;
  uint32_t m_nextId = 1;
  // The reply being sent, and what its byte strings point into: file reads
  // leave from the read buffer as the reply's tail.
  Encoded m_reply;
  std::vector<uint8_t> m_readBuffer;
  std::vector<uint8_t> m_valueBuffer;
  RemoteCallResult m_invoked;
  bool m_hangUp = false;  // the handler pulled the cable, or left a request unanswered (a test's fault)
};

uint32_t Connection::Add(Entry entry) {
  if (HandlesFull()) return 0;
  while (m_nextId == 0 || m_handles.count(m_nextId) != 0 || m_nextId >= 0x80000000u) {
    m_nextId = m_nextId >= 0x80000000u ? 1 : m_nextId + 1;
  }
  const uint32_t id = m_nextId++;
  m_handles[id] = entry;
  return id;
}

Connection::Entry* Connection::Find(uint32_t id, Kind kind) {
  auto it = m_handles.find(id);
  return it != m_handles.end() && it->second.kind == kind ? &it->second : nullptr;
}

// A key argument: a root the handheld has, or a key this connection opened.
bool Connection::KeyOf(uint32_t id, HKEY& key) {
  if (id == kRootCurrentUser) {
    key = HKEY_CURRENT_USER;
    return true;
  }
  if (id == kRootLocalMachine) {
    key = HKEY_LOCAL_MACHINE;
    return true;
  }
  Entry* e = Find(id, Kind::Key);
  if (e == nullptr) return false;
  key = e->key;
  return true;
}

void Connection::CloseAll() {
  for (auto& [id, e] : m_handles) {
    if (e.kind == Kind::File) CloseHandle(e.handle);
    else if (e.kind == Kind::Search) FindClose(e.handle);
    else if (e.kind == Kind::Mutex) CloseHandle(e.mutex);  // gives up the ownership too
    else RegCloseKey(e.key);
  }
  m_handles.clear();
}

// ---- Files ---------------------------------------------------------------------

Status Connection::On(const CreateFileRequest& in, NoData&) {
  if (HandlesFull()) return {0, ERROR_TOO_MANY_OPEN_FILES};
  HANDLE h = CreateFile(in.path, in.access, in.share, in.disposition, in.attributes);
  const uint32_t error = GetLastError();
  if (h == INVALID_HANDLE_VALUE) return {0, error};
  return {static_cast<int32_t>(Add({Kind::File, h, nullptr})), error};
}

Status Connection::On(const ReadFileRequest& in, ReadFileReply& out) {
  Entry* e = Find(in.handle, Kind::File);
  if (e == nullptr) return {0, ERROR_INVALID_HANDLE};
  const uint32_t want = std::min(in.count, kMaxIoChunk);
  if (m_readBuffer.size() < want) m_readBuffer.resize(want);
  DWORD got = 0;
  const BOOL ok = ReadFile(e->handle, m_readBuffer.data(), want, &got);
  if (!ok) return {0, GetLastError()};
  out.data = ByteSpan(m_readBuffer.data(), got);
  return {1, 0};
}

Status Connection::On(const WriteFileRequest& in, WriteFileReply& out) {
  if (m_shared.options.undockAfterWrites != 0 && ++m_shared.writes >= m_shared.options.undockAfterWrites) {
    // The cable is pulled in the middle of the copy.
    m_shared.stopping = true;
    OnStopSignal(0);
    m_hangUp = true;
    return {};
  }
  Entry* e = Find(in.handle, Kind::File);
  if (e == nullptr) return {0, ERROR_INVALID_HANDLE};
  // A handheld whose storage is limited (a test's): a write that would take
  // its files past the limit writes nothing, as a full store refuses it.
  std::unique_lock<std::mutex> storage;
  if (m_shared.options.storageLimitKb != 0) {
    storage = std::unique_lock<std::mutex>(m_shared.storageLock);
    LONG high = 0;
    const DWORD low = SetFilePointer(e->handle, 0, &high, FILE_CURRENT);
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(e->handle, &sizeHigh);
    const uint64_t at = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
    const uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    const uint64_t end = at + in.data.size();
    const uint64_t growth = end > size ? end - size : 0;
    if (StorageUsed(m_shared.storageRoot) + growth > uint64_t{m_shared.options.storageLimitKb} * 1024) {
      out.written = 0;
      return {0, ERROR_DISK_FULL};
    }
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(e->handle, in.data.data(), static_cast<DWORD>(in.data.size()), &written);
  out.written = written;
  return BoolStatus(ok);
}

Status Connection::On(const SetFilePointerRequest& in, SetFilePointerReply& out) {
  Entry* e = Find(in.handle, Kind::File);
  if (e == nullptr) return {static_cast<int32_t>(INVALID_SET_FILE_POINTER), ERROR_INVALID_HANDLE};
  LONG high = in.high;
  const DWORD low = SetFilePointer(e->handle, in.distance, in.hasHigh ? &high : nullptr, in.method);
  out.high = high;
  return {static_cast<int32_t>(low), GetLastError()};
}

Status Connection::On(const GetFileSizeRequest& in, GetFileSizeReply& out) {
  Entry* e = Find(in.handle, Kind::File);
  if (e == nullptr) return {static_cast<int32_t>(INVALID_FILE_SIZE), ERROR_INVALID_HANDLE};
  DWORD high = 0;
  const DWORD low = GetFileSize(e->handle, &high);
  out.high = high;
  return {static_cast<int32_t>(low), GetLastError()};
}

Status Connection::On(const CloseHandleRequest& in, NoData&) {
  Entry* e = Find(in.handle, Kind::File);
  if (e == nullptr) return {0, ERROR_INVALID_HANDLE};
  const BOOL ok = CloseHandle(e->handle);
  m_handles.erase(in.handle);
  return BoolStatus(ok);
}

Status Connection::On(const FindFirstFileRequest& in, FindData& out) {
  if (HandlesFull()) return {0, ERROR_TOO_MANY_OPEN_FILES};
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFile(in.pattern, &data);
  if (h == INVALID_HANDLE_VALUE) return {0, GetLastError()};
  out = FindDataOf(data);
  return {static_cast<int32_t>(Add({Kind::Search, h, nullptr, nullptr, out})), 0};
}

Status Connection::On(const FindNextFileRequest& in, FindData& out) {
  Entry* e = Find(in.handle, Kind::Search);
  if (e == nullptr) return {0, ERROR_INVALID_HANDLE};
  WIN32_FIND_DATAW data;
  if (!FindNextFile(e->handle, &data)) {
    // A listing that never ends, for tests: the last entry comes again.
    if (m_shared.options.endlessListing && GetLastError() == ERROR_NO_MORE_FILES) {
      out = e->lastFound;
      return {1, 0};
    }
    return {0, GetLastError()};
  }
  out = FindDataOf(data);
  e->lastFound = out;
  return {1, 0};
}

Status Connection::On(const FindCloseRequest& in, NoData&) {
  Entry* e = Find(in.handle, Kind::Search);
  if (e == nullptr) return {0, ERROR_INVALID_HANDLE};
  const BOOL ok = FindClose(e->handle);
  m_handles.erase(in.handle);
  return BoolStatus(ok);
}

Status Connection::On(const MoveFileRequest& in, NoData&) {
  const uint32_t number = ++m_shared.moves;
  const auto& failing = m_shared.options.failMoves;
  // A move refused on purpose, for tests: nothing moves.
  if (std::find(failing.begin(), failing.end(), number) != failing.end()) return {0, ERROR_ACCESS_DENIED};
  return BoolStatus(MoveFile(in.from, in.to));
}

// ---- Named mutexes --------------------------------------------------------------
//
// Held by this connection's thread, which serves every request of the
// connection, so the release comes from the owner; a connection that ends
// (the desktop went, the cable was pulled) closes the handle and so gives it up.

Status Connection::On(const AcquireMutexRequest& in, NoData&) {
  if (HandlesFull()) return {0, ERROR_TOO_MANY_OPEN_FILES};
  HMUTEX mutex = CreateMutex(in.name, false);
  if (mutex == nullptr) return {0, GetLastError()};
  const DWORD waited = WaitForMutex(mutex, std::min(in.timeoutMs, kMaxMutexWaitMs));
  if (waited != WAIT_OBJECT_0) {
    CloseHandle(mutex);
    return {0, waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : static_cast<uint32_t>(ERROR_INVALID_HANDLE)};
  }
  return {static_cast<int32_t>(Add({Kind::Mutex, nullptr, nullptr, mutex})), 0};
}

Status Connection::On(const ReleaseMutexRequest& in, NoData&) {
  Entry* e = Find(in.handle, Kind::Mutex);
  if (e == nullptr) return {0, ERROR_INVALID_HANDLE};
  const BOOL released = ReleaseMutex(e->mutex);
  const uint32_t error = released ? 0 : GetLastError();
  CloseHandle(e->mutex);
  m_handles.erase(in.handle);
  return {released, error};
}

// ---- Registry ------------------------------------------------------------------

Status Connection::On(const RegOpenKeyRequest& in, RegOpenKeyReply& out) {
  HKEY parent = nullptr;
  if (!KeyOf(in.key, parent)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  if (HandlesFull()) return {static_cast<int32_t>(ERROR_TOO_MANY_OPEN_FILES), 0};
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyEx(parent, in.subKey, 0, in.sam, &key);
  if (rc == 0) out.key = Add({Kind::Key, nullptr, key});
  return {rc, 0};
}

Status Connection::On(const RegCreateKeyRequest& in, RegCreateKeyReply& out) {
  HKEY parent = nullptr;
  if (!KeyOf(in.key, parent)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  if (HandlesFull()) return {static_cast<int32_t>(ERROR_TOO_MANY_OPEN_FILES), 0};
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG rc = RegCreateKeyEx(parent, in.subKey, 0, static_cast<const char16_t*>(nullptr), REG_OPTION_NON_VOLATILE,
                                 in.sam, nullptr, &key, &disposition);
  if (rc == 0) {
    out.key = Add({Kind::Key, nullptr, key});
    out.disposition = disposition;
  }
  return {rc, 0};
}

Status Connection::On(const RegCloseKeyRequest& in, NoData&) {
  Entry* e = Find(in.key, Kind::Key);
  // Closing a root is allowed and does nothing.
  if (e == nullptr) return {static_cast<int32_t>(in.key >= 0x80000000u ? ERROR_SUCCESS : ERROR_INVALID_HANDLE), 0};
  const LONG rc = RegCloseKey(e->key);
  m_handles.erase(in.key);
  return {rc, 0};
}

Status Connection::On(const RegQueryInfoKeyRequest& in, RegQueryInfoKeyReply& out) {
  HKEY key = nullptr;
  if (!KeyOf(in.key, key)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxValue = 0;
  FILETIME time;
  const LONG rc = RegQueryInfoKey(key, &subKeys, &maxSub, &values, &maxName, &maxValue, &time);
  if (rc == 0) out = {subKeys, maxSub, values, maxName, maxValue, time.Value()};
  return {rc, 0};
}

// Asks a value's type and size, and reads its bytes when the caller's
// capacity allows (kCapacityTypeOnly, kCapacitySizeOnly: no bytes).
LONG Connection::QueryValue(HKEY key, const std::u16string& name, uint32_t capacity, ValueReply& out) {
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
  out.type = type;
  out.size = size;
  if (rc != 0 || capacity >= kCapacitySizeOnly) return rc;
  if (size > capacity || size > kMaxIoChunk) return static_cast<LONG>(ERROR_MORE_DATA);
  m_valueBuffer.resize(size);
  DWORD got = size;
  rc = RegQueryValueEx(key, name, nullptr, &type, m_valueBuffer.data(), &got);
  if (rc == 0) out.data = ByteSpan(m_valueBuffer.data(), std::min<DWORD>(got, size));
  return rc;
}

Status Connection::On(const RegQueryValueRequest& in, ValueReply& out) {
  HKEY key = nullptr;
  if (!KeyOf(in.key, key)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  return {QueryValue(key, in.name, in.capacity, out), 0};
}

Status Connection::On(const RegSetValueRequest& in, NoData&) {
  HKEY key = nullptr;
  if (!KeyOf(in.key, key)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  return {RegSetValueEx(key, in.name, 0, in.type, in.data.data(), static_cast<DWORD>(in.data.size())), 0};
}

Status Connection::On(const RegDeleteValueRequest& in, NoData&) {
  HKEY key = nullptr;
  if (!KeyOf(in.key, key)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  return {RegDeleteValue(key, in.name), 0};
}

Status Connection::On(const RegDeleteKeyRequest& in, NoData&) {
  HKEY key = nullptr;
  if (!KeyOf(in.key, key)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  return {RegDeleteKey(key, in.name), 0};
}

Status Connection::On(const RegEnumKeyRequest& in, RegEnumKeyReply& out) {
  HKEY key = nullptr;
  if (!KeyOf(in.key, key)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  char16_t name[REG_MAX_KEY_NAME + 1];
  DWORD length = REG_MAX_KEY_NAME + 1;
  const LONG rc = RegEnumKeyEx(key, in.index, name, &length, nullptr, nullptr, nullptr, nullptr);
  if (rc == 0) out.name.assign(name, std::min<DWORD>(length, kMaxKeyName));
  return {rc, 0};
}

Status Connection::On(const RegEnumValueRequest& in, RegEnumValueReply& out) {
  HKEY key = nullptr;
  if (!KeyOf(in.key, key)) return {static_cast<int32_t>(ERROR_INVALID_HANDLE), 0};
  std::u16string name(REG_MAX_VALUE_NAME + 1, u'\0');
  DWORD length = REG_MAX_VALUE_NAME + 1;
  LONG rc = RegEnumValue(key, in.index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
  if (rc != 0) return {rc, 0};
  name.resize(std::min<DWORD>(length, kMaxValueName));
  rc = QueryValue(key, name, in.capacity, out.value);
  if (rc == 0 || rc == static_cast<LONG>(ERROR_MORE_DATA)) out.name = std::move(name);
  return {rc, 0};
}

// ---- System --------------------------------------------------------------------

Status Connection::On(const GetSystemInfoRequest&, SystemInfoReply& out) {
  // An ARM handheld with one processor and 4 KiB pages.
  out = {5, 4096, 0x10000, 0x7FFFFFFF, 1, 1, 2577, 0x10000, 4, 0};
  return {1, 0};
}

Status Connection::On(const GetVersionRequest&, VersionReply& out) {
  const DeviceFacts& f = m_shared.facts;
  out = {f.osMajor, f.osMinor, f.osBuild, VER_PLATFORM_WIN32_CE, u""};
  return {1, 0};
}

Status Connection::On(const GlobalMemoryStatusRequest&, MemoryStatusReply& out) {
  const DeviceFacts& f = m_shared.facts;
  const uint64_t total = uint64_t{f.memoryTotalKb} * 1024, avail = uint64_t{f.memoryFreeKb} * 1024;
  const uint32_t load = total == 0 ? 0 : static_cast<uint32_t>(100 - std::min<uint64_t>(100, avail * 100 / total));
  out = {load, total, avail, 0, 0, 32u << 20, 24u << 20};
  return {1, 0};
}

// ---- Remote invocation ---------------------------------------------------------

Status Connection::On(const InvokeRequest& in, InvokeReply& out) {
  RemoteCallResult& result = m_invoked;
  result = RemoteCallResult{};
  DWORD registered = 0;
  // Only a plain name of a library in \Windows that this handheld lets the
  // desktop call; never a path.
  if (!IsLibraryStem(in.library)) {
    result.lastError = ERROR_INVALID_NAME;
    result.result = HResultFromWin32(ERROR_INVALID_NAME);
  } else if (RegGetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, in.library, registered) != 0 ||
             registered == 0) {
    result.lastError = ERROR_ACCESS_DENIED;
    result.result = HResultFromWin32(ERROR_ACCESS_DENIED);
  } else {
    const std::vector<std::u16string>& ended = m_shared.options.invokeTimeoutCalls;
    const bool limited = ended.empty() || std::find(ended.begin(), ended.end(), in.function) != ended.end();
    result = InvokeInChild(m_shared.program, in,
                           InvokeLimitMs(in.workMs, limited ? m_shared.options.invokeTimeoutMs : 0));
  }
  out.output = result.output;
  out.ran = result.ran ? 1 : 0;
  out.stream = result.stream;
  return {result.result, result.lastError};
}

// ---- The connection ------------------------------------------------------------

// One request: its arguments decoded by the table, its handler, its reply
// encoded by the table. False: the request was malformed (or the connection
// must end).
template <class Request>
bool Connection::Serve(ByteReader& in, Request request) {
  if constexpr (std::is_same_v<Request, HelloRequest>) {
    return false;  // only as the first request
  } else {
    if (!DecodeArguments(in, request)) return false;
    const auto& silent = m_shared.options.noReplyTo;
    if (std::find(silent.begin(), silent.end(), static_cast<uint16_t>(Request::kOp)) != silent.end()) {
      // A handheld that stops answering, for tests: the connection stays open
      // and unanswered until the desktop gives up on it or the handheld
      // undocks.
      Log(std::string("a request of ") + OperationName(static_cast<uint16_t>(Request::kOp)) +
          " is not answered (--no-reply)");
      pollfd p{m_fd, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      m_hangUp = true;
      return false;
    }
    if (m_shared.options.slowReplyMs != 0 && !AnswerSlowly()) {
      m_hangUp = true;
      return false;
    }
    typename Request::Reply reply;
    SetLastError(ERROR_SUCCESS);
    const Status status = On(request, reply);
    if (m_hangUp) return false;
    m_reply = Encoded{};
    if (EncodeReply(status, reply, m_reply)) return true;
    Log("a reply did not fit its layout; connection closed");
    return false;
  }
}

// A handheld that answers slowly, for tests (--slow-reply): each request is
// taken up only once its time has passed. False when the desktop closed the
// connection meanwhile (it gave the call up): the request is not carried out.
bool Connection::AnswerSlowly() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_shared.options.slowReplyMs);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    // Between a request and its reply the desktop sends nothing: anything
    // readable is its end.
    pollfd p{m_fd, POLLIN | POLLRDHUP, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) {
      Log("the desktop gave up a call while its reply was held back (--slow-reply)");
      return false;
    }
    if (n < 0 && errno != EINTR) return false;
  }
}

// Reads the Hello within the deadline and answers it. False: the connection
// ends (after a line on stderr when the peer did something wrong).
bool Connection::Greet(bool& watch) {
  std::vector<uint8_t> body;
  const FrameStatus status = ReadFrame(m_fd, body, 256, FrameWait{m_timeoutMs, m_timeoutMs});
  if (status == FrameStatus::TimedOut) {
    Log("a connection did not greet within " + std::to_string(m_timeoutMs) + " ms; closed");
    return false;
  }
  if (status == FrameStatus::Closed || status == FrameStatus::IoError) return false;
  ByteReader in(body);
  uint16_t code = 0;
  HelloRequest hello;
  if (status != FrameStatus::Ok || !in.GetU16(code) || code != static_cast<uint16_t>(Op::Hello) || !DecodeArguments(in, hello) ||
      hello.magic != kMagic || hello.role > RoleWatch) {
    Log("a connection did not greet as the desktop's link does; closed");
    return false;
  }
  // The version this handheld answers with: its own, or for tests the one
  // of another release it plays (--link-version), which cannot serve this
  // release's requests and so refuses every desktop, as that release's
  // handheld refuses this one.
  const uint32_t spoken = m_shared.options.linkVersion != 0 ? m_shared.options.linkVersion : kProtocolVersion;
  HelloReply reply{m_shared.facts.name, m_shared.facts.id, spoken};
  Status answer;
  if (hello.version != kProtocolVersion || spoken != kProtocolVersion) {
    answer = {1, ERROR_REVISION_MISMATCH};
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(m_shared.refusedLock);
      first = m_shared.refusedVersions.insert(hello.version).second;
    }
    if (first) {
      const std::string why = hello.version == spoken ? "this handheld plays that release's greeting only (--link-version)"
                              : hello.version < spoken ? "the desktop must be brought to this handheld's release"
                                                       : "this handheld must be brought to the desktop's release";
      Log("a desktop speaks link version " + std::to_string(hello.version) + ", this handheld " +
          std::to_string(spoken) + "; refused (" + why + ": docs/running.md); said once for that version");
    }
  }
  Encoded greeting;
  if (!EncodeReply(answer, reply, greeting) || !WriteFrame(m_fd, greeting, m_timeoutMs)) return false;
  watch = hello.role == RoleWatch;
  return answer.result == 0;
}

void Connection::Run() {
  bool watch = false;
  if (!Greet(watch)) return;
  if (watch) {
    // Nothing more is said: the desktop learns of the undock when this
    // closes, and a watcher that speaks is closed.
    pollfd p{m_fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  std::vector<uint8_t> body;
  for (;;) {
    const FrameStatus status = ReadFrame(m_fd, body, kMaxFrame, FrameWait{-1, m_timeoutMs});
    if (status == FrameStatus::TooLarge) Log("a request larger than the link allows; connection closed");
    if (status == FrameStatus::TimedOut) {
      Log("a request did not arrive whole within " + std::to_string(m_timeoutMs) + " ms; connection closed");
    }
    if (status != FrameStatus::Ok) return;
    ByteReader in(body);
    uint16_t code = 0;
    if (!in.GetU16(code) || !ForOperation(code, [&](auto request) { return Serve(in, request); })) {
      if (!m_shared.stopping && !m_hangUp) Log("a malformed request; connection closed");
      return;
    }
    if (!WriteFrame(m_fd, m_reply, m_timeoutMs)) {
      if (!m_shared.stopping) Log("the desktop did not take a reply; connection closed");
      return;
    }
  }
}

// ---- Docking -------------------------------------------------------------------

bool ReadFacts(DeviceFacts& facts) {
  std::u16string name;
  if (RegGetString(HKEY_LOCAL_MACHINE, docking::kIdentKey, docking::kIdentName, name) != 0) return false;
  facts.name = name;
  const std::pair<const char16_t*, uint32_t*> numbers[] = {
      {docking::kDeviceIdValue, &facts.id},       {docking::kMemoryTotalValue, &facts.memoryTotalKb},
      {docking::kMemoryFreeValue, &facts.memoryFreeKb}, {docking::kOsMajorValue, &facts.osMajor},
      {docking::kOsMinorValue, &facts.osMinor},   {docking::kOsBuildValue, &facts.osBuild},
  };
  for (const auto& [value, target] : numbers) {
    DWORD v = 0;
    if (RegGetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, value, v) != 0) return false;
    *target = v;
  }
  return facts.id != 0;
}

// Docking records the partnership in the desktop registry, where ceutil
// answers from.
bool RecordPartnership(const DeviceFacts& facts) {
  char id[16];
  std::snprintf(id, sizeof(id), "%08X", facts.id);
  const std::string key = std::string(docking::kPartnersKey) + "\\" + id;
  const std::string name = Utf16ToUtf8(facts.name);
  return RegSetString(HKEY_CURRENT_USER, key, docking::kDisplayNameValue, name) == 0 &&
         RegSetString(HKEY_CURRENT_USER, key, docking::kOemInfoValue, "Kestrovane emulated handheld") == 0 &&
         RegSetString(HKEY_CURRENT_USER, key, docking::kBriefcasePathValue,
                      "C:\\My Documents\\" + name + " My Documents") == 0 &&
         RegSetDword(HKEY_CURRENT_USER, docking::kDockingKey, docking::kCurrentDeviceValue, facts.id) == 0;
}

// The connections being served. Only the accepting thread changes the list;
// a connection's thread marks its slot finished and wakes the accepting
// thread, which joins it and closes its socket.
class Connections {
 public:
  explicit Connections(Shared& shared) : m_shared(shared) {}
  ~Connections() { EndAll(); }

  bool Open() {
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Kept for the moment descriptors run out: freeing it lets the waiting
    // connection be taken and refused instead of waking the loop forever.
    m_spare = ::eventfd(0, EFD_CLOEXEC);
    return true;
  }
  int WakeFd() const { return m_wake[0]; }

  // Joins the connections that ended.
  void Reap() {
    char drain[64];
    while (::read(m_wake[0], drain, sizeof(drain)) > 0) {
    }
    for (auto it = m_slots.begin(); it != m_slots.end();) {
      if (it->finished) {
        it->thread.join();
        ::close(it->fd);
        it = m_slots.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Takes one waiting connection. False when the server should back off for
  // a moment (out of descriptors or threads).
  bool Accept(int listener) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) return true;
      if (errno == EMFILE || errno == ENFILE) {
        Note(m_outOfDescriptors, "out of descriptors: refusing connections until some end");
        if (m_spare >= 0) {
          ::close(m_spare);
          const int refused = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (refused >= 0) ::close(refused);
          m_spare = ::eventfd(0, EFD_CLOEXEC);
        }
      } else {
        Log(std::string("cannot accept a connection: ") + std::strerror(errno));
      }
      return false;
    }
    m_outOfDescriptors = false;
    // Only the desktop's own user may use the handheld.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      Log("refused a connection of another user");
      Refuse(client, ERROR_ACCESS_DENIED);
      return true;
    }
    if (m_slots.size() >= m_shared.options.maxConnections) Reap();
    if (m_slots.size() >= m_shared.options.maxConnections) {
      Note(m_busy, "too many connections at once (" + std::to_string(m_slots.size()) + "); refusing new ones");
      Refuse(client, ERROR_BUSY);
      return true;
    }
    m_busy = false;
    Slot& slot = m_slots.emplace_back();
    slot.fd = client;
    try {
      slot.thread = std::thread([this, &slot] { Serve(slot); });
    } catch (const std::system_error& e) {
      m_slots.pop_back();
      Note(m_noThreads, std::string("cannot start a thread for a connection (") + e.what() +
                            "): refusing connections until one can be started");
      Refuse(client, ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    m_noThreads = false;
    return true;
  }

  // Undock: every open connection ends.
  void EndAll() {
    for (Slot& slot : m_slots) ::shutdown(slot.fd, SHUT_RDWR);
    for (Slot& slot : m_slots) {
      slot.thread.join();
      ::close(slot.fd);
    }
    m_slots.clear();
    for (int& fd : m_wake) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    if (m_spare >= 0) ::close(m_spare);
    m_spare = -1;
  }

 private:
  struct Slot {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void Serve(Slot& slot) {
    try {
      Connection connection(m_shared, slot.fd);
      connection.Run();
    } catch (const std::exception& e) {
      // Out of memory in the middle of a request: this connection ends.
      Log(std::string("a connection failed (") + e.what() + "); closed");
    }
    ::shutdown(slot.fd, SHUT_RDWR);
    slot.finished = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
  }

  // Tells a connection that cannot be served why, and closes it.
  void Refuse(int client, uint32_t error) {
    Encoded answer;
    if (EncodeReply(Status{1, error}, HelloReply{}, answer)) WriteFrame(client, answer, 0);
    ::close(client);
  }

  // A condition is logged when it begins, not at every connection it refuses.
  static void Note(bool& active, const std::string& text) {
    if (!active) Log(text);
    active = true;
  }

  Shared& m_shared;
  std::list<Slot> m_slots;
  int m_wake[2] = {-1, -1};
  int m_spare = -1;
  bool m_outOfDescriptors = false;
  bool m_busy = false;
  bool m_noThreads = false;
};

// Docking failed: said once, as every command-line program of the system
// says a failure.
[[noreturn]] int Fail(const std::string& text) { tools::ThrowFailure(text); }

}  // namespace

int Serve(const ServeOptions& options) {
  std::error_code ec;
  const std::filesystem::path device = std::filesystem::absolute(options.deviceDir, ec);
  const std::filesystem::path home = std::filesystem::absolute(options.desktopHome, ec);
  ::setenv("KESTROVANE_DEVICE", device.c_str(), 1);
  ::setenv("KESTROVANE_HOME", home.c_str(), 1);
  SetProcessMachine(Machine::Handheld);

  Shared shared;
  shared.options = options;
  if (!std::filesystem::exists(device / "registry.db") || !ReadFacts(shared.facts)) {
    return Fail("cannot dock: " + options.deviceDir + " is not a handheld made by devicehost create");
  }
  shared.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (options.storageLimitKb != 0 && !ToHostPath(u"\\", shared.storageRoot)) {
    return Fail("cannot dock: the root folder of " + options.deviceDir + " cannot be found");
  }
  if (!EnsureMachineLayout(Machine::Desktop)) {
    return Fail("cannot dock: cannot lay out the desktop " + options.desktopHome + " (" +
                FormatErrorText(GetLastError()) + ")");
  }
  const std::string path = DockingSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return Fail("cannot dock: the docking socket path is too long (" + std::to_string(path.size()) + " bytes): " +
                path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return Fail(std::string("cannot dock: cannot make a socket: ") + std::strerror(errno));
  // A socket left by a handheld that died is taken over; a live one is not.
  if (::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    ::close(probe);
    return Fail("cannot dock: another handheld is docked to " + options.desktopHome);
  }
  ::close(probe);
  // The partnership is on record before the socket appears.
  if (!RecordPartnership(shared.facts)) Log("cannot record the partnership in the desktop registry");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Fail(std::string("cannot dock: cannot make a socket: ") + std::strerror(errno));
  // The socket is made under a name of its own and appears under the docking
  // name only once it listens, so a desktop that finds it can connect.
  const std::string pending = path + "." + std::to_string(::getpid());
  sockaddr_un pendingAddress{};
  pendingAddress.sun_family = AF_UNIX;
  if (pending.size() >= sizeof(pendingAddress.sun_path)) {
    ::close(fd);
    return Fail("cannot dock: the docking socket path is too long (" + std::to_string(pending.size()) +
                " bytes): " + pending);
  }
  std::memcpy(pendingAddress.sun_path, pending.c_str(), pending.size() + 1);
  ::unlink(pending.c_str());
  const mode_t oldMask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&pendingAddress), sizeof(pendingAddress)) == 0;
  ::umask(oldMask);
  if (!bound || ::listen(fd, 64) != 0 || ::rename(pending.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(pending.c_str());
    return Fail("cannot dock: cannot listen at " + path + ": " + std::strerror(error));
  }

  Connections connections(shared);
  if (::pipe2(g_stopPipe, O_CLOEXEC) != 0 || !connections.Open()) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return Fail(std::string("cannot dock: cannot make a pipe: ") + std::strerror(error));
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::printf("docked\n");
  std::fflush(stdout);
  constexpr int kBackOffMs = 100;
  bool backingOff = false;
  for (;;) {
    // While backing off the listener is not watched, so a connection that
    // cannot be served does not wake the loop again at once.
    pollfd fds[3] = {{g_stopPipe[0], POLLIN, 0}, {connections.WakeFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = ::poll(fds, backingOff ? 2 : 3, backingOff ? kBackOffMs : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      Log(std::string("cannot wait for connections: ") + std::strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & POLLIN) connections.Reap();
    if (backingOff) {
      backingOff = false;
      continue;
    }
    if (fds[2].revents & POLLIN) backingOff = !connections.Accept(fd);
  }
  // Undock: no new connections, every open one ends.
  shared.stopping = true;
  ::unlink(path.c_str());
  ::close(fd);
  connections.EndAll();
  return 0;
}

}  // namespace tools
