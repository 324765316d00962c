#include "mailboxdb/message_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "database_machine.h"
#include "platform/machine_clock.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/query_cursor.h"
#include "store_parts.h"

namespace {

using platform::DWORD;

class MessageStoreTest : public DatabaseMachineTest {
 protected:
  void SetUp() override {
    DatabaseMachineTest::SetUp();
    m_parts = std::make_unique<StoreParts>(DatabaseDirectory(std::u16string(u"\\ofuser")));
    ASSERT_EQ(m_parts->Open(), 0);
  }
  void TearDown() override {
    m_parts.reset();
    DatabaseMachineTest::TearDown();
  }

  // Appends with the index option and returns the record's position.
  DWORD Add(CItemRecord item) {
    EXPECT_EQ(Store().Append(&item, 1), 0);
    return item.m_dwPosition;
  }
  void Reopen() {
    m_parts = std::make_unique<StoreParts>(DatabaseDirectory(std::u16string(u"\\ofuser")));
    ASSERT_EQ(m_parts->Open(), 0);
  }
  CMessageStore& Store() { return m_parts->Store(); }
  uint64_t FileSize() const { return std::filesystem::file_size(Host("Msg01.db")); }
  std::vector<DWORD> FreeLengths() {
    std::vector<DWORD> lengths;
    for (const FreeBlock& block : Store().GetFreeList()) lengths.push_back(block.dwLength);
    return lengths;
  }
  std::u16string SubjectAt(DWORD position) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    EXPECT_EQ(Store().Read(&item, position, ITEM_IO_WHOLE), 0);
    return item.m_strSubject;
  }

  std::unique_ptr<StoreParts> m_parts;
};

TEST_F(MessageStoreTest, NewStoreIsTheHeaderBetweenTwoFrames) {
  const std::vector<uint8_t> bytes = Bytes("Msg01.db");
  ASSERT_EQ(bytes.size(), 334u);
  for (const size_t frame : {size_t{0}, size_t{329}}) {
    EXPECT_EQ(bytes[frame], 7);
    EXPECT_EQ(U32(bytes, frame + 1), 324u);
  }
  EXPECT_EQ(U32(bytes, 5), 8u);
  EXPECT_EQ(U32(bytes, 9), 17u);
  EXPECT_EQ(bytes[13], 1);
  EXPECT_EQ(bytes[14], 1);
  for (size_t i = 15; i < 329; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(Store().GetVersionMajor(), 1);
  EXPECT_EQ(Store().GetVersionMinor(), 1);
}

TEST_F(MessageStoreTest, AppendedRecordReadsBackWholeOrHeadAlone) {
  CItemRecord item = MailWithSubject(3);
  item.m_strItemId = u"id-1";
  item.m_strFolderKey = u"ZV2";
  item.AddRecipientText(u"Ann", u"ann@example.org");
  ASSERT_EQ(Store().Append(&item, 1), 0);
  EXPECT_EQ(item.m_dwPosition, 334u);
  const std::vector<uint8_t> bytes = Bytes("Msg01.db");
  ASSERT_EQ(bytes.size(), 334u + item.m_dwLength + 10);
  EXPECT_EQ(bytes[334], 1);
  EXPECT_EQ(U32(bytes, 335), item.m_dwLength);
  EXPECT_EQ(bytes[339 + item.m_dwLength], 1);
  EXPECT_EQ(U32(bytes, 340 + item.m_dwLength), item.m_dwLength);

  CItemRecord whole(nullptr, ITEM_KIND_NOTE, 0);
  ASSERT_EQ(Store().Read(&whole, 334 | 0x80000000u, ITEM_IO_WHOLE), 0);
  EXPECT_EQ(whole.m_strSubject, u"sss");
  EXPECT_EQ(whole.m_strItemId, u"id-1");
  EXPECT_EQ(whole.m_recipients.GetCount(), 1);
  EXPECT_EQ(whole.m_dwPosition, 334u);

  CItemRecord head(nullptr, ITEM_KIND_NOTE, 0);
  ASSERT_EQ(Store().Read(&head, 334, ITEM_IO_HEAD), 0);
  EXPECT_EQ(head.m_dwKind, ITEM_KIND_MAIL);
  EXPECT_EQ(head.m_dwLength, item.m_dwLength);
  EXPECT_TRUE(head.m_strSubject.empty());
  EXPECT_EQ(m_parts->Primary().GetCount(), 1u);
  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_SUBJECT).GetCount(), 1u);
}

