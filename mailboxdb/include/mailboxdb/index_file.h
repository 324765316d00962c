#pragma once
// What every file of the mailbox database shares: the directory that holds
// the file set, the small interface through which the files reach each other
// (the database object implements it), and the common part of the five index
// files.
//
// Stored form of an index file (all little-endian):
//   offset 0  u32  entry count n
//   offset 4  n x u32 entries, nothing after them
// The primary index "NN{00}.idx" holds record positions in the message store
// (bit 31 set: the record was deleted); the sorted indexes "NN{04}.idx" (key
// date), "NN{02}.idx" (sender), "NN{01}.idx" (subject) and "NN{03}.idx"
// (record length) hold primary entry numbers in key order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/machine.h"
#include "platform/wintypes.h"

class CMessageStore;
class CPrimaryIndex;
class CSortedIndex;
class CDeviceUserRecord;

// Index types.
constexpr int INDEX_TYPE_PRIMARY = 1;
constexpr int INDEX_TYPE_KEY_DATE = 2;   // "{04}"
constexpr int INDEX_TYPE_SENDER = 3;     // "{02}"
constexpr int INDEX_TYPE_SUBJECT = 4;    // "{01}"
constexpr int INDEX_TYPE_LENGTH = 5;     // "{03}"

// Index flags.
constexpr platform::DWORD INDEX_FLAG_EXISTED = 0x1;  // the file existed when last opened
constexpr platform::DWORD INDEX_FLAG_LOADED = 0x2;   // the entries are in memory

// Bit 31 of a primary entry: the record of the entry was deleted.
constexpr platform::DWORD INDEX_TOMBSTONE = 0x80000000u;

// The directory of one database file set, as a Windows path of the machine
// that holds it: a handheld path ("\...", UTF-16) or a desktop path ("C:\...",
// given as UTF-8). The text always ends in exactly one backslash.
class DatabaseDirectory {
 public:
  DatabaseDirectory() = default;
  explicit DatabaseDirectory(std::u16string_view handheldPath);
  explicit DatabaseDirectory(std::string_view desktopPath);

  platform::Machine GetMachine() const { return m_machine; }
  const std::u16string& GetText() const { return m_strText; }
  bool IsEmpty() const { return m_strText.empty(); }

  // The directory followed by a file name.
  std::u16string PathOf(std::u16string_view name) const;

  // File operations on a file of the directory, on the right machine.
  bool OpenFile(platform::File& file, std::u16string_view name, platform::File::OpenMode mode) const;
  bool Exists(std::u16string_view name) const;
  bool DeleteFile(std::u16string_view name) const;
  bool MoveFile(std::u16string_view from, std::u16string_view to) const;

 private:
  platform::Machine m_machine = platform::Machine::Handheld;
  std::u16string m_strText;
};

// The parts of one database as its files reach each other: the message store
// adds to the indexes, the indexes read records from the store, the item
// filter reads the Calendar folder key from the settings record. The database
// object implements it; the parts never own one another. Its owner lets the
// primary index settle the sorted indexes (CPrimaryIndex::SettleSortedIndexes)
// before it lets go of the store: entries waiting there may need records.
class MailboxParts {
 public:
  virtual CMessageStore* GetMessageStore() = 0;
  virtual CPrimaryIndex* GetPrimaryIndex() = 0;
  // The sorted index of a type (INDEX_TYPE_KEY_DATE to INDEX_TYPE_LENGTH);
  // null when there is none.
  virtual CSortedIndex* GetSortedIndex(int type) = 0;
  // The settings record of the user store; null when there is none.
  virtual const CDeviceUserRecord* GetSettingsRecord() = 0;

 protected:
  ~MailboxParts() = default;
};

// "%02d" of a file-set number followed by the tag and ".idx".
std::u16string IndexFileName(platform::BYTE fileSet, int type);

// What an index file holds against its count, read without loading it. A
// file is whole when it is as long as its count says: the count and one
// entry for each; one cut anywhere, or whose count was changed, is not.
struct IndexFileCheck {
  bool exists = false;
  bool opened = false;                 // it could be opened and measured
  bool whole = false;
  uint64_t length = 0;                 // the file's bytes
  uint32_t counted = 0;                // its count (0 when it holds none)
  uint64_t found = 0;                  // the whole entries after the count
  std::vector<uint32_t> entries;       // the whole entries found, in file order
};
IndexFileCheck CheckIndexFile(const DatabaseDirectory& directory, platform::BYTE fileSet, int type);

// The common part of the primary and the sorted indexes: the file, its count
// and its entries. The file is open only while it is read or written.
class CIndexFile {
 public:
  CIndexFile(MailboxParts* pDatabase, int type, const DatabaseDirectory& directory, platform::BYTE fileSet);
  virtual ~CIndexFile();
  CIndexFile(const CIndexFile&) = delete;
  CIndexFile& operator=(const CIndexFile&) = delete;

  int GetType() const { return m_nType; }
  platform::DWORD GetFlags() const { return m_dwFlags; }
  std::u16string GetFileName() const;

  // Opens the file (share-deny-none read/write), creating it when absent;
  // with bRecreate it is emptied. A new or emptied file gets the count 0.
  // -12 when the file did not exist, -11 when it did; -101 when it cannot be
  // opened or the count cannot be written (the file is closed and deleted).
  int OpenFile(int bRecreate);
  void CloseFile();
  // Writes the count of the list at offset 0 of the open file: 0, -1 without
  // a list, -4 / -5 on a file error.
  int WriteCount();
  // Reads the count at offset 0 of the open file: 0, -3 on a short read.
  int ReadCount(platform::DWORD& count);

  // -1 without a list, -2 with an empty list, 0 otherwise.
  virtual int IsEmpty() const = 0;
  virtual platform::DWORD GetCount() const = 0;

 protected:
  // Writes the count and the entries from offset 0, cuts the file after
  // them and flushes it: 0, -10 when the entries cannot be written.
  int WriteEntries(std::span<const uint32_t> entries);
  // Reads the count and the entries of the open file. The count must fit
  // the file's length: -4 when the file holds fewer entries than it says.
  int ReadEntries(std::vector<uint32_t>& entries);

  MailboxParts* m_pDatabase;
  DatabaseDirectory m_directory;
  platform::BYTE m_fileSet;
  int m_nType;
  platform::DWORD m_dwFlags = 0;
  bool m_bHasList = false;
  platform::File m_file;
};
