/*
 * Checks how CItemRecord writes, reads and scans its stored body, and how new records are filled
 * in. The fixture functions build by hand the 282-byte record of an appointment with every
 * optional part: a 136-byte head of fixed fields, followed by the texts and address lists.
 * WriteBody output is compared byte for byte with this record, and ReadBody and ScanBody are run
 * on it whole, cut and damaged. The head-only and texts-only modes are checked against their
 * slices. Other tests trace ComputeLength, text limits, defaults by kind and settings, local id
 * marks, the key date and the synchronization stamps.
 */
#include "mailboxdb/item_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mailboxdb/device_user_record.h"

using platform::ByteReader;
using platform::ByteWriter;
using platform::COleDateTime;
using platform::FALSE;
using platform::TRUE;

namespace {

// Builds expected bytes by hand, little-endian, for the fixtures below.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
  // Low byte first, so u16, u32 and f64 build little-endian values out of u8 calls.
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Writes the IEEE bits of the double, low word first. A date is stored as this double: days
  // since 1899-12-30 with the time of day as the fraction, so kCreated 38000.5 is noon of day
  // 38000.
  Bytes& f64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
  }
  Bytes& units(std::u16string_view t) {
    for (char16_t c : t) u16(c);
    return *this;
  }
  // A count of UTF-16 units, then the units. text8 takes one count byte and text16 takes two, so
  // text8(u"ID1") is 7 bytes and text16(u"Sub") is 8.
  Bytes& text8(std::u16string_view t) { return u8(static_cast<uint8_t>(t.size())).units(t); }
  Bytes& text16(std::u16string_view t) { return u16(static_cast<uint16_t>(t.size())).units(t); }
};

constexpr double kCreated = 38000.5;
constexpr double kLastSync = 38001.25;
constexpr double kStart = 38002.375;
constexpr double kEnd = 38002.5;
constexpr double kNow = 38010.0;
constexpr uint32_t kEveryPart = 0x1EFFF;
// The 136-byte head plus the 146 bytes that EveryPartTexts builds.
constexpr uint32_t kEveryPartLength = 282;

// An appointment with every optional part of the record.
CItemRecord EveryPartItem() {
  // Built with a null settings record and posted set to FALSE, so the fields not set below keep
  // the defaults for an appointment.
  CItemRecord item(nullptr, ITEM_KIND_APPOINTMENT, FALSE, COleDateTime(kCreated));
  item.m_bTag = 5;
  item.m_dwStatus = 0x18;
  item.m_dwAction = 7;
  item.m_dwBoxType = 3;
  item.m_dwAlarmHandle = 0x1234;
  item.m_dtLastSync = COleDateTime(kLastSync);
  item.m_dtStart = COleDateTime(kStart);
  item.m_dtEnd = COleDateTime(kEnd);
  item.m_dwPriority = 3;
  for (int i = 0; i < 6; ++i) item.m_dwOptions[i] = static_cast<platform::DWORD>(i + 1);
  item.m_dwShowAs = 2;
  item.m_dwTaskPriority = 9;
  item.m_strTaskLetter = u"B";
  item.m_dwGroupwareMark = 0xA1B2C3D4;
  // Stored in the head as 0x8000 - 420, and read back by ModifiedZoneOffset as -7 * 3600 seconds.
  item.m_wModifiedZone = ITEM_ZONE_BASE - 420;  // UTC-7
  item.m_bMadeAs = ITEM_MADE_AS_RESEND;
  item.m_strItemId = u"ID1";
  item.m_strMessageClass = u"GW.X";
  item.m_senders.Add(AddressEntry(u"Me", u"m@x", ADDRESS_KIND_FROM));
  item.m_recipients.Add(AddressEntry(u"Al", u"", ADDRESS_KIND_TO));
  item.m_recipients.Add(AddressEntry(u"", u"b@y", ADDRESS_KIND_CC));
  item.m_strSenderName = u"Me";
  item.m_strSubject = u"Sub";
  item.m_strMessage = u"H\u00E9";
  item.m_strFolderKey = u"F1";
  item.m_strExtra1 = u"e1";
  item.m_strExtra2 = u"e2";
  item.m_strExtra3 = u"e3";
  item.m_strComment = u"no";
  // A surrogate pair, so it counts as two units and its text16 takes 6 bytes; the é above is one
  // unit.
  item.m_strPlace = u"\U0001F600";
  item.m_strExtra4 = u"e4";
  item.m_strExtra5 = u"e5";
  item.m_strMadeFromId = u"s";
  return item;
}

