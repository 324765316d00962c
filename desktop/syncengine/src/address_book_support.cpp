/*
 * Reads and writes transfer files as single byte buffers, splits a Categories text into its names,
 * and gives the current time as an OLE automation date.
 */
#include "address_book_support.h"

#include "deskfoundation/desktop_files.h"
#include <algorithm>

#include "platform/file.h"
#include "platform/memfile.h"
#include "platform/datetime.h"

namespace abook {

LoadStatus LoadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  platform::File file;
  // Any failure to open is reported as Missing, not Unreadable.
  if (!file.Open(path, platform::File::OpenMode::ReadOnlyShared)) return LoadStatus::Missing;
  uint64_t length = 0;
  if (!file.GetLength(length)) return LoadStatus::Unreadable;
  if (length > kMaxTransferFileBytes) return LoadStatus::TooLarge;
  bytes.resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < bytes.size()) {
    platform::DWORD read = 0;
    // Reads at most 1 MiB per call, so each chunk fits a DWORD.
    const auto chunk = static_cast<platform::DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    // A zero-byte read counts as failure: a file that shrank after GetLength would otherwise loop
    // forever.
    if (!file.Read(bytes.data() + done, chunk, read) || read == 0) {
      bytes.clear();
      return LoadStatus::Unreadable;
    }
    done += read;
  }
  return LoadStatus::Ok;
}

bool SaveWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  platform::CMemFile memory(1024);
  // An empty buffer skips the write and saves a zero-length file.
  if (!bytes.empty() && !memory.Write(bytes.data(), static_cast<platform::UINT>(bytes.size()))) return false;
  return SaveFileFromMemory(&memory, path, 0, bytes.size()) != platform::FALSE;
}

std::vector<std::string> SplitCategories(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  // Only ", " separates names: "Work, , Home" yields Work and Home, while "A,B" stays one name.
  while (start <= text.size()) {
    const size_t comma = text.find(", ", start);
    std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty()) names.push_back(std::move(name));
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return names;
}

double NowAsDate() { return platform::COleDateTime::GetCurrentTime().m_dt; }

}  // namespace abook
