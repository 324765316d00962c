/*
 * Frames messages on a stream socket as a four-byte length followed by a body, and gives the field
 * writer and reader that build and check those bodies. Every read goes through ReceiveSome, which
 * tries a non-blocking recv and polls only when nothing is queued; ReceiveAll, ReadLength and
 * ReadWholeFrame build on it. FrameDeadlines chooses between a first-byte wait followed by a
 * whole-frame wait counted from that byte, or one fixed deadline for both. Writes gather length,
 * head and tail into one sendmsg and step through the parts as the socket takes bytes. Operation
 * codes map to names and to phrases, and OperationCode reverses the names.
 */
#include "platform/link_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/machine.h"

namespace platform::link {

// An over-long text is refused before anything is written, so the head is unchanged; Flush first
// moves any pending tail into the head so the fields stay in order.
bool FieldWriter::Text(const std::u16string& text, uint32_t maxUnits) {
  if (text.size() > maxUnits) return false;
  Flush();
  m_out.head.PutText32(text);
  return true;
}

// Only the count enters the head; the bytes wait as the tail and are not copied. A later Text or
// Bytes call flushes them into the head first, so only the last byte field leaves uncopied.
bool FieldWriter::Bytes(const ByteSpan& bytes, uint32_t maxBytes) {
  if (bytes.size() > maxBytes) return false;
  Flush();
  m_out.head.PutU32(static_cast<uint32_t>(bytes.size()));
  m_out.tail = bytes;
  return true;
}

void FieldWriter::Flush() {
  if (m_out.tail.empty()) return;
  m_out.head.PutRaw(m_out.tail);
  m_out.tail = {};
}

// Decodes from a copy of the reader and commits only on success, so a rejected text (too long,
// malformed, or holding a NUL unit) leaves both the reader and `text` as they were.
bool FieldReader::Text(std::u16string& text, uint32_t maxUnits) {
  ByteReader probe = m_in;
  std::u16string value;
  if (!probe.GetText32(value, maxUnits) || value.find(u'\0') != std::u16string::npos) return false;
  m_in = probe;
  text = std::move(value);
  return true;
}

// Unset gives -1, which poll takes as no limit. Otherwise the milliseconds left: a passed deadline
// gives 0 (poll returns at once), and the cap of 1<<30 keeps the count within int.
int Deadline::PollMs() const {
  if (!IsSet()) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(at - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

namespace {

// Closed is the peer's orderly end (recv gave 0); Broken is any other failure.
enum class Io { Ok, Closed, Broken, TimedOut };

// Waits until the socket is ready for `events` or the deadline passes.
Io WaitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, deadline.PollMs());
    if (n > 0) return Io::Ok;  // readable, writable, or hung up: the next call tells
    if (n == 0) return Io::TimedOut;
    // After EINTR the poll restarts with the time left recomputed from the same deadline, so
    // interruptions do not stretch the wait.
    if (errno != EINTR) return Io::Broken;
  }
}

// Receives at least one byte and at most `size`.
Io ReceiveSome(int fd, uint8_t* data, size_t size, const Deadline& deadline, size_t& got) {
  for (;;) {
    // MSG_DONTWAIT takes bytes already queued without polling; only when none are does the loop
    // wait and then try recv again.
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return Io::Ok;
    }
    if (n == 0) return Io::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::Broken;
    // Ok loops back to recv, which then reports the data, the close or the error that woke the
    // poll.
    const Io ready = WaitFor(fd, POLLIN, deadline);
    if (ready != Io::Ok) return ready;
  }
}

// Zero size returns Ok without touching the socket.
Io ReceiveAll(int fd, uint8_t* data, size_t size, const Deadline& deadline) {
  while (size > 0) {
    size_t got = 0;
    const Io io = ReceiveSome(fd, data, size, deadline, got);
    if (io != Io::Ok) return io;
    data += got;
    size -= got;
  }
  return Io::Ok;
}

FrameStatus StatusOf(Io io) {
  // Closed becomes IoError here; callers that must tell a close apart check for it first.
  return io == Io::TimedOut ? FrameStatus::TimedOut : FrameStatus::IoError;
}

