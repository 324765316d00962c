/*
 * Encodes and decodes record fields as little-endian bytes. RecordWriter appends integers,
 * doubles, raw bytes and length-prefixed UTF-16 text to its byte buffer. RecordReader reads the
 * same layout back from its buffer starting at m_pos. Each Get checks the bytes remaining before
 * reading and returns false without moving the position when too few are left. Text is a unit
 * count (one byte for Text8, two for Text16) followed by two bytes per UTF-16 unit.
 */
#include "mailboxdb/record_codec.h"

#include <bit>

namespace mailboxdb {

// The low byte goes first: 0x1234 is stored as 0x34, 0x12.
void StoreU16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void StoreU32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The double's bit pattern is stored as a 64-bit integer, so values such as -0.0 and NaN payloads
// come back bit for bit.
void StoreDouble(uint8_t* p, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t LoadU32(const uint8_t* p) {
  uint32_t value = 0;
  // Going from the highest byte down leaves the first byte as the low byte: bytes 78 56 34 12 give
  // 0x12345678.
  for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

double LoadDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  return std::bit_cast<double>(bits);
}

void RecordWriter::PutU8(uint8_t value) { m_bytes.push_back(value); }

void RecordWriter::PutU16(uint16_t value) {
  uint8_t b[2];
  StoreU16(b, value);
  m_bytes.insert(m_bytes.end(), b, b + 2);
}

void RecordWriter::PutU32(uint32_t value) {
  uint8_t b[4];
  StoreU32(b, value);
  m_bytes.insert(m_bytes.end(), b, b + 4);
}

void RecordWriter::PutDouble(double value) {
  uint8_t b[8];
  StoreDouble(b, value);
  m_bytes.insert(m_bytes.end(), b, b + 8);
}

void RecordWriter::PutUnits(std::u16string_view text) {
  m_bytes.reserve(m_bytes.size() + 2 * text.size());
  for (const char16_t unit : text) PutU16(static_cast<uint16_t>(unit));
}

void RecordWriter::PutBytes(std::string_view bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }

bool RecordWriter::PutText8(std::u16string_view text) {
  // The length is checked before the count is written, so an over-long text writes nothing at all.
  if (text.size() > MAX_TEXT8_UNITS) return false;
  PutU8(static_cast<uint8_t>(text.size()));
  PutUnits(text);
  return true;
}

bool RecordWriter::PutText16(std::u16string_view text) {
  if (text.size() > MAX_TEXT16_UNITS) return false;
  PutU16(static_cast<uint16_t>(text.size()));
  PutUnits(text);
  return true;
}

bool RecordReader::GetU8(uint8_t& value) {
  if (Remaining() < 1) return false;
  value = m_bytes[m_pos++];
  return true;
}

bool RecordReader::GetU16(uint16_t& value) {
  if (Remaining() < 2) return false;
  value = LoadU16(m_bytes.data() + m_pos);
  m_pos += 2;
  return true;
}

bool RecordReader::GetU32(uint32_t& value) {
  if (Remaining() < 4) return false;
  value = LoadU32(m_bytes.data() + m_pos);
  m_pos += 4;
  return true;
}

bool RecordReader::GetDouble(double& value) {
  if (Remaining() < 8) return false;
  value = LoadDouble(m_bytes.data() + m_pos);
  m_pos += 8;
  return true;
}

bool RecordReader::GetUnits(size_t count, std::u16string& text) {
  // Dividing Remaining instead of multiplying count cannot overflow; an odd trailing byte is not
  // counted.
  if (count > Remaining() / 2) return false;
  std::u16string units(count, u'\0');
  for (size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(LoadU16(m_bytes.data() + m_pos + 2 * i));
  m_pos += 2 * count;
  text = std::move(units);
  return true;
}

bool RecordReader::GetText8(std::u16string& text) {
  const size_t start = m_pos;
  uint8_t count = 0;
  if (!GetU8(count)) return false;
  // Failure rewinds to before the count, so a failed text read leaves the position where it was.
  if (!GetUnits(count, text)) {
    m_pos = start;
    return false;
  }
  return true;
}

bool RecordReader::GetText16(std::u16string& text) {
  const size_t start = m_pos;
  uint16_t count = 0;
  if (!GetU16(count)) return false;
  if (!GetUnits(count, text)) {
    m_pos = start;
    return false;
  }
  return true;
}

bool RecordReader::GetBytes(size_t count, std::string& bytes) {
  if (count > Remaining()) return false;
  bytes.assign(reinterpret_cast<const char*>(m_bytes.data() + m_pos), count);
  m_pos += count;
  return true;
}

bool RecordReader::Seek(size_t position) {
  // A position equal to the size is allowed and leaves nothing remaining.
  if (position > m_bytes.size()) return false;
  m_pos = position;
  return true;
}

}  // namespace mailboxdb
