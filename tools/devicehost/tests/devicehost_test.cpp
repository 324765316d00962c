// devicehost as the desktop meets it: a real server process, reached through
// our rapi library loaded from the desktop's system folder, and through raw
// sockets where the test plays a misbehaving peer.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "device_fixture.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/link_protocol.h"
#include "platform/module.h"
#include "platform/rapi.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

using namespace platform;
using namespace platform::link;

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

// A raw socket to the docking socket; -1 when it cannot connect.
int RawSocket(const std::string& home) {
  const std::string path = home + "/run/docking.sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends a request and reads its reply within a few seconds.
template <class Request>
bool Ask(int fd, const Request& request, Status& status, typename Request::Reply& reply,
         std::vector<uint8_t>& frame) {
  Encoded encoded;
  if (!EncodeRequest(request, encoded)) return false;
  // A server that refuses the connection may answer and close before the
  // request is sent: its answer is read all the same.
  WriteFrame(fd, encoded, 5000);
  if (ReadFrame(fd, frame, kMaxFrame, FrameWait{10000, 10000}) != FrameStatus::Ok) return false;
  ByteReader in(frame);
  return DecodeReply(in, status, reply);
}

// A raw connection that has said Hello; -1 when it was not served (`error`
// then holds the handheld's refusal, or 0 when it closed without one).
int RawConnection(const std::string& home, uint32_t* error = nullptr) {
  if (error != nullptr) *error = 0;
  const int fd = RawSocket(home);
  if (fd < 0) return -1;
  Status status;
  HelloReply reply;
  std::vector<uint8_t> frame;
  if (!Ask(fd, HelloRequest{}, status, reply, frame) || status.result != 0) {
    if (error != nullptr) *error = status.lastError;
    close(fd);
    return -1;
  }
  return fd;
}

// A greeted connection once the server serves again (it may be freeing the
// places of connections that just ended); -1 when it does not within a few
// seconds.
int ConnectionWhenServed(const std::string& home) {
  int fd = RawConnection(home);
  for (int i = 0; i < 300 && fd < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd = RawConnection(home);
  }
  return fd;
}

// Whether the server closed the connection without a word (within a few
// seconds).
::testing::AssertionResult ClosedByServer(int fd, int waitMs = 10000) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, waitMs) != 1) return ::testing::AssertionFailure() << "still open after " << waitMs << " ms";
  char byte;
  const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
  if (n == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "recv gave " << n << " (" << std::strerror(errno) << ")";
}