// The head ends at byte 136, after the 2-byte zone at 134. Modified holds kNow because WriteBody
// stamps the write time there, and the key date holds kStart because the item is an appointment.
std::vector<uint8_t> EveryPartHead() {
  Bytes h;
  h.u32(kEveryPartLength)  //   0 record length
      .u8(5).u8(4)         //   4 tag, made as a resend
      .u32(1)              //   6 value 1
      .u32(kEveryPart)     //  10 presence bits
      .u32(1)              //  14 kind: appointment
      .u32(0x18)           //  18 status
      .u32(7)              //  22 action
      .u32(3)              //  26 box type
      .f64(kNow)           //  30 modified
      .f64(kStart)         //  38 key date: the start of an appointment
      .u32(0xA1B2C3D4)     //  46 the groupware item's modified time as last read
      .u8(1).u8(1)         //  50 item version
      .u32(0x1234)         //  52 alarm handle
      .f64(kCreated)       //  56 created
      .f64(kLastSync)      //  64 last synchronized
      .f64(kStart)         //  72 start
      .f64(kEnd)           //  80 end
      .f64(0)              //  88 task date: absent
      .u32(3);             //  96 priority
  for (uint32_t i = 1; i <= 6; ++i) h.u32(i);  // 100 item options
  h.u32(2)                 // 124 show-as
      .u32(9)              // 128 task priority number
      .u16(u'B')           // 132 task letter
      .u16(0x8000 - 420);  // 134 the zone of the modified time
  return h.b;
}

// Texts in write order: the 8-bit-counted id and class, then the two address lists, then the
// 16-bit-counted display texts and a last 8-bit-counted id. Each address list starts with a 16-bit
// total byte length, which counts its own 4-byte prefix, and an entry count.
std::vector<uint8_t> EveryPartTexts() {
  Bytes t;
  t.text8(u"ID1").text8(u"GW.X");
  // senders: 4 + 9 + 5 + 7
  t.u16(25).u16(1).u8(3).u32(8).u32(0).text8(u"Me").text8(u"m@x");
  // recipients: 4 + (9 + 5) + (9 + 7)
  t.u16(34).u16(2).u8(1).u32(0).u32(0).text8(u"Al").u8(2).u32(1).u32(0).text8(u"b@y");
  t.text16(u"Me").text16(u"Sub").text16(u"H\u00E9").text16(u"F1");
  t.text16(u"e1").text16(u"e2").text16(u"e3").text16(u"no");
  t.text16(u"\U0001F600").text16(u"e4").text16(u"e5");
  t.text8(u"s");
  return t.b;
}

std::vector<uint8_t> EveryPartRecord() {
  std::vector<uint8_t> record = EveryPartHead();
  const std::vector<uint8_t> texts = EveryPartTexts();
  record.insert(record.end(), texts.begin(), texts.end());
  return record;
}

// Passes kNow as the time of the write. result gets WriteBody's return value, which is 0 on
// success; in the failing cases below, the bytes come back empty.
std::vector<uint8_t> Write(CItemRecord& item, int mode, int* result = nullptr) {
  ByteWriter writer;
  const int r = item.WriteBody(writer, mode, COleDateTime(kNow));
  if (result) *result = r;
  return writer.Bytes();
}

// Reads into a posted mail, so every field the record holds must overwrite a default. A nonzero
// result is recorded as a test failure, but the item is still returned.
CItemRecord ReadWhole(const std::vector<uint8_t>& bytes, int mode = ITEM_IO_WHOLE) {
  CItemRecord item(nullptr, ITEM_KIND_MAIL, TRUE);
  ByteReader reader(bytes);
  EXPECT_EQ(item.ReadBody(reader, mode), 0);
  return item;
}

}  // namespace

// The fixture is first checked against its own declared length. The write then also sets
// m_dtModified to the write time and m_dtKey to the appointment's start.
TEST(ItemRecordTest, EveryPartIsWrittenAsTheStoredLayout) {
  ASSERT_EQ(EveryPartRecord().size(), kEveryPartLength);  // the fixture itself
  CItemRecord item = EveryPartItem();
  EXPECT_EQ(item.ComputeLength(), kEveryPartLength);
  EXPECT_EQ(item.GetPresenceBits(), kEveryPart);
  int result = 1;
  EXPECT_EQ(Write(item, ITEM_IO_WHOLE, &result), EveryPartRecord());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(item.m_dtModified, COleDateTime(kNow));
  EXPECT_EQ(item.m_dtKey, COleDateTime(kStart));
}

