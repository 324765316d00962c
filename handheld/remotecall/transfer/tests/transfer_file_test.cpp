/*
 * GoogleTest cases fix the byte layout that CTransferFileWriter produces and check that
 * CTransferFileReader reads it back. They cover round trips of every record type, the header's
 * generation, the block of long texts and store facts, cutting strings on a character boundary,
 * refusal of damaged headers and cut files, the count rules with their log texts, quoted category
 * lists and the kept-alarm list. The helpers build sample records and read little-endian words out
 * of written bytes. Each test makes its own writer and reader, so the tests share no state.
 */
#include "transferfiles/transfer_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::SYSTEMTIME;

// Every position is first filled with "t" plus its number, so each slot differs and a shifted
// field shows up when m_texts are compared. The empty middle name, the CRLF notes and a fractional
// birthday then check empty strings, raw control bytes and a double passing through unchanged.
ContactTransferRecord SampleContact(uint32_t id, const std::string& last) {
  ContactTransferRecord record;
  record.m_prefix = {TRANSFER_KIND_CONTACT, TRANSFER_SEND_UPDATE, 0, 0};
  record.m_dwRecordId = id;
  for (size_t i = 1; i <= TRANSFER_CONTACT_TEXTS; ++i) record.Text(i) = "t" + std::to_string(i);
  record.Text(TRANSFER_POS_LAST_NAME) = last;
  record.Text(TRANSFER_POS_MIDDLE_NAME) = "";
  record.Text(TRANSFER_POS_NOTES) = "line 1\r\nline 2\r\n";
  record.m_dtBirthday = 25569.5;
  record.m_strCategories = "Work, Home";
  return record;
}

// The handle and the arguments keep their defaults. The dialog text holds a newline and two-byte
// UTF-8 characters, which must come back as the same raw bytes.
AlarmTransferRecord SampleAlarm(uint32_t item) {
  AlarmTransferRecord record;
  record.m_prefix = {TRANSFER_KIND_ALARM, 0, 0, 0};
  record.m_dwItemRecord = item;
  record.m_stStart = SYSTEMTIME{2024, 3, 5, 15, 9, 45, 0, 0};
  record.m_stEnd = SYSTEMTIME{2024, 3, 5, 15, 10, 30, 0, 0};
  record.m_strApplication = "ZVKC";
  record.m_strDialogText = "Budget review\n10:00 - 10:30 (Room \xc3\xa9t\xc3\xa9)";
  return record;
}

// Little-endian: the byte at offset + 3 is the most significant, so the bytes 20 00 00 00 give 32.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + i];
  return value;
}

// Compares the two times byte by byte rather than field by field.
bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

}  // namespace

TEST(TransferFileTest, HeaderAndRecordsHaveTheFixedLayout) {
  CTransferFileWriter writer(TRANSFER_TYPE_CATEGORIES, 3, 45000.25);
  writer.WriteCategory({{TRANSFER_KIND_CATEGORY, 0, 0, 0}, "Work"});
  const std::vector<uint8_t>& bytes = writer.Bytes();
  // 32 header bytes + 7 prefix bytes + 2 count bytes + 4 bytes of "Work" = 45.
  ASSERT_EQ(bytes.size(), 32u + 7 + 2 + 4);
  // The magic is compared as the bytes that lie in the file, not as a number.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0xFF, 0x5A, 0x45, 0x4C}));
  EXPECT_EQ(U32At(bytes, 4), 32u);
  EXPECT_EQ(U32At(bytes, 8), 458u);
  EXPECT_EQ(U32At(bytes, 12), 3u);
  double created = 0;
  // The double is copied raw in host byte order, so exact equality holds because the writer stores
  // it unchanged.
  std::memcpy(&created, bytes.data() + 16, 8);
  EXPECT_EQ(created, 45000.25);
  // A constructor given no generation leaves the header's last eight bytes zero.
  for (size_t i = 24; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // The kind byte, the send flag and the reserved byte, then the four reserved bytes, the count 4
  // as two bytes, and the text.
  const std::vector<uint8_t> record = {10, 0, 0, 0, 0, 0, 0, 4, 0, 'W', 'o', 'r', 'k'};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.end()), record);
}

