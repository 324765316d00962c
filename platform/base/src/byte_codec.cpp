/*
 * Fixed-layout binary encoding: free functions store and load integers and doubles at a raw
 * pointer, low byte first unless the name says BigEndian. ByteWriter appends these values to a
 * growing byte vector, and ByteReader reads them from a span with a cursor. Texts are UTF-16 units
 * of two bytes each, either ended by a zero unit or written after a count of units in 8, 16 or 32
 * bits. Every reader getter checks the bytes left before it touches memory, and on failure it
 * returns false with the cursor where it was.
 */
#include "platform/byte_codec.h"

#include <bit>

namespace platform {

// Low byte first: 0x1234 is stored as the bytes 34 12.
void StoreU16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void StoreU32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreU64(uint8_t* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreDouble(uint8_t* p, double value) { StoreU64(p, std::bit_cast<uint64_t>(value)); }

// The bytes are promoted to int before the shift, so p[1] << 8 keeps its bits; the bytes 34 12
// load as 0x1234.
uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Builds from the last byte down, so p[0] ends in the lowest eight bits: the bytes 78 56 34 12
// load as 0x12345678.
uint32_t LoadU32(const uint8_t* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

uint64_t LoadU64(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

double LoadDouble(const uint8_t* p) { return std::bit_cast<double>(LoadU64(p)); }

// Network order: the first byte is the highest, so the bytes 12 34 56 78 load as 0x12345678.
uint32_t LoadU32BigEndian(const uint8_t* p) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | p[i];
  return value;
}

uint64_t LoadU64BigEndian(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
  return value;
}

void StoreU32BigEndian(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

// Reads whole two-byte units until a zero unit or the end. An odd last byte is ignored and the
// zero is not kept, so bytes without a zero unit give every unit.
std::u16string UnitsUntilZero(std::span<const uint8_t> bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(LoadU16(bytes.data() + i));
    if (unit == u'\0') break;
    text.push_back(unit);
  }
  return text;
}

// Undoes UnitsUntilZero for texts without a zero unit: "ab" becomes 61 00 62 00 00 00.
std::vector<uint8_t> TerminatedUnits(std::u16string_view text) {
  ByteWriter writer;
  writer.Reserve(2 * text.size() + 2);
  writer.PutUnits(text).PutU16(0);
  return writer.Bytes();
}

ByteWriter& ByteWriter::PutU8(uint8_t value) {
  m_bytes.push_back(value);
  return *this;
}

ByteWriter& ByteWriter::PutU16(uint16_t value) {
  uint8_t b[2];
  StoreU16(b, value);
  m_bytes.insert(m_bytes.end(), b, b + 2);
  return *this;
}

ByteWriter& ByteWriter::PutU32(uint32_t value) {
  uint8_t b[4];
  StoreU32(b, value);
  m_bytes.insert(m_bytes.end(), b, b + 4);
  return *this;
}

ByteWriter& ByteWriter::PutU64(uint64_t value) {
  uint8_t b[8];
  StoreU64(b, value);
  m_bytes.insert(m_bytes.end(), b, b + 8);
  return *this;
}

ByteWriter& ByteWriter::PutDouble(double value) { return PutU64(std::bit_cast<uint64_t>(value)); }

// Grows the vector once and writes each unit in place, instead of appending byte by byte.
ByteWriter& ByteWriter::PutUnits(std::u16string_view text) {
  const size_t start = m_bytes.size();
  m_bytes.resize(start + 2 * text.size());
  for (size_t i = 0; i < text.size(); ++i) StoreU16(m_bytes.data() + start + 2 * i, static_cast<uint16_t>(text[i]));
  return *this;
}

ByteWriter& ByteWriter::PutRaw(std::span<const uint8_t> bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// Writes nothing when the text is too long for its count, so the writer never holds a count that
// disagrees with the units after it.
bool ByteWriter::PutText8(std::u16string_view text) {
  if (text.size() > kMaxText8Units) return false;
  PutU8(static_cast<uint8_t>(text.size()));
  PutUnits(text);
  return true;
}

bool ByteWriter::PutText16(std::u16string_view text) {
  if (text.size() > kMaxText16Units) return false;
  PutU16(static_cast<uint16_t>(text.size()));
  PutUnits(text);
  return true;
}

// Unlike the 8- and 16-bit forms, this one has no limit and always writes; the count is the size
// cast to 32 bits.
ByteWriter& ByteWriter::PutText32(std::u16string_view text) {
  PutU32(static_cast<uint32_t>(text.size()));
  return PutUnits(text);
}

ByteWriter& ByteWriter::PutBytes32(std::span<const uint8_t> bytes) {
  PutU32(static_cast<uint32_t>(bytes.size()));
  return PutRaw(bytes);
}

bool ByteReader::GetU8(uint8_t& value) {
  if (Remaining() < 1) return false;
  value = m_bytes[m_pos++];
  return true;
}

bool ByteReader::GetU16(uint16_t& value) {
  if (Remaining() < 2) return false;
  value = LoadU16(m_bytes.data() + m_pos);
  m_pos += 2;
  return true;
}

bool ByteReader::GetU32(uint32_t& value) {
  if (Remaining() < 4) return false;
  value = LoadU32(m_bytes.data() + m_pos);
  m_pos += 4;
  return true;
}

bool ByteReader::GetI32(int32_t& value) {
  uint32_t bits = 0;
  if (!GetU32(bits)) return false;
  value = static_cast<int32_t>(bits);
  return true;
}

bool ByteReader::GetU64(uint64_t& value) {
  if (Remaining() < 8) return false;
  value = LoadU64(m_bytes.data() + m_pos);
  m_pos += 8;
  return true;
}

bool ByteReader::GetDouble(double& value) {
  if (Remaining() < 8) return false;
  value = LoadDouble(m_bytes.data() + m_pos);
  m_pos += 8;
  return true;
}

// Comparing count with Remaining() / 2, instead of 2 * count with Remaining(), keeps a huge count
// from overflowing. The text is replaced only on success.
bool ByteReader::GetUnits(size_t count, std::u16string& text) {
  if (count > Remaining() / 2) return false;
  std::u16string units(count, u'\0');
  for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(LoadU16(m_bytes.data() + m_pos + 2 * i));
  m_pos += 2 * count;
  text = std::move(units);
  return true;
}

// When the units are short, the cursor goes back to before the count, so a failed call consumes
// nothing.
bool ByteReader::GetText8(std::u16string& text) {
  const size_t start = m_pos;
  uint8_t count = 0;
  if (!GetU8(count)) return false;
  if (!GetUnits(count, text)) {
    m_pos = start;
    return false;
  }
  return true;
}

bool ByteReader::GetText16(std::u16string& text) {
  const size_t start = m_pos;
  uint16_t count = 0;
  if (!GetU16(count)) return false;
  if (!GetUnits(count, text)) {
    m_pos = start;
    return false;
  }
  return true;
}

// A count above maxUnits fails in the same way as a short text, with the cursor restored to before
// the count.
bool ByteReader::GetText32(std::u16string& text, uint32_t maxUnits) {
  const size_t start = m_pos;
  uint32_t count = 0;
  if (!GetU32(count)) return false;
  if (count > maxUnits || !GetUnits(count, text)) {
    m_pos = start;
    return false;
  }
  return true;
}

// The result is a subspan of the reader's own bytes, so it stays valid only while those bytes do.
bool ByteReader::GetRaw(size_t count, std::span<const uint8_t>& bytes) {
  if (count > Remaining()) return false;
  bytes = m_bytes.subspan(m_pos, count);
  m_pos += count;
  return true;
}

bool ByteReader::GetBytes32(std::span<const uint8_t>& bytes, uint32_t maxBytes) {
  const size_t start = m_pos;
  uint32_t count = 0;
  if (!GetU32(count)) return false;
  if (count > maxBytes || !GetRaw(count, bytes)) {
    m_pos = start;
    return false;
  }
  return true;
}

// A position equal to the size is accepted and puts the cursor at the end; a position past it
// fails and leaves the cursor unchanged.
bool ByteReader::Seek(size_t position) {
  if (position > m_bytes.size()) return false;
  m_pos = position;
  return true;
}

}  // namespace platform
