#include "mailboxdb/mailbox_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "database_machine.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/query_cursor.h"
#include "mailboxdb/sorted_index.h"
#include "mailboxdb/today_index.h"
#include "mailboxdb/user_store.h"
#include "pdafoundation/date_functions.h"
#include "platform/text.h"

using platform::COleDateTime;

namespace {

class MailboxDatabaseTest : public DatabaseMachineTest {
 protected:
  // Stores an item and returns its primary entry number.
  platform::DWORD Add(CMailboxDatabase& db, CItemRecord& item) {
    EXPECT_EQ(db.GetMessageStore()->Append(&item, 1), 0);
    return db.GetPrimaryIndex()->GetCount() - 1;
  }

  std::set<std::string> FileNames(const std::string& hostDir) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(hostDir))
      names.insert(entry.path().filename().string());
    return names;
  }
};

TEST_F(MailboxDatabaseTest, EmptyDirectoryOpensToTheFileSetByteForByte) {
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser\\new")), 0);  // the folder is made on the way
    EXPECT_EQ(db.GetDirectory().GetText(), u"\\ofuser\\new\\");
    EXPECT_EQ(db.Close(), 0);
  }
  const std::string dir = m_root + "/ofuser/new";
  EXPECT_EQ(FileNames(dir), (std::set<std::string>{"Msg01.db", "User01.db", "01{00}.idx", "01{01}.idx",
                                                   "01{02}.idx", "01{03}.idx", "01{04}.idx"}));

  // The message store: header frame {7, 324}, the header, the frame again.
  std::vector<uint8_t> expectedStore(334, 0);
  for (size_t frame : {0u, 329u}) {
    expectedStore[frame] = 7;
    expectedStore[frame + 1] = 324 & 0xFF;
    expectedStore[frame + 2] = 324 >> 8;
  }
  expectedStore[5] = 8;
  expectedStore[9] = 17;
  expectedStore[13] = 1;
  expectedStore[14] = 1;
  EXPECT_EQ(Bytes("new/Msg01.db"), expectedStore);

  // The user store: the settings frame around a new record's image, which
  // notes the order the (empty) text indexes are in and the new mailbox's
  // generation (random, never 0, at image offset 72).
  const std::vector<uint8_t> written = Bytes("new/User01.db");
  ASSERT_EQ(written.size(), 4442u);
  uint64_t generation = 0;
  std::memcpy(&generation, written.data() + 5 + 72, sizeof generation);
  EXPECT_NE(generation, 0u);
  std::vector<uint8_t> expectedUser(4442, 0);
  CDeviceUserRecord fresh;
  fresh.m_dwTextIndexOrder = platform::CaseDataVersion();
  fresh.m_qwGeneration = generation;
  ASSERT_EQ(fresh.Pack(std::span<uint8_t>(expectedUser.data() + 5, CDeviceUserRecord::IMAGE_LENGTH)), 0);
  for (size_t frame : {0u, 4437u}) {
    expectedUser[frame] = 6;
    expectedUser[frame + 1] = 4432 & 0xFF;
    expectedUser[frame + 2] = 4432 >> 8;
  }
  EXPECT_EQ(written, expectedUser);

  for (const char* index : {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"})
    EXPECT_EQ(Bytes(std::string("new/") + index), std::vector<uint8_t>(4, 0)) << index;
}

TEST_F(MailboxDatabaseTest, DesktopDirectoryAndTheEngineBuildsTrashType) {
  CMailboxDatabase db;
  db.SetDesktopBuild(true);
  EXPECT_EQ(db.Open(std::string()), 1);
  ASSERT_EQ(db.Open(std::string("C:\\Temp\\dana\\ofuser")), 0);
  EXPECT_EQ(db.GetDirectory().GetMachine(), platform::Machine::Desktop);
  ASSERT_EQ(db.GetUserStore()->CreateDefaultFolders(), 0);
  CFolderRecord* trash = nullptr;
  ASSERT_EQ(db.GetUserStore()->FindFolder(u"ZV3", trash), 0);
  ASSERT_NE(trash, nullptr);
  EXPECT_EQ(trash->m_dwType, FOLDER_TYPE_TRASH_DESKTOP);
  db.Close();
  const std::string host = platform::MachineFileRoot(platform::Machine::Desktop) + "/Temp/dana/ofuser";
  EXPECT_EQ(FileNames(host).count("User01.db"), 1u);
  EXPECT_EQ(std::filesystem::file_size(host + "/Msg01.db"), 334u);
}

TEST_F(MailboxDatabaseTest, DamagedStoreFailsTheOpen) {
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
  }
  std::vector<uint8_t> user = Bytes("User01.db");
  user[0] = 1;
  WriteBytes("User01.db", user);
  {
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(u"\\ofuser")), 1);
    EXPECT_EQ(db.GetOpenCount(), 1);
  }
  // Closing after the failed open leaves the damaged file as it was.
  EXPECT_EQ(Bytes("User01.db"), user);
}

