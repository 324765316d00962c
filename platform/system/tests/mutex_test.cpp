/*
 * Tests named mutexes shared between processes. A name exists only while some handle to it is
 * open, ownership nests per thread and is freed when the holding process dies, racing creators
 * agree on a single first, and names stay inside the run folder. The child's hold-mutex mode
 * reports in its output file whether it created the mutex ("new") or found it ("existed"), then
 * holds it until killed. std::string names are desktop names, and std::u16string names are
 * handheld ones.
 */
#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/error.h"
#include "platform/process.h"
#include "child_program.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

namespace platform {
namespace {

using testing::ChildPath;
using testing::ScopedMachines;
using testing::WaitForFile;

class MutexTest : public ::testing::Test {
 protected:
  ScopedMachines m_machines;

  ProcessId startHolder(const std::string& name, const std::string& out) {
    ProcessId pid = 0;
    EXPECT_TRUE(StartProcess(ChildPath(), {"hold-mutex", name, out}, {}, pid));
    return pid;
  }
  // Waiting with INFINITE reaps the child, so the test continues only once the child is gone.
  static void kill(ProcessId pid) {
    TerminateProcess(pid);
    WaitForProcess(pid, INFINITE, nullptr);
  }
};

TEST_F(MutexTest, ExistsExactlyWhileAHandleIsOpen) {
  HMUTEX first = CreateMutex(std::string("Zelvo Kestrovane"), false);
  ASSERT_NE(first, nullptr);
  // A fresh CreateMutex sets ERROR_SUCCESS explicitly. A second create of the same name still
  // returns a handle but reports ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  HMUTEX second = CreateMutex(std::string("Zelvo Kestrovane"), false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HMUTEX opened = OpenMutex(std::string("Zelvo Kestrovane"));
  ASSERT_NE(opened, nullptr);

  // The name stops existing only when all three handles are closed. After that, OpenMutex fails
  // with ERROR_FILE_NOT_FOUND and the next create is new again.
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(opened));
  EXPECT_EQ(OpenMutex(std::string("Zelvo Kestrovane")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HMUTEX again = CreateMutex(std::string("Zelvo Kestrovane"), false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST_F(MutexTest, MutexHeldByChildIsSeenAndFreedWhenChildDies) {
  const std::string out = m_machines.base() + "/holder";
  const ProcessId child = startHolder("Single", out);
  // Waiting for the child's "new" ensures the child created and holds the mutex before this
  // process opens it.
  ASSERT_EQ(WaitForFile(out), "new");

  HMUTEX mine = CreateMutex(std::string("Single"), false);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The 30 ms wait times out while the child holds the mutex; once the child is killed, ownership
  // is freed and the longer wait succeeds.
  EXPECT_EQ(WaitForMutex(mine, 30), WAIT_TIMEOUT);

  kill(child);
  EXPECT_EQ(WaitForMutex(mine, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mine));
  CloseHandle(mine);

  // The dead holder's files are left behind; they must not make it "exist".
  EXPECT_EQ(OpenMutex(std::string("Single")), nullptr);
  HMUTEX fresh = CreateMutex(std::string("Single"), false);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fresh);
}

TEST_F(MutexTest, RacingCreatorsAgreeOnOneFirst) {
  constexpr int kChildren = 6;
  std::vector<ProcessId> pids;
  // Six children start on the same name at once; each reports whether it created the mutex, and
  // exactly one may say "new".
  for (int i = 0; i < kChildren; ++i) {
    pids.push_back(startHolder("Race", m_machines.base() + "/race" + std::to_string(i)));
  }
  int created = 0;
  for (int i = 0; i < kChildren; ++i) {
    const std::string result = WaitForFile(m_machines.base() + "/race" + std::to_string(i));
    EXPECT_TRUE(result == "new" || result == "existed") << result;
    created += result == "new";
  }
  EXPECT_EQ(created, 1);
  for (ProcessId pid : pids) kill(pid);
}

TEST_F(MutexTest, OwnershipNestsPerThread) {
  HMUTEX mutex = CreateMutex(std::string("Nest"), true);
  ASSERT_NE(mutex, nullptr);
  // Created with initial ownership, the mutex is already held once, so this zero-timeout wait from
  // the same thread takes it a second time.
  EXPECT_EQ(WaitForMutex(mutex, 0), WAIT_OBJECT_0);  // second level

  // Another thread, even through the same handle, is kept out.
  std::atomic<DWORD> other{WAIT_FAILED};
  // Each thread is joined before its check, so other holds the result of a finished wait.
  std::thread([&] { other = WaitForMutex(mutex, 30); }).join();
  EXPECT_EQ(other.load(), WAIT_TIMEOUT);

  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([&] { other = WaitForMutex(mutex, 0); }).join();
  EXPECT_EQ(other.load(), WAIT_TIMEOUT) << "one release of two must keep ownership";

  EXPECT_TRUE(ReleaseMutex(mutex));
  // The third release has no ownership left to give up and fails with ERROR_NOT_OWNER.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  std::thread([&] {
    other = WaitForMutex(mutex, 1000);
    ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(other.load(), WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST_F(MutexTest, NamesStayInsideTheRunFolderAndDoNotCollide) {
  // Names with separators, dot names, a backslash, an escape-like slash or non-ASCII letters each
  // get their own new mutex. ERROR_SUCCESS every time means no two of them met, for example "a/b"
  // and "a%2Fb". Afterwards the home folder holds nothing besides run and drive_c.
  const std::string names[] = {"../escape", "a/b", "a%2Fb", "Global\\Zelvo", ".", "..", "Ünïcode name"};
  std::vector<HMUTEX> handles;
  for (const auto& name : names) {
    HMUTEX m = CreateMutex(name, false);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << name;
    handles.push_back(m);
  }
  for (const auto& entry : std::filesystem::directory_iterator(m_machines.home())) {
    const std::string leaf = entry.path().filename().string();
    EXPECT_TRUE(leaf == "run" || leaf == "drive_c") << "stray file " << leaf;
  }
  for (HMUTEX m : handles) CloseHandle(m);

  struct BadName {
    std::string name;
    uint32_t error;
  };
  // An empty name and a 201-character name are each refused with their own error.
  for (const auto& bad : {BadName{"", ERROR_INVALID_NAME}, BadName{std::string(201, 'x'), ERROR_FILENAME_EXCED_RANGE}}) {
    EXPECT_EQ(CreateMutex(bad.name, false), nullptr);
    EXPECT_EQ(GetLastError(), bad.error);
  }
  EXPECT_EQ(WaitForMutex(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A handheld name with a lone surrogate has no UTF-8 form: it is refused, so
// two such names never end up as one mutex; a whole pair is a name.
TEST_F(MutexTest, HandheldNamesWithALoneSurrogateAreRefused) {
  // 0xD800 is a lone high surrogate and 0xDC01 a lone low one, while U+1F600 below is stored as a
  // valid high-low pair.
  const std::u16string lone[] = {std::u16string(u"Writer") + char16_t(0xD800), std::u16string(u"Writer") + char16_t(0xDC01)};
  for (const std::u16string& name : lone) {
    EXPECT_EQ(CreateMutex(name, false), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(OpenMutex(name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  HMUTEX pair = CreateMutex(std::u16string(u"Writer\U0001F600"), false);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(pair);
}

TEST_F(MutexTest, MachinesHaveSeparateNames) {
  HMUTEX desktop = CreateMutex(std::string("Shared name"), false);
  // The same text as a handheld name creates a new mutex, distinct from the desktop one.
  HMUTEX handheld = CreateMutex(std::u16string(u"Shared name"), false);
  ASSERT_NE(handheld, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(desktop);
  CloseHandle(handheld);
}

}  // namespace
}  // namespace platform
