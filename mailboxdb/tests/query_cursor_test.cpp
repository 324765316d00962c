#include "mailboxdb/query_cursor.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "database_machine.h"
#include "mailboxdb/item_filter.h"
#include "store_parts.h"

namespace {

using platform::COleDateTime;
using platform::DWORD;

class QueryCursorTest : public DatabaseMachineTest {
 protected:
  void SetUp() override {
    DatabaseMachineTest::SetUp();
    m_parts = std::make_unique<StoreParts>(DatabaseDirectory(std::u16string(u"\\ofuser")));
    ASSERT_EQ(m_parts->Open(), 0);
    // Key dates out of order; "read" mail carries status 0x10.
    Add(ITEM_KIND_MAIL, u"m3", 45003.0, ITEM_STATUS_READ);
    Add(ITEM_KIND_TASK, u"t1", 45001.0, 0);
    Add(ITEM_KIND_MAIL, u"m2", 45002.0, 0);
    Add(ITEM_KIND_MAIL, u"m4", 45004.0, 0);
    Add(ITEM_KIND_MAIL, u"m0", 45000.0, ITEM_STATUS_DELETED_ON_HANDHELD);
  }
  void TearDown() override {
    m_parts.reset();
    DatabaseMachineTest::TearDown();
  }

  void Add(DWORD kind, std::u16string subject, double key, DWORD status) {
    CItemRecord item(nullptr, kind, 0, COleDateTime(key));
    item.m_strSubject = std::move(subject);
    item.m_dwStatus = status;
    if (kind == ITEM_KIND_TASK) item.m_dtTask = COleDateTime(key);
    if (kind == ITEM_KIND_APPOINTMENT) item.m_dtStart = COleDateTime(key);
    ASSERT_EQ(m_parts->Store().Append(&item, 1), 0);
  }

  // Every subject a query finds, in order.
  std::vector<std::u16string> Query(ItemFilter& filter, int type = INDEX_TYPE_KEY_DATE) {
    std::vector<std::u16string> found;
    CSortedIndex& index = m_parts->Sorted(type);
    QueryCursor cursor(type);
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    EXPECT_EQ(index.FindFirst(cursor, filter, &item), 0);
    while (cursor.m_bFound) {
      found.push_back(item.m_strSubject);
      EXPECT_EQ(index.FindNext(cursor, filter, &item), 0);
    }
    EXPECT_FALSE(cursor.HasNode());
    EXPECT_EQ(index.FindNext(cursor, filter, &item), -4);
    return found;
  }

