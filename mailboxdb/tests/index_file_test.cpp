#include "mailboxdb/index_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "database_machine.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/primary_index.h"
#include "mailboxdb/query_cursor.h"
#include "mailboxdb/sorted_index.h"
#include "platform/text.h"
#include "store_parts.h"

namespace {

using platform::COleDateTime;
using platform::DWORD;

class IndexFileTest : public DatabaseMachineTest {
 protected:
  void SetUp() override {
    DatabaseMachineTest::SetUp();
    Reopen();
  }
  void TearDown() override {
    m_parts.reset();
    DatabaseMachineTest::TearDown();
  }
  void Reopen() {
    m_parts.reset();
    m_parts = std::make_unique<StoreParts>(DatabaseDirectory(std::u16string(u"\\ofuser")));
    ASSERT_EQ(m_parts->Open(), 0);
  }

  DWORD AddMail(std::u16string subject, std::u16string sender = u"", double day = 45000.0) {
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 0, COleDateTime(day));
    item.m_strSubject = std::move(subject);
    item.m_strSenderName = std::move(sender);
    EXPECT_EQ(m_parts->Store().Append(&item, 1), 0);
    return m_parts->Primary().GetCount() - 1;
  }

  // The subjects in the order of a sorted index, read through its entries.
  std::vector<std::u16string> Walk(int type) {
    std::vector<std::u16string> subjects;
    CSortedIndex& index = m_parts->Sorted(type);
    for (int position = 0; position < static_cast<int>(index.GetCount());) {
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
      const int result = index.LoadEntryItem(position, &item, ITEM_IO_WHOLE);
      if (result == -11) continue;
      EXPECT_EQ(result, 0);
      subjects.push_back(item.m_strSubject);
      ++position;
    }
    return subjects;
  }

  std::unique_ptr<StoreParts> m_parts;
};

TEST_F(IndexFileTest, NewIndexFilesHoldACountOfZero) {
  for (const char* name : {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx"})
    EXPECT_EQ(Bytes(name), (std::vector<uint8_t>{0, 0, 0, 0})) << name;
  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_KEY_DATE).GetFlags(), 0u);
  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_KEY_DATE).EnsureLoaded(), -2);
}

TEST_F(IndexFileTest, SortedIndexesOrderByTheirKeysAndKeepInsertionOrderForEqualKeys) {
  AddMail(u"beta", u"Zed", 45003.5);
  AddMail(u"Alpha", u"amy", 45001.0);
  AddMail(u"ALPHA", u"Bob", 45002.0);
  AddMail(u"gamma-long", u"carl", 45001.0 + 0.4 / 86400.0);  // same second as 45001.0
  AddMail(u"alpha", u"", 45000.0);

  EXPECT_EQ(Walk(INDEX_TYPE_SUBJECT),
            (std::vector<std::u16string>{u"Alpha", u"ALPHA", u"alpha", u"beta", u"gamma-long"}));
  EXPECT_EQ(Walk(INDEX_TYPE_SENDER),
            (std::vector<std::u16string>{u"alpha", u"Alpha", u"ALPHA", u"gamma-long", u"beta"}));
  EXPECT_EQ(Walk(INDEX_TYPE_KEY_DATE),
            (std::vector<std::u16string>{u"alpha", u"Alpha", u"gamma-long", u"ALPHA", u"beta"}));
  // Lengths 154, 156, 156, 168 and 148: subject and sender both count.
  EXPECT_EQ(Walk(INDEX_TYPE_LENGTH),
            (std::vector<std::u16string>{u"alpha", u"beta", u"Alpha", u"ALPHA", u"gamma-long"}));

  // The order survives a save and a load.
  m_parts->Close();
  Reopen();
  EXPECT_EQ(Walk(INDEX_TYPE_SUBJECT),
            (std::vector<std::u16string>{u"Alpha", u"ALPHA", u"alpha", u"beta", u"gamma-long"}));
  AddMail(u"ALPHA");
  EXPECT_EQ(Walk(INDEX_TYPE_SUBJECT)[3], u"ALPHA");
}

