// The link's wire format: every operation's request and reply round-trip
// through the one table, a body that is cut, lengthened or over a field's
// limit is refused, and frames are read within their limits of size and time.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "platform/error.h"
#include "platform/link_protocol.h"

using namespace platform;
using namespace platform::link;

namespace {

const uint8_t kSome[] = {1, 2, 3, 4, 5};
const ByteSpan kBytes(kSome);

// One request of every operation, with a reply of its kind.
template <class Request>
struct Sample {
  Request request;
  typename Request::Reply reply;
};

auto AllSamples() {
  return std::make_tuple(
      Sample<HelloRequest>{{kMagic, kProtocolVersion, RoleWatch}, {u"Tester", 0x1234, kProtocolVersion}},
      Sample<CreateFileRequest>{{u"\\Temp\\x.bin", 1, 2, 3, 4}, {}},
      Sample<ReadFileRequest>{{7, 4096}, {kBytes}},
      Sample<WriteFileRequest>{{7, kBytes}, {5}},
      Sample<SetFilePointerRequest>{{7, -5, 1, 2, 1}, {-1}},
      Sample<GetFileSizeRequest>{{7}, {3}},
      Sample<CloseHandleRequest>{{7}, {}},
      Sample<FindFirstFileRequest>{{u"\\Temp\\*"}, {0x20, 1, 2, 3, 0, 5, 0, u"x.bin"}},
      Sample<FindNextFileRequest>{{8}, {0x10, 4, 5, 6, 0, 0, 0, u"dir"}},
      Sample<FindCloseRequest>{{8}, {}},
      Sample<DeleteFileRequest>{{u"\\a"}, {}},
      Sample<CreateDirectoryRequest>{{u"\\b"}, {}},
      Sample<RemoveDirectoryRequest>{{u"\\c"}, {}},
      Sample<MoveFileRequest>{{u"\\a", u"\\b"}, {}},
      Sample<RegOpenKeyRequest>{{kRootCurrentUser, u"Software", 0x20019}, {9}},
      Sample<RegCreateKeyRequest>{{9, u"Sub", 0xF003F}, {10, 1}},
      Sample<RegCloseKeyRequest>{{10}, {}},
      Sample<RegQueryInfoKeyRequest>{{9}, {1, 2, 3, 4, 5, 6}},
      Sample<RegQueryValueRequest>{{9, u"Name", 256}, {1, 5, kBytes}},
      Sample<RegSetValueRequest>{{9, u"Name", 3, kBytes}, {}},
      Sample<RegDeleteValueRequest>{{9, u"Name"}, {}},
      Sample<RegDeleteKeyRequest>{{9, u"Sub"}, {}},
      Sample<RegEnumKeyRequest>{{9, 0}, {u"Sub"}},
      Sample<RegEnumValueRequest>{{9, 1, kCapacitySizeOnly}, {u"Name", {4, 4, {}}}},
      Sample<GetSystemInfoRequest>{{}, {5, 4096, 1, 2, 3, 4, 5, 6, 7, 8}},
      Sample<GetVersionRequest>{{}, {4, 20, 1081, 3, u"SP"}},
      Sample<GlobalMemoryStatusRequest>{{}, {50, 1, 2, 3, 4, 5, 6}},
      Sample<InvokeRequest>{{u"kvremotetest", u"Reverse", kBytes, 1, 200000}, {kBytes, 1, kBytes}},
      Sample<AcquireMutexRequest>{{u"ZVMailboxWriter", 500}, {}},
      Sample<ReleaseMutexRequest>{{11}, {}});
}

// A message's body as one run of bytes (the tail joined to the head).
std::vector<uint8_t> Body(const Encoded& e) {
  std::vector<uint8_t> body = e.head.Bytes();
  body.insert(body.end(), e.tail.begin(), e.tail.end());
  return body;
}

template <class Request>
bool DecodeRequestBody(const std::vector<uint8_t>& body, Request& request) {
  ByteReader in(body);
  uint16_t code = 0;
  return in.GetU16(code) && code == static_cast<uint16_t>(Request::kOp) && DecodeArguments(in, request);
}

// Encodes a sample, decodes it again to the same bytes, and checks that every
// cut of the body and a body with one byte more are refused.
template <class Request>
void CheckSample(const Sample<Request>& sample) {
  SCOPED_TRACE(static_cast<int>(Request::kOp));
  Encoded request;
  ASSERT_TRUE(EncodeRequest(sample.request, request));
  const std::vector<uint8_t> body = Body(request);
  Request decoded;
  ASSERT_TRUE(DecodeRequestBody(body, decoded));
  Encoded again;
  ASSERT_TRUE(EncodeRequest(decoded, again));
  EXPECT_EQ(Body(again), body);

  Encoded reply;
  ASSERT_TRUE(EncodeReply(Status{-3, 87}, sample.reply, reply));
  const std::vector<uint8_t> replyBody = Body(reply);
  Status status;
  typename Request::Reply data;
  ByteReader in(replyBody);
  ASSERT_TRUE(DecodeReply(in, status, data));
  EXPECT_EQ(status.result, -3);
  EXPECT_EQ(status.lastError, 87u);
  Encoded replyAgain;
  ASSERT_TRUE(EncodeReply(status, data, replyAgain));
  EXPECT_EQ(Body(replyAgain), replyBody);

  for (size_t cut = 0; cut < body.size(); ++cut) {
    Request partial;
    EXPECT_FALSE(DecodeRequestBody(std::vector<uint8_t>(body.begin(), body.begin() + cut), partial)) << cut;
  }
  for (size_t cut = 0; cut < replyBody.size(); ++cut) {
    ByteReader cutReply(std::span<const uint8_t>(replyBody.data(), cut));
    EXPECT_FALSE(DecodeReply(cutReply, status, data)) << cut;
  }
  std::vector<uint8_t> longer = body;
  longer.push_back(0);
  EXPECT_FALSE(DecodeRequestBody(longer, decoded)) << "bytes after the fields";
  longer = replyBody;
  longer.push_back(0);
  ByteReader longerReply(longer);
  EXPECT_FALSE(DecodeReply(longerReply, status, data)) << "bytes after the fields";
}

}  // namespace

