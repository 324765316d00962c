/*
 * Google Test cases for path splitting and for the helpers that create, list, load, save, copy and
 * remove files and folders. Tests on DesktopMachineTest name files by Windows-style paths. Host
 * turns such a path into the host path used for direct access, and ShownBoxes holds the message
 * boxes the helpers have shown, so tests can check both the files and the exact error text. Tests
 * that need a Yes or No answer install a function through platform::SetMessageBoxHook and clear it
 * with an empty one before they end. WriteHostFile and ReadHostFile bypass the code under test for
 * setup and checks.
 */
#include "deskfoundation/desktop_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <fstream>

#include "deskfoundation/folder_operations.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "test_machine.h"

namespace {

class DesktopFiles : public DesktopMachineTest {
 protected:
  void WriteHostFile(const std::string& windowsPath, const std::string& content) {
    // Binary mode writes exactly the given bytes, with no line-ending translation.
    std::ofstream(Host(windowsPath), std::ios::binary) << content;
  }
  std::string ReadHostFile(const std::string& windowsPath) {
    std::ifstream in(Host(windowsPath), std::ios::binary);
    // Reads the whole file; a missing file gives an empty string because the stream fails at once.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Each row checks one path against all five splitters. A drive path gives an upper-cased drive
// ("c:" becomes "C:"), and a network path gives \\server\share. A file at the root keeps the
// backslash in its folder either way. GetFileNamePart with 0 drops only the last extension, so
// "a.b.c" gives "a.b", and a bare name gives an empty folder and drive.
TEST(PathParts, SplitDriveFolderNameAndShare) {
  struct Case {
    const char* path;
    const char* folderNoSlash;
    const char* folderSlash;
    const char* name;
    const char* nameExt;
    const char* drive;
  } const cases[] = {
      {"c:\\dir\\sub\\file.txt", "c:\\dir\\sub", "c:\\dir\\sub\\", "file", "file.txt", "C:"},
      {"C:\\file", "C:\\", "C:\\", "file", "file", "C:"},
      {"\\\\server\\share\\dir\\a.b.c", "\\\\server\\share\\dir", "\\\\server\\share\\dir\\", "a.b", "a.b.c",
       "\\\\server\\share"},
      {"file.txt", "", "", "file", "file.txt", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFolderOfPath(c.path, 0), c.folderNoSlash) << c.path;
    EXPECT_EQ(GetFolderOfPath(c.path, 1), c.folderSlash) << c.path;
    EXPECT_EQ(GetFileNamePart(c.path, 0), c.name) << c.path;
    EXPECT_EQ(GetFileNamePart(c.path, 1), c.nameExt) << c.path;
    EXPECT_EQ(GetDrivePart(c.path, 0), c.drive) << c.path;
  }
  EXPECT_EQ(GetFolderOfPath("", 1), "");
  // GetUncShare gives a share name only for a network path. MakePathAbsolute leaves a
  // drive-relative path and a network path as given.
  EXPECT_EQ(GetUncShare("\\\\server\\share\\dir"), "share");
  EXPECT_EQ(GetUncShare("C:\\share"), "");
  EXPECT_EQ(MakePathAbsolute("D:x"), "D:x");
  EXPECT_EQ(MakePathAbsolute("\\\\srv\\s"), "\\\\srv\\s");
}

TEST_F(DesktopFiles, PathExistsAndDirectories) {
  ASSERT_TRUE(CreateDirectoryPath("C:\\Data\\Sub", 0, 1));
  WriteHostFile("C:\\Data\\file.txt", "x");
  struct Case {
    const char* path;
    int mustBeFolder;
    int expected;
  } const cases[] = {
      {"C:\\Data\\file.txt", 0, 1}, {"\"C:\\Data\\file.txt\"", 0, 1}, {"C:\\Data\\file.txt", 1, 0},
      {"C:\\Data", 1, 1},           {"C:\\Data\\", 1, 1},             {"c:\\data\\SUB", 1, 1},
      {"C:\\", 1, 1},               {"Q:\\", 0, 0},                   {"\"\"", 0, 0},
      {"C:\\Data\\missing", 0, 0},
  };
  // PathExists accepts a path in double quotes, a trailing backslash and any letter case, and with
  // mustBeFolder 1 a file does not count. A drive that is not there, an empty quoted path and a
  // missing name all give 0.
  for (const Case& c : cases) EXPECT_EQ(PathExists(c.path, c.mustBeFolder), c.expected) << c.path;
  EXPECT_EQ(IsDirectory("C:\\Data"), 1);
  EXPECT_EQ(IsDirectory("C:\\Data\\file.txt"), 0);
  EXPECT_EQ(IsDirectory("C:\\Nothing"), 0);
}

TEST_F(DesktopFiles, CreateFolderAskAsksOnlyAboutTheLastFolder) {
  EXPECT_EQ(CreateFolderAsk("C:\\NotMade", 0, 0), 0);  // create 0 never creates
  EXPECT_EQ(PathExists("C:\\NotMade"), 0);

  std::vector<std::string> questions;
  // The hook answers No to the first question and Yes after that, and checks every request's
  // flags.
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    questions.push_back(r.text);
    EXPECT_EQ(r.flags, 0x24u);
    return questions.size() == 1 ? platform::IDNO : platform::IDYES;
  });
  SetMessageBoxHook(nullptr);
  // With asking on, CreateDirectoryPath creates the missing parents without a question and asks
  // only before the last folder. So after the No the path up to Three exists and Four does not,
  // and the second call asks again and creates it.
  EXPECT_EQ(CreateDirectoryPath("C:\\One\\Two\\Three\\Four", 1, 1), 0);  // answered No
  EXPECT_EQ(PathExists("C:\\One\\Two\\Three", 1), 1);
  EXPECT_EQ(PathExists("C:\\One\\Two\\Three\\Four"), 0);
  EXPECT_EQ(CreateDirectoryPath("C:\\One\\Two\\Three\\Four", 1, 1), 1);  // answered Yes
  EXPECT_EQ(PathExists("C:\\One\\Two\\Three\\Four", 1), 1);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0],
            "Directory C:\\One\\Two\\Three\\Four does not exist.  Do you want to create the directory?");
  // Clearing the hook keeps later tests from receiving these answers.
  platform::SetMessageBoxHook({});
}

