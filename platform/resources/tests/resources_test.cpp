/*
 * Tests the resource layer that reads language bundles: loading one from a file and checking its
 * program and language, looking up strings, menus, bitmaps and icons by number, and falling back
 * to the program's own resources when no bundle is current. Bundles loaded as libraries and as
 * language bundles share one handle and count references. Damaged, foreign and oversized files
 * must be refused with a specific error code, and random damage must never crash a lookup. The
 * menu-text parser and the bundle tool must name the first faulty line or file.
 */
#include "platform/resources.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

#include "platform/error.h"
#include "platform/module.h"
#include "demo_bundle.h"
#include "platform/testing/qt_app.h"

namespace platform {
namespace {

// The QApplication must exist before any QMenu, QPixmap or QIcon is made.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testing::GuiAppEnvironment);

class BundleTest : public ::testing::Test {
 protected:
  // The language is given in lower case here, yet GetBundleIdentity reports "US", so loading
  // matches the language whatever its case.
  void SetUp() override {
    m_bundle = LoadLanguageBundle(test::DemoBundlePath(), "kvdemo", "us");
    ASSERT_NE(m_bundle, nullptr) << "error " << GetLastError();
  }
  // The module is cleared before the bundle is freed, so no current module refers to freed bytes;
  // a test that frees the bundle itself nulls m_bundle first.
  void TearDown() override {
    SetResourceModule(nullptr);
    FreeLanguageBundle(m_bundle);
  }
  HMODULE m_bundle = nullptr;
};

// Escapes in the bundle's string text come back resolved as newline, backslash and tab, and
// leading spaces are kept.
TEST_F(BundleTest, TextsAreFoundByNumberWithTheirEscapesResolved) {
  struct Case {
    UINT id;
    std::string text;
  } cases[] = {
      {1, "OK"},
      {1000, "Name:"},
      {1001, "Two lines\nsecond line"},
      {1002, "  Leading spaces and a back\\slash"},
      {1003, "Tab\there"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadString(m_bundle, c.id), c.text) << c.id;
  EXPECT_EQ(LoadStringW(m_bundle, 1001), u"Two lines\nsecond line");
  // The code is cleared first, so the following check proves that the failed lookup set it.
  SetLastError(0);
  EXPECT_EQ(LoadString(m_bundle, 4242), "");
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  std::string program, language;
  ASSERT_TRUE(GetBundleIdentity(m_bundle, program, language));
  EXPECT_EQ(program, "kvdemo");
  EXPECT_EQ(language, "US");
}

// Id 7 exists only in the program's resources: a lookup without a module falls back to them, while
// a lookup on an explicit module stays in that module and finds nothing.
TEST_F(BundleTest, LookupsWithoutAModuleFallBackToTheProgramsOwnResources) {
  EXPECT_EQ(GetResourceModule(), ProgramModule());
  EXPECT_EQ(LoadString(128), "Kestrovane Demo");
  SetResourceModule(m_bundle);
  EXPECT_EQ(GetResourceModule(), m_bundle);
  EXPECT_EQ(LoadString(128), "Kestrovane Demo (US)");
  EXPECT_EQ(LoadString(7), "Only in the program");
  EXPECT_EQ(LoadStringW(1100), u"Error: Localized interface language DLL not found");
  EXPECT_EQ(LoadString(m_bundle, 7), "");  // a lookup on a module stays there
  EXPECT_EQ(LoadString(31337), "");
  // Freeing the current bundle makes the program's own resources current again.
  FreeLanguageBundle(m_bundle);
  m_bundle = nullptr;
  EXPECT_EQ(GetResourceModule(), ProgramModule());
  EXPECT_EQ(LoadString(128), "Kestrovane Demo");
}

// Two rounds show that the same file can be loaded and attached again after it has been freed.
TEST(LibraryBundleTest, FreeLibraryForgetsTheBundleBeforeItsBytesGo) {
  // A language library loaded as a module: once freed, lookups must fall back
  // to the program's resources instead of reading the freed bytes.
  for (int round = 0; round < 2; ++round) {
    HMODULE module = LoadLibrary(test::DemoBundlePath());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    ASSERT_TRUE(AttachLanguageBundle(module, "kvdemo", "US"));
    SetResourceModule(module);
    EXPECT_EQ(LoadString(128), "Kestrovane Demo (US)");
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetResourceModule(), ProgramModule());
    EXPECT_EQ(LoadString(128), "Kestrovane Demo");
  }
}

// Two references are held here, one from each load; freeing the bundle drops one and the library
// still answers lookups. The second FreeLibrary fails because no reference is left.
TEST(LibraryBundleTest, ALanguageBundleIsTheResourceOnlyLibraryOfItsFile) {
  // One reader for both ways in: the bundle loaded as a language bundle is
  // the library already loaded from that file, with one more reference.
  HMODULE library = LoadLibrary(test::DemoBundlePath());
  ASSERT_NE(library, nullptr) << "error " << GetLastError();
  HMODULE bundle = LoadLanguageBundle(test::DemoBundlePath(), "kvdemo", "US");
  EXPECT_EQ(bundle, library);
  FreeLanguageBundle(bundle);
  EXPECT_EQ(LoadString(library, 128), "Kestrovane Demo (US)");
  EXPECT_TRUE(FreeLibrary(library));
  EXPECT_FALSE(FreeLibrary(library));
}

TEST_F(BundleTest, MenusBitmapsAndIconsComeByNumber) {
  // Menu 200 has two top-level entries; the first holds four items with a separator at index 2.
  const auto items = LoadMenuDescription(m_bundle, 200);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].text, "&File");
  ASSERT_EQ((*items)[0].items.size(), 4u);
  EXPECT_EQ((*items)[0].items[2].kind, MenuItem::Kind::Separator);

