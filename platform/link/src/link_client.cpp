#include "link_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/error.h"

namespace platform::link {
namespace {

// The calling thread's values: the handheld error of its last call and the
// work its remote calls may take. They live in the threads' static TLS block
// (the initial-exec model), which the dynamic loader sets aside when it loads
// the library, not in a block it allocates when a thread first uses them
// through __tls_get_addr. Such a block, allocated by the sanitizer build's
// malloc, is what LeakSanitizer guesses wrong: when one begins 16 bytes into
// a page, GCC 12's runtime takes the 16 bytes before it for the header glibc
// 2.19 wrote there and reads the block's place and size from them. This
// library's 8-byte block lands there in about one heap layout of 128 (the
// agent of the demo's second docking, every time), and the leak check at the
// agent's end scanned the main thread's "block" at the garbage it read
// ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error"):
// no leak check ran, and the agent's status said its run had failed.
#define KV_STATIC_TLS __attribute__((tls_model("initial-exec")))
thread_local uint32_t t_lastError KV_STATIC_TLS = 0;

// The process's link: one call connection, and the thread that waits for the
// handheld while CeRapiInitEx's caller waits on the event. Every start of the
// process shares it (a front end's and the engine's it loads): `starts`
// counts those not yet ended, and the last end closes it.
struct LinkState {
  std::mutex callMutex;  // one request/reply at a time on the connection
  std::mutex stateMutex;
  std::condition_variable stopSignal;
  int callFd = -1;
  bool initialised = false;
  bool stopConnecting = false;
  int eventFd = -1;
  int starts = 0;
  std::vector<int> joinedEvents;  // the events of starts that joined the connection
  std::thread connector;
  // The connector's greeting, which an end or a stop cuts short, and the
  // start it has not yet answered (its record and event).
  ConnectAttempt attempt;
  RAPIINIT* pendingInit = nullptr;
  // The handheld docked has left a greeting of the connector's unanswered.
  bool greetingUnanswered = false;
  LinkLoss loss;  // why the call connection was dropped, while it is down
  // A front end's stop abandoned the calls (AbandonCalls): they and the
  // starts fail at once until it resumes them.
  bool abandoned = false;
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

// The docked handheld's last refusal of this desktop (LinkRefusal); a lock
// of its own, as every thread of the process may greet.
std::mutex g_refusalLock;
LinkRefusal g_refusal;

void NoteGreeting(uint32_t error, uint32_t handheldVersion) {
  std::lock_guard<std::mutex> lock(g_refusalLock);
  if (error == ERROR_SUCCESS || error == ERROR_DEVICE_NOT_CONNECTED) {
    g_refusal = LinkRefusal{};
  } else if (!MayRetry(error)) {
    g_refusal = LinkRefusal{error, handheldVersion, kProtocolVersion};
  }
  // A busy or slow handheld says nothing of the link: what was known stays.
}

}  // namespace

LinkRefusal CurrentLinkRefusal() {
  std::lock_guard<std::mutex> lock(g_refusalLock);
  return g_refusal;
}

void ForgetLinkRefusal() {
  std::lock_guard<std::mutex> lock(g_refusalLock);
  g_refusal = LinkRefusal{};
}

namespace {
// A handheld answers the greeting at once; one that does not within this is
// stuck (it stopped answering) or not a handheld.
constexpr int kGreetingMs = 5000;
}  // namespace

void ConnectAttempt::Cut() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cut = true;
  // The socket stays open (its owner closes it); shut, its waits end now.
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

void ConnectAttempt::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cut = false;
}

bool ConnectAttempt::WasCut() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_cut;
}

bool ConnectAttempt::Greeting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fd >= 0;
}

bool ConnectAttempt::Watch(int fd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (fd >= 0 && m_cut) return false;
  m_fd = fd;
  return true;
}

