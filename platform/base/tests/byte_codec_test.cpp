// The byte codec: values round-trip in their little-endian layout, and every
// read of a short, over-long or refused range fails without moving.

#include "platform/byte_codec.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Narrows each int to a byte, so tables can mix numbers and character literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Everything the round-trip test writes, read back; false at the first
// value that is not there.
struct Values {
  uint8_t a;
  uint16_t b;
  uint32_t c;
  int32_t d;
  uint64_t e;
  double f;
  std::u16string t8, t16, t32, units;
  // Spans, not copies: bytes is checked below to point into the buffer it was read from.
  std::span<const uint8_t> bytes, raw;
};
// The reads follow the write order in the test below, and && stops at the first failed read. The
// limits 100 and 16 are above the sizes written, so they refuse nothing here.
bool ReadAll(ByteReader& r, Values& v) {
  return r.GetU8(v.a) && r.GetU16(v.b) && r.GetU32(v.c) && r.GetI32(v.d) && r.GetU64(v.e) && r.GetDouble(v.f) &&
         r.GetText8(v.t8) && r.GetText16(v.t16) && r.GetText32(v.t32, 100) && r.GetBytes32(v.bytes, 16) &&
         r.GetUnits(2, v.units) && r.GetRaw(1, v.raw);
}

TEST(ByteCodec, ValuesRoundTripInTheirLittleEndianLayout) {
  ByteWriter w;
  w.PutU8(7).PutU16(0xBEEF).PutU32(0xDEADBEEF).PutI32(-5).PutU64(0x0102030405060708ull).PutDouble(1.5);
  ASSERT_TRUE(w.PutText8(u"ab"));
  ASSERT_TRUE(w.PutText16(u"\u00e9"));
  w.PutText32(u"\\Temp\\x").PutBytes32(Bytes({1, 2, 3})).PutUnits(u"yz").PutRaw(Bytes({9}));
  // Every value is least significant byte first: 0xBEEF as EF BE, -5 as FB FF FF FF, and 1.5 as
  // the double 0x3FF8000000000000. Text8 has a one-byte count, Text16 a two-byte count and Text32
  // a four-byte count, each followed by UTF-16 units. Bytes32 has a four-byte count, while Units
  // and Raw have no count.
  const std::vector<uint8_t> expected = Bytes({7, 0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE, 0xFB, 0xFF, 0xFF, 0xFF,
                                               8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F,
                                               2, 'a', 0, 'b', 0, 1, 0, 0xE9, 0,
                                               7, 0, 0, 0, '\\', 0, 'T', 0, 'e', 0, 'm', 0, 'p', 0, '\\', 0, 'x', 0,
                                               3, 0, 0, 0, 1, 2, 3, 'y', 0, 'z', 0, 9});
  EXPECT_EQ(w.Bytes(), expected);

  ByteReader r(w.Bytes());
  Values v;
  ASSERT_TRUE(ReadAll(r, v));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(v.a, 7);
  EXPECT_EQ(v.b, 0xBEEF);
  EXPECT_EQ(v.c, 0xDEADBEEFu);
  EXPECT_EQ(v.d, -5);
  EXPECT_EQ(v.e, 0x0102030405060708ull);
  EXPECT_EQ(v.f, 1.5);
  EXPECT_EQ(v.t8, u"ab");
  EXPECT_EQ(v.t16, u"\u00e9");
  EXPECT_EQ(v.t32, u"\\Temp\\x");
  EXPECT_EQ(std::vector<uint8_t>(v.bytes.begin(), v.bytes.end()), Bytes({1, 2, 3}));
  // 58 is 27 bytes of fixed-size values, plus 5 for Text8, 4 for Text16, 18 for Text32 and the
  // 4-byte count.
  EXPECT_EQ(v.bytes.data(), w.Bytes().data() + 58) << "a byte string is seen where it lies";
  EXPECT_EQ(v.units, u"yz");
  EXPECT_EQ(v.raw[0], 9);

  // Cut anywhere, the same reads fail somewhere and never read beyond.
  for (size_t cut = 0; cut < expected.size(); ++cut) {
    // Every cut drops at least the last byte, so some read must fail; a position at or below the
    // cut shows no read went past the bytes it was given.
    ByteReader s(std::span<const uint8_t>(expected.data(), cut));
    Values cutValues;
    EXPECT_FALSE(ReadAll(s, cutValues)) << cut;
    EXPECT_LE(s.Position(), cut);
  }
}