// A figure of /proc/<pid>/status, in kB ("VmRSS", "VmSize").
long StatusKb(ProcessId pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// The entries of a folder of /proc/<pid> ("fd": open descriptors, "task":
// threads).
long ProcEntries(ProcessId pid, const char* folder) {
  std::error_code ec;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/" + folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

long OpenDescriptors(ProcessId pid) { return ProcEntries(pid, "fd"); }
long Threads(ProcessId pid) { return ProcEntries(pid, "task"); }

// User and system CPU time of a process, in clock ticks.
long CpuTicks(ProcessId pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// Sets the soft limit of a running process; `old` gets the one it had.
bool LimitOf(ProcessId pid, int resource, rlim_t value, rlimit* old = nullptr) {
  const auto which = static_cast<__rlimit_resource>(resource);
  rlimit current{};
  if (prlimit(pid, which, nullptr, &current) != 0) return false;
  if (old != nullptr) *old = current;
  const rlimit limit{value, current.rlim_max};
  return prlimit(pid, which, &limit, nullptr) == 0;
}

// Runs devicehost by argument vector and gives its exit code, standard
// output and standard error.
struct ToolRun {
  int code = -1;
  std::string out, err;
};
ToolRun RunDeviceHost(const std::string& program, const std::vector<std::string>& arguments) {
  ToolRun run;
  char outName[] = "/tmp/kvdh-out-XXXXXX", errName[] = "/tmp/kvdh-err-XXXXXX";
  const int out = mkstemp(outName), err = mkstemp(errName);
  std::vector<char*> argv;
  std::string arg0 = program;
  std::vector<std::string> args = arguments;
  argv.push_back(arg0.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadHostFile(outName);
  run.err = ReadHostFile(errName);
  close(out);
  close(err);
  unlink(outName);
  unlink(errName);
  return run;
}

}  // namespace

TEST(DeviceHostCommandLine, HelpWrongUseAndFailuresAreToldAsCommandLineToolsDo) {
  DockedMachines machines;
  const std::string program = machines.Bin("devicehost");
  const std::string device = machines.root() + "/made";
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string out;  // a text standard output holds ("" for nothing at all)
    std::string err;  // how standard error begins ("" for nothing at all)
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: devicehost create DIR", ""},
      {{"serve", "x", "--help"}, 0, "usage: devicehost create DIR", ""},
      {{}, 2, "", "devicehost: no command given\n\nusage: devicehost create DIR"},
      {{"frob"}, 2, "", "devicehost: unknown command frob\n"},
      {{"serve", device}, 2, "", "devicehost: serve needs --dock HOME\n"},
      {{"serve", device, "--dock"}, 2, "", "devicehost: --dock needs a value\n"},
      {{"serve", device, "--dock", machines.home(), "--max-connections", "0"}, 2, "",
       "devicehost: --max-connections takes a number from 1 to 4294967295, not \"0\"\n"},
      {{"create", device, "--callable", "../lib"}, 2, "", "devicehost: --callable takes a library name"},
      {{"create", device, "--colour", "red"}, 2, "", "devicehost: unknown option --colour\n"},
      {{"setup", machines.home(), "extra"}, 2, "", "devicehost: setup takes only HOME\n"},
      {{"serve", device, "--dock", machines.home(), "--invoke-timeout", "250", "--end-call", "Put-Contacts"}, 2, "",
       "devicehost: --end-call takes the name of a library's export (e.g. GetContactFile), not \"Put-Contacts\"\n"},
      {{"serve", device, "--dock", machines.home(), "--end-call", "GetContactFile"}, 2, "",
       "devicehost: --end-call names a call that --invoke-timeout ends: give --invoke-timeout MS too\n"},
      {{"serve", device, "--dock", machines.home()}, 1, "",
       "devicehost: cannot dock: " + device + " is not a handheld made by devicehost create\n"},
      {{"create", device, "--device-id", "1234abcd"}, 0, "1234ABCD\n", ""},
      {{"create", device}, 1, "", "devicehost: cannot create a handheld in " + device + ": it holds one already\n"},
      {{"clock", device, "--offset", "a minute"}, 2, "", "devicehost: --offset takes a number from -316224000"},
      {{"clock", device, "--zone"}, 2, "", "devicehost: --zone needs a value\n"},
      {{"clock", device, "--zone", "Mars/Olympus_Mons"}, 1, "",
       "devicehost: \"Mars/Olympus_Mons\" is not a time zone of the host's zone database\n"},
      {{"clock", machines.root()}, 1, "", "devicehost: " + machines.root() + " is not a machine folder"},
      {{"clock", device, "--zone", "Asia/Kolkata", "--offset", "-900"}, 0,
       "zone: Asia/Kolkata (IST, UTC+05:30)\noffset: -900 seconds\nnow: ", ""},
      {{"clock", device, "--zone", "host"}, 0, "offset: -900 seconds\n", ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line += " " + a;
    SCOPED_TRACE(line);
    const ToolRun run = RunDeviceHost(program, c.arguments);
    EXPECT_EQ(run.code, c.code);
    if (c.out.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    }
    if (c.code == 2) {
      EXPECT_NE(run.err.find("usage: devicehost"), std::string::npos) << "a wrong command line shows the usage";
    }
    if (c.code == 1) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
  }
}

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

// A handheld whose own limit ends only the calls it names (`--end-call`): a
// test of the one call the handheld ends must not have the calls before it
// ended too when the machine is busy (a read of the contacts that took
// longer than the limit failed the run before the call under test). The
// named export that never returns is ended after the limit; another that
// works longer than the limit finishes.
TEST_F(DeviceHostTest, TheHandheldsOwnLimitEndsOnlyTheCallsItNames) {
  Connect({"--invoke-timeout", "300", "--end-call", "Hang"});
  BYTE input[4];
  const uint32_t workMs = 1500;
  std::memcpy(input, &workMs, sizeof(input));
  EXPECT_EQ(invoke(u"kvremotetest", u"Work", 4, input, nullptr, nullptr, nullptr, 0), 0)
      << "a call the limit does not name was ended";
  EXPECT_EQ(invoke(u"kvremotetest", u"Hang", 0, nullptr, nullptr, nullptr, nullptr, 0),
            HResultFromWin32(ERROR_TIMEOUT));
  EXPECT_EQ(lastError(), ERROR_TIMEOUT);
  EXPECT_TRUE(machines.IsDocked());
}

// A remote call works on the handheld for the time the desktop gives it (the
// call carries it): by default the link's wait, or what the caller asks for
// the work it gives. The handheld ends a call that works longer and answers
// so (0x800705B4) with the connection kept, before the desktop's deadline
// (that time plus the link's wait), so the desktop can tell a call the
// handheld ended from a handheld that stopped answering. devicehost ended
// every call after its own 30 s, while the desktop gave 20 ms a contact: a
// docking of 10,000 new contacts failed. (The wait and the work are the rule
// under test: the link's wait is shortened to 1 s, so a call gets 1 s of work
// by default and the desktop waits 2 s; the export works 4 s, then 2.5 s.)
TEST_F(DeviceHostTest, ARemoteCallWorksOnTheHandheldForTheTimeTheDesktopGivesIt) {
  platform::testing::ScopedVariable wait(kLinkWaitVariable, "1000");
  Connect();
  const auto setWork = Entry<PFN_CeSetInvokeWork>("CeSetInvokeWork");
  const auto linkLoss = Entry<PFN_CeGetLinkLoss>("CeGetLinkLoss");
  ASSERT_NE(setWork, nullptr);
  ASSERT_NE(linkLoss, nullptr);
  const auto workFor = [](uint32_t ms, BYTE (&input)[4]) { std::memcpy(input, &ms, 4); };
  BYTE input[4];
  CE_LINK_LOSS loss;

  workFor(4000, input);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(invoke(u"kvremotetest", u"Work", 4, input, nullptr, nullptr, nullptr, 0), HResultFromWin32(ERROR_TIMEOUT));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
      << "the handheld did not end the call after the work it was given";
  EXPECT_EQ(lastError(), ERROR_TIMEOUT);
  EXPECT_EQ(linkLoss(&loss), 0u) << "the handheld ended the call: the connection stands";
  BYTE two[] = {1, 2};
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 2, two, nullptr, nullptr, nullptr, 0), 2);

  // More work than the link's wait, given by the desktop, is the call's.
  EXPECT_EQ(setWork(6000), 0u);
  workFor(2500, input);
  EXPECT_EQ(invoke(u"kvremotetest", u"Work", 4, input, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(linkLoss(&loss), 0u);
  EXPECT_EQ(setWork(0), 6000u);
}

// A handheld that never answers a remote call: the call fails as a time-out
// at the desktop's deadline (the link's wait plus the call's work) and
// closes the connection (its reply, were it to come, would be taken for the
// next call's), which the link's loss names; the next start connects anew.
TEST_F(DeviceHostTest, ARemoteCallTheHandheldNeverAnswersEndsAtTheDesktopsDeadline) {
  platform::testing::ScopedVariable wait(kLinkWaitVariable, "1000");
  Connect({"--no-reply", "Invoke"});
  const auto linkLoss = Entry<PFN_CeGetLinkLoss>("CeGetLinkLoss");
  ASSERT_NE(linkLoss, nullptr);
  CE_LINK_LOSS loss;
  EXPECT_EQ(linkLoss(&loss), 0u);
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 0, nullptr, nullptr, nullptr, nullptr, 0),
            HResultFromWin32(ERROR_TIMEOUT));
  EXPECT_EQ(lastError(), ERROR_TIMEOUT);
  EXPECT_EQ(linkLoss(&loss), ERROR_TIMEOUT);
  EXPECT_EQ(loss.operation, static_cast<DWORD>(Op::Invoke));
  EXPECT_EQ(loss.waitMs, 2000u);
  // The connection is gone: the next call fails at once, the server is up.
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 0, nullptr, nullptr, nullptr, nullptr, 0),
            HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_TRUE(machines.IsDocked());
  // A start connects anew; the loss is forgotten.
  RAPIINIT init;
  init.cbSize = sizeof(init);
  ASSERT_EQ(Entry<PFN_CeRapiInitEx>("CeRapiInitEx")(&init), S_OK);
  pollfd p{static_cast<int>(reinterpret_cast<intptr_t>(init.heRapiInit)), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);
  ASSERT_EQ(init.hrRapiInit, S_OK);
  EXPECT_EQ(linkLoss(&loss), 0u);
  Entry<PFN_CeRapiUninit>("CeRapiUninit")();
}