TEST(TransferFileTest, TheContactsStoreGenerationTakesTheHeadersLastEightBytes) {
  // The generation is split into its low word 0x44332211, written first, and its high word, so
  // byte 24 holds 0x11 and byte 31 holds 0x88.
  CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, 0, 1.0, 0x8877665544332211ull);
  const std::vector<uint8_t>& bytes = writer.Bytes();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 32),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  CTransferFileReader reader(bytes);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  EXPECT_EQ(reader.Header().m_qwStoreGeneration, 0x8877665544332211ull);
  // A file of a writer that kept the bytes reserved gives none.
  CTransferFileWriter older(TRANSFER_TYPE_CONTACTS, 0, 1.0);
  CTransferFileReader olderReader(older.Bytes());
  ASSERT_EQ(olderReader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  EXPECT_EQ(olderReader.Header().m_qwStoreGeneration, 0u);
}

// The handheld's contacts file carries a text longer than a transfer text
// whole: the rest lies in a block before the first record, which a reader
// that seeks to the first record (every earlier build's) passes over, seeing
// the records as an earlier library wrote them.
TEST(TransferFileTest, AContactsFileCarriesLongTextsWholeAndEarlierReadersPassOverThem) {
  ContactTransferRecord first = SampleContact(7, "Lee");
  // The notes hold MAX - 1 bytes, a three-byte character that cannot fit, then 5000 more bytes, so
  // the cut falls just before that character. Text 5 runs five bytes over the limit. The second
  // contact has no long text, so the block holds two entries and no facts.
  first.Text(TRANSFER_POS_NOTES) = std::string(TRANSFER_STRING_MAX - 1, 'n') + "\xE2\x82\xAC" + std::string(5000, 'm');
  first.Text(5) = std::string(TRANSFER_STRING_MAX + 5, 't');
  const ContactTransferRecord second = SampleContact(8, "Kay");
  // Writes the same two records with and without whole texts, so the two outputs can be compared.
  auto write = [&](bool whole) {
    CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, 2, 1.0, 0x1234u);
    if (whole) writer.CarryWholeTexts();
    writer.WriteContact(first);
    writer.WriteContact(second);
    return writer.Bytes();
  };
  const std::vector<uint8_t> whole = write(true), earlier = write(false);
  const uint32_t firstRecord = U32At(whole, 4);
  // The offset must exceed 32 because the block lies between the header and the records.
  ASSERT_GT(firstRecord, 32u);
  EXPECT_EQ(U32At(whole, 32), TRANSFER_LONG_TEXTS_MAGIC);
  // The records after the block match the plain file's records byte for byte, which is why a
  // reader that seeks to the first record sees the same records.
  EXPECT_EQ(std::vector<uint8_t>(whole.begin() + firstRecord, whole.end()),
            std::vector<uint8_t>(earlier.begin() + 32, earlier.end()));

  CTransferFileReader reader(whole);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  EXPECT_TRUE(reader.CarriesWholeTexts());
  EXPECT_EQ(reader.CheckRecords(), TransferStatus::Ok);
  ContactTransferRecord read;
  ASSERT_TRUE(reader.ReadContact(read));
  // With whole texts on, each rest is appended after the cut, so the texts equal what was written.
  EXPECT_TRUE(read.m_texts == first.m_texts);
  ASSERT_TRUE(reader.ReadContact(read));
  EXPECT_TRUE(read.m_texts == second.m_texts);
  EXPECT_TRUE(reader.AtEnd());

  // An earlier library's file: the texts as they came, cut.
  CTransferFileReader earlierReader(earlier);
  ASSERT_EQ(earlierReader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  EXPECT_FALSE(earlierReader.CarriesWholeTexts());
  ASSERT_TRUE(earlierReader.ReadContact(read));
  // Without the block, the notes keep only MAX - 1 bytes, because the three-byte character would
  // pass the limit; text 5 keeps exactly MAX bytes.
  EXPECT_EQ(read.Text(TRANSFER_POS_NOTES).size(), TRANSFER_STRING_MAX - 1);
  EXPECT_EQ(read.Text(5).size(), TRANSFER_STRING_MAX);

  // A block that runs past the first record is damage.
  std::vector<uint8_t> damaged = whole;
  // Byte 36 is the low byte of the block's entry count. The count becomes 255, the entries read
  // into the first record, and Open refuses the file with DamagedRecord.
  damaged[32 + 4] = 0xFF;
  CTransferFileReader damagedReader(damaged);
  EXPECT_EQ(damagedReader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::DamagedRecord);
}