// What a caller needs to heal a file set it was given (the engine, with the
// handheld's files): which file stopped the open, whether each index file is
// whole, whether the settings file reads. None of the looks writes a byte.
TEST_F(MailboxDatabaseTest, AnOpenNamesTheFileThatStoppedItAndEachFileCanBeLookedAtAlone) {
  const DatabaseDirectory folder{std::u16string_view(u"\\ofuser")};
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
    for (int i = 0; i < 3; ++i) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1);
      item.m_strSubject = u"mail";
      Add(db, item);
    }
    EXPECT_TRUE(db.GetFailedFileName().empty());
  }
  const std::vector<uint8_t> index = Bytes("01{02}.idx");
  ASSERT_EQ(index.size(), 16u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool whole;
    uint32_t counted;
    uint64_t found;
  };
  std::vector<uint8_t> over = index, under = index;
  over[0] = 4;
  under[0] = 2;
  const Case cases[] = {
      {"whole", index, true, 3, 3},
      {"cut at an entry's end", {index.begin(), index.end() - 4}, false, 3, 2},
      {"cut inside an entry", {index.begin(), index.end() - 1}, false, 3, 2},
      {"cut inside its count", {index.begin(), index.begin() + 2}, false, 0, 0},
      {"empty", {}, false, 0, 0},
      {"a count over its entries", over, false, 4, 3},
      {"a count under its entries", under, false, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("01{02}.idx", c.bytes);
    const IndexFileCheck check = CheckIndexFile(folder, 1, INDEX_TYPE_SENDER);
    EXPECT_TRUE(check.exists);
    EXPECT_TRUE(check.opened);
    EXPECT_EQ(check.whole, c.whole);
    EXPECT_EQ(check.counted, c.counted);
    EXPECT_EQ(check.found, c.found);
    EXPECT_EQ(check.entries.size(), c.found);
    EXPECT_EQ(Bytes("01{02}.idx"), c.bytes);
    if (c.counted > c.found || c.bytes.size() < 4) {
      CMailboxDatabase db;
      EXPECT_EQ(db.Open(std::u16string(u"\\ofuser")), 1);
      EXPECT_EQ(db.GetFailedFileName(), u"01{02}.idx");
    }
  }
  WriteBytes("01{02}.idx", index);
  EXPECT_FALSE(CheckIndexFile(folder, 1, INDEX_TYPE_LENGTH + 1).exists);

  // The settings file: it reads, it is cut inside its settings, it is not there.
  const std::vector<uint8_t> user = Bytes("User01.db");
  EXPECT_EQ(CUserStore::CheckFile(folder), 0);
  CDeviceUserRecord settings;
  settings.m_qwGeneration = 0;
  EXPECT_EQ(CUserStore::CheckFile(folder, 1, &settings), 0);
  EXPECT_NE(settings.m_qwGeneration, 0u) << "the settings the file holds";
  const std::vector<uint8_t> cut(user.begin(), user.begin() + 2000);
  WriteBytes("User01.db", cut);
  EXPECT_EQ(CUserStore::CheckFile(folder), -8);
  EXPECT_EQ(Bytes("User01.db"), cut);
  {
    CMailboxDatabase db;
    EXPECT_EQ(db.Open(std::u16string(u"\\ofuser")), 1);
    EXPECT_EQ(db.GetFailedFileName(), u"User01.db");
  }
  EXPECT_EQ(Bytes("User01.db"), cut);
  std::filesystem::remove(Host("User01.db"));
  EXPECT_EQ(CUserStore::CheckFile(folder), 1);
  EXPECT_FALSE(std::filesystem::exists(Host("User01.db")));
}

