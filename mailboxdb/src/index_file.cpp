/*
 * Names, opens, checks, reads and writes index files in a database directory on the desktop or the
 * handheld. An index file is a u32 count followed by u32 entries. DatabaseDirectory keeps the
 * directory with exactly one trailing backslash and hands desktop paths to the platform calls as
 * UTF-8 and handheld paths as UTF-16. CIndexFile opens its file through that directory, then
 * WriteEntries rewrites the whole list and ReadEntries reads it back. CheckIndexFile inspects a
 * file without trusting its count.
 */
#include "mailboxdb/index_file.h"

#include <cstdio>

#include "platform/byte_codec.h"
#include "platform/text.h"

using platform::BYTE;
using platform::DWORD;
using platform::File;

namespace {

// Strips every trailing backslash and adds one, so PathOf can append a name directly. An empty or
// all-backslash path stays empty, and PathOf then yields the bare name.
std::u16string WithOneBackslash(std::u16string text) {
  while (!text.empty() && text.back() == u'\\') text.pop_back();
  if (text.empty()) return text;
  text.push_back(u'\\');
  return text;
}

// File tags of the index types 1 to 5.
constexpr const char* INDEX_TAGS[] = {"{00}", "{04}", "{02}", "{01}", "{03}"};

}  // namespace

DatabaseDirectory::DatabaseDirectory(std::u16string_view handheldPath)
    : m_machine(platform::Machine::Handheld), m_strText(WithOneBackslash(std::u16string(handheldPath))) {}

DatabaseDirectory::DatabaseDirectory(std::string_view desktopPath)
    : m_machine(platform::Machine::Desktop), m_strText(WithOneBackslash(platform::Utf8ToUtf16(desktopPath))) {}

std::u16string DatabaseDirectory::PathOf(std::u16string_view name) const {
  std::u16string path = m_strText;
  path.append(name);
  return path;
}

// Desktop paths go to the platform call as UTF-8, handheld paths as UTF-16.
bool DatabaseDirectory::OpenFile(File& file, std::u16string_view name, File::OpenMode mode) const {
  const std::u16string path = PathOf(name);
  if (m_machine == platform::Machine::Desktop) return file.Open(platform::Utf16ToUtf8(path), mode);
  return file.Open(path, mode);
}

bool DatabaseDirectory::Exists(std::u16string_view name) const {
  const std::u16string path = PathOf(name);
  const DWORD attributes = m_machine == platform::Machine::Desktop
                               ? platform::GetFileAttributes(platform::Utf16ToUtf8(path))
                               : platform::GetFileAttributes(path);
  return attributes != platform::INVALID_FILE_ATTRIBUTES;
}

bool DatabaseDirectory::DeleteFile(std::u16string_view name) const {
  const std::u16string path = PathOf(name);
  if (m_machine == platform::Machine::Desktop) return platform::DeleteFile(platform::Utf16ToUtf8(path)) != 0;
  return platform::DeleteFile(path) != 0;
}

bool DatabaseDirectory::MoveFile(std::u16string_view from, std::u16string_view to) const {
  const std::u16string source = PathOf(from);
  const std::u16string target = PathOf(to);
  if (m_machine == platform::Machine::Desktop)
    return platform::MoveFile(platform::Utf16ToUtf8(source), platform::Utf16ToUtf8(target)) != 0;
  return platform::MoveFile(source, target) != 0;
}

std::u16string IndexFileName(BYTE fileSet, int type) {
  // Two-digit file set, the tag for types 1 to 5 (none otherwise), then ".idx". For example, file
  // set 7 and type 2 give "07{04}.idx".
  char name[32];
  const char* tag = (type >= INDEX_TYPE_PRIMARY && type <= INDEX_TYPE_LENGTH) ? INDEX_TAGS[type - 1] : "";
  std::snprintf(name, sizeof name, "%02d%s.idx", fileSet, tag);
  return platform::Utf8ToUtf16(name);
}

