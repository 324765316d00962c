// The docking link's frame bodies as either side reads them. The first byte
// chooses a request body (even) or a reply body (odd, the operation's code in
// the next two bytes). Every body that decodes must encode back to exactly
// its bytes: the table reads nothing it would not write.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/link_protocol.h"

using namespace platform;
using namespace platform::link;

namespace {

std::vector<uint8_t> Joined(const Encoded& e) {
  std::vector<uint8_t> body = e.head.Bytes();
  body.insert(body.end(), e.tail.begin(), e.tail.end());
  return body;
}

void CheckRequest(std::span<const uint8_t> body) {
  ByteReader in(body);
  uint16_t code = 0;
  if (!in.GetU16(code)) return;
  ForOperation(code, [&](auto request) {
    if (!DecodeArguments(in, request)) return true;
    Encoded again;
    if (!EncodeRequest(request, again)) std::abort();
    if (Joined(again) != std::vector<uint8_t>(body.begin(), body.end())) std::abort();
    return true;
  });
}

void CheckReply(uint16_t code, std::span<const uint8_t> body) {
  ForOperation(code, [&](auto request) {
    typename decltype(request)::Reply reply;
    Status status;
    ByteReader in(body);
    if (!DecodeReply(in, status, reply)) return true;
    Encoded again;
    if (!EncodeReply(status, reply, again)) std::abort();
    if (Joined(again) != std::vector<uint8_t>(body.begin(), body.end())) std::abort();
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    CheckRequest(std::span<const uint8_t>(data + 1, size - 1));
  } else if (size >= 3) {
    CheckReply(LoadU16(data + 1), std::span<const uint8_t>(data + 3, size - 3));
  }
  return 0;
}