TEST_F(DesktopFiles, SaveReplacesOnlyWhenEverythingWasWritten) {
  platform::CMemFile memory;
  const std::string content = "0123456789";
  memory.Write(content.data(), static_cast<platform::UINT>(content.size()));
  memory.Seek(3, platform::CMemFile::begin);
  // The third argument is an absolute offset into the memory file: with the position at 3, an
  // offset of 4 writes "456789", and the position is put back to 3 afterwards.
  ASSERT_EQ(SaveFileFromMemory(&memory, "C:\\out.db", 4, 0, 1), 1);
  EXPECT_EQ(ReadHostFile("C:\\out.db"), "456789");
  EXPECT_EQ(memory.GetPosition(), 3u);  // the memory file's position is restored

  // A folder the process may not write to: the old file stays as it was.
  ASSERT_TRUE(CreateDirectoryPath("C:\\Locked", 0, 1));
  WriteHostFile("C:\\Locked\\keep.db", "old contents");
  // Mode 0500 gives the owner only read and search, so creating or replacing a file in the folder
  // fails for a normal user.
  chmod(Host("C:\\Locked").c_str(), 0500);
  const bool writable = access(Host("C:\\Locked").c_str(), W_OK) == 0;  // root ignores modes
  if (!writable) {
    EXPECT_EQ(SaveFileFromMemory(&memory, "C:\\Locked\\keep.db", 0, 0, 0), 0);
    EXPECT_EQ(ReadHostFile("C:\\Locked\\keep.db"), "old contents");
    ASSERT_FALSE(ShownBoxes().empty());
    EXPECT_EQ(ShownBoxes().back().text, "Error 02: Unable to open file:\n\nC:\\Locked\\keep.db");
  }
  // Restores owner write access before the test goes on.
  chmod(Host("C:\\Locked").c_str(), 0700);

  // A read-only target cannot be opened for writing: refused, and kept.
  WriteHostFile("C:\\readonly.db", "protected");
  ASSERT_TRUE(platform::SetFileAttributes(std::string("C:\\readonly.db"), platform::FILE_ATTRIBUTE_READONLY));
  // A read-only file fails with the same message as a locked folder and keeps its contents.
  EXPECT_EQ(SaveFileFromMemory(&memory, "C:\\readonly.db", 0, 0), 0);
  EXPECT_EQ(ShownBoxes().back().text, "Error 02: Unable to open file:\n\nC:\\readonly.db");
  EXPECT_EQ(ReadHostFile("C:\\readonly.db"), "protected");
  platform::SetFileAttributes(std::string("C:\\readonly.db"), platform::FILE_ATTRIBUTE_NORMAL);

  // A null memory file is rejected with its own message.
  EXPECT_EQ(SaveFileFromMemory(nullptr, "C:\\x", 0, 0, 0), 0);
  EXPECT_EQ(ShownBoxes().back().text, "Error: Invalid memory file data");
}

