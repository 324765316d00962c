#pragma once
// The docking link's wire format, shared by the desktop's rapi library and
// the emulated handheld (devicehost).
//
// A frame is a u32 body length (little-endian) followed by the body. Every
// body is bounded by kMaxFrame; a reader refuses a longer one before reading
// it. A request body begins with a u16 operation code; a reply body begins
// with an i32 result (the BOOL, LONG, DWORD or HRESULT the entry returns) and
// the handheld's u32 last error, then the operation's data. Texts travel as a
// u32 count of UTF-16 units followed by the units (UTF-16LE); byte strings as
// a u32 count followed by the bytes.
//
// The first request of a connection is Hello: magic "KVDL", the protocol
// version and the role (calls, or a watch that only waits for the undock).

#include <cstdint>
#include <string>
#include <vector>

namespace platform::link {

constexpr uint32_t kMagic = 0x4C44564Bu;  // "KVDL"
constexpr uint32_t kProtocolVersion = 1;
// Largest frame body either side accepts.
constexpr uint32_t kMaxFrame = 16u * 1024u * 1024u;
// Largest read or write of one request; larger calls are split by the caller.
constexpr uint32_t kMaxIoChunk = 1024u * 1024u;
// Longest text (UTF-16 units) in a request.
constexpr uint32_t kMaxText = 32768;
// Largest input, output block and stream reply of a remote invocation.
constexpr uint32_t kMaxInvokeData = 8u * 1024u * 1024u;
// Open handles (files, searches, keys) one connection may hold.
constexpr uint32_t kMaxHandlesPerConnection = 1024;

enum Role : uint32_t { RoleCalls = 0, RoleWatch = 1 };

enum class Op : uint16_t {
  Hello = 1,
  // Files.
  CreateFile = 10,
  ReadFile = 11,
  WriteFile = 12,
  SetFilePointer = 13,
  GetFileSize = 14,
  CloseHandle = 15,
  FindFirstFile = 16,
  FindNextFile = 17,
  FindClose = 18,
  DeleteFile = 19,
  CreateDirectory = 20,
  RemoveDirectory = 21,
  MoveFile = 22,
  // Registry.
  RegOpenKey = 30,
  RegCreateKey = 31,
  RegCloseKey = 32,
  RegQueryInfoKey = 33,
  RegQueryValue = 34,
  RegSetValue = 35,
  RegDeleteValue = 36,
  RegDeleteKey = 37,
  RegEnumKey = 38,
  RegEnumValue = 39,
  // System.
  GetSystemInfo = 50,
  GetVersion = 51,
  GlobalMemoryStatus = 52,
  // Remote invocation.
  Invoke = 60,
};

// Appends little-endian values to a body.
class FrameWriter {
 public:
  FrameWriter& U8(uint8_t v);
  FrameWriter& U16(uint16_t v);
  FrameWriter& U32(uint32_t v);
  FrameWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  FrameWriter& U64(uint64_t v);
  FrameWriter& Text(const std::u16string& text);
  FrameWriter& Bytes(const void* data, uint32_t size);
  const std::vector<uint8_t>& Body() const { return m_body; }
  std::vector<uint8_t>& Body() { return m_body; }

 private:
  std::vector<uint8_t> m_body;
};

// Reads values from a body; every read checks that its bytes are there and
// fails (changing nothing) when they are not.
class FrameReader {
 public:
  FrameReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  explicit FrameReader(const std::vector<uint8_t>& body) : FrameReader(body.data(), body.size()) {}
  bool U8(uint8_t& v);
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool I32(int32_t& v);
  bool U64(uint64_t& v);
  // A text of at most maxUnits units; a zero unit inside it is refused.
  bool Text(std::u16string& text, uint32_t maxUnits = kMaxText);
  // A byte string of at most maxBytes.
  bool Bytes(std::vector<uint8_t>& bytes, uint32_t maxBytes);
  // A byte string seen in place (no copy), at most maxBytes.
  bool BytesView(const uint8_t*& data, uint32_t& size, uint32_t maxBytes);
  bool AtEnd() const { return m_pos == m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

enum class FrameStatus { Ok, Closed, TooLarge, IoError };

// Reads one frame; Closed when the peer closed the connection before a
// frame began, IoError when it broke inside one, TooLarge (nothing of the
// body read) when the announced length exceeds maxSize.
FrameStatus ReadFrame(int fd, std::vector<uint8_t>& body, uint32_t maxSize = kMaxFrame);
// Writes the length and the body; false when the connection broke.
bool WriteFrame(int fd, const std::vector<uint8_t>& body);
// Writes one frame whose body is `head` followed by `tailSize` bytes at
// `tail`, sent from where they lie (file data is not copied into the head).
bool WriteFrame(int fd, const std::vector<uint8_t>& head, const void* tail, uint32_t tailSize);

// Whole-buffer socket reads and writes that retry after interruptions.
bool ReadExact(int fd, void* data, size_t size);
bool WriteExact(int fd, const void* data, size_t size);

// The docking socket of the desktop machine (KESTROVANE_HOME/run/docking.sock).
std::string DockingSocketPath();

}  // namespace platform::link
