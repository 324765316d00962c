#pragma once
// The small text readers shared by the menu and tool-bar description
// formats: blanks, words and quoted texts with the escapes \" \\ \n \t.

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