  std::unique_ptr<StoreParts> m_parts;
};

TEST_F(QueryCursorTest, QueryWalksTheIndexInKeyOrderThroughTheFilter) {
  ItemFilter all(m_parts.get());
  EXPECT_EQ(Query(all), (std::vector<std::u16string>{u"t1", u"m2", u"m3", u"m4"}));

  ItemFilter unreadMail(m_parts.get());
  unreadMail.m_dwFlags |= FILTER_KIND | FILTER_STATUS;
  unreadMail.m_dwKindCase = FILTER_KIND_MAIL;
  unreadMail.m_dwStatusCase = 8;
  EXPECT_EQ(Query(unreadMail), (std::vector<std::u16string>{u"m2", u"m4"}));

  ItemFilter none(m_parts.get());
  none.m_dwFlags |= FILTER_KIND;
  none.m_dwKindCase = FILTER_KIND_NOTES;
  EXPECT_TRUE(Query(none).empty());
}

TEST_F(QueryCursorTest, CursorPositionAndEntryNameTheFoundItem) {
  ItemFilter filter(m_parts.get());
  CSortedIndex& index = m_parts->Sorted(INDEX_TYPE_KEY_DATE);
  QueryCursor cursor(INDEX_TYPE_KEY_DATE);
  cursor.m_nReadMode = ITEM_IO_HEAD;
  ASSERT_EQ(index.FindFirst(cursor, filter), 0);
  ASSERT_EQ(cursor.m_bFound, 1);
  EXPECT_EQ(cursor.m_nReadMode, ITEM_IO_WHOLE);
  EXPECT_EQ(cursor.m_nPosition, 1);  // m0 at 0 is hidden
  EXPECT_EQ(cursor.m_dwEntry, 1u);   // t1 was added second
  CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
  int position = cursor.m_nPosition;
  ASSERT_EQ(index.LoadEntryItem(position, &item, ITEM_IO_WHOLE), 0);
  EXPECT_EQ(item.m_strSubject, u"t1");

  // Forwards to m3, then back to t1.
  ASSERT_EQ(index.FindNext(cursor, filter, &item), 0);
  ASSERT_EQ(index.FindNext(cursor, filter, &item), 0);
  EXPECT_EQ(item.m_strSubject, u"m3");
  ASSERT_EQ(index.FindPrevious(cursor, filter, &item), 0);
  ASSERT_EQ(index.FindPrevious(cursor, filter, &item), 0);
  EXPECT_EQ(item.m_strSubject, u"t1");
  ASSERT_EQ(index.FindPrevious(cursor, filter, &item), 0);
  EXPECT_EQ(cursor.m_bFound, 0);

  QueryCursor wrongType(INDEX_TYPE_SUBJECT);
  EXPECT_EQ(index.FindFirst(wrongType, filter), -1);
}

TEST_F(QueryCursorTest, EntriesWhoseItemsAreGoneAreDroppedOnTheWay) {
  // m2 (entry 2) and m4 (entry 3) deleted behind the index's back.
  CPrimaryIndex& primary = m_parts->Primary();
  ASSERT_EQ(primary.DeleteEntry(2), 0);
  ASSERT_EQ(m_parts->Store().Delete(primary.GetEntry(3)), 0);
  ItemFilter filter(m_parts.get());
  EXPECT_EQ(Query(filter, INDEX_TYPE_SUBJECT), (std::vector<std::u16string>{u"m3", u"t1"}));
  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_SUBJECT).GetCount(), 3u);

  // When the last entries are the ones dropped, the query says so.
  ItemFilter noTasks(m_parts.get());
  noTasks.m_dwFlags |= FILTER_KIND;
  noTasks.m_dwKindCase = FILTER_KIND_MAIL;
  QueryCursor cursor(INDEX_TYPE_KEY_DATE);
  CSortedIndex& keyDate = m_parts->Sorted(INDEX_TYPE_KEY_DATE);
  ASSERT_EQ(keyDate.FindFirst(cursor, noTasks), 0);
  EXPECT_EQ(keyDate.FindNext(cursor, noTasks), -31);
  EXPECT_EQ(cursor.m_bFound, 0);
  EXPECT_EQ(keyDate.GetCount(), 3u);
}

TEST_F(QueryCursorTest, KeyDateWindowFindsWhatAWalkOfEveryEntryFinds) {
  // Equal keys around the edges: three at 45002 (one 0.2 s later, the same
  // second), one just before that second; a deleted item at 45001.
  Add(ITEM_KIND_MAIL, u"e1", 45002.0, 0);
  Add(ITEM_KIND_MAIL, u"e2", 45002.0 + 0.2 / 86400, 0);
  Add(ITEM_KIND_MAIL, u"before", 45002.0 - 1.0 / 86400, 0);
  Add(ITEM_KIND_MAIL, u"gone", 45001.0, 0);
  ASSERT_EQ(m_parts->Primary().DeleteEntry(m_parts->Primary().GetCount() - 1), 0);

  // Every visible item with its key date, in index order, from a filter
  // that does not bound the key date.
  std::vector<std::pair<std::u16string, double>> all;
  {
    ItemFilter filter(m_parts.get());
    CSortedIndex& index = m_parts->Sorted(INDEX_TYPE_KEY_DATE);
    QueryCursor cursor(INDEX_TYPE_KEY_DATE);
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    ASSERT_EQ(index.FindFirst(cursor, filter, &item), 0);
    while (cursor.m_bFound) {
      all.emplace_back(item.m_strSubject, item.m_dtKey->m_dt);
      index.FindNext(cursor, filter, &item);
    }
  }
  ASSERT_EQ(all.size(), 7u);

  const struct {
    const char* name;
    std::optional<double> start;
    std::optional<double> end;
  } CASES[] = {
      {"one second with equal keys", 45002.0, 45002.0},
      {"from the second before", 45002.0 - 1.0 / 86400, 45002.0 + 0.1 / 86400},
      {"before every item", 44000.0, 44999.0},
      {"after every item", 46000.0, 47000.0},
      {"end before start", 45003.5, 45003.2},
      {"from the deleted item's key on", 45001.0, std::nullopt},
      {"up to a key", std::nullopt, 45002.0},
      {"no bounds", std::nullopt, std::nullopt},
      {"between items", 45001.5, 45003.5},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    ItemFilter filter(m_parts.get());
    filter.m_dwFlags |= FILTER_DATE | FILTER_DATE_START | FILTER_DATE_END;
    filter.m_dwDateSelector = FILTER_DATE_KEY;
    if (c.start) filter.m_dtWindowStart = COleDateTime(*c.start);
    if (c.end) filter.m_dtWindowEnd = COleDateTime(*c.end);
    std::vector<std::u16string> expected;
    for (const auto& [subject, key] : all)
      if ((!c.start || key >= *c.start) && (!c.end || key <= *c.end)) expected.push_back(subject);
    EXPECT_EQ(Query(filter), expected);

    // Backwards from the last found item stays inside the window too.
    if (expected.size() < 2) continue;
    CSortedIndex& index = m_parts->Sorted(INDEX_TYPE_KEY_DATE);
    QueryCursor cursor(INDEX_TYPE_KEY_DATE);
    CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
    ASSERT_EQ(index.FindFirst(cursor, filter, &item), 0);
    QueryCursor last;
    while (cursor.m_bFound) {
      last = cursor;
      index.FindNext(cursor, filter, &item);
    }
    cursor = last;
    std::vector<std::u16string> backwards;
    do {
      ASSERT_EQ(index.FindPrevious(cursor, filter, &item), 0);
      if (cursor.m_bFound) backwards.push_back(item.m_strSubject);
    } while (cursor.m_bFound);
    EXPECT_EQ(backwards, std::vector<std::u16string>(expected.rbegin() + 1, expected.rend()));
  }
}

