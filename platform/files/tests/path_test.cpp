/*
 * Exercises the mapping between Windows paths and host paths on the fresh machines that
 * TempMachines makes for each test. Desktop C: and Z: paths are resolved case-insensitively
 * against existing host names, and handheld paths are counted from the device root. It also covers
 * refusals with their error codes, the reverse mapping from host paths, relative paths against the
 * current folder, program and library names matched to built files, and the temp and system
 * folders. PathTest's SetUp adds C:\Data\Sub\File.txt, which the lookups need.
 */
#include "platform/path.h"

#include <unistd.h>

#include <filesystem>

#include "platform/error.h"

#include "platform/testing/machines.h"

namespace platform {
namespace {

class PathTest : public testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    // Mixed case on purpose: lookups in other cases must find this exact host name.
    writeHost(m_driveC + "/Data/Sub/File.txt", "x");
  }
};

TEST_F(PathTest, DesktopPathsResolveCaseInsensitivelyAndNewNamesKeepTheirCase) {
  struct Case {
    const char* windows;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\data\\SUB\\file.TXT", m_driveC + "/Data/Sub/File.txt"},
      {"c:/Data/Sub/New.txt", m_driveC + "/Data/Sub/New.txt"},
      {"C:\\DATA\\Missing\\New.Txt", m_driveC + "/Data/Missing/New.Txt"},
      {"C:\\Data\\.\\sub\\..\\Sub\\\\file.txt", m_driveC + "/Data/Sub/File.txt"},
      {"C:\\data\\", m_driveC + "/Data/"},
      {"C:\\", m_driveC},
      {"\\\\?\\C:\\Data", m_driveC + "/Data"},
      {"Z:\\", "/"},
      {"z:\\tmp\\..\\TMP", "/tmp"},
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(ToHostPath(std::string(c.windows), host)) << c.windows;
    EXPECT_EQ(host, c.host) << c.windows;
  }
}

