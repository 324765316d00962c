/*
 * Tests named shared memory blocks across this process and a child started with the map-shm
 * command. A block is created or opened by name, then mapped; the child reports "new" or "existed"
 * with the word at byte offset 4, and stores its value at offset 0. The tests cover sharing
 * between processes, a block made afresh after its only user was killed, views that outlive their
 * handle, growing an existing block, and the error codes for each failure.
 */
#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "child_program.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

namespace platform {
namespace {

using testing::ChildPath;
using testing::ScopedMachines;
using testing::WaitForFile;

// Passed to the child as well, so both sides ask for the same size.
constexpr size_t kBlockSize = 1276;

class SharedMemoryTest : public ::testing::Test {
 protected:
  ScopedMachines m_machines;

  // The child keeps the block mapped until kill() ends it.
  ProcessId startMapper(const std::string& value, const std::string& out) {
    ProcessId pid = 0;
    EXPECT_TRUE(StartProcess(ChildPath(), {"map-shm", "ZVKestrovanePPC", std::to_string(kBlockSize), value, out},
                             {}, pid));
    return pid;
  }
  // Waiting after terminating makes sure the child is gone before the test checks what it left.
  static void kill(ProcessId pid) {
    TerminateProcess(pid);
    WaitForProcess(pid, INFINITE, nullptr);
  }
  static bool allZero(const void* view, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(view);
    for (size_t i = 0; i < size; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  }
};

TEST_F(SharedMemoryTest, TwoProcessesShareOneBlock) {
  HSHAREDMEM block = CreateSharedMemory(std::string("ZVKestrovanePPC"), kBlockSize);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Read as 32-bit words: view[0] is byte offset 0, where the child writes, and view[1] is offset
  // 4, which the child reports.
  auto* view = static_cast<uint32_t*>(MapSharedMemory(block));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(allZero(view, kBlockSize));
  view[1] = 77;

  const std::string out = m_machines.base() + "/mapper";
  const ProcessId child = startMapper("1234", out);
  // The child stores its value at view[0] before writing its result file, so once "existed 77"
  // arrives, 1234 is already in place.
  EXPECT_EQ(WaitForFile(out), "existed 77");
  EXPECT_EQ(view[0], 1234u);

  kill(child);
  UnmapSharedMemory(view);
  CloseHandle(block);
}

TEST_F(SharedMemoryTest, NextFirstMapperFindsItZeroed) {
  // Left by a process that died while mapping it, without closing anything.
  const std::string out = m_machines.base() + "/mapper";
  const ProcessId child = startMapper("99", out);
  // "new 0" shows the child created the block itself and found offset 4 zeroed.
  ASSERT_EQ(WaitForFile(out), "new 0");

  HSHAREDMEM second = OpenSharedMemory(std::string("ZVKestrovanePPC"));
  ASSERT_NE(second, nullptr);
  auto* view = static_cast<uint32_t*>(MapSharedMemory(second));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 99u);
  UnmapSharedMemory(view);
  CloseHandle(second);
  kill(child);

  // The only process left holding the block was killed without closing it. ERROR_SUCCESS and all
  // zeros show the block was made afresh, not reused.
  HSHAREDMEM fresh = CreateSharedMemory(std::string("ZVKestrovanePPC"), kBlockSize);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  void* freshView = MapSharedMemory(fresh);
  ASSERT_NE(freshView, nullptr);
  EXPECT_TRUE(allZero(freshView, kBlockSize));

  struct stat st {};
  // The block is backed by a shm-<name> file in the desktop machine's run folder, readable and
  // writable by its owner only.
  ASSERT_EQ(::stat((MachineRunDir(Machine::Desktop) + "/shm-ZVKestrovanePPC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  UnmapSharedMemory(freshView);
  CloseHandle(fresh);

  // After the last handle and view are gone, the name no longer exists.
  EXPECT_EQ(OpenSharedMemory(std::string("ZVKestrovanePPC")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SharedMemoryTest, AViewKeepsTheBlockAfterItsHandleCloses) {
  HSHAREDMEM block = CreateSharedMemory(std::string("Block"), 64);
  auto* view = static_cast<unsigned char*>(MapSharedMemory(block));
  ASSERT_NE(view, nullptr);
  view[63] = 5;
  EXPECT_TRUE(CloseHandle(block));

  // The open view alone keeps the block alive, so the same name yields the existing block with
  // byte 63 still set.
  HSHAREDMEM again = CreateSharedMemory(std::string("Block"), 64);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* second = static_cast<unsigned char*>(MapSharedMemory(again));
  EXPECT_EQ(second[63], 5);
  EXPECT_TRUE(UnmapSharedMemory(second));
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_TRUE(UnmapSharedMemory(view));

  EXPECT_EQ(OpenSharedMemory(std::string("Block")), nullptr);
  // The view was already unmapped above, so a second unmap is refused.
  EXPECT_FALSE(UnmapSharedMemory(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SharedMemoryTest, ABiggerRequestGrowsAnExistingBlock) {
  HSHAREDMEM small = CreateSharedMemory(std::string("Grow"), 16);
  // The second request names the same block with a larger size: the block grows to 4096 bytes, and
  // every byte reads as zero, including the grown part.
  HSHAREDMEM big = CreateSharedMemory(std::string("Grow"), 4096);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(SharedMemorySize(big), 4096u);
  auto* view = static_cast<unsigned char*>(MapSharedMemory(big));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(allZero(view, 4096));
  UnmapSharedMemory(view);
  CloseHandle(big);
  CloseHandle(small);

  // A zero size is rejected outright.
  EXPECT_EQ(CreateSharedMemory(std::string("Zero"), 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace platform
