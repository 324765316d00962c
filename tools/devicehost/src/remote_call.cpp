#include "remote_call.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
using platform::link::FrameReader;
using platform::link::FrameWriter;

namespace {

// The stream an export writes its reply into; bounded.
class CollectingStream final : public IRAPIStream {
 public:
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
    if (count > link::kMaxInvokeData - m_bytes.size()) return E_OUTOFMEMORY;
    const auto* p = static_cast<const uint8_t*>(buffer);
    m_bytes.insert(m_bytes.end(), p, p + count);
    if (written != nullptr) *written = count;
    return S_OK;
  }
  std::vector<uint8_t> m_bytes;

 private:
  std::atomic<ULONG> m_refs{1};
};

bool IsExportName(const std::u16string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (char16_t c : name) {
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')) return false;
  }
  return true;
}

RemoteCallResult Failure(DWORD error, HRESULT hr = 0) {
  RemoteCallResult r;
  r.lastError = error;
  r.result = hr != 0 ? hr : HResultFromWin32(error);
  return r;
}

// Reads one frame within the deadline; false on time-out, close or a frame
// that is not well formed.
bool ReadFrameBefore(int fd, std::vector<uint8_t>& body, std::chrono::steady_clock::time_point deadline,
                     bool& timedOut) {
  std::vector<uint8_t> bytes;
  uint32_t wanted = 4;
  bool haveLength = false;
  for (;;) {
    if (bytes.size() >= wanted) {
      if (haveLength) {
        body.assign(bytes.begin() + 4, bytes.begin() + wanted);
        return true;
      }
      const uint32_t length = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
      if (length > link::kMaxFrame) return false;
      wanted = 4 + length;
      haveLength = true;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) continue;  // the loop head sees the deadline
    if (n < 0) return false;
    uint8_t chunk[65536];
    const size_t room = std::min<size_t>(sizeof(chunk), wanted - bytes.size());
    const ssize_t got = ::recv(fd, chunk, room, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

}  // namespace

RemoteCallResult InvokeInChild(const std::string& program, const std::u16string& library,
                               const std::u16string& function, const uint8_t* input, uint32_t inputSize,
                               bool streamMode, uint32_t timeoutMs) {
  if (!IsExportName(function)) return Failure(ERROR_PROC_NOT_FOUND);
  int fds[2];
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
  FrameWriter request;
  request.U8(streamMode ? 1 : 0).Text(library).Text(function).Bytes(input, inputSize);
  RemoteCallResult result;
  std::vector<uint8_t> body;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool answered = link::WriteFrame(fds[0], request.Body()) && ReadFrameBefore(fds[0], body, deadline, timedOut);
  if (answered) {
    FrameReader r(body);
    uint8_t ran = 0;
    answered = r.I32(result.result) && r.U32(result.lastError) && r.U8(ran) &&
               r.Bytes(result.output, link::kMaxInvokeData) && r.Bytes(result.stream, link::kMaxInvokeData) &&
               r.AtEnd();
    result.ran = ran != 0;
  }
  ::close(fds[0]);
  if (!answered) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (answered) return result;
  if (timedOut) return Failure(ERROR_TIMEOUT);
  // The library crashed (or ended) before answering.
  return Failure(ERROR_BROKEN_PIPE, E_UNEXPECTED);
}

int RunRemoteCallChild() {
  std::vector<uint8_t> body;
  if (link::ReadFrame(0, body) != link::FrameStatus::Ok) return 2;
  FrameReader r(body);
  uint8_t streamMode = 0;
  std::u16string library, function;
  std::vector<uint8_t> input;
  if (!r.U8(streamMode) || !r.Text(library, 64) || !r.Text(function, 255) || !r.Bytes(input, link::kMaxInvokeData))
    return 2;
  RemoteCallResult result;
  HMODULE module = LoadLibrary(u"\\Windows\\" + library + u".dll");
  if (module == nullptr) {
    result = Failure(GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : GetLastError());
  } else {
    auto call = reinterpret_cast<PFN_RemoteCall>(GetProcAddress(module, Utf16ToUtf8(function)));
    if (call == nullptr) {
      result = Failure(ERROR_PROC_NOT_FOUND);
    } else {
      CollectingStream stream;
      DWORD outputSize = 0;
      BYTE* output = nullptr;
      // The export gets its own copy of the input, which it may change.
      std::vector<uint8_t> copy = input;
      result.result = call(static_cast<DWORD>(copy.size()), copy.empty() ? nullptr : copy.data(), &outputSize,
                           &output, streamMode ? &stream : nullptr);
      result.lastError = GetLastError();
      result.ran = true;
      if (output != nullptr) {
        if (outputSize <= link::kMaxInvokeData) result.output.assign(output, output + outputSize);
        std::free(output);
      }
      result.stream = std::move(stream.m_bytes);
    }
  }
  FrameWriter reply;
  reply.I32(result.result).U32(result.lastError).U8(result.ran ? 1 : 0);
  reply.Bytes(result.output.data(), static_cast<uint32_t>(result.output.size()));
  reply.Bytes(result.stream.data(), static_cast<uint32_t>(result.stream.size()));
  return link::WriteFrame(1, reply.Body()) ? 0 : 3;
}

}  // namespace tools
