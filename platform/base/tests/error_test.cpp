/*
 * Checks how errno values map to Windows error numbers and their texts, including the text for an
 * unknown number, and that the last error is kept per thread.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

TEST(Error, ErrnoMapsToWindowsNumbersAndTexts) {
  EXPECT_EQ(platform::SetLastErrorFromErrno(ENOENT), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::FormatErrorText(platform::GetLastError()),
            "The system cannot find the file specified.");
  EXPECT_EQ(platform::ErrorFromErrno(EACCES), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::FormatErrorText(0xDEAD), "Unknown error 0x0000DEAD.");
}

TEST(Error, LastErrorIsPerThread) {
  platform::SetLastError(platform::ERROR_ACCESS_DENIED);
  uint32_t other = 1;
  std::thread([&] { other = platform::GetLastError(); }).join();
  // The new thread starts at ERROR_SUCCESS rather than seeing this thread's value; join makes
  // other safe to read.
  EXPECT_EQ(other, platform::ERROR_SUCCESS);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
}

}  // namespace
