#pragma once
// The rapi library's one connection to the docked handheld, shared by every
// entry of the process, and the calling thread's last handheld error.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/link_protocol.h"
#include "platform/rapi.h"

namespace platform::link {

// Connects and says Hello with the role; -1 when no handheld answers.
int ConnectToHandheld(Role role, std::u16string* deviceName = nullptr);

// Sends a request on the process's call connection and reads its reply.
// False when there is no connection or it broke (the connection is then
// dropped and the last error is ERROR_DEVICE_NOT_CONNECTED); otherwise the
// result and last error of the reply, and a reader over the rest of it.
struct Reply {
  int32_t result = 0;
  uint32_t lastError = 0;
  std::vector<uint8_t> body;
  size_t dataOffset = 0;
  FrameReader Data() const { return FrameReader(body.data() + dataOffset, body.size() - dataOffset); }
};
bool CallHandheld(const FrameWriter& request, Reply& reply);
// The same for a request whose body ends with `size` bytes at `data`, which
// are sent from where they lie.
bool CallHandheld(const FrameWriter& request, const void* data, uint32_t size, Reply& reply);
// The same for a request whose reply data is one byte string: its bytes are
// received straight into `buffer` (at most `capacity`), `got` their count, and
// reply.body stays empty. A reply whose string does not fit or that holds
// more than the string is read past and fails with ERROR_INVALID_DATA.
bool CallHandheldForBytes(const FrameWriter& request, Reply& reply, void* buffer, uint32_t capacity,
                          uint32_t& got);

// The library is freed (its end routine): the link ends, as CeRapiUninit ends
// it, and the process's link state goes with the library.
void ReleaseLink();

// The handheld error of the calling thread's last call.
void SetRapiLastError(uint32_t error);
uint32_t RapiLastError();

}  // namespace platform::link
