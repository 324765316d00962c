/*
 * Reads version numbers from a section of a little-endian ELF file and formats them as text.
 * GetFileVersionText opens the file through OpenVersionedFile, which retries under the host
 * executable name, then passes a Reader to ReadRecord. ReadRecord walks the ELF header, the
 * section header table and the section name table to the section named kSectionName, and copies
 * its first 32 bytes after checking magic, layout version and declared size. The handle is closed
 * before decoding, and any failure yields an empty string.
 */
#include "deskfoundation/file_version.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/file.h"
#include "platform/path.h"

namespace {

// The version record (see cmake/VersionRecord.cmake):
//   0  magic "KVVERREC"       8  u32 layout version (1)   12 u32 record size (32)
//   16 u32 file version MS    20 u32 file version LS
//   24 u32 product version MS 28 u32 product version LS
constexpr char kRecordMagic[8] = {'K', 'V', 'V', 'E', 'R', 'R', 'E', 'C'};
// Bytes copied from the version section; a shorter section is rejected, and the record's own size
// field must be at least this.
constexpr uint32_t kRecordSize = 32;
constexpr const char* kSectionName = ".kv_version";

// Bounds on what we are willing to read of a file we did not make.
constexpr uint64_t kMaxSectionHeaders = 4096;
// 1 MiB cap on the section name table, which is read whole into memory.
constexpr uint64_t kMaxNameTable = 1 << 20;

class Reader {
 public:
  explicit Reader(platform::HANDLE file) : m_file(file) {}
  bool Size(uint64_t& size) const {
    int64_t s = 0;
    if (!platform::GetFileSizeEx(m_file, &s) || s < 0) return false;
    size = static_cast<uint64_t>(s);
    return true;
  }
  // Reads exactly count bytes at offset.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t count) const {
    // SetFilePointerEx takes a signed offset, so larger values are refused rather than wrapped.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (!platform::SetFilePointerEx(m_file, static_cast<int64_t>(offset), nullptr, platform::FILE_BEGIN)) return false;
    uint32_t done = 0;
    while (done < count) {
      platform::DWORD got = 0;
      // ReadFile may return fewer bytes than asked, so the loop runs until count is reached; a
      // zero-byte read (end of file) fails the call.
      if (!platform::ReadFile(m_file, static_cast<char*>(buffer) + done, count - done, &got) || got == 0) return false;
      done += got;
    }
    return true;
  }

 private:
  platform::HANDLE m_file;
};

using platform::LoadU16;
using platform::LoadU32;
using platform::LoadU64;

// Overflow-free range check: length is compared with the room left after offset, never added to
// it. Example: offset 100, length 50, size 120 gives 50 <= 20, false.
bool InFile(uint64_t offset, uint64_t length, uint64_t fileSize) {
  return offset <= fileSize && length <= fileSize - offset;
}