int ConnectToHandheld(Role role, uint32_t& error, std::string* detail, std::u16string* deviceName,
                      ConnectAttempt* attempt) {
  const std::string path = DockingSocketPath();
  int fd = -1;
  uint32_t handheldVersion = 0;
  const auto fail = [&](uint32_t code, const std::string& text) {
    if (attempt != nullptr) attempt->Watch(-1);
    if (fd >= 0) ::close(fd);
    error = code;
    if (detail != nullptr) *detail = text;
    // A connecting given up says nothing of the handheld docked.
    if (attempt == nullptr || !attempt->WasCut()) NoteGreeting(code, handheldVersion);
    return -1;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    return fail(ERROR_FILENAME_EXCED_RANGE, "the docking socket path is too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(ERROR_DEVICE_NOT_CONNECTED, std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return fail(ERROR_DEVICE_NOT_CONNECTED, "no handheld is docked at " + path);
  }
  // From here a cut shuts the socket: the greeting's waits end at once.
  if (attempt != nullptr && !attempt->Watch(fd)) return fail(ERROR_DEVICE_NOT_CONNECTED, "the connecting was given up");
  Encoded hello;
  EncodeRequest(HelloRequest{kMagic, kProtocolVersion, role}, hello);
  std::vector<uint8_t> body;
  // A handheld that refuses the connection may answer and close before the
  // greeting is sent: its answer is read all the same.
  WriteFrame(fd, hello, kGreetingMs);
  const FrameStatus status = ReadFrame(fd, body, 256 * 1024, FrameWait{kGreetingMs, kGreetingMs});
  if (status == FrameStatus::Closed || status == FrameStatus::IoError) {
    return fail(ERROR_DEVICE_NOT_CONNECTED, "the handheld at " + path + " closed the connection before answering");
  }
  if (status == FrameStatus::TimedOut) {
    return fail(ERROR_TIMEOUT, "the handheld at " + path + " did not answer within " +
                                   std::to_string(kGreetingMs) + " ms");
  }
  // The status keeps its layout in every version of the link; the rest is
  // read when it is this version's.
  Status answer;
  HelloReply reply;
  ByteReader head(body), whole(body);
  const bool headed = status == FrameStatus::Ok && head.GetI32(answer.result) && head.GetU32(answer.lastError);
  const bool decoded = headed && DecodeReply(whole, answer, reply);
  if (!headed || (answer.result == 0 && !decoded)) {
    return fail(ERROR_INVALID_DATA, path + " answered, but not as a handheld does");
  }
  if (answer.result != 0 || reply.version != kProtocolVersion) {
    const uint32_t code = answer.result == 0 || answer.lastError == ERROR_REVISION_MISMATCH ? ERROR_REVISION_MISMATCH
                          : answer.lastError != 0                                         ? answer.lastError
                                                                                          : ERROR_INVALID_DATA;
    std::string text = "the handheld refused the connection: " + FormatErrorText(code);
    if (code == ERROR_REVISION_MISMATCH) {
      if (decoded) handheldVersion = reply.version;
      text = decoded ? "the handheld speaks version " + std::to_string(reply.version) + " of the link, this desktop version " +
                           std::to_string(kProtocolVersion)
                     : "the handheld speaks another version of the link than this desktop (" +
                           std::to_string(kProtocolVersion) + ")";
    }
    return fail(code, text);
  }
  if (deviceName != nullptr) *deviceName = reply.deviceName;
  if (attempt != nullptr) attempt->Watch(-1);
  error = ERROR_SUCCESS;
  NoteGreeting(ERROR_SUCCESS, reply.version);
  return fd;
}

uint32_t LinkWaitMs() { return LinkWait(); }

namespace {
thread_local uint32_t t_invokeWorkMs KV_STATIC_TLS = 0;
}  // namespace

uint32_t SetInvokeWork(uint32_t workMs) {
  const uint32_t earlier = t_invokeWorkMs;
  t_invokeWorkMs = workMs;
  return earlier;
}

uint32_t InvokeWorkMs() {
  // Never less than the link's wait: a call that asks for less work gets the
  // default, as one that asks for none does.
  return std::min<uint32_t>(std::max(t_invokeWorkMs, LinkWaitMs()), kMaxInvokeWorkMs);
}

uint32_t CallWaitMs(Op op) {
  const uint32_t wait = LinkWaitMs();
  if (op != Op::Invoke) return wait;
  return wait + InvokeWorkMs();
}

bool MayRetry(uint32_t error) {
  return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_BUSY || error == ERROR_NOT_ENOUGH_MEMORY ||
         error == ERROR_TIMEOUT;
}

namespace {

// Whether the connection is still the handheld's: between calls nothing is
// ever waiting to be read on it, so anything there (the end of a handheld
// that went, bytes out of step) says it is not.
bool ConnectionLive(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 0;
}

// The call connection, or -1 (last error set) when there is none.
int CallConnection() {
  LinkState& state = State();
  std::lock_guard<std::mutex> stateLock(state.stateMutex);
  if (state.abandoned) {
    t_lastError = ERROR_DEVICE_NOT_CONNECTED;
    return -1;
  }
  if (state.callFd < 0) t_lastError = ERROR_DEVICE_NOT_CONNECTED;
  return state.callFd;
}

// The handheld went away, stopped answering, or the link lost its step: drop
// the connection, so every later call fails at once instead of waiting on it.
// What a call of `op` met is the connection's loss: ERROR_TIMEOUT when the
// call's wait passed, ERROR_INVALID_DATA out of step, else the handheld
// closed it.
bool DropConnection(int fd, Op op, FrameStatus met, uint32_t waitMs) {
  LinkState& state = State();
  std::lock_guard<std::mutex> stateLock(state.stateMutex);
  // A call a stop abandoned met the connection the stop shut.
  const uint32_t error = state.abandoned                   ? ERROR_CONNECTION_ABORTED
                         : met == FrameStatus::TimedOut   ? ERROR_TIMEOUT
                         : met == FrameStatus::TooLarge ? ERROR_INVALID_DATA
                                                        : ERROR_DEVICE_NOT_CONNECTED;
  if (state.callFd == fd) {
    ::close(fd);
    state.callFd = -1;
    state.loss = LinkLoss{error, static_cast<uint16_t>(op), error == ERROR_TIMEOUT ? waitMs : 0};
    if (error == ERROR_TIMEOUT) {
      std::fprintf(stderr, "rapi: the handheld did not answer %s within %u ms; the connection to it is closed\n",
                   OperationName(static_cast<uint16_t>(op)), static_cast<unsigned>(waitMs));
    }
  }
  // The caller meets a connection that is gone, whoever ended it.
  t_lastError = error == ERROR_CONNECTION_ABORTED ? ERROR_DEVICE_NOT_CONNECTED : error;
  return false;
}

// Reads and drops `size` bytes, a few at a time, by the deadline.
FrameStatus Skip(int fd, uint32_t size, const Deadline& by) {
  uint8_t scratch[4096];
  while (size > 0) {
    const uint32_t n = std::min<uint32_t>(size, sizeof(scratch));
    if (const FrameStatus read = ReadExactBy(fd, scratch, n, by); read != FrameStatus::Ok) return read;
    size -= n;
  }
  return FrameStatus::Ok;
}

}  // namespace

LinkLoss CurrentLinkLoss() {
  LinkState& state = State();
  std::lock_guard<std::mutex> stateLock(state.stateMutex);
  return state.callFd >= 0 && !state.abandoned ? LinkLoss{} : state.loss;
}

void AbandonCalls(bool abandon) {
  LinkState& state = State();
  if (!abandon) {
    // The stop is over (its calls have ended): the connection it shut goes,
    // and the next start connects anew.
    std::lock_guard<std::mutex> callLock(state.callMutex);
    std::lock_guard<std::mutex> stateLock(state.stateMutex);
    state.abandoned = false;
    if (state.callFd >= 0 && !ConnectionLive(state.callFd)) {
      ::close(state.callFd);
      state.callFd = -1;
    }
    return;
  }
  std::lock_guard<std::mutex> stateLock(state.stateMutex);
  state.abandoned = true;
  if (state.pendingInit != nullptr) {
    // A connection being made: its start fails now (a handheld that does
    // not answer its greeting kept it waiting the whole connect wait) and
    // the connector gives up; the start's end joins it.
    state.pendingInit->hrRapiInit = HResultFromWin32(ERROR_CONNECTION_ABORTED);
    state.pendingInit = nullptr;
    state.stopConnecting = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(state.eventFd, &one, sizeof(one));
    state.attempt.Cut();
    state.stopSignal.notify_all();
  }
  if (state.callFd < 0) return;
  // The call in flight (it holds the call lock, so the connection is not
  // closed here) wakes at once: what it waits for can no longer come, and it
  // drops the connection. Between calls the next one drops it.
  ::shutdown(state.callFd, SHUT_RDWR);
  state.loss = LinkLoss{ERROR_CONNECTION_ABORTED, 0, 0};
}

bool Exchange(Op op, const Encoded& request, std::vector<uint8_t>& reply) {
  std::lock_guard<std::mutex> lock(State().callMutex);
  const int fd = CallConnection();
  if (fd < 0) return false;
  const uint32_t waitMs = CallWaitMs(op);
  const Deadline by = Deadline::In(static_cast<int>(waitMs));
  if (const FrameStatus sent = WriteFrameBy(fd, request, by); sent != FrameStatus::Ok) {
    return DropConnection(fd, op, sent, waitMs);
  }
  const FrameStatus status = ReadFrameBy(fd, reply, by);
  // A reply longer than any the handheld sends leaves the link out of step.
  if (status != FrameStatus::Ok) return DropConnection(fd, op, status, waitMs);
  return true;
}

bool CallHandheldForBytes(const ReadFileRequest& request, Status& status, void* buffer, uint32_t capacity,
                          uint32_t& got) {
  got = 0;
  Encoded encoded;
  if (!EncodeRequest(request, encoded)) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::lock_guard<std::mutex> lock(State().callMutex);
  const int fd = CallConnection();
  if (fd < 0) return false;
  constexpr Op kOp = ReadFileRequest::kOp;
  const uint32_t waitMs = CallWaitMs(kOp);
  const Deadline by = Deadline::In(static_cast<int>(waitMs));
  // The reply data is one byte string: the status, the string's count, then
  // its bytes, which go straight to the caller.
  uint32_t length = 0;
  if (const FrameStatus sent = WriteFrameBy(fd, encoded, by); sent != FrameStatus::Ok) {
    return DropConnection(fd, kOp, sent, waitMs);
  }
  const FrameStatus frame = ReadFrameLengthBy(fd, length, by);
  if (frame != FrameStatus::Ok) return DropConnection(fd, kOp, frame, waitMs);
  uint8_t head[12];
  const uint32_t headSize = std::min<uint32_t>(length, sizeof(head));
  if (const FrameStatus read = ReadExactBy(fd, head, headSize, by); read != FrameStatus::Ok) {
    return DropConnection(fd, kOp, read, waitMs);
  }
  ByteReader in(std::span<const uint8_t>(head, headSize));
  uint32_t count = 0;
  const uint32_t rest = length - headSize;
  if (!in.GetI32(status.result) || !in.GetU32(status.lastError) || !in.GetU32(count) || count != rest ||
      count > capacity || (count != 0 && buffer == nullptr)) {
    // Not the promised shape: the frame is read past, the connection stays.
    if (const FrameStatus skipped = Skip(fd, rest, by); skipped != FrameStatus::Ok) {
      return DropConnection(fd, kOp, skipped, waitMs);
    }
    t_lastError = ERROR_INVALID_DATA;
    return false;
  }
  if (rest != 0) {
    if (const FrameStatus read = ReadExactBy(fd, buffer, rest, by); read != FrameStatus::Ok) {
      return DropConnection(fd, kOp, read, waitMs);
    }
  }
  got = rest;
  t_lastError = status.lastError;
  return true;
}

void SetRapiLastError(uint32_t error) { t_lastError = error; }
uint32_t RapiLastError() { return t_lastError; }

// ---- Start and end of the link ----------------------------------------------

HRESULT StartLink(RAPIINIT* init);
HRESULT EndLink();

namespace {

// Ends the connection, or the connecting, and every start with it.
bool EndConnection() {
  LinkState& state = State();
  bool wasInitialised = false;
  {
    std::lock_guard<std::mutex> lock(state.stateMutex);
    wasInitialised = state.initialised;
    state.stopConnecting = true;
    state.pendingInit = nullptr;
  }
  state.stopSignal.notify_all();
  // A greeting the handheld keeps waiting ends now, not after its wait.
  state.attempt.Cut();
  if (state.connector.joinable()) state.connector.join();
  state.attempt.Reset();
  std::lock_guard<std::mutex> callLock(state.callMutex);
  std::lock_guard<std::mutex> lock(state.stateMutex);
  if (state.callFd >= 0) ::close(state.callFd);
  if (state.eventFd >= 0) ::close(state.eventFd);
  for (const int event : state.joinedEvents) ::close(event);
  state.joinedEvents.clear();
  state.callFd = -1;
  state.eventFd = -1;
  state.initialised = false;
  state.starts = 0;
  state.loss = LinkLoss{};  // ended by this desktop, not lost
  return wasInitialised;
}

}  // namespace

HRESULT StartLink(RAPIINIT* init) {
  if (init == nullptr || init->cbSize < sizeof(RAPIINIT)) return E_INVALIDARG;
  LinkState& state = State();
  int earlierStarts = 0;
  {
    std::lock_guard<std::mutex> lock(state.stateMutex);
    if (state.abandoned) {
      // A stop abandoned the calls: a start made while the run ends (the
      // engine's, when the stop came before it) connects to nothing, and
      // says so at once; its end is counted as any start's.
      const int refused = ::eventfd(1, EFD_CLOEXEC);
      if (refused < 0) return E_FAIL;
      state.joinedEvents.push_back(refused);
      ++state.starts;
      init->heRapiInit = reinterpret_cast<HANDLE>(static_cast<intptr_t>(refused));
      init->hrRapiInit = HResultFromWin32(ERROR_CONNECTION_ABORTED);
      return S_OK;
    }
  }
  {
    // A start while the connection is up joins it: its event is signalled at
    // once, and what the other starts opened over it stays open. (A start
    // that ended it would cut off a call, or a file, another thread of the
    // process is in the middle of.)
    std::lock_guard<std::mutex> callLock(state.callMutex);
    std::lock_guard<std::mutex> lock(state.stateMutex);
    if (state.starts > 0 && state.callFd >= 0 && ConnectionLive(state.callFd)) {
      const int joined = ::eventfd(1, EFD_CLOEXEC);
      if (joined < 0) return E_FAIL;
      state.joinedEvents.push_back(joined);
      ++state.starts;
      init->heRapiInit = reinterpret_cast<HANDLE>(static_cast<intptr_t>(joined));
      init->hrRapiInit = S_OK;
      return S_OK;
    }
    earlierStarts = state.starts;
  }
  // Otherwise a connection of its own replaces what there was: none, one the
  // handheld has closed, or one still being made. The earlier starts that
  // are not ended yet share the new one.
  EndConnection();
  const int eventFd = ::eventfd(0, EFD_CLOEXEC);
  if (eventFd < 0) return E_FAIL;
  {
    std::lock_guard<std::mutex> lock(state.stateMutex);
    state.initialised = true;
    state.stopConnecting = false;
    state.eventFd = eventFd;
    state.starts = earlierStarts + 1;
    state.pendingInit = init;
    state.greetingUnanswered = false;
  }
  init->heRapiInit = reinterpret_cast<HANDLE>(static_cast<intptr_t>(eventFd));
  init->hrRapiInit = E_FAIL;
  state.connector = std::thread([init, eventFd] {
    LinkState& s = State();
    const auto signal = [eventFd] {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof(one));
    };
    for (;;) {
      uint32_t error = 0;
      std::string detail;
      const int fd = ConnectToHandheld(RoleCalls, error, &detail, nullptr, &s.attempt);
      std::unique_lock<std::mutex> lock(s.stateMutex);
      // Given up (an end, a stop): the start is answered already, or gone.
      if (s.stopConnecting) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd >= 0) {
        s.callFd = fd;
        s.loss = LinkLoss{};
        s.greetingUnanswered = false;
        init->hrRapiInit = S_OK;
        s.pendingInit = nullptr;
        signal();
        return;
      }
      if (!MayRetry(error)) {
        // A real fault: the waiting caller learns it at once, not as a
        // time-out.
        std::fprintf(stderr, "rapi: %s\n", detail.c_str());
        init->hrRapiInit = HResultFromWin32(error);
        s.pendingInit = nullptr;
        signal();
        return;
      }
      if (error == ERROR_TIMEOUT) s.greetingUnanswered = true;
      // Nothing docked yet (or the handheld is busy): look again shortly.
      s.stopSignal.wait_for(lock, std::chrono::milliseconds(25), [&s] { return s.stopConnecting; });
      if (s.stopConnecting) return;
    }
  });
  return S_OK;
}

HRESULT EndLink() {
  LinkState& state = State();
  // A start that gives up on a handheld docked that does not answer its
  // greeting (one that stopped answering as the start connected): the calls
  // that fail for the missing connection say so, as after a call it did not
  // answer (a run then ends cut off, not as a failure of its first step).
  const LinkLoss unanswered{ERROR_TIMEOUT, static_cast<uint16_t>(Op::Hello), LinkWaitMs()};
  bool silent = false;
  {
    std::lock_guard<std::mutex> lock(state.stateMutex);
    silent = state.callFd < 0 && !state.abandoned && (state.greetingUnanswered || state.attempt.Greeting());
    // Another start still uses the connection.
    if (state.starts > 1) {
      --state.starts;
      if (silent) state.loss = unanswered;
      return S_OK;
    }
  }
  const bool ended = EndConnection();
  if (silent) {
    std::lock_guard<std::mutex> lock(state.stateMutex);
    state.loss = unanswered;
  }
  return ended ? S_OK : E_FAIL;
}

void ReleaseLink() {
  EndConnection();
  std::lock_guard<std::mutex> lock(g_stateLock);
  delete g_state;
  g_state = nullptr;
}

}  // namespace platform::link
