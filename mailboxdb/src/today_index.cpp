/*
 * Keeps a flat file of fixed-length records for either a desktop or a handheld path, each record a
 * 16-bit kind, a stored date and three fixed-width UTF-16 text slots. Open must succeed before
 * Append, Read or ReadAll do anything; each returns 1 when the file is not open and 0 on success.
 * Append always writes at the end of the file. Read either seeks to a record number or reads at
 * the current position. ReadAll uses that sequential mode to fill m_entries from the start of the
 * file, optionally keeping one kind only.
 */
#include "mailboxdb/today_index.h"

#include <new>

#include "platform/byte_codec.h"
#include "platform/text.h"

using platform::COleDateTime;

namespace {

constexpr size_t OFF_KIND = 0;
constexpr size_t OFF_DATE = 2;
// Byte offsets of the three line slots; unit j of slot i sits at OFF_LINES[i] + 2 * j, so the
// first slot spans 256 bytes and the second 64.
constexpr size_t OFF_LINES[3] = {10, 266, 330};

}  // namespace

CTodayIndexFile::CTodayIndexFile(const std::u16string& handheldPath)
    : CTodayIndexFile(handheldPath, platform::Machine::Handheld) {}

CTodayIndexFile::CTodayIndexFile(const std::string& desktopPath)
    : CTodayIndexFile(platform::Utf8ToUtf16(desktopPath), platform::Machine::Desktop) {}

CTodayIndexFile::CTodayIndexFile(const std::u16string& path, platform::Machine machine)
    : m_strPath(path), m_machine(machine) {}

CTodayIndexFile::~CTodayIndexFile() { Close(); }

int CTodayIndexFile::Open(int bCreate) {
  if (m_bOpen) return 0;
  const bool bDesktop = m_machine == platform::Machine::Desktop;
  // Desktop paths go to the platform calls as UTF-8, handheld paths as the stored UTF-16.
  const std::string desktopPath = bDesktop ? platform::Utf16ToUtf8(m_strPath) : std::string();
  const platform::DWORD attributes =
      bDesktop ? platform::GetFileAttributes(desktopPath) : platform::GetFileAttributes(m_strPath);
  const bool bExists = attributes != platform::INVALID_FILE_ATTRIBUTES;
  // A missing file is created only when bCreate is nonzero; otherwise Open returns 1 and the file
  // stays closed.
  if (!bExists && !bCreate) return 1;
  const auto mode = platform::File::OpenMode::CreateOrOpenShared;
  const bool bOpened = bDesktop ? m_file.Open(desktopPath, mode) : m_file.Open(m_strPath, mode);
  if (!bOpened) return 1;
  m_bOpen = true;
  return 0;
}

void CTodayIndexFile::Close() {
  if (!m_bOpen) return;
  m_file.Close();
  m_bOpen = false;
}

void CTodayIndexFile::Delete() {
  // Closed first, so the object's own handle is not left open on the file it deletes.
  Close();
  if (m_machine == platform::Machine::Desktop) {
    platform::DeleteFile(platform::Utf16ToUtf8(m_strPath));
  } else {
    platform::DeleteFile(m_strPath);
  }
}

int CTodayIndexFile::Append(const TodayEntry& entry) {
  if (!m_bOpen) return 1;
  // Zero-filled, so every unit a line leaves unused is 0, the terminator Read stops at.
  uint8_t record[TODAY_RECORD_LENGTH] = {};
  platform::StoreU16(record + OFF_KIND, entry.m_wKind);
  platform::StoreDouble(record + OFF_DATE, platform::DateToStored(entry.m_date));
  for (size_t line = 0; line < 3; ++line) {
    const std::u16string& text = entry.m_strLines[line];
    // The reader needs the terminator inside the slot.
    const size_t units = platform::Utf16PrefixLength(text, TodayEntry::LINE_UNITS[line] - 1);
    for (size_t i = 0; i < units; ++i)
      platform::StoreU16(record + OFF_LINES[line] + 2 * i, static_cast<uint16_t>(text[i]));
  }
  // Seeking to the end before each write keeps the position left by an earlier Read from making
  // Append overwrite a record.
  if (!m_file.Seek(0, platform::FILE_END)) return 1;
  return m_file.Write(record, TODAY_RECORD_LENGTH) ? 0 : 1;
}

int CTodayIndexFile::Read(int recordNumber, TodayEntry& entry) {
  if (!m_bOpen) return 1;
  // A negative number reads at the current position, which ReadAll relies on; record n starts at n
  // * TODAY_RECORD_LENGTH, computed in 64 bits.
  if (recordNumber >= 0 &&
      !m_file.Seek(static_cast<int64_t>(recordNumber) * TODAY_RECORD_LENGTH, platform::FILE_BEGIN)) {
    return 1;
  }
  uint8_t record[TODAY_RECORD_LENGTH];
  platform::DWORD got = 0;
  if (!m_file.Read(record, TODAY_RECORD_LENGTH, got) || got < TODAY_RECORD_LENGTH) return 1;
  // The kind is the low byte alone.
  entry.m_wKind = record[OFF_KIND];
  entry.m_date = platform::DateFromStored(platform::LoadDouble(record + OFF_DATE));
  for (size_t line = 0; line < 3; ++line) {
    std::u16string& text = entry.m_strLines[line];
    // Cleared because ReadAll passes the same entry on every call.
    text.clear();
    const size_t capacity = TodayEntry::LINE_UNITS[line];
    for (size_t i = 0; i < capacity; ++i) {
      const char16_t unit = static_cast<char16_t>(platform::LoadU16(record + OFF_LINES[line] + 2 * i));
      if (unit == 0) break;
      text.push_back(unit);
    }
    // A slot without its terminator: the text as a writer would have cut it.
    if (text.size() == capacity) text.resize(platform::Utf16PrefixLength(text, capacity - 1));
  }
  return 0;
}

int CTodayIndexFile::ReadAll(int kind) {
  // Cleared first, so a closed file or a failed seek leaves an empty list.
  m_entries.clear();
  if (!m_bOpen) return 1;
  if (!m_file.Seek(0, platform::FILE_BEGIN)) return 1;
  TodayEntry entry;
  // The loop ends at the first read that fails or comes up short, the end of the file included, so
  // a partial trailing record is left out and the result is still 0.
  while (Read(-1, entry) == 0) {
    if (kind == 0 || entry.m_wKind == kind) {
      try {
        m_entries.push_back(entry);
      } catch (const std::bad_alloc&) {
        return 1;
      }
    }
  }
  return 0;
}
