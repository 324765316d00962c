/*
 * Tests starting, waiting for and ending child processes, Windows command-line splitting, and
 * shell opening of programs and documents. Most tests run the child program in one of its modes.
 * "exit N" ends with code N, and "report" writes its working folder, own path, KV_TEST_VALUE and
 * each argument to a file. "sleep" keeps running, and "start-sleeper" starts a sleeper and writes
 * the sleeper's pid. Windows paths resolve onto the ScopedMachines drive C, or onto the handheld
 * root for std::u16string paths. ShellOpenTest points PATH at an empty tools folder, so no
 * xdg-open is found unless a test writes one.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>

#include "platform/error.h"
#include "platform/text.h"
#include "child_program.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

namespace platform {
namespace {

using testing::ChildPath;
using testing::ReadFile;
using testing::ScopedMachines;
using testing::WaitForFile;
using testing::WriteFile;

class ProcessTest : public ::testing::Test {
 protected:
  ScopedMachines m_machines;

  // Puts a copy of the child program on drive C as C:\Tools\kvchild.
  std::string installChild() {
    // The copy has no .exe suffix; tests still reach it as kvchild.exe and with the folder name in
    // any case.
    std::filesystem::create_directories(m_machines.driveC() + "/Tools");
    const std::string host = m_machines.driveC() + "/Tools/kvchild";
    std::filesystem::copy_file(ChildPath(), host);
    return host;
  }
};

TEST_F(ProcessTest, RunReportsTheExitCode) {
  // 255 is the largest exit status a POSIX process can report, and exitCode starts at 999 so an
  // unwritten result would show.
  for (const int code : {0, 3, 255}) {
    DWORD exitCode = 999;
    ASSERT_TRUE(RunProcess(ChildPath(), {"exit", std::to_string(code)}, {}, INFINITE, exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(code));
  }
}

TEST_F(ProcessTest, WindowsPathEnvironmentAndWorkingFolderReachTheChild) {
  const std::string host = installChild();
  const std::string out = m_machines.base() + "/report";
  ProcessOptions options;
  options.environment = {"KV_TEST_VALUE=forty two"};
  options.workingDirectory = "C:\\Temp";
  DWORD exitCode = 1;
  // C:\TOOLS\kvchild.exe resolves to the copy on drive C despite the case and the suffix. The
  // empty last argument is passed on and shows as "arg=", and the report gives the host paths of
  // the working folder and the program.
  ASSERT_TRUE(RunProcess("C:\\TOOLS\\kvchild.exe", {"report", out, "a b", ""}, options, 20000, exitCode))
      << GetLastError();
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(ReadFile(out), "cwd=" + m_machines.driveC() + "/Temp\nprogram=" + host +
                               "\nvalue=forty two\narg=a b\narg=\n");
}

TEST_F(ProcessTest, ProgramsThatCannotStartFailWithTheirError) {
  const std::string root = m_machines.base();
  WriteFile(root + "/plain.txt", "text", 0644);
  WriteFile(root + "/garbage", "\x01\x02\x03 not a program", 0755);
  struct Case {
    std::string program;
    std::string folder;
    uint32_t error;
  };
  // Each failure has its own Windows error: a missing file, a missing parent folder, a file
  // without execute permission, a folder, an executable file that is not a program, and a missing
  // working folder.
  const Case cases[] = {
      {root + "/missing", "", ERROR_FILE_NOT_FOUND},
      {root + "/nofolder/missing", "", ERROR_PATH_NOT_FOUND},
      {"C:\\NoSuchFolder\\tool.exe", "", ERROR_PATH_NOT_FOUND},
      {root + "/plain.txt", "", ERROR_ACCESS_DENIED},
      {root, "", ERROR_ACCESS_DENIED},
      {root + "/garbage", "", ERROR_BAD_EXE_FORMAT},
      {ChildPath(), root + "/nofolder", ERROR_DIRECTORY},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.workingDirectory = c.folder;
    ProcessId pid = -1;
    EXPECT_FALSE(StartProcess(c.program, {"exit", "0"}, options, pid)) << c.program;
    EXPECT_EQ(GetLastError(), c.error) << c.program;
  }
}

TEST_F(ProcessTest, WaitTimesOutAndTerminateEndsTheChild) {
  ProcessId pid = 0;
  ASSERT_TRUE(StartProcess(ChildPath(), {"sleep"}, {}, pid));
  EXPECT_TRUE(IsProcessAlive(pid));
  DWORD code = 0;
  // The 20 ms wait is far shorter than the sleep mode runs, so it times out while the child is
  // still alive.
  EXPECT_EQ(WaitForProcess(pid, 20, &code), WAIT_TIMEOUT);

  EXPECT_TRUE(TerminateProcess(pid));
  EXPECT_EQ(WaitForProcess(pid, 10000, &code), WAIT_OBJECT_0);
  // A terminated child's code is expected to be 137, and once WaitForProcess has collected it, a
  // further wait fails.
  EXPECT_EQ(code, 128u + 9u);
  EXPECT_FALSE(IsProcessAlive(pid));
  EXPECT_EQ(WaitForProcess(pid, 0, &code), WAIT_FAILED) << "already reaped";

  // Group and "any" ids are refused rather than signalled or waited for.
  for (const ProcessId bad : {0, -1}) {
    EXPECT_FALSE(TerminateProcess(bad));
    EXPECT_EQ(WaitForProcess(bad, 0, nullptr), WAIT_FAILED);
    EXPECT_FALSE(IsProcessAlive(bad));
  }
}

TEST_F(ProcessTest, AnEndedChildIsNotAliveButKeepsItsExitCode) {
  ProcessId pid = 0;
  ASSERT_TRUE(StartProcess(ChildPath(), {"exit", "7"}, {}, pid));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls for up to 20 s without waiting on the child. An ended but unwaited child must count as
  // not alive while its exit code stays collectable.
  while (IsProcessAlive(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(IsProcessAlive(pid)) << "an unreaped child that has ended is not alive";
  DWORD code = 0;
  EXPECT_EQ(WaitForProcess(pid, 0, &code), WAIT_OBJECT_0);
  EXPECT_EQ(code, 7u);
}

// A child started to end with its caller ends when the caller does, however
// it ends (killed here); one started without it runs on, its parent gone (a
// test's handheld server was found running 43 minutes after its test).
TEST_F(ProcessTest, AChildStartedToEndWithItsCallerEndsWhenTheCallerIsKilled) {
  for (const bool ends : {true, false}) {
    SCOPED_TRACE(ends ? "ending with its caller" : "on its own");
    const std::string out = m_machines.base() + (ends ? "/ends" : "/own");
    ProcessId caller = 0;
    // The caller child starts a sleeper in the chosen mode and writes the sleeper's pid to out;
    // only after that is the caller killed and reaped.
    ASSERT_TRUE(StartProcess(ChildPath(), {"start-sleeper", ends ? "ends" : "own", out}, {}, caller));
    const ProcessId sleeper = std::atoi(WaitForFile(out).c_str());
    ASSERT_GT(sleeper, 0);
    ASSERT_TRUE(TerminateProcess(caller));
    ASSERT_EQ(WaitForProcess(caller, 10000, nullptr), WAIT_OBJECT_0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Only the ending mode needs time, up to 10 s, for the sleeper to go; in the other mode the
    // sleeper must be alive right away. A surviving sleeper is then killed so it does not outlast
    // the test.
    while (ends && IsProcessAlive(sleeper) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(IsProcessAlive(sleeper), !ends);
    if (IsProcessAlive(sleeper)) TerminateProcess(sleeper);
  }
}

TEST_F(ProcessTest, RunKillsAChildThatOutlivesItsTimeout) {
  DWORD code = 0;
  // A 50 ms limit against the sleeping child makes RunProcess fail with ERROR_TIMEOUT.
  EXPECT_FALSE(RunProcess(ChildPath(), {"sleep"}, {}, 50, code));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
}

TEST(SplitCommandLineTest, FollowsTheOriginalsQuotingRules) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  // Spaces and tabs separate arguments, and quotes group text and vanish, even mid-word. An
  // unclosed quote runs to the end, and "" inside quotes gives one quote. Backslashes are literal
  // unless a quote follows them. An even run halves and the quote still groups, so a\\"b c" gives
  // a\b c; an odd run halves and escapes the quote, so a\\\"b gives a\"b.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"contacts", {"contacts"}},
      {" a\tb  c ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x\" /auto", {"C:\\Program Files\\x", "/auto"}},
      {"\"\"", {""}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\\\\\"b", {"a\\\"b"}},
      {"\"unterminated arg", {"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

class ShellOpenTest : public ProcessTest {
 protected:
  void SetUp() override {
    // For each test, PATH is saved and replaced with the empty tools folder, and TearDown restores
    // it.
    if (const char* path = std::getenv("PATH")) m_oldPath = path;
    m_tools = m_machines.base() + "/tools";
    std::filesystem::create_directories(m_tools);
    ::setenv("PATH", m_tools.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", m_oldPath.c_str(), 1); }

  // A stand-in xdg-open that records its argument and ends with `code`.
  void fakeXdgOpen(int code) {
    // The script writes its first argument, with no newline, to base/opened and exits with the
    // given code.
    WriteFile(m_tools + "/xdg-open",
              "#!/bin/sh\nprintf '%s' \"$1\" > \"" + m_machines.base() + "/opened\"\nexit " +
                  std::to_string(code) + "\n",
              0755);
  }

  std::string m_oldPath;
  std::string m_tools;
};

TEST_F(ShellOpenTest, ReturnsTheShellCodeOfWhatHappened) {
  installChild();
  WriteFile(m_machines.driveC() + "/Tools/locked.exe", "x", 0644);
  WriteFile(m_machines.driveC() + "/readme.txt", "hello", 0644);
  struct Case {
    std::string file;
    std::string directory;
    intptr_t code;
  };
  // A missing file gives file not found and a missing folder gives path not found. A .exe without
  // execute permission gives access denied, and a document or a URL gives no association because
  // no xdg-open is on PATH.
  const Case cases[] = {
      {"C:\\Tools\\missing.txt", "", SE_ERR_FNF},
      {"C:\\NoFolder\\missing.txt", "", SE_ERR_PNF},
      {"readme.txt", "C:\\NoFolder", SE_ERR_PNF},
      {"C:\\Tools\\locked.exe", "", SE_ERR_ACCESSDENIED},
      {"", "", SE_ERR_FNF},
      {"C:\\readme.txt", "", SE_ERR_NOASSOC},  // no xdg-open on PATH
      {"https://example.invalid/", "", SE_ERR_NOASSOC},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellOpen(c.file, std::string(), c.directory, 1), c.code) << c.file;
  }
}

TEST_F(ShellOpenTest, StartsAnExecutableWithSplitParametersInTheFolder) {
  const std::string host = installChild();
  const std::string out = m_machines.base() + "/shell-report";
  // The bare program name is found in the given folder, which also becomes the working folder. The
  // parameter string is split by SplitCommandLine's rules, so "two words" arrives as one argument;
  // value= is empty because no environment was set.
  EXPECT_EQ(ShellOpen("kvchild.exe", "report " + out + " \"two words\" x", "C:\\Tools", 1), SHELL_OPEN_STARTED);
  EXPECT_EQ(WaitForFile(out), "cwd=" + m_machines.driveC() + "/Tools\nprogram=" + host +
                                  "\nvalue=\narg=two words\narg=x\n");
}

// The open that keeps the process: the caller waits for the program it
// started and learns how it ended; a document starts nothing of its own.
TEST_F(ShellOpenTest, AProgramOpenedForItsProcessIsTheCallersToWaitFor) {
  installChild();
  ProcessId pid = -1;
  // For a program, pid is the started child, which the caller waits for; for a document handed to
  // xdg-open, and for a failure, pid is set to 0.
  EXPECT_EQ(ShellOpenProcess("kvchild.exe", "exit 5", "C:\\Tools", 1, pid), SHELL_OPEN_STARTED);
  ASSERT_GT(pid, 0);
  DWORD code = 0;
  ASSERT_EQ(WaitForProcess(pid, 20000, &code), WAIT_OBJECT_0);
  EXPECT_EQ(code, 5u);

  WriteFile(m_machines.driveC() + "/readme.txt", "hello", 0644);
  fakeXdgOpen(0);
  pid = -1;
  EXPECT_EQ(ShellOpenProcess("C:\\readme.txt", "", "", 1, pid), SHELL_OPEN_STARTED);
  EXPECT_EQ(pid, 0);
  EXPECT_EQ(ShellOpenProcess("C:\\Tools\\missing.exe", "", "", 1, pid), SE_ERR_FNF);
  EXPECT_EQ(pid, 0);
}

TEST_F(ShellOpenTest, HandsDocumentsToXdgOpen) {
  WriteFile(m_machines.driveC() + "/readme.txt", "hello", 0644);
  fakeXdgOpen(0);
  // The document path resolves case-insensitively to its host path, which xdg-open receives
  // without the parameters. An xdg-open exit of 3 maps to no association, and an exit of 2 maps to
  // file not found.
  EXPECT_EQ(ShellOpen("C:\\README.TXT", "ignored", "", 1), SHELL_OPEN_STARTED);
  EXPECT_EQ(ReadFile(m_machines.base() + "/opened"), m_machines.driveC() + "/readme.txt");

  fakeXdgOpen(3);  // no program for that kind of file
  EXPECT_EQ(ShellOpen("C:\\readme.txt", "", "", 1), SE_ERR_NOASSOC);
  fakeXdgOpen(2);
  EXPECT_EQ(ShellOpen("C:\\readme.txt", "", "", 1), SE_ERR_FNF);
}

TEST_F(ShellOpenTest, OpensHandheldPrograms) {
  std::filesystem::copy_file(ChildPath(), m_machines.deviceRoot() + "/Windows/kvchild");
  const std::string out = m_machines.base() + "/device-report";
  // A std::u16string path is a handheld path, so \Windows\kvchild.exe is the copy in the device
  // root. A handheld program that is not there gives file not found.
  EXPECT_EQ(ShellOpen(u"\\Windows\\kvchild.exe", u"report " + Utf8ToUtf16(out) + u" contacts", u"", 1),
            SHELL_OPEN_STARTED);
  EXPECT_NE(WaitForFile(out).find("arg=contacts\n"), std::string::npos);
  EXPECT_EQ(ShellOpen(u"\\Windows\\poutlook.exe", u"contacts", u"", 1), SE_ERR_FNF);
}

}  // namespace
}  // namespace platform