// The store's facts ride in the block of long texts as an entry of record
// id 0, which names no contact: the records read as they were written, a
// record of id 0 gets nothing after its texts, and the entry's layout is
// the one every earlier reader passes over (id, position, counted bytes).
// A file without the entry gives none; so does a call without the anchor.
TEST(TransferFileTest, TheStoresFactsRideInTheBlockOfLongTextsUnderRecordIdZero) {
  // The three facts hold distinct values, so swapped fields would show.
  const TransferStoreFacts facts{310, 0x1111222233334444ull, 0xAAAABBBBCCCCDDDDull};
  ContactTransferRecord unsaved = SampleContact(0, "Zero");
  CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, 2, 1.0, 0x55u);
  writer.CarryWholeTexts();
  writer.WriteStoreFacts(facts);
  writer.WriteContact(SampleContact(7, "Lee"));
  writer.WriteContact(unsaved);
  const std::vector<uint8_t>& bytes = writer.Bytes();
  // Byte 32 holds the magic and byte 36 the count 1, which is the facts entry alone because the
  // sample texts are short. Then come id 0 at 40, the position byte at 44, the u32 length at 45
  // and the id counter at 49. The first record starts right after the facts.
  EXPECT_EQ(U32At(bytes, 32), TRANSFER_LONG_TEXTS_MAGIC);
  EXPECT_EQ(U32At(bytes, 36), 1u);
  EXPECT_EQ(U32At(bytes, 40), 0u) << "record id 0";
  EXPECT_EQ(bytes[44], TRANSFER_STORE_FACTS_POSITION);
  EXPECT_EQ(U32At(bytes, 45), TRANSFER_STORE_FACTS_LENGTH);
  EXPECT_EQ(U32At(bytes, 49), 310u);
  EXPECT_EQ(U32At(bytes, 4), 49 + TRANSFER_STORE_FACTS_LENGTH);

  CTransferFileReader reader(bytes);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  EXPECT_TRUE(reader.CarriesWholeTexts());
  ASSERT_TRUE(reader.StoreFacts());
  EXPECT_EQ(reader.StoreFacts()->m_dwIdCounter, 310u);
  EXPECT_EQ(reader.StoreFacts()->m_qwAnchorBefore, facts.m_qwAnchorBefore);
  EXPECT_EQ(reader.StoreFacts()->m_qwAnchorNow, facts.m_qwAnchorNow);
  // The count of 2 matches the records found, even though one record has id 0.
  EXPECT_EQ(reader.CheckWhole(TransferCount::Records), TransferStatus::Ok);
  ContactTransferRecord read;
  ASSERT_TRUE(reader.ReadContact(read));
  EXPECT_TRUE(read.m_texts == SampleContact(7, "Lee").m_texts);
  ASSERT_TRUE(reader.ReadContact(read));
  // The id-0 record reads as written: the facts entry is never appended to its texts.
  EXPECT_TRUE(read.m_texts == unsaved.m_texts);

  // Whole texts with no facts and no records write the block as its magic and a zero count, and
  // such a block yields no facts.
  CTransferFileWriter without(TRANSFER_TYPE_CONTACTS, 0, 1.0, 0x55u);
  without.CarryWholeTexts();
  CTransferFileReader withoutReader(without.Bytes());
  ASSERT_EQ(withoutReader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
  EXPECT_FALSE(withoutReader.StoreFacts());

  uint64_t anchor = 0;
  EXPECT_TRUE(ReadContactListInput(WriteContactListInput(0x0102030405060708ull), anchor));
  EXPECT_EQ(anchor, 0x0102030405060708ull);
  // An empty input holds no anchor, so the read fails.
  EXPECT_FALSE(ReadContactListInput({}, anchor));
}

