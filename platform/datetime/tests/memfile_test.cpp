/*
 * These tests check an in-memory file that keeps a byte buffer, a length and a position. Reads
 * stop at the length, and writes at or past it grow the file and zero-fill any gap. SetLength
 * grows the file with zeros and pulls the position back to a shorter length. A seek before the
 * start or from an unknown origin fails and keeps the position, and an allocation that cannot
 * succeed fails with ERROR_NOT_ENOUGH_MEMORY, leaving contents, length and position as they were.
 */
#include "platform/memfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {
namespace {

// Copies exactly GetLength bytes from Data, so bytes still kept in the buffer past a shortened
// length never show.
std::string Contents(const CMemFile& file) {
  return std::string(reinterpret_cast<const char*>(file.Data()),
                     static_cast<size_t>(file.GetLength()));
}

TEST(CMemFileTest, ReadWriteAndSeekFromEachOrigin) {
  CMemFile file;
  EXPECT_EQ(file.GetLength(), 0u);
  ASSERT_TRUE(file.Write("hello world", 11));
  EXPECT_EQ(file.GetPosition(), 11u);
  EXPECT_EQ(file.GetLength(), 11u);

  char buf[16] = {};
  EXPECT_EQ(file.Read(buf, sizeof buf), 0u);  // at the end
  file.SeekToBegin();
  EXPECT_EQ(file.Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // Seek returns the new position: 5 read plus 1 gives 6.
  EXPECT_EQ(file.Seek(1, CMemFile::current), 6);
  EXPECT_EQ(file.Read(buf, sizeof buf), 5u);  // only what is left
  EXPECT_EQ(std::string(buf, 5), "world");
  // From the end: 11 - 5 = 6, the 'w' that the write replaces.
  EXPECT_EQ(file.Seek(-5, CMemFile::end), 6);
  ASSERT_TRUE(file.Write("W", 1));  // overwrites in place
  EXPECT_EQ(Contents(file), "hello World");
  EXPECT_EQ(file.SeekToEnd(), 11u);

  // A seek before the start or from an unknown origin fails and keeps the position.
  SetLastError(0);
  // 11 - 12 = -1 lies before the start; origin 7 is none of begin, current or end.
  EXPECT_EQ(file.Seek(-12, CMemFile::end), -1);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(file.Seek(0, 7), -1);
  EXPECT_EQ(file.GetPosition(), 11u);
}

TEST(CMemFileTest, WritingPastTheEndZeroFillsTheGap) {
  CMemFile file(4);
  const std::string stale(10, '\xFF');
  ASSERT_TRUE(file.Write(stale.data(), 10));
  // Bytes 2 to 9 stay 0xFF in the buffer, so the write below shows whether the gap is zeroed or
  // the stale bytes come back.
  ASSERT_TRUE(file.SetLength(2));  // the buffer still holds the old bytes
  EXPECT_EQ(file.Seek(6, CMemFile::begin), 6);
  EXPECT_EQ(file.GetLength(), 2u);  // a seek alone does not grow the file
  char buf[1];
  EXPECT_EQ(file.Read(buf, 1), 0u);
  ASSERT_TRUE(file.Write("c", 1));
  // Length 7: two kept bytes, positions 2 to 5 zeroed, and 'c' at 6.
  EXPECT_EQ(Contents(file), std::string("\xFF\xFF\0\0\0\0c", 7));
}

TEST(CMemFileTest, SetLengthGrowsWithZerosAndCutsBackThePosition) {
  CMemFile file(8);
  ASSERT_TRUE(file.Write("abcdefghij", 10));
  ASSERT_TRUE(file.SetLength(3));
  // The position was 10, past the new length, so it is pulled back to 3.
  EXPECT_EQ(file.GetPosition(), 3u);
  ASSERT_TRUE(file.SetLength(6));
  EXPECT_EQ(Contents(file), std::string("abc\0\0\0", 6));
  EXPECT_EQ(file.GetPosition(), 3u);

  file.Close();
  EXPECT_EQ(file.GetLength(), 0u);
  EXPECT_EQ(file.GetPosition(), 0u);
  ASSERT_TRUE(file.Write("x", 1));  // usable again after Close
  EXPECT_EQ(Contents(file), "x");
}

TEST(CMemFileTest, ManySmallWritesGrowTheFileIntact) {
  // Each pass makes 3000 writes of 7 bytes, 21000 in all; every chunk carries i, so a lost or
  // misplaced chunk changes the contents.
  for (const UINT grow : {0u, 1u, 16u, 1024u}) {
    CMemFile file(grow);
    std::vector<char> expected;
    for (int i = 0; i < 3000; ++i) {
      const char chunk[7] = {char(i), char(i >> 8), 'a', 'b', 'c', 'd', char(i * 7)};
      ASSERT_TRUE(file.Write(chunk, sizeof chunk));
      expected.insert(expected.end(), chunk, chunk + sizeof chunk);
    }
    ASSERT_EQ(file.GetLength(), expected.size()) << grow;
    EXPECT_EQ(Contents(file), std::string(expected.begin(), expected.end())) << grow;
  }
}

TEST(CMemFileTest, ImpossibleSizesFailWithoutChangingTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#else
  CMemFile file;
  ASSERT_TRUE(file.Write("keep", 4));
  SetLastError(0);
  // 2^62 bytes cannot be allocated, so the length stays at 4.
  EXPECT_FALSE(file.SetLength(1ULL << 62));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);

  // Seeking far past the end succeeds without growing the file, but the write would need 2^62 + 1
  // bytes and fails.
  ASSERT_EQ(file.Seek(1LL << 62, CMemFile::begin), 1LL << 62);
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_EQ(file.GetLength(), 4u);
  EXPECT_EQ(file.GetPosition(), 1ULL << 62);
  EXPECT_EQ(Contents(file), "keep");
#endif
}

}  // namespace
}  // namespace platform
