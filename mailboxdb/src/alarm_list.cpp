/*
 * Keeps alarm entries in a vector ordered by alarm time and moves them to and from a byte stream.
 * AddItem checks an appointment record, drops any entry already held for its entry number, and
 * hands a new entry to Insert, which keeps the time order. Read expects a block head, the entries,
 * then a second head, and changes the list only when every part parses; Write emits the same
 * shape.
 */
#include "mailboxdb/alarm_list.h"

#include <algorithm>
#include <new>

#include "mailboxdb/item_record.h"
#include "pdafoundation/date_functions.h"

using platform::ByteReader;
using platform::ByteWriter;
using platform::COleDateTime;
using platform::DWORD;

namespace {

bool IsValid(const ItemDate& date) { return date && date->GetStatus() == COleDateTime::valid; }

}  // namespace

int AlarmList::AddItem(CItemRecord* item, DWORD entryNumber, const COleDateTime& now) {
  if (!item) return -1;
  if (item->m_dwKind != ITEM_KIND_APPOINTMENT) return -5;
  // An item with no valid task date, or one that compares earlier than now, gets no alarm and
  // returns -10.
  if (!IsValid(item->m_dtTask) || PdaCompareDateTime(*item->m_dtTask, now, 1) < 0) return -10;
  // A nonzero handle means the item may already have an entry here; it is dropped first so one
  // entry number never holds two alarms.
  if (item->m_dwAlarmHandle != 0) {
    RemoveRecord(entryNumber);
    item->m_dwAlarmHandle = 0;
  }
  AlarmEntry entry;
  entry.m_dwEntry = entryNumber;
  entry.m_dtAlarm = *item->m_dtTask;
  return Insert(entry);
}

void AlarmList::RemoveRecord(DWORD entryNumber) {
  std::erase_if(m_entries, [entryNumber](const AlarmEntry& e) { return e.m_dwEntry == entryNumber; });
}

int AlarmList::Insert(const AlarmEntry& entry) {
  if (m_entries.size() >= ALARM_MAX_ENTRIES) return ALARM_ERROR_FULL;
  // Inserting before the first strictly later entry puts the new one after any entry with an equal
  // time. For example, with times 1, 2, 2, 3, a new 2 goes between the second 2 and the 3.
  const auto later = std::find_if(m_entries.begin(), m_entries.end(), [&entry](const AlarmEntry& e) {
    return e.m_dtAlarm.m_dt > entry.m_dtAlarm.m_dt;
  });
  try {
    m_entries.insert(later, entry);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

// A product above 65535 wraps modulo 65536 through the cast.
DWORD AlarmList::ByteSize() const {
  // Kept as the 16-bit value the block head has always held.
  return static_cast<uint16_t>(ALARM_ENTRY_RESERVED * m_entries.size());
}

int AlarmList::Read(ByteReader& reader) {
  uint8_t kind = 0;
  DWORD length = 0, count = 0;
  // Nine bytes make up the head: a 1-byte kind and two 4-byte values.
  if (reader.Remaining() < 9) return -3;
  reader.GetU8(kind);
  reader.GetU32(length);
  reader.GetU32(count);
  if (kind != ALARM_BLOCK_KIND) return -4;
  if (count > ALARM_MAX_ENTRIES || count > reader.Remaining() / ALARM_ENTRY_LENGTH) {
    // More entries than the list can hold, or than the bytes there are.
    return count > ALARM_MAX_ENTRIES ? -14 : -15;
  }
  // Entries are gathered apart from m_entries, so any failing return leaves the list as it was.
  std::vector<AlarmEntry> read;
  read.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    DWORD tag = 0;
    double when = 0;
    AlarmEntry entry;
    reader.GetU32(tag);
    reader.GetU32(entry.m_dwValue1);
    reader.GetU32(entry.m_dwValue2);
    reader.GetU32(entry.m_dwEntry);
    reader.GetDouble(when);
    // The tag is checked only after the whole entry is read.
    if (tag != ALARM_ENTRY_TAG) return -15;
    entry.m_dtAlarm = platform::DateFromStored(when);
    read.push_back(entry);
  }
  // The trailing head must be there and have the block kind; its length and count are not compared
  // with the first head's.
  if (reader.Remaining() < 9) return -6;
  reader.GetU8(kind);
  reader.GetU32(length);
  reader.GetU32(count);
  if (kind != ALARM_BLOCK_KIND) return -7;
  // Entries are appended after any already held, in stored order, with no re-sorting.
  m_entries.insert(m_entries.end(), read.begin(), read.end());
  return 0;
}

int AlarmList::Write(ByteWriter& writer) const {
  // An empty list writes nothing and returns -2.
  if (m_entries.empty()) return -2;
  // One lambda writes both heads, so the leading and trailing heads are always identical.
  const auto head = [&] {
    writer.PutU8(ALARM_BLOCK_KIND);
    writer.PutU32(ByteSize());
    writer.PutU32(static_cast<DWORD>(m_entries.size()));
  };
  head();
  for (const AlarmEntry& entry : m_entries) {
    writer.PutU32(ALARM_ENTRY_TAG);
    writer.PutU32(entry.m_dwValue1);
    writer.PutU32(entry.m_dwValue2);
    writer.PutU32(entry.m_dwEntry);
    writer.PutDouble(platform::DateToStored(entry.m_dtAlarm));
  }
  head();
  return 0;
}