TEST_F(MessageStoreTest, DeleteTurnsOnlyTheFramesIntoAFreeBlock) {
  const DWORD position = Add(MailWithSubject(10));
  const std::vector<uint8_t> before = Bytes("Msg01.db");
  ASSERT_EQ(Store().Delete(position), 0);
  const std::vector<uint8_t> after = Bytes("Msg01.db");
  ASSERT_EQ(after.size(), before.size());
  const size_t trailer = position + 5 + 158;  // body: 136 + 2 + 2 * 10
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == position || i == trailer) {
      EXPECT_EQ(after[i], 2);
    } else {
      ASSERT_EQ(after[i], before[i]) << i;
    }
  }
  CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
  EXPECT_EQ(Store().Read(&item, position, ITEM_IO_WHOLE), -101);
  EXPECT_EQ(Store().Delete(position), -5);
  EXPECT_EQ(Store().Read(&item, 0, ITEM_IO_WHOLE), -1);
}

TEST_F(MessageStoreTest, FreeBlocksAreReusedLargestFirst) {
  const DWORD p300 = Add(MailWithSubject(81));
  const DWORD p200 = Add(MailWithSubject(31));
  const DWORD p250 = Add(MailWithSubject(56));
  Add(MailWithSubject(1));
  for (const DWORD position : {p300, p200, p250}) ASSERT_EQ(Store().Delete(position), 0);
  EXPECT_EQ(FreeLengths(), (std::vector<DWORD>{200, 250, 300}));

  // 295 bytes: too long for 300 without a 10-byte rest, so the end of the file.
  CItemRecord odd(nullptr, ITEM_KIND_MAIL, 0);
  odd.m_strItemId.assign(79, u'i');
  const uint64_t end = FileSize();
  ASSERT_EQ(Store().Append(&odd, 1), 0);
  EXPECT_EQ(odd.m_dwLength, 295u);
  EXPECT_EQ(odd.m_dwPosition, end);

  // 240 bytes take the 300-byte block and leave a 50-byte block at its tail.
  const DWORD p240 = Add(MailWithSubject(51));
  EXPECT_EQ(p240, p300);
  EXPECT_EQ(FreeLengths(), (std::vector<DWORD>{50, 200, 250}));
  EXPECT_EQ(Store().GetFreeList().front().dwPosition, p300 + 250);

  // An exact fit takes the block whole.
  EXPECT_EQ(Add(MailWithSubject(56)), p250);
  EXPECT_EQ(FreeLengths(), (std::vector<DWORD>{50, 200}));

  // Reopening finds the same free blocks.
  Reopen();
  EXPECT_EQ(FreeLengths(), (std::vector<DWORD>{50, 200}));
  EXPECT_EQ(SubjectAt(p240), std::u16string(51, u's'));
}

TEST_F(MessageStoreTest, BlockTenBytesLongerLeavesAnEmptyBlockThatStillOpens) {
  const DWORD p300 = Add(MailWithSubject(81));
  const DWORD after = Add(MailWithSubject(2, u'z'));
  ASSERT_EQ(Store().Delete(p300), 0);
  EXPECT_EQ(Add(MailWithSubject(76)), p300);  // 290 bytes
  EXPECT_TRUE(Store().GetFreeList().empty());

  Reopen();
  EXPECT_TRUE(Store().GetFreeList().empty());
  EXPECT_EQ(Store().RebuildIndexes(0), 0);
  EXPECT_EQ(m_parts->Primary().CountLive(), 2);
  EXPECT_EQ(SubjectAt(p300), std::u16string(76, u's'));
  EXPECT_EQ(SubjectAt(after), u"zz");
}