TEST_F(DesktopFiles, SaveRefusesWhenSpaceIsShort) {
  platform::CMemFile memory;
  memory.Write("x", 1);
  const uint64_t freeSpace = GetDriveFreeSpace("C");
  ASSERT_GT(freeSpace, 0u);
  // Far more than the drive holds (other processes change the free space
  // between two queries, so the exact boundary is not testable here); the
  // memory file holds one byte, so nothing big is ever written.
  EXPECT_EQ(SaveFileFromMemory(&memory, "C:\\big.db", 0, freeSpace * 2 + (1ull << 30), 1), 0);
  EXPECT_EQ(ShownBoxes().back().text, "Error: Insufficient disk space to create file:\n\nC:\\big.db");
  EXPECT_EQ(PathExists("C:\\big.db"), 0);
}

TEST_F(DesktopFiles, LoadFailsOnShortReadAndKeepsTheMemoryFile) {
  WriteHostFile("C:\\in.db", "abcdefgh");
  platform::CMemFile memory;
  // LoadFileToMemory takes an offset and a length, and length 0 reads to the end. Offset 2 of
  // "abcdefgh" gives the 6 bytes "cdefgh", with the memory file positioned at 0.
  ASSERT_EQ(LoadFileToMemory("C:\\in.db", &memory, 2, 0, 1), 1);
  ASSERT_EQ(memory.GetLength(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Data()), 6), "cdefgh");
  EXPECT_EQ(memory.GetPosition(), 0u);

  platform::CMemFile other;
  other.Write("keep", 4);
  // Five bytes at offset 4 find only four, so the load fails, the memory file keeps "keep", and
  // the message names the file.
  EXPECT_EQ(LoadFileToMemory("C:\\in.db", &other, 4, 5, 1), 0);  // only 4 bytes from offset 4
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(other.Data()), 4), "keep");
  ASSERT_FALSE(ShownBoxes().empty());
  EXPECT_NE(ShownBoxes().back().text.find("\nC:\\in.db"), std::string::npos);

  ShownBoxes().clear();
  // With the last argument 1, a missing file fails without a box; with 0, one box is shown.
  EXPECT_EQ(LoadFileToMemory("C:\\missing.db", &other, 0, 0, 1), 0);
  EXPECT_TRUE(ShownBoxes().empty());  // the existence check is silent
  EXPECT_EQ(LoadFileToMemory("C:\\missing.db", &other, 0, 0, 0), 0);
  EXPECT_EQ(ShownBoxes().size(), 1u);
}