TEST_F(DeviceHostTest, MalformedOrOversizedFramesEndOnlyTheirConnection) {
  Connect();
  std::vector<std::vector<uint8_t>> bad = {
      {0xFF, 0xFF, 0xFF, 0x7F},                     // a length far over the limit
      {2, 0, 0, 0, 0x34, 0x12},                     // an unknown operation
      {6, 0, 0, 0, 19, 0, 0xFF, 0xFF, 0xFF, 0x7F},  // DeleteFile with a text count beyond the frame
      {9, 0, 0, 0, 19, 0, 1, 0, 0, 0, 'a', 0, 0},   // DeleteFile with a byte after its path
      {10, 0, 0, 0, 19, 0, 1, 0, 0, 0, 'a', 0},     // a frame cut short
  };
  for (const auto& frame : bad) {
    SCOPED_TRACE(frame.size());
    const int fd = RawConnection(machines.home());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    if (frame.size() == 12) shutdown(fd, SHUT_WR);  // the promised bytes never come
    EXPECT_TRUE(ClosedByServer(fd)) << "the server closes the connection";
    close(fd);
  }
  // Peers that do not greet as the link does are closed without an answer:
  // junk, a greeting of another kind, and a greeting with bytes after it.
  Encoded hello;
  ASSERT_TRUE(EncodeRequest(HelloRequest{}, hello));
  std::vector<uint8_t> trailing = hello.head.Bytes();
  trailing.push_back(0);
  const std::vector<std::vector<uint8_t>> greetings = {
      {'G', 'E', 'T', ' '},
      {1, 0, 'K', 'V', 'D', 'X', 2, 0, 0, 0, 0, 0, 0, 0},
      trailing,
  };
  for (const auto& greeting : greetings) {
    const int fd = RawSocket(machines.home());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteFrame(fd, greeting));
    EXPECT_TRUE(ClosedByServer(fd)) << greeting.size();
    close(fd);
  }

  EXPECT_TRUE(machines.IsDocked());
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(DeviceHostTest, ADesktopOfAnotherLinkVersionIsToldSoAndClosed) {
  Connect();
  const int fd = RawSocket(machines.home());
  ASSERT_GE(fd, 0);
  Status status;
  HelloReply reply;
  std::vector<uint8_t> frame;
  ASSERT_TRUE(Ask(fd, HelloRequest{kMagic, kProtocolVersion + 1, RoleCalls}, status, reply, frame));
  EXPECT_EQ(status.result, 1);
  EXPECT_EQ(status.lastError, ERROR_REVISION_MISMATCH);
  EXPECT_EQ(reply.version, kProtocolVersion);
  EXPECT_TRUE(ClosedByServer(fd));
  close(fd);
}

