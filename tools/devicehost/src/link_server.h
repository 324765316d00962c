#pragma once
// `devicehost serve`: docks the handheld to a desktop machine and answers the
// desktop's link requests on the docking socket until it is stopped
// (SIGTERM / SIGINT), which undocks it.
//
// What the server promises a peer (docs/docking-link.md says it for people):
//  - at most maxConnections connections at once; one more is answered
//    ERROR_BUSY and closed, and the ones being served go on;
//  - a connection that has not greeted within frameTimeoutMs, or a frame
//    that has begun and not arrived whole within frameTimeoutMs, or a reply
//    the peer does not take for frameTimeoutMs, ends that connection;
//  - memory for a frame grows with the bytes that arrive, not with the
//    length a peer announces;
//  - a finished connection is closed and its thread joined at once; running
//    out of descriptors or threads refuses the connection that could not be
//    served, backs off briefly and goes on serving.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct ServeOptions {
  std::string deviceDir;
  std::string desktopHome;
  // A remote invocation may work as long as the desktop gives it (the time
  // it carries); a handheld that ends its calls sooner, whatever the desktop
  // gives them, is played with this limit (0: none).
  uint32_t invokeTimeoutMs = 0;
  // The exports whose calls that limit ends (empty: every call). A test of
  // the one call the handheld ends names it, so the calls before it work as
  // long as the desktop gives them however busy the machine is.
  std::vector<std::u16string> invokeTimeoutCalls;
  uint32_t maxConnections = 64;      // connections served at once
  uint32_t frameTimeoutMs = 10000;   // greeting, begun frame and reply deadline
  // For tests of a pulled cable: after this many file writes the handheld
  // undocks at once, leaving the write unanswered (0: never).
  uint32_t undockAfterWrites = 0;
  // For tests of a failed replacement: the file moves with these numbers
  // (counted from 1 over the whole session) fail with ERROR_ACCESS_DENIED
  // and move nothing.
  std::vector<uint32_t> failMoves;
  // For tests of a handheld that stops answering: requests of these
  // operations (platform/link_protocol.h's Op) get no reply; the connection
  // stays open, and nothing more is read from it, until the desktop closes
  // it or the handheld undocks.
  std::vector<uint16_t> noReplyTo;
  // For tests of a listing that never ends: FindNextFile answers with the
  // search's last entry again, for ever.
  bool endlessListing = false;
  // For tests of a handheld that answers slowly: every request (but the
  // greeting) is carried out and answered only this many milliseconds after
  // it came; one the desktop gives up meanwhile (it closes the connection) is
  // not carried out (0: at once).
  uint32_t slowReplyMs = 0;
  // For tests of a handheld of another release: it answers every greeting
  // with this version of the link and refuses the desktop, as a handheld of
  // that release refuses this one (0: this release's own version, which
  // takes a desktop of the same version).
  uint32_t linkVersion = 0;
  // For tests of a handheld whose storage fills: its files (everything
  // under the handheld's root folder) hold at most this many kilobytes
  // together. A file write over the link that would make them larger writes
  // nothing and fails with ERROR_DISK_FULL, as a full store refuses it. What
  // the handheld's own programs write (its remote-call libraries) is counted
  // among the files but never refused (0: no limit).
  uint32_t storageLimitKb = 0;
};

// 0 after an orderly undock; when the handheld cannot dock, throws
// tools::Failure saying why (tools/command_line.h).
int Serve(const ServeOptions& options);

}  // namespace tools