TEST(ItemRecordTest, ReadingTheStoredLayoutRestoresEveryField) {
  const std::vector<uint8_t> record = EveryPartRecord();
  CItemRecord item = ReadWhole(record);
  const CItemRecord expected = EveryPartItem();

  EXPECT_EQ(item.m_dwLength, kEveryPartLength);
  EXPECT_EQ(item.m_dwPresenceBits, kEveryPart);
  EXPECT_EQ(item.m_bTag, 5);
  EXPECT_EQ(item.m_dwKind, ITEM_KIND_APPOINTMENT);
  EXPECT_EQ(item.m_dwStatus, 0x18u);
  EXPECT_EQ(item.m_dwAction, 7u);
  EXPECT_EQ(item.m_dwBoxType, 3u);
  EXPECT_EQ(item.m_dwAlarmHandle, 0x1234u);
  EXPECT_EQ(item.m_dtModified, COleDateTime(kNow));
  EXPECT_EQ(item.m_dtKey, COleDateTime(kStart));
  EXPECT_EQ(item.m_dtCreated, COleDateTime(kCreated));
  EXPECT_EQ(item.m_dtLastSync, COleDateTime(kLastSync));
  EXPECT_EQ(item.m_dtStart, COleDateTime(kStart));
  EXPECT_EQ(item.m_dtEnd, COleDateTime(kEnd));
  EXPECT_FALSE(item.m_dtTask.has_value());
  EXPECT_EQ(item.m_dwPriority, 3u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(item.m_dwOptions[i], expected.m_dwOptions[i]);
  EXPECT_EQ(item.m_dwShowAs, 2u);
  EXPECT_EQ(item.m_dwTaskPriority, 9u);
  EXPECT_EQ(item.m_strTaskLetter, u"B");
  EXPECT_EQ(item.m_dwGroupwareMark, 0xA1B2C3D4u);
  EXPECT_EQ(item.m_bMadeAs, ITEM_MADE_AS_RESEND);
  int32_t zone = 0;
  // Returns false when there is no zone, as after MarkSynchronized in the last test. Here the
  // stored 0x8000 - 420 yields -25200 seconds.
  ASSERT_TRUE(item.ModifiedZoneOffset(zone));
  EXPECT_EQ(zone, -7 * 3600);
  // Pointers to members let one loop compare each text with the fixture item's.
  for (auto text : {&CItemRecord::m_strItemId, &CItemRecord::m_strMessageClass,
                    &CItemRecord::m_strSenderName, &CItemRecord::m_strSubject,
                    &CItemRecord::m_strMessage, &CItemRecord::m_strFolderKey,
                    &CItemRecord::m_strExtra1, &CItemRecord::m_strExtra2, &CItemRecord::m_strExtra3,
                    &CItemRecord::m_strComment, &CItemRecord::m_strPlace, &CItemRecord::m_strExtra4,
                    &CItemRecord::m_strExtra5, &CItemRecord::m_strMadeFromId}) {
    EXPECT_EQ(item.*text, expected.*text);
  }
  ASSERT_EQ(item.m_senders.GetCount(), 1);
  EXPECT_EQ(item.m_senders.GetAt(0).m_strAddress, u"m@x");
  ASSERT_EQ(item.m_recipients.GetCount(), 2);
  EXPECT_EQ(item.m_recipients.GetAt(1).m_strAddress, u"b@y");
  EXPECT_EQ(item.m_recipients.GetAt(1).m_dwKind, ADDRESS_KIND_CC);

  // Written again, the record is byte for byte what was read.
  EXPECT_EQ(Write(item, ITEM_IO_WHOLE), record);
}

// The bare mail's record is the 136-byte head alone. Reading it over the every-part item clears
// the presence bits, texts and lists instead of keeping the earlier values.
TEST(ItemRecordTest, AWholeReadReplacesTextsOfTheItemItFills) {
  CItemRecord bare(nullptr, ITEM_KIND_MAIL, FALSE, COleDateTime(kCreated));
  const std::vector<uint8_t> bareRecord = Write(bare, ITEM_IO_WHOLE);
  ASSERT_EQ(bareRecord.size(), ITEM_RECORD_HEAD_LENGTH);

  CItemRecord item = EveryPartItem();
  ByteReader reader(bareRecord);
  ASSERT_EQ(item.ReadBody(reader, ITEM_IO_WHOLE), 0);
  EXPECT_EQ(item.GetPresenceBits(), 0u);
  EXPECT_TRUE(item.m_strSubject.empty());
  EXPECT_TRUE(item.m_recipients.IsEmpty());
  EXPECT_EQ(item.m_dwKind, ITEM_KIND_MAIL);
}

TEST(ItemRecordTest, ACutOrDamagedBodyFailsWithinItsBytes) {
  const std::vector<uint8_t> record = EveryPartRecord();
  // Every prefix shorter than the record fails a whole read with -3. A head read needs only the
  // first 136 bytes, so it succeeds on any prefix at least that long.
  for (size_t size = 0; size < record.size(); ++size) {
    const std::vector<uint8_t> cut(record.begin(), record.begin() + size);
    CItemRecord item(nullptr, ITEM_KIND_MAIL, TRUE);
    ByteReader whole(cut);
    EXPECT_EQ(item.ReadBody(whole, ITEM_IO_WHOLE), -3) << size;
    ByteReader head(cut);
    EXPECT_EQ(item.ReadBody(head, ITEM_IO_HEAD), size < ITEM_RECORD_HEAD_LENGTH ? -3 : 0) << size;
  }
  // Presence bits that promise parts the body does not hold, and a count
  // far beyond the body.
  std::vector<uint8_t> bare = EveryPartHead();
  // Bytes 10 and 11 are the low two bytes of the presence bits.
  bare[10] = 0xFF;
  bare[11] = 0xFF;
  std::vector<uint8_t> huge = bare;
  huge.push_back(0xFF);
  for (const auto& bytes : {bare, huge}) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, TRUE);
    ByteReader reader(bytes);
    EXPECT_EQ(item.ReadBody(reader, ITEM_IO_WHOLE), -3);
  }
}