// Subjects and senders that differ only in case are equal keys in every
// script, also outside the basic plane, so they stay in insertion order
// between the texts around them.
TEST_F(IndexFileTest, TextsThatDifferOnlyInCaseAreEqualKeysInEveryScript) {
  const struct {
    const char* script;
    const char16_t* first;
    const char16_t* second;
  } kPairs[] = {
      {"Greek, final sigma", u"\u039F\u03B4\u03CC\u03C2", u"\u03BF\u0394\u038C\u03A3"},
      {"Cyrillic", u"\u041F\u0440\u0438\u0432\u0435\u0442 \u0451\u0491", u"\u043F\u0420\u0418\u0412\u0415\u0422 \u0401\u0490"},
      {"Armenian", u"\u0532\u0561\u0580\u0587", u"\u0562\u0531\u0550\u0587"},
      {"Cherokee", u"\u13A3\u13CF\u13F4", u"\uAB73\uAB9F\u13FC"},
      {"Georgian", u"\u10D0\u10D1", u"\u1C90\u1C91"},
      {"Deseret", u"\U00010400\U00010401 x", u"\U00010428\U00010429 X"},
      {"Latin signs", u"\u212A\u212B", u"k\u00E5"},
  };
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.script);
    m_parts->Close();
    for (const char* name : {"01{00}.idx", "01{01}.idx", "01{02}.idx", "01{03}.idx", "01{04}.idx", "Msg01.db"})
      std::filesystem::remove(Host(name));
    Reopen();
    // "~" sorts after every letter of these scripts' keys; "!" before them.
    AddMail(std::u16string(pair.second) + u"~", std::u16string(pair.second) + u"~");
    AddMail(pair.first, pair.first);
    AddMail(u"!", u"!");
    AddMail(pair.second, pair.second);
    const std::vector<std::u16string> expected = {u"!", pair.first, pair.second, std::u16string(pair.second) + u"~"};
    EXPECT_EQ(Walk(INDEX_TYPE_SUBJECT), expected);
    EXPECT_EQ(Walk(INDEX_TYPE_SENDER), expected);
  }
}

TEST_F(IndexFileTest, DeletedEntriesBecomeTombstonesAndWalksDropThem) {
  AddMail(u"a");
  const DWORD b = AddMail(u"b");
  AddMail(u"c");
  CPrimaryIndex& primary = m_parts->Primary();
  const DWORD position = primary.GetEntry(b);
  ASSERT_EQ(primary.DeleteEntry(b), 0);
  EXPECT_EQ(primary.GetEntry(b), position | INDEX_TOMBSTONE);
  EXPECT_EQ(primary.IsTombstone(b), -101);
  EXPECT_EQ(primary.DeleteEntry(b), 0);
  EXPECT_EQ(primary.DeleteEntry(9), -1);
  EXPECT_EQ(primary.CountLive(), 2);
  CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
  EXPECT_EQ(primary.ReadItemAt(b, &item, ITEM_IO_WHOLE), -101);

  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_SENDER).GetCount(), 3u);
  EXPECT_EQ(Walk(INDEX_TYPE_SENDER), (std::vector<std::u16string>{u"a", u"c"}));
  m_parts->Close();
  EXPECT_EQ(U32(Bytes("01{02}.idx"), 0), 2u);
  EXPECT_EQ(U32(Bytes("01{01}.idx"), 0), 3u);
  EXPECT_EQ(U32(Bytes("01{00}.idx"), 0), 3u);
}

TEST_F(IndexFileTest, ReplacingAnItemTombstonesItsOldEntry) {
  const DWORD entry = AddMail(u"short");
  CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
  ASSERT_EQ(m_parts->Primary().ReadItemAt(entry, &item, ITEM_IO_WHOLE), 0);
  const DWORD oldPosition = item.m_dwPosition;
  item.m_strSubject = u"a longer subject";
  DWORD newEntry = 0;
  ASSERT_EQ(m_parts->Primary().ReplaceItem(&item, entry, ITEM_IO_WHOLE, 1, 1, &newEntry), 0);
  EXPECT_EQ(newEntry, 1u);
  EXPECT_EQ(m_parts->Primary().GetEntry(0), oldPosition | INDEX_TOMBSTONE);
  EXPECT_EQ(m_parts->Primary().GetEntry(1), item.m_dwPosition);
  EXPECT_EQ(Walk(INDEX_TYPE_SUBJECT), (std::vector<std::u16string>{u"a longer subject"}));

  // Head alone, without rewrite: in place, the indexes untouched.
  item.m_dwStatus |= ITEM_STATUS_READ;
  ASSERT_EQ(m_parts->Primary().ReplaceItem(&item, newEntry, ITEM_IO_HEAD, 0, 1), 0);
  EXPECT_EQ(m_parts->Primary().GetCount(), 2u);
  CItemRecord back(nullptr, ITEM_KIND_MAIL, 1);
  ASSERT_EQ(m_parts->Primary().ReadItemAt(newEntry, &back, ITEM_IO_WHOLE), 0);
  EXPECT_EQ(back.m_dwStatus & ITEM_STATUS_READ, ITEM_STATUS_READ);
  EXPECT_EQ(back.m_strSubject, u"a longer subject");
}

