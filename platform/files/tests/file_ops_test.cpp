/*
 * Checks the desktop and handheld file calls against a temporary machine tree. Each test starts
 * from C:\Work holding a.txt, b.txt and the folder Full with inner.txt. It calls the Windows-style
 * functions, often through paths in a different case from the files on disk, and checks both the
 * return value and the last error. It then reads the host files directly to confirm what changed
 * and what stayed. Paths given as std::string go to the desktop and std::u16string paths go to the
 * handheld root, m_device.
 */
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/testing/machines.h"

namespace platform {
namespace {

class FileOpsTest : public testing::TempMachines {
 protected:
  // Two sibling files with different contents make any overwrite visible, and a non-empty folder
  // serves the cases that must refuse a folder.
  void SetUp() override {
    TempMachines::SetUp();
    writeHost(m_driveC + "/Work/a.txt", "alpha");
    writeHost(m_driveC + "/Work/b.txt", "beta");
    writeHost(m_driveC + "/Work/Full/inner.txt", "inner");
  }

  // With every write bit cleared, isReadOnlyMode is true, so the calls under test report the file
  // as FILE_ATTRIBUTE_READONLY.
  void makeReadOnly(const std::string& host) { ::chmod(host.c_str(), 0444); }

  // Sets and then removes a throwaway user attribute on a.txt. It is true only when both steps
  // succeed, which shows whether this file system can keep the HIDDEN, SYSTEM and ARCHIVE bits.
  bool xattrsWork() const {
    const std::string probe = m_driveC + "/Work/a.txt";
    return ::setxattr(probe.c_str(), "user.kvprobe", "1", 1, 0) == 0 &&
           ::removexattr(probe.c_str(), "user.kvprobe") == 0;
  }
};

// A missing file in an existing folder gives FILE_NOT_FOUND and a missing folder gives
// PATH_NOT_FOUND, following setMissingError's parentExists choice. A folder, a read-only file
// named in another case and the drive root all give ACCESS_DENIED.
TEST_F(FileOpsTest, DeleteFileErrorsCarryTheirCodesAndTexts) {
  makeReadOnly(m_driveC + "/Work/b.txt");
  struct Case {
    const char* path;
    uint32_t error;
    const char* text;
  };
  const Case cases[] = {
      {"C:\\Work\\none.txt", ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {"C:\\Nowhere\\none.txt", ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {"C:\\Work\\Full", ERROR_ACCESS_DENIED, "Access is denied."},
      {"C:\\Work\\B.TXT", ERROR_ACCESS_DENIED, "Access is denied."},
      {"C:\\", ERROR_ACCESS_DENIED, "Access is denied."},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DeleteFile(std::string(c.path))) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    EXPECT_EQ(FormatErrorText(GetLastError()), c.text) << c.path;
  }
  // b.txt survives the read-only refusal, while "C:\WORK\A.txt" reaches a.txt through the
  // case-insensitive lookup and deletes it.
  EXPECT_TRUE(hostExists(m_driveC + "/Work/b.txt"));
  EXPECT_TRUE(DeleteFile(std::string("C:\\WORK\\A.txt")));
  EXPECT_FALSE(hostExists(m_driveC + "/Work/a.txt"));
}

TEST_F(FileOpsTest, MoveFileRenamesButNeverOverwrites) {
  // Plain MoveFile refuses a target that exists under a different case, and both files keep their
  // bytes.
  EXPECT_FALSE(MoveFile(std::string("C:\\Work\\a.txt"), std::string("C:\\work\\B.TXT")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(readHost(m_driveC + "/Work/a.txt"), "alpha");
  EXPECT_EQ(readHost(m_driveC + "/Work/b.txt"), "beta");

  ASSERT_TRUE(MoveFile(std::string("C:\\Work\\a.txt"), std::string("C:\\Work\\Full\\Moved.txt")));
  EXPECT_FALSE(hostExists(m_driveC + "/Work/a.txt"));
  EXPECT_EQ(readHost(m_driveC + "/Work/Full/Moved.txt"), "alpha");

  // A change of case only renames the entry itself.
  ASSERT_TRUE(MoveFile(std::string("C:\\Work\\b.txt"), std::string("C:\\Work\\B.TXT")));
  // b.txt and B.TXT resolve to the same host entry, so the source is not treated as an existing
  // target as it was above. The entry on disk then takes the case written in the target.
  EXPECT_EQ(readHost(m_driveC + "/Work/B.TXT"), "beta");
  EXPECT_FALSE(hostExists(m_driveC + "/Work/b.txt"));

  // Folders move too.
  ASSERT_TRUE(MoveFile(std::string("C:\\Work\\Full"), std::string("C:\\Work\\Done")));
  EXPECT_EQ(readHost(m_driveC + "/Work/Done/inner.txt"), "inner");

  // A missing source in an existing folder gives FILE_NOT_FOUND, and a target whose folder is
  // missing gives PATH_NOT_FOUND.
  EXPECT_FALSE(MoveFile(std::string("C:\\Work\\none"), std::string("C:\\Work\\x")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFile(std::string("C:\\Work\\B.TXT"), std::string("C:\\No\\x")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// MOVEFILE_REPLACE_EXISTING overwrites a writable file. A read-only target or a folder target is
// refused with ACCESS_DENIED, and neither file changes.
TEST_F(FileOpsTest, MoveFileExReplacesOnlyWritableFiles) {
  ASSERT_TRUE(MoveFileEx(std::string("C:\\Work\\a.txt"), std::string("C:\\Work\\b.txt"),
                         MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(readHost(m_driveC + "/Work/b.txt"), "alpha");

  writeHost(m_driveC + "/Work/c.txt", "gamma");
  makeReadOnly(m_driveC + "/Work/b.txt");
  EXPECT_FALSE(MoveFileEx(std::string("C:\\Work\\c.txt"), std::string("C:\\Work\\b.txt"),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileEx(std::string("C:\\Work\\c.txt"), std::string("C:\\Work\\Full"),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(readHost(m_driveC + "/Work/b.txt"), "alpha");
  EXPECT_EQ(readHost(m_driveC + "/Work/c.txt"), "gamma");
}

TEST_F(FileOpsTest, CopyFileCopiesBytesAndTimeAndHonoursFailIfExists) {
  // A fixed past time, so a copied last-write time can be told apart from the moment the copy was
  // made.
  const FILETIME old = FileTimeFromUnix(1000000000, 0);
  {
    File source;
    ASSERT_TRUE(source.Open(std::string("C:\\Work\\a.txt"), File::OpenMode::CreateOrOpenShared));
    ASSERT_TRUE(SetFileTime(source.Handle(), nullptr, nullptr, &old));
  }
  ASSERT_TRUE(CopyFile(std::string("C:\\Work\\A.TXT"), std::string("C:\\Work\\Copy.txt"), TRUE));
  EXPECT_EQ(readHost(m_driveC + "/Work/Copy.txt"), "alpha");
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(std::string("C:\\Work\\Copy.txt"), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  // The time is read back through FindFirstFile, which shows that copyHostFile carried the
  // last-write time over with the bytes.
  EXPECT_EQ(found.ftLastWriteTime.Value(), old.Value());

  // copy.TXT resolves to the existing Copy.txt, so noReplace fails with ERROR_FILE_EXISTS and the
  // earlier contents remain.
  EXPECT_FALSE(CopyFile(std::string("C:\\Work\\b.txt"), std::string("C:\\Work\\copy.TXT"), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(readHost(m_driveC + "/Work/Copy.txt"), "alpha");
  ASSERT_TRUE(CopyFile(std::string("C:\\Work\\b.txt"), std::string("C:\\Work\\copy.TXT"), FALSE));
  EXPECT_EQ(readHost(m_driveC + "/Work/Copy.txt"), "beta");

  // With Copy.txt now read-only, the cases cover a read-only target, a folder as source or target,
  // a file copied onto itself, a missing source and a missing target folder.
  makeReadOnly(m_driveC + "/Work/Copy.txt");
  struct Case {
    const char* from;
    const char* to;
    uint32_t error;
  };
  const Case cases[] = {
      {"C:\\Work\\a.txt", "C:\\Work\\Copy.txt", ERROR_ACCESS_DENIED},
      {"C:\\Work\\Full", "C:\\Work\\x", ERROR_ACCESS_DENIED},
      {"C:\\Work\\a.txt", "C:\\Work\\Full", ERROR_ACCESS_DENIED},
      {"C:\\Work\\a.txt", "C:\\Work\\a.txt", ERROR_SHARING_VIOLATION},
      {"C:\\Work\\none.txt", "C:\\Work\\x", ERROR_FILE_NOT_FOUND},
      {"C:\\Work\\a.txt", "C:\\Nowhere\\x", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(CopyFile(std::string(c.from), std::string(c.to), FALSE)) << c.from << " " << c.to;
    EXPECT_EQ(GetLastError(), c.error) << c.from << " " << c.to;
  }
  EXPECT_EQ(readHost(m_driveC + "/Work/Copy.txt"), "beta");
  EXPECT_EQ(readHost(m_driveC + "/Work/a.txt"), "alpha");
  // No temporary copies are left behind.
  size_t entries = 0;
  // copyHostFile writes through a temporary file in the target's folder, so exactly four entries
  // show that no failed copy left one behind.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_driveC + "/Work")) ++entries;
  EXPECT_EQ(entries, 4u);  // a.txt, b.txt, Copy.txt, Full
}

// Each call creates or removes a single level only: a missing parent, an existing name, a
// non-empty folder, a plain file or the root all fail.
TEST_F(FileOpsTest, FoldersAreMadeAndRemovedOneAtATime) {
  EXPECT_TRUE(CreateDirectory(std::string("C:\\Work\\New")));
  EXPECT_TRUE(std::filesystem::is_directory(m_driveC + "/Work/New"));
  struct Case {
    // CreateDirectory and RemoveDirectory share this signature, so one table covers both.
    BOOL (*call)(const std::string&);
    const char* path;
    uint32_t error;
  };
  const Case cases[] = {
      {CreateDirectory, "C:\\work\\NEW", ERROR_ALREADY_EXISTS},
      {CreateDirectory, "C:\\Work\\a.txt", ERROR_ALREADY_EXISTS},
      {CreateDirectory, "C:\\Work\\No\\Deeper", ERROR_PATH_NOT_FOUND},
      {RemoveDirectory, "C:\\Work\\Full", ERROR_DIR_NOT_EMPTY},
      {RemoveDirectory, "C:\\Work\\a.txt", ERROR_DIRECTORY},
      {RemoveDirectory, "C:\\Work\\Gone", ERROR_FILE_NOT_FOUND},
      {RemoveDirectory, "C:\\", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call(c.path)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // The refused removal of the non-empty Full leaves its contents in place.
  EXPECT_TRUE(hostExists(m_driveC + "/Work/Full/inner.txt"));
  EXPECT_TRUE(RemoveDirectory(std::string("C:\\WORK\\new")));
  EXPECT_FALSE(hostExists(m_driveC + "/Work/New"));
  // A handheld path maps beneath m_device, not the desktop's C: root.
  EXPECT_TRUE(CreateDirectory(std::u16string(u"\\My Documents")));
  EXPECT_TRUE(std::filesystem::is_directory(m_device + "/My Documents"));
}

TEST_F(FileOpsTest, ALinkToAFolderIsSeenAsALinkAndRemovedAsOne) {
  // C:\Work\Link points at C:\Work\Full: a walk must see it is a link, and
  // removing it must leave the folder it points to as it is.
  std::filesystem::create_directory_symlink(m_driveC + "/Work/Full", m_driveC + "/Work/Link");
  // The link reports DIRECTORY together with REPARSE_POINT, while the folder it points to reports
  // only DIRECTORY.
  const DWORD link = GetFileAttributes(std::string("C:\\Work\\Link"));
  EXPECT_EQ(link & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\Full")) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  WIN32_FIND_DATA data;
  const HANDLE search = FindFirstFile(std::string("C:\\Work\\Link"), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  FindClose(search);
  // Removing the link deletes only the link entry; inner.txt is still readable through Full.
  EXPECT_TRUE(RemoveDirectory(std::string("C:\\Work\\Link")));
  EXPECT_FALSE(hostExists(m_driveC + "/Work/Link"));
  EXPECT_EQ(readHost(m_driveC + "/Work/Full/inner.txt"), "inner");
}

TEST_F(FileOpsTest, AttributesMapReadOnlyToWriteBitsAndKeepTheRest) {
  // A file with no kept bits reports ARCHIVE and a folder reports DIRECTORY.
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\a.txt")), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\Full")), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\none")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // READONLY is kept as the mode with no write bits, which the stat check below confirms directly.
  ASSERT_TRUE(SetFileAttributes(std::string("C:\\Work\\a.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  struct stat st {};
  ASSERT_EQ(::stat((m_driveC + "/Work/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\A.TXT")), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_FALSE(DeleteFile(std::string("C:\\Work\\a.txt")));
  ASSERT_TRUE(SetFileAttributes(std::string("C:\\Work\\a.txt"), FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\a.txt")), FILE_ATTRIBUTE_ARCHIVE);

  // Without extended attributes, setting HIDDEN fails with ERROR_NOT_SUPPORTED and the attributes
  // stay as they were before the test skips.
  if (!xattrsWork()) {
    EXPECT_FALSE(SetFileAttributes(std::string("C:\\Work\\a.txt"), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\a.txt")), FILE_ATTRIBUTE_ARCHIVE);
    GTEST_SKIP() << "the temporary file system keeps no extended attributes";
  }
  ASSERT_TRUE(SetFileAttributes(std::string("C:\\Work\\a.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\a.txt")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(SetFileAttributes(std::string("C:\\Work\\Full"), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\Full")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  // Once bits have been kept, NORMAL is reported as itself rather than as the ARCHIVE an unmarked
  // file shows.
  ASSERT_TRUE(SetFileAttributes(std::string("C:\\Work\\a.txt"), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\a.txt")), FILE_ATTRIBUTE_NORMAL);

  // The attributes travel with a copy, and a new file may be made hidden.
  ASSERT_TRUE(SetFileAttributes(std::string("C:\\Work\\b.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  // The copy carries both the kept HIDDEN bit and the read-only mode.
  ASSERT_TRUE(CopyFile(std::string("C:\\Work\\b.txt"), std::string("C:\\Work\\b2.txt"), TRUE));
  EXPECT_EQ(GetFileAttributes(std::string("C:\\Work\\b2.txt")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  // CREATE_NEW with FILE_ATTRIBUTE_HIDDEN keeps the bit on the new handheld file, and ARCHIVE is
  // added to it. The upper-case lookup finds the file all the same.
  HANDLE made = CreateFile(std::u16string(u"\\hidden.txt"), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  EXPECT_EQ(GetFileAttributes(std::u16string(u"\\HIDDEN.TXT")), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(FileOpsTest, FreeSpaceAndDrivesAnswerForTheMachinesOwnDrives) {
  uint64_t available = 0, total = 0, totalFree = 0;
  // The three totals must be ordered: total ≥ totalFree ≥ available. The handheld call below
  // passes nullptr for the outputs it does not need.
  ASSERT_TRUE(GetDiskFreeSpaceEx(std::string("C:\\"), &available, &total, &totalFree));
  EXPECT_GT(available, 0u);
  EXPECT_GE(total, totalFree);
  EXPECT_GE(totalFree, available);
  ASSERT_TRUE(GetDiskFreeSpaceEx(std::u16string(u"\\"), &available, nullptr, nullptr));
  EXPECT_GT(available, 0u);
  // A path whose folder is missing fails with PATH_NOT_FOUND rather than reporting the drive's
  // space.
  EXPECT_FALSE(GetDiskFreeSpaceEx(std::string("C:\\Nowhere\\"), &available, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  struct Case {
    const char* root;
    bool ready;
    uint32_t error;
  };
  // Only a drive root is accepted, with or without a separator in either direction. A drive other
  // than C or Z gives INVALID_DRIVE, and a subfolder or UNC path gives INVALID_NAME.
  const Case cases[] = {
      {"C:\\", true, 0},  {"c:", true, 0},   {"Z:/", true, 0},
      {"D:\\", false, ERROR_INVALID_DRIVE},  {"C:\\Work", false, ERROR_INVALID_NAME},
      {"\\\\srv\\share\\", false, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    DWORD longest = 0;
    EXPECT_EQ(GetVolumeInformation(std::string(c.root), nullptr, nullptr, &longest) != FALSE, c.ready) << c.root;
    if (c.ready) {
      EXPECT_GT(longest, 0u) << c.root;
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.root;
    }
  }
  EXPECT_TRUE(GetVolumeInformation(std::u16string(u"\\")));
  // Once the C: file root is removed, the drive reports ERROR_NOT_READY.
  std::filesystem::remove_all(m_driveC);
  EXPECT_FALSE(GetVolumeInformation(std::string("C:\\")));
  EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

}  // namespace
}  // namespace platform