// Queries pass over items by the kind, status and box type the index keeps
// for them; a rewritten, deleted or replaced record must never be judged by
// what it held before.
TEST_F(QueryCursorTest, HeadChangesAreSeenByTheNextQuery) {
  CPrimaryIndex& primary = m_parts->Primary();
  ItemFilter unreadMail(m_parts.get());
  unreadMail.m_dwFlags |= FILTER_KIND | FILTER_STATUS;
  unreadMail.m_dwKindCase = FILTER_KIND_MAIL;
  unreadMail.m_dwStatusCase = 8;
  ASSERT_EQ(Query(unreadMail), (std::vector<std::u16string>{u"m2", u"m4"}));

  // m2 (entry 2) read: a head rewritten in place.
  CItemRecord item(nullptr, ITEM_KIND_MAIL, 1);
  ASSERT_EQ(primary.ReadItemAt(2, &item, ITEM_IO_HEAD), 0);
  item.m_dwStatus |= ITEM_STATUS_READ;
  ASSERT_EQ(primary.ReplaceItem(&item, 2, ITEM_IO_HEAD, 0, 0), 0);
  EXPECT_EQ(Query(unreadMail), (std::vector<std::u16string>{u"m4"}));

  // m3 (entry 0) unread again through a whole write of the store.
  ASSERT_EQ(primary.ReadItemAt(0, &item, ITEM_IO_WHOLE), 0);
  item.m_dwStatus &= ~ITEM_STATUS_READ;
  ASSERT_EQ(m_parts->Store().Update(&item, primary.GetEntry(0), ITEM_IO_WHOLE), 0);
  EXPECT_EQ(Query(unreadMail), (std::vector<std::u16string>{u"m3", u"m4"}));
  EXPECT_EQ(Query(unreadMail, INDEX_TYPE_SUBJECT), (std::vector<std::u16string>{u"m3", u"m4"}));

  // m4 (entry 3) is deleted on the handheld; m3 is deleted.
  ASSERT_EQ(primary.ReadItemAt(3, &item, ITEM_IO_HEAD), 0);
  item.m_dwStatus |= ITEM_STATUS_DELETED_ON_HANDHELD;
  ASSERT_EQ(primary.ReplaceItem(&item, 3, ITEM_IO_HEAD, 0, 0), 0);
  ASSERT_EQ(primary.DeleteEntry(0), 0);
  EXPECT_TRUE(Query(unreadMail).empty());

  // The task t1 (entry 1) stored anew as unread mail: a new entry.
  ASSERT_EQ(primary.ReadItemAt(1, &item, ITEM_IO_WHOLE), 0);
  item.m_dwKind = ITEM_KIND_MAIL;
  ASSERT_EQ(primary.ReplaceItem(&item, 1, ITEM_IO_WHOLE, 1, 0), 0);
  EXPECT_EQ(Query(unreadMail), (std::vector<std::u16string>{u"t1"}));
}

