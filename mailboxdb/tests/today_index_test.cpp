/*
 * Tests the today index file, whose records have a fixed length: a u16 kind, a date stored as a
 * little-endian double at offset 2, and text lines from offset 10, each in a fixed slot that ends
 * in a zero unit. Each test writes records through the file object or builds the bytes by hand,
 * checks the raw bytes with the byte codec, and reads them back with ReadAll, filtered by kind,
 * and with Read by record number. GetEntries holds what the last ReadAll found.
 */
#include "mailboxdb/today_index.h"

#include <gtest/gtest.h>

#include "database_machine.h"
#include "platform/byte_codec.h"

using platform::COleDateTime;

namespace {

class TodayIndexTest : public DatabaseMachineTest {};

TEST_F(TodayIndexTest, RecordsKeepFixedSlotsWithTheirTerminators) {
  CTodayIndexFile file(std::u16string(u"\\ofuser\\Idx01.db"));
  EXPECT_EQ(file.Open(0), 1);  // absent and not to be created
  ASSERT_EQ(file.Open(1), 0);

  TodayEntry first;
  first.m_wKind = TODAY_KIND_APPOINTMENTS;
  first.m_date = COleDateTime(2026, 3, 2, 11, 0, 0);
  // 126 units and a surrogate pair: the pair does not fit before the
  // terminator and is dropped whole.
  first.m_strLines[0] = std::u16string(126, u'a') + u"\U0001F600";
  first.m_strLines[1] = std::u16string(40, u'b');
  // With no date set, this entry is stored as 0.0.
  TodayEntry second;
  second.m_wKind = TODAY_KIND_MAIL;
  second.m_strLines[0] = u"1 Unread message";
  ASSERT_EQ(file.Append(first), 0);
  ASSERT_EQ(file.Append(second), 0);
  file.Close();

  std::vector<uint8_t> bytes = Bytes("Idx01.db");
  ASSERT_EQ(bytes.size(), 2 * TODAY_RECORD_LENGTH);
  EXPECT_EQ(platform::LoadU16(bytes.data()), 1);
  EXPECT_EQ(platform::LoadDouble(bytes.data() + 2), first.m_date.m_dt);
  // Slot 0 is 128 units, from offset 10 to 266. The pair would need units 126 and 127, so the
  // terminator sits at unit 126.
  EXPECT_EQ(platform::LoadU16(bytes.data() + 10 + 2 * 126), 0);  // terminator in the slot
  EXPECT_EQ(platform::LoadU16(bytes.data() + 266 + 2 * 31), 0);
  EXPECT_EQ(platform::LoadDouble(bytes.data() + TODAY_RECORD_LENGTH + 2), 0.0);  // a null date

  // The kind is its low byte; a partial record at the end is not read.
  bytes[1] = 0x7F;
  bytes.push_back(4);
  WriteBytes("Idx01.db", bytes);
  ASSERT_EQ(file.Open(0), 0);
  // Kind 0 reads entries of every kind.
  ASSERT_EQ(file.ReadAll(0), 0);
  ASSERT_EQ(file.GetEntries().size(), 2u);
  const TodayEntry& back = file.GetEntries()[0];
  EXPECT_EQ(back.m_wKind, TODAY_KIND_APPOINTMENTS);
  EXPECT_EQ(back.m_strLines[0], std::u16string(126, u'a'));
  EXPECT_EQ(back.m_strLines[1], std::u16string(31, u'b'));
  EXPECT_EQ(back.m_date.m_dt, first.m_date.m_dt);
  EXPECT_EQ(file.GetEntries()[1].m_date.GetStatus(), COleDateTime::null);

  ASSERT_EQ(file.ReadAll(TODAY_KIND_MAIL), 0);
  ASSERT_EQ(file.GetEntries().size(), 1u);
  EXPECT_EQ(file.GetEntries()[0].m_strLines[0], u"1 Unread message");
  TodayEntry byNumber;
  // Record numbers start at 0. Number 2 lies past both whole records, because the partial record
  // does not count, so Read gives 1.
  EXPECT_EQ(file.Read(1, byNumber), 0);
  EXPECT_EQ(byNumber.m_wKind, TODAY_KIND_MAIL);
  EXPECT_EQ(file.Read(2, byNumber), 1);
}

TEST_F(TodayIndexTest, SlotWithoutTerminatorIsReadWithinTheSlot) {
  std::vector<uint8_t> record(TODAY_RECORD_LENGTH, 0x41);  // 'AA' units everywhere
  record[0] = TODAY_KIND_NOTES;
  record[1] = 0;
  for (size_t at = 2; at < 10; ++at) record[at] = 0xFF;  // a NaN date
  WriteBytes("Idx01.db", record);
  CTodayIndexFile file(std::u16string(u"\\ofuser\\Idx01.db"));
  ASSERT_EQ(file.Open(0), 0);
  ASSERT_EQ(file.ReadAll(TODAY_KIND_NOTES), 0);
  ASSERT_EQ(file.GetEntries().size(), 1u);
  const TodayEntry& entry = file.GetEntries()[0];
  // Even with no zero unit, each line is read one unit short of its slot: 127 of 128 units, and 31
  // of 32.
  EXPECT_EQ(entry.m_strLines[0].size(), 127u);
  EXPECT_EQ(entry.m_strLines[1].size(), 31u);
  EXPECT_EQ(entry.m_strLines[2].size(), 127u);
  // Unlike the 0.0 of a null date, the NaN date reads back with invalid status.
  EXPECT_EQ(entry.m_date.GetStatus(), COleDateTime::invalid);
}

}  // namespace