// A frame's deadlines: for its first byte, and for the whole of it once it
// began (a wait counted from the first byte, or one fixed deadline).
struct FrameDeadlines {
  Deadline first;
  int wholeMs = -1;
  const Deadline* by = nullptr;
  // The first-byte deadline starts now, while the whole-frame wait starts only when Whole is
  // called after the first byte arrives.
  static FrameDeadlines Of(const FrameWait& wait) { return {Deadline::In(wait.firstByteMs), wait.wholeFrameMs, nullptr}; }
  // One fixed deadline serves both the first byte and the rest.
  static FrameDeadlines Of(const Deadline& by) { return {by, -1, &by}; }
  Deadline Whole() const { return by != nullptr ? *by : Deadline::In(wholeMs); }
};

// The one place a frame's length is read: the first byte by the first
// deadline, the rest (and later the body) by the whole-frame deadline.
FrameStatus ReadLength(int fd, uint32_t& length, uint32_t maxSize, const FrameDeadlines& waits,
                       Deadline& frameDeadline) {
  uint8_t header[4];
  size_t got = 0;
  // A close before any byte of the frame is Closed; a close after the first byte is IoError.
  const Io first = ReceiveSome(fd, header, sizeof(header), waits.first, got);
  if (first == Io::Closed) return FrameStatus::Closed;
  if (first != Io::Ok) return StatusOf(first);
  // E.g. firstByteMs 30000 and wholeFrameMs 5000: the peer may stay silent up to 30 s, then has 5
  // s from its first byte for the rest of the frame, body included.
  frameDeadline = waits.Whole();
  const Io rest = ReceiveAll(fd, header + got, sizeof(header) - got, frameDeadline);
  if (rest != Io::Ok) return StatusOf(rest);
  length = LoadU32(header);
  // The length is checked before any body is allocated; on TooLarge the body stays unread on the
  // socket.
  return length > maxSize ? FrameStatus::TooLarge : FrameStatus::Ok;
}

FrameStatus ReadWholeFrame(int fd, std::vector<uint8_t>& body, uint32_t maxSize, const FrameDeadlines& waits) {
  constexpr size_t kFirstStep = 64 * 1024;
  uint32_t length = 0;
  Deadline deadline;
  const FrameStatus status = ReadLength(fd, length, maxSize, waits, deadline);
  if (status != FrameStatus::Ok) {
    body.clear();
    return status;
  }
  // The body's bytes from an earlier frame are written over, not cleared
  // first: they were received already.
  size_t got = 0;
  while (got < length) {
    // Room for as much again as has arrived, so memory follows the bytes.
    const size_t room = std::min<size_t>(length, std::max(2 * got, kFirstStep));
    if (body.size() < room) body.resize(room);
    size_t n = 0;
    const Io io = ReceiveSome(fd, body.data() + got, room - got, deadline, n);
    if (io != Io::Ok) {
      // Cleared on failure so a caller never sees part of a frame.
      body.clear();
      return StatusOf(io);
    }
    got += n;
  }
  // Trims room left over from a larger earlier frame.
  body.resize(length);
  return FrameStatus::Ok;
}

}  // namespace

// Reads only the length; the body stays on the socket for the caller, and the whole-frame deadline
// is dropped.
FrameStatus ReadFrameLength(int fd, uint32_t& length, uint32_t maxSize, const FrameWait& wait) {
  Deadline frameDeadline;
  return ReadLength(fd, length, maxSize, FrameDeadlines::Of(wait), frameDeadline);
}

FrameStatus ReadFrameLengthBy(int fd, uint32_t& length, const Deadline& by, uint32_t maxSize) {
  Deadline frameDeadline;
  return ReadLength(fd, length, maxSize, FrameDeadlines::Of(by), frameDeadline);
}

FrameStatus ReadFrame(int fd, std::vector<uint8_t>& body, uint32_t maxSize, const FrameWait& wait) {
  return ReadWholeFrame(fd, body, maxSize, FrameDeadlines::Of(wait));
}

FrameStatus ReadFrameBy(int fd, std::vector<uint8_t>& body, const Deadline& by, uint32_t maxSize) {
  return ReadWholeFrame(fd, body, maxSize, FrameDeadlines::Of(by));
}

