#include "link_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "device_setup.h"
#include "platform/docking.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/link_protocol.h"
#include "platform/machine.h"
#include "platform/rapi.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "remote_call.h"

namespace tools {
using namespace platform;
using platform::link::FrameReader;
using platform::link::FrameWriter;
using platform::link::Op;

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
};

// One desktop connection: its handles belong to it alone and are closed
// when it ends.
class Connection {
 public:
  Connection(Shared& shared, int fd) : m_shared(shared), m_fd(fd) {}
  ~Connection() { CloseAll(); }
  void Run();

 private:
  enum class Kind { File, Search, Key };
  struct Entry {
    Kind kind;
    HANDLE handle = nullptr;
    HKEY key = nullptr;
  };

  // False: the request was malformed and the connection ends.
  bool Dispatch(Op op, FrameReader& r, FrameWriter& reply);
  uint32_t Add(Entry entry);
  Entry* Find(uint32_t id, Kind kind);
  bool KeyOf(uint32_t id, HKEY& key);
  void CloseAll();

  Shared& m_shared;
  int m_fd;
  std::map<uint32_t, Entry> m_handles;
  uint32_t m_nextId = 1;
  // File reads land here and leave from here as the tail of their reply.
  std::vector<uint8_t> m_readBuffer;
  const uint8_t* m_tail = nullptr;
  uint32_t m_tailSize = 0;
};

void Reply(FrameWriter& w, int32_t result, uint32_t error) { w.I32(result).U32(error); }

void WriteFindData(FrameWriter& w, const WIN32_FIND_DATAW& d) {
  w.U32(d.dwFileAttributes).U64(d.ftCreationTime.Value()).U64(d.ftLastAccessTime.Value())
      .U64(d.ftLastWriteTime.Value()).U32(d.nFileSizeHigh).U32(d.nFileSizeLow).U32(0)
      .Text(d.cFileName.substr(0, 259));
}


uint32_t Connection::Add(Entry entry) {
  if (m_handles.size() >= link::kMaxHandlesPerConnection) return 0;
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
  if (id == 0x80000001u) {
    key = HKEY_CURRENT_USER;
    return true;
  }
  if (id == 0x80000002u) {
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
    else RegCloseKey(e.key);
  }
  m_handles.clear();
}

// Asks a value's type and size, and reads its bytes when the caller's
// capacity allows: 0xFFFFFFFF = type only, 0xFFFFFFFE = size only.
LONG QueryValue(HKEY key, const std::u16string& name, uint32_t capacity, DWORD& type, DWORD& size,
                std::vector<uint8_t>& data) {
  size = 0;
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
  if (rc != 0 || capacity >= 0xFFFFFFFEu) return rc;
  if (size > capacity || size > link::kMaxIoChunk) return static_cast<LONG>(ERROR_MORE_DATA);
  data.resize(size);
  DWORD got = size;
  rc = RegQueryValueEx(key, name, nullptr, &type, data.data(), &got);
  if (rc == 0) data.resize(got);
  return rc;
}

