#include "link_client.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/error.h"

namespace platform::link {
namespace {

thread_local uint32_t t_lastError = 0;

// The process's link: one call connection, and the thread that waits for the
// handheld while CeRapiInitEx's caller waits on the event.
struct LinkState {
  std::mutex callMutex;  // one request/reply at a time on the connection
  std::mutex stateMutex;
  std::condition_variable stopSignal;
  int callFd = -1;
  bool initialised = false;
  bool stopConnecting = false;
  int eventFd = -1;
  std::thread connector;
};

// Made on first use. It is not a static object: it must outlive the
// library's static destructors when the process ends with the link up. It goes
// with the library when the library is freed (ReleaseLink).
std::mutex g_stateLock;
LinkState* g_state = nullptr;

LinkState& State() {
  std::lock_guard<std::mutex> lock(g_stateLock);
  if (g_state == nullptr) g_state = new LinkState;
  return *g_state;
}

}  // namespace

int ConnectToHandheld(Role role, std::u16string* deviceName) {
  const std::string path = DockingSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  FrameWriter hello;
  hello.U16(static_cast<uint16_t>(Op::Hello)).U32(kMagic).U32(kProtocolVersion).U32(role);
  std::vector<uint8_t> body;
  int32_t result = -1;
  uint32_t error = 0;
  std::u16string name;
  if (WriteFrame(fd, hello.Body()) && ReadFrame(fd, body) == FrameStatus::Ok) {
    FrameReader reader(body);
    if (!reader.I32(result) || !reader.U32(error) || !reader.Text(name)) result = -1;
  }
  if (result != 0) {
    ::close(fd);
    return -1;
  }
  if (deviceName != nullptr) *deviceName = name;
  return fd;
}

namespace {

// The call connection, or -1 (last error set) when there is none.
int CallConnection() {
  LinkState& state = State();
  std::lock_guard<std::mutex> stateLock(state.stateMutex);
  if (state.callFd < 0) t_lastError = ERROR_DEVICE_NOT_CONNECTED;
  return state.callFd;
}

// The handheld went away (or answered nonsense): drop the connection, so
// every later call fails at once instead of waiting on a dead socket.
bool DropConnection(int fd) {
  LinkState& state = State();
  std::lock_guard<std::mutex> stateLock(state.stateMutex);
  if (state.callFd == fd) {
    ::close(fd);
    state.callFd = -1;
  }
  t_lastError = ERROR_DEVICE_NOT_CONNECTED;
  return false;
}

// Reads and drops `size` bytes, a few at a time.
bool Skip(int fd, uint32_t size) {
  uint8_t scratch[4096];
  while (size > 0) {
    const uint32_t n = std::min<uint32_t>(size, sizeof(scratch));
    if (!ReadExact(fd, scratch, n)) return false;
    size -= n;
  }
  return true;
}

uint32_t LittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool CallHandheld(const FrameWriter& request, Reply& reply) { return CallHandheld(request, nullptr, 0, reply); }

bool CallHandheld(const FrameWriter& request, const void* data, uint32_t size, Reply& reply) {
  std::lock_guard<std::mutex> lock(State().callMutex);
  const int fd = CallConnection();
  if (fd < 0) return false;
  bool ok = WriteFrame(fd, request.Body(), data, size) && ReadFrame(fd, reply.body) == FrameStatus::Ok;
  if (ok) {
    FrameReader reader(reply.body);
    ok = reader.I32(reply.result) && reader.U32(reply.lastError);
    reply.dataOffset = 8;
  }
  if (!ok) return DropConnection(fd);
  t_lastError = reply.lastError;
  return true;
}

bool CallHandheldForBytes(const FrameWriter& request, Reply& reply, void* buffer, uint32_t capacity,
                          uint32_t& got) {
  got = 0;
  reply.body.clear();
  reply.dataOffset = 0;
  std::lock_guard<std::mutex> lock(State().callMutex);
  const int fd = CallConnection();
  if (fd < 0) return false;
  // Length, result, last error and the string's count, then its bytes.
  uint8_t head[16];
  if (!WriteFrame(fd, request.Body()) || !ReadExact(fd, head, 4)) return DropConnection(fd);
  const uint32_t length = LittleEndian32(head);
  if (length < 8 || length > kMaxFrame || !ReadExact(fd, head + 4, 8)) return DropConnection(fd);
  reply.result = static_cast<int32_t>(LittleEndian32(head + 4));
  reply.lastError = LittleEndian32(head + 8);
  uint32_t rest = length - 8;
  bool fits = false;
  if (rest >= 4) {
    if (!ReadExact(fd, head + 12, 4)) return DropConnection(fd);
    rest -= 4;
    const uint32_t count = LittleEndian32(head + 12);
    fits = count == rest && count <= capacity && (count == 0 || buffer != nullptr);
  }
  if (!fits) {
    // Not the promised shape: the frame is read past, the connection stays.
    if (!Skip(fd, rest)) return DropConnection(fd);
    t_lastError = ERROR_INVALID_DATA;
    return false;
  }
  if (rest != 0 && !ReadExact(fd, buffer, rest)) return DropConnection(fd);
  got = rest;
  t_lastError = reply.lastError;
  return true;
}

void SetRapiLastError(uint32_t error) { t_lastError = error; }
uint32_t RapiLastError() { return t_lastError; }

// ---- Start and end of the link ----------------------------------------------

HRESULT StartLink(RAPIINIT* init);
HRESULT EndLink();

HRESULT StartLink(RAPIINIT* init) {
  if (init == nullptr || init->cbSize < sizeof(RAPIINIT)) return E_INVALIDARG;
  EndLink();  // a second start replaces the first
  LinkState& state = State();
  const int eventFd = ::eventfd(0, EFD_CLOEXEC);
  if (eventFd < 0) return E_FAIL;
  {
    std::lock_guard<std::mutex> lock(state.stateMutex);
    state.initialised = true;
    state.stopConnecting = false;
    state.eventFd = eventFd;
  }
  init->heRapiInit = reinterpret_cast<HANDLE>(static_cast<intptr_t>(eventFd));
  init->hrRapiInit = E_FAIL;
  state.connector = std::thread([init, eventFd] {
    LinkState& s = State();
    for (;;) {
      const int fd = ConnectToHandheld(RoleCalls);
      std::unique_lock<std::mutex> lock(s.stateMutex);
      if (s.stopConnecting) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd >= 0) {
        s.callFd = fd;
        init->hrRapiInit = S_OK;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof(one));
        return;
      }
      // Nothing docked yet: look again shortly.
      s.stopSignal.wait_for(lock, std::chrono::milliseconds(25), [&s] { return s.stopConnecting; });
      if (s.stopConnecting) return;
    }
  });
  return S_OK;
}

HRESULT EndLink() {
  LinkState& state = State();
  bool wasInitialised = false;
  {
    std::lock_guard<std::mutex> lock(state.stateMutex);
    wasInitialised = state.initialised;
    state.stopConnecting = true;
  }
  state.stopSignal.notify_all();
  if (state.connector.joinable()) state.connector.join();
  std::lock_guard<std::mutex> callLock(state.callMutex);
  std::lock_guard<std::mutex> lock(state.stateMutex);
  if (state.callFd >= 0) ::close(state.callFd);
  if (state.eventFd >= 0) ::close(state.eventFd);
  state.callFd = -1;
  state.eventFd = -1;
  state.initialised = false;
  return wasInitialised ? S_OK : E_FAIL;
}

void ReleaseLink() {
  EndLink();
  std::lock_guard<std::mutex> lock(g_stateLock);
  delete g_state;
  g_state = nullptr;
}

}  // namespace platform::link