TEST(TransferFileTest, EveryRecordTypeRoundTrips) {
  {
    CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, 2, 1.0);
    // Record id 0 in a plain file, with a last name that holds a two-byte character and a space.
    // The second record checks an empty last name, a zero birthday and empty categories.
    const ContactTransferRecord first = SampleContact(0, "Sm\xc3\xaf th");
    ContactTransferRecord second = SampleContact(77, "");
    second.m_dtBirthday = 0;
    second.m_strCategories.clear();
    writer.WriteContact(first);
    writer.WriteContact(second);
    CTransferFileReader reader(writer.Bytes());
    ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
    EXPECT_EQ(reader.Header().m_dwCount, 2u);
    EXPECT_EQ(reader.CheckRecords(), TransferStatus::Ok);
    // The cast gives both pointers the same type, so the braced list can be deduced, since first
    // is const and second is not.
    for (const ContactTransferRecord* expected : {&first, static_cast<const ContactTransferRecord*>(&second)}) {
      ContactTransferRecord read;
      ASSERT_TRUE(reader.ReadContact(read));
      EXPECT_EQ(read.m_prefix.m_nKind, TRANSFER_KIND_CONTACT);
      EXPECT_EQ(read.m_prefix.m_nSendFlag, TRANSFER_SEND_UPDATE);
      EXPECT_EQ(read.m_dwRecordId, expected->m_dwRecordId);
      EXPECT_EQ(read.m_texts, expected->m_texts);
      EXPECT_EQ(read.m_dtBirthday, expected->m_dtBirthday);
      EXPECT_EQ(read.m_strCategories, expected->m_strCategories);
    }
    EXPECT_TRUE(reader.AtEnd());
  }
  {
    CTransferFileWriter writer(TRANSFER_TYPE_CONTACT_UPDATE, 0, 1.0);
    // A non-zero reserved word checks that the prefix's u32 is carried through rather than
    // rewritten.
    const ContactUpdateRecord update{{12, 1, 0, 0x01020304}, 4711, "Ann", "J", "Smith", "Acme", "ann@acme.example"};
    writer.WriteContactUpdate(update);
    CTransferFileReader reader(writer.Bytes());
    ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACT_UPDATE), TransferStatus::Ok);
    ContactUpdateRecord read;
    ASSERT_TRUE(reader.ReadContactUpdate(read));
    EXPECT_EQ(read.m_prefix.m_nSendFlag, 1);
    EXPECT_EQ(read.m_prefix.m_dwReserved, 0x01020304u);
    EXPECT_EQ(read.m_dwRecordId, 4711u);
    EXPECT_EQ(std::vector<std::string>({read.m_strFirstName, read.m_strMiddleName, read.m_strLastName,
                                        read.m_strCompany, read.m_strEmail}),
              std::vector<std::string>({"Ann", "J", "Smith", "Acme", "ann@acme.example"}));
    EXPECT_TRUE(reader.AtEnd());
  }
  for (const uint32_t type : {TRANSFER_TYPE_ALARMS, TRANSFER_TYPE_ALARM_UPDATE}) {
    CTransferFileWriter writer(type, 1, 1.0);
    AlarmTransferRecord alarm = SampleAlarm(334);
    // A non-zero handle is set only for the update type, to check that the field survives.
    alarm.m_dwHandle = type == TRANSFER_TYPE_ALARM_UPDATE ? 9 : 0;
    writer.WriteAlarm(alarm);
    CTransferFileReader reader(writer.Bytes());
    ASSERT_EQ(reader.Open(type), TransferStatus::Ok);
    AlarmTransferRecord read;
    ASSERT_TRUE(reader.ReadAlarm(read));
    EXPECT_EQ(read.m_dwHandle, alarm.m_dwHandle);
    EXPECT_EQ(read.m_dwItemRecord, 334u);
    EXPECT_TRUE(SameTime(read.m_stStart, alarm.m_stStart));
    EXPECT_TRUE(SameTime(read.m_stEnd, alarm.m_stEnd));
    EXPECT_EQ(read.m_strApplication, "ZVKC");
    EXPECT_EQ(read.m_strArguments, "");
    EXPECT_EQ(read.m_strDialogText, alarm.m_strDialogText);
  }
}

