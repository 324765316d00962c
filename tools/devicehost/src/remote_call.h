#pragma once
// Remote invocation in a child process: each call runs in a fresh
// `devicehost remote-call` process that loads the library from \Windows,
// calls the export and reports back over a socket, so a library that crashes
// or hangs fails only its own call.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/link_protocol.h"
#include "platform/rapi.h"

namespace tools {

struct RemoteCallResult {
  HRESULT result = 0;
  uint32_t lastError = 0;
  bool ran = false;  // the export was called (its stream exists)
  std::vector<uint8_t> output;
  std::vector<uint8_t> stream;
};

// An export's name as a library gives it: 1 to 255 of [A-Za-z0-9_].
bool IsExportName(const std::u16string& name);

// How long the handheld lets a remote call work: the time the call carries
// (the desktop's, which waits that long plus its link's wait; 0, from no
// desktop of ours, the link's wait), at most kMaxInvokeWorkMs, and at most
// `ownLimitMs` when the handheld limits its calls itself (0: it does not).
uint32_t InvokeLimitMs(uint32_t carriedWorkMs, uint32_t ownLimitMs);

// Runs the call in a child of `program` (this program's host path) and waits
// at most timeoutMs for it. The child gets the desktop's Invoke request and
// answers with the Invoke reply, as the link carries them.
RemoteCallResult InvokeInChild(const std::string& program, const platform::link::InvokeRequest& request,
                               uint32_t timeoutMs);

// The child's side: reads the call from fd 0, answers on fd 1. Returns the
// process's exit code.
int RunRemoteCallChild();

}  // namespace tools