// Each filter finds the same items whether the index already knows the
// fields of the items (added in this session, or learnt by an earlier walk)
// or has to read every record (just opened).
TEST_F(QueryCursorTest, KnownHeadFieldsPassTheItemsThatReadingPasses) {
  Add(ITEM_KIND_APPOINTMENT, u"a1", 45005.0, ITEM_STATUS_ACCEPTED);
  Add(ITEM_KIND_MAIL, u"gone", 45006.0, ITEM_STATUS_DELETED | ITEM_STATUS_READ);
  {
    CItemRecord received(nullptr, ITEM_KIND_MAIL, 0, COleDateTime(45007.0));
    received.m_strSubject = u"r1";
    received.m_dwBoxType = ITEM_BOX_RECEIVED;
    ASSERT_EQ(m_parts->Store().Append(&received, 1), 0);
  }
  // Filters are made for each pass: they refer to the open parts.
  using Setup = void (*)(ItemFilter&);
  const Setup none = [](ItemFilter&) {};
  const struct {
    const char* name;
    DWORD flags;
    Setup setup;
    std::vector<std::u16string> expected;  // in key date order
  } CASES[] = {
      {"hidden items shown", 0, none, {u"m0", u"t1", u"m2", u"m3", u"m4", u"a1", u"gone", u"r1"}},
      {"not mail", FILTER_HIDE_DELETED_ON_HANDHELD | FILTER_KIND,
       [](ItemFilter& f) { f.m_dwKindCase = FILTER_KIND_NOT_MAIL; }, {u"t1", u"a1"}},
      {"accepted or not received", FILTER_STATUS, [](ItemFilter& f) { f.m_dwStatusCase = 1; },
       {u"m0", u"m2", u"m3", u"m4", u"a1", u"gone"}},
      {"unread", FILTER_HIDE_DELETED_ON_HANDHELD | FILTER_STATUS, [](ItemFilter& f) { f.m_dwStatusCase = 8; },
       {u"t1", u"m2", u"m4", u"a1", u"r1"}},
      {"deleted", FILTER_DELETED, [](ItemFilter& f) { f.m_dwDeletedValue = 1; }, {u"gone"}},
      {"not deleted", FILTER_DELETED | FILTER_HIDE_DELETED_ON_HANDHELD, none,
       {u"t1", u"m2", u"m3", u"m4", u"a1", u"r1"}},
      {"received box", FILTER_BOX_TYPE, [](ItemFilter& f) { f.m_dwBoxType = ITEM_BOX_RECEIVED; }, {u"r1"}},
      {"mail not sent", FILTER_BOX_TYPE | FILTER_KIND,
       [](ItemFilter& f) {
         f.m_dwBoxType = FILTER_BOX_NOT_SENT;
         f.m_dwKindCase = FILTER_KIND_MAIL;
       },
       {u"r1"}},
  };
  const auto runAll = [&](const char* pass) {
    for (const auto& c : CASES) {
      SCOPED_TRACE(std::string(pass) + ": " + c.name);
      ItemFilter f(m_parts.get());
      f.m_dwFlags = c.flags;
      c.setup(f);
      EXPECT_EQ(Query(f), c.expected);
    }
  };
  runAll("known from adding");
  m_parts.reset();
  m_parts = std::make_unique<StoreParts>(DatabaseDirectory(std::u16string(u"\\ofuser")));
  ASSERT_EQ(m_parts->Open(), 0);
  ASSERT_EQ(m_parts->Primary().KnownSortKeys(0), nullptr);
  runAll("read from records");
  ASSERT_NE(m_parts->Primary().KnownSortKeys(0), nullptr);
  runAll("learnt by reading");
}

TEST_F(QueryCursorTest, EmptyIndexGivesItsCode) {
  ASSERT_EQ(m_parts->Sorted(INDEX_TYPE_LENGTH).Empty(), 0);
  ItemFilter filter(m_parts.get());
  QueryCursor cursor(INDEX_TYPE_LENGTH);
  EXPECT_EQ(m_parts->Sorted(INDEX_TYPE_LENGTH).FindFirst(cursor, filter), -2);
  EXPECT_EQ(cursor.m_bFound, 0);
  EXPECT_FALSE(cursor.HasNode());
}

}  // namespace