bool Connection::Dispatch(Op op, FrameReader& r, FrameWriter& w) {
  SetLastError(ERROR_SUCCESS);
  switch (op) {
    case Op::CreateFile: {
      std::u16string path;
      uint32_t access, share, disposition, attributes;
      if (!r.Text(path) || !r.U32(access) || !r.U32(share) || !r.U32(disposition) || !r.U32(attributes)) return false;
      if (m_handles.size() >= link::kMaxHandlesPerConnection) {
        Reply(w, 0, ERROR_TOO_MANY_OPEN_FILES);
        break;
      }
      HANDLE h = CreateFile(path, access, share, disposition, attributes);
      const uint32_t error = GetLastError();
      if (h == INVALID_HANDLE_VALUE) {
        Reply(w, 0, error);
        break;
      }
      Reply(w, static_cast<int32_t>(Add({Kind::File, h, nullptr})), error);
      break;
    }
    case Op::ReadFile: {
      uint32_t id, count;
      if (!r.U32(id) || !r.U32(count)) return false;
      Entry* e = Find(id, Kind::File);
      if (e == nullptr) {
        Reply(w, 0, ERROR_INVALID_HANDLE);
        w.Bytes(nullptr, 0);
        break;
      }
      // The bytes go out from the connection's read buffer as the reply's
      // tail: a byte string whose count ends the head.
      const uint32_t want = std::min(count, link::kMaxIoChunk);
      if (m_readBuffer.size() < want) m_readBuffer.resize(want);
      DWORD got = 0;
      const BOOL ok = ReadFile(e->handle, m_readBuffer.data(), want, &got);
      Reply(w, ok, ok ? 0 : GetLastError());
      w.U32(ok ? got : 0);
      m_tail = m_readBuffer.data();
      m_tailSize = ok ? got : 0;
      break;
    }
    case Op::WriteFile: {
      uint32_t id;
      const uint8_t* data = nullptr;
      uint32_t size = 0;
      if (!r.U32(id) || !r.BytesView(data, size, link::kMaxIoChunk)) return false;
      if (m_shared.options.undockAfterWrites != 0 &&
          ++m_shared.writes >= m_shared.options.undockAfterWrites) {
        // The cable is pulled in the middle of the copy.
        m_shared.stopping = true;
        OnStopSignal(0);
        return false;
      }
      Entry* e = Find(id, Kind::File);
      if (e == nullptr) {
        Reply(w, 0, ERROR_INVALID_HANDLE);
        w.U32(0);
        break;
      }
      DWORD written = 0;
      const BOOL ok = WriteFile(e->handle, data, size, &written);
      Reply(w, ok, ok ? 0 : GetLastError());
      w.U32(written);
      break;
    }
    case Op::SetFilePointer: {
      uint32_t id, method;
      int32_t distance, high;
      uint8_t hasHigh;
      if (!r.U32(id) || !r.I32(distance) || !r.U8(hasHigh) || !r.I32(high) || !r.U32(method)) return false;
      Entry* e = Find(id, Kind::File);
      if (e == nullptr) {
        Reply(w, static_cast<int32_t>(INVALID_SET_FILE_POINTER), ERROR_INVALID_HANDLE);
        w.I32(0);
        break;
      }
      LONG h = high;
      const DWORD low = SetFilePointer(e->handle, distance, hasHigh ? &h : nullptr, method);
      Reply(w, static_cast<int32_t>(low), GetLastError());
      w.I32(h);
      break;
    }
    case Op::GetFileSize: {
      uint32_t id;
      if (!r.U32(id)) return false;
      Entry* e = Find(id, Kind::File);
      if (e == nullptr) {
        Reply(w, static_cast<int32_t>(INVALID_FILE_SIZE), ERROR_INVALID_HANDLE);
        w.U32(0);
        break;
      }
      DWORD high = 0;
      const DWORD low = GetFileSize(e->handle, &high);
      Reply(w, static_cast<int32_t>(low), GetLastError());
      w.U32(high);
      break;
    }
    case Op::CloseHandle:
    case Op::FindClose: {
      uint32_t id;
      if (!r.U32(id)) return false;
      const Kind kind = op == Op::CloseHandle ? Kind::File : Kind::Search;
      Entry* e = Find(id, kind);
      if (e == nullptr) {
        Reply(w, 0, ERROR_INVALID_HANDLE);
        break;
      }
      const BOOL ok = kind == Kind::File ? CloseHandle(e->handle) : FindClose(e->handle);
      m_handles.erase(id);
      Reply(w, ok, ok ? 0 : GetLastError());
      break;
    }
    case Op::FindFirstFile: {
      std::u16string pattern;
      if (!r.Text(pattern)) return false;
      if (m_handles.size() >= link::kMaxHandlesPerConnection) {
        Reply(w, 0, ERROR_TOO_MANY_OPEN_FILES);
        break;
      }
      WIN32_FIND_DATAW data;
      HANDLE h = FindFirstFile(pattern, &data);
      if (h == INVALID_HANDLE_VALUE) {
        Reply(w, 0, GetLastError());
        break;
      }
      Reply(w, static_cast<int32_t>(Add({Kind::Search, h, nullptr})), 0);
      WriteFindData(w, data);
      break;
    }
    case Op::FindNextFile: {
      uint32_t id;
      if (!r.U32(id)) return false;
      Entry* e = Find(id, Kind::Search);
      WIN32_FIND_DATAW data;
      if (e == nullptr || !FindNextFile(e->handle, &data)) {
        Reply(w, 0, e == nullptr ? ERROR_INVALID_HANDLE : GetLastError());
        break;
      }
      Reply(w, 1, 0);
      WriteFindData(w, data);
      break;
    }
    case Op::DeleteFile:
    case Op::CreateDirectory:
    case Op::RemoveDirectory: {
      std::u16string path;
      if (!r.Text(path)) return false;
      const BOOL ok = op == Op::DeleteFile        ? DeleteFile(path)
                      : op == Op::CreateDirectory ? CreateDirectory(path)
                                                  : RemoveDirectory(path);
      Reply(w, ok, ok ? 0 : GetLastError());
      break;
    }
    case Op::MoveFile: {
      std::u16string from, to;
      if (!r.Text(from) || !r.Text(to)) return false;
      const uint32_t number = ++m_shared.moves;
      const auto& failing = m_shared.options.failMoves;
      if (std::find(failing.begin(), failing.end(), number) != failing.end()) {
        // A move refused on purpose, for tests: nothing moves.
        Reply(w, 0, ERROR_ACCESS_DENIED);
        break;
      }
      const BOOL ok = MoveFile(from, to);
      Reply(w, ok, ok ? 0 : GetLastError());
      break;
    }
    case Op::RegOpenKey:
    case Op::RegCreateKey: {
      uint32_t id, sam;
      std::u16string sub;
      if (!r.U32(id) || !r.Text(sub) || !r.U32(sam)) return false;
      HKEY parent = nullptr;
      if (!KeyOf(id, parent)) {
        Reply(w, static_cast<int32_t>(ERROR_INVALID_HANDLE), 0);
        break;
      }
      if (m_handles.size() >= link::kMaxHandlesPerConnection) {
        Reply(w, static_cast<int32_t>(ERROR_TOO_MANY_OPEN_FILES), 0);
        break;
      }
      HKEY key = nullptr;
      DWORD disposition = 0;
      const LONG rc = op == Op::RegOpenKey
                          ? RegOpenKeyEx(parent, sub, 0, sam, &key)
                          : RegCreateKeyEx(parent, sub, 0, static_cast<const char16_t*>(nullptr),
                                           REG_OPTION_NON_VOLATILE, sam, nullptr, &key, &disposition);
      Reply(w, rc, 0);
      if (rc == 0) {
        w.U32(Add({Kind::Key, nullptr, key}));
        if (op == Op::RegCreateKey) w.U32(disposition);
      }
      break;
    }
    case Op::RegCloseKey: {
      uint32_t id;
      if (!r.U32(id)) return false;
      Entry* e = Find(id, Kind::Key);
      if (e == nullptr) {
        Reply(w, static_cast<int32_t>(id >= 0x80000000u ? ERROR_SUCCESS : ERROR_INVALID_HANDLE), 0);
        break;
      }
      const LONG rc = RegCloseKey(e->key);
      m_handles.erase(id);
      Reply(w, rc, 0);
      break;
    }
    case Op::RegQueryInfoKey: {
      uint32_t id;
      if (!r.U32(id)) return false;
      HKEY key = nullptr;
      if (!KeyOf(id, key)) {
        Reply(w, static_cast<int32_t>(ERROR_INVALID_HANDLE), 0);
        break;
      }
      DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxValue = 0;
      FILETIME time;
      const LONG rc = RegQueryInfoKey(key, &subKeys, &maxSub, &values, &maxName, &maxValue, &time);
      Reply(w, rc, 0);
      if (rc == 0) w.U32(subKeys).U32(maxSub).U32(values).U32(maxName).U32(maxValue).U64(time.Value());
      break;
    }
    case Op::RegQueryValue: {
      uint32_t id, capacity;
      std::u16string name;
      if (!r.U32(id) || !r.Text(name) || !r.U32(capacity)) return false;
      HKEY key = nullptr;
      DWORD type = 0, size = 0;
      std::vector<uint8_t> data;
      const LONG rc = KeyOf(id, key) ? QueryValue(key, name, capacity, type, size, data)
                                     : static_cast<LONG>(ERROR_INVALID_HANDLE);
      Reply(w, rc, 0);
      w.U32(type).U32(size).Bytes(data.data(), static_cast<uint32_t>(data.size()));
      break;
    }
    case Op::RegSetValue: {
      uint32_t id, type;
      std::u16string name;
      const uint8_t* data = nullptr;
      uint32_t size = 0;
      if (!r.U32(id) || !r.Text(name) || !r.U32(type) || !r.BytesView(data, size, link::kMaxIoChunk)) return false;
      HKEY key = nullptr;
      const LONG rc = KeyOf(id, key) ? RegSetValueEx(key, name, 0, type, data, size)
                                     : static_cast<LONG>(ERROR_INVALID_HANDLE);
      Reply(w, rc, 0);
      break;
    }
    case Op::RegDeleteValue:
    case Op::RegDeleteKey: {
      uint32_t id;
      std::u16string name;
      if (!r.U32(id) || !r.Text(name)) return false;
      HKEY key = nullptr;
      LONG rc = static_cast<LONG>(ERROR_INVALID_HANDLE);
      if (KeyOf(id, key)) rc = op == Op::RegDeleteValue ? RegDeleteValue(key, name) : RegDeleteKey(key, name);
      Reply(w, rc, 0);
      break;
    }
    case Op::RegEnumKey: {
      uint32_t id, index;
      if (!r.U32(id) || !r.U32(index)) return false;
      HKEY key = nullptr;
      char16_t name[REG_MAX_KEY_NAME + 1];
      DWORD length = REG_MAX_KEY_NAME + 1;
      const LONG rc = KeyOf(id, key) ? RegEnumKeyEx(key, index, name, &length, nullptr, nullptr, nullptr, nullptr)
                                     : static_cast<LONG>(ERROR_INVALID_HANDLE);
      Reply(w, rc, 0);
      if (rc == 0) w.Text(std::u16string(name, length));
      break;
    }
    case Op::RegEnumValue: {
      uint32_t id, index, capacity;
      if (!r.U32(id) || !r.U32(index) || !r.U32(capacity)) return false;
      HKEY key = nullptr;
      if (!KeyOf(id, key)) {
        Reply(w, static_cast<int32_t>(ERROR_INVALID_HANDLE), 0);
        break;
      }
      std::u16string name(REG_MAX_VALUE_NAME + 1, u'\0');
      DWORD length = REG_MAX_VALUE_NAME + 1;
      LONG rc = RegEnumValue(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      DWORD type = 0, size = 0;
      std::vector<uint8_t> data;
      if (rc == 0) {
        name.resize(length);
        rc = QueryValue(key, name, capacity, type, size, data);
      }
      Reply(w, rc, 0);
      if (rc == 0 || rc == static_cast<LONG>(ERROR_MORE_DATA)) {
        w.Text(name).U32(type).U32(size).Bytes(data.data(), static_cast<uint32_t>(data.size()));
      }
      break;
    }
    case Op::GetSystemInfo: {
      Reply(w, 1, 0);
      // An ARM handheld with one processor and 4 KiB pages.
      w.U16(5).U32(4096).U64(0x10000).U64(0x7FFFFFFF).U64(1).U32(1).U32(2577).U32(0x10000).U16(4).U16(0);
      break;
    }
    case Op::GetVersion: {
      const DeviceFacts& f = m_shared.facts;
      Reply(w, 1, 0);
      w.U32(f.osMajor).U32(f.osMinor).U32(f.osBuild).U32(VER_PLATFORM_WIN32_CE).Text(u"");
      break;
    }
    case Op::GlobalMemoryStatus: {
      const DeviceFacts& f = m_shared.facts;
      const uint64_t total = uint64_t{f.memoryTotalKb} * 1024, avail = uint64_t{f.memoryFreeKb} * 1024;
      const uint32_t load = total == 0 ? 0 : static_cast<uint32_t>(100 - std::min<uint64_t>(100, avail * 100 / total));
      Reply(w, 1, 0);
      w.U32(load).U64(total).U64(avail).U64(0).U64(0).U64(32u << 20).U64(24u << 20);
      break;
    }
    case Op::Invoke: {
      std::u16string library, function;
      const uint8_t* input = nullptr;
      uint32_t inputSize = 0;
      uint8_t streamMode = 0;
      if (!r.Text(library, 64) || !r.Text(function, 255) || !r.BytesView(input, inputSize, link::kMaxInvokeData) ||
          !r.U8(streamMode))
        return false;
      RemoteCallResult result;
      DWORD registered = 0;
      // Only a plain name of a library in \Windows that this handheld lets
      // the desktop call; never a path.
      if (!IsLibraryStem(library)) {
        result.lastError = ERROR_INVALID_NAME;
        result.result = HResultFromWin32(ERROR_INVALID_NAME);
      } else if (RegGetDword(HKEY_LOCAL_MACHINE, docking::kRemoteCallKey, library, registered) != 0 ||
                 registered == 0) {
        result.lastError = ERROR_ACCESS_DENIED;
        result.result = HResultFromWin32(ERROR_ACCESS_DENIED);
      } else {
        result = InvokeInChild(m_shared.program, library, function, input, inputSize, streamMode != 0,
                               m_shared.options.invokeTimeoutMs);
      }
      Reply(w, result.result, result.lastError);
      w.Bytes(result.output.data(), static_cast<uint32_t>(result.output.size())).U8(result.ran ? 1 : 0);
      w.Bytes(result.stream.data(), static_cast<uint32_t>(result.stream.size()));
      break;
    }
    default:
      return false;
  }
  return r.AtEnd();
}

void Connection::Run() {
  std::vector<uint8_t> body;
  // Hello first.
  if (link::ReadFrame(m_fd, body, 256) != link::FrameStatus::Ok) return;
  FrameReader hello(body);
  uint16_t op = 0;
  uint32_t magic = 0, version = 0, role = 0;
  if (!hello.U16(op) || op != static_cast<uint16_t>(Op::Hello) || !hello.U32(magic) || magic != link::kMagic ||
      !hello.U32(version) || version != link::kProtocolVersion || !hello.U32(role) || role > link::RoleWatch) {
    Log("a connection did not greet as the desktop's link does; closed");
    return;
  }
  FrameWriter greeting;
  Reply(greeting, 0, 0);
  greeting.Text(m_shared.facts.name).U32(m_shared.facts.id);
  if (!link::WriteFrame(m_fd, greeting.Body())) return;
  if (role == link::RoleWatch) {
    // Nothing more is said: the desktop learns of the undock when this closes.
    char byte;
    while (::recv(m_fd, &byte, 1, 0) > 0) {
    }
    return;
  }
  for (;;) {
    const link::FrameStatus status = link::ReadFrame(m_fd, body);
    if (status == link::FrameStatus::Closed) return;
    if (status == link::FrameStatus::TooLarge) {
      Log("a request larger than the link allows; connection closed");
      return;
    }
    if (status != link::FrameStatus::Ok) return;
    FrameReader r(body);
    uint16_t code = 0;
    FrameWriter reply;
    m_tail = nullptr;
    m_tailSize = 0;
    if (!r.U16(code) || !Dispatch(static_cast<Op>(code), r, reply)) {
      if (!m_shared.stopping) Log("a malformed request; connection closed");
      return;
    }
    if (!link::WriteFrame(m_fd, reply.Body(), m_tail, m_tailSize)) return;
  }
}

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
    Log(options.deviceDir + " is not a handheld made by devicehost create");
    return 1;
  }
  shared.program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (!EnsureMachineLayout(Machine::Desktop)) {
    Log("cannot lay out the desktop " + options.desktopHome);
    return 1;
  }
  const std::string path = link::DockingSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    Log("the docking socket path is too long: " + path);
    return 1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return 1;
  // A socket left by a handheld that died is taken over; a live one is not.
  if (::connect(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    Log("another handheld is docked to " + options.desktopHome);
    ::close(listener);
    return 1;
  }
  ::close(listener);
  // The partnership is on record before the socket appears.
  if (!RecordPartnership(shared.facts)) Log("cannot record the partnership in the desktop registry");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  const mode_t oldMask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(oldMask);
  if (!bound || ::listen(fd, 16) != 0) {
    Log("cannot listen at " + path + ": " + std::strerror(errno));
    ::close(fd);
    return 1;
  }

  if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::mutex connectionsMutex;
  std::list<std::pair<int, std::thread>> connections;
  std::printf("docked\n");
  std::fflush(stdout);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Only the desktop's own user may use the handheld.
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      Log("refused a connection of another user");
      ::close(client);
      continue;
    }
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.emplace_back(client, std::thread([&shared, client] {
                               Connection connection(shared, client);
                               connection.Run();
                               ::shutdown(client, SHUT_RDWR);
                             }));
  }
  // Undock: no new connections, every open one ends.
  shared.stopping = true;
  ::unlink(path.c_str());
  ::close(fd);
  std::lock_guard<std::mutex> lock(connectionsMutex);
  for (auto& [client, thread] : connections) ::shutdown(client, SHUT_RDWR);
  for (auto& [client, thread] : connections) {
    thread.join();
    ::close(client);
  }
  return 0;
}

}  // namespace tools