TEST(TransferFileTest, ALongTextIsCutOnACharacterBoundaryNeverWrapped) {
  struct Case {
    std::string text;
    size_t written;
  };
  const std::string e = "\xc3\xa9";  // two bytes
  // 65535 bytes fit exactly. 65534 bytes plus a two-byte character would end at byte 65536, so the
  // character is dropped. 65533 bytes plus the character end at 65535 and fit whole. 70000 single
  // bytes are cut at 65535, and the empty text writes a zero count.
  const Case cases[] = {
      {std::string(65535, 'a'), 65535},
      {std::string(65534, 'a') + e, 65534},  // the last character would end at byte 65536
      {std::string(65533, 'a') + e, 65535},
      {std::string(70000, 'b'), 65535},
      {std::string(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    CTransferFileWriter writer(TRANSFER_TYPE_CATEGORIES, 1, 0);
    writer.WriteCategory({{10, 0, 0, 0}, c.text});
    CTransferFileReader reader(writer.Bytes());
    ASSERT_EQ(reader.Open(TRANSFER_TYPE_CATEGORIES), TransferStatus::Ok);
    CategoryTransferRecord read;
    ASSERT_TRUE(reader.ReadCategory(read));
    EXPECT_EQ(read.m_strCategories, c.text.substr(0, c.written));
    // Reaching the end shows that the count written matches the bytes written.
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(TransferFileTest, DamagedHeadersAreRefused) {
  CTransferFileWriter writer(TRANSFER_TYPE_ALARMS, 1, 0);
  writer.WriteAlarm(SampleAlarm(1));
  const std::vector<uint8_t> good = writer.Bytes();
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
    uint32_t expectedType;
    TransferStatus status;
  };
  // The magic is changed; the type differs in either direction; the offset is one byte short of
  // the header, one byte past the end, or the largest u32.
  const Case cases[] = {
      {"magic", 0, 0x4C455AFE, TRANSFER_TYPE_ALARMS, TransferStatus::BadMagic},
      {"another type", 8, TRANSFER_TYPE_CONTACTS, TRANSFER_TYPE_ALARMS, TransferStatus::BadType},
      {"expected another type", 8, TRANSFER_TYPE_ALARMS, TRANSFER_TYPE_ALARM_UPDATE, TransferStatus::BadType},
      {"offset inside the header", 4, 31, TRANSFER_TYPE_ALARMS, TransferStatus::BadOffset},
      {"offset past the end", 4, static_cast<uint32_t>(good.size() + 1), TRANSFER_TYPE_ALARMS,
       TransferStatus::BadOffset},
      {"offset far past the end", 4, 0xFFFFFFFF, TRANSFER_TYPE_ALARMS, TransferStatus::BadOffset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    // Writes the case's value little-endian over the four bytes at its offset.
    for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    CTransferFileReader reader(bytes);
    EXPECT_EQ(reader.Open(c.expectedType), c.status);
  }
  // An offset at the very end of the file: a file without records.
  std::vector<uint8_t> bytes = good;
  // Only the low byte is patched. The original offset of 32 has zero upper bytes and the file is
  // under 256 bytes, so this sets the offset to the file's size, which makes a file with no
  // records that opens as Ok.
  bytes[4] = static_cast<uint8_t>(good.size());
  CTransferFileReader reader(bytes);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_ALARMS), TransferStatus::Ok);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TransferFileTest, EveryCutFileIsRefusedUnlessItEndsBetweenRecords) {
  CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, 2, 0);
  writer.WriteContact(SampleContact(1, "Lee"));
  // Without whole texts, Bytes returns the live buffer, so its size at this point is where the
  // first record ends.
  const size_t firstEnd = writer.Bytes().size();
  writer.WriteContact(SampleContact(2, "Kim"));
  const std::vector<uint8_t> whole = writer.Bytes();
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::span<const uint8_t> cut(whole.data(), length);
    CTransferFileReader reader(cut);
    const TransferStatus opened = reader.Open(TRANSFER_TYPE_CONTACTS);
    // A cut inside the header never opens, whatever the reason Open gives.
    if (length < TRANSFER_HEADER_LENGTH) {
      EXPECT_NE(opened, TransferStatus::Ok);
      continue;
    }
    ASSERT_EQ(opened, TransferStatus::Ok);
    // Only a cut exactly at the header's end, with no records, or just after the first record
    // leaves nothing but whole records.
    const bool boundary = length == TRANSFER_HEADER_LENGTH || length == firstEnd;
    EXPECT_EQ(reader.CheckRecords(), boundary ? TransferStatus::Ok : TransferStatus::DamagedRecord);
    // A record that does not fit leaves the reader where it was.
    ContactTransferRecord record = SampleContact(99, "kept");
    // Reads until a read fails. One more read must then fail again without moving the position,
    // which is the all-or-nothing rule every reader keeps.
    while (reader.ReadContact(record)) {
    }
    const size_t position = reader.Position();
    EXPECT_FALSE(reader.ReadContact(record));
    EXPECT_EQ(reader.Position(), position);
    // At a boundary nothing is left over; anywhere else the bytes of a partial record remain.
    EXPECT_EQ(reader.AtEnd(), boundary);
  }
}

