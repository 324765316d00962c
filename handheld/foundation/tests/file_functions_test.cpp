/*
 * Checks the path, file and directory helpers. PathText covers pure string work on backslash
 * paths. The FileFunctions fixture runs the rest against a handheld file tree, where Write, Read
 * and Exists pass a relative path through Host to the host file system. Message boxes raised by
 * the helpers are recorded in m_shown and answered with m_answer rather than shown. Whether a box
 * appears depends on the report or ask arguments each call passes.
 */
#include "pdafoundation/file_functions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "handheld_machine.h"
#include "pdafoundation/message_box.h"
#include "platform/error.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {


TEST(PathText, SplitAndJoin) {
  // A path with no backslash gives the whole path for all three parts, and a path with no
  // extension gives the whole path as its extension. A trailing backslash leaves the name empty,
  // and a file in the root gets a single backslash as its directory.
  struct Case {
    const char16_t* path;
    const char16_t* directory;
    const char16_t* name;
    const char16_t* extension;
  } const cases[] = {
      {u"readme", u"readme", u"readme", u"readme"},
      {u"\\a\\b\\file.txt", u"\\a\\b", u"file.txt", u"txt"},
      {u"\\a.d\\file", u"\\a.d", u"file", u"\\a.d\\file"},  // a dot in a directory is no extension
      {u"\\root.ini", u"\\", u"root.ini", u"ini"},
      {u"\\a\\b\\", u"\\a\\b", u"", u"\\a\\b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.path));
    std::u16string directory, name, extension;
    PdaSplitPath(c.path, &directory, &name, &extension);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(extension, c.extension);
  }
  EXPECT_EQ(PdaGetFileName(u"\\a\\b\\file.txt"), u"file.txt");
  EXPECT_EQ(PdaGetFileTitle(u"\\a\\b\\file.txt"), u"file");
  EXPECT_EQ(PdaGetDirectory(u"\\a\\b\\file.txt", 1), u"\\a\\b\\");
  EXPECT_EQ(PdaGetDirectory(u"\\a\\b\\file.txt", 0), u"\\a\\b");
  EXPECT_EQ(PdaGetDirectory(u"", 1), u"");
  EXPECT_EQ(PdaAddBackslash(u""), u"");
  EXPECT_EQ(PdaAddBackslash(u"\\Temp"), u"\\Temp\\");
  EXPECT_EQ(PdaAddBackslash(u"\\Temp\\"), u"\\Temp\\");
  EXPECT_EQ(PdaRemoveBackslash(u"\\Temp\\"), u"\\Temp");
  EXPECT_EQ(PdaRemoveBackslash(u"C:\\"), u"C:\\");
  EXPECT_EQ(PdaRemoveBackslash(u"C:\\", 1), u"C:");
  EXPECT_EQ(PdaRemoveBackslash(u"\\a\\\\"), u"\\a\\");
  std::u16string longName(300, u'x');
  std::u16string name;
  // Null out pointers are skipped, and a 300-character name is cut to 255.
  PdaSplitPath(u"\\d\\" + longName, nullptr, &name, nullptr);
  EXPECT_EQ(name.size(), 255u);
}

TEST(PathText, CommandLinesAndServers) {
  // A quoted program loses its quotes and may contain spaces, and the arguments are what follows
  // it after the separating space. A UNC server is the leading double backslash plus the first
  // name; a path with a single leading backslash has none.
  EXPECT_EQ(PdaGetCommandProgram(u"\"\\Program Files\\x.exe\" /a /b"), u"\\Program Files\\x.exe");
  EXPECT_EQ(PdaGetCommandArguments(u"\"\\Program Files\\x.exe\" /a /b"), u"/a /b");
  EXPECT_EQ(PdaGetCommandProgram(u"x.exe /a"), u"x.exe");
  EXPECT_EQ(PdaGetCommandArguments(u"x.exe"), u"");
  EXPECT_EQ(PdaGetUncServer(u"\\\\server\\share\\f"), u"\\\\server");
  EXPECT_EQ(PdaGetUncServer(u"\\share\\f"), u"");
}

class FileFunctions : public HandheldMachineTest {
 protected:
  // Missing parent folders are made first, so a test can write a deep path in one call; the
  // content is written byte for byte.
  void Write(const std::string& relative, const std::string& content) {
    fs::create_directories(fs::path(Host(relative)).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << content;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& relative) { return fs::exists(Host(relative)); }
};

TEST_F(FileFunctions, ExistenceAttributesAndDirectories) {
  Write("Data/a.db", "x");
  // Paths match regardless of case and may be wrapped in quotes. A trailing backslash names a
  // directory, and a wildcard succeeds when any file matches it. With 1 as the second argument, an
  // existing file reports false.
  EXPECT_TRUE(PdaPathExists(u"\\Data\\a.db"));
  EXPECT_TRUE(PdaPathExists(u"\"\\data\\A.DB\""));
  EXPECT_TRUE(PdaPathExists(u"\\Data\\"));
  EXPECT_TRUE(PdaPathExists(u"\\Data\\*.db"));
  EXPECT_FALSE(PdaPathExists(u"\\Data\\a.db", 1));
  EXPECT_FALSE(PdaPathExists(u""));
  EXPECT_FALSE(PdaPathExists(u"\\Data\\*.txt"));
  std::filesystem::create_directories(Host("Empty"));
  EXPECT_TRUE(PdaIsDirectory(u"\\Data"));
  EXPECT_FALSE(PdaIsDirectory(u"\\Data\\a.db"));
  // Attribute and size lookups give -1 for a missing path, and the size lookup also gives -1 for a
  // directory. Bit 0x10 is expected set on the directory.
  EXPECT_EQ(PdaGetFileAttributes(u"\\Missing"), -1);
  EXPECT_TRUE(PdaGetFileAttributes(u"\\Data") & 0x10);
  EXPECT_EQ(PdaGetFileSize(u"\\Data\\a.db"), 1);
  EXPECT_EQ(PdaGetFileSize(u"\\Data"), -1);
}

TEST_F(FileFunctions, CreateDirectoryPathMakesEveryLevelAndAsksOnlyForTheLast) {
  // With 0, 0 a missing path is left alone. With 1, 1 the user is asked once about the full path,
  // and Yes creates every missing level. The low byte of the recorded flags holds the buttons and
  // icon.
  EXPECT_EQ(PdaCreateDirectoryPath(u"\\one\\two\\three", 0, 0), 0);
  EXPECT_FALSE(Exists("one"));
  EXPECT_EQ(PdaCreateDirectoryPath(u"\\one\\two\\three", 1, 1), 1);
  EXPECT_TRUE(fs::is_directory(Host("one/two/three")));
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text,
            "Directory \\one\\two\\three does not exist.  Do you want to create the directory?");
  EXPECT_EQ(m_shown[0].flags & 0xFF, platform::MB_YESNO | platform::MB_ICONQUESTION);
  m_answer = platform::IDNO;
  // A No answer creates nothing, not even the missing last level under the existing folder.
  EXPECT_EQ(PdaCreateDirectoryPath(u"\\one\\four\\", 1, 1), 0);
  EXPECT_FALSE(Exists("one/four"));
  Write("file", "x");
  // Both calls return 0: one path is an existing file, and the other has a 300-character name.
  EXPECT_EQ(PdaEnsureDirectory(u"\\file", 0, 1), 0);
  EXPECT_EQ(PdaEnsureDirectory(u"\\" + std::u16string(300, u'x'), 0, 1), 0);
}

TEST_F(FileFunctions, DeleteFileReportsTheReasonAndThePath) {
  Write("gone.txt", "x");
  // The second argument enables the report. With 0 a failed delete shows nothing. With 1 the box
  // carries the system error text, a blank line and the path, under the title set by
  // PdaSetAppTitle, with the exclamation icon.
  EXPECT_EQ(PdaDeleteFile(u"\\gone.txt", 1), 1);
  EXPECT_FALSE(Exists("gone.txt"));
  EXPECT_EQ(PdaDeleteFile(u"\\gone.txt", 0), 0);
  EXPECT_TRUE(m_shown.empty());
  PdaSetAppTitle(u"Client");
  EXPECT_EQ(PdaDeleteFile(u"\\gone.txt", 1), 0);
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "Error: Unable to delete file (" + platform::FormatErrorText(platform::ERROR_FILE_NOT_FOUND) +
                                 ")\n\n\\gone.txt");
  EXPECT_EQ(m_shown[0].caption, "Client");
  EXPECT_EQ(m_shown[0].flags & 0xF0, platform::MB_ICONEXCLAMATION);
}