  // Each QAction is named "c" followed by its command id and also carries the id in data(), and
  // the resource's grayed and checked states become the disabled and checked flags.
  std::unique_ptr<QMenu> menu(LoadMenu(m_bundle, 200));
  ASSERT_NE(menu, nullptr);
  auto* open = menu->findChild<QAction*>("c1001");
  auto* save = menu->findChild<QAction*>("c1002");
  auto* toolbar = menu->findChild<QAction*>("c2001");
  ASSERT_TRUE(open && save && toolbar);
  EXPECT_EQ(open->data().toUInt(), 1001u);
  EXPECT_TRUE(open->isEnabled());
  EXPECT_FALSE(save->isEnabled());
  EXPECT_TRUE(toolbar->isChecked());
  EXPECT_EQ(LoadMenu(m_bundle, 201), nullptr);

  const QPixmap bitmap = LoadBitmap(m_bundle, 300);
  EXPECT_EQ(bitmap.size(), QSize(24, 16));
  EXPECT_EQ(bitmap.toImage().pixelColor(3, 3), QColor(0x20, 0x60, 0xC0));
  // No bitmap 301 exists, and resource 300 is a bitmap, so asking for it as an icon gives a null
  // icon.
  EXPECT_TRUE(LoadBitmap(m_bundle, 301).isNull());
  EXPECT_FALSE(LoadIcon(m_bundle, 128).isNull());
  EXPECT_TRUE(LoadIcon(m_bundle, 300).isNull());  // a bitmap is not an icon
}