bool ReadExact(int fd, void* data, size_t size, int stallMs) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    size_t got = 0;
    // Each receive gets a fresh stallMs, so the read may last longer than stallMs while bytes keep
    // coming; a close fails like any other error.
    if (ReceiveSome(fd, p, size, Deadline::In(stallMs), got) != Io::Ok) return false;
    p += got;
    size -= got;
  }
  return true;
}

FrameStatus ReadExactBy(int fd, void* data, size_t size, const Deadline& by) {
  const Io io = ReceiveAll(fd, static_cast<uint8_t*>(data), size, by);
  // Unlike ReadExact, one deadline covers the whole read and a close is told apart.
  return io == Io::Ok ? FrameStatus::Ok : io == Io::Closed ? FrameStatus::Closed : StatusOf(io);
}

namespace {

// Sends every byte of the parts, in as few calls as the socket allows. The
// peer has stallMs to make room each time it takes nothing (-1: the send
// blocks), or, with `by`, until that deadline.
Io SendAll(int fd, iovec* next, int count, int stallMs, const Deadline* by = nullptr) {
  // With neither a stall nor a deadline the send blocks; MSG_NOSIGNAL makes a closed peer an error
  // instead of a SIGPIPE.
  const bool waits = by != nullptr || stallMs >= 0;
  const int flags = MSG_NOSIGNAL | (waits ? MSG_DONTWAIT : 0);
  while (count > 0) {
    // Leading empty parts are skipped so sendmsg never gets zero bytes in all, which makes a
    // result of 0 below a real failure.
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<size_t>(count);
    const ssize_t n = ::sendmsg(fd, &message, flags);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits) {
      // The peer takes nothing: it has until the deadline to make room.
      const Io ready = WaitFor(fd, POLLOUT, by != nullptr ? *by : Deadline::In(stallMs));
      if (ready != Io::Ok) return ready;
      continue;
    }
    if (n <= 0) return Io::Broken;
    // Step past what was sent, part by part.
    size_t sent = static_cast<size_t>(n);
    // E.g. parts of 4, 10 and 100 bytes with n = 20: the first two are passed (16 bytes), and the
    // third is advanced by 6, leaving 94.
    while (count > 0 && sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return Io::Ok;
}

Io SendFrame(int fd, std::span<const uint8_t> head, std::span<const uint8_t> tail, int stallMs, const Deadline* by) {
  // The tail is compared with the room left rather than added to the head, so the sum cannot
  // overflow; nothing is sent when the frame is too large.
  if (head.size() > kMaxFrame || tail.size() > kMaxFrame - head.size()) return Io::Broken;
  uint8_t length[4];
  StoreU32(length, static_cast<uint32_t>(head.size() + tail.size()));
  // One gathered send per frame: a small request leaves in one segment and a
  // large one is not copied to be joined to its length.
  iovec parts[3] = {{length, 4},
                    {const_cast<uint8_t*>(head.data()), head.size()},
                    {const_cast<uint8_t*>(tail.data()), tail.size()}};
  return SendAll(fd, parts, 3, stallMs, by);
}

}  // namespace

bool WriteFrame(int fd, std::span<const uint8_t> head, std::span<const uint8_t> tail, int stallMs) {
  return SendFrame(fd, head, tail, stallMs, nullptr) == Io::Ok;
}

bool WriteFrame(int fd, const Encoded& message, int stallMs) {
  return WriteFrame(fd, message.head.Bytes(), message.tail, stallMs);
}

FrameStatus WriteFrameBy(int fd, const Encoded& message, const Deadline& by) {
  // Passing -1 leaves `by` as the only limit; SendAll never returns Closed, so only Ok, TimedOut
  // or IoError come back.
  const Io io = SendFrame(fd, message.head.Bytes(), message.tail, -1, &by);
  return io == Io::Ok ? FrameStatus::Ok : StatusOf(io);
}

const char* OperationName(uint16_t code) {
  switch (static_cast<Op>(code)) {
    case Op::Hello: return "Hello";
    case Op::CreateFile: return "CreateFile";
    case Op::ReadFile: return "ReadFile";
    case Op::WriteFile: return "WriteFile";
    case Op::SetFilePointer: return "SetFilePointer";
    case Op::GetFileSize: return "GetFileSize";
    case Op::CloseHandle: return "CloseHandle";
    case Op::FindFirstFile: return "FindFirstFile";
    case Op::FindNextFile: return "FindNextFile";
    case Op::FindClose: return "FindClose";
    case Op::DeleteFile: return "DeleteFile";
    case Op::CreateDirectory: return "CreateDirectory";
    case Op::RemoveDirectory: return "RemoveDirectory";
    case Op::MoveFile: return "MoveFile";
    case Op::RegOpenKey: return "RegOpenKey";
    case Op::RegCreateKey: return "RegCreateKey";
    case Op::RegCloseKey: return "RegCloseKey";
    case Op::RegQueryInfoKey: return "RegQueryInfoKey";
    case Op::RegQueryValue: return "RegQueryValue";
    case Op::RegSetValue: return "RegSetValue";
    case Op::RegDeleteValue: return "RegDeleteValue";
    case Op::RegDeleteKey: return "RegDeleteKey";
    case Op::RegEnumKey: return "RegEnumKey";
    case Op::RegEnumValue: return "RegEnumValue";
    case Op::GetSystemInfo: return "GetSystemInfo";
    case Op::GetVersion: return "GetVersion";
    case Op::GlobalMemoryStatus: return "GlobalMemoryStatus";
    case Op::Invoke: return "Invoke";
    case Op::AcquireMutex: return "AcquireMutex";
    case Op::ReleaseMutex: return "ReleaseMutex";
  }
  // Unknown codes get the empty name, which OperationCode's empty-name check keeps from matching.
  return "";
}

const char* OperationWords(uint16_t code) {
  switch (static_cast<Op>(code)) {
    case Op::Hello: return "greeting the handheld";
    case Op::CreateFile: return "opening a file on the handheld";
    case Op::ReadFile: return "reading a file on the handheld";
    case Op::WriteFile: return "writing a file on the handheld";
    case Op::SetFilePointer: return "moving to a place in a file on the handheld";
    case Op::GetFileSize: return "reading the size of a file on the handheld";
    case Op::CloseHandle: return "closing a file on the handheld";
    case Op::FindFirstFile:
    case Op::FindNextFile: return "listing a folder on the handheld";
    case Op::FindClose: return "ending the listing of a folder on the handheld";
    case Op::DeleteFile: return "deleting a file on the handheld";
    case Op::CreateDirectory: return "making a folder on the handheld";
    case Op::RemoveDirectory: return "removing a folder on the handheld";
    case Op::MoveFile: return "moving a file on the handheld";
    case Op::RegOpenKey:
    case Op::RegQueryInfoKey:
    case Op::RegQueryValue:
    case Op::RegEnumKey:
    case Op::RegEnumValue:
    case Op::RegCloseKey: return "reading the handheld's settings";
    case Op::RegCreateKey:
    case Op::RegSetValue:
    case Op::RegDeleteValue:
    case Op::RegDeleteKey: return "writing the handheld's settings";
    case Op::GetSystemInfo:
    case Op::GetVersion:
    case Op::GlobalMemoryStatus: return "asking the handheld about itself";
    case Op::Invoke: return "running a program's part on the handheld";
    case Op::AcquireMutex: return "locking the handheld's mailbox";
    case Op::ReleaseMutex: return "unlocking the handheld's mailbox";
  }
  // Unknown codes get a general phrase, and related operations share one.
  return "a call to the handheld";
}

bool OperationCode(std::string_view name, uint16_t& code) {
  if (name.empty()) return false;
  // Tries every code through OperationName and takes the first whose name matches.
  for (uint32_t candidate = 0; candidate <= 0xFFFF; ++candidate) {
    if (name == OperationName(static_cast<uint16_t>(candidate))) {
      code = static_cast<uint16_t>(candidate);
      return true;
    }
  }
  return false;
}

std::string DockingSocketPath() { return MachineRunDir(Machine::Desktop) + "/docking.sock"; }

}  // namespace platform::link