TEST_F(FileFunctions, CopyFileIntoADirectoryAndFileToFile) {
  Write("a/file.txt", "one");
  fs::create_directories(Host("b"));
  // A destination ending in a backslash, or naming an existing directory, receives the file under
  // its own name. Otherwise the destination is the new file's full name, and its missing folder is
  // made.
  EXPECT_NE(PdaCopyFile(u"\\a\\file.txt", u"\\b\\"), 0);
  EXPECT_EQ(Read("b/file.txt"), "one");
  EXPECT_NE(PdaCopyFile(u"\\a\\file.txt", u"\\c\\renamed.txt"), 0);
  EXPECT_EQ(Read("c/renamed.txt"), "one");
  EXPECT_NE(PdaCopyFile(u"\\a\\file.txt", u"\\b"), 0);  // an existing directory without backslash
  EXPECT_TRUE(m_shown.empty());
}

TEST_F(FileFunctions, CopyDirectoryCreatesTheDestinationAndRecursesOnlyWhenAsked) {
  Write("src/top1.db", "1");
  Write("src/top2.idx", "2");
  Write("src/sub/inner.db", "3");
  // A directory source copies only its top-level files unless the fourth argument is 1, and the
  // destination is created at every level.
  EXPECT_NE(PdaCopyFile(u"\\src", u"\\dst\\new"), 0);
  EXPECT_EQ(Read("dst/new/top1.db"), "1");
  EXPECT_EQ(Read("dst/new/top2.idx"), "2");
  EXPECT_FALSE(Exists("dst/new/sub"));
  EXPECT_NE(PdaCopyFile(u"\\src\\", u"\\deep", 1, 1), 0);
  EXPECT_EQ(Read("deep/sub/inner.db"), "3");
  // A pattern into a missing destination makes it a directory.
  EXPECT_NE(PdaCopyFile(u"\\src\\*.db", u"\\only"), 0);
  EXPECT_TRUE(Exists("only/top1.db"));
  EXPECT_FALSE(Exists("only/top2.idx"));
  // A pattern whose first match is a directory ("sub" sorts first) still
  // copies the files it matches, and the directory only when recursing.
  for (const char16_t* pattern : {u"\\src\\*.*", u"\\src\\*"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(pattern));
    fs::remove_all(Host("all"));
    EXPECT_NE(PdaCopyFile(pattern, u"\\all\\"), 0);
    EXPECT_EQ(Read("all/top1.db"), "1");
    EXPECT_EQ(Read("all/top2.idx"), "2");
    EXPECT_FALSE(Exists("all/sub"));
  }
  EXPECT_TRUE(m_shown.empty());
}

