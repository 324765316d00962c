/*
 * Runs one remote call of a handheld library in a child process and brings its result back.
 * InvokeInChild checks the export name and encodes the Invoke request. It then spawns this program
 * as "remote-call", with one end of a socket pair as the child's standard input and output, writes
 * the request frame and waits for one reply frame until a single deadline passes.
 * RunRemoteCallChild is the child's side: it reads that frame, loads \Windows\<library>.dll, calls
 * the export with a copy of the input and a CollectingStream in stream mode, and writes the
 * encoded reply. InvokeLimitMs works out a limit from the work time the call carries and the
 * handheld's own limit.
 */
#include "remote_call.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/link_protocol.h"
#include "platform/module.h"
#include "platform/text.h"

extern char** environ;

namespace tools {
using namespace platform;
using namespace platform::link;

namespace {

// The stream an export writes its reply into; bounded.
class CollectingStream final : public IRAPIStream {
 public:
  // Hands the stream out only as IUnknown or IRAPIStream, adding a reference each time; any other
  // interface gives E_NOINTERFACE and a null pointer.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRAPIStream) {
      *out = static_cast<IRAPIStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  // The child owns the object; the export's Release only counts.
  ULONG Release() override { return m_refs > 0 ? --m_refs : 0; }
  HRESULT Read(void*, ULONG, ULONG* read) override {
    if (read != nullptr) *read = 0;
    return S_OK;  // the desktop sends nothing after the input block
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written != nullptr) *written = 0;
    if (buffer == nullptr && count != 0) return E_POINTER;
    // Compares count against the room left, kMaxInvokeData minus what is held, so no sum can wrap
    // and the size never passes the bound; a write that does not fit keeps none of its bytes and
    // returns E_OUTOFMEMORY.
    if (count > kMaxInvokeData - m_bytes.size()) return E_OUTOFMEMORY;
    const auto* p = static_cast<const uint8_t*>(buffer);
    m_bytes.insert(m_bytes.end(), p, p + count);
    if (written != nullptr) *written = count;
    return S_OK;
  }
  // Public so the child can move the collected bytes out once the export returns.
  std::vector<uint8_t> m_bytes;

 private:
  // Starts at 1 for the child's own reference; Release stops at 0 and never deletes, since the
  // stream lives on the child's stack.
  std::atomic<ULONG> m_refs{1};
};

// With no HRESULT given, the result is the Win32 error in HRESULT form; Failure(ERROR_BROKEN_PIPE,
// E_UNEXPECTED) keeps E_UNEXPECTED as the result and ERROR_BROKEN_PIPE as the last error.
RemoteCallResult Failure(DWORD error, HRESULT hr = 0) {
  RemoteCallResult r;
  r.lastError = error;
  r.result = hr != 0 ? hr : HResultFromWin32(error);
  return r;
}

}  // namespace

bool IsExportName(const std::u16string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (char16_t c : name) {
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  }
  return true;
}

// Example: carried 0 and own 0 give min(kLinkWaitMs, kMaxInvokeWorkMs); carried 6000 and own 300
// give min(6000, kMaxInvokeWorkMs, 300).
uint32_t InvokeLimitMs(uint32_t carriedWorkMs, uint32_t ownLimitMs) {
  const uint32_t work = std::min(carriedWorkMs == 0 ? platform::kLinkWaitMs : carriedWorkMs, kMaxInvokeWorkMs);
  return ownLimitMs != 0 ? std::min(work, ownLimitMs) : work;
}