TEST_F(MailboxDatabaseTest, QueriesRunOnTheIndexOfTheirType) {
  CMailboxDatabase db;
  ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
  const COleDateTime now(2026, 3, 2, 10, 0, 0);
  const char16_t* subjects[] = {u"beta", u"alpha", u"gamma"};
  for (int i = 0; i < 3; ++i) {
    CItemRecord item(db.GetSettings(), ITEM_KIND_NOTE, 1, now);
    item.m_dtStart = COleDateTime(2026, 3, 1 + i, 9, 0, 0);  // key dates ascend in insertion order
    item.m_strSubject = subjects[i];
    Add(db, item);
  }
  ItemFilter filter(&db);
  for (int type : {0, 1, 7}) {
    SCOPED_TRACE(type);
    QueryCursor cursor;
    ASSERT_EQ(db.FindFirst(cursor, filter, type), 0);
    EXPECT_EQ(cursor.m_nIndexType, INDEX_TYPE_KEY_DATE);
    ASSERT_TRUE(cursor.m_bFound);
    EXPECT_EQ(cursor.m_dwEntry, 0u);
  }

  // The subject index, walked forwards and back.
  QueryCursor cursor;
  ASSERT_EQ(db.FindFirst(cursor, filter, INDEX_TYPE_SUBJECT), 0);
  EXPECT_EQ(cursor.m_dwEntry, 1u);  // "alpha"
  CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1, now);
  ASSERT_EQ(db.ReadNextInIndex(cursor, filter, item), 0);
  EXPECT_EQ(item.m_strSubject, u"beta");
  ASSERT_EQ(db.ReadNextInIndex(cursor, filter, item), 0);
  EXPECT_EQ(item.m_strSubject, u"gamma");
  ASSERT_EQ(db.ReadNextInIndex(cursor, filter, item, true), 0);
  EXPECT_EQ(item.m_strSubject, u"beta");
  ASSERT_EQ(db.FindNext(cursor, filter), 0);
  ASSERT_TRUE(cursor.m_bFound);
  EXPECT_EQ(db.ReadNextInIndex(cursor, filter, item), 1);  // past the last one

  QueryCursor unset;
  EXPECT_EQ(db.FindNext(unset, filter), 1);
  EXPECT_EQ(unset.m_nIndexType, 0);
  unset.m_nIndexType = 9;
  EXPECT_EQ(db.FindNext(unset, filter), 1);
  EXPECT_EQ(unset.m_nIndexType, 0);
}

// Items added after an open go into the sorted indexes when the database
// closes, among entries whose records are read for their keys then: the
// next open lists every item in order.
TEST_F(MailboxDatabaseTest, ItemsAddedAfterAnOpenAreInTheIndexesOfTheNextOpen) {
  const COleDateTime now(2026, 3, 2, 10, 0, 0);
  const auto addNotes = [&](std::initializer_list<const char16_t*> subjects) {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
    for (const char16_t* subject : subjects) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_NOTE, 1, now);
      item.m_strSubject = subject;
      Add(db, item);
    }
  };
  addNotes({u"delta", u"beta", u"foxtrot", u"alpha"});
  addNotes({u"echo", u"charlie"});
  CMailboxDatabase db;
  ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
  ItemFilter filter(&db);
  QueryCursor cursor;
  ASSERT_EQ(db.FindFirst(cursor, filter, INDEX_TYPE_SUBJECT), 0);
  std::vector<std::u16string> subjects;
  while (cursor.m_bFound) {
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1, now);
    ASSERT_EQ(db.GetPrimaryIndex()->ReadItemAt(cursor.m_dwEntry, &item, ITEM_IO_WHOLE), 0);
    subjects.push_back(item.m_strSubject);
    ASSERT_EQ(db.FindNext(cursor, filter), 0);
  }
  EXPECT_EQ(subjects, (std::vector<std::u16string>{u"alpha", u"beta", u"charlie", u"delta", u"echo", u"foxtrot"}));
}