TEST_F(FileFunctions, CopyErrorsAreReportedOnlyWhenAsked) {
  Write("a/file.txt", "x");
  // Source and destination compare without regard to case. Each failure returns 0, and the box,
  // with the information icon, appears only when the third argument is 1.
  struct Case {
    const char16_t* source;
    const char16_t* destination;
    const char* text;
  } const cases[] = {
      {u"\\a\\file.txt", u"\\A\\FILE.TXT", "Error: source and destination are the same:\n\n\\a\\file.txt"},
      {u"\\a\\missing.txt", u"\\b\\", "Error: Invalid source filename:\n\n\\a\\missing.txt"},
      {u"\\a\\file.txt", u"", "Error: Invalid destination filename:\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    m_shown.clear();
    EXPECT_EQ(PdaCopyFile(c.source, c.destination, 0), 0);
    EXPECT_TRUE(m_shown.empty());
    EXPECT_EQ(PdaCopyFile(c.source, c.destination, 1), 0);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, c.text);
    EXPECT_EQ(m_shown[0].flags & 0xF0, platform::MB_ICONINFORMATION);
  }
}

TEST_F(FileFunctions, CopyAsksBeforeReplacingAndKeepsTheFileOnNo) {
  Write("a/file.txt", "new");
  Write("b/file.txt", "old");
  m_answer = platform::IDNO;
  // The fifth argument asks before replacing. After No the call still returns non-zero, but the
  // old content stays.
  EXPECT_NE(PdaCopyFile(u"\\a\\file.txt", u"\\b\\", 1, 0, 1), 0);
  EXPECT_EQ(Read("b/file.txt"), "old");
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].text, "File already exists.  Replace?\n\n\\b\\file.txt");
  m_answer = platform::IDYES;
  EXPECT_NE(PdaCopyFile(u"\\a\\file.txt", u"\\b\\", 1, 0, 1), 0);
  EXPECT_EQ(Read("b/file.txt"), "new");
}

TEST_F(FileFunctions, CopyOnlyNewerComparesTheDayOfTheLastWrite) {
  Write("a/file.txt", "source");
  Write("b/file.txt", "target");
  const auto now = fs::last_write_time(Host("a/file.txt"));
  fs::last_write_time(Host("b/file.txt"), now);
  // The sixth argument copies only when the source is newer by calendar day: equal times are
  // skipped, and a target three days older is replaced.
  EXPECT_NE(PdaCopyFile(u"\\a\\file.txt", u"\\b\\", 1, 0, 0, 1), 0);
  EXPECT_EQ(Read("b/file.txt"), "target");  // same day: passed over
  fs::last_write_time(Host("b/file.txt"), now - std::chrono::hours(72));
  EXPECT_NE(PdaCopyFile(u"\\a\\file.txt", u"\\b\\", 1, 0, 0, 1), 0);
  EXPECT_EQ(Read("b/file.txt"), "source");
}

