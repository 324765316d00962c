/*
 * Parses the line-based text form of a tool-bar description into a ToolBarDescription and, on
 * failure, writes the number of the first bad line through errorLine when it is not null. Each
 * line is read word by word with the textform helpers. A BITMAP line must come before every other
 * keyword and appear only once. TRANSPARENT, BUTTON and SEPARATOR lines then set the key colour
 * and append buttons in the order they are written.
 */
#include "platform/toolbar_text.h"

#include <cctype>

#include "text_form.h"

namespace platform {

namespace {

using textform::readQuoted;
using textform::readWord;
using textform::skipSpace;

// Hands the next word to textform::decimal with the inclusive bounds, so a missing word, a
// non-number and a value out of range all fail alike.
bool readNumber(const std::string& line, size_t& pos, int low, int high, int& value) {
  return textform::decimal(readWord(line, pos), low, high, value);
}

bool readColour(const std::string& line, size_t& pos, uint32_t& colour) {
  return textform::hexColour(readWord(line, pos), colour);
}

}  // namespace

std::optional<ToolBarDescription> ParseToolBarText(const std::string& text, int* errorLine) {
  ToolBarDescription bar;
  bool haveBitmap = false;
  int lineNo = 0;
  for (const std::string& line : textform::splitLines(text)) {
    ++lineNo;
    size_t pos = 0;
    skipSpace(line, pos);
    if (pos == line.size() || line[pos] == '#') continue;
    // Captures lineNo by reference, so the reported line is the one being parsed; blank and
    // comment lines still count toward it.
    auto fail = [&]() -> std::optional<ToolBarDescription> {
      if (errorLine) *errorLine = lineNo;
      return std::nullopt;
    };
    const std::string keyword = readWord(line, pos);
    if (keyword == "BITMAP") {
      int id = 0;
      // Image sizes are limited to 1..256 and bitmap ids to 1..65535; a second BITMAP line fails
      // here because haveBitmap is already set.
      if (haveBitmap || !readNumber(line, pos, 1, 0xFFFF, id) || !readNumber(line, pos, 1, 256, bar.imageWidth) ||
          !readNumber(line, pos, 1, 256, bar.imageHeight)) {
        return fail();
      }
      bar.bitmap = static_cast<UINT>(id);
      haveBitmap = true;
    } else if (!haveBitmap) {
      return fail();
    } else if (keyword == "TRANSPARENT") {
      uint32_t colour = 0;
      // A second TRANSPARENT line is refused because the field is already set.
      if (bar.transparent || !readColour(line, pos, colour)) return fail();
      bar.transparent = colour;
    } else if (keyword == "BUTTON") {
      ToolBarButton button;
      int id = 0;
      if (!readNumber(line, pos, 1, 0xFFFF, id) || !readNumber(line, pos, 0, 4095, button.image)) return fail();
      button.id = static_cast<UINT>(id);
      skipSpace(line, pos);
      // The tip is optional, but whatever follows the image number must be a quoted string.
      if (pos < line.size() && !readQuoted(line, pos, button.tip)) return fail();
      bar.buttons.push_back(std::move(button));
    } else if (keyword == "SEPARATOR") {
      bar.buttons.push_back(ToolBarButton{true, 0, -1, {}});
    } else {
      return fail();
    }
    skipSpace(line, pos);
    // Each keyword has a fixed word count, so leftover text such as a word after SEPARATOR fails
    // the line.
    if (pos != line.size()) return fail();
  }
  if (!haveBitmap) {
    if (errorLine) *errorLine = lineNo;
    return std::nullopt;
  }
  return bar;
}

}  // namespace platform
