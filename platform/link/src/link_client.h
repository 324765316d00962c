#pragma once
// The rapi library's one connection to the docked handheld, shared by every
// entry of the process, and the calling thread's last handheld error.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/link_protocol.h"
#include "platform/rapi.h"

namespace platform::link {

// Connects and greets with the role. The socket, or -1 with `error` saying
// what failed and `detail` (when given) a line for a person:
//   ERROR_DEVICE_NOT_CONNECTED  nothing is docked (no socket, nobody listens,
//                               or the handheld closed before answering)
//   ERROR_BUSY                  the handheld serves as many connections as it can
//   ERROR_NOT_ENOUGH_MEMORY     the handheld could not take one more connection now
//   ERROR_TIMEOUT               the handheld did not answer the greeting in time
//   ERROR_REVISION_MISMATCH     the handheld speaks another version of the link
//   ERROR_ACCESS_DENIED         the handheld belongs to another user
//   ERROR_INVALID_DATA          what answered is not a handheld of ours
int ConnectToHandheld(Role role, uint32_t& error, std::string* detail = nullptr,
                      std::u16string* deviceName = nullptr);
// Whether a connection that failed with this error may succeed later (the
// first four above); the others are real faults, and trying again only hides
// them.
bool MayRetry(uint32_t error);

// Sends a request on the process's call connection and reads its reply
// frame. False when there is no connection or it broke (the connection is
// then dropped and the last error is ERROR_DEVICE_NOT_CONNECTED).
bool Exchange(const Encoded& request, std::vector<uint8_t>& reply);

// The library is freed (its end routine): the link ends, as CeRapiUninit ends
// it, and the process's link state goes with the library.
void ReleaseLink();

// The handheld error of the calling thread's last call.
void SetRapiLastError(uint32_t error);
uint32_t RapiLastError();

// A call's answer: the status and the reply data, whose byte strings point
// into `frame`.
template <class Request>
struct Answer {
  Status status;
  typename Request::Reply data;
  std::vector<uint8_t> frame;
};

// One call. False with the last error set when it could not be made
// (ERROR_INVALID_PARAMETER: the arguments do not fit the request's layout;
// ERROR_DEVICE_NOT_CONNECTED) or its reply does not have the operation's
// layout (ERROR_INVALID_DATA; the connection stays, in step). Otherwise the
// last error is the handheld's.
template <class Request>
bool CallHandheld(const Request& request, Answer<Request>& answer) {
  Encoded encoded;
  if (!EncodeRequest(request, encoded)) {
    SetRapiLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!Exchange(encoded, answer.frame)) return false;
  ByteReader in(answer.frame);
  if (!DecodeReply(in, answer.status, answer.data)) {
    SetRapiLastError(ERROR_INVALID_DATA);
    return false;
  }
  SetRapiLastError(answer.status.lastError);
  return true;
}

// A file read whose bytes are received straight into `buffer` (at most
// `capacity`), `got` their count. A reply whose bytes do not fit, or that
// holds more than them, is read past and fails with ERROR_INVALID_DATA.
bool CallHandheldForBytes(const ReadFileRequest& request, Status& status, void* buffer, uint32_t capacity,
                          uint32_t& got);

}  // namespace platform::link
