// The pictures of the bundles: every one is drawn from the icon theme by the
// picture table (lang/pictures.txt), the bundles hold exactly the table's
// pictures, and none is a flat swatch like the placeholders the build once
// generated.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QResource>
#include <QSet>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <set>

#include "platform/picture_table.h"
#include "platform/testing/programs.h"

namespace {

namespace fs = std::filesystem;
using platform::PictureCell;
using platform::PictureEntry;

// Source tree root, given by the build; the table and the reference strip are read from there.
const std::string kSourceRoot = KV_SOURCE_ROOT;

// The shipped language bundles and the folder each draws its pictures from.
const std::map<std::string, std::string> kBundles = {
    {"consolelangUS.rcc", "lang/consolelang"}, {"syncclientUS.rcc", "lang/syncclient"},
    {"traymonitorUS.rcc", "lang/traymonitor"}, {"configpanelUS.rcc", "lang/configpanel"},
    {"pdalangUS.rcc", "lang/pdalang"},         {"syncengineUS.rcc", "lang/syncengine"}};

// Drawn pixels: neither the mask colour nor (nearly) transparent.
bool drawn(QRgb pixel, const std::optional<uint32_t>& mask) {
  // Drawn means alpha of 128 or more and, when the entry has a mask, an RGB part (alpha cut off by
  // the 0xFFFFFF mask) other than the mask colour; with mask 0x00FF00, opaque 0xFF00FF00 is
  // background and 0xFF668ECC is drawn.
  return qAlpha(pixel) >= 128 && !(mask && (pixel & 0xFFFFFFu) == *mask);
}

// A flat swatch: three colours or fewer covering 45% of the cell or more. The
// build's old placeholders were such swatches (a bordered square with a
// diagonal hatch, a folder shape in one colour); an icon of a theme is drawn
// with more shades, or covers far less of its cell.
bool isFlatSwatch(const QImage& image, const QRect& cell, const std::optional<uint32_t>& mask) {
  QSet<QRgb> colours;
  int covered = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (!drawn(pixel, mask)) continue;
      ++covered;
      // Alpha is forced to opaque, so shades that differ only in alpha count as one colour.
      colours.insert(pixel | 0xFF000000u);
    }
  }
  // For a 16x16 cell the area is 256 pixels and 45% of it is 115.2, so 116 or more drawn pixels in
  // at most three colours make a swatch; a fourth colour rules it out at any coverage.
  return colours.size() <= 3 && covered * 100 >= 45 * cell.width() * cell.height();
}

// Count of drawn pixels in the cell; zero means the cell is blank.
int coverage(const QImage& image, const QRect& cell, const std::optional<uint32_t>& mask) {
  int covered = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) covered += drawn(image.pixel(x, y), mask) ? 1 : 0;
  }
  return covered;
}

class Pictures : public ::testing::Test {
 protected:
  // Runs once for the suite: parses the table (a failure names the line and the error), then
  // renders each folder's pictures with kvpictures into a temporary directory that every test
  // compares against.
  static void SetUpTestSuite() {
    const std::string text = platform::testing::ReadFile(kSourceRoot + "/lang/pictures.txt");
    ASSERT_FALSE(text.empty());
    int line = 0;
    std::string error;
    const auto table = platform::ParsePictureTable(text, &line, &error);
    ASSERT_TRUE(table) << "lang/pictures.txt line " << line << ": " << error;
    s_table = new platform::PictureTable(*table);
    // Every folder's pictures, rendered as the build renders them.
    s_rendered = new QTemporaryDir;
    // A set, so each folder is rendered once however many entries share it.
    std::set<std::string> folders;
    for (const PictureEntry& entry : s_table->pictures) folders.insert(entry.folder);
    for (const std::string& folder : folders) {
      std::string output;
      const int status = platform::testing::RunForOutput(
          platform::testing::BinDir() + "/kvpictures",
          {"--table", kSourceRoot + "/lang/pictures.txt", "--icons", KV_ICON_THEMES, "--folder", folder, "--out-dir",
           s_rendered->filePath(QString::fromStdString(folder)).toStdString()},
          output);
      ASSERT_EQ(status, 0) << folder;
    }
  }
  static void TearDownTestSuite() {
    // Deleting the temporary directory also removes the rendered files.
    delete s_rendered;
    delete s_table;
    s_rendered = nullptr;
    s_table = nullptr;
  }

