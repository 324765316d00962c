/*
 * Tests file search: MatchFilePattern's wildcard rules, listings from FindFirstFile and
 * FindNextFile with their order, records and error codes, and the handheld's wide-character form.
 * The FindTest fixture fills a Dir folder under drive C with four files and a subfolder. Its names
 * helper walks a search to its end, collecting each name and optionally each record, and checks
 * that the walk stopped with ERROR_NO_MORE_FILES and that FindClose succeeded.
 */
#include "platform/find.h"

#include <filesystem>
#include <vector>

#include "platform/datetime.h"
#include "platform/error.h"

#include "platform/testing/machines.h"

namespace platform {
namespace {

class FindTest : public testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    writeHost(m_driveC + "/Dir/b.txt", "bb");
    writeHost(m_driveC + "/Dir/A.TXT", "a");
    writeHost(m_driveC + "/Dir/c.dat", "");
    writeHost(m_driveC + "/Dir/README", "readme");
    std::filesystem::create_directories(m_driveC + "/Dir/Sub");
  }

  template <typename String, typename Data>
  static std::vector<String> names(const String& pattern, std::vector<Data>* records = nullptr) {
    std::vector<String> out;
    Data data;
    HANDLE search = FindFirstFile(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
      out.push_back(data.cFileName);
      if (records) records->push_back(data);
    } while (FindNextFile(search, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    return out;
  }
  static std::vector<std::string> desktop(const std::string& pattern) {
    return names<std::string, WIN32_FIND_DATAA>(pattern);
  }
};

TEST(FilePatternTest, WildcardsMatchAsOnTheDesktop) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // *.* also matches names without a dot, data.* matches DATA, *. matches only names without a
  // dot, ? needs exactly one character, case is ignored also for Ü, and the empty pattern matches
  // only the empty name.
  const Case cases[] = {
      {"*.*", "readme", true},       {"*.*", "a.b.c", true},     {"*.*", ".", true},
      {"*", "anything.txt", true},   {"*.txt", "NOTE.TXT", true}, {"*.txt", "note.txt.bak", false},
      {"*.txt", "txt", false},       {"?.txt", "a.txt", true},   {"?.txt", "ab.txt", false},
      {"?.txt", ".txt", false},      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYcZ", false},
      {"data.*", "DATA", true},      {"data.*", "data.db", true}, {"data.*", "database", false},
      {"*.", "readme", true},        {"*.", "read.me", false},   {"übersicht.*", "ÜBERSICHT.TXT", true},
      {"", "", true},                {"", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchFilePattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST_F(FindTest, PatternsListTheFolderInNameOrderWithDotsOnTheDesktop) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // After . and .. the names come in case-insensitive order, so A.TXT sorts before b.txt and
  // README before Sub.
  const Case cases[] = {
      {"C:\\Dir\\*.*", {".", "..", "A.TXT", "b.txt", "c.dat", "README", "Sub"}},
      {"C:\\dir\\*", {".", "..", "A.TXT", "b.txt", "c.dat", "README", "Sub"}},
      {"C:/DIR/*.txt", {"A.TXT", "b.txt"}},
      {"C:\\Dir\\?.t*", {"A.TXT", "b.txt"}},
      {"C:\\Dir\\*.", {".", "..", "README", "Sub"}},
      {"C:\\dir\\sub", {"Sub"}},
      {"C:\\Dir\\readme", {"README"}},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop(c.pattern), c.names) << c.pattern;

  // A drive root lists no "." and "..".
  const auto root = desktop("C:\\*");
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root.front(), ".");
}

TEST_F(FindTest, RecordsCarryAttributesSizesAndTimes) {
  std::vector<WIN32_FIND_DATAA> records;
  const auto found = names<std::string, WIN32_FIND_DATAA>(std::string("C:\\Dir\\*"), &records);
  // Seven entries, ., .., A.TXT, b.txt, c.dat, README and Sub, which fix the indices used below.
  ASSERT_EQ(found.size(), 7u);
  EXPECT_EQ(records[0].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);  // "."
  EXPECT_EQ(records[6].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);  // Sub
  EXPECT_EQ(records[5].dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);    // README
  EXPECT_EQ(records[5].FileSize(), 6u);
  EXPECT_EQ(records[3].nFileSizeLow, 2u);                            // b.txt
  // The write time is a real stamp later than a fixed bound, not zero.
  EXPECT_GT(records[5].ftLastWriteTime.Value(), FileTimeFromUnix(1500000000, 0).Value());
}

TEST_F(FindTest, FailedSearchesSayWhy) {
  struct Case {
    const char* pattern;
    uint32_t error;
  };
  // A trailing separator names nothing, a wildcard in a folder part or a | in the name is an
  // invalid name, and D: is no drive here.
  const Case cases[] = {
      {"C:\\Dir\\*.xyz", ERROR_FILE_NOT_FOUND},
      {"C:\\Dir\\none.txt", ERROR_FILE_NOT_FOUND},
      {"C:\\Nowhere\\*.*", ERROR_PATH_NOT_FOUND},
      {"C:\\Nowhere\\x.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\Dir\\", ERROR_FILE_NOT_FOUND},
      {"C:\\Di*\\*.txt", ERROR_INVALID_NAME},
      {"C:\\Dir\\a|b*", ERROR_INVALID_NAME},
      {"D:\\*.*", ERROR_INVALID_DRIVE},
  };
  for (const Case& c : cases) {
    WIN32_FIND_DATA data;
    EXPECT_EQ(FindFirstFile(std::string(c.pattern), &data), INVALID_HANDLE_VALUE) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
  WIN32_FIND_DATA data;
  EXPECT_FALSE(FindNextFile(INVALID_HANDLE_VALUE, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, EntriesRemovedDuringASearchArePassedOver) {
  WIN32_FIND_DATA data;
  HANDLE search = FindFirstFile(std::string("C:\\Dir\\*.txt"), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.cFileName, "A.TXT");
  // b.txt, next in order, is removed after the first result, so the search ends instead of
  // reporting it.
  std::filesystem::remove(m_driveC + "/Dir/b.txt");
  EXPECT_FALSE(FindNextFile(search, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  // A search handle is not a file handle.
  EXPECT_FALSE(CloseHandle(search));
  EXPECT_TRUE(FindClose(search));
  // A search handle closes once; the second FindClose fails.
  EXPECT_FALSE(FindClose(search));
}

TEST_F(FindTest, TheHandheldListsNoDotsAndGivesWideNames) {
  writeHost(m_device + "/My Documents/Notiz.txt", "n");
  std::filesystem::create_directories(m_device + "/My Documents/Sub");
  // The handheld lists no . and .., and gives names in their stored case.
  EXPECT_EQ((names<std::u16string, WIN32_FIND_DATAW>(std::u16string(u"\\my documents\\*.*"))),
            (std::vector<std::u16string>{u"Notiz.txt", u"Sub"}));
  // Without wildcards the folder itself is found, under its stored name.
  EXPECT_EQ((names<std::u16string, WIN32_FIND_DATAW>(std::u16string(u"\\MY DOCUMENTS"))),
            (std::vector<std::u16string>{u"My Documents"}));
}

}  // namespace
}  // namespace platform