// The in-place check of a stored body (compaction, rebuild) accepts exactly
// what a whole read accepts and gives the values the read gives.
TEST(ItemRecordTest, ScanningABodyAcceptsWhatAWholeReadAccepts) {
  const std::vector<uint8_t> record = EveryPartRecord();
  // Agreement means ScanBody returns what ReadBody returns and, when both succeed, the length,
  // kind, status, box, key date, sender and subject match. Two failures agree whatever they left
  // behind.
  const auto same = [](const std::vector<uint8_t>& bytes) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, TRUE);
    ByteReader reader(bytes);
    const int read = item.ReadBody(reader, ITEM_IO_WHOLE);
    StoredItemKeys keys;
    const int scanned = CItemRecord::ScanBody(bytes, keys);
    if (scanned != read) return false;
    if (read != 0) return true;
    return keys.dwLength == item.m_dwLength && keys.dwKind == item.m_dwKind && keys.dwStatus == item.m_dwStatus &&
           keys.dwBoxType == item.m_dwBoxType && keys.dtKey == item.m_dtKey &&
           UnitsFromStored(keys.sender) == item.m_strSenderName && UnitsFromStored(keys.subject) == item.m_strSubject;
  };
  EXPECT_TRUE(same(record));
  StoredItemKeys keys;
  ASSERT_EQ(CItemRecord::ScanBody(record, keys), 0);
  EXPECT_FALSE(keys.sender.empty());
  EXPECT_FALSE(keys.subject.empty());
  // Every cut, and every byte of the record set to a few values: counts,
  // presence bits and list entries that promise more or less than is there.
  for (size_t size = 0; size < record.size(); ++size)
    EXPECT_TRUE(same(std::vector<uint8_t>(record.begin(), record.begin() + size))) << size;
  // 282 positions times 5 values gives 1410 damaged records, on top of the 282 cuts above.
  for (size_t at = 0; at < record.size(); ++at) {
    for (const uint8_t value : {0x00, 0x01, 0x03, 0x7F, 0xFF}) {
      std::vector<uint8_t> changed = record;
      changed[at] = value;
      EXPECT_TRUE(same(changed)) << at << " " << int{value};
    }
  }
}

// Offset 80 is the end date and 64 is the last synchronized date. NaN and 1e12 days read as
// present but invalid, while the task date's stored 0 reads as absent.
TEST(ItemRecordTest, StoredDatesOfZeroAndDamagedDatesReadAsAbsentOrInvalid) {
  std::vector<uint8_t> record = EveryPartHead();
  Bytes nan;
  nan.f64(std::numeric_limits<double>::quiet_NaN());
  std::copy(nan.b.begin(), nan.b.end(), record.begin() + 80);  // end
  Bytes far;
  far.f64(1e12);
  std::copy(far.b.begin(), far.b.end(), record.begin() + 64);  // last synchronized
  CItemRecord item = ReadWhole(record, ITEM_IO_HEAD);
  EXPECT_FALSE(item.m_dtTask.has_value());
  ASSERT_TRUE(item.m_dtEnd.has_value());
  EXPECT_EQ(item.m_dtEnd->GetStatus(), COleDateTime::invalid);
  ASSERT_TRUE(item.m_dtLastSync.has_value());
  EXPECT_EQ(item.m_dtLastSync->GetStatus(), COleDateTime::invalid);

  // Absent and invalid dates are written as 0; an invalid created date
  // becomes the time of the write.
  item.m_dtCreated->SetStatus(COleDateTime::invalid);
  // Head mode writes only the 136 head bytes. The expected head zeroes both damaged dates and puts
  // kNow in the created date at offset 56.
  const std::vector<uint8_t> head = Write(item, ITEM_IO_HEAD);
  ASSERT_EQ(head.size(), ITEM_RECORD_HEAD_LENGTH);
  std::vector<uint8_t> expected = EveryPartHead();
  std::fill(expected.begin() + 64, expected.begin() + 72, 0);
  std::fill(expected.begin() + 80, expected.begin() + 88, 0);
  Bytes now;
  now.f64(kNow);
  std::copy(now.b.begin(), now.b.end(), expected.begin() + 56);
  EXPECT_EQ(head, expected);
}

