// The lines of the desktop's records of a handheld: record_lines.h.

#include "syncengine/record_lines.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/text.h"

namespace {

// Each non-empty line of a text, without its line break.
void forEachLine(const std::string& text, const std::function<void(const std::string&)>& visit) {
  // A trailing '\n' moves from to text.size(), which ends the loop without an extra empty line.
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    // This handles "\r\n" endings: a line of only "\r" becomes empty and is skipped like a blank
    // line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) visit(line);
    from = end + 1;
  }
}

}  // namespace

// Splits at every tab and keeps empty fields, so "a\t\tb" gives {"a", "", "b"} and a line without
// a tab gives one field; the result is never empty, which lets OtherHandheldsLines use front().
std::vector<std::string> RecordFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return fields;
    from = tab + 1;
  }
}

void ForEachRecordLineOf(const std::string& text, const std::string& deviceId,
                         const std::function<void(const std::vector<std::string>&)>& visit) {
  forEachLine(text, [&](const std::string& line) {
    const std::vector<std::string> fields = RecordFields(line);
    // A line counts only if it has at least three fields and its first field matches the device
    // id, ignoring case.
    if (fields.size() >= 3 && platform::EqualsNoCase(fields[0], deviceId)) visit(fields);
  });
}

std::string OtherHandheldsLines(const std::string& text, const std::string& deviceId) {
  std::string out;
  forEachLine(text, [&](const std::string& line) {
    const std::vector<std::string> fields = RecordFields(line);
    // Kept lines end with "\n" even if they were the text's last line, lose any '\r', and blank
    // lines are dropped.
    if (!platform::EqualsNoCase(fields.front(), deviceId)) out += line + "\n";
  });
  return out;
}

bool ParseHexDigits(const std::string& text, size_t digits, uint64_t& value) {
  // The text must be exactly digits hex characters, with no sign or "0x"; at most 16 digits fit in
  // 64 bits, so strtoull cannot overflow.
  if (digits == 0 || digits > 16 || text.size() != digits ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  value = std::strtoull(text.c_str(), nullptr, 16);
  return true;
}

bool ParseDecimal(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
  // Ten digits can still exceed 32 bits, for example "4294967296", so the range is checked after
  // parsing.
  if (number > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

std::string HexDigits(uint64_t value, int digits) {
  char text[24];
  // Writes uppercase hex padded with zeros to digits characters; a wider value keeps all of its
  // digits, and 16 digits plus the terminator fit the buffer.
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

uint64_t NewRandomAnchor() {
  std::random_device device;
  // Two 32-bit draws from random_device make the 64-bit seed.
  std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
  uint64_t anchor = 0;
  while (anchor == 0) anchor = random();
  return anchor;
}
