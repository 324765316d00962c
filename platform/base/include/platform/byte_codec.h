#pragma once
// The one little-endian byte codec of the system: the mailbox database's
// stored records, the docking link's frames, registry value bytes and every
// other byte layout are read and written with it.
//
// - Fixed-offset loads and stores, for images of a size the caller checked.
// - ByteWriter appends values to a growing buffer.
// - ByteReader reads values from a bounded range of outside bytes. Every
//   getter checks that its bytes are there first; on a short or refused read
//   it returns false and leaves both the output and the position unchanged. A
//   count taken from the input is checked against what remains (and against
//   the caller's limit) before anything is allocated.
//
// Texts are UTF-16LE units. A counted text is its count (u8, u16 or u32 units)
// followed by the units, without a terminator; a counted byte string is a u32
// count followed by the bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform {

// Largest text of a u8-counted and of a u16-counted field, in UTF-16 units.
constexpr size_t kMaxText8Units = 0xFF;
constexpr size_t kMaxText16Units = 0xFFFF;

// Fixed-offset access inside a buffer the caller has sized.
PLATFORM_API void StoreU16(uint8_t* p, uint16_t value);
PLATFORM_API void StoreU32(uint8_t* p, uint32_t value);
PLATFORM_API void StoreU64(uint8_t* p, uint64_t value);
PLATFORM_API void StoreDouble(uint8_t* p, double value);
PLATFORM_API uint16_t LoadU16(const uint8_t* p);
PLATFORM_API uint32_t LoadU32(const uint8_t* p);
PLATFORM_API uint64_t LoadU64(const uint8_t* p);
PLATFORM_API double LoadDouble(const uint8_t* p);
// Big-endian, for the few layouts that store numbers the other way round.
PLATFORM_API uint32_t LoadU32BigEndian(const uint8_t* p);
PLATFORM_API uint64_t LoadU64BigEndian(const uint8_t* p);
PLATFORM_API void StoreU32BigEndian(uint8_t* p, uint32_t value);

// The UTF-16LE text of a value's bytes up to its first zero unit (all of it
// when there is none); an odd last byte is not a unit.
PLATFORM_API std::u16string UnitsUntilZero(std::span<const uint8_t> bytes);
// The bytes of a text as string values store it: UTF-16LE units and one
// zero unit.
PLATFORM_API std::vector<uint8_t> TerminatedUnits(std::u16string_view text);

// Appends little-endian values to a growing byte buffer.
class PLATFORM_API ByteWriter {
 public:
  ByteWriter& PutU8(uint8_t value);
  ByteWriter& PutU16(uint16_t value);
  ByteWriter& PutU32(uint32_t value);
  ByteWriter& PutI32(int32_t value) { return PutU32(static_cast<uint32_t>(value)); }
  ByteWriter& PutU64(uint64_t value);
  ByteWriter& PutDouble(double value);
  ByteWriter& PutUnits(std::u16string_view text);  // UTF-16LE, no count, no terminator
  ByteWriter& PutRaw(std::span<const uint8_t> bytes);  // the bytes as they are

  // Counted texts: {u8 n | u16 n, n units}. False (nothing written) when the
  // text is longer than the count can say.
  bool PutText8(std::u16string_view text);
  bool PutText16(std::u16string_view text);
  // {u32 n, n units}.
  ByteWriter& PutText32(std::u16string_view text);
  // {u32 n, n bytes}.
  ByteWriter& PutBytes32(std::span<const uint8_t> bytes);

  void Reserve(size_t size) { m_bytes.reserve(size); }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  size_t Size() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

// Reads little-endian values from a bounded byte range (see the top).
class PLATFORM_API ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  bool GetU8(uint8_t& value);
  bool GetU16(uint16_t& value);
  bool GetU32(uint32_t& value);
  bool GetI32(int32_t& value);
  bool GetU64(uint64_t& value);
  bool GetDouble(double& value);
  bool GetUnits(size_t count, std::u16string& text);
  bool GetText8(std::u16string& text);
  bool GetText16(std::u16string& text);
  // A u32-counted text of at most maxUnits units.
  bool GetText32(std::u16string& text, uint32_t maxUnits);
  // `count` bytes seen where they lie (no copy).
  bool GetRaw(size_t count, std::span<const uint8_t>& bytes);
  // A u32-counted byte string of at most maxBytes, seen where it lies.
  bool GetBytes32(std::span<const uint8_t>& bytes, uint32_t maxBytes);

  // Moves to an absolute position; false (position unchanged) past the end.
  bool Seek(size_t position);

  size_t Position() const { return m_pos; }
  size_t Remaining() const { return m_bytes.size() - m_pos; }
  bool AtEnd() const { return m_pos == m_bytes.size(); }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

}  // namespace platform