TEST_F(MessageStoreTest, HeadOnlyUpdateKeepsTheStoredTexts) {
  CItemRecord item = MailWithSubject(5);
  item.m_strMessage = u"body";
  ASSERT_EQ(Store().Append(&item, 0), 0);

  // An item that never read the record: its own length and presence bits
  // say there are no texts.
  CItemRecord blank(nullptr, ITEM_KIND_MAIL, 0);
  blank.m_dwStatus = ITEM_STATUS_READ;
  ASSERT_EQ(Store().Update(&blank, item.m_dwPosition, ITEM_IO_HEAD), 0);

  CItemRecord back(nullptr, ITEM_KIND_NOTE, 0);
  ASSERT_EQ(Store().Read(&back, item.m_dwPosition, ITEM_IO_WHOLE), 0);
  EXPECT_EQ(back.m_dwStatus, ITEM_STATUS_READ);
  EXPECT_EQ(back.m_strSubject, u"sssss");
  EXPECT_EQ(back.m_strMessage, u"body");
  EXPECT_EQ(back.m_dwLength, item.m_dwLength);
}

TEST_F(MessageStoreTest, AWriteWithoutATimeIsAChangeByTheMachinesClock) {
  // The handheld in Los Angeles, its clock a quarter of an hour behind the host's.
  ASSERT_TRUE(platform::WriteMachineClock(platform::MachineHome(platform::Machine::Handheld),
                                          platform::MachineClockSettings{"America/Los_Angeles", -900}));
  // The engine's mark: written synchronized at a time of its own.
  const platform::COleDateTime mark(2024, 3, 1, 12, 0, 0);
  CItemRecord item = MailWithSubject(3);
  item.MarkSynchronized(mark);
  ASSERT_EQ(Store().Append(&item, 1, &mark), 0);
  CItemRecord back(nullptr, ITEM_KIND_MAIL, 1);
  ASSERT_EQ(Store().Read(&back, item.m_dwPosition, ITEM_IO_WHOLE), 0);
  EXPECT_EQ(back.m_dtModified, mark);
  EXPECT_FALSE(back.ChangedSinceSynchronized());

  // A change saved on the handheld, head alone and whole: dated by its
  // clock, with the zone of that clock.
  for (const int mode : {ITEM_IO_HEAD, ITEM_IO_WHOLE}) {
    SCOPED_TRACE(mode);
    back.MarkSynchronized(mark);
    ASSERT_EQ(Store().Update(&back, item.m_dwPosition, ITEM_IO_HEAD, &mark), 0);
    back.m_dwStatus ^= ITEM_STATUS_READ;
    int32_t utcOffset = 0;
    const platform::COleDateTime now = platform::LocalTimeNow(utcOffset);
    ASSERT_EQ(Store().Update(&back, item.m_dwPosition, mode), 0);
    CItemRecord changed(nullptr, ITEM_KIND_MAIL, 1);
    ASSERT_EQ(Store().Read(&changed, item.m_dwPosition, ITEM_IO_HEAD), 0);
    EXPECT_TRUE(changed.ChangedSinceSynchronized());
    EXPECT_LT(std::fabs((*changed.m_dtModified - now).GetTotalSeconds()), 2.0);
    int32_t zone = 0;
    ASSERT_TRUE(changed.ModifiedZoneOffset(zone));
    EXPECT_EQ(zone, utcOffset);
    EXPECT_TRUE(zone == -7 * 3600 || zone == -8 * 3600);
  }
  // A new record made on the handheld is a change too.
  CItemRecord made = MailWithSubject(4);
  ASSERT_EQ(Store().Append(&made, 1), 0);
  EXPECT_TRUE(made.ChangedSinceSynchronized());
  EXPECT_NE(made.m_wModifiedZone, 0);
}

