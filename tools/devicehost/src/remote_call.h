#pragma once
// Remote invocation in a child process: each call runs in a fresh
// `devicehost remote-call` process that loads the library from \Windows,
// calls the export and reports back over a socket, so a library that crashes
// or hangs fails only its own call.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rapi.h"

namespace tools {

struct RemoteCallResult {
  HRESULT result = 0;
  uint32_t lastError = 0;
  bool ran = false;  // the export was called (its stream exists)
  std::vector<uint8_t> output;
  std::vector<uint8_t> stream;
};

// Runs the call in a child of `program` (this program's host path) and waits
// at most timeoutMs for it.
RemoteCallResult InvokeInChild(const std::string& program, const std::u16string& library,
                               const std::u16string& function, const uint8_t* input, uint32_t inputSize,
                               bool streamMode, uint32_t timeoutMs);

// The child's side: reads the call from fd 0, answers on fd 1. Returns the
// process's exit code.
int RunRemoteCallChild();

}  // namespace tools