// Fields are filled step by step, and the first failure returns with the later ones left at their
// defaults.
IndexFileCheck CheckIndexFile(const DatabaseDirectory& directory, BYTE fileSet, int type) {
  IndexFileCheck check;
  const std::u16string name = IndexFileName(fileSet, type);
  File file;
  check.exists = directory.Exists(name);
  if (!check.exists || !directory.OpenFile(file, name, File::OpenMode::ReadOnlyShared) ||
      !file.GetLength(check.length)) {
    return check;
  }
  check.opened = true;
  uint8_t count[4];
  DWORD got = 0;
  if (check.length < 4 || !file.Read(count, 4, got) || got != 4) return check;
  check.counted = platform::LoadU32(count);
  // The entry count comes from the length, not the stored count. For example, length 14 with count
  // 3 gives found 2, ignores the 2 trailing bytes, and sets whole false because 4 + 4 * 3 = 16.
  const uint64_t found = (check.length - 4) / 4;
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(found));
  if (!bytes.empty() && (!file.Read(bytes.data(), static_cast<DWORD>(bytes.size()), got) || got != bytes.size())) {
    return check;
  }
  check.found = found;
  check.entries.resize(static_cast<size_t>(found));
  for (size_t i = 0; i < check.entries.size(); ++i) check.entries[i] = platform::LoadU32(bytes.data() + 4 * i);
  check.whole = check.length == 4 + 4 * uint64_t{check.counted};
  return check;
}

CIndexFile::CIndexFile(MailboxParts* pDatabase, int type, const DatabaseDirectory& directory, BYTE fileSet)
    : m_pDatabase(pDatabase), m_directory(directory), m_fileSet(fileSet), m_nType(type) {}

CIndexFile::~CIndexFile() = default;

std::u16string CIndexFile::GetFileName() const { return m_directory.PathOf(IndexFileName(m_fileSet, m_nType)); }

// Success is -11 when the file existed before and -12 when it was created; -101 is failure. A new
// or recreated file gets a zero count so ReadCount works at once. If that write fails, the file is
// closed and deleted.
int CIndexFile::OpenFile(int bRecreate) {
  const std::u16string name = IndexFileName(m_fileSet, m_nType);
  const bool existed = m_directory.Exists(name);
  const File::OpenMode mode = bRecreate ? File::OpenMode::CreateAndTruncate : File::OpenMode::CreateOrOpenShared;
  if (!m_directory.OpenFile(m_file, name, mode)) return -101;
  if (!existed || bRecreate) {
    static constexpr uint8_t ZERO_COUNT[4] = {};
    if (!m_file.Seek(0, platform::FILE_BEGIN) || !m_file.Write(ZERO_COUNT, 4)) {
      m_file.Close();
      m_directory.DeleteFile(name);
      return -101;
    }
  }
  return existed ? -11 : -12;
}

void CIndexFile::CloseFile() { m_file.Close(); }

// Only the first four bytes are overwritten; the entries after them stay as they are.
int CIndexFile::WriteCount() {
  if (!m_bHasList) return -1;
  uint8_t bytes[4];
  platform::StoreU32(bytes, GetCount());
  if (!m_file.Seek(0, platform::FILE_BEGIN)) return -4;
  if (!m_file.Write(bytes, 4)) return -5;
  return 0;
}

int CIndexFile::ReadCount(DWORD& count) {
  uint8_t bytes[4];
  DWORD got = 0;
  if (!m_file.Seek(0, platform::FILE_BEGIN) || !m_file.Read(bytes, 4, got) || got != 4) return -3;
  count = platform::LoadU32(bytes);
  return 0;
}

// Count and entries are written from offset 0. The file is then cut to that exact length so no
// older, longer content remains, and flushed. For example, three entries give 16 bytes.
int CIndexFile::WriteEntries(std::span<const uint32_t> entries) {
  std::vector<uint8_t> bytes(4 + 4 * entries.size());
  platform::StoreU32(bytes.data(), static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) platform::StoreU32(bytes.data() + 4 + 4 * i, entries[i]);
  if (!m_file.Seek(0, platform::FILE_BEGIN) || !m_file.Write(bytes.data(), static_cast<DWORD>(bytes.size())) ||
      !m_file.SetLength(bytes.size()) || !m_file.Flush()) {
    return -10;
  }
  return 0;
}

int CIndexFile::ReadEntries(std::vector<uint32_t>& entries) {
  entries.clear();
  DWORD count = 0;
  uint64_t length = 0;
  // ReadCount leaves the file just past the count, where the entries begin. If it fails, for
  // example in a file shorter than four bytes, -4 is returned.
  if (ReadCount(count) != 0 || !m_file.GetLength(length)) return -4;
  // The count comes from the file: it must not promise more than is there.
  if (count > (length - 4) / 4) return -4;
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(count));
  DWORD got = 0;
  if (count > 0 && (!m_file.Read(bytes.data(), static_cast<DWORD>(bytes.size()), got) || got != bytes.size()))
    return -4;
  entries.resize(count);
  for (size_t i = 0; i < count; ++i) entries[i] = platform::LoadU32(bytes.data() + 4 * i);
  return 0;
}