// The settings file comes back younger than the store (made anew when it
// went missing or could not be read) or older (put back from a copy), while
// records made on the handheld wait in the store under their local ids: an
// open starts the counter of new ids past every id the store holds, so the
// next new item never takes the id of a record that waits. A counter already
// past them, or a store with no local id (a groupware id, a deleted record,
// an id of another form) is left alone, and a reader's open changes
// nothing.
TEST_F(MailboxDatabaseTest, AnOpenStartsTheCounterOfNewIdsPastEveryIdTheStoreHolds) {
  const COleDateTime now(2026, 3, 2, 10, 0, 0);
  const std::string user = m_root + "/ofuser/User01.db";
  struct Case {
    const char* what;
    std::vector<std::u16string> ids;  // of the records stored, the last one deleted when `deleteLast`
    bool deleteLast;
    platform::DWORD counter;   // the settings' counter before the open (missing: the file goes)
    bool missing;
    platform::DWORD expected;  // after it
  };
  const Case cases[] = {
      {"made anew", {u"ZV.2FC: 1 :0", u"ZV.2FC: 1 :3"}, false, 0, true, 4},
      {"put back from a copy", {u"ZV.2FC: 1 :7", u"ZV.2FC: 1 :2"}, false, 5, false, 8},
      {"already past", {u"ZV.2FC: 1 :7"}, false, 9, false, 9},
      {"no local id", {u"GW.7.1000042", u"ZV.2FC: 1 :12x", u"ZV.2FC:1:12"}, false, 1, false, 1},
      {"the highest deleted", {u"ZV.2FC: 1 :4", u"ZV.2FC: 1 :20"}, true, 0, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(m_root + "/ofuser");
    {
      CMailboxDatabase db;
      ASSERT_EQ(db.Open(std::u16string(u"\ofuser")), 0);
      for (const std::u16string& id : c.ids) {
        CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 1, now);
        item.m_strItemId = id;
        const platform::DWORD entry = Add(db, item);
        if (c.deleteLast && &id == &c.ids.back()) {
          ASSERT_EQ(db.GetPrimaryIndex()->DeleteEntry(entry), 0);
        }
      }
      db.GetSettings()->m_dwNewItemCounter = c.counter;
      db.GetSettings()->m_bChanged = true;
    }
    if (c.missing) {
      ASSERT_TRUE(std::filesystem::remove(user));
    }
    {
      // A reader's open leaves the file as it is.
      CMailboxDatabase reader;
      reader.SetReadOnly(true);
      if (!c.missing) {
        ASSERT_EQ(reader.Open(std::u16string(u"\ofuser")), 0);
        EXPECT_EQ(reader.GetSettings()->m_dwNewItemCounter, c.counter);
      }
    }
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\ofuser")), 0);
    EXPECT_EQ(db.GetSettings()->m_dwNewItemCounter, c.expected);
    EXPECT_EQ(db.NewLocalItemId(), LocalItemId(1, c.expected));
    db.Close();
    // On the disk for the next open, counted on by the id just handed out.
    CMailboxDatabase again;
    again.SetReadOnly(true);
    ASSERT_EQ(again.Open(std::u16string(u"\ofuser")), 0);
    EXPECT_EQ(again.GetSettings()->m_dwNewItemCounter, c.expected + 1);
  }
}