TEST_F(DesktopFiles, ListRemoveAndFolderErrors) {
  ASSERT_TRUE(CreateDirectoryPath("C:\\Tree\\A\\B", 0, 1));
  WriteHostFile("C:\\Tree\\one.txt", "1");
  WriteHostFile("C:\\Tree\\A\\two.txt", "2");
  WriteHostFile("C:\\Tree\\A\\B\\three.txt", "3");
  StringList list;
  // ListFilesByPattern fills the list and returns "one.txt", the single file match. With 0 it
  // lists files only; with 1 it also lists folders and the "." and ".." entries. ListSubfolders
  // returns the folder name, and a pattern that matches nothing returns an empty string.
  EXPECT_EQ(ListFilesByPattern("C:\\Tree\\*.*", &list, 0), "one.txt");
  EXPECT_EQ(list, StringList{"one.txt"});
  ListFilesByPattern("C:\\Tree\\*.*", &list, 1);
  EXPECT_NE(std::find(list.begin(), list.end(), "."), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), ".."), list.end());
  EXPECT_NE(std::find(list.begin(), list.end(), "A"), list.end());
  EXPECT_EQ(ListSubfolders("C:\\Tree\\*.*", &list), "A");
  EXPECT_EQ(ListFilesByPattern("C:\\Tree\\*.none", &list, 0), "");

  // With a last argument of 1, RemoveDirectoryTree empties the folder and keeps it; with 0 the
  // folder goes too. Neither call shows a box.
  EXPECT_EQ(RemoveDirectoryTree("C:\\Tree\\A", 1, 1), 1);  // keep the folder, empty it
  EXPECT_EQ(PathExists("C:\\Tree\\A", 1), 1);
  EXPECT_EQ(PathExists("C:\\Tree\\A\\B"), 0);
  ASSERT_TRUE(CreateDirectoryPath("C:\\Tree\\A\\B\\C", 0, 1));
  EXPECT_EQ(RemoveDirectoryTree("C:\\Tree", 1, 0), 1);
  EXPECT_EQ(PathExists("C:\\Tree"), 0);
  EXPECT_TRUE(ShownBoxes().empty());

  // A failed folder change and a failed delete each show a box. The delete message is checked only
  // by its opening words.
  EXPECT_EQ(ChangeFolder("C:\\Nowhere\\", 1), 0);
  EXPECT_EQ(ShownBoxes().back().text, "Error: Unable to change to folder:\n\nC:\\Nowhere\\");
  EXPECT_EQ(DeleteDesktopFile("C:\\nothing.txt", 1), 0);
  EXPECT_EQ(ShownBoxes().back().style, 0x30u);
  EXPECT_EQ(ShownBoxes().back().text.rfind("Error: Unable to delete file (", 0), 0u);
}

TEST_F(DesktopFiles, RemovingATreeLeavesWhatItsLinksPointTo) {
  ASSERT_TRUE(CreateDirectoryPath("C:\\Keep", 0, 1));
  WriteHostFile("C:\\Keep\\precious.txt", "keep me");
  ASSERT_TRUE(CreateDirectoryPath("C:\\Tree", 0, 1));
  std::filesystem::create_directory_symlink(Host("C:\\Keep"), Host("C:\\Tree\\Link"));
  // The symlink inside the tree is removed as a link: the tree goes, but the folder it points to
  // and its file stay.
  EXPECT_EQ(RemoveDirectoryTree("C:\\Tree", 1, 0), 1);
  EXPECT_EQ(PathExists("C:\\Tree"), 0);
  EXPECT_EQ(PathExists("C:\\Keep\\precious.txt"), 1);
}