// A head read leaves the texts empty, yet the head write still carries the stored 282 and presence
// bits. Byte 18 is the low byte of the status.
TEST(ItemRecordTest, HeadAloneKeepsTheStoredLengthAndPresenceBits) {
  const std::vector<uint8_t> record = EveryPartRecord();
  CItemRecord item = ReadWhole(record, ITEM_IO_HEAD);
  EXPECT_TRUE(item.m_strSubject.empty());  // the texts were not read
  item.m_dwStatus |= ITEM_STATUS_READ;
  std::vector<uint8_t> expected = EveryPartHead();
  expected[18] |= ITEM_STATUS_READ;
  EXPECT_EQ(Write(item, ITEM_IO_HEAD), expected);
}

// Texts mode writes exactly the bytes after the head. Swapping "Sub" for "Bus" keeps every count
// and so the size. Clearing the comment changes the length, so nothing is written and
// ITEM_ERROR_TEXTS_CHANGED comes back.
TEST(ItemRecordTest, TextsAloneMustFillTheStoredPlaces) {
  const std::vector<uint8_t> record = EveryPartRecord();
  CItemRecord item = ReadWhole(record);
  const std::vector<uint8_t> texts = EveryPartTexts();
  EXPECT_EQ(Write(item, ITEM_IO_TEXTS), texts);

  item.m_strSubject = u"Bus";
  std::vector<uint8_t> changed = Write(item, ITEM_IO_TEXTS);
  EXPECT_EQ(changed.size(), texts.size());

  item.m_strComment.clear();
  int result = 0;
  EXPECT_TRUE(Write(item, ITEM_IO_TEXTS, &result).empty());
  EXPECT_EQ(result, ITEM_ERROR_TEXTS_CHANGED);
}

TEST(ItemRecordTest, ComputeLengthCountsEachPartAsStored) {
  struct Case {
    const char* name;
    void (*fill)(CItemRecord&);
    platform::DWORD length;
    platform::DWORD presence;
  };
  // Lengths start from a 136-byte head. A subject of 3 adds a 2-byte count and 6 bytes, and an
  // item id of 3 adds a 1-byte count and 6 bytes. A made-from id of 1 adds 3. A recipient adds the
  // 4-byte list prefix, a 9-byte entry and the 5- and 7-byte name and address.
  const Case cases[] = {
      {"nothing", [](CItemRecord&) {}, 136, 0},
      {"subject of 3", [](CItemRecord& i) { i.m_strSubject = u"abc"; }, 144, ITEM_HAS_SUBJECT},
      {"item id of 3", [](CItemRecord& i) { i.m_strItemId = u"abc"; }, 143, ITEM_HAS_ITEM_ID},
      {"extra short of 1", [](CItemRecord& i) { i.m_strMadeFromId = u"x"; }, 139, ITEM_HAS_MADE_FROM_ID},
      {"recipient by text",
       [](CItemRecord& i) { EXPECT_EQ(i.AddRecipientText(u"Al", u"a@b"), 0); },
       136 + 4 + 9 + 5 + 7, ITEM_HAS_RECIPIENTS},
      {"sender", [](CItemRecord& i) { i.m_senders.Add(AddressEntry(u"", u"", ADDRESS_KIND_FROM)); },
       136 + 4 + 9, ITEM_HAS_SENDERS},
  };
  for (const Case& c : cases) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, FALSE);
    // Cleared so each case shows that ComputeLength itself leaves the flag false.
    item.m_bLengthStale = false;
    c.fill(item);
    EXPECT_EQ(item.ComputeLength(), c.length) << c.name;
    EXPECT_EQ(item.m_dwLength, c.length) << c.name;
    EXPECT_FALSE(item.m_bLengthStale) << c.name;
    EXPECT_EQ(item.GetPresenceBits(), c.presence) << c.name;
    EXPECT_EQ(Write(item, ITEM_IO_WHOLE).size(), c.length) << c.name;
  }
  CItemRecord item(nullptr, ITEM_KIND_MAIL, FALSE);
  item.ComputeLength();
  // After ComputeLength, adding a recipient marks the length stale again; an empty address still
  // makes a To entry.
  item.AddRecipientText(u"Al", u"");
  EXPECT_TRUE(item.m_bLengthStale);
  EXPECT_EQ(item.m_recipients.GetAt(0).m_dwKind, ADDRESS_KIND_TO);
  // The 8-bit overload takes UTF-8 and stores UTF-16, so the last character's two bytes become one
  // unit.
  EXPECT_EQ(item.AddRecipientText(std::string_view("Zo\xC3\xAB"), std::string_view("z@x")), 0);
  EXPECT_EQ(item.m_recipients.GetAt(1).m_strName, u"Zo\u00EB");
  EXPECT_EQ(item.m_recipients.GetAt(1).m_strAddress, u"z@x");
}