// The four sorted lists as entry numbers.
std::vector<std::vector<DWORD>> SortedLists(StoreParts& parts) {
  std::vector<std::vector<DWORD>> lists;
  for (int type = INDEX_TYPE_KEY_DATE; type <= INDEX_TYPE_LENGTH; ++type) {
    std::vector<DWORD>& list = lists.emplace_back();
    for (DWORD i = 0; i < parts.Sorted(type).GetCount(); ++i) list.push_back(parts.Sorted(type).GetAt(static_cast<int>(i)));
  }
  return lists;
}

TEST_F(IndexFileTest, RebuildAndCompactionPlaceEntriesAsOneInsertionEachWould) {
  // Equal keys of every kind, case-only differences and long common
  // prefixes; texts with a surrogate pair come in a second round.
  const struct {
    const char16_t* subject;
    const char16_t* sender;
    double day;
  } ITEMS[] = {
      {u"Subject of item 7", u"Ann", 45001.0},  {u"subject OF item 7", u"ann", 45000.5},
      {u"Subject of item 10", u"Bob", 45001.0}, {u"b", u"Ann", 45002.0},
      {u"B", u"bob", 45000.5},                  {u"a", u"Zed", 45001.0 + 0.3 / 86400},
      {u"Subject of item 7x", u"", 45003.0},    {u"", u"bob", 45000.0},
  };
  for (const auto& item : ITEMS) AddMail(item.subject, item.sender, item.day);
  ASSERT_EQ(m_parts->Primary().DeleteEntry(2), 0);
  AddMail(u"after the delete", u"Ann", 45001.0);
  const auto inserted = SortedLists(*m_parts);

  // The rebuild meets the records in file order, the delete's block reused.
  ASSERT_EQ(m_parts->Store().RebuildIndexes(0), 0);
  const auto rebuilt = SortedLists(*m_parts);
  // The same as inserting each entry in turn.
  const auto insertOneByOne = [&] {
    for (int type = INDEX_TYPE_KEY_DATE; type <= INDEX_TYPE_LENGTH; ++type) {
      ASSERT_EQ(m_parts->Sorted(type).Empty(), 0);
      for (DWORD entry = 0; entry < m_parts->Primary().GetCount(); ++entry) {
        CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
        ASSERT_EQ(m_parts->Primary().ReadItemAt(entry, &item, ITEM_IO_WHOLE), 0);
        ASSERT_EQ(m_parts->Sorted(type).Insert(&item, entry), 0);
      }
    }
  };
  insertOneByOne();
  EXPECT_EQ(SortedLists(*m_parts), rebuilt);
  // Appends in file order give the same entries, tombstone aside.
  EXPECT_EQ(rebuilt[INDEX_TYPE_SUBJECT - INDEX_TYPE_KEY_DATE].size(), 8u);
  EXPECT_EQ(inserted[INDEX_TYPE_SUBJECT - INDEX_TYPE_KEY_DATE].size(), 9u);

  AddMail(u"a\U0001F600", u"\U0001F600 smile", 45000.5);
  AddMail(u"A", u"ANN", 45000.5);
  ASSERT_EQ(m_parts->Store().RebuildIndexes(0), 0);
  const auto withSurrogates = SortedLists(*m_parts);
  insertOneByOne();
  EXPECT_EQ(SortedLists(*m_parts), withSurrogates);

  ASSERT_EQ(m_parts->Store().Compact(1), 0);
  const auto compacted = SortedLists(*m_parts);
  insertOneByOne();
  EXPECT_EQ(SortedLists(*m_parts), compacted);
  EXPECT_NE(compacted, withSurrogates);  // the records moved in reverse order
}