// A database whose sender and subject indexes were sorted by an earlier
// comparison (upper-casing that knew only a few scripts, so Armenian small
// letters sorted after every capital) opens with both indexes in the present
// order; the settings then note the order, and a further open changes
// nothing.
TEST_F(MailboxDatabaseTest, TextIndexesSortedByEarlierCaseDataAreSortedAgain) {
  const COleDateTime now(2026, 3, 2, 10, 0, 0);
  // Entries 0 to 3; the present order is 0 1 2 3 for both texts.
  const char16_t* texts[] = {u"\u0561\u0562", u"\u0532", u"\u0563x", u"\u0563X"};
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
    for (const char16_t* text : texts) {
      CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 0, now);
      item.m_strSubject = text;
      item.m_strSenderName = text;
      Add(db, item);
    }
  }
  const auto entries = [this](const std::string& file) {
    const std::vector<uint8_t> bytes = Bytes(file);
    std::vector<uint32_t> values;
    for (size_t at = 4; at + 4 <= bytes.size(); at += 4) values.push_back(U32(bytes, at));
    return values;
  };
  ASSERT_EQ(entries("01{01}.idx"), (std::vector<uint32_t>{0, 1, 2, 3}));
  // What the earlier build wrote: the capital first, and a note of no order.
  const std::vector<uint8_t> earlier = {4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  WriteBytes("01{01}.idx", earlier);
  WriteBytes("01{02}.idx", earlier);
  std::vector<uint8_t> user = Bytes("User01.db");
  constexpr size_t kOrder = 5 + 52;  // frame, then the image's order field
  ASSERT_EQ(U32(user, kOrder), platform::CaseDataVersion());
  std::fill(user.begin() + kOrder, user.begin() + kOrder + 4, 0);
  WriteBytes("User01.db", user);

  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
    // Already on disk, before any close.
    EXPECT_EQ(entries("01{01}.idx"), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(entries("01{02}.idx"), (std::vector<uint32_t>{0, 1, 2, 3}));
    ItemFilter filter(&db);
    for (int type : {INDEX_TYPE_SUBJECT, INDEX_TYPE_SENDER}) {
      SCOPED_TRACE(type);
      QueryCursor cursor;
      ASSERT_EQ(db.FindFirst(cursor, filter, type), 0);
      std::vector<platform::DWORD> walked;
      while (cursor.m_bFound) {
        walked.push_back(cursor.m_dwEntry);
        ASSERT_EQ(db.FindNext(cursor, filter), 0);
      }
      EXPECT_EQ(walked, (std::vector<platform::DWORD>{0, 1, 2, 3}));
    }
    // A new item goes after the equal text of entry 0 ("\u0531\u0532" is "\u0561\u0562" in capitals).
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 0, now);
    item.m_strSubject = u"\u0531\u0532";
    Add(db, item);
  }
  EXPECT_EQ(entries("01{01}.idx"), (std::vector<uint32_t>{0, 4, 1, 2, 3}));
  EXPECT_EQ(U32(Bytes("User01.db"), kOrder), platform::CaseDataVersion());
}