// A file is whole when it holds as many records as its writer counts: one
// cut between records, or whose count was changed, is refused where the
// writer counts its records, and only where the count says something.
TEST(TransferFileTest, AFileIsWholeOnlyWithTheRecordsItsWriterCounts) {
  // The header count and the number of records written are set separately, so the two can
  // disagree.
  const auto file = [](uint32_t counted, int records) {
    CTransferFileWriter writer(TRANSFER_TYPE_CONTACTS, counted, 0);
    for (int i = 1; i <= records; ++i) writer.WriteContact(SampleContact(static_cast<uint32_t>(i), "Lee"));
    return writer.Bytes();
  };
  struct Case {
    TransferCount rule;
    uint32_t counted;
    int records;
    TransferStatus status;
    const char* why;
  };
  const Case cases[] = {
      {TransferCount::Records, 3, 3, TransferStatus::Ok, ""},
      {TransferCount::Records, 0, 0, TransferStatus::Ok, ""},
      {TransferCount::Records, 3, 1, TransferStatus::CountDiffers, "3 records counted, 1 found"},
      {TransferCount::Records, 3, 0, TransferStatus::CountDiffers, "3 records counted, 0 found"},
      {TransferCount::Records, 1, 3, TransferStatus::CountDiffers, "1 record counted, 3 found"},
      // A count of 0 with records behind it is no empty file.
      {TransferCount::Records, 0, 2, TransferStatus::CountDiffers, "0 records counted, 2 found"},
      {TransferCount::NotFewer, 3, 1, TransferStatus::Ok, ""},
      {TransferCount::NotFewer, 1, 3, TransferStatus::CountDiffers, "1 record counted, 3 found"},
      {TransferCount::None, 0, 3, TransferStatus::Ok, ""},
      {TransferCount::None, 7, 3, TransferStatus::Ok, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.counted) + " counted, " + std::to_string(c.records) + " written");
    const std::vector<uint8_t> bytes = file(c.counted, c.records);
    CTransferFileReader reader(bytes);
    ASSERT_EQ(reader.Open(TRANSFER_TYPE_CONTACTS), TransferStatus::Ok);
    EXPECT_EQ(reader.CheckWhole(c.rule), c.status);
    // Every record is whole, so the records found always equal the records written; only the
    // header's count varies.
    EXPECT_EQ(reader.RecordsFound(), static_cast<size_t>(c.records));
    // An Ok status gives the empty text, which matches the cases whose reason is "".
    EXPECT_EQ(TransferRefusalText(reader.CheckWhole(c.rule), reader), c.why);
  }
  // The writers that count their records (contactbridge's contacts, the
  // alarms and their answer) are held to it; the categories (counted by
  // contacts) and the engine's contacts (counting what they skip) to no
  // fewer; contactbridge's contact answer counts nothing.
  EXPECT_EQ(TransferFileOf(TransferFile::Contacts).m_count, TransferCount::Records);
  EXPECT_EQ(TransferFileOf(TransferFile::Categories).m_count, TransferCount::NotFewer);
  EXPECT_EQ(TransferFileOf(TransferFile::ContactsForHandheld).m_count, TransferCount::NotFewer);
  EXPECT_EQ(TransferFileOf(TransferFile::ContactAnswer).m_count, TransferCount::None);
  EXPECT_EQ(TransferFileOf(TransferFile::AlarmAnswer).m_count, TransferCount::Records);
  EXPECT_STREQ(TransferFileOf(TransferFile::AlarmAnswer).m_pszHandheldPath, "\\Temp\\ZVGW{6}.DB");

  // What a refused file is told by, for the log.
  const std::vector<uint8_t> whole = file(2, 2);
  // Follows the order a caller uses: Open, then CheckWhole only when Open succeeded.
  const auto why = [](std::span<const uint8_t> bytes) {
    CTransferFileReader reader(bytes);
    TransferStatus status = reader.Open(TRANSFER_TYPE_CONTACTS);
    if (status == TransferStatus::Ok) status = reader.CheckWhole(TransferCount::Records);
    return TransferRefusalText(status, reader);
  };
  // 0 bytes give the empty file. With 20 bytes the type is read and matches, but the rest of the
  // header is short. Cutting the last byte damages record 2. With exactly 32 bytes the first
  // record lies at the file's end, so 0 records are found against 2 counted.
  EXPECT_EQ(why(std::span<const uint8_t>(whole.data(), 0)), "the file is empty");
  EXPECT_EQ(why(std::span<const uint8_t>(whole.data(), 20)), "the file ends inside its header");
  EXPECT_EQ(why(std::span<const uint8_t>(whole.data(), whole.size() - 1)), "record 2 runs past the end of the file");
  EXPECT_EQ(why(std::span<const uint8_t>(whole.data(), TRANSFER_HEADER_LENGTH)), "2 records counted, 0 found");
}

