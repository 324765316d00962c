#include "platform/link_protocol.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/machine.h"

namespace platform::link {

FrameWriter& FrameWriter::U8(uint8_t v) {
  m_body.push_back(v);
  return *this;
}

FrameWriter& FrameWriter::U16(uint16_t v) {
  m_body.push_back(static_cast<uint8_t>(v));
  m_body.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}

FrameWriter& FrameWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) m_body.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

FrameWriter& FrameWriter::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) m_body.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

FrameWriter& FrameWriter::Text(const std::u16string& text) {
  U32(static_cast<uint32_t>(text.size()));
  for (char16_t c : text) U16(static_cast<uint16_t>(c));
  return *this;
}

FrameWriter& FrameWriter::Bytes(const void* data, uint32_t size) {
  U32(size);
  const auto* p = static_cast<const uint8_t*>(data);
  if (size != 0) m_body.insert(m_body.end(), p, p + size);
  return *this;
}

bool FrameReader::U8(uint8_t& v) {
  if (m_size - m_pos < 1) return false;
  v = m_data[m_pos++];
  return true;
}

bool FrameReader::U16(uint16_t& v) {
  if (m_size - m_pos < 2) return false;
  v = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
  m_pos += 2;
  return true;
}

bool FrameReader::U32(uint32_t& v) {
  if (m_size - m_pos < 4) return false;
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= static_cast<uint32_t>(m_data[m_pos + i]) << (8 * i);
  v = r;
  m_pos += 4;
  return true;
}

bool FrameReader::I32(int32_t& v) {
  uint32_t u = 0;
  if (!U32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool FrameReader::U64(uint64_t& v) {
  if (m_size - m_pos < 8) return false;
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<uint64_t>(m_data[m_pos + i]) << (8 * i);
  v = r;
  m_pos += 8;
  return true;
}

bool FrameReader::Text(std::u16string& text, uint32_t maxUnits) {
  const size_t start = m_pos;
  uint32_t count = 0;
  if (!U32(count)) return false;
  if (count > maxUnits || (m_size - m_pos) / 2 < count) {
    m_pos = start;
    return false;
  }
  std::u16string result(count, u'\0');
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t c = static_cast<char16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    if (c == u'\0') {
      m_pos = start;
      return false;
    }
    result[i] = c;
    m_pos += 2;
  }
  text = std::move(result);
  return true;
}

bool FrameReader::BytesView(const uint8_t*& data, uint32_t& size, uint32_t maxBytes) {
  const size_t start = m_pos;
  uint32_t count = 0;
  if (!U32(count)) return false;
  if (count > maxBytes || m_size - m_pos < count) {
    m_pos = start;
    return false;
  }
  data = m_data + m_pos;
  size = count;
  m_pos += count;
  return true;
}

bool FrameReader::Bytes(std::vector<uint8_t>& bytes, uint32_t maxBytes) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!BytesView(data, size, maxBytes)) return false;
  bytes.assign(data, data + size);
  return true;
}

bool ReadExact(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteExact(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

FrameStatus ReadFrame(int fd, std::vector<uint8_t>& body, uint32_t maxSize) {
  uint8_t header[4];
  ssize_t got = 0;
  while (got < 4) {
    const ssize_t n = ::recv(fd, header + got, 4 - static_cast<size_t>(got), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && got == 0) return FrameStatus::Closed;
    if (n <= 0) return FrameStatus::IoError;
    got += n;
  }
  const uint32_t length = static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                          (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
  if (length > maxSize) return FrameStatus::TooLarge;
  body.resize(length);
  if (length != 0 && !ReadExact(fd, body.data(), length)) return FrameStatus::IoError;
  return FrameStatus::Ok;
}

bool WriteFrame(int fd, const std::vector<uint8_t>& body) { return WriteFrame(fd, body, nullptr, 0); }

bool WriteFrame(int fd, const std::vector<uint8_t>& head, const void* tail, uint32_t tailSize) {
  if (tail == nullptr) tailSize = 0;
  if (head.size() > kMaxFrame || tailSize > kMaxFrame - head.size()) return false;
  const uint32_t length = static_cast<uint32_t>(head.size()) + tailSize;
  uint8_t header[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  // One gathered send per frame: a small request leaves in one segment and a
  // large one is not copied to be joined to its length.
  iovec parts[3] = {{header, 4},
                    {const_cast<uint8_t*>(head.data()), head.size()},
                    {const_cast<void*>(tail), tailSize}};
  iovec* next = parts;
  int count = 3;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<size_t>(count);
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Step past what was sent, part by part.
    size_t sent = static_cast<size_t>(n);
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
  return true;
}

std::string DockingSocketPath() { return MachineRunDir(Machine::Desktop) + "/docking.sock"; }

}  // namespace platform::link
