// devicehost as the desktop meets it: a real server process, reached through
// our rapi library loaded from the desktop's system folder, and through raw
// sockets where the test plays a misbehaving peer.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "device_fixture.h"
#include "platform/error.h"
#include "platform/link_protocol.h"
#include "platform/module.h"
#include "platform/rapi.h"
#include "platform/testing/programs.h"

using namespace platform;
using platform::link::FrameReader;
using platform::link::FrameWriter;

namespace {

class DeviceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machines.CreateDevice({"--name", "Tester", "--callable", "kvremotetest", "--callable", "ghost",
                                       "--install", machines.Bin("kvremotetest.so")}));
  }
  void TearDown() override {
    if (rapi != nullptr) {
      reinterpret_cast<PFN_CeRapiUninit>(GetProcAddress(rapi, "CeRapiUninit"))();
      FreeLibrary(rapi);
    }
  }

  // Docks, binds rapi from the desktop's system folder and connects.
  void Connect(const std::vector<std::string>& serveOptions = {}) {
    ASSERT_TRUE(machines.Dock(serveOptions));
    rapi = LoadLibrary(std::string("C:\\Windows\\System32\\rapi.dll"));
    ASSERT_NE(rapi, nullptr) << GetModuleErrorDetail();
    invoke = reinterpret_cast<PFN_CeRapiInvoke>(GetProcAddress(rapi, "CeRapiInvoke"));
    lastError = reinterpret_cast<PFN_CeGetLastError>(GetProcAddress(rapi, "CeGetLastError"));
    RAPIINIT init;
    init.cbSize = sizeof(init);
    ASSERT_EQ(reinterpret_cast<PFN_CeRapiInitEx>(GetProcAddress(rapi, "CeRapiInitEx"))(&init), S_OK);
    pollfd p{static_cast<int>(reinterpret_cast<intptr_t>(init.heRapiInit)), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    ASSERT_EQ(init.hrRapiInit, S_OK);
  }

  template <typename F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(rapi, name));
  }

  DockedMachines machines;
  HMODULE rapi = nullptr;
  PFN_CeRapiInvoke invoke = nullptr;
  PFN_CeGetLastError lastError = nullptr;
};

// A raw connection that has said Hello.
int RawConnection(const std::string& home) {
  const std::string path = home + "/run/docking.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
  FrameWriter hello;
  hello.U16(static_cast<uint16_t>(link::Op::Hello)).U32(link::kMagic).U32(link::kProtocolVersion).U32(link::RoleCalls);
  std::vector<uint8_t> body;
  if (!link::WriteFrame(fd, hello.Body()) || link::ReadFrame(fd, body) != link::FrameStatus::Ok) return -1;
  return fd;
}

}  // namespace

TEST_F(DeviceHostTest, InvokesInBlockAndStreamModeAndRefusesWhatIsNotCallable) {
  Connect();
  BYTE input[] = {1, 2, 3, 4, 5};
  DWORD outputSize = 0;
  BYTE* output = nullptr;
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 5, input, &outputSize, &output, nullptr, 0), 5);
  ASSERT_EQ(outputSize, 5u);
  EXPECT_EQ(std::vector<BYTE>(output, output + 5), (std::vector<BYTE>{5, 4, 3, 2, 1}));
  std::free(output);

  IRAPIStream* stream = nullptr;
  EXPECT_EQ(invoke(u"kvremotetest", u"EchoTwice", 3, input, nullptr, nullptr, &stream, 0), 0);
  ASSERT_NE(stream, nullptr);
  uint32_t count = 0;
  ULONG read = 0;
  ASSERT_EQ(stream->Read(&count, 4, &read), S_OK);
  ASSERT_EQ(read, 4u);
  ASSERT_EQ(count, 6u);
  BYTE payload[16] = {};
  ASSERT_EQ(stream->Read(payload, sizeof(payload), &read), S_OK);
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(std::vector<BYTE>(payload, payload + 6), (std::vector<BYTE>{1, 2, 3, 1, 2, 3}));
  stream->Release();

  // The export's last error is the one its caller reads, and reaches the desktop.
  EXPECT_EQ(invoke(u"kvremotetest", u"FailWithDiskFull", 0, nullptr, nullptr, nullptr, nullptr, 0), E_FAIL);
  EXPECT_EQ(lastError(), ERROR_DISK_FULL);

  struct Case {
    const char16_t* library;
    const char16_t* function;
    DWORD error;
  };
  const Case refused[] = {
      {u"kvremotetest", u"NoSuchExport", ERROR_PROC_NOT_FOUND},
      {u"kvremotetest", u"../x", ERROR_PROC_NOT_FOUND},
      {u"unregistered", u"Reverse", ERROR_ACCESS_DENIED},
      {u"..\\Windows\\kvremotetest", u"Reverse", ERROR_INVALID_NAME},
      {u"/tmp/kvremotetest", u"Reverse", ERROR_INVALID_NAME},
      {u"ghost", u"Reverse", ERROR_MOD_NOT_FOUND},  // registered, but no file
  };
  for (const Case& c : refused) {
    stream = reinterpret_cast<IRAPIStream*>(1);
    EXPECT_EQ(invoke(c.library, c.function, 5, input, nullptr, nullptr, &stream, 0), HResultFromWin32(c.error));
    EXPECT_EQ(lastError(), c.error);
    EXPECT_EQ(stream, nullptr) << "no stream when the export never ran";
  }
}

