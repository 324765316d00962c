#pragma once
// Helpers shared by the address-book synchronization's source files: printf
// formatting of log lines, and loading and saving whole transfer files.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace abook {

// printf into a string of the exact length.
template <class... Args>
std::string Format(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// The names of a Categories text ("Work, Home"), empty pieces left out.
std::vector<std::string> SplitCategories(const std::string& text);

// A line of 76 "-".
inline std::string DashLine() { return std::string(76, '-'); }

// The largest transfer file a reader takes (a handheld with tens of thousands
// of contacts stays far below it).
constexpr uint64_t kMaxTransferFileBytes = 256ull * 1024 * 1024;

enum class LoadStatus { Ok, Missing, TooLarge, Unreadable };

// Reads a whole file (at most kMaxTransferFileBytes).
LoadStatus LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Writes a whole file through a temporary file in the same folder; false on
// any failure (the old file then stays as it was).
bool SaveWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The current local time as an OLE automation date.
double NowAsDate();

}  // namespace abook