TEST_F(MessageStoreTest, WholeUpdateNeedsTheStoredLength) {
  CItemRecord item = MailWithSubject(5);
  ASSERT_EQ(Store().Append(&item, 0), 0);
  item.m_strSubject = u"SSSSS";
  EXPECT_EQ(Store().Update(&item, item.m_dwPosition, ITEM_IO_WHOLE), 0);
  EXPECT_EQ(SubjectAt(item.m_dwPosition), u"SSSSS");
  item.m_strSubject = u"longer";
  EXPECT_EQ(Store().Update(&item, item.m_dwPosition, ITEM_IO_WHOLE), -5);
  EXPECT_EQ(SubjectAt(item.m_dwPosition), u"SSSSS");
  ASSERT_EQ(Store().Delete(item.m_dwPosition), 0);
  item.m_strSubject = u"SSSSS";
  EXPECT_EQ(Store().Update(&item, item.m_dwPosition, ITEM_IO_WHOLE), -6);
}

TEST_F(MessageStoreTest, CompactDropsFreeBlocksAndReversesTheRecords) {
  EXPECT_EQ(Store().Compact(0), -2);
  EXPECT_EQ(FileSize(), 334u);
  std::vector<DWORD> positions;
  for (const char16_t letter : {u'a', u'b', u'c', u'd'}) positions.push_back(Add(MailWithSubject(4, letter)));
  ASSERT_EQ(Store().Delete(positions[1]), 0);
  m_parts->Primary().Save();

  ASSERT_EQ(Store().Compact(0), 0);
  EXPECT_FALSE(std::filesystem::exists(Host("Msg.old")));
  EXPECT_EQ(FileSize(), 334u + 3 * (146 + 10));
  EXPECT_TRUE(Store().GetFreeList().empty());
  // The primary index holds the new positions in the order of the move.
  CPrimaryIndex& primary = m_parts->Primary();
  ASSERT_EQ(primary.GetCount(), 3u);
  std::u16string order;
  for (DWORD entry = 0; entry < 3; ++entry) order += SubjectAt(primary.GetEntry(entry)).substr(0, 1);
  EXPECT_EQ(order, u"dca");
  EXPECT_EQ(SubjectAt(334), u"dddd");
  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_SUBJECT).GetCount(), 3u);
  // Nothing left to compact.
  EXPECT_EQ(Store().Compact(0), -2);
  EXPECT_EQ(Store().Compact(1), 0);
}

// A reader reads whole records through a view of the file. The store file
// is never shortened in place by another writer: a compaction and a
// copy-back put a new file under the name, so the reader's view keeps the
// old file's bytes and every read stays inside them.
TEST_F(MessageStoreTest, AReaderKeepsItsFileWhenAWriterCompactsOrReplacesIt) {
  std::vector<DWORD> positions;
  for (const char16_t letter : {u'a', u'b', u'c', u'd', u'e'}) positions.push_back(Add(MailWithSubject(300, letter)));
  ASSERT_EQ(Store().Delete(positions[0]), 0);
  m_parts->Primary().Save();
  StoreParts reader(DatabaseDirectory(std::u16string(u"\\ofuser")));
  ASSERT_EQ(reader.Open(), 0);
  const auto readAll = [&] {
    std::u16string letters;
    for (size_t i = 1; i < positions.size(); ++i) {
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
      EXPECT_EQ(reader.Store().Read(&item, positions[i], ITEM_IO_WHOLE), 0);
      letters += item.m_strSubject.substr(0, 1);
    }
    return letters;
  };
  ASSERT_EQ(readAll(), u"bcde");

  // The writer compacts: a shorter file under the name.
  ASSERT_EQ(Store().Compact(0), 0);
  ASSERT_LT(FileSize(), uint64_t{positions.back()} + 300);
  EXPECT_EQ(readAll(), u"bcde");

  // A copy-back puts an empty store in its place.
  m_parts.reset();
  const std::string fresh = Host("Msg01.db") + ".zvnew";
  {
    std::vector<uint8_t> empty = Bytes("Msg01.db");
    empty.resize(334);
    std::ofstream(fresh, std::ios::binary).write(reinterpret_cast<const char*>(empty.data()), 334);
  }
  std::filesystem::remove(Host("Msg01.db"));
  std::filesystem::rename(fresh, Host("Msg01.db"));
  EXPECT_EQ(readAll(), u"bcde");
  Reopen();
}