TEST_F(DeviceHostTest, ALibraryThatCrashesOrHangsFailsItsCallAndTheServerStaysUp) {
  // Long enough for a crashing child to be reported as a crash even on a busy
  // machine, short for the hang. A sanitizer build takes half a second to start
  // a child and writes its report before the child ends: it needs far longer.
  Connect({"--invoke-timeout", platform::testing::kAddressSanitizer ? "10000" : "1500"});
  BYTE input[] = {9, 8};
  EXPECT_EQ(invoke(u"kvremotetest", u"Crash", 0, nullptr, nullptr, nullptr, nullptr, 0), E_UNEXPECTED);
  EXPECT_EQ(invoke(u"kvremotetest", u"Hang", 0, nullptr, nullptr, nullptr, nullptr, 0),
            HResultFromWin32(ERROR_TIMEOUT));
  EXPECT_EQ(lastError(), ERROR_TIMEOUT);
  EXPECT_TRUE(machines.IsDocked());
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 2, input, nullptr, nullptr, nullptr, 0), 2);
}

TEST_F(DeviceHostTest, MalformedOrOversizedFramesEndOnlyTheirConnection) {
  Connect();
  std::vector<std::vector<uint8_t>> bad = {
      {0xFF, 0xFF, 0xFF, 0x7F},                     // a length far over the limit
      {2, 0, 0, 0, 0x34, 0x12},                     // an unknown operation
      {6, 0, 0, 0, 19, 0, 0xFF, 0xFF, 0xFF, 0x7F},  // DeleteFile with a text count beyond the frame
      {10, 0, 0, 0, 19, 0, 1, 0, 0, 0, 'a', 0},     // a frame cut short
  };
  for (const auto& frame : bad) {
    const int fd = RawConnection(machines.home());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    if (frame.size() == 12) shutdown(fd, SHUT_WR);  // the promised bytes never come
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the server closes the connection";
    close(fd);
  }
  // A peer that does not greet is closed at once.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (machines.home() + "/run/docking.sock").c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const uint8_t junk[] = {4, 0, 0, 0, 'G', 'E', 'T', ' '};
  send(fd, junk, sizeof(junk), MSG_NOSIGNAL);
  char byte;
  EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
  close(fd);

  EXPECT_TRUE(machines.IsDocked());
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(DeviceHostTest, HandlesBelongToTheConnectionThatOpenedThem) {
  Connect();
  WriteHostFile(machines.DeviceHostPath("Temp/secret.txt"), "mine");
  const int other = RawConnection(machines.home());
  ASSERT_GE(other, 0);
  FrameWriter open;
  open.U16(static_cast<uint16_t>(link::Op::CreateFile)).Text(u"\\Temp\\secret.txt").U32(GENERIC_READ).U32(0)
      .U32(OPEN_EXISTING).U32(0);
  std::vector<uint8_t> body;
  ASSERT_TRUE(link::WriteFrame(other, open.Body()));
  ASSERT_EQ(link::ReadFrame(other, body), link::FrameStatus::Ok);
  FrameReader r(body);
  int32_t handle = 0;
  ASSERT_TRUE(r.I32(handle));
  ASSERT_GT(handle, 0);

  // The same number means nothing on this process's connection.
  char buffer[8];
  DWORD read = 0;
  EXPECT_FALSE(Entry<PFN_CeReadFile>("CeReadFile")(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)), buffer,
                                                   sizeof(buffer), &read, nullptr));
  EXPECT_EQ(lastError(), ERROR_INVALID_HANDLE);
  close(other);
}

