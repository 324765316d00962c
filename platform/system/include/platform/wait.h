#pragma once
// Results and time-outs of the layer's waits (mutexes, processes), with the
// originals' numbers so that code comparing against them keeps working.

#include "platform/wintypes.h"

namespace platform {

constexpr DWORD INFINITE = 0xFFFFFFFFu;        // wait without a time limit
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;   // the object was signalled / acquired
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;    // the time-out passed first
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;     // the wait itself failed; see GetLastError

}  // namespace platform