// Handhelds and desktops of two releases: this release's handheld greeted by
// a desktop of an earlier and of a later link, and a handheld playing an earlier release
// (--link-version, for tests) greeted by this release's desktop, and by a
// desktop that greets with its own version (it cannot serve that version's
// requests). Each greeting is refused with the handheld's version, and the
// handheld says once on its standard error which side must be brought to the
// other's release, however often the desktop asks again (a desktop's watcher
// of an earlier release asks every second).
TEST_F(DeviceHostTest, HandheldsAndDesktopsOfTwoReleasesAreRefusedAndTheHandheldSaysWhichToUpdateOnce) {
  const uint32_t ours = kProtocolVersion;
  struct Case {
    std::vector<std::string> serve;
    uint32_t desktop, handheld;
    std::string line;
  };
  const Case cases[] = {
      {{}, ours - 1, ours,
       "devicehost: a desktop speaks link version " + std::to_string(ours - 1) + ", this handheld " +
           std::to_string(ours) + "; refused (the desktop must be brought to this handheld's release"},
      {{}, ours + 1, ours,
       "devicehost: a desktop speaks link version " + std::to_string(ours + 1) + ", this handheld " +
           std::to_string(ours) + "; refused (this handheld must be brought to the desktop's release"},
      {{"--link-version", std::to_string(ours - 1)}, ours, ours - 1,
       "devicehost: a desktop speaks link version " + std::to_string(ours) + ", this handheld " +
           std::to_string(ours - 1) + "; refused (this handheld must be brought to the desktop's release"},
      {{"--link-version", std::to_string(ours - 1)}, ours - 1, ours - 1,
       "devicehost: a desktop speaks link version " + std::to_string(ours - 1) + ", this handheld " +
           std::to_string(ours - 1) + "; refused (this handheld plays that release's greeting only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The handheld's standard error into a file while it is docked.
    const std::string errors = machines.root() + "/serve-errors.txt";
    const int saved = dup(STDERR_FILENO);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    const bool docked = machines.Dock(c.serve);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    ASSERT_TRUE(docked);
    for (int greeting = 0; greeting < 3; ++greeting) {
      const int fd = RawSocket(machines.home());
      ASSERT_GE(fd, 0);
      Status status;
      HelloReply reply;
      std::vector<uint8_t> frame;
      ASSERT_TRUE(Ask(fd, HelloRequest{kMagic, c.desktop, RoleWatch}, status, reply, frame));
      EXPECT_EQ(status.result, 1);
      EXPECT_EQ(status.lastError, ERROR_REVISION_MISMATCH);
      EXPECT_EQ(reply.version, c.handheld);
      EXPECT_TRUE(ClosedByServer(fd));
      close(fd);
    }
    // This release's desktop is served by this release's handheld after it.
    uint32_t error = 0;
    const int served = RawConnection(machines.home(), &error);
    EXPECT_EQ(served >= 0, c.handheld == ours) << error;
    if (served >= 0) close(served);
    machines.Undock();
    const std::string said = ReadHostFile(errors);
    EXPECT_EQ(said.find(c.line), 0u) << said;
    const std::string greeting = "a desktop speaks link version " + std::to_string(c.desktop) + ",";
    EXPECT_EQ(said.find(greeting, said.find(greeting) + 1), std::string::npos) << "said more than once:\n" << said;
  }
}

TEST_F(DeviceHostTest, HandlesBelongToTheConnectionThatOpenedThem) {
  Connect();
  WriteHostFile(machines.DeviceHostPath("Temp/secret.txt"), "mine");
  const int other = RawConnection(machines.home());
  ASSERT_GE(other, 0);
  Status status;
  NoData none;
  std::vector<uint8_t> frame;
  ASSERT_TRUE(Ask(other, CreateFileRequest{u"\\Temp\\secret.txt", GENERIC_READ, 0, OPEN_EXISTING, 0}, status, none,
                  frame));
  ASSERT_GT(status.result, 0);

  // The same number means nothing on this process's connection.
  char buffer[8];
  DWORD read = 0;
  EXPECT_FALSE(Entry<PFN_CeReadFile>("CeReadFile")(reinterpret_cast<HANDLE>(static_cast<intptr_t>(status.result)),
                                                   buffer, sizeof(buffer), &read, nullptr));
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

TEST_F(DeviceHostTest, ConnectionsAtOnceAreBoundedAndASilentOneIsClosedInTime) {
  ASSERT_TRUE(machines.Dock({"--max-connections", "3", "--frame-timeout", "1500"}));
  std::vector<int> served;
  for (int i = 0; i < 3; ++i) {
    served.push_back(RawConnection(machines.home()));
    ASSERT_GE(served.back(), 0);
  }
  // One more is told the handheld is busy and closed.
  uint32_t error = 0;
  EXPECT_EQ(RawConnection(machines.home(), &error), -1);
  EXPECT_EQ(error, ERROR_BUSY);
  // The ones being served go on.
  for (const int fd : served) {
    Status status;
    VersionReply version;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(Ask(fd, GetVersionRequest{}, status, version, frame));
    EXPECT_EQ(status.result, 1);
  }
  // Ended connections give their places back.
  for (const int fd : served) close(fd);
  const int again = ConnectionWhenServed(machines.home());
  ASSERT_GE(again, 0);
  close(again);
  // A place taken by a peer that never greets is given back after the time
  // allowed for the greeting: it is closed without an answer.
  const int silent = RawSocket(machines.home());
  ASSERT_GE(silent, 0);
  EXPECT_TRUE(ClosedByServer(silent));
  close(silent);
  EXPECT_TRUE(machines.IsDocked());
}

TEST_F(DeviceHostTest, PeersThatAnnounceLargeFramesHoldLittleMemoryAndAreClosedWhenTheyStall) {
  ASSERT_TRUE(machines.Dock({"--frame-timeout", "2000"}));
  const ProcessId server = machines.ServerPid();
  // The server's peak resident size counts from what it holds now ("5"
  // sets the high-water mark back to the resident size).
  {
    std::ofstream reset("/proc/" + std::to_string(server) + "/clear_refs");
    reset << "5";
    ASSERT_TRUE(reset.flush()) << "the peak resident size cannot be reset";
  }
  const long before = StatusKb(server, "VmRSS");
  ASSERT_GT(before, 0);
  // Each announces the largest frame the link allows and sends two bytes.
  std::vector<int> peers;
  for (int i = 0; i < 24; ++i) {
    const int fd = RawConnection(machines.home());
    ASSERT_GE(fd, 0);
    const uint8_t start[6] = {0x00, 0x00, 0x00, 0x01, 11, 0};
    ASSERT_EQ(send(fd, start, sizeof(start), MSG_NOSIGNAL), 6);
    peers.push_back(fd);
  }
  for (const int fd : peers) {
    EXPECT_TRUE(ClosedByServer(fd)) << "a stalled frame ends its connection";
    close(fd);
  }
  // The most it held at any moment while the frames stalled.
  const long peak = StatusKb(server, "VmHWM");
  EXPECT_LT(peak - before, 32 * 1024) << "kB held for " << peers.size() << " stalled frames";
  EXPECT_TRUE(machines.IsDocked());
}

TEST_F(DeviceHostTest, FinishedConnectionsAreClosedAndRunningOutOfDescriptorsIsSurvived) {
  Connect();
  const ProcessId server = machines.ServerPid();
  // Room for a few connections more than the server holds now.
  const long open = OpenDescriptors(server);
  ASSERT_GT(open, 0);
  rlimit original{};
  ASSERT_TRUE(LimitOf(server, RLIMIT_NOFILE, static_cast<rlim_t>(open + 6), &original));

  // Many sessions one after the other: each one's descriptor is given back.
  for (int i = 0; i < 60; ++i) {
    const int fd = RawConnection(machines.home());
    ASSERT_GE(fd, 0) << "session " << i;
    close(fd);
  }
  // More at once than it has descriptors for: the ones it cannot take are
  // refused, and it does not spin while it waits for descriptors.
  std::vector<int> held;
  int refused = 0;
  for (int i = 0; i < 12; ++i) {
    const int fd = RawConnection(machines.home());
    if (fd >= 0) held.push_back(fd);
    else ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_FALSE(held.empty());
  const int waiting = RawSocket(machines.home());  // left in the queue
  const long ticks = CpuTicks(server);
  // A span of time is what this measures: a server that spins shows it only
  // as the processor time it takes over a while, and nothing happens that a
  // test could wait for instead.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(CpuTicks(server) - ticks, sysconf(_SC_CLK_TCK) / 4) << "CPU used while out of descriptors";
  if (waiting >= 0) close(waiting);
  for (const int fd : held) close(fd);
  // Served again once descriptors are free.
  const int again = ConnectionWhenServed(machines.home());
  EXPECT_GE(again, 0);
  if (again >= 0) close(again);
  EXPECT_TRUE(machines.IsDocked());
  // The connection made before it all still works (with room for the
  // descriptors of a remote call).
  ASSERT_TRUE(LimitOf(server, RLIMIT_NOFILE, original.rlim_cur));
  EXPECT_EQ(invoke(u"kvremotetest", u"Reverse", 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(DeviceHostTest, AConnectionThatGetsNoThreadIsRefusedAndTheServerGoesOn) {
  if (platform::testing::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's own address space use makes an address-space limit meaningless";
  }
  ASSERT_TRUE(machines.Dock());
  const ProcessId server = machines.ServerPid();
  // Address space for a few thread stacks more than the server has now.
  const long size = StatusKb(server, "VmSize");
  ASSERT_GT(size, 0);
  ASSERT_TRUE(LimitOf(server, RLIMIT_AS, static_cast<rlim_t>(size + 48 * 1024) * 1024));
  std::vector<int> held;
  int refused = 0;
  for (int i = 0; i < 16; ++i) {
    uint32_t error = 0;
    const int fd = RawConnection(machines.home(), &error);
    if (fd >= 0) {
      held.push_back(fd);
    } else {
      ++refused;
      EXPECT_TRUE(error == ERROR_NOT_ENOUGH_MEMORY || error == 0) << error;
    }
  }
  EXPECT_GT(refused, 0) << "every connection got a thread: the limit did not bite";
  ASSERT_TRUE(machines.IsDocked());
  for (const int fd : held) close(fd);
  const int again = ConnectionWhenServed(machines.home());
  EXPECT_GE(again, 0);
  if (again >= 0) close(again);
  EXPECT_TRUE(machines.IsDocked());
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

TEST_F(DeviceHostTest, TheHandheldsClockStampsWhatTheDesktopWritesThere) {
  // Its clock runs a quarter of an hour ahead; set by a program of its own.
  std::string shown;
  ASSERT_EQ(platform::testing::RunForOutput(machines.Bin("devicehost"),
                                            {"clock", machines.device(), "--offset", "900"}, shown),
            0);
  Connect();
  const auto write = [&](const char16_t* path) {
    const HANDLE file = Entry<PFN_CeCreateFile>("CeCreateFile")(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                                                nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(Entry<PFN_CeWriteFile>("CeWriteFile")(file, "x", 1, &written, nullptr));
    Entry<PFN_CeCloseHandle>("CeCloseHandle")(file);
    CE_FIND_DATA found;
    const HANDLE search = Entry<PFN_CeFindFirstFile>("CeFindFirstFile")(path, &found);
    EXPECT_NE(search, INVALID_HANDLE_VALUE);
    Entry<PFN_CeFindClose>("CeFindClose")(search);
    // How far ahead of this (the desktop's) clock the handheld stamped it.
    int64_t seconds = 0, nanoseconds = 0;
    UnixFromFileTime(found.ftLastWriteTime, seconds, nanoseconds);
    return seconds - static_cast<int64_t>(std::time(nullptr));
  };
  EXPECT_NEAR(write(u"\\Temp\\first.txt"), 900, 2);
  // Set right while it stays docked: the running handheld sees a clock
  // another program moved within a tenth of a second. That tenth is the rule
  // under test, so the wait passes it on the steady clock the handheld's
  // reading of its clock settings ages by.
  platform::testing::SetMachineClock(machines.device(), "", 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_NEAR(write(u"\\Temp\\second.txt"), 0, 2);
}

// A handheld of our own on the docking socket: it greets every connection
// with `greeting` (a whole frame body, or raw bytes when `raw`), then answers
// each request of the first greeted connection with the next of `answers`.
class FakeHandheld {
 public:
  explicit FakeHandheld(const std::string& home) {
    const std::string path = home + "/run/docking.sock";
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    m_ok = bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(m_listener, 8) == 0;
  }
  ~FakeHandheld() {
    shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_listener);
  }
  bool ok() const { return m_ok; }

  // Serves connections: each gets the next greeting (the last one repeats);
  // a connection greeted with success gets the answers. The serving thread
  // keeps its own copies: it may still be sending while the test's own
  // values go.
  void Serve(std::vector<std::vector<uint8_t>> greetings, std::optional<std::vector<Encoded>> answers = {}) {
    m_thread = std::thread([this, greetings = std::move(greetings), answers = std::move(answers)] {
      for (size_t n = 0;; ++n) {
        const int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        ++m_connections;
        std::vector<uint8_t> body;
        if (ReadFrame(fd, body) == FrameStatus::Ok) {
          WriteFrame(fd, greetings[std::min(n, greetings.size() - 1)]);
          if (answers) {
            for (const Encoded& answer : *answers) {
              if (ReadFrame(fd, body) != FrameStatus::Ok) break;
              WriteFrame(fd, answer);
            }
          }
        }
        close(fd);
        if (answers) return;
      }
    });
  }
  int connections() const { return m_connections; }

 private:
  int m_listener = -1;
  bool m_ok = false;
  std::thread m_thread;
  std::atomic<int> m_connections{0};
};

std::vector<uint8_t> Greeting(Status status, uint32_t version = kProtocolVersion) {
  Encoded e;
  EncodeReply(status, HelloReply{u"Fake", 1, version}, e);
  return e.head.Bytes();
}

// rapi bound from the desktop's system folder, with its link started.
struct StartedRapi {
  HMODULE module = LoadLibrary(std::string("C:\\Windows\\System32\\rapi.dll"));
  RAPIINIT init;
  template <typename F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
  bool Start() {
    init.cbSize = sizeof(init);
    return module != nullptr && Entry<PFN_CeRapiInitEx>("CeRapiInitEx")(&init) == S_OK;
  }
  // Waits for the link's event; false when it did not come in time.
  bool Wait(int ms) {
    pollfd p{static_cast<int>(reinterpret_cast<intptr_t>(init.heRapiInit)), POLLIN, 0};
    return poll(&p, 1, ms) == 1;
  }
  ~StartedRapi() {
    if (module == nullptr) return;
    Entry<PFN_CeRapiUninit>("CeRapiUninit")();
    FreeLibrary(module);
  }
};

TEST(RapiClientTest, AHandheldThatRefusesTheDesktopIsReportedAtOnceWithTheReason) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> greetings;
    HRESULT result;  // of the link's start, once its event is signalled
  };
  const Case cases[] = {
      {"another version of the link", {Greeting({1, ERROR_REVISION_MISMATCH}, kProtocolVersion + 1)},
       HResultFromWin32(ERROR_REVISION_MISMATCH)},
      {"another version whose greeting has another layout", {{1, 0, 0, 0, 0x1A, 0x05, 0, 0, 9, 9, 9}},
       HResultFromWin32(ERROR_REVISION_MISMATCH)},
      {"a success that names another version", {Greeting({0, 0}, kProtocolVersion + 1)},
       HResultFromWin32(ERROR_REVISION_MISMATCH)},
      {"not a handheld at all", {{'H', 'T', 'T', 'P', '/', '1'}}, HResultFromWin32(ERROR_INVALID_DATA)},
      {"another user's handheld", {Greeting({1, ERROR_ACCESS_DENIED})}, HResultFromWin32(ERROR_ACCESS_DENIED)},
      {"busy twice, then served", {Greeting({1, ERROR_BUSY}), Greeting({1, ERROR_BUSY}), Greeting({0, 0})}, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DockedMachines machines;
    FakeHandheld handheld(machines.home());
    ASSERT_TRUE(handheld.ok());
    handheld.Serve(c.greetings);
    StartedRapi rapi;
    ASSERT_TRUE(rapi.Start());
    // Long before the desktop's 30 s wait would end.
    ASSERT_TRUE(rapi.Wait(10000));
    EXPECT_EQ(rapi.init.hrRapiInit, c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(handheld.connections(), 3);
    }
  }
}

TEST(RapiClientTest, AReadReplyOfTheWrongShapeFailsWithoutOverrunAndTheLinkStaysInStep) {
  DockedMachines machines;
  FakeHandheld handheld(machines.home());
  ASSERT_TRUE(handheld.ok());
  struct Answer {
    const char* what;
    uint32_t count;    // the byte string's count
    std::string bytes; // what follows it in the frame
  };
  const Answer answers[] = {
      {"more bytes than asked for", 9, "123456789"},
      {"bytes after the string", 2, "ab" "cd"},
      {"a count beyond the frame", 5, "ab"},
      {"a good answer", 3, "xyz"},
  };
  std::vector<Encoded> frames;
  for (const Answer& a : answers) {
    Encoded& e = frames.emplace_back();
    e.head.PutI32(1).PutU32(0).PutU32(a.count).PutRaw(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(a.bytes.data()), a.bytes.size()));
  }
  handheld.Serve({Greeting({0, 0})}, std::move(frames));

  StartedRapi rapi;
  ASSERT_NE(rapi.module, nullptr) << GetModuleErrorDetail();
  ASSERT_TRUE(rapi.Start());
  ASSERT_TRUE(rapi.Wait(10000));
  ASSERT_EQ(rapi.init.hrRapiInit, S_OK);
  auto readFile = rapi.Entry<PFN_CeReadFile>("CeReadFile");
  auto lastError = rapi.Entry<PFN_CeGetLastError>("CeGetLastError");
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
}

// A handheld whose storage is limited (--storage-limit): its files hold as
// much as the limit says and no more. A write that would pass it writes
// nothing and fails as a full store refuses it (ERROR_DISK_FULL); one that
// fits, also one over bytes the file has already, goes on; room made by a
// deletion is room again.
TEST_F(DeviceHostTest, AHandheldWithLimitedStorageRefusesTheWriteThatDoesNotFit) {
  uint64_t used = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machines.device() + "/root")) {
    if (entry.is_regular_file()) used += entry.file_size();
  }
  // Room for a little over 4 KB more.
  const uint64_t limitKb = used / 1024 + 5;
  const uint64_t room = limitKb * 1024 - used;
  WriteHostFile(machines.DeviceHostPath("Temp/old.bin"), std::string(2048, 'o'));
  Connect({"--storage-limit", std::to_string(limitKb)});
  const auto createFile = Entry<PFN_CeCreateFile>("CeCreateFile");
  const auto writeFile = Entry<PFN_CeWriteFile>("CeWriteFile");
  const auto setPointer = Entry<PFN_CeSetFilePointer>("CeSetFilePointer");
  const auto closeHandle = Entry<PFN_CeCloseHandle>("CeCloseHandle");
  const auto deleteFile = Entry<PFN_CeDeleteFile>("CeDeleteFile");
  const HANDLE file = createFile(u"\\Temp\\new.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string fits(static_cast<size_t>(room - 2048 - 100), 'a');
  DWORD written = 7;
  EXPECT_TRUE(writeFile(file, fits.data(), static_cast<DWORD>(fits.size()), &written, nullptr));
  EXPECT_EQ(written, fits.size());
  const std::string tooMuch(200, 'b');
  EXPECT_FALSE(writeFile(file, tooMuch.data(), static_cast<DWORD>(tooMuch.size()), &written, nullptr));
  EXPECT_EQ(lastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  // Over bytes it holds already: no room needed.
  EXPECT_EQ(setPointer(file, 0, nullptr, FILE_BEGIN), 0u);
  EXPECT_TRUE(writeFile(file, tooMuch.data(), static_cast<DWORD>(tooMuch.size()), &written, nullptr));
  EXPECT_TRUE(closeHandle(file));
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/new.bin")), tooMuch + fits.substr(tooMuch.size()));
  // A deletion makes room.
  EXPECT_TRUE(deleteFile(u"\\Temp\\old.bin"));
  const HANDLE again = createFile(u"\\Temp\\new.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_NE(setPointer(again, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_TRUE(writeFile(again, tooMuch.data(), static_cast<DWORD>(tooMuch.size()), &written, nullptr));
  EXPECT_TRUE(closeHandle(again));
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/new.bin")).size(), fits.size() + tooMuch.size());
}

// A handheld that answers slowly (--slow-reply): a request is carried out
// and answered only once its time has passed (the time is the rule under
// test: 300 ms here), and one the desktop gives up meanwhile, closing the
// connection, is never carried out: its connection ends at once.
TEST_F(DeviceHostTest, ASlowHandheldAnswersInItsTimeAndDropsWhatTheDesktopGaveUp) {
  constexpr int kSlowMs = 300;
  WriteHostFile(machines.DeviceHostPath("Temp/answered.bin"), "a");
  WriteHostFile(machines.DeviceHostPath("Temp/given-up.bin"), "b");
  ASSERT_TRUE(machines.Dock({"--slow-reply", std::to_string(kSlowMs)}));
  const ProcessId server = machines.ServerPid();
  // The server's threads while no connection is served; a finished
  // connection's thread is joined at once.
  const long idle = Threads(server);
  const auto servesNone = [&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Threads(server) > idle && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Threads(server) == idle;
  };

  const int fd = RawConnection(machines.home());
  ASSERT_GE(fd, 0);
  Status status;
  NoData none;
  std::vector<uint8_t> frame;
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(Ask(fd, DeleteFileRequest{u"\\Temp\\answered.bin"}, status, none, frame));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kSlowMs));
  EXPECT_EQ(status.result, 1);
  EXPECT_FALSE(HostFileExists(machines.DeviceHostPath("Temp/answered.bin")));
  close(fd);
  ASSERT_TRUE(servesNone()) << "a finished connection's thread never ended";

  const int given = RawConnection(machines.home());
  ASSERT_GE(given, 0);
  Encoded request;
  ASSERT_TRUE(EncodeRequest(DeleteFileRequest{u"\\Temp\\given-up.bin"}, request));
  ASSERT_TRUE(WriteFrame(given, request, 5000));
  close(given);
  // The connection's thread has ended: whatever it would do with the
  // request, it has done.
  ASSERT_TRUE(servesNone()) << "the given-up connection's thread never ended";
  EXPECT_EQ(ReadHostFile(machines.DeviceHostPath("Temp/given-up.bin")), "b");
  EXPECT_TRUE(machines.IsDocked());
}
