#pragma once
// Little-endian byte codec shared by the mailbox database's stored records:
// fixed-offset loads and stores for images of a known size, an appending
// writer for variable records, and a bounded reader that never reads past the
// bytes it was given. Texts are UTF-16LE units, as the files hold them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mailboxdb {

// Largest text of a u8-counted field and of a u16-counted field, in UTF-16 units.
constexpr size_t MAX_TEXT8_UNITS = 0xFF;
constexpr size_t MAX_TEXT16_UNITS = 0xFFFF;

// Fixed-offset access inside a buffer the caller has sized.
void StoreU16(uint8_t* p, uint16_t value);
void StoreU32(uint8_t* p, uint32_t value);
void StoreDouble(uint8_t* p, double value);
uint16_t LoadU16(const uint8_t* p);
uint32_t LoadU32(const uint8_t* p);
double LoadDouble(const uint8_t* p);

// Appends little-endian values to a growing byte buffer.
class RecordWriter {
 public:
  void PutU8(uint8_t value);
  void PutU16(uint16_t value);
  void PutU32(uint32_t value);
  void PutDouble(double value);
  void PutUnits(std::u16string_view text);  // UTF-16LE, no count, no terminator
  void PutBytes(std::string_view bytes);    // the bytes as they are, no count

  // Counted texts: {u8 n | u16 n, n units}. False (nothing written) when the
  // text is longer than the count can say.
  bool PutText8(std::u16string_view text);
  bool PutText16(std::u16string_view text);

  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  size_t Size() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

// Reads little-endian values from a bounded byte range. Every getter checks
// that its bytes are there first; on a short read it returns false, leaves the
// output and the position unchanged.
class RecordReader {
 public:
  explicit RecordReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  bool GetU8(uint8_t& value);
  bool GetU16(uint16_t& value);
  bool GetU32(uint32_t& value);
  bool GetDouble(double& value);
  bool GetUnits(size_t count, std::u16string& text);
  bool GetText8(std::u16string& text);
  bool GetText16(std::u16string& text);
  // `count` bytes as they are (byte texts of other formats).
  bool GetBytes(size_t count, std::string& bytes);
  // Moves to an absolute position; false (position unchanged) past the end.
  bool Seek(size_t position);

  size_t Position() const { return m_pos; }
  size_t Remaining() const { return m_bytes.size() - m_pos; }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

}  // namespace mailboxdb