// The Today index of a small database, checked against records worked out
// by hand for 2 March 2026, 10:00.
TEST_F(MailboxDatabaseTest, TodayIndexHoldsTheHandComputedSummaries) {
  CMailboxDatabase db;
  ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
  const COleDateTime now(2026, 3, 2, 10, 0, 0);
  const COleDateTime made(2026, 2, 20, 8, 0, 0);

  struct Item {
    const char* what;
    platform::DWORD kind;
    platform::DWORD box;
    platform::DWORD status;
    COleDateTime start;
  } const items[] = {
      {"appointment tomorrow at 00:00: counted", ITEM_KIND_APPOINTMENT, 3, 0, COleDateTime(2026, 3, 3, 0, 0, 0)},
      {"appointment at 11:00: the first counted", ITEM_KIND_APPOINTMENT, 3, 0, COleDateTime(2026, 3, 2, 11, 0, 0)},
      {"appointment at 09:00: already begun", ITEM_KIND_APPOINTMENT, 3, 0, COleDateTime(2026, 3, 2, 9, 0, 0)},
      {"accepted appointment at 14:00: counted", ITEM_KIND_APPOINTMENT, 1, 0x800, COleDateTime(2026, 3, 2, 14, 0, 0)},
      {"appointment deleted on the handheld", ITEM_KIND_APPOINTMENT, 3, 0x400, COleDateTime(2026, 3, 2, 12, 0, 0)},
      {"deleted appointment", ITEM_KIND_APPOINTMENT, 3, 0x200, COleDateTime(2026, 3, 2, 12, 0, 0)},
      {"sent appointment", ITEM_KIND_APPOINTMENT, 2, 0x800, COleDateTime(2026, 3, 2, 12, 0, 0)},
      {"appointment the day after", ITEM_KIND_APPOINTMENT, 3, 0, COleDateTime(2026, 3, 3, 9, 0, 0)},
      {"active task of today", ITEM_KIND_TASK, 3, 0, COleDateTime(2026, 3, 2, 0, 0, 0)},
      {"completed task of today", ITEM_KIND_TASK, 3, 0x2000, COleDateTime(2026, 3, 2, 0, 0, 0)},
      {"task of yesterday", ITEM_KIND_TASK, 3, 0, COleDateTime(2026, 3, 1, 0, 0, 0)},
      {"task of tomorrow", ITEM_KIND_TASK, 3, 0, COleDateTime(2026, 3, 3, 0, 0, 0)},
      {"note of this morning", ITEM_KIND_NOTE, 3, 0, COleDateTime(2026, 3, 2, 8, 0, 0)},
      {"note of tomorrow", ITEM_KIND_NOTE, 3, 0, COleDateTime(2026, 3, 3, 0, 0, 0)},
      {"unread received mail", ITEM_KIND_MAIL, 1, 0, made},
      {"read received mail", ITEM_KIND_MAIL, 1, 0x10, made},
      {"unread sent mail", ITEM_KIND_MAIL, 2, 0, made},
  };
  for (const Item& spec : items) {
    CItemRecord item(db.GetSettings(), spec.kind, 0, made);
    item.m_dwBoxType = spec.box;
    item.m_dwStatus = spec.status;
    item.m_strSubject = platform::Utf8ToUtf16(spec.what);
    if (spec.kind != ITEM_KIND_MAIL) item.m_dtStart = spec.start;
    if (spec.kind == ITEM_KIND_APPOINTMENT) item.m_dtEnd = COleDateTime(spec.start.m_dt + 1.0 / 24);
    if (spec.kind == ITEM_KIND_TASK) item.m_dtTask = spec.start;
    Add(db, item);
  }

  ASSERT_EQ(db.BuildTodayIndex(1, 1, 1, 1, now), 0);
  const std::vector<uint8_t> bytes = Bytes("Idx01.db");
  ASSERT_EQ(bytes.size(), 4 * TODAY_RECORD_LENGTH);

  CTodayIndexFile file(db.GetTodayIndexPath());
  ASSERT_EQ(db.ReadTodayEntries(file, 0), 0);
  ASSERT_EQ(file.GetEntries().size(), 4u);
  struct Expected {
    platform::WORD kind;
    std::u16string line;
    COleDateTime date;
  } const expected[] = {
      {TODAY_KIND_MAIL, u"1 Unread message", made},
      {TODAY_KIND_APPOINTMENTS,
       u"3 Appointments (" + PdaFormatTime(COleDateTime(2026, 3, 2, 11, 0, 0), 0) + u")",
       COleDateTime(2026, 3, 2, 11, 0, 0)},
      {TODAY_KIND_TASKS, u"1 Active task", COleDateTime(2026, 3, 2, 0, 0, 0)},
      {TODAY_KIND_NOTES, u"1 Current note", COleDateTime(2026, 3, 2, 8, 0, 0)},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TodayEntry& entry = file.GetEntries()[i];
    EXPECT_EQ(entry.m_wKind, expected[i].kind);
    EXPECT_EQ(entry.m_strLines[0], expected[i].line);
    EXPECT_TRUE(entry.m_strLines[1].empty());
    EXPECT_TRUE(entry.m_strLines[2].empty());
    EXPECT_DOUBLE_EQ(entry.m_date.m_dt, expected[i].date.m_dt);
  }

  // Only the kinds asked for; the reader keeps one kind.
  ASSERT_EQ(db.BuildTodayIndex(0, 1, 0, 0, now), 0);
  EXPECT_EQ(Bytes("Idx01.db").size(), TODAY_RECORD_LENGTH);
  ASSERT_EQ(db.ReadTodayEntries(file, TODAY_KIND_MAIL), 0);
  EXPECT_TRUE(file.GetEntries().empty());
}

