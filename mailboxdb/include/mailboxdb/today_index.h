#pragma once
// The Today index "Idx01.db": one precomputed summary line for each kind the
// Today screen shows, so that the Today items never open the message store.
// The file is a run of fixed 586-byte records with no header (empty when
// nothing is to be shown); each record, little-endian, zero-filled:
//   offset 0    u16   kind: 1 appointments, 2 active tasks, 3 current notes,
//                     4 unread mail
//   offset 2    DATE  date of the first item counted
//   offset 10   256   first line: 128 UTF-16LE units, zero-terminated
//   offset 266  64    second line: 32 units, zero-terminated
//   offset 330  256   third line: 128 units, zero-terminated
// A line always keeps its terminator inside its slot: a longer text is cut
// on a character boundary when it is written, and a slot read without one
// is taken up to its last unit but one.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "platform/wintypes.h"

constexpr platform::WORD TODAY_KIND_APPOINTMENTS = 1;
constexpr platform::WORD TODAY_KIND_TASKS = 2;
constexpr platform::WORD TODAY_KIND_NOTES = 3;
constexpr platform::WORD TODAY_KIND_MAIL = 4;

constexpr size_t TODAY_RECORD_LENGTH = 586;
constexpr char16_t TODAY_INDEX_FILE_NAME[] = u"Idx01.db";

struct TodayEntry {
  // Capacity of the three lines in UTF-16 units, terminator included.
  static constexpr size_t LINE_UNITS[3] = {128, 32, 128};

  platform::WORD m_wKind = 0;
  platform::COleDateTime m_date = NullDate();
  std::u16string m_strLines[3];

  static platform::COleDateTime NullDate() {
    platform::COleDateTime date;
    date.SetStatus(platform::COleDateTime::null);
    return date;
  }
};

class CTodayIndexFile {
 public:
  // A handheld path, a desktop path (UTF-8), or a path of a given machine.
  explicit CTodayIndexFile(const std::u16string& handheldPath);
  explicit CTodayIndexFile(const std::string& desktopPath);
  CTodayIndexFile(const std::u16string& path, platform::Machine machine);
  ~CTodayIndexFile();
  CTodayIndexFile(const CTodayIndexFile&) = delete;
  CTodayIndexFile& operator=(const CTodayIndexFile&) = delete;

  // 0 when open (at once when it already is); an absent file is created
  // only with bCreate. 1 when the file is absent or cannot be opened.
  int Open(int bCreate);
  void Close();
  bool IsOpen() const { return m_bOpen; }
  // Removes the file (closed first); the result is not reported.
  void Delete();

  // Writes one record at the end of the file: 0, 1 when the file is not
  // open or cannot be written.
  int Append(const TodayEntry& entry);
  // Reads the record of a number (or, for -1, at the current position): 0,
  // 1 at the end of the file, for a partial record, or when not open.
  int Read(int recordNumber, TodayEntry& entry);
  // Empties the entries and reads every record from the start, keeping those
  // of the kind (0 keeps all): 0, 1 when the file is not open.
  int ReadAll(int kind);

  const std::vector<TodayEntry>& GetEntries() const { return m_entries; }
  const std::u16string& GetPath() const { return m_strPath; }

 private:
  std::u16string m_strPath;
  platform::Machine m_machine;
  bool m_bOpen = false;
  platform::File m_file;
  std::vector<TodayEntry> m_entries;
};