  // Finds <folder>/icons or bitmaps/<number>.png among the renders; converting to ARGB32 makes
  // pixel() carry alpha, and a missing file yields a null image.
  static QImage rendered(const PictureEntry& entry, unsigned number) {
    return QImage(s_rendered->filePath(QString("%1/%2/%3.png")
                                           .arg(QString::fromStdString(entry.folder))
                                           .arg(entry.icon ? "icons" : "bitmaps")
                                           .arg(number)))
        .convertToFormat(QImage::Format_ARGB32);
  }

  static platform::PictureTable* s_table;
  static QTemporaryDir* s_rendered;
};

platform::PictureTable* Pictures::s_table = nullptr;
QTemporaryDir* Pictures::s_rendered = nullptr;

TEST_F(Pictures, EveryPictureIsDrawnFromTheThemeWithTheMaskWhereTheCodeKeysOne) {
  for (const PictureEntry& entry : s_table->pictures) {
    for (const unsigned number : entry.numbers) {
      SCOPED_TRACE(entry.folder + (entry.icon ? " icon " : " bitmap ") + std::to_string(number));
      const QImage image = rendered(entry, number);
      ASSERT_FALSE(image.isNull());
      // Cells lie side by side in one row, e.g. 15 cells of 16x16 give a 240x16 image.
      EXPECT_EQ(image.size(), QSize(entry.cellWidth * static_cast<int>(entry.cells.size()), entry.cellHeight));
      for (size_t i = 0; i < entry.cells.size(); ++i) {
        const PictureCell& cell = entry.cells[i];
        const QRect area(static_cast<int>(i) * entry.cellWidth, 0, entry.cellWidth, entry.cellHeight);
        SCOPED_TRACE("cell " + std::to_string(i) + ", line " + std::to_string(cell.line));
        // A cell with no icon, gradient or checkbox must stay wholly blank; every other cell must
        // draw at least one pixel.
        const bool unused = cell.icon.empty() && !cell.gradient && !cell.checkbox;
        EXPECT_EQ(coverage(image, area, entry.mask) == 0, unused) << "an icon cell draws something, an unused one nothing";
        if (!cell.gradient) {
          EXPECT_FALSE(isFlatSwatch(image, area, entry.mask));
        }
      }
      // For masked entries, each pixel of the mask colour must be fully opaque and every other
      // pixel at least 96 alpha, so code that keys on the mask colour finds all the background and
      // nothing else.
      if (!entry.mask) continue;
      // Code that keys the mask colour finds every background pixel.
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QRgb pixel = image.pixel(x, y);
          const bool background = (pixel & 0xFFFFFFu) == *entry.mask;
          ASSERT_TRUE(background ? qAlpha(pixel) == 255 : qAlpha(pixel) >= 96) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(Pictures, BundlesHoldExactlyTheTablesPictures) {
  for (const auto& [file, folder] : kBundles) {
    SCOPED_TRACE(file);
    // The language folders hold no pictures of their own.
    for (const auto& language : fs::directory_iterator(kSourceRoot + "/" + folder)) {
      EXPECT_FALSE(fs::exists(language.path() / "bitmaps")) << language.path();
      EXPECT_FALSE(fs::exists(language.path() / "icons")) << language.path();
    }
    // Each bundle gets its own resource root, so files of different bundles never mix.
    const QString root = QString("/pictures_test/%1").arg(QString::fromStdString(file));
    ASSERT_TRUE(QResource::registerResource(QString::fromStdString(platform::testing::BinDir() + "/" + file), root));
    std::set<std::string> expected, found;
    for (const PictureEntry& entry : s_table->pictures) {
      if (entry.folder != folder) continue;
      for (const unsigned number : entry.numbers) {
        const std::string name = std::string(entry.icon ? "icons/" : "bitmaps/") + std::to_string(number) + ".png";
        expected.insert(name);
        const QImage bundled = QImage(":" + root + "/" + QString::fromStdString(name)).convertToFormat(QImage::Format_ARGB32);
        // QImage equality compares size, format and every pixel, so the bundled picture must match
        // the fresh render exactly.
        EXPECT_EQ(bundled, rendered(entry, number)) << name;
      }
    }
    // Listing both folders catches files in the bundle that the table does not name, as well as
    // missing ones.
    for (const char* kind : {"bitmaps", "icons"}) {
      for (const QString& name : QDir(":" + root + "/" + kind).entryList()) {
        found.insert(std::string(kind) + "/" + name.toStdString());
      }
    }
    EXPECT_EQ(found, expected);
    QResource::unregisterResource(QString::fromStdString(platform::testing::BinDir() + "/" + file), root);
  }
}

TEST(PictureCheck, FindsTheOldPlaceholders) {
  // The old task-panel strip (hatched swatches) and a folder drawn flat in
  // one colour, as the build generated them.
  const QImage strip = QImage(QString::fromStdString(kSourceRoot + "/lang/tests/placeholder_strip.png"))
                           .convertToFormat(QImage::Format_ARGB32);
  // 240 wide at 16 per cell gives the 15 cells checked below.
  ASSERT_EQ(strip.size(), QSize(240, 16));
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(isFlatSwatch(strip, QRect(i * 16, 0, 16, 16), 0x00FF00u)) << i;
  // A green (mask colour) square with a rectangle over rows 5 to 13 and columns 1 to 14, a border
  // in one colour and fill in another: 9 x 14 = 126 drawn pixels, above the 116 needed, in two
  // colours, so it counts as a swatch.
  QImage folder(16, 16, QImage::Format_ARGB32);
  folder.fill(0xFF00FF00u);
  for (int y = 5; y < 14; ++y) {
    for (int x = 1; x < 15; ++x) folder.setPixel(x, y, y == 5 || y == 13 || x == 1 || x == 14 ? 0xFF0C3472u : 0xFF668ECCu);
  }
  EXPECT_TRUE(isFlatSwatch(folder, folder.rect(), 0x00FF00u));
}

TEST(PictureTable, RefusesMalformedLinesAndNamesThem) {
  // A valid head (theme line, one masked picture); each case appends or replaces text so that the
  // parse fails at a known line.
  const std::string head = "theme breeze\npicture lang/x bitmap 5 16x16 mask 00FF00 \"a strip\"\n";
  const struct {
    const char* name;
    std::string text;
    int line;
  } cases[] = {
      {"no theme first", "picture lang/x bitmap 5 16x16 \"a\"\n    0 folder \"b\"\n", 1},
      {"cell out of order", head + "    1 folder \"b\"\n", 3},
      {"range not starting at the next cell", head + "    0 folder \"b\"\n    2-3 - \"c\"\n", 4},
      {"no description", head + "    0 folder\n", 3},
      {"unknown option", head + "    0 folder blink \"b\"\n", 3},
      {"icon larger than the cell", head + "    0 folder size 17 \"b\"\n", 3},
      {"bad gradient", head + "    0 gradient:12345:ABCDEF \"b\"\n", 3},
      {"a number twice", head + "    0 folder \"b\"\npicture lang/x bitmap 7,5 8x8 \"c\"\n    0 folder \"d\"\n", 4},
      {"a folder outside the tree", "theme breeze\npicture ../x icon 1 16x16 \"a\"\n", 2},
      {"a picture without cells", head, 2},
      {"options on an unused cell", head + "    0 - faded \"b\"\n", 3},
  };
  // Each malformed text is refused, the reported line matches, and the error message is not empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int line = 0;
    std::string error;
    EXPECT_FALSE(platform::ParsePictureTable(c.text, &line, &error));
    EXPECT_EQ(line, c.line) << error;
    EXPECT_FALSE(error.empty());
  }
  // A valid range 0-2 gives three cells sharing one set of options; the icon and the emblem are
  // split at '+', and checkbox:partial is stored as 2.
  const auto table = platform::ParsePictureTable(
      head + "    0-2 breeze-dark/go-up+emblem-added size 12 art 32 faded \"b\"\n    3 checkbox:partial \"c\"\n");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->pictures.size(), 1u);
  const PictureEntry& entry = table->pictures[0];
  EXPECT_EQ(entry.mask, 0x00FF00u);
  ASSERT_EQ(entry.cells.size(), 4u);
  EXPECT_EQ(entry.cells[2].icon, "breeze-dark/go-up");
  EXPECT_EQ(entry.cells[2].emblem, "emblem-added");
  EXPECT_EQ(entry.cells[2].size, 12);
  EXPECT_EQ(entry.cells[2].art, 32);
  EXPECT_TRUE(entry.cells[2].faded);
  EXPECT_EQ(entry.cells[3].checkbox, 2);
}

}  // namespace
