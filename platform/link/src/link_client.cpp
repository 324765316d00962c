#include "link_client.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

LinkState& State() {
  static LinkState* state = new LinkState;  // outlives every static destructor of the library
  return *state;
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

bool CallHandheld(const FrameWriter& request, Reply& reply) {
  LinkState& state = State();
  std::lock_guard<std::mutex> lock(state.callMutex);
  int fd = -1;
  {
    std::lock_guard<std::mutex> stateLock(state.stateMutex);
    fd = state.callFd;
  }
  if (fd < 0) {
    t_lastError = ERROR_DEVICE_NOT_CONNECTED;
    return false;
  }
  bool ok = WriteFrame(fd, request.Body()) && ReadFrame(fd, reply.body) == FrameStatus::Ok;
  if (ok) {
    FrameReader reader(reply.body);
    ok = reader.I32(reply.result) && reader.U32(reply.lastError);
    reply.dataOffset = 8;
  }
  if (!ok) {
    // The handheld went away (or answered nonsense): drop the connection, so
    // every later call fails at once instead of waiting on a dead socket.
    std::lock_guard<std::mutex> stateLock(state.stateMutex);
    if (state.callFd == fd) {
      ::close(fd);
      state.callFd = -1;
    }
    t_lastError = ERROR_DEVICE_NOT_CONNECTED;
    return false;
  }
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

}  // namespace platform::link