TEST_F(DesktopFiles, CopyFilesAndFolders) {
  ASSERT_TRUE(CreateDirectoryPath("C:\\Src\\Sub", 0, 1));
  WriteHostFile("C:\\Src\\a.db", "A");
  WriteHostFile("C:\\Src\\b.db", "B");
  WriteHostFile("C:\\Src\\Sub\\c.db", "C");

  // Two names for the same file that differ only in letter case are refused, and the message shows
  // the source as it was given.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\a.db", "c:\\src\\A.DB", 0, 0, 0, 0, 1, 0), 0);
  EXPECT_EQ(ShownBoxes().back().text, "Error: source and destination are the same:\n\nC:\\Src\\a.db");

  // A file into a folder that does not exist yet keeps its name.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\a.db", "C:\\New\\Place\\", 0, 0, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\New\\Place\\a.db"), "A");
  // A file under a new name.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\b.db", "C:\\New\\renamed.db", 0, 0, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\New\\renamed.db"), "B");
  // A folder: files only, unless sub-folders are asked for.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src", "C:\\Flat", 0, 0, 0, 0, 1, 0), 1);
  EXPECT_EQ(PathExists("C:\\Flat\\b.db"), 1);
  EXPECT_EQ(PathExists("C:\\Flat\\Sub"), 0);
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\", "C:\\Deep", 1, 0, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\Deep\\Sub\\c.db"), "C");

  // A missing source and a pattern that matches nothing give the same message, and an empty
  // destination fails too.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\none.db", "C:\\New\\", 0, 0, 0, 0, 1, 0), 0);
  EXPECT_EQ(ShownBoxes().back().text, "Error: Invalid source filename:\n\nC:\\Src\\none.db");
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\a.db", "", 0, 0, 0, 0, 1, 0), 0);
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\*.none", "C:\\New\\", 0, 0, 0, 0, 1, 0), 0);  // nothing matched
  EXPECT_EQ(ShownBoxes().back().text, "Error: Invalid source filename:\n\nC:\\Src\\*.none");
  // A pattern copies what it matches into the destination folder.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\b.*", "C:\\Matched", 0, 0, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\Matched\\b.db"), "B");
  EXPECT_EQ(PathExists("C:\\Matched\\a.db"), 0);

  // A read-only sub-folder is still a folder.
  ASSERT_TRUE(platform::SetFileAttributes(std::string("C:\\Src\\Sub"), platform::FILE_ATTRIBUTE_READONLY));
  // Sub is copied with its file despite its read-only attribute, which is cleared again
  // afterwards.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src", "C:\\ReadOnlySub", 1, 0, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\ReadOnlySub\\Sub\\c.db"), "C");
  platform::SetFileAttributes(std::string("C:\\Src\\Sub"), platform::FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DesktopFiles, CopyAsksBeforeReplacingAndKeepsOnNo) {
  ASSERT_TRUE(CreateDirectoryPath("C:\\Src", 0, 1));
  ASSERT_TRUE(CreateDirectoryPath("C:\\Dst", 0, 1));
  WriteHostFile("C:\\Src\\a.db", "new");
  WriteHostFile("C:\\Dst\\a.db", "old");
  std::vector<platform::MessageBoxRequest> asked;
  int answer = platform::IDNO;
  platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
    asked.push_back(r);
    return answer;
  });
  SetMessageBoxHook(nullptr);
  // No keeps the existing file and is no failure.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\a.db", "C:\\Dst\\", 0, 1, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\Dst\\a.db"), "old");
  answer = platform::IDYES;
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\a.db", "C:\\Dst\\", 0, 1, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\Dst\\a.db"), "new");
  // Without ask the file is replaced silently.
  WriteHostFile("C:\\Src\\a.db", "newer");
  EXPECT_EQ(CopyDesktopFiles("C:\\Src\\a.db", "C:\\Dst\\", 0, 0, 0, 0, 1, 0), 1);
  EXPECT_EQ(ReadHostFile("C:\\Dst\\a.db"), "newer");
  platform::SetMessageBoxHook({});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "File already exists.  Replace?\n\nC:\\Dst\\a.db");
  EXPECT_EQ(asked[0].flags, 0x44u);
}

TEST_F(DesktopFiles, CopyReportsFailureWhenOneFileFails) {
  ASSERT_TRUE(CreateDirectoryPath("C:\\Src", 0, 1));
  WriteHostFile("C:\\Src\\a.db", "A");
  WriteHostFile("C:\\Src\\b.db", "B");
  // A folder in the way of one target makes that single copy fail.
  ASSERT_TRUE(CreateDirectoryPath("C:\\Dst\\b.db", 0, 1));
  // One failed file makes the whole copy return 0, while a.db is still copied; the message names
  // both the source and the target of the failure.
  EXPECT_EQ(CopyDesktopFiles("C:\\Src", "C:\\Dst", 0, 0, 0, 0, 1, 0), 0);
  EXPECT_EQ(ReadHostFile("C:\\Dst\\a.db"), "A");
  ASSERT_FALSE(ShownBoxes().empty());
  EXPECT_EQ(ShownBoxes().back().text, "Error: Unable to copy file:\n\nC:\\Src\\b.db\n\nto:\n\nC:\\Dst\\b.db");
}

}  // namespace