// Appended entries wait in the sorted indexes and are placed together: into
// an empty list by a sort, into a long one by a merge. Either gives the lists
// that placing each entry as it comes gives, tombstones where they were.
TEST_F(IndexFileTest, WaitingEntriesArePlacedAsOneInsertionEachWould) {
  std::filesystem::create_directories(Host("../oneByOne"));
  StoreParts oneByOne(DatabaseDirectory(std::u16string(u"\\oneByOne")));
  ASSERT_EQ(oneByOne.Open(), 0);
  static const char16_t* const SUBJECTS[] = {u"b", u"B", u"a", u"Subject of item 1", u"subject of ITEM 1",
                                             u"Subject of item 10", u"Subject of item 1x", u""};
  static const char16_t* const SENDERS[] = {u"Ann", u"ann", u"Bob", u""};
  std::mt19937 random(3);
  const auto add = [&](int count) {
    for (int i = 0; i < count; ++i) {
      CItemRecord item(nullptr, ITEM_KIND_MAIL, 0, COleDateTime(45000.0 + 0.5 * (random() % 3)));
      // Notes key by their date: absent (orders first) or before 1899.
      if (const auto pick = random() % 6; pick < 2) {
        item.m_dwKind = ITEM_KIND_NOTE;
        item.m_dtStart = pick == 0 ? ItemDate() : ItemDate(COleDateTime(-1.25));
      }
      item.m_strSubject = SUBJECTS[random() % 8];
      item.m_strSenderName = SENDERS[random() % 4];
      CItemRecord copy = item;
      ASSERT_EQ(m_parts->Store().Append(&item, 1), 0);
      ASSERT_EQ(oneByOne.Store().Append(&copy, 1), 0);
      SortedLists(oneByOne);  // reading a list places what waits in it
    }
  };
  const auto remove = [&](DWORD from, DWORD step) {
    for (DWORD entry = from; entry < m_parts->Primary().GetCount(); entry += step) {
      ASSERT_EQ(m_parts->Primary().DeleteEntry(entry), 0);
      ASSERT_EQ(oneByOne.Primary().DeleteEntry(entry), 0);
    }
  };
  add(20);  // into empty lists
  EXPECT_EQ(SortedLists(*m_parts), SortedLists(oneByOne));
  remove(0, 3);
  add(30);  // merged into lists with tombstones at their start and inside
  EXPECT_EQ(SortedLists(*m_parts), SortedLists(oneByOne));
  remove(0, 1);
  add(6);  // merged into lists of tombstones alone
  const auto lists = SortedLists(*m_parts);
  EXPECT_EQ(lists, SortedLists(oneByOne));
  EXPECT_EQ(lists[0].size(), 56u);
  // What waits is placed before it is saved.
  add(40);
  m_parts->Close();
  oneByOne.Close();
  for (int type = INDEX_TYPE_KEY_DATE; type <= INDEX_TYPE_LENGTH; ++type) {
    const std::string name = platform::Utf16ToUtf8(IndexFileName(1, type));
    EXPECT_EQ(Bytes(name), Bytes("../oneByOne/" + name)) << name;
  }
}

// Entries appended after an open wait among entries whose keys are not
// known yet: placing them reads those records, so it happens before the
// store closes, and a reopened database lists every entry in key order.
TEST_F(IndexFileTest, WaitingEntriesArePlacedBeforeTheStoreCloses) {
  for (int i = 0; i < 40; ++i) AddMail(std::u16string(1, static_cast<char16_t>(u'a' + (i * 7) % 26)));
  Reopen();
  AddMail(u"m");
  AddMail(u"B");
  m_parts->Close();
  Reopen();
  const std::vector<std::u16string> subjects = Walk(INDEX_TYPE_SUBJECT);
  ASSERT_EQ(subjects.size(), 42u);
  for (size_t i = 1; i < subjects.size(); ++i)
    EXPECT_LE(platform::CompareNoCase(subjects[i - 1], subjects[i]), 0) << i;
  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_KEY_DATE).GetCount(), 42u);
}