TEST_F(PathTest, PathsThatCannotBelongToTheMachineFail) {
  struct Case {
    std::string windows;
    uint32_t error;
  };
  // ".." above a drive root is refused, not clamped to it. A std::string of length 6 keeps the
  // embedded NUL, which is an invalid name like '|' and '*'.
  const Case cases[] = {
      {"D:\\file.txt", ERROR_INVALID_DRIVE},
      {"C:\\..\\home", ERROR_BAD_PATHNAME},
      {"C:\\Data\\..\\..\\registry.db", ERROR_BAD_PATHNAME},
      {"Z:\\..", ERROR_BAD_PATHNAME},
      {"", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\file", ERROR_BAD_PATHNAME},
      {"C:\\a|b", ERROR_INVALID_NAME},
      {"C:\\Data\\*.txt", ERROR_INVALID_NAME},
      {std::string("C:\\a\0b", 6), ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    // The preset text shows that a failing call leaves the output string untouched.
    std::string host = "unchanged";
    SetLastError(0);
    EXPECT_FALSE(ToHostPath(c.windows, host)) << c.windows;
    EXPECT_EQ(GetLastError(), c.error) << c.windows;
    EXPECT_EQ(host, "unchanged");
  }
}

TEST_F(PathTest, AnExactMatchWinsOverOtherCaseVariants) {
  writeHost(m_driveC + "/Name", "1");
  writeHost(m_driveC + "/NAME", "2");
  std::string host;
  ASSERT_TRUE(ToHostPath(std::string("C:\\Name"), host));
  EXPECT_EQ(host, m_driveC + "/Name");
  ASSERT_TRUE(ToHostPath(std::string("C:\\name"), host));
  // With "Name" and "NAME" both present, the exact match wins. Otherwise the first variant in byte
  // order wins: 'A' (0x41) sorts before 'a' (0x61), so "NAME" precedes "Name".
  EXPECT_EQ(host, m_driveC + "/NAME");  // the first variant in byte order, every time
}

TEST_F(PathTest, HandheldPathsCountFromTheDeviceRoot) {
  writeHost(m_device + "/My Documents/Note.txt", "x");
  struct Case {
    std::u16string windows;
    std::string host;
  };
  // The leading backslash is optional, '/' also separates, and "\" is the device root itself.
  const Case cases[] = {
      {u"\\my documents\\NOTE.TXT", m_device + "/My Documents/Note.txt"},
      {u"My Documents/new.txt", m_device + "/My Documents/new.txt"},
      {u"\\", m_device},
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(ToHostPath(c.windows, host));
    EXPECT_EQ(host, c.host);
  }
  std::string host;
  EXPECT_FALSE(ToHostPath(std::u16string(u"\\..\\registry.db"), host));
  EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
  // A drive letter has no meaning in a handheld path and is an invalid name.
  EXPECT_FALSE(ToHostPath(std::u16string(u"C:\\x"), host));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(PathTest, HostPathsMapBackToWindowsPaths) {
  EXPECT_EQ(DesktopPathFromHost(m_driveC + "/Data/Sub"), "C:\\Data\\Sub");
  EXPECT_EQ(DesktopPathFromHost(m_driveC), "C:\\");
  EXPECT_EQ(DesktopPathFromHost("/usr/bin/env"), "Z:\\usr\\bin\\env");
  // A sibling whose name merely begins like drive_c is not on drive C.
  std::string sibling = "Z:" + m_driveC + "_other\\x";
  for (char& c : sibling)
    if (c == '/') c = '\\';
  // A host path that only shares a prefix with drive_c falls back to Z:, so the drive match must
  // cover a whole component.
  EXPECT_EQ(DesktopPathFromHost(m_driveC + "_other/x"), sibling);
  EXPECT_EQ(HandheldPathFromHost(m_device + "/Windows/pdaclient"), u"\\Windows\\pdaclient");
  EXPECT_EQ(HandheldPathFromHost(m_device), u"\\");
  // Host paths outside the device root have no handheld form and give an empty string.
  EXPECT_EQ(HandheldPathFromHost(m_device + "_other/x"), u"");
  EXPECT_EQ(HandheldPathFromHost("/usr/bin/env"), u"");
  std::string host;
  ASSERT_TRUE(ToHostPath(DesktopPathFromHost(m_driveC + "/Data/Sub/File.txt"), host));
  EXPECT_EQ(host, m_driveC + "/Data/Sub/File.txt");
}

TEST_F(PathTest, RelativeDesktopPathsFollowTheCurrentFolder) {
  std::string saved;
  // The current folder is the process's working folder in desktop form; it is saved so that 531
  // can restore it for later tests.
  ASSERT_GT(GetCurrentDirectory(saved), 0u);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(saved, DesktopPathFromHost(cwd));

  ASSERT_TRUE(SetCurrentDirectory("c:\\data\\"));
  std::string current;
  GetCurrentDirectory(current);
  // The trailing separator is dropped and the given case "data" is kept, not the host's "Data".
  EXPECT_EQ(current, "C:\\data");
  struct Case {
    const char* windows;
    std::string host;
  };
  // "C:sub" is relative to C:'s current folder and "\Other" to the current drive's root. "Z:tmp"
  // is expected at /tmp because the current folder set is on C:.
  const Case cases[] = {
      {"sub\\file.txt", m_driveC + "/Data/Sub/File.txt"},
      {"..\\Data", m_driveC + "/Data"},
      {"C:sub", m_driveC + "/Data/Sub"},
      {"\\Other", m_driveC + "/Other"},
      {"Z:tmp", "/tmp"},
  };
  for (const Case& c : cases) {
    std::string host;
    ASSERT_TRUE(ToHostPath(std::string(c.windows), host)) << c.windows;
    EXPECT_EQ(host, c.host) << c.windows;
  }

  EXPECT_FALSE(SetCurrentDirectory("C:\\Data\\Nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectory("C:\\Data\\Sub\\File.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  GetCurrentDirectory(current);
  // Neither failure (a missing folder, or a file) changes the current folder.
  EXPECT_EQ(current, "C:\\data");  // failures keep the folder

  ASSERT_TRUE(SetCurrentDirectory(saved));
}

TEST_F(PathTest, WindowsProgramAndLibraryNamesFindTheBuiltFiles) {
  const std::string bin = m_base + "/bin";
  writeHost(bin + "/tool", "");
  writeHost(bin + "/engine.so", "");
  writeHost(bin + "/langUS.rcc", "");
  writeHost(bin + "/real.dll", "");
  struct Case {
    const char* name;
    const char* found;  // null: not found
    uint32_t error;
  };
  // ".exe" maps to the file without an extension and ".dll" to ".so", or to ".rcc" for langUS. A
  // ".dll" that exists as such is kept. Names match without regard to case, and a missing library
  // and a missing program fail with different errors.
  const Case cases[] = {
      {"tool.exe", "tool", 0},           {"TOOL.EXE", "tool", 0},
      {"engine.dll", "engine.so", 0},    {"Engine.DLL", "engine.so", 0},
      {"langUS.dll", "langUS.rcc", 0},   {"real.dll", "real.dll", 0},
      {"missing.dll", nullptr, ERROR_MOD_NOT_FOUND},
      {"missing.exe", nullptr, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::string resolved;
    const bool ok = ResolveExecutableName(bin + "/" + c.name, resolved);
    EXPECT_EQ(ok, c.found != nullptr) << c.name;
    if (c.found) {
      EXPECT_EQ(resolved, bin + "/" + c.found) << c.name;
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
}

TEST_F(PathTest, TempFoldersAreMadeWhenMissingAndSystemFoldersAreFixed) {
  std::filesystem::remove_all(m_driveC + "/Temp");
  std::filesystem::remove_all(m_deviceHome);
  std::string desktop;
  std::u16string handheld;
  // Both folders were removed first, so the call must create them. The result counts characters
  // without a terminator: "C:\Temp\" has 8 and "\Temp\" has 6.
  EXPECT_EQ(GetTempPath(desktop), 8u);
  EXPECT_EQ(desktop, "C:\\Temp\\");
  EXPECT_TRUE(std::filesystem::is_directory(m_driveC + "/Temp"));
  EXPECT_EQ(GetTempPath(handheld), 6u);
  EXPECT_EQ(handheld, u"\\Temp\\");
  EXPECT_TRUE(std::filesystem::is_directory(m_device + "/Temp"));

  // System folders are fixed names; the results of these calls are not checked.
  GetSystemDirectory(desktop);
  GetSystemDirectory(handheld);
  EXPECT_EQ(desktop, "C:\\Windows\\System32");
  EXPECT_EQ(handheld, u"\\Windows");
}

}  // namespace
}  // namespace platform