TEST(LinkProtocol, EveryOperationRoundTripsAndACutOrLongerBodyIsRefused) {
  std::apply([](const auto&... sample) { (CheckSample(sample), ...); }, AllSamples());
  // The samples are every operation there is, each under its own code.
  int operations = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    operations += ForOperation(static_cast<uint16_t>(code), [code](auto request) {
      EXPECT_EQ(static_cast<uint32_t>(decltype(request)::kOp), code);
      return true;
    });
  }
  EXPECT_EQ(operations, static_cast<int>(std::tuple_size_v<decltype(AllSamples())>));

  // The last byte string of a message leaves from where it lies.
  Encoded write;
  ASSERT_TRUE(EncodeRequest(WriteFileRequest{7, kBytes}, write));
  EXPECT_EQ(write.tail.data(), kSome);
  EXPECT_EQ(write.head.Size(), 2u + 4u + 4u);
  Encoded invoke;
  ASSERT_TRUE(EncodeRequest(InvokeRequest{u"a", u"b", kBytes, 1}, invoke));
  EXPECT_TRUE(invoke.tail.empty()) << "a byte string followed by a field is copied";
}

// Every operation is named for a person in the lines a person reads ("writing
// a file on the handheld"), never by its name in the protocol.
TEST(LinkProtocol, EveryOperationHasWordsForAPerson) {
  int named = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const std::string name = OperationName(static_cast<uint16_t>(code));
    const std::string words = OperationWords(static_cast<uint16_t>(code));
    if (name.empty()) {
      EXPECT_EQ(words, "a call to the handheld") << code;
      continue;
    }
    ++named;
    EXPECT_NE(words, "a call to the handheld") << name;
    EXPECT_NE(words.find("handheld"), std::string::npos) << name;
    EXPECT_EQ(words.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(named, static_cast<int>(std::tuple_size_v<decltype(AllSamples())>));
  EXPECT_STREQ(OperationWords(static_cast<uint16_t>(Op::WriteFile)), "writing a file on the handheld");
}

TEST(LinkProtocol, TextsWithZerosOrOverTheirFieldsLimitAreRefusedOnBothSides) {
  // The writer refuses what the reader would refuse, so a caller's mistake
  // never reaches the peer as a malformed frame.
  Encoded out;
  EXPECT_FALSE(EncodeRequest(InvokeRequest{std::u16string(kMaxLibraryStem + 1, u'a'), u"f", {}, 0}, out));
  std::vector<uint8_t> big(kMaxIoChunk + 1);
  Encoded tooBig;
  EXPECT_FALSE(EncodeRequest(WriteFileRequest{1, big}, tooBig));

  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  };
  const Case cases[] = {
      {"a zero unit inside a path", {19, 0, 2, 0, 0, 0, 'a', 0, 0, 0}},
      {"a stem over its limit", {60, 0, 65, 0, 0, 0}},
      {"a count beyond the body", {19, 0, 5, 0, 0, 0, 'a', 0}},
      {"a write over the chunk", {12, 0, 1, 0, 0, 0, 1, 0, 0x40, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteReader in(c.body);
    uint16_t code = 0;
    ASSERT_TRUE(in.GetU16(code));
    bool ok = false;
    if (code == 19) {
      DeleteFileRequest r;
      ok = DecodeArguments(in, r);
    } else if (code == 60) {
      InvokeRequest r;
      ok = DecodeArguments(in, r);
    } else {
      WriteFileRequest r;
      ok = DecodeArguments(in, r);
    }
    EXPECT_FALSE(ok);
  }
}

TEST(LinkProtocol, AFrameIsReadWithinItsSizeAndTimeAndItsMemoryFollowsTheBytes) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::vector<uint8_t> body;

  // An announced length over the limit is refused before a byte of the body.
  const uint8_t huge[4] = {0x00, 0x00, 0x00, 0x10};  // 256 MiB
  ASSERT_EQ(write(fds[0], huge, 4), 4);
  EXPECT_EQ(ReadFrame(fds[1], body), FrameStatus::TooLarge);
  EXPECT_TRUE(body.empty());

  // Nothing begins within the wait.
  EXPECT_EQ(ReadFrame(fds[1], body, kMaxFrame, FrameWait{50, -1}), FrameStatus::TimedOut);

  // A frame that announces the largest body and sends two bytes: it times
  // out whole, and what was held for it follows the two bytes, not the 16 MiB.
  const uint8_t stalled[6] = {0x00, 0x00, 0x00, 0x01, 'a', 'b'};
  ASSERT_EQ(write(fds[0], stalled, 6), 6);
  body.shrink_to_fit();
  std::vector<uint8_t> watched;
  EXPECT_EQ(ReadFrame(fds[1], watched, kMaxFrame, FrameWait{-1, 100}), FrameStatus::TimedOut);
  EXPECT_LE(watched.capacity(), 64u * 1024u);
  close(fds[0]);
  close(fds[1]);

  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // A whole frame larger than the socket's buffer arrives while it is read;
  // the tail leaves from where it lies.
  std::vector<uint8_t> tail(3 * 1024 * 1024 + 1);
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  const uint8_t head[] = {12, 0, 7, 0, 0, 0};
  std::thread reader([&] { EXPECT_EQ(ReadFrame(fds[1], body), FrameStatus::Ok); });
  EXPECT_TRUE(WriteFrame(fds[0], head, tail));
  reader.join();
  std::vector<uint8_t> expected(head, head + sizeof(head));
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(body, expected);

  // Head and tail together over the limit: nothing goes out.
  std::vector<uint8_t> over(kMaxFrame - 5);
  EXPECT_FALSE(WriteFrame(fds[0], head, over));
  // A peer that takes nothing: the writer gives up after its stall time.
  EXPECT_FALSE(WriteFrame(fds[0], head, tail, 100));

  // A frame cut short by a close.
  close(fds[0]);
  EXPECT_NE(ReadFrame(fds[1], body), FrameStatus::Ok);
  EXPECT_EQ(ReadFrame(fds[1], body), FrameStatus::Closed);
  close(fds[1]);
}
