#pragma once
// The picture table (lang/pictures.txt): every bitmap and icon of the
// language bundles and of the programs' own resources, each a strip of cells
// drawn from named icons of a freedesktop icon theme. kvpictures renders the
// pictures of one resource folder from it at build time; kvbundle then puts
// them into the bundle beside the folder's own files. Plain C++.
//
//   # a comment
//   theme <name>
//   picture <folder> bitmap|icon <number>[,<number>...] <W>x<H> [mask RRGGBB] "what it shows"
//       <cell>[-<last cell>] <spec> [size N] [art N] [faded] [caption "text" [ink RRGGBB]] "what the cell shows"
//
// The theme line comes first and names the icon theme the cells' icons come
// from (a folder of the icon themes' folder, /usr/share/icons).
//
// <folder> is the resource folder the picture belongs to, relative to the
// source tree: lang/<program> for every language of a program's bundle, or a
// program's own resource folder (desktop/agent/fallback). Several numbers
// give the same picture under each. <W>x<H> is one cell; the picture is the
// cells side by side, left to right, numbered from 0 without gaps (a range of
// cells repeats one line). With a mask colour, every pixel the cells leave empty has
// that colour (the convention of the code that draws the picture); without
// one it stays transparent.
//
// A cell's <spec>:
//   name               the theme's icon of that name; theme/name takes it
//                      from another theme (breeze-dark's light glyphs for a
//                      dark background)
//   name+emblem        the icon with a second icon at half its size over its
//                      lower right corner (a state, a priority, an overlay)
//   -                  an unused cell, left empty
//   checkbox:off|on|partial  a check box as the widget style draws it (the
//                      state images of a tree; a theme has none)
//   gradient:RRGGBB:RRGGBB   a left-to-right gradient over the whole cell (a
//                      banner; a theme has none)
// Options: size N draws the icon N pixels square (default: the largest square
// that fits the cell, or the cell less the caption's room), centred; art N
// draws it from the theme's drawing for N pixels (a theme may draw a folder
// in outline at 16 pixels and in colour from 32), else from the drawing for
// the size drawn, or the nearest larger; faded
// lightens it halfway to white (a read item); caption "text" writes the text
// centred under the icon, in black or in the ink colour.
//
// Numbers are 0..65535, cell sizes 1..1024, icon sizes 1..1024 and no larger
// than the cell; a folder holds one picture of each kind and number.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

struct PictureCell {
  int line = 0;
  std::string icon;    // empty: an unused cell
  std::string emblem;  // empty: none
  std::optional<std::pair<uint32_t, uint32_t>> gradient;  // 0xRRGGBB from, to
  std::optional<int> checkbox;                             // 0 off, 1 on, 2 partial
  int size = 0;        // 0: the default size
  int art = 0;         // 0: the theme's drawing for the size
  bool faded = false;
  std::string caption;
  uint32_t ink = 0;    // 0xRRGGBB of the caption
  std::string what;
};

struct PictureEntry {
  int line = 0;
  std::string folder;
  bool icon = false;  // an icon resource, else a bitmap
  std::vector<unsigned> numbers;
  int cellWidth = 0;
  int cellHeight = 0;
  std::optional<uint32_t> mask;  // 0xRRGGBB
  std::string what;
  std::vector<PictureCell> cells;
};

struct PictureTable {
  std::string theme;
  std::vector<PictureEntry> pictures;
};

// Parses the table. Nothing when malformed, with the line of the first fault
// in errorLine and what is wrong in error.
PLATFORM_API std::optional<PictureTable> ParsePictureTable(const std::string& text, int* errorLine = nullptr,
                                                          std::string* error = nullptr);

}  // namespace platform
