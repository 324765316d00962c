#include "platform/toolbar_text.h"

#include <cctype>

namespace platform {

namespace {

void skipSpace(const std::string& line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

std::string readWord(const std::string& line, size_t& pos) {
  skipSpace(line, pos);
  const size_t start = pos;
  while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '"') ++pos;
  return line.substr(start, pos - start);
}

// A decimal number of at most five digits within [low, high].
bool readNumber(const std::string& line, size_t& pos, int low, int high, int& value) {
  const std::string word = readWord(line, pos);
  if (word.empty() || word.size() > 5) return false;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const int number = std::stoi(word);
  if (number < low || number > high) return false;
  value = number;
  return true;
}

bool readQuoted(const std::string& line, size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  out.clear();
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= line.size()) return false;
    switch (line[pos++]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      default: return false;
    }
  }
  return false;
}

bool readColour(const std::string& line, size_t& pos, uint32_t& colour) {
  const std::string word = readWord(line, pos);
  if (word.size() != 6) return false;
  for (char c : word) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  colour = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
  return true;
}

}  // namespace

std::optional<ToolBarDescription> ParseToolBarText(const std::string& text, int* errorLine) {
  ToolBarDescription bar;
  bool haveBitmap = false;
  int lineNo = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    skipSpace(line, pos);
    if (pos == line.size() || line[pos] == '#') continue;
    auto fail = [&]() -> std::optional<ToolBarDescription> {
      if (errorLine) *errorLine = lineNo;
      return std::nullopt;
    };
    const std::string keyword = readWord(line, pos);
    if (keyword == "BITMAP") {
      int id = 0;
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
      if (bar.transparent || !readColour(line, pos, colour)) return fail();
      bar.transparent = colour;
    } else if (keyword == "BUTTON") {
      ToolBarButton button;
      int id = 0;
      if (!readNumber(line, pos, 1, 0xFFFF, id) || !readNumber(line, pos, 0, 4095, button.image)) return fail();
      button.id = static_cast<UINT>(id);
      skipSpace(line, pos);
      if (pos < line.size() && !readQuoted(line, pos, button.tip)) return fail();
      bar.buttons.push_back(std::move(button));
    } else if (keyword == "SEPARATOR") {
      bar.buttons.push_back(ToolBarButton{true, 0, -1, {}});
    } else {
      return fail();
    }
    skipSpace(line, pos);
    if (pos != line.size()) return fail();
  }
  if (!haveBitmap) {
    if (errorLine) *errorLine = lineNo;
    return std::nullopt;
  }
  return bar;
}

}  // namespace platform