// A docked peer reaches the handheld's files only: a link placed in the
// handheld's root that leads out of it is refused with access denied, for
// reading and for planting files; a link that stays inside works; a name with
// a lone surrogate is refused as an invalid name.
TEST_F(DeviceHostTest, APeerCannotFollowALinkOutOfTheHandheldRoot) {
  const std::string outside = machines.root() + "/outside";
  WriteHostFile(outside + "/secret.txt", "secret");
  WriteHostFile(machines.DeviceHostPath("Temp/kept.txt"), "kept");
  ASSERT_EQ(symlink(outside.c_str(), machines.DeviceHostPath("escape").c_str()), 0);
  ASSERT_EQ(symlink("Temp", machines.DeviceHostPath("inside").c_str()), 0);
  Connect();
  const auto createFile = Entry<PFN_CeCreateFile>("CeCreateFile");
  const auto closeHandle = Entry<PFN_CeCloseHandle>("CeCloseHandle");
  const struct {
    const char16_t* path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  } kCases[] = {
      {u"\\escape\\secret.txt", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\escape\\planted.txt", GENERIC_WRITE, CREATE_NEW, ERROR_ACCESS_DENIED},
      {u"\\Temp\\a\xD800.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {u"\\inside\\kept.txt", GENERIC_READ, OPEN_EXISTING, ERROR_SUCCESS},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    const HANDLE file = createFile(c.path, c.access, 0, nullptr, c.disposition, 0, nullptr);
    if (c.error == ERROR_SUCCESS) {
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      char buffer[8];
      DWORD read = 0;
      EXPECT_TRUE(Entry<PFN_CeReadFile>("CeReadFile")(file, buffer, sizeof(buffer), &read, nullptr));
      EXPECT_EQ(std::string(buffer, read), "kept");
      closeHandle(file);
    } else {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(lastError(), c.error);
    }
  }
  EXPECT_FALSE(Entry<PFN_CeCreateDirectory>("CeCreateDirectory")(u"\\escape\\made", nullptr));
  EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Entry<PFN_CeDeleteFile>("CeDeleteFile")(u"\\escape\\secret.txt"));
  EXPECT_EQ(lastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadHostFile(outside + "/secret.txt"), "secret");
  EXPECT_FALSE(HostFileExists(outside + "/planted.txt"));
  EXPECT_FALSE(HostFileExists(outside + "/made"));
}

TEST_F(DeviceHostTest, SystemFactsAreTheOnesTheHandheldWasCreatedWith) {
  machines.Kill();
  DockedMachines other;
  ASSERT_TRUE(other.CreateDevice({"--os", "5.1.1700", "--memory-total", "65536", "--memory-free", "32256"}));
  ASSERT_TRUE(other.Dock());
  HMODULE library = LoadLibrary(std::string("C:\\Windows\\System32\\rapi.dll"));
  ASSERT_NE(library, nullptr);
  RAPIINIT init;
  init.cbSize = sizeof(init);
  ASSERT_EQ(reinterpret_cast<PFN_CeRapiInitEx>(GetProcAddress(library, "CeRapiInitEx"))(&init), S_OK);
  pollfd p{static_cast<int>(reinterpret_cast<intptr_t>(init.heRapiInit)), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  CEOSVERSIONINFO version;
  ASSERT_TRUE(reinterpret_cast<PFN_CeGetVersionEx>(GetProcAddress(library, "CeGetVersionEx"))(&version));
  EXPECT_EQ(version.dwMajorVersion, 5u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  EXPECT_EQ(version.dwBuildNumber, 1700u);
  MEMORYSTATUS memory;
  reinterpret_cast<PFN_CeGlobalMemoryStatus>(GetProcAddress(library, "CeGlobalMemoryStatus"))(&memory);
  EXPECT_EQ(memory.dwTotalPhys, 65536u * 1024u);
  EXPECT_EQ(memory.dwAvailPhys / 1024, 32256u);
  // An entry the handheld does not offer.
  EXPECT_FALSE(reinterpret_cast<PFN_CeCheckPassword>(GetProcAddress(library, "CeCheckPassword"))(u"x"));
  EXPECT_EQ(reinterpret_cast<PFN_CeGetLastError>(GetProcAddress(library, "CeGetLastError"))(), ERROR_NOT_SUPPORTED);
  reinterpret_cast<PFN_CeRapiUninit>(GetProcAddress(library, "CeRapiUninit"))();
  FreeLibrary(library);
}

TEST(RapiClientTest, AReadReplyOfTheWrongShapeFailsWithoutOverrunAndTheLinkStaysInStep) {
  // A handheld of our own on the docking socket that answers reads wrongly.
  DockedMachines machines;
  const std::string path = machines.home() + "/run/docking.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  struct Answer {
    const char* what;
    uint32_t count;         // the byte string's count
    std::string bytes;      // what follows it in the frame
  };
  const Answer answers[] = {
      {"more bytes than asked for", 9, "123456789"},
      {"bytes after the string", 2, "ab" "cd"},
      {"a count beyond the frame", 5, "ab"},
      {"a good answer", 3, "xyz"},
  };
  std::thread server([&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<uint8_t> body;
    ASSERT_EQ(link::ReadFrame(fd, body), link::FrameStatus::Ok);  // Hello
    FrameWriter greeting;
    greeting.I32(0).U32(0).Text(u"Fake").U32(1);
    link::WriteFrame(fd, greeting.Body());
    for (const Answer& a : answers) {
      if (link::ReadFrame(fd, body) != link::FrameStatus::Ok) break;
      FrameWriter reply;
      reply.I32(1).U32(0).U32(a.count);
      link::WriteFrame(fd, reply.Body(), a.bytes.data(), static_cast<uint32_t>(a.bytes.size()));
    }
    close(fd);
  });

  HMODULE rapi = LoadLibrary(std::string("C:\\Windows\\System32\\rapi.dll"));
  ASSERT_NE(rapi, nullptr) << GetModuleErrorDetail();
  RAPIINIT init;
  init.cbSize = sizeof(init);
  ASSERT_EQ(reinterpret_cast<PFN_CeRapiInitEx>(GetProcAddress(rapi, "CeRapiInitEx"))(&init), S_OK);
  pollfd p{static_cast<int>(reinterpret_cast<intptr_t>(init.heRapiInit)), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  auto readFile = reinterpret_cast<PFN_CeReadFile>(GetProcAddress(rapi, "CeReadFile"));
  auto lastError = reinterpret_cast<PFN_CeGetLastError>(GetProcAddress(rapi, "CeGetLastError"));
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    DWORD read = 99;
    const bool good = a.count == a.bytes.size() && a.count <= 4;
    EXPECT_EQ(readFile(reinterpret_cast<HANDLE>(5), buffer, 4, &read, nullptr), good ? TRUE : FALSE);
    EXPECT_EQ(std::string(buffer + 4, 4), "####") << "nothing lands past what was asked for";
    if (good) {
      EXPECT_EQ(read, 3u);
      EXPECT_EQ(std::string(buffer, 3), "xyz");
    } else {
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(lastError(), ERROR_INVALID_DATA);
    }
  }
  reinterpret_cast<PFN_CeRapiUninit>(GetProcAddress(rapi, "CeRapiUninit"))();
  server.join();
  FreeLibrary(rapi);
  close(listener);
}
