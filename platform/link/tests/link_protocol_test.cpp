// The frame codec: values round-trip, and every read of a short, over-long or
// malformed body fails without reading past it.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/link_protocol.h"

using namespace platform::link;

TEST(LinkProtocol, ValuesRoundTripAndEveryCutBodyFails) {
  FrameWriter w;
  w.U8(7).U16(0xBEEF).U32(0xDEADBEEF).I32(-5).U64(0x0102030405060708ull).Text(u"\\Temp\\x\u00e9").Bytes("abc", 3);
  const std::vector<uint8_t> body = w.Body();

  FrameReader r(body);
  uint8_t a;
  uint16_t b;
  uint32_t c;
  int32_t d;
  uint64_t e;
  std::u16string text;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(r.U8(a) && r.U16(b) && r.U32(c) && r.I32(d) && r.U64(e) && r.Text(text) && r.Bytes(bytes, 16));
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0xBEEF);
  EXPECT_EQ(c, 0xDEADBEEFu);
  EXPECT_EQ(d, -5);
  EXPECT_EQ(e, 0x0102030405060708ull);
  EXPECT_EQ(text, u"\\Temp\\x\u00e9");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");

  // Cut anywhere, the same reads fail somewhere and never read beyond.
  for (size_t cut = 0; cut < body.size(); ++cut) {
    FrameReader s(body.data(), cut);
    const bool all = s.U8(a) && s.U16(b) && s.U32(c) && s.I32(d) && s.U64(e) && s.Text(text) && s.Bytes(bytes, 16);
    EXPECT_FALSE(all) << cut;
  }
}

TEST(LinkProtocol, TextsAndByteStringsOverTheirLimitsOrWithZerosAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    bool isText;
    uint32_t limit;
  };
  const Case cases[] = {
      {"count beyond the body", {5, 0, 0, 0, 'a', 0}, true, 100},
      {"count beyond the limit", {2, 0, 0, 0, 'a', 0, 'b', 0}, true, 1},
      {"zero unit inside", {2, 0, 0, 0, 'a', 0, 0, 0}, true, 100},
      {"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, true, 0xFFFFFFFFu},
      {"bytes beyond the body", {9, 0, 0, 0, 1, 2, 3}, false, 100},
      {"bytes beyond the limit", {3, 0, 0, 0, 1, 2, 3}, false, 2},
  };
  for (const Case& c : cases) {
    FrameReader r(c.body);
    std::u16string text = u"kept";
    std::vector<uint8_t> bytes = {9};
    const bool ok = c.isText ? r.Text(text, c.limit) : r.Bytes(bytes, c.limit);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(text, u"kept") << c.what;
    // A failed read leaves the position, so the count can be read again.
    uint32_t count = 0;
    EXPECT_TRUE(r.U32(count)) << c.what;
  }
}

TEST(LinkProtocol, ReadFrameRefusesAnOversizedLengthBeforeReadingTheBody) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const uint8_t header[4] = {0x00, 0x00, 0x00, 0x10};  // 256 MiB announced
  ASSERT_EQ(write(fds[0], header, 4), 4);
  std::vector<uint8_t> body;
  EXPECT_EQ(ReadFrame(fds[1], body), FrameStatus::TooLarge);
  EXPECT_TRUE(body.empty());

  FrameWriter w;
  w.U32(42);
  ASSERT_TRUE(WriteFrame(fds[0], w.Body()));
  ASSERT_EQ(ReadFrame(fds[1], body), FrameStatus::Ok);
  EXPECT_EQ(body, w.Body());

  const uint8_t partial[6] = {8, 0, 0, 0, 1, 2};  // promises 8, sends 2, then closes
  ASSERT_EQ(write(fds[0], partial, 6), 6);
  close(fds[0]);
  EXPECT_EQ(ReadFrame(fds[1], body), FrameStatus::IoError);
  EXPECT_EQ(ReadFrame(fds[1], body), FrameStatus::Closed);
  close(fds[1]);
}

TEST(LinkProtocol, AFrameWithATailArrivesAsOneBodyAndAnOversizedOneIsNotSent) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  FrameWriter head;
  head.U16(12).U32(7).U32(3 * 1024 * 1024 + 1);
  std::vector<uint8_t> tail(3 * 1024 * 1024 + 1);
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  // Larger than the socket's buffer: sent in many partial sends while read.
  std::vector<uint8_t> body;
  std::thread reader([&] { EXPECT_EQ(ReadFrame(fds[1], body), FrameStatus::Ok); });
  EXPECT_TRUE(WriteFrame(fds[0], head.Body(), tail.data(), static_cast<uint32_t>(tail.size())));
  reader.join();
  std::vector<uint8_t> expected = head.Body();
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(body, expected);

  // Head and tail together over the limit: nothing goes out.
  EXPECT_FALSE(WriteFrame(fds[0], head.Body(), tail.data(), kMaxFrame - 9));
  ASSERT_TRUE(WriteFrame(fds[0], head.Body(), nullptr, 0));
  ASSERT_EQ(ReadFrame(fds[1], body), FrameStatus::Ok);
  EXPECT_EQ(body, head.Body());
  close(fds[0]);
  close(fds[1]);
}