TEST_F(MessageStoreTest, FailedCompactionPutsTheOldStoreBack) {
  const DWORD first = Add(MailWithSubject(4, u'a'));
  const DWORD damaged = Add(MailWithSubject(4, u'b'));
  Add(MailWithSubject(4, u'c'));
  ASSERT_EQ(Store().Delete(first), 0);
  // The middle record's head announces a message text its body lacks.
  m_parts.reset();
  std::vector<uint8_t> bytes = Bytes("Msg01.db");
  bytes[damaged + 5 + 10] |= ITEM_HAS_MESSAGE;
  WriteBytes("Msg01.db", bytes);
  Reopen();

  EXPECT_EQ(Store().Compact(0), -81);
  EXPECT_EQ(Bytes("Msg01.db"), bytes);
  EXPECT_FALSE(std::filesystem::exists(Host("Msg.old")));
  EXPECT_TRUE(Store().IsOpen());
  // The indexes were rebuilt from the restored store as far as the rebuild
  // goes: it stops at the damaged record, as a rebuild does.
  EXPECT_EQ(Store().GetFreeList().size(), 1u);
  EXPECT_EQ(m_parts->Primary().CountLive(), 0);
  EXPECT_EQ(Store().RebuildIndexes(0), -61);
}

TEST_F(MessageStoreTest, RebuildIndexesSkipsFreeBlocksAndGoesOnPastUnknownFrames) {
  Add(MailWithSubject(2, u'x'));
  const DWORD gone = Add(MailWithSubject(3, u'y'));
  ASSERT_EQ(Store().Delete(gone), 0);
  m_parts.reset();
  // Five bytes of a frame kind 9 between the records, then one more record.
  std::vector<uint8_t> bytes = Bytes("Msg01.db");
  const std::vector<uint8_t> stray = {9, 0, 0, 0, 0};
  bytes.insert(bytes.end(), stray.begin(), stray.end());
  WriteBytes("Msg01.db", bytes);
  Reopen();
  Add(MailWithSubject(2, u'z'));

  EXPECT_EQ(Store().RebuildIndexes(1), -51);
  EXPECT_EQ(m_parts->Primary().GetCount(), 2u);
  EXPECT_EQ(Bytes("01{00}.idx").size(), 12u);
}