class BadBundleTest : public ::testing::Test {
 protected:
  // Returns the path even when writing fails, so the helper reports failures with EXPECT rather
  // than ASSERT.
  std::string write(const QByteArray& bytes, const char* name = "bad.rcc") {
    const QString path = m_dir.path() + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path.toStdString();
  }
  QByteArray demo() {
    QFile file(QString::fromStdString(test::DemoBundlePath()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  // A file one byte over the limit of a resource-only library (sparse: it
  // takes no room).
  std::string oversized() {
    const QString path = m_dir.path() + "/huge.rcc";
    QFile file(path);
    // The size is (64 << 20) + 1 = 67108865 bytes, and the file starts with "qres", so only its
    // size can make it fail.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("qres", 4) == 4 && file.resize((64 << 20) + 1));
    return path.toStdString();
  }
  // The bundle with an empty name appended and given to its first folder (or
  // file) below the root: Qt would walk such a folder into itself for ever.
  static QByteArray withEmptyName(QByteArray bytes, bool folder) {
    // Reads a big-endian 32-bit value; the tree and name offsets come from bytes 8 and 16, and the
    // value at 4 chooses 22- or 14-byte nodes.
    auto be32 = [&](qsizetype at) {
      return (uint32_t{uint8_t(bytes[at])} << 24) | (uint32_t{uint8_t(bytes[at + 1])} << 16) |
             (uint32_t{uint8_t(bytes[at + 2])} << 8) | uint8_t(bytes[at + 3]);
    };
    const qsizetype tree = be32(8);
    const qsizetype names = be32(16);
    const qsizetype nodeSize = be32(4) >= 2 ? 22 : 14;
    // The offset of the name record about to be appended, counted from the start of the names
    // section; for example, a 5000-byte file with names at 1200 gives 3800, which is written as 00
    // 00 0E D8.
    const uint32_t emptyName = static_cast<uint32_t>(bytes.size() - names);
    // Starts one node past the tree start, skipping the root, and rewrites the first four bytes of
    // the first node whose flag bit 0x02 matches the wanted kind.
    for (qsizetype node = tree + nodeSize; node + nodeSize <= bytes.size(); node += nodeSize) {
      const bool isFolder = (uint8_t(bytes[node + 5]) & 0x02) != 0;
      if (isFolder != folder) continue;
      for (int i = 0; i < 4; ++i) bytes[node + i] = static_cast<char>(emptyName >> (24 - 8 * i));
      bytes.append(QByteArray(6, '\0'));  // length 0, hash 0
      return bytes;
    }
    ADD_FAILURE() << "the demo bundle has no such node";
    return bytes;
  }
  QTemporaryDir m_dir;
};

TEST_F(BadBundleTest, MissingCorruptOrForeignBundlesFailWithAReason) {
  const QByteArray good = demo();
  ASSERT_GT(good.size(), 100);
  QByteArray badTree = good;
  // Byte 8 is the high byte of the tree offset, so the offset becomes at least 0x7F000000.
  badTree[8] = '\x7F';  // tree offset far outside the file
  struct Case {
    const char* what;
    std::string path;
    std::string program, language;
    DWORD error;
  } cases[] = {
      {"missing", m_dir.path().toStdString() + "/none.rcc", "kvdemo", "US", ERROR_FILE_NOT_FOUND},
      {"empty", write("", "empty.rcc"), "kvdemo", "US", ERROR_BAD_FORMAT},
      {"not a bundle", write("MZ this is a program", "exe.rcc"), "kvdemo", "US", ERROR_BAD_FORMAT},
      {"truncated", write(good.left(good.size() / 2), "half.rcc"), "kvdemo", "US", ERROR_BAD_FORMAT},
      {"bad tree offset", write(badTree, "tree.rcc"), "kvdemo", "US", ERROR_BAD_FORMAT},
      {"a folder without a name", write(withEmptyName(good, true), "noname-dir.rcc"), "kvdemo", "US",
       ERROR_BAD_FORMAT},
      {"a file without a name", write(withEmptyName(good, false), "noname-file.rcc"), "kvdemo", "US",
       ERROR_BAD_FORMAT},
      {"a folder", m_dir.path().toStdString(), "kvdemo", "US", ERROR_BAD_FORMAT},
      {"larger than a library may be", oversized(), "kvdemo", "US", ERROR_BAD_FORMAT},
      {"other language", test::DemoBundlePath(), "kvdemo", "DE", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"other program", test::DemoBundlePath(), "consolelang", "US", ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  // Faults in the file itself give ERROR_BAD_FORMAT, while a readable bundle for another program
  // or language gives ERROR_RESOURCE_TYPE_NOT_FOUND.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLanguageBundle(c.path, c.program, c.language), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST_F(BadBundleTest, DamagedBundlesNeverCrashALookup) {
  // Every outcome is allowed but a crash: a damaged bundle is refused, or
  // what it still holds is looked up within its bytes.
  const QByteArray good = demo();
  // A fixed seed makes the 300 rounds the same on every run. A round changes 1 to 4 bytes: odd
  // rounds hit the first 24 bytes, and even rounds hit the last 400 bytes or the whole file if it
  // is shorter. Round 5, for example, changes 2 header bytes.
  std::mt19937 random(1234);
  int accepted = 0;
  for (int round = 0; round < 300; ++round) {
    QByteArray bytes = good;
    const int changes = 1 + round % 4;
    for (int i = 0; i < changes; ++i) {
      // Headers and the tree at the end are where offsets live; hit them often.
      const int at = (round % 2) ? static_cast<int>(random() % 24)
                                 : bytes.size() - 1 - static_cast<int>(random() % std::min<qsizetype>(400, bytes.size()));
      bytes[at] = static_cast<char>(random());
    }
    // Each round overwrites the same bad.rcc. The lookups' results are ignored, because only their
    // return matters.
    if (HMODULE module = LoadLanguageBundle(write(bytes), "", "")) {
      ++accepted;
      for (UINT id : {1u, 128u, 1001u, 1003u}) LoadString(module, id);
      LoadMenuDescription(module, 200);
      LoadBitmap(module, 300);
      FreeLanguageBundle(module);
    }
  }
  // Damage to names or data leaves a bundle usable: those paths were run too.
  EXPECT_GT(accepted, 0);
}

TEST(MenuTextTest, MalformedMenusNameTheirFirstBadLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"POPUP \"&File\"\n  ITEM 1 \"a\"\n", 3},           // never closed
      {"ITEM 1 \"a\"\nEND\n", 2},                          // END without POPUP
      {"ITEM 0 \"zero\"\n", 1},                            // ids start at 1
      {"ITEM 70000 \"big\"\n", 1},
      {"ITEM 5 \"open\n", 1},                              // unclosed quote
      {"ITEM 5 \"x\" BOLD\n", 1},
      {"# fine\nSEPARATOR GRAYED\n", 2},
      {"ITEM 5 \"bad \\q escape\"\n", 1},
      {"MENUITEM 5 \"x\"\n", 1},
  };
  for (const Case& c : cases) {
    int line = 0;
    EXPECT_FALSE(ParseMenuText(c.text, &line).has_value()) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
  }
  std::string deep;
  // Seventeen nested POPUP lines go past the allowed depth and are refused.
  for (int i = 0; i < 17; ++i) deep += "POPUP \"p\"\n";
  EXPECT_FALSE(ParseMenuText(deep).has_value());
  // A CRLF ending is accepted, and escaped quotes and tabs in the text are resolved.
  const auto ok = ParseMenuText("ITEM 9 \"Say \\\"hi\\\"\\tnow\" CHECKED GRAYED\r\n");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)[0].text, "Say \"hi\"\tnow");
  EXPECT_TRUE((*ok)[0].checked && (*ok)[0].grayed);
}

// Each case gets a fresh folder with one faulty file; the bundle tool must exit with a non-zero
// code and name the problem on standard error within ten seconds.
TEST(BundleToolTest, RefusesFaultyLanguageFolders) {
  struct Case {
    const char* file;
    QByteArray content;
    const char* message;
  } cases[] = {
      {"strings.txt", "1 a\n1 b\n", "line 2: id 1 appears twice"},
      {"strings.txt", "5 bad \\x\n", "line 1: unknown escape"},
      {"strings.txt", "# ok\n70000 big\n", "line 2: expected an id"},
      {"strings.txt", "12x text\n", "line 1: expected a space"},
      {"menus/1.menu", "POPUP \"a\"\n", "malformed menu at line 2"},
      {"bitmaps/3.png", "GIF89a", "not a PNG file"},
      {"dialogs/abc.ui", "<ui/>", "expected <id>.ui"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("src/menus");
    QDir(dir.path()).mkpath("src/bitmaps");
    QDir(dir.path()).mkpath("src/dialogs");
    QFile file(dir.path() + "/src/" + c.file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    file.close();
    QProcess tool;
    tool.start(QString::fromStdString(testing::BinDir() + "/kvbundle"),
               {"--source", dir.path() + "/src", "--program", "p", "--language", "US", "--prefix", "/",
                "--out-dir", dir.path() + "/out"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_NE(tool.exitCode(), 0) << c.file;
    EXPECT_TRUE(tool.readAllStandardError().contains(c.message)) << c.file << ": " << c.message;
  }
}

}  // namespace
}  // namespace platform