TEST(TransferFileTest, AStringCountBeyondTheFileIsRefused) {
  CTransferFileWriter writer(TRANSFER_TYPE_CATEGORIES, 1, 0);
  writer.WriteCategory({{10, 0, 0, 0}, "abc"});
  std::vector<uint8_t> bytes = writer.Bytes();
  bytes[32 + 7] = 0xFF;  // count 0xFF03 with three bytes behind it
  CTransferFileReader reader(bytes);
  ASSERT_EQ(reader.Open(TRANSFER_TYPE_CATEGORIES), TransferStatus::Ok);
  // CheckRecords finds the first record damaged, and ReadCategory then fails without changing the
  // record passed to it.
  EXPECT_EQ(reader.CheckRecords(), TransferStatus::DamagedRecord);
  CategoryTransferRecord record{{}, "unchanged"};
  EXPECT_FALSE(reader.ReadCategory(record));
  EXPECT_EQ(record.m_strCategories, "unchanged");
}

TEST(TransferFileTest, CategoryListsKeepNamesWithSemicolonsWhole) {
  struct Case {
    std::vector<std::string> names;
    std::string list;
  };
  // Each case is checked in both directions: joining gives the list and splitting gives the names
  // back. A name is quoted only when it holds ';' or starts with '"', which is why x"y stays bare.
  const Case cases[] = {
      {{"Work", "Home", "< No Category >"}, "Work;Home;< No Category >"},
      {{"A;B", "C"}, "\"A;B\";C"},
      {{"Say \"hi\";now"}, "\"Say \"\"hi\"\";now\""},
      {{"\"quoted\""}, "\"\"\"quoted\"\"\""},
      {{"x\"y"}, "x\"y"},
      {{"A", ";B"}, "A;\";B\""},
      {{"A;", "B"}, "\"A;\";B"},
      {{"Work"}, "Work"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(JoinCategoryList(c.names), c.list);
    EXPECT_EQ(SplitCategoryList(c.list), c.names);
  }
  // Plain lists as older writers made them: empty pieces are skipped, and a
  // quotation mark that does not close a name is text.
  const Case plain[] = {
      {{"Work", "Home"}, ";Work;;Home;"},
      {{"\"open", "rest"}, "\"open;rest"},
      {{"\"a\"b", "c"}, "\"a\"b;c"},
  };
  for (const Case& c : plain) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(SplitCategoryList(c.list), c.names);
  }
  // The UTF-16 overloads quote and split exactly like the 8-bit ones.
  EXPECT_EQ(SplitCategoryList(std::u16string_view(u"\"A;B\";C")), (std::vector<std::u16string>{u"A;B", u"C"}));
  EXPECT_EQ(JoinCategoryList(std::vector<std::u16string>{u"A;B", u"C"}), u"\"A;B\";C");
}