// Straight after a compaction a rebuild may keep the indexes the compaction
// made, but only when they are what parsing every record gives: whatever
// happened in between, the saved files must equal those of a full rebuild
// after a fresh open.
TEST_F(MessageStoreTest, RebuildAfterCompactionSavesWhatAFullRebuildSaves) {
  const struct {
    const char* name;
    void (*change)(StoreParts&);
  } CASES[] = {
      {"nothing in between", [](StoreParts&) {}},
      {"a record replaced behind the indexes",
       [](StoreParts& parts) {
         const DWORD position = parts.Primary().GetEntry(1);
         ASSERT_EQ(parts.Store().Delete(position), 0);
         CItemRecord item = MailWithSubject(4, u'z');
         ASSERT_EQ(parts.Store().Append(&item, 0), 0);
         ASSERT_EQ(item.m_dwPosition, position);
       }},
      {"a record added behind the indexes",
       [](StoreParts& parts) {
         CItemRecord item = MailWithSubject(2, u'y');
         ASSERT_EQ(parts.Store().Append(&item, 0), 0);
       }},
      {"a sorted index emptied", [](StoreParts& parts) { ASSERT_EQ(parts.Sorted(INDEX_TYPE_SENDER).Empty(), 0); }},
      {"an entry listed twice",
       [](StoreParts& parts) {
         const ItemSortKeys* pKeys = nullptr;
         ASSERT_EQ(parts.Primary().GetSortKeys(2, pKeys), 0);
         const ItemSortKeys keys = *pKeys;
         ASSERT_EQ(parts.Sorted(INDEX_TYPE_LENGTH).InsertKeys(keys, 2), 0);
       }},
  };
  const char* const FILES[] = {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"};
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    m_parts.reset();
    for (const auto& file : std::filesystem::directory_iterator(Host(""))) std::filesystem::remove(file.path());
    Reopen();
    // Equal keys everywhere (one date, no senders, equal lengths and
    // repeated subjects), so the order of ties counts.
    std::vector<DWORD> positions;
    for (const char16_t letter : std::u16string(u"abacbd")) positions.push_back(Add(MailWithSubject(4, letter)));
    ASSERT_EQ(Store().Delete(positions[3]), 0);
    ASSERT_EQ(Store().Compact(0), 0);
    c.change(*m_parts);
    ASSERT_EQ(Store().RebuildIndexes(1), 0);
    std::vector<std::vector<uint8_t>> kept;
    for (const char* file : FILES) kept.push_back(Bytes(file));

    Reopen();
    ASSERT_EQ(Store().RebuildIndexes(1), 0);
    for (size_t i = 0; i < std::size(FILES); ++i) EXPECT_EQ(Bytes(FILES[i]), kept[i]) << FILES[i];
  }
}

struct DamageCase {
  const char* name;
  size_t cut;          // file cut to this length (0: not cut)
  size_t patchAt;      // byte offset to overwrite (0: none)
  std::vector<uint8_t> patch;
  int open;            // Open's result
  int read;            // Read of the record at 334 after an open that worked
};

TEST_F(MessageStoreTest, DamagedFilesGiveErrorCodes) {
  Add(MailWithSubject(8));  // body 154 bytes, record 334..498
  m_parts.reset();
  const std::vector<uint8_t> good = Bytes("Msg01.db");
  const DamageCase cases[] = {
      {"one byte", 1, 0, {}, -5, 0},
      {"not a header frame", 0, 0, {3}, -7, 0},
      {"short header", 100, 0, {}, -8, 0},
      {"record cut in its body", 400, 0, {}, 0, -3},
      {"record cut in its trailer", 496, 0, {}, 0, -5},
      {"frame longer than the file", 0, 335, {0xFF, 0xFF, 0xFF, 0x7F}, 0, -3},
      {"frame shorter than a head", 0, 335, {10, 0, 0, 0}, 0, -3},
      {"text count past the frame", 0, 339 + 136, {0xFF, 0xFF}, 0, -3},
      {"free frame", 0, 334, {2}, 0, -101},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    if (c.cut) bytes.resize(c.cut);
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.patchAt));
    WriteBytes("Msg01.db", bytes);
    CMessageStore store(nullptr, DatabaseDirectory(std::u16string(u"\\ofuser")), 1);
    ASSERT_EQ(store.Open(1), c.open);
    if (c.open != 0) continue;
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    EXPECT_EQ(store.Read(&item, 334, ITEM_IO_WHOLE), c.read);
    store.Close();
  }
}

TEST_F(MessageStoreTest, DesktopDirectoryKeepsItsFilesOnTheDesktop) {
  CMessageStore store(nullptr, DatabaseDirectory(std::string("C:\\Temp\\user\\\\")), 1);
  std::filesystem::create_directories(platform::MachineFileRoot(platform::Machine::Desktop) + "/Temp/user");
  ASSERT_EQ(store.Open(1), 0);
  EXPECT_EQ(std::filesystem::file_size(platform::MachineFileRoot(platform::Machine::Desktop) + "/Temp/user/Msg01.db"),
            334u);
}

}  // namespace

