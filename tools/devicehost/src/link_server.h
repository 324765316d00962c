#pragma once
// `devicehost serve`: docks the handheld to a desktop machine and answers the
// desktop's link requests on the docking socket until it is stopped
// (SIGTERM / SIGINT), which undocks it.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct ServeOptions {
  std::string deviceDir;
  std::string desktopHome;
  uint32_t invokeTimeoutMs = 30000;  // time limit of one remote invocation
  // For tests of a pulled cable: after this many file writes the handheld
  // undocks at once, leaving the write unanswered (0: never).
  uint32_t undockAfterWrites = 0;
  // For tests of a failed replacement: the file moves with these numbers
  // (counted from 1 over the whole session) fail with ERROR_ACCESS_DENIED
  // and move nothing.
  std::vector<uint32_t> failMoves;
};

int Serve(const ServeOptions& options);

}  // namespace tools