RemoteCallResult InvokeInChild(const std::string& program, const InvokeRequest& request, uint32_t timeoutMs) {
  // Checked before any child is spawned, so a name such as "../x" fails at once with
  // ERROR_PROC_NOT_FOUND.
  if (!IsExportName(request.function)) return Failure(ERROR_PROC_NOT_FOUND);
  Encoded call;
  if (!EncodeRequest(request, call)) return Failure(ERROR_INVALID_PARAMETER);
  int fds[2];
  // SOCK_CLOEXEC keeps both ends out of other spawned programs; the dup2 actions give the child
  // fds[1] as descriptors 0 and 1, and those copies do not carry close-on-exec.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return Failure(ErrorFromErrno(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::string arg0 = program;
  std::string arg1 = "remote-call";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return Failure(ErrorFromErrno(spawned));
  }
  // The whole answer must be there within the time limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Milliseconds still left before the deadline, never below 0, so the write and both read waits
  // share one budget.
  const auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
  RemoteCallResult result;
  std::vector<uint8_t> body;
  FrameStatus status = FrameStatus::IoError;
  bool answered = false;
  if (WriteFrame(fds[0], call, static_cast<int>(timeoutMs))) {
    status = ReadFrame(fds[0], body, kMaxFrame, FrameWait{left(), left()});
    Status head;
    InvokeReply reply;
    ByteReader in(body);
    // Counts as answered only when a whole frame came in time and decoded as an Invoke reply.
    answered = status == FrameStatus::Ok && DecodeReply(in, head, reply);
    if (answered) {
      result.result = head.result;
      result.lastError = head.lastError;
      result.ran = reply.ran != 0;
      result.output.assign(reply.output.begin(), reply.output.end());
      result.stream.assign(reply.stream.begin(), reply.stream.end());
    }
  }
  ::close(fds[0]);
  // A child that did not answer may be hung; SIGKILL makes sure the waitpid below returns.
  if (!answered) ::kill(pid, SIGKILL);
  int waitStatus = 0;
  // Repeated on EINTR so the child is always reaped and leaves no zombie.
  while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  if (answered) return result;
  // A reply that did not arrive in time is a time-out; end of stream, an I/O error or a reply that
  // would not decode is reported as a crash.
  if (status == FrameStatus::TimedOut) return Failure(ERROR_TIMEOUT);
  // The library crashed (or ended) before answering.
  return Failure(ERROR_BROKEN_PIPE, E_UNEXPECTED);
}

int RunRemoteCallChild() {
  std::vector<uint8_t> body;
  // Exit code 2 for a missing or malformed request, 3 when the reply cannot be encoded or written,
  // 0 otherwise.
  if (ReadFrame(0, body) != FrameStatus::Ok) return 2;
  ByteReader in(body);
  uint16_t code = 0;
  InvokeRequest request;
  if (!in.GetU16(code) || code != static_cast<uint16_t>(Op::Invoke) || !DecodeArguments(in, request)) return 2;
  RemoteCallResult result;
  HMODULE module = LoadLibrary(u"\\Windows\\" + request.library + u".dll");
  if (module == nullptr) {
    // A missing file is reported as ERROR_MOD_NOT_FOUND (a registered library with no file); other
    // load errors pass through.
    result = Failure(GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : GetLastError());
  } else {
    auto call = reinterpret_cast<PFN_RemoteCall>(GetProcAddress(module, Utf16ToUtf8(request.function)));
    if (call == nullptr) {
      result = Failure(ERROR_PROC_NOT_FOUND);
    } else {
      CollectingStream stream;
      DWORD outputSize = 0;
      BYTE* output = nullptr;
      // The export gets its own copy of the input, which it may change.
      std::vector<uint8_t> copy(request.input.begin(), request.input.end());
      // Empty input is passed as a null pointer; the stream is passed only in stream mode, and
      // outputSize and output receive the export's block reply.
      result.result = call(static_cast<DWORD>(copy.size()), copy.empty() ? nullptr : copy.data(), &outputSize,
                           &output, request.streamMode ? &stream : nullptr);
      result.lastError = GetLastError();
      result.ran = true;
      if (output != nullptr) {
        // Output larger than kMaxInvokeData is dropped, leaving the output empty, and the buffer
        // is released with std::free either way.
        if (outputSize <= kMaxInvokeData) result.output.assign(output, output + outputSize);
        std::free(output);
      }
      // Outside stream mode nothing wrote to the stream, so this moves an empty vector.
      result.stream = std::move(stream.m_bytes);
    }
  }
  Encoded reply;
  const InvokeReply data{result.output, static_cast<uint8_t>(result.ran ? 1 : 0), result.stream};
  if (!EncodeReply(Status{result.result, result.lastError}, data, reply)) return 3;
  return WriteFrame(1, reply) ? 0 : 3;
}

}  // namespace tools