// Damage that a salvage finds and what it keeps: each row damages a store of
// four mails (subjects "aaaaaaaa", "bbbbbbbbb", a deleted one and
// "cccccccccc"; records at 334, 498, 664 (free) and 832, the file 1000 bytes
// long), then salvages it.
TEST_F(MessageStoreTest, SalvageKeepsEveryReadableRecordAndNamesTheDamage) {
  Add(MailWithSubject(8, u'a'));
  Add(MailWithSubject(9, u'b'));
  const DWORD deleted = Add(MailWithSubject(10, u'x'));
  Add(MailWithSubject(10, u'c'));
  ASSERT_EQ(Store().Delete(deleted), 0);
  m_parts.reset();
  const std::vector<uint8_t> good = Bytes("Msg01.db");
  ASSERT_EQ(good.size(), 1000u);
  struct Case {
    const char* name;
    size_t cut;  // 0: not cut
    size_t patchAt;
    std::vector<uint8_t> patch;
    std::vector<StoreDamage> damage;
    std::u16string kept;  // first letters of the subjects kept, in file order
  } cases[] = {
      {"sound", 0, 0, {}, {}, u"abc"},
      {"a record frame's length", 0, 499, {0xAA, 0xAA, 0xAA, 0xAA}, {{498, 166}}, u"ac"},
      {"a record's kind", 0, 498, {9}, {{498, 166}}, u"ac"},
      {"a text count past the frame", 0, 334 + 5 + 136, {0xFF, 0xFF}, {{334, 164}}, u"bc"},
      {"a free block's trailer", 0, 827, {7}, {{664, 168}}, u"abc"},
      {"the header frame", 0, 0, {3}, {{0, 334}}, u"abc"},
      {"cut in the last record", 900, 0, {}, {{832, 68}}, u"ab"},
      {"cut in half", 502, 0, {}, {{498, 4}}, u"a"},
  };
  const DatabaseDirectory directory(std::u16string(u"\\ofuser"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    if (c.cut) bytes.resize(c.cut);
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.patchAt));
    WriteBytes("Msg01.db", bytes);
    std::vector<StoreDamage> damage;
    // Looking changes nothing, and names where the records it would keep
    // lie.
    std::vector<uint64_t> positions, expected;
    for (const char16_t first : c.kept) expected.push_back(first == u'a' ? 334 : first == u'b' ? 498 : 832);
    ASSERT_EQ(CMessageStore::Salvage(directory, 1, false, damage, &positions), static_cast<int>(c.damage.size()));
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(Bytes("Msg01.db"), bytes);
    ASSERT_EQ(CMessageStore::Salvage(directory, 1, true, damage), static_cast<int>(c.damage.size()));
    ASSERT_EQ(damage.size(), c.damage.size());
    for (size_t i = 0; i < damage.size(); ++i) {
      EXPECT_EQ(damage[i].offset, c.damage[i].offset) << i;
      EXPECT_EQ(damage[i].length, c.damage[i].length) << i;
    }
    if (c.damage.empty()) {
      EXPECT_EQ(Bytes("Msg01.db"), bytes);
    }
    // The salvaged store opens, rebuilds cleanly and holds the records kept.
    std::filesystem::remove(Host("01{00}.idx"));
    Reopen();
    ASSERT_EQ(Store().RebuildIndexes(1), 0);
    std::u16string kept;
    for (DWORD entry = 0; entry < m_parts->Primary().GetCount(); ++entry) {
      kept += SubjectAt(m_parts->Primary().GetEntry(entry)).substr(0, 1);
    }
    EXPECT_EQ(kept, c.kept);
    std::vector<StoreDamage> again;
    EXPECT_EQ(CMessageStore::Salvage(directory, 1, false, again), 0);
    m_parts.reset();
  }
}
