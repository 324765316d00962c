// A handheld library for the tests of remote invocation: block mode, stream
// mode, a failure with the handheld's last error, a crash, a hang and long
// work.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/error.h"
#include "platform/rapi.h"

#define REMOTE_EXPORT extern "C" __attribute__((visibility("default")))

// Block mode: the result is the input size; the input comes back reversed
// as the output block.
REMOTE_EXPORT HRESULT Reverse(platform::DWORD inputSize, platform::BYTE* input, platform::DWORD* outputSize,
                              platform::BYTE** output, IRAPIStream*) {
  if (inputSize != 0 && outputSize != nullptr && output != nullptr) {
    auto* out = static_cast<platform::BYTE*>(std::malloc(inputSize));
    for (platform::DWORD i = 0; i < inputSize; ++i) out[i] = input[inputSize - 1 - i];
    *output = out;
    *outputSize = inputSize;
  }
  return static_cast<HRESULT>(inputSize);
}

// Stream mode: one reply frame, a u32 count and the input twice.
REMOTE_EXPORT HRESULT EchoTwice(platform::DWORD inputSize, platform::BYTE* input, platform::DWORD*, platform::BYTE**,
                                IRAPIStream* stream) {
  if (stream == nullptr) return E_INVALIDARG;
  const uint32_t count = inputSize * 2;
  ULONG written = 0;
  HRESULT hr = stream->Write(&count, 4, &written);
  if (SUCCEEDED(hr)) hr = stream->Write(input, inputSize, &written);
  if (SUCCEEDED(hr)) hr = stream->Write(input, inputSize, &written);
  stream->Release();
  return SUCCEEDED(hr) ? 0 : 1;
}

// Fails and says why through the thread's last error, which the desktop reads
// with CeGetLastError.
REMOTE_EXPORT HRESULT FailWithDiskFull(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**,
                                       IRAPIStream*) {
  platform::SetLastError(platform::ERROR_DISK_FULL);
  return E_FAIL;
}

REMOTE_EXPORT HRESULT Crash(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**, IRAPIStream*) {
  std::raise(SIGSEGV);
  return 0;
}

REMOTE_EXPORT HRESULT Hang(platform::DWORD, platform::BYTE*, platform::DWORD*, platform::BYTE**, IRAPIStream*) {
  for (;;) ::pause();
}

// Long work: takes as many milliseconds as its input's u32 says, then
// answers 0 (the time is the work under test).
REMOTE_EXPORT HRESULT Work(platform::DWORD inputSize, platform::BYTE* input, platform::DWORD*, platform::BYTE**,
                           IRAPIStream*) {
  if (inputSize != 4 || input == nullptr) return E_INVALIDARG;
  uint32_t ms = 0;
  std::memcpy(&ms, input, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}