// The list of fired alarms that stay: written as the engine sends it and
// read back; an input that names no list (the application alone, as earlier
// engines send it, nothing, or a count past the end) reads as none, so the
// handheld clears no fired alarm for it.
TEST(TransferFileTest, TheKeptAlarmListIsReadOnlyWhenTheInputGivesItWhole) {
  const KeptAlarmList list{u"ZVKC", {7, 0x12345678u}};
  const std::vector<uint8_t> bytes = WriteKeptAlarmList(list);
  // The UTF-16 units of the application, low byte first, a zero unit, the count 2 and then each
  // handle, all little-endian.
  const std::vector<uint8_t> expected = {'Z', 0, 'V', 0, 'K', 0, 'C', 0, 0, 0, 2, 0, 0, 0,
                                         7, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(bytes, expected);
  KeptAlarmList read;
  ASSERT_TRUE(ReadKeptAlarmList(bytes, read));
  EXPECT_EQ(read.m_strApplication, u"ZVKC");
  EXPECT_EQ(read.m_handles, list.m_handles);
  const KeptAlarmList none{u"ZVKC", {}};
  // An empty handle list still round-trips: the count is zero and no handle bytes follow.
  ASSERT_TRUE(ReadKeptAlarmList(WriteKeptAlarmList(none), read));
  EXPECT_TRUE(read.m_handles.empty());

  struct Case {
    const char* name;
    size_t length;  // of `bytes`
  } cases[] = {
      {"nothing", 0},
      {"the application without its zero", 8},
      {"the application alone", 10},
      {"a count cut", 12},
      {"a count past the end", 18},
      {"a handle cut", 21},
  };
  // Length 8 ends before the zero unit, 10 just after it, and 12 cuts the count. Length 18 leaves
  // 4 bytes for two handles that need 8, and 21 leaves 7, which holds only one. Each read must
  // fail and leave the output untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptAlarmList untouched{u"x", {1}};
    EXPECT_FALSE(ReadKeptAlarmList(std::span<const uint8_t>(bytes.data(), c.length), untouched));
    EXPECT_EQ(untouched.m_strApplication, u"x");
  }
  // The very first unit is zero, so the application is empty and the input is refused even though
  // a count follows.
  const std::vector<uint8_t> noApplication = {0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(ReadKeptAlarmList(noApplication, read));
}