TEST_F(FileFunctions, MemoryFilesRoundTripWithPositionsAndModes) {
  Write("Temp/in.db", "0123456789");
  platform::CMemFile memory;
  // Loading replaces the memory file's content and leaves its position at 0. The next two
  // arguments give a start offset and a byte count, so 3 and 4 read "3456". A missing file or a
  // null target gives 0.
  ASSERT_EQ(PdaLoadFileToMemory(u"\\Temp\\in.db", &memory), 1);
  EXPECT_EQ(memory.GetLength(), 10u);
  EXPECT_EQ(memory.GetPosition(), 0u);
  ASSERT_EQ(PdaLoadFileToMemory(u"\\Temp\\in.db", &memory, 3, 4), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Data()), memory.GetLength()), "3456");
  // A count beyond the end reads what is there.
  ASSERT_EQ(PdaLoadFileToMemory(u"\\Temp\\in.db", &memory, 8, 100), 1);
  EXPECT_EQ(memory.GetLength(), 2u);
  EXPECT_EQ(PdaLoadFileToMemory(u"\\Temp\\missing.db", &memory), 0);
  EXPECT_EQ(PdaLoadFileToMemory(u"\\Temp\\in.db", nullptr), 0);

  platform::CMemFile out;
  out.Write("abcdef", 6);
  ASSERT_EQ(PdaSaveFileFromMemory(&out, u"\\Temp\\out.db"), 1);
  EXPECT_EQ(Read("Temp/out.db"), "abcdef");
  EXPECT_EQ(out.GetPosition(), 6u);  // restored
  // Starting at memory byte 4 with -1 appends "ef" to the six-byte file. The next save puts all
  // six bytes at file offset 2, giving "ab" plus "abcdef". Starting at byte 5 with offsets 0, 0
  // leaves only "f".
  ASSERT_EQ(PdaSaveFileFromMemory(&out, u"\\Temp\\out.db", 4, 0, -1), 1);
  EXPECT_EQ(Read("Temp/out.db"), "abcdefef");
  ASSERT_EQ(PdaSaveFileFromMemory(&out, u"\\Temp\\out.db", 0, 2, 2), 1);  // a small buffer, written at offset 2
  EXPECT_EQ(Read("Temp/out.db"), "ababcdef");
  ASSERT_EQ(PdaSaveFileFromMemory(&out, u"\\Temp\\out.db", 5, 0, 0), 1);
  EXPECT_EQ(Read("Temp/out.db"), "f");
  EXPECT_EQ(PdaSaveFileFromMemory(&out, u"\\NoSuchDir\\out.db"), 0);
}

TEST_F(FileFunctions, ListingTempNamesAndTrees) {
  Write("t/a.txt", "1");
  Write("t/b.txt", "2");
  Write("t/sub/c.txt", "3");
  Write("t/sub/deeper/d.txt", "4");
  std::vector<std::u16string> files, directories;
  EXPECT_EQ(PdaListFiles(u"\\t\\*.txt", files), 2);
  EXPECT_EQ(PdaListSubdirectories(u"\\t", directories), 1);
  EXPECT_EQ(directories, std::vector<std::u16string>{u"sub"});
  EXPECT_FALSE(PdaFindFirstFileName(u"\\t\\*.txt").empty());
  // A temp name is the folder, the prefix, a closing brace, a four-digit counter and .tmp. An
  // existing 0001 moves the counter to 0002, and a missing folder falls back to PdaGetTempPath.
  EXPECT_EQ(PdaGetTempFileName(u"\\t", u"zv"), u"\\t\\zv}0001.tmp");
  Write("t/zv}0001.tmp", "");
  EXPECT_EQ(PdaGetTempFileName(u"\\t\\", u"zv"), u"\\t\\zv}0002.tmp");
  const std::u16string temp = PdaGetTempFileName(u"\\missing", u"zv");
  EXPECT_EQ(temp, PdaGetTempPath() + u"zv}0001.tmp");
  // The tree's own folder is removed too, unless the second argument is 1, which empties the
  // folder but keeps it.
  EXPECT_EQ(PdaDeleteTree(u"\\t\\sub"), 1);
  EXPECT_FALSE(Exists("t/sub"));
  EXPECT_EQ(PdaDeleteTree(u"\\t", 1), 1);
  EXPECT_TRUE(Exists("t"));
  EXPECT_FALSE(Exists("t/a.txt"));
}

TEST_F(FileFunctions, DeletingATreeLeavesWhatItsLinksPointTo) {
  Write("keep/precious.txt", "keep me");
  Write("t/a.txt", "1");
  // The link points at a folder outside the tree. Deleting the tree removes the link but not the
  // files it points to.
  std::filesystem::create_directory_symlink(Host("keep"), Host("t/link"));
  EXPECT_EQ(PdaDeleteTree(u"\\t"), 1);
  EXPECT_FALSE(Exists("t"));
  EXPECT_TRUE(Exists("keep/precious.txt"));
}

}  // namespace
