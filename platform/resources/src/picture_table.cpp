/*
 * Parses a picture table into a PictureTable: one unindented theme line, then unindented picture
 * lines, each followed by its indented cell lines. A picture line gives a folder, bitmap or icon,
 * a comma-separated list of numbers, the cell size WxH, an optional mask colour and a quoted
 * description. A cell line gives an index or range, a spec, options and a quoted description, and
 * it attaches to the last picture. The first fault stops parsing and is reported as a line number
 * and message. A final pass rejects pictures with no cells or too wide a strip.
 */
#include "platform/picture_table.h"

#include <cctype>
#include <set>
#include <tuple>

#include "text_form.h"

namespace platform {

namespace {

using textform::decimal;
using textform::hexColour;
using textform::readQuoted;
using textform::readWord;
using textform::skipSpace;

// Upper bound for the cell width and height and for a cell's size and art values.
constexpr int kLargest = 1024;

// A name of a theme or an icon: letters, digits, '-', '_' and '.', not
// starting with a dot.
bool isName(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// name or theme/name.
bool isIconName(const std::string& name) {
  // Only the first slash splits, so "a/b/c" fails, since "b/c" still holds a slash that isName
  // refuses.
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return isName(name);
  return isName(name.substr(0, slash)) && isName(name.substr(slash + 1));
}

// Fills the cell from one word. For "-" it returns true without touching the cell. Checkboxes map
// off, on and partial to 0, 1 and 2.
bool readSpec(const std::string& word, PictureCell& cell) {
  if (word == "-") return true;
  if (word == "checkbox:off" || word == "checkbox:on" || word == "checkbox:partial") {
    cell.checkbox = word == "checkbox:off" ? 0 : word == "checkbox:on" ? 1 : 2;
    return true;
  }
  // The layout is fixed at 22 characters: the 9-character prefix, 6 hex digits, a colon at index
  // 15, then 6 more. For example "gradient:FF0000:0000FF" gives from 0xFF0000 and to 0x0000FF.
  if (word.rfind("gradient:", 0) == 0) {
    uint32_t from = 0, to = 0;
    if (word.size() != 22 || word[15] != ':' || !hexColour(word.substr(9, 6), from) ||
        !hexColour(word.substr(16, 6), to)) {
      return false;
    }
    cell.gradient = std::make_pair(from, to);
    return true;
  }
  // Any other word is an icon, optionally followed by +emblem, and both parts must be icon names.
  // A second '+' stays in the emblem, where isName refuses it.
  const size_t plus = word.find('+');
  cell.icon = word.substr(0, plus);
  if (plus != std::string::npos) {
    cell.emblem = word.substr(plus + 1);
    if (!isIconName(cell.emblem)) return false;
  }
  return isIconName(cell.icon);
}

}  // namespace

std::optional<PictureTable> ParsePictureTable(const std::string& text, int* errorLine, std::string* error) {
  PictureTable result;
  std::vector<PictureEntry>& table = result.pictures;
  // The key is folder, icon flag and number, so one number may appear once as a bitmap and once as
  // an icon of the same folder.
  std::set<std::tuple<std::string, bool, unsigned>> seen;
  int lineNo = 0;
  auto fail = [&](const std::string& what) -> std::optional<PictureTable> {
    if (errorLine) *errorLine = lineNo;
    if (error) *error = what;
    return std::nullopt;
  };
  for (const std::string& line : textform::splitLines(text)) {
    ++lineNo;
    size_t pos = 0;
    skipSpace(line, pos);
    if (pos == line.size() || line[pos] == '#') continue;
    // Any leading blank marks a cell line; theme and picture lines must start at column 0.
    const bool indented = pos > 0;
    const std::string first = readWord(line, pos);
    if (!indented && first == "theme") {
      if (!result.theme.empty() || !table.empty()) return fail("the theme line comes first and once");
      result.theme = readWord(line, pos);
      skipSpace(line, pos);
      if (!isName(result.theme) || pos != line.size()) return fail("expected the theme's name");
      continue;
    }
    if (!indented && first == "picture") {
      if (result.theme.empty()) return fail("expected the theme line first");
      PictureEntry entry;
      entry.line = lineNo;
      entry.folder = readWord(line, pos);
      // Rejects absolute folders and any folder containing "..", which also rejects a name like
      // "a..b".
      if (entry.folder.empty() || entry.folder.front() == '/' || entry.folder.find("..") != std::string::npos) {
        return fail("expected the folder, relative to the source tree");
      }
      const std::string kind = readWord(line, pos);
      if (kind != "bitmap" && kind != "icon") return fail("expected bitmap or icon");
      entry.icon = kind == "icon";
      const std::string numbers = readWord(line, pos);
      // The loop runs once more after a trailing comma, so "1,2," fails on the empty last number,
      // and an empty list fails at once. "3,7" adds 3 and then 7.
      for (size_t start = 0; start <= numbers.size();) {
        size_t comma = numbers.find(',', start);
        if (comma == std::string::npos) comma = numbers.size();
        int number = 0;
        if (!decimal(numbers.substr(start, comma - start), 0, 0xFFFF, number)) {
          return fail("expected numbers from 0 to 65535, with commas between");
        }
        if (!seen.emplace(entry.folder, entry.icon, static_cast<unsigned>(number)).second) {
          return fail(kind + " " + std::to_string(number) + " of " + entry.folder + " appears twice");
        }
        entry.numbers.push_back(static_cast<unsigned>(number));
        start = comma + 1;
      }
      const std::string size = readWord(line, pos);
      const size_t x = size.find('x');
      if (x == std::string::npos || !decimal(size.substr(0, x), 1, kLargest, entry.cellWidth) ||
          !decimal(size.substr(x + 1), 1, kLargest, entry.cellHeight)) {
        return fail("expected the cell's size as WxH");
      }
      skipSpace(line, pos);
      // The mask is optional; entry.mask is set only when one is given.
      if (line.compare(pos, 4, "mask") == 0) {
        readWord(line, pos);
        uint32_t mask = 0;
        if (!hexColour(readWord(line, pos), mask)) return fail("expected the mask colour as RRGGBB");
        entry.mask = mask;
        skipSpace(line, pos);
      }
      if (!readQuoted(line, pos, entry.what) || entry.what.empty()) return fail("expected what the picture shows, quoted");
      skipSpace(line, pos);
      if (pos != line.size()) return fail("unexpected text after the description");
      table.push_back(std::move(entry));
      continue;
    }
    if (!indented) return fail("expected a picture line or an indented cell");
    if (table.empty()) return fail("a cell before the first picture");
    PictureEntry& entry = table.back();
    PictureCell cell;
    cell.line = lineNo;
    int index = 0;
    int last = 0;
    // The first word is either "index" or "index-last". The index must equal the number of cells
    // so far, and last runs from the index to 4095. With 2 cells, "2-4" adds three copies of the
    // cell; "2" alone is read twice, so last is 2.
    const size_t dash = first.find('-');
    if (!decimal(first.substr(0, dash), 0, 4095, index) || index != static_cast<int>(entry.cells.size()) ||
        !decimal(dash == std::string::npos ? first : first.substr(dash + 1), index, 4095, last)) {
      return fail("expected cell " + std::to_string(entry.cells.size()));
    }
    if (!readSpec(readWord(line, pos), cell)) return fail("expected an icon name, name+emblem, - or gradient:RRGGBB:RRGGBB");
    // Options are read until the description's opening quote. An empty word means the line ended
    // without one.
    for (;;) {
      skipSpace(line, pos);
      if (pos < line.size() && line[pos] == '"') break;
      const std::string option = readWord(line, pos);
      if (option == "faded") {
        cell.faded = true;
      } else if (option == "size") {
        // The size must fit both sides of the cell: 16 fits a 16x24 cell, but 24 does not.
        if (!decimal(readWord(line, pos), 1, kLargest, cell.size) || cell.size > entry.cellWidth ||
            cell.size > entry.cellHeight) {
          return fail("expected an icon size that fits the cell");
        }
      } else if (option == "art") {
        if (!decimal(readWord(line, pos), 1, kLargest, cell.art)) return fail("expected the size of the theme's drawing");
      } else if (option == "caption") {
        skipSpace(line, pos);
        if (!readQuoted(line, pos, cell.caption) || cell.caption.empty()) return fail("expected the caption, quoted");
      } else if (option == "ink") {
        // ink is accepted only after a caption given earlier on the same line.
        if (cell.caption.empty() || !hexColour(readWord(line, pos), cell.ink)) {
          return fail("expected the caption's colour as RRGGBB after the caption");
        }
      } else {
        return fail(option.empty() ? "expected what the cell shows, quoted" : "unknown option " + option);
      }
    }
    if (!readQuoted(line, pos, cell.what) || cell.what.empty()) return fail("expected what the cell shows, quoted");
    skipSpace(line, pos);
    if (pos != line.size()) return fail("unexpected text after the description");
    // A spec of "-", checkbox or gradient leaves icon empty and so takes none of these options.
    // ink is covered too, because it needs a caption.
    if (cell.icon.empty() && (cell.faded || cell.size != 0 || cell.art != 0 || !cell.caption.empty())) {
      return fail("options belong to an icon");
    }
    // A range repeats the same cell, which keeps cells.size() equal to the next expected index.
    entry.cells.insert(entry.cells.end(), static_cast<size_t>(last - index + 1), cell);
  }
  // These checks run after all lines, so every cell of a picture counts. Faults here report the
  // picture's own line.
  for (const PictureEntry& entry : table) {
    if (entry.cells.empty()) {
      lineNo = entry.line;
      return fail("a picture without cells");
    }
    // For example, 64 cells 1024 wide make 65536 and fail, while 63 make 64512 and pass.
    if (static_cast<long>(entry.cellWidth) * static_cast<long>(entry.cells.size()) > 65535) {
      lineNo = entry.line;
      return fail("the strip is too wide");
    }
  }
  return result;
}

}  // namespace platform