TEST_F(MailboxDatabaseTest, TodayIndexOfAnEmptyDatabaseIsAnEmptyFile) {
  CMailboxDatabase db;
  ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
  CTodayIndexFile file(db.GetTodayIndexPath());
  EXPECT_EQ(db.ReadTodayEntries(file, 0), 1);  // not built yet
  ASSERT_EQ(db.BuildTodayIndex(1, 1, 1, 1), 0);
  EXPECT_TRUE(Bytes("Idx01.db").empty());
  EXPECT_EQ(db.ReadTodayEntries(file, 0), 0);
  EXPECT_TRUE(file.GetEntries().empty());
}

TEST_F(MailboxDatabaseTest, AlarmListIsRebuiltFromTheAppointmentsAndStored) {
  const COleDateTime now(2026, 3, 2, 10, 0, 0);
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
    EXPECT_EQ(db.GetUserStore()->RebuildAlarmList(now), -1);
    const struct {
      platform::DWORD kind;
      int alarmHour;
    } items[] = {{ITEM_KIND_APPOINTMENT, 15}, {ITEM_KIND_TASK, 11}, {ITEM_KIND_APPOINTMENT, 9},
                 {ITEM_KIND_APPOINTMENT, 12}, {ITEM_KIND_APPOINTMENT, 13}};
    for (const auto& spec : items) {
      CItemRecord item(db.GetSettings(), spec.kind, 1, now);
      item.m_dtTask = COleDateTime(2026, 3, 2, spec.alarmHour, 0, 0);
      Add(db, item);
    }
    ASSERT_EQ(db.GetPrimaryIndex()->DeleteEntry(4), 0);
    ASSERT_EQ(db.GetUserStore()->RebuildAlarmList(now), 0);
    ASSERT_EQ(db.GetUserStore()->WriteAlarmList(), 0);
  }
  CMailboxDatabase db;
  ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
  ASSERT_EQ(db.GetUserStore()->ReadAlarmList(), 0);
  const AlarmList* alarms = db.GetUserStore()->GetAlarmList();
  ASSERT_EQ(alarms->Count(), 2);  // 12:00 (entry 3), 15:00 (entry 0)
  EXPECT_EQ(alarms->GetAt(0).m_dwEntry, 3u);
  EXPECT_EQ(alarms->GetAt(1).m_dwEntry, 0u);
  EXPECT_EQ(alarms->GetAt(1).m_dtAlarm.GetHour(), 15);
}

}  // namespace

TEST_F(MailboxDatabaseTest, ReadOnlyDatabaseCreatesAndWritesNothingButTheTodayIndex) {
  {
    CMailboxDatabase reader;
    reader.SetReadOnly(true);
    EXPECT_EQ(reader.Open(std::u16string(u"\\ofuser")), 1);  // nothing there yet
    reader.Close();
    EXPECT_TRUE(FileNames(Host("")).empty());
  }
  {
    CMailboxDatabase db;
    ASSERT_EQ(db.Open(std::u16string(u"\\ofuser")), 0);
    CItemRecord item(db.GetSettings(), ITEM_KIND_MAIL, 0);
    item.m_dwBoxType = 1;
    Add(db, item);
    db.Close();
  }
  const std::set<std::string> names = FileNames(Host(""));
  std::map<std::string, std::vector<uint8_t>> before;
  for (const std::string& name : names) before[name] = Bytes(name);

  CMailboxDatabase reader;
  reader.SetReadOnly(true);
  ASSERT_EQ(reader.Open(std::u16string(u"\\ofuser")), 0);
  ASSERT_EQ(reader.BuildTodayIndex(1, 1, 1, 1), 0);
  reader.Close();
  std::set<std::string> after = FileNames(Host(""));
  EXPECT_EQ(after.erase("Idx01.db"), 1u);
  EXPECT_EQ(after, names);
  for (const std::string& name : names) EXPECT_EQ(Bytes(name), before[name]) << name;
}