// Ids, the message class and addresses carry an 8-bit count, so 255 units is the limit. At 256,
// CheckStorable and the write both fail, the text is left whole and no bytes come back.
TEST(ItemRecordTest, IdsAndClassesOverTheirLimitAreRefusedNotCut) {
  for (auto text : {&CItemRecord::m_strItemId, &CItemRecord::m_strMessageClass,
                    &CItemRecord::m_strMadeFromId}) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, FALSE);
    item.*text = std::u16string(255, u'i');
    int result = 1;
    EXPECT_FALSE(Write(item, ITEM_IO_WHOLE, &result).empty());
    EXPECT_EQ(result, 0);

    item.*text = std::u16string(256, u'i');
    EXPECT_EQ(item.CheckStorable(), ITEM_ERROR_TEXT_TOO_LONG);
    EXPECT_TRUE(Write(item, ITEM_IO_WHOLE, &result).empty());
    EXPECT_EQ(result, ITEM_ERROR_TEXT_TOO_LONG);
    EXPECT_EQ((item.*text).size(), 256u);
  }
  CItemRecord item(nullptr, ITEM_KIND_MAIL, FALSE);
  item.m_recipients.Add(AddressEntry(u"x", std::u16string(256, u'a'), ADDRESS_KIND_TO));
  int result = 0;
  EXPECT_TRUE(Write(item, ITEM_IO_WHOLE, &result).empty());
  EXPECT_EQ(result, ITEM_ERROR_LIST);
}