// Each count overflows either the bytes present or the limit. The refusal leaves the text
// untouched and the position at 0, so even the count prefix is not consumed. "A huge count" has a
// limit of 0xFFFFFFFF, so only the bytes present can refuse it.
TEST(ByteCodec, CountedValuesOverTheirBoundsAreRefusedAndLeaveThePosition) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int kind;  // 8, 16, 32: a text of that count; 0: a byte string
    uint32_t limit;
  };
  const Case cases[] = {
      {"u8 count beyond the bytes", Bytes({3, 'a', 0}), 8, 0},
      {"u16 count beyond the bytes", Bytes({2, 0, 'a', 0, 'b'}), 16, 0},
      {"u32 count beyond the bytes", Bytes({5, 0, 0, 0, 'a', 0}), 32, 100},
      {"u32 count beyond the limit", Bytes({2, 0, 0, 0, 'a', 0, 'b', 0}), 32, 1},
      {"a huge count", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), 32, 0xFFFFFFFFu},
      {"bytes beyond the range", Bytes({9, 0, 0, 0, 1, 2, 3}), 0, 100},
      {"bytes beyond the limit", Bytes({3, 0, 0, 0, 1, 2, 3}), 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteReader r(c.bytes);
    std::u16string text = u"kept";
    std::span<const uint8_t> bytes;
    // Dispatches on kind; for a byte string the text stays "kept" because it is never passed.
    const bool ok = c.kind == 8    ? r.GetText8(text)
                    : c.kind == 16 ? r.GetText16(text)
                    : c.kind == 32 ? r.GetText32(text, c.limit)
                                   : r.GetBytes32(bytes, c.limit);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, u"kept");
    EXPECT_EQ(r.Position(), 0u);
  }
  ByteWriter w;
  // 256 units do not fit a one-byte count (at most 255), and 65536 do not fit a two-byte count (at
  // most 65535).
  EXPECT_FALSE(w.PutText8(std::u16string(256, u'x')));
  EXPECT_FALSE(w.PutText16(std::u16string(65536, u'x')));
  EXPECT_EQ(w.Size(), 0u) << "a text the count cannot say writes nothing";
}

TEST(ByteCodec, StringValuesEndAtTheirFirstZeroUnit) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {Bytes({'a', 0, 'b', 0, 0, 0}), u"ab"},
      {Bytes({'a', 0, 0, 0, 'b', 0, 0, 0}), u"a"},  // the first string of a multi-string
      {Bytes({'a', 0, 0xAC, 0x20}), u"a\u20ac"},     // no terminator: every unit
      {Bytes({'a', 0, 'b'}), u"a"},                  // an odd last byte is no unit
      {{}, u""},
  };
  // Bytes 0xAC 0x20 form the unit U+20AC. Without a zero unit every whole unit is taken, and an
  // odd last byte is dropped.
  for (const Case& c : cases) EXPECT_EQ(UnitsUntilZero(c.bytes), c.text);
  EXPECT_EQ(TerminatedUnits(u"a\u20ac"), Bytes({'a', 0, 0xAC, 0x20, 0, 0}));
  EXPECT_EQ(TerminatedUnits(u""), Bytes({0, 0}));
  const uint8_t big[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(LoadU32BigEndian(big), 0x12345678u);
  // The same four bytes read little-endian give the reversed value.
  EXPECT_EQ(LoadU32(big), 0x78563412u);
  uint8_t stored[4];
  StoreU32BigEndian(stored, 0x12345678u);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + 4), std::vector<uint8_t>(big, big + 4));
  const uint8_t big64[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01};
  EXPECT_EQ(LoadU64BigEndian(big64), 0xFFFFFFFF80000001ull);
}

}  // namespace
}  // namespace platform
