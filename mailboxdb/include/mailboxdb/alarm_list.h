#pragma once
// The list of pending appointment alarms, ordered by alarm time, that the
// user store keeps in its block of kind 3. Block body: the entries in list
// order, each 24 bytes:
//   offset 0   u32   tag, 6
//   offset 4   u32   first value (1)
//   offset 8   u32   second value (2)
//   offset 12  u32   entry number of the appointment in the primary index
//   offset 16  DATE  alarm time
// The block's count is the number of entries; its reserved length is 34 per
// entry, a 16-bit value, so a list holds at most 1927 entries.

#include <memory>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

class CItemRecord;
class CMailboxDatabase;

struct AlarmEntry {
  platform::DWORD m_dwValue1 = 1;
  platform::DWORD m_dwValue2 = 2;
  platform::DWORD m_dwEntry = 0;  // of the appointment in the primary index
  platform::COleDateTime m_dtAlarm;
};

constexpr platform::BYTE ALARM_BLOCK_KIND = 3;
constexpr platform::DWORD ALARM_ENTRY_TAG = 6;
constexpr size_t ALARM_ENTRY_LENGTH = 24;
constexpr platform::DWORD ALARM_ENTRY_RESERVED = 34;  // reserved block space per entry
constexpr size_t ALARM_MAX_ENTRIES = 1927;           // 34 x 1927 still fits 16 bits
// AddItem or Insert on a full list.
constexpr int ALARM_ERROR_FULL = -24;

class AlarmList {
 public:
  explicit AlarmList(CMailboxDatabase* pDatabase = nullptr) : m_pDatabase(pDatabase) {}

  // Adds the alarm of one appointment, whose alarm time is its task-date
  // field (its end field holds the appointment's end),
  // as entry `entryNumber`: -1 no item; -5 not an appointment; -10 no alarm
  // time, or one before `now` (to the second); ALARM_ERROR_FULL. When the
  // item's notification handle is set, the entries of that entry number go
  // first and the handle is cleared. The new entry {1, 2, entry, time} goes
  // after every entry whose time is not later. 0 on success.
  int AddItem(CItemRecord* item, platform::DWORD entryNumber,
              const platform::COleDateTime& now = platform::COleDateTime::GetCurrentTime());
  // Removes every entry of the entry number.
  void RemoveRecord(platform::DWORD entryNumber);
  // The ordered insertion alone: 0, ALARM_ERROR_FULL.
  int Insert(const AlarmEntry& entry);

  // Parses a whole block (head, entries, trailer): 0, -3 short head, -4 head
  // kind is not 3, -14 more entries than the block can hold, -15 an entry
  // cannot be read (cut short, or its tag is not 6), -6 short trailer, -7
  // trailer kind is not 3. The entries are appended in file order; on an
  // error the list keeps what it had before.
  int Read(platform::ByteReader& reader);
  // Appends the whole block: 0, -2 empty list.
  int Write(platform::ByteWriter& writer) const;

  int Count() const { return static_cast<int>(m_entries.size()); }
  // The block's reserved length: 34 per entry.
  platform::DWORD ByteSize() const;
  void Clear() { m_entries.clear(); }
  const AlarmEntry& GetAt(int index) const { return m_entries.at(static_cast<size_t>(index)); }
  CMailboxDatabase* GetDatabase() const { return m_pDatabase; }

 private:
  CMailboxDatabase* m_pDatabase;  // not owned
  std::vector<AlarmEntry> m_entries;
};