// Display texts are cut on the item itself before the write. The subject's 65536 units end in a
// surrogate pair whose high half is unit 65535, so the whole pair goes and 65534 units remain. The
// message drops to 65535 units and the 300-unit sender name to 255.
TEST(ItemRecordTest, LongDisplayTextsAreCutOnACharacterBoundary) {
  CItemRecord item(nullptr, ITEM_KIND_MAIL, FALSE);
  item.m_strSubject = std::u16string(65534, u's') + u"\U0001F600";  // pair across the limit
  item.m_strMessage = std::u16string(70000, u'm');
  item.m_senders.Add(AddressEntry(std::u16string(300, u'n'), u"", ADDRESS_KIND_FROM));
  int result = 1;
  const std::vector<uint8_t> record = Write(item, ITEM_IO_WHOLE, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(item.m_strSubject, std::u16string(65534, u's'));
  EXPECT_EQ(item.m_strMessage.size(), 65535u);
  EXPECT_EQ(item.m_senders.GetAt(0).m_strName.size(), 255u);
  EXPECT_EQ(record.size(), item.m_dwLength);
  EXPECT_EQ(ReadWhole(record).m_strSubject, item.m_strSubject);
}

TEST(ItemRecordTest, NewItemsTakeTheDefaultsOfTheirKind) {
  const COleDateTime now(2006, 1, 30, 14, 20, 0);
  // One second into 1899-12-30, the zero day of the date type; tasks take it for start, end and
  // task date, and notes take it for start.
  const COleDateTime firstSecond(1899, 12, 30, 0, 0, 1);
  struct Case {
    platform::DWORD kind;
    platform::BOOL posted;
    ItemDate start, end, task, key;
    platform::DWORD status, box;
  };
  // With now at 14:20, an appointment runs 15:00 to 16:00 on the zero day. A posted mail gets
  // ITEM_STATUS_POSTED and box 3, and every other case gets box 2. GetKeyDate follows the kind,
  // while m_dtKey stays unset until a write.
  const Case cases[] = {
      {ITEM_KIND_TASK, FALSE, firstSecond, firstSecond, firstSecond, firstSecond, 0, 2},
      {ITEM_KIND_NOTE, FALSE, firstSecond, std::nullopt, std::nullopt, firstSecond, 0, 2},
      {ITEM_KIND_MAIL, FALSE, std::nullopt, std::nullopt, std::nullopt, now, 0, 2},
      {ITEM_KIND_MAIL, TRUE, std::nullopt, std::nullopt, std::nullopt, now, ITEM_STATUS_POSTED, 3},
      {ITEM_KIND_APPOINTMENT, FALSE, COleDateTime(1899, 12, 30, 15, 0, 0),
       COleDateTime(1899, 12, 30, 16, 0, 0), std::nullopt, COleDateTime(1899, 12, 30, 15, 0, 0), 0, 2},
  };
  for (const Case& c : cases) {
    const CItemRecord item(nullptr, c.kind, c.posted, now);
    EXPECT_EQ(item.m_dtStart, c.start) << c.kind;
    EXPECT_EQ(item.m_dtEnd, c.end) << c.kind;
    EXPECT_EQ(item.m_dtTask, c.task) << c.kind;
    EXPECT_EQ(item.GetKeyDate(), c.key) << c.kind;
    EXPECT_EQ(item.m_dtCreated, now);
    EXPECT_EQ(item.m_dtModified, now);
    EXPECT_FALSE(item.m_dtKey.has_value());
    EXPECT_FALSE(item.m_dtLastSync.has_value());
    EXPECT_EQ(item.m_dwStatus, c.status);
    EXPECT_EQ(item.m_dwBoxType, c.box);
    EXPECT_EQ(item.m_dwValue1, 1u);
    EXPECT_EQ(item.m_dwShowAs, 1u);
    EXPECT_EQ(item.m_bVersionMajor, 1);
    EXPECT_EQ(item.m_bVersionMinor, 1);
    EXPECT_TRUE(item.m_bLengthStale);
    EXPECT_EQ(item.m_dwLength, 136u);
    // Without a settings record: no tag, priority or item options.
    EXPECT_EQ(item.m_bTag, 0);
    EXPECT_EQ(item.m_dwPriority, 0u);
  }
}

TEST(ItemRecordTest, NewAppointmentsStartByTheWorkDay) {
  CDeviceUserRecord settings;  // 08:00 to 18:00
  struct Case {
    int hour, minute;
    bool withSettings;
    COleDateTime start, end;
  };
  // With the settings' 08:00 to 18:00 day, 14:20 and 18:05 move to the next full hour, 06:45 moves
  // to 08:00, and 19:30 moves to 08:00 of the next day. Without settings, 23:10 wraps to 00:00 and
  // 22:10 gives 23:00 to 00:00. Only that one start carries a date past the zero day; each end
  // stays on it.
  const Case cases[] = {
      {14, 20, true, COleDateTime(1899, 12, 30, 15, 0, 0), COleDateTime(1899, 12, 30, 16, 0, 0)},
      {19, 30, true, COleDateTime(1899, 12, 31, 8, 0, 0), COleDateTime(1899, 12, 30, 9, 0, 0)},
      {6, 45, true, COleDateTime(1899, 12, 30, 8, 0, 0), COleDateTime(1899, 12, 30, 9, 0, 0)},
      {18, 5, true, COleDateTime(1899, 12, 30, 19, 0, 0), COleDateTime(1899, 12, 30, 20, 0, 0)},
      {23, 10, false, COleDateTime(1899, 12, 30, 0, 0, 0), COleDateTime(1899, 12, 30, 1, 0, 0)},
      {22, 10, false, COleDateTime(1899, 12, 30, 23, 0, 0), COleDateTime(1899, 12, 30, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    const CItemRecord item(c.withSettings ? &settings : nullptr, ITEM_KIND_APPOINTMENT, FALSE,
                           COleDateTime(2006, 1, 30, c.hour, c.minute, 0));
    EXPECT_EQ(item.m_dtStart, c.start) << c.hour << ":" << c.minute;
    EXPECT_EQ(item.m_dtEnd, c.end) << c.hour << ":" << c.minute;
  }
}

TEST(ItemRecordTest, NewItemsTakeTagPriorityAndOptionsFromTheSettings) {
  CDeviceUserRecord settings;
  settings.m_bItemTag = 0x42;
  const int words[] = {17, 18, 19, 20, 21, 22, 23};
  // Words 17 to 23 get 117 to 123, so each copied option shows which word it came from.
  for (int w : words) settings.m_nOptionWords[w] = 100 + w;
  CItemRecord item(&settings, ITEM_KIND_MAIL, FALSE);
  EXPECT_EQ(item.m_bTag, 0x42);
  EXPECT_EQ(item.m_dwPriority, 2u);  // the new record's default
  // Word 21 is skipped; option 7 is the record's own mark, given with its
  // local id, never a setting.
  const platform::DWORD expected[6] = {117, 118, 119, 120, 122, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(item.m_dwOptions[i], expected[i]) << i;
  EXPECT_EQ(item.LocalIdMark(), 0u);
}

// The mark a record is given with its local id is kept in the head (item
// option 7) through a write and a read, and new marks are never 0 and tell
// records apart.
TEST(ItemRecordTest, TheMarkGivenWithALocalIdIsStoredInTheHead) {
  CItemRecord item(nullptr, ITEM_KIND_MAIL, FALSE);
  const platform::DWORD mark = CItemRecord::NewLocalIdMark();
  item.SetLocalIdMark(mark);
  const std::vector<uint8_t> bytes = Write(item, ITEM_IO_WHOLE);
  ASSERT_GE(bytes.size(), 124u);
  // The options start at offset 100, so 120 is the sixth 4-byte option word.
  EXPECT_EQ(platform::LoadU32(bytes.data() + 120), mark);
  EXPECT_EQ(ReadWhole(bytes).LocalIdMark(), mark);
  std::set<platform::DWORD> marks;
  // 64 fresh marks must contain no 0 and more than 60 distinct values, allowing a few repeats.
  for (int i = 0; i < 64; ++i) marks.insert(CItemRecord::NewLocalIdMark());
  EXPECT_EQ(marks.count(0), 0u);
  EXPECT_GT(marks.size(), 60u);
}

TEST(ItemRecordTest, TheKeyDateFollowsTheKindAtEachHeadWrite) {
  const COleDateTime start(2006, 3, 5, 9, 0, 0), task(2006, 3, 6, 0, 0, 0), created(2006, 3, 1, 8, 0, 0);
  // Appointments and notes key on the start and tasks on the task date; mail and the unknown kind
  // 9 key on the created date. The write sets m_dtKey and stores it for the read.
  const std::pair<platform::DWORD, COleDateTime> cases[] = {
      {ITEM_KIND_APPOINTMENT, start}, {ITEM_KIND_NOTE, start}, {ITEM_KIND_TASK, task}, {ITEM_KIND_MAIL, created}, {9, created}};
  for (const auto& [kind, key] : cases) {
    CItemRecord item(nullptr, kind, FALSE, created);
    item.m_dtStart = start;
    item.m_dtTask = task;
    const std::vector<uint8_t> record = Write(item, ITEM_IO_WHOLE);
    EXPECT_EQ(item.m_dtKey, key) << kind;
    EXPECT_EQ(ReadWhole(record).m_dtKey, key) << kind;
  }
}

TEST(ItemRecordTest, AChangeShowsAgainstTheEnginesMarkWhateverTheClockReads) {
  const COleDateTime mark(2024, 3, 1, 12, 0, 0);
  struct Case {
    const char* what;
    std::optional<COleDateTime> lastSync;
    COleDateTime now;           // the clock's reading at the change
    COleDateTime modifiedAfter;
  };
  // The clock's reading becomes the modified time even when set back to 04:00, before the mark,
  // and the item still counts as changed. A reading inside the mark's own second is moved one
  // second past it, to 12:00:01.
  const Case kCases[] = {
      {"never synchronized", std::nullopt, mark, mark},
      {"a clock ahead", mark, COleDateTime(2024, 3, 1, 12, 15, 0), COleDateTime(2024, 3, 1, 12, 15, 0)},
      {"a clock set back hours", mark, COleDateTime(2024, 3, 1, 4, 0, 0), COleDateTime(2024, 3, 1, 4, 0, 0)},
      {"a reading in the mark's second", mark, mark, COleDateTime(2024, 3, 1, 12, 0, 1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CItemRecord item(nullptr, ITEM_KIND_NOTE, FALSE, mark);
    if (c.lastSync) item.MarkSynchronized(*c.lastSync);
    EXPECT_EQ(item.ChangedSinceSynchronized(), !c.lastSync.has_value());
    // -7 * 3600 is the zone offset in seconds recorded with the change.
    item.StampChange(c.now, -7 * 3600);
    EXPECT_EQ(item.m_dtModified, c.modifiedAfter);
    EXPECT_TRUE(item.ChangedSinceSynchronized());
    int32_t zone = 0;
    ASSERT_TRUE(item.ModifiedZoneOffset(zone));
    EXPECT_EQ(zone, -7 * 3600);
    // Marked again, it is unchanged, and its modified time dates no change.
    item.MarkSynchronized(c.now);
    EXPECT_FALSE(item.ChangedSinceSynchronized());
    EXPECT_FALSE(item.ModifiedZoneOffset(zone));
  }
}
