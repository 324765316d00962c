// Seeds of the link frame target: fuzz_link_seeds <corpus directory> writes
// the request and the reply body of every operation, with their fields empty
// and with small values, into corpus/fuzz_link_frames/.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/link_protocol.h"

using namespace platform;
using namespace platform::link;

namespace {

// Writes the file in the layout the link frame target reads: a selector byte whose low bit picks
// request (even) or reply (odd), then the prefix, then the encoded head and tail.
void Write(const std::filesystem::path& file, uint8_t selector, const std::vector<uint8_t>& prefix,
           const Encoded& e) {
  std::ofstream out(file, std::ios::binary);
  out.put(static_cast<char>(selector));
  out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
  out.write(reinterpret_cast<const char*>(e.head.Bytes().data()), static_cast<std::streamsize>(e.head.Size()));
  out.write(reinterpret_cast<const char*>(e.tail.data()), static_cast<std::streamsize>(e.tail.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_link_seeds CORPUS-DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "fuzz_link_frames";
  std::filesystem::create_directories(folder);
  int written = 0;
  // The counter is 32 bits so that the test against 0xFFFF can fail; a 16-bit counter would wrap
  // to 0 and loop forever.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    // Files are written and counted only for codes on which ForOperation runs the lambda.
    ForOperation(static_cast<uint16_t>(code), [&](auto request) {
      Encoded body;
      EncodeRequest(request, body);
      Write(folder / ("request-" + std::to_string(code)), 0, {}, body);
      Encoded reply;
      // The reply seed carries Status{1, 0} and a value-initialised Reply, so its fields are
      // empty.
      EncodeReply(Status{1, 0}, typename decltype(request)::Reply{}, reply);
      uint8_t op[2];
      StoreU16(op, static_cast<uint16_t>(code));
      // Selector 1 is odd, so the target takes the next two bytes, stored here by StoreU16, as the
      // operation code.
      Write(folder / ("reply-" + std::to_string(code)), 1, {op[0], op[1]}, reply);
      written += 2;
      return true;
    });
  }
  // Exit status 1 means no operation produced a seed.
  return written > 0 ? 0 : 1;
}