TEST_F(IndexFileTest, HeadRewriteThatMovesTheKeyDateMovesItsKeyDateEntry) {
  for (const double day : {45001.0, 45002.0, 45003.0}) {
    CItemRecord item(nullptr, ITEM_KIND_APPOINTMENT, 0, COleDateTime(45000.0));
    item.m_dtStart = COleDateTime(day);
    item.m_dtEnd = COleDateTime(day + 0.1);
    item.m_strSubject = day == 45001.0 ? u"first" : (day == 45002.0 ? u"second" : u"third");
    ASSERT_EQ(m_parts->Store().Append(&item, 1), 0);
  }
  CPrimaryIndex& primary = m_parts->Primary();
  CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
  // A status change keeps the key date: the lists stay as they are.
  ASSERT_EQ(primary.ReadItemAt(0, &item, ITEM_IO_HEAD), 0);
  item.m_dwStatus |= ITEM_STATUS_READ;
  ASSERT_EQ(primary.ReplaceItem(&item, 0, ITEM_IO_HEAD, 0, 1), 0);
  EXPECT_EQ(Walk(INDEX_TYPE_KEY_DATE), (std::vector<std::u16string>{u"first", u"second", u"third"}));

  // A new start moves the entry to its new key's place, after equal keys.
  item.m_dtStart = COleDateTime(45003.0);
  item.m_dtEnd = COleDateTime(45003.1);
  ASSERT_EQ(primary.ReplaceItem(&item, 0, ITEM_IO_HEAD, 0, 1), 0);
  EXPECT_EQ(primary.GetCount(), 3u);
  EXPECT_EQ(Walk(INDEX_TYPE_KEY_DATE), (std::vector<std::u16string>{u"second", u"third", u"first"}));
  EXPECT_EQ(Walk(INDEX_TYPE_SUBJECT), (std::vector<std::u16string>{u"first", u"second", u"third"}));

  // A window query finds it at its new date, and the order is saved.
  ItemFilter filter(m_parts.get());
  filter.m_dwFlags |= FILTER_DATE | FILTER_DATE_START;
  filter.m_dwDateSelector = FILTER_DATE_KEY;
  filter.m_dtWindowStart = COleDateTime(45002.5);
  QueryCursor cursor(INDEX_TYPE_KEY_DATE);
  CItemRecord found(nullptr, ITEM_KIND_MAIL, 1);
  ASSERT_EQ(m_parts->Sorted(INDEX_TYPE_KEY_DATE).FindFirst(cursor, filter, &found), 0);
  EXPECT_EQ(found.m_strSubject, u"third");
  ASSERT_EQ(m_parts->Sorted(INDEX_TYPE_KEY_DATE).FindNext(cursor, filter, &found), 0);
  EXPECT_EQ(found.m_strSubject, u"first");
  Reopen();
  EXPECT_EQ(Walk(INDEX_TYPE_KEY_DATE), (std::vector<std::u16string>{u"second", u"third", u"first"}));
}

TEST_F(IndexFileTest, InsertionEndsWhenOnlyTombstonesLieBetweenTheBounds) {
  AddMail(u"a");
  std::vector<DWORD> middle;
  for (int i = 0; i < 6; ++i) middle.push_back(AddMail(u"m"));
  AddMail(u"z");
  for (const DWORD entry : middle) ASSERT_EQ(m_parts->Primary().DeleteEntry(entry), 0);
  AddMail(u"q");
  AddMail(u"b");
  EXPECT_EQ(Walk(INDEX_TYPE_SUBJECT), (std::vector<std::u16string>{u"a", u"b", u"q", u"z"}));
}

TEST_F(IndexFileTest, IndexFileThatPromisesMoreThanItHoldsIsRefused) {
  m_parts->Close();
  m_parts.reset();
  WriteBytes("01{00}.idx", {3, 0, 0, 0, 0x4E, 1, 0, 0});
  WriteBytes("01{01}.idx", {0xFF, 0xFF, 0xFF, 0xFF});
  CPrimaryIndex primary(nullptr, DatabaseDirectory(std::u16string(u"\\ofuser")), 1);
  EXPECT_EQ(primary.Load(), -4);
  EXPECT_EQ(primary.GetCount(), 0u);
  CSortedIndex subject(nullptr, INDEX_TYPE_SUBJECT, DatabaseDirectory(std::u16string(u"\\ofuser")), 1);
  EXPECT_EQ(subject.OpenForUse(1), -4);
}

}  // namespace

namespace {

// The block list against a plain vector, through splits and emptied blocks.
TEST(SortedEntryListTest, MatchesAPlainListThroughInsertsAndRemovals) {
  SortedEntryList list;
  std::vector<uint32_t> plain;
  std::mt19937 random(99);
  for (uint32_t i = 0; i < 6000; ++i) {
    const size_t at = random() % (plain.size() + 1);
    list.Insert(at, i);
    plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), i);
    if (i % 3 == 0) {
      const size_t gone = random() % plain.size();
      list.Erase(gone);
      plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(gone));
    }
  }
  ASSERT_EQ(list.Size(), plain.size());
  EXPECT_EQ(list.ToVector(), plain);
  for (size_t i = 0; i < plain.size(); i += 97) ASSERT_EQ(list.At(i), plain[i]) << i;
  while (list.Size() > 0) list.Erase(list.Size() / 2);
  list.Insert(0, 7);
  EXPECT_EQ(list.At(0), 7u);
  list.Assign(plain);
  EXPECT_EQ(list.At(plain.size() - 1), plain.back());
}

}  // namespace
