#pragma once
// The small text readers shared by the menu and tool-bar description
// formats and the picture table: blanks, words, numbers, colours and quoted
// texts with the escapes \" \\ \n \t.

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::textform {

// The text's lines without their line ends (a CR before the LF goes too);
// the part after the last line end counts as a line, also when it is empty,
// so a fault found at the end names the line after the last one.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

inline void skipSpace(const std::string& line, size_t& pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
}

inline std::string readWord(const std::string& line, size_t& pos) {
  skipSpace(line, pos);
  const size_t start = pos;
  while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '"') ++pos;
  return line.substr(start, pos - start);
}

// A decimal number of at most five digits within [low, high].
inline bool decimal(const std::string& word, int low, int high, int& value) {
  if (word.empty() || word.size() > 5) return false;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const int number = std::stoi(word);
  if (number < low || number > high) return false;
  value = number;
  return true;
}

// A colour written RRGGBB, as 0xRRGGBB.
inline bool hexColour(const std::string& word, uint32_t& colour) {
  if (word.size() != 6) return false;
  for (char c : word) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  colour = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
  return true;
}

// A quoted text at pos; false when there is none or it is malformed.
inline bool readQuoted(const std::string& line, size_t& pos, std::string& out) {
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

}  // namespace platform::textform
