// Every path the handheld resolves stays beneath its root: real symbolic
// links that lead out are refused, links that stay inside work; and a name
// with a lone UTF-16 surrogate is refused instead of becoming U+FFFD.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/path.h"
#include "platform/testing/machines.h"

namespace platform {
namespace {

class HandheldRootTest : public testing::TempMachines {
 protected:
  void SetUp() override {
    TempMachines::SetUp();
    if (HasFatalFailure()) return;
    m_outside = m_base + "/outside";
    writeHost(m_outside + "/secret.txt", "secret");
    writeHost(m_device + "/Data/real.txt", "inside");
    writeHost(m_device + "/Data/Folder/deep.txt", "deep");
    link(m_outside + "/secret.txt", "out_file");  // absolute, out
    link("../../outside", "out_dir");             // relative, out
    link("Data/../out_dir", "chain");             // inside, to a link that leads out
    link("real.txt", "Data/in_file");             // inside, relative
    link("Data", "in_dir");
    link(m_device + "/Data", "in_abs");           // inside, absolute
    link("../root/Data", "up_and_back");          // leaves the root's name and comes back
    link("loop", "loop");
    char* real = ::realpath(m_device.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    link(std::string(real) + "/Data", "in_real");  // inside, through the root's real path
    std::free(real);
  }

  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), (m_device + "/" + at).c_str()), 0) << at;
  }

  std::string read(const std::u16string& path) {
    File file;
    if (!file.Open(path, File::OpenMode::ReadOnlyShared)) return "error " + std::to_string(GetLastError());
    char buffer[64];
    DWORD got = 0;
    file.Read(buffer, sizeof buffer, got);
    return std::string(buffer, got);
  }

  std::string m_outside;
};

