/*
 * Tests of the program helpers against the real system. They cover BinDir's choice between its
 * variable and the program's folder, WaitForFile racing a writer thread, and WriteFile replacing
 * text and setting the mode. They also cover RunForOutput's status, output, time limit and missing
 * program, and RunningProcessesOf finding a spawned sleep by its file and exact environment entry
 * until it is killed.
 */
#include "platform/testing/programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/testing/machines.h"

namespace platform::testing {
namespace {

using Programs = TempMachines;

TEST(BinDir, IsKvBinDirElseTheTestProgramsOwnFolder) {
  const char* const set = std::getenv("KV_BIN_DIR");
  // The old value is put back at the end; an originally unset variable stays unset, because the
  // loop's last step unsets it.
  const std::optional<std::string> old = set ? std::optional<std::string>(set) : std::nullopt;
  const std::string program = ProgramPath();
  EXPECT_TRUE(program.ends_with("/platform_testing_tests")) << program;

  ::setenv("KV_BIN_DIR", "/somewhere/bin", 1);
  EXPECT_EQ(BinDir(), "/somewhere/bin");
  // Both an empty value and no variable must fall back to the program's folder.
  for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
    if (empty) ::setenv("KV_BIN_DIR", empty, 1);
    else ::unsetenv("KV_BIN_DIR");
    EXPECT_EQ(BinDir() + "/platform_testing_tests", program);
  }
  if (old) ::setenv("KV_BIN_DIR", old->c_str(), 1);
}

// Whether the thread sleeps in the system now (between two looks of a
// poll); its current system call tells.
bool ThreadSleeps(pid_t thread) {
  long call = -1;
  // A running thread's file holds no number, and that matches neither sleep call.
  std::istringstream(ReadFile("/proc/self/task/" + std::to_string(thread) + "/syscall")) >> call;
  return call == SYS_clock_nanosleep || call == SYS_nanosleep;
}

TEST_F(Programs, WaitForFileGivesWhatAnotherWriterPutThereOrNothingAfterTheLimit) {
  const std::string path = m_base + "/report";
  // The kernel thread id, as /proc/self/task names it.
  const pid_t waiter = static_cast<pid_t>(::syscall(SYS_gettid));
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    // Written once the waiter has looked and found nothing.
    while (!ThreadSleeps(waiter) && !returned) std::this_thread::yield();
    // Written under another name and renamed, so the waiter never reads a half-written file.
    const std::string part = m_base + "/report.part";
    WriteFile(part, "done 7");
    std::rename(part.c_str(), path.c_str());
  });
  EXPECT_EQ(WaitForFile(path), "done 7");
  // Also lets the writer stop spinning if the waiter returned without ever sleeping.
  returned = true;
  writer.join();
  // A file that never appears gives an empty result after 20 ms.
  EXPECT_EQ(WaitForFile(m_base + "/never", std::chrono::milliseconds(20)), "");
}

TEST_F(Programs, WriteFileReplacesTheContentAndSetsTheMode) {
  const std::string path = m_base + "/tool";
  ASSERT_TRUE(WriteFile(path, "a longer first text"));
  // The shorter text over the longer one shows truncation, and the mode is compared on the
  // permission bits only.
  ASSERT_TRUE(WriteFile(path, "#!/bin/sh\n", 0750));
  EXPECT_EQ(ReadFile(path), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // A missing folder fails the write and leaves nothing to read.
  EXPECT_FALSE(WriteFile(m_base + "/no/such/folder", "x"));
  EXPECT_EQ(ReadFile(m_base + "/no/such/folder"), "");
}

TEST_F(Programs, RunForOutputGivesTheStatusAndTheStandardOutput) {
  // A tool written here: its output, its status, a tool that hangs.
  const std::string tool = m_base + "/tool";
  // The tool prints each argument followed by a bar, so "a b" arriving as one argument shows as "a
  // b|". Given hang, it sleeps 5 s, far past the 200 ms limit.
  ASSERT_TRUE(WriteFile(tool, "#!/bin/sh\nprintf '%s|' \"$@\"\n[ \"$1\" = hang ] && sleep 5\nexit 3\n", 0755));
  std::string output = "old";
  EXPECT_EQ(RunForOutput(tool, {"a b", "c"}, output), 3);
  EXPECT_EQ(output, "a b|c|");
  EXPECT_EQ(RunForOutput(tool, {"hang"}, output, std::chrono::milliseconds(200)), -1);
  // Output written before the kill is still returned.
  EXPECT_EQ(output, "hang|");
  EXPECT_EQ(RunForOutput(m_base + "/missing", {}, output), -1);
  // The old output is cleared even when the spawn fails.
  EXPECT_EQ(output, "");
}

TEST_F(Programs, RunningProcessesOfFindsAProgramByItsFileAndEnvironmentTillItEnds) {
  const std::string entry = "KV_PROGRAMS_TEST=" + m_base + "/record";
  char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
  char* const envp[] = {const_cast<char*>(entry.c_str()), nullptr};
  pid_t pid = 0;
  // The child's whole environment is the one entry.
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, envp), 0);
  const std::string link = m_base + "/nap";
  std::filesystem::create_symlink("/bin/sleep", link);
  // posix_spawn returns while the child is still becoming /bin/sleep: its
  // program file and environment show a moment later.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (RunningProcessesOf("/bin/sleep", entry).empty() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The real path and a link to the same file must each find only the child.
  EXPECT_EQ(RunningProcessesOf("/bin/sleep", entry), std::vector<int>{pid});
  EXPECT_EQ(RunningProcessesOf(link, entry), std::vector<int>{pid}) << "a link names the same file";
  // Another program, another value, a value that only begins or ends alike.
  EXPECT_TRUE(RunningProcessesOf(ProgramPath(), entry).empty());
  // A longer value, a shorter one and one with a leading letter must not match: only whole entries
  // count.
  for (const std::string& other : {entry + "2", entry.substr(0, entry.size() - 1), "X" + entry}) {
    EXPECT_TRUE(RunningProcessesOf("/bin/sleep", other).empty()) << other;
  }
  // Still running, so a short wait reports false.
  EXPECT_FALSE(WaitForProcessesToEnd("/bin/sleep", entry, std::chrono::milliseconds(20)));
  // Ended, not yet reaped: it runs no more.
  ::kill(pid, SIGKILL);
  // A killed child that is not yet reaped has no program link and is no longer found; it is reaped
  // afterwards.
  EXPECT_TRUE(WaitForProcessesToEnd("/bin/sleep", entry));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

}  // namespace
}  // namespace platform::testing
