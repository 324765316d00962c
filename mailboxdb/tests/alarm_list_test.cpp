/*
 * Checks AlarmList's ordering, its admission rules for items, and the binary block it writes and
 * reads back. Items are built as appointments whose alarm time is held in m_dtTask and compared
 * against one fixed "now". The block tests first write a two-entry list, then damage or cut a copy
 * of those bytes, and expect Read to return a specific error code and keep no entries.
 */
#include "mailboxdb/alarm_list.h"

#include <gtest/gtest.h>

#include "mailboxdb/item_record.h"
#include "platform/byte_codec.h"

using platform::ByteReader;
using platform::ByteWriter;
using platform::COleDateTime;

namespace {

// Every appointment below falls on this date, so only the hour and minute decide whether an alarm
// is still to come: 7:59 is past, and 8:00 counts as coming.
const COleDateTime kNow(2026, 3, 2, 8, 0, 0);

// The alarm time goes into m_dtTask on kNow's date; the other fields stay as the constructor sets
// them.
CItemRecord Appointment(int alarmHour, int alarmMinute = 0) {
  CItemRecord item(nullptr, ITEM_KIND_APPOINTMENT, 0, kNow);
  item.m_dtTask = COleDateTime(2026, 3, 2, alarmHour, alarmMinute, 0);
  return item;
}

TEST(AlarmList, EntriesStayInAlarmOrderAndEqualTimesKeepArrival) {
  AlarmList list;
  const struct {
    int hour;
    platform::DWORD entry;
  } adds[] = {{10, 1}, {9, 2}, {11, 3}, {10, 4}};
  for (const auto& add : adds) {
    CItemRecord item = Appointment(add.hour);
    ASSERT_EQ(list.AddItem(&item, add.entry, kNow), 0);
  }
  // Sorted by hour this is 9, 10, 10, 11; the two 10:00 entries keep the order they were added in
  // (1 before 4).
  const platform::DWORD order[] = {2, 1, 4, 3};
  ASSERT_EQ(list.Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.GetAt(i).m_dwEntry, order[i]);
  // ByteSize counts 34 bytes per entry, so four entries give 136.
  EXPECT_EQ(list.ByteSize(), 4u * 34);
}

TEST(AlarmList, OnlyAppointmentsWithAComingAlarmAreAdded) {
  AlarmList list;
  CItemRecord past = Appointment(7, 59);
  // Each refusal has its own code: -10 for an alarm that is past or unset, -5 for a kind that is
  // not an appointment, and -1 for no item.
  EXPECT_EQ(list.AddItem(&past, 1, kNow), -10);
  CItemRecord noAlarm = Appointment(9);
  noAlarm.m_dtTask.reset();
  EXPECT_EQ(list.AddItem(&noAlarm, 1, kNow), -10);
  CItemRecord task(nullptr, ITEM_KIND_TASK, 0, kNow);
  task.m_dtTask = COleDateTime(2026, 3, 3, 9, 0, 0);
  EXPECT_EQ(list.AddItem(&task, 1, kNow), -5);
  EXPECT_EQ(list.AddItem(nullptr, 1, kNow), -1);
  CItemRecord atNow = Appointment(8);
  EXPECT_EQ(list.AddItem(&atNow, 1, kNow), 0);  // the same second is not earlier
  EXPECT_EQ(list.Count(), 1);
}

TEST(AlarmList, ArmedItemReplacesItsEarlierEntries) {
  AlarmList list;
  CItemRecord first = Appointment(9);
  ASSERT_EQ(list.AddItem(&first, 7, kNow), 0);
  CItemRecord moved = Appointment(12);
  moved.m_dwAlarmHandle = 55;
  // The second add uses the same entry number 7 and a later alarm on an item holding a nonzero
  // handle. The list is expected to keep only the 12:00 entry, and AddItem zeroes the item's
  // handle.
  ASSERT_EQ(list.AddItem(&moved, 7, kNow), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetAt(0).m_dtAlarm.GetHour(), 12);
  EXPECT_EQ(moved.m_dwAlarmHandle, 0u);
}

TEST(AlarmList, BlockRoundTripsAndDamageIsRefused) {
  AlarmList list;
  ByteWriter empty;
  // An empty list writes nothing and returns -2.
  EXPECT_EQ(list.Write(empty), -2);
  EXPECT_EQ(empty.Size(), 0u);
  for (int hour : {9, 10}) {
    CItemRecord item = Appointment(hour);
    ASSERT_EQ(list.AddItem(&item, static_cast<platform::DWORD>(hour), kNow), 0);
  }
  ByteWriter writer;
  ASSERT_EQ(list.Write(writer), 0);
  const std::vector<uint8_t> block = writer.Bytes();
  // The size check fixes a 9-byte head, 24 bytes per entry and a 9-byte trailer, so the second
  // entry starts at byte 33 and the trailer at size minus 9.
  ASSERT_EQ(block.size(), 9u + 2 * 24 + 9);
  EXPECT_EQ(block[0], 3);
  // The value after the head's first byte is 68, which equals two entries at the 34 bytes ByteSize
  // counts for each.
  EXPECT_EQ(platform::LoadU32(block.data() + 1), 68u);
  EXPECT_EQ(platform::LoadU32(block.data() + 9), 6u);  // first entry's tag

  AlarmList back;
  ByteReader reader(block);
  ASSERT_EQ(back.Read(reader), 0);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.GetAt(1).m_dwEntry, 10u);
  EXPECT_EQ(back.GetAt(1).m_dtAlarm.m_dt, list.GetAt(1).m_dtAlarm.m_dt);

  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t cut;  // bytes kept, or the whole block
    int code;
  } const cases[] = {
      {"head kind", 0, 5, block.size(), -4},
      {"entry tag", 9 + 24, 7, block.size(), -15},
      {"trailer kind", block.size() - 9, 9, block.size(), -7},
      {"count beyond the bytes", 5, 200, block.size(), -15},
      {"cut in an entry", 0, 3, 9 + 30, -15},
      {"cut in the trailer", 0, 3, block.size() - 4, -6},
      {"cut in the head", 0, 3, 5, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged(block.begin(), block.begin() + static_cast<long>(c.cut));
    damaged[c.at] = c.value;
    AlarmList target;
    ByteReader damagedReader(damaged);
    EXPECT_EQ(target.Read(damagedReader), c.code);
    // A failed Read keeps no entries, not even those parsed before the fault.
    EXPECT_EQ(target.Count(), 0);
  }
}

TEST(AlarmList, AFullListRefusesFurtherEntries) {
  AlarmList list;
  AlarmEntry entry;
  entry.m_dtAlarm = kNow;
  for (size_t i = 0; i < ALARM_MAX_ENTRIES; ++i) ASSERT_EQ(list.Insert(entry), 0);
  EXPECT_EQ(list.Insert(entry), ALARM_ERROR_FULL);
  EXPECT_EQ(list.ByteSize(), 34u * ALARM_MAX_ENTRIES);  // still fits the 16-bit length
}

}  // namespace