TEST_F(HandheldRootTest, LinksThatLeadOutOfTheRootAreRefused) {
  using Call = std::function<bool()>;
  const auto opens = [](const char16_t* path, DWORD access, DWORD disposition) {
    return [=] { return CreateFile(std::u16string(path), access, 0, disposition) != INVALID_HANDLE_VALUE; };
  };
  const auto finds = [](const char16_t* pattern) {
    return [=] {
      WIN32_FIND_DATAW found;
      return FindFirstFile(std::u16string(pattern), &found) != INVALID_HANDLE_VALUE;
    };
  };
  const std::u16string real = u"\\Data\\real.txt";
  const struct {
    const char* what;
    Call call;
  } kRefused[] = {
      {"read a file through a link", opens(u"\\out_file", GENERIC_READ, OPEN_EXISTING)},
      {"read through a linked folder", opens(u"\\OUT_DIR\\secret.txt", GENERIC_READ, OPEN_EXISTING)},
      {"create in a linked folder", opens(u"\\out_dir\\planted.txt", GENERIC_WRITE, CREATE_NEW)},
      {"through an inside link to one that leads out", opens(u"\\chain\\secret.txt", GENERIC_READ, OPEN_EXISTING)},
      {"attributes", [] { return GetFileAttributes(std::u16string(u"\\out_dir")) != INVALID_FILE_ATTRIBUTES; }},
      {"search of the linked folder", finds(u"\\out_dir\\*")},
      {"search for the link", finds(u"\\out_file")},
      {"folder in a linked folder", [] { return CreateDirectory(std::u16string(u"\\out_dir\\made")) != FALSE; }},
      {"move out", [&] { return MoveFile(real, std::u16string(u"\\out_dir\\moved.txt")) != FALSE; }},
      {"copy out", [&] { return CopyFile(real, std::u16string(u"\\out_dir\\copy.txt"), FALSE) != FALSE; }},
      {"copy in",
       [] { return CopyFile(std::u16string(u"\\out_file"), std::u16string(u"\\Data\\stolen.txt"), FALSE) != FALSE; }},
      {"delete through a linked folder", [] { return DeleteFile(std::u16string(u"\\out_dir\\secret.txt")) != FALSE; }},
      {"free space",
       [] { return GetDiskFreeSpaceEx(std::u16string(u"\\out_dir"), nullptr, nullptr, nullptr) != FALSE; }},
      {"host path",
       [] {
         std::string host;
         return ToHostPath(std::u16string(u"\\out_dir\\secret.txt"), host);
       }},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // Nothing outside was read, made, moved or removed.
  EXPECT_EQ(readHost(m_outside + "/secret.txt"), "secret");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_outside), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(readHost(m_device + "/Data/real.txt"), "inside");
  EXPECT_FALSE(hostExists(m_device + "/Data/stolen.txt"));

  // A link that loops is not followed for ever.
  EXPECT_EQ(GetFileAttributes(std::u16string(u"\\loop\\x")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);

  // A program or library name of the handheld maps to no file outside either.
  ASSERT_EQ(::symlink((m_outside + "/secret.txt").c_str(), (m_device + "/Windows/evil.so").c_str()), 0);
  std::string resolved;
  EXPECT_FALSE(ResolveExecutableName(m_device + "/Windows/evil.dll", resolved));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(HandheldRootTest, LinksThatStayInsideWorkAndActOnTheLinkItself) {
  EXPECT_EQ(read(u"\\Data\\in_file"), "inside");
  EXPECT_EQ(read(u"\\in_dir\\real.txt"), "inside");
  EXPECT_EQ(read(u"\\IN_DIR\\folder\\DEEP.TXT"), "deep");
  EXPECT_EQ(read(u"\\in_abs\\Folder\\deep.txt"), "deep");
  EXPECT_EQ(read(u"\\in_real\\real.txt"), "inside");
  EXPECT_EQ(read(u"\\up_and_back\\real.txt"), "inside");
  std::string host;
  ASSERT_TRUE(ToHostPath(std::u16string(u"\\in_dir\\Folder\\new.txt"), host));
  EXPECT_EQ(host, m_device + "/Data/Folder/new.txt");

  // Made through a linked folder, the file lands in the folder linked to.
  {
    File file;
    ASSERT_TRUE(file.Open(std::u16string(u"\\in_dir\\made.txt"), File::OpenMode::CreateAndTruncate));
    ASSERT_TRUE(file.Write("m", 1));
  }
  EXPECT_EQ(readHost(m_device + "/Data/made.txt"), "m");
  EXPECT_EQ(GetFileAttributes(std::u16string(u"\\in_dir")) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

  // A delete removes the link, not what it points to.
  EXPECT_TRUE(DeleteFile(std::u16string(u"\\Data\\in_file")));
  EXPECT_FALSE(hostExists(m_device + "/Data/in_file"));
  EXPECT_EQ(readHost(m_device + "/Data/real.txt"), "inside");
}

// A listing of the root shows every entry: a link that leads out as the link
// alone (nothing of what it points to), one that stays inside as what it
// points to.
TEST_F(HandheldRootTest, ListingsShowLinksOutAsLinksOnly) {
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFile(std::u16string(u"\\*"), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::map<std::u16string, DWORD> attributes;
  do {
    attributes[data.cFileName] = data.dwFileAttributes;
    if (data.cFileName == std::u16string(u"out_file")) {
      EXPECT_EQ(data.nFileSizeLow, 0u);
    }
  } while (FindNextFile(search, &data));
  FindClose(search);
  EXPECT_EQ(attributes[u"out_file"], FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(attributes[u"out_dir"], FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(attributes[u"chain"], FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(attributes[u"in_dir"] & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_NE(attributes.count(u"Data"), 0u);
}

// The desktop follows its links as the host does: its Z: drive is the whole
// host anyway.
TEST_F(HandheldRootTest, TheDesktopFollowsItsLinks) {
  ASSERT_EQ(::symlink(m_outside.c_str(), (m_driveC + "/Outside").c_str()), 0);
  EXPECT_NE(GetFileAttributes(std::string("C:\\Outside\\secret.txt")), INVALID_FILE_ATTRIBUTES);
}

// A name with a lone surrogate has no UTF-8 form; it is refused instead of
// turning into U+FFFD, which would make it the same file as another name.
TEST_F(HandheldRootTest, NamesWithALoneSurrogateAreRefused) {
  const std::u16string replacement = u"\\Data\\a\uFFFD.txt";
  {
    File file;
    ASSERT_TRUE(file.Open(replacement, File::OpenMode::CreateAndTruncate));
    ASSERT_TRUE(file.Write("r", 1));
  }
  for (const char16_t lone : {char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00), char16_t(0xDFFF)}) {
    const std::u16string name = u"\\Data\\a" + std::u16string(1, lone) + u".txt";
    SCOPED_TRACE(static_cast<int>(lone));
    WIN32_FIND_DATAW data;
    std::string host;
    const struct {
      const char* what;
      bool ok;
    } kCalls[] = {
        {"open", CreateFile(name, GENERIC_READ, 0, OPEN_EXISTING) != INVALID_HANDLE_VALUE},
        {"create", CreateFile(name, GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HANDLE_VALUE},
        {"attributes", GetFileAttributes(name) != INVALID_FILE_ATTRIBUTES},
        {"delete", DeleteFile(name) != FALSE},
        {"search", FindFirstFile(name, &data) != INVALID_HANDLE_VALUE},
        {"pattern", FindFirstFile(u"\\Data\\*" + std::u16string(1, lone), &data) != INVALID_HANDLE_VALUE},
        {"move", MoveFile(replacement, name) != FALSE},
        {"folder", CreateDirectory(name) != FALSE},
        {"host path", ToHostPath(name, host)},
    };
    for (const auto& call : kCalls) {
      EXPECT_FALSE(call.ok) << call.what;
    }
    SetLastError(0);
    EXPECT_EQ(GetFileAttributes(name), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  }
  EXPECT_EQ(readHost(m_device + "/Data/a\xEF\xBF\xBD.txt"), "r");
  // A whole pair is an ordinary character.
  File pair;
  EXPECT_TRUE(pair.Open(std::u16string(u"\\Data\\\U0001F600.txt"), File::OpenMode::CreateAndTruncate));
  EXPECT_TRUE(hostExists(m_device + "/Data/\xF0\x9F\x98\x80.txt"));
}

}  // namespace
}  // namespace platform