struct Section {
  uint32_t name = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Finds the version record in a little-endian ELF file (32 or 64 bit).
bool ReadRecord(const Reader& reader, unsigned char record[kRecordSize]) {
  uint64_t fileSize = 0;
  if (!reader.Size(fileSize)) return false;
  unsigned char header[64] = {};
  // A 32-bit ELF header is 52 bytes and a 64-bit one 64; reading only 52 from a shorter file keeps
  // ReadAt from hitting end of file, and a short 64-bit file is rejected below.
  if (fileSize < 52 || !reader.ReadAt(0, header, fileSize >= 64 ? 64 : 52)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
  const bool is64 = header[4] == 2;
  if ((header[4] != 1 && !is64) || header[5] != 1) return false;  // little-endian only
  if (is64 && fileSize < 64) return false;

  const uint64_t sectionTable = is64 ? LoadU64(header + 0x28) : LoadU32(header + 0x20);
  const uint16_t entrySize = is64 ? LoadU16(header + 0x3A) : LoadU16(header + 0x2E);
  const uint16_t count = is64 ? LoadU16(header + 0x3C) : LoadU16(header + 0x30);
  const uint16_t namesIndex = is64 ? LoadU16(header + 0x3E) : LoadU16(header + 0x32);
  const uint16_t minEntry = is64 ? 64 : 40;
  // With count capped at 4096 and entrySize 16-bit, entrySize * count stays far below 2^64;
  // minEntry guarantees each entry holds the fields read below.
  if (count == 0 || count > kMaxSectionHeaders || entrySize < minEntry || namesIndex >= count) return false;
  if (!InFile(sectionTable, static_cast<uint64_t>(entrySize) * count, fileSize)) return false;

  std::vector<Section> sections(count);
  for (uint16_t i = 0; i < count; ++i) {
    unsigned char entry[64] = {};
    // Only the first minEntry bytes of each entry are read; larger entries are stepped over by
    // entrySize.
    if (!reader.ReadAt(sectionTable + static_cast<uint64_t>(i) * entrySize, entry, minEntry)) return false;
    Section& s = sections[i];
    s.name = LoadU32(entry);
    s.offset = is64 ? LoadU64(entry + 0x18) : LoadU32(entry + 0x10);
    s.size = is64 ? LoadU64(entry + 0x20) : LoadU32(entry + 0x14);
  }
  const Section& names = sections[namesIndex];
  if (names.size == 0 || names.size > kMaxNameTable || !InFile(names.offset, names.size, fileSize)) return false;
  // One extra zero byte, so a strcmp starting at any name offset below names.size stops inside the
  // buffer even without a final terminator in the table.
  std::vector<char> table(names.size + 1, '\0');
  if (!reader.ReadAt(names.offset, table.data(), static_cast<uint32_t>(names.size))) return false;

  for (const Section& s : sections) {
    // The first section with a matching name decides: if it is too small or out of the file, the
    // search fails instead of going on.
    if (s.name >= names.size || std::strcmp(table.data() + s.name, kSectionName) != 0) continue;
    if (s.size < kRecordSize || !InFile(s.offset, kRecordSize, fileSize)) return false;
    if (!reader.ReadAt(s.offset, record, kRecordSize)) return false;
    return std::memcmp(record, kRecordMagic, sizeof kRecordMagic) == 0 && LoadU32(record + 8) == 1 &&
           LoadU32(record + 12) >= kRecordSize;
  }
  return false;
}

// Opens a file by its desktop path, also under the host name the platform
// gives a program or library (name.exe -> name, name.dll -> name.so).
platform::HANDLE OpenVersionedFile(const std::string& path) {
  const platform::DWORD share = platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE;
  platform::HANDLE file = platform::CreateFile(path, platform::GENERIC_READ, share, platform::OPEN_EXISTING);
  if (file != platform::INVALID_HANDLE_VALUE) return file;
  std::string host, resolved;
  // Without a mapping, the failed first handle (INVALID_HANDLE_VALUE) is returned.
  if (!platform::ToHostPath(path, host) || !platform::ResolveExecutableName(host, resolved)) return file;
  const std::string mapped = platform::DesktopPathFromHost(resolved);
  if (mapped.empty()) return file;
  return platform::CreateFile(mapped, platform::GENERIC_READ, share, platform::OPEN_EXISTING);
}

}  // namespace

std::string GetFileVersionText(const std::string& filePath) {
  if (filePath.empty()) return {};
  const platform::HANDLE file = OpenVersionedFile(filePath);
  if (file == platform::INVALID_HANDLE_VALUE) return {};
  unsigned char record[kRecordSize] = {};
  const bool found = ReadRecord(Reader(file), record);
  platform::CloseHandle(file);
  if (!found) return {};
  const uint32_t fileMs = LoadU32(record + 16), fileLs = LoadU32(record + 20);
  const uint32_t productMs = LoadU32(record + 24), productLs = LoadU32(record + 28);
  char text[128];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu  (%lu.%lu.%lu.%lu)", static_cast<unsigned long>(fileMs >> 16),
                static_cast<unsigned long>(fileMs & 0xFFFF), static_cast<unsigned long>(fileLs >> 16),
                static_cast<unsigned long>(fileLs & 0xFFFF), static_cast<unsigned long>(productMs >> 16),
                static_cast<unsigned long>(productMs & 0xFFFF), static_cast<unsigned long>(productLs >> 16),
                static_cast<unsigned long>(productLs & 0xFFFF));
  return text;
}
