// The calendar views' layout rules as tables of appointments: time to y,
// cutting to a day and splitting per day, overlap groups and columns, hour
// labels, the agenda's rule, and the month grid's cells and marks.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mailboxdb/item_record.h"
#include "pdaclient/calendar_layout.h"
#include "pdaclient/month_cells.h"
#include "pdafoundation/date_functions.h"
#include "platform/text.h"

using platform::COleDateTime;

namespace {

// 10 March 2024 is a Sunday: the week of the tables runs to Saturday 16 March.
COleDateTime At(int day, int hour, int minute = 0, int second = 0, int month = 3, int year = 2024) {
  // Dates default to March 2024 with zero seconds. Day 13 is the Wednesday that most tables use.
  return COleDateTime(year, month, day, hour, minute, second);
}
const COleDateTime kSunday = At(10, 0);
// The day ClipToDay cuts to. kSunday is the first of the seven days that SplitIntoDays spreads
// over.
const COleDateTime kWednesday = At(13, 0);

// Dates are compared as formatted text, so a failure prints a readable date and a zero date, used
// for "no end", reads as "none".
std::string Text(const COleDateTime& date) {
  if (date.m_dt == 0.0) return "none";
  return platform::Utf16ToUtf8(PdaFormatDate(date, 35) + u" " + PdaFormatTime(date, 1));
}

// Every y in the table equals hour * row + minute * row / 60 with integer truncation, with seconds
// dropped. Examples: 12:45 at row 34 is 408 + 25 = 433, and 23:59 is 782 + 33 = 815.
TEST(CalendarLayoutTest, TimeToYAndBlockHeights) {
  struct Case {
    COleDateTime time;
    int row;
    int y;
  } times[] = {
      {At(13, 8, 0), 34, 272},     {At(13, 8, 30), 34, 289},  {At(13, 12, 45), 34, 433},
      {At(13, 0, 0), 34, 0},       {At(13, 23, 59, 59), 34, 815},  // the grid's last pixel
      {At(13, 23, 59, 0), 34, 815},  {At(13, 8, 30), 17, 144},  {At(13, 23, 59, 59), 17, 407},
      {At(13, 9, 0, 59), 34, 306},   // seconds do not count
  };
  for (const Case& c : times) EXPECT_EQ(TimeToY(c.time, c.row), c.y) << Text(c.time) << " row " << c.row;

  struct Block {
    COleDateTime start, end;
    int top, bottom;
  } blocks[] = {
      {At(13, 9), At(13, 9, 5), 306, 306 + 17 + 1},  // at least half a row high
      {At(13, 9), At(13, 10), 306, 341},
      {At(13, 22), At(13, 23, 59, 59), 748, 816},
      {At(13, 9), COleDateTime(0.0), 306, 324},      // no end: half a row
  };
  for (const Block& b : blocks) {
    CalendarPiece piece;
    piece.start = b.start;
    piece.end = b.end;
    int top = 0, bottom = 0;
    BlockExtent(piece, 34, top, bottom);
    EXPECT_EQ(top, b.top) << Text(b.start);
    EXPECT_EQ(bottom, b.bottom) << Text(b.start);
  }
}

// The piece is the item's overlap with Wednesday from 00:00 to 23:59:59. An item ending exactly at
// the day's midnight, or starting at the next midnight, gives no piece. An item without an end
// shows only on its start's day, and an item without a start never shows.
TEST(CalendarLayoutTest, ClipToDayCutsAppointmentsToTheirDay) {
  const ItemDate none;
  struct Case {
    const char* what;
    ItemDate start, end;
    bool shown;
    COleDateTime from, to;
  } cases[] = {
      {"within the day", At(13, 9), At(13, 10), true, At(13, 9), At(13, 10)},
      {"from the evening before", At(12, 20), At(13, 2), true, At(13, 0), At(13, 2)},
      {"ending at the day's midnight", At(12, 20), At(13, 0), false, {}, {}},
      {"ending one minute into the day", At(12, 20), At(13, 0, 1), true, At(13, 0), At(13, 0, 1)},
      {"past midnight", At(13, 22), At(14, 1), true, At(13, 22), At(13, 23, 59, 59)},
      {"over the whole day", At(12, 9), At(15, 9), true, At(13, 0), At(13, 23, 59, 59)},
      {"from the next midnight", At(14, 0), At(14, 1), false, {}, {}},
      {"without an end", At(13, 9), none, true, At(13, 9), COleDateTime(0.0)},
      {"without an end, begun earlier", At(12, 9), none, false, {}, {}},
      {"without a start", none, At(13, 10), false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalendarPiece piece;
    ASSERT_EQ(ClipToDay(c.start, c.end, kWednesday, piece), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(Text(piece.start), Text(c.from));
    EXPECT_EQ(Text(piece.end), Text(c.to));
  }
}

// Day indexes count from kSunday, 0 to 6. Pieces outside the seven days are dropped, and an item
// ending at midnight gives nothing for the day that begins there. Example: Monday 9:00 to
// Wednesday 10:00 gives days 1, 2 and 3, with the middle day whole.
TEST(CalendarLayoutTest, SplitIntoDaysMakesOnePiecePerDayOfTheWeek) {
  struct Piece {
    int day;
    COleDateTime from, to;
  };
  const ItemDate none;
  struct Case {
    const char* what;
    ItemDate start, end;
    std::vector<Piece> pieces;
  } cases[] = {
      {"Saturday morning", At(16, 9), At(16, 10), {{6, At(16, 9), At(16, 10)}}},
      {"Friday night into next week",
       At(15, 22),
       At(17, 2),
       {{5, At(15, 22), At(15, 23, 59, 59)}, {6, At(16, 0), At(16, 23, 59, 59)}}},
      {"last Saturday to this Sunday's midnight", At(9, 22), At(10, 0), {}},
      {"Monday to Wednesday",
       At(11, 9),
       At(13, 10),
       {{1, At(11, 9), At(11, 23, 59, 59)}, {2, At(12, 0), At(12, 23, 59, 59)}, {3, At(13, 0), At(13, 10)}}},
      {"Monday afternoon to midnight", At(11, 14), At(12, 0), {{1, At(11, 14), At(11, 23, 59, 59)}}},
      {"from the week before", At(8, 10), At(11, 10), {{0, At(10, 0), At(10, 23, 59, 59)}, {1, At(11, 0), At(11, 10)}}},
      {"next Sunday's midnight", At(17, 0), At(17, 1), {}},
      {"without an end", At(12, 9), none, {{2, At(12, 9), COleDateTime(0.0)}}},
      {"without an end, begun the week before", At(8, 9), none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CalendarPiece> pieces = SplitIntoDays(c.start, c.end, kSunday, 7);
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].day, c.pieces[i].day);
      EXPECT_EQ(Text(pieces[i].start), Text(c.pieces[i].from));
      EXPECT_EQ(Text(pieces[i].end), Text(c.pieces[i].to));
    }
  }
}

// PlaceByStart returns the index after every piece whose start is not later than the new one.
// Trace: a gives [a]; b (10:00) goes to index 1; c (9:00) goes after a and before b; d (8:00) goes
// to 0, giving d, a, c, b.
TEST(CalendarLayoutTest, PiecesKeepStartOrderWithEqualStartsInArrivalOrder) {
  CalendarPiece a, b, c, d;
  a.start = At(13, 9);
  b.start = At(13, 10);
  c.start = At(13, 9);
  d.start = At(13, 8);
  std::vector<const CalendarPiece*> sorted;
  for (const CalendarPiece* piece : {&a, &b, &c, &d}) {
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(PlaceByStart(sorted, *piece)), piece);
  }
  EXPECT_EQ(sorted, (std::vector<const CalendarPiece*>{&d, &a, &c, &b}));
}

// Groups are numbered from 1 in list order. A piece starting at or after the latest end in its
// group opens a new group. A column is free again only when its piece ended strictly before the
// new start, and a piece without an end never frees its column. columnCount is the widest point of
// the piece's own group. A maxColumns of 0 sets no limit; at the limit, an extra piece gets column
// 0.
TEST(CalendarLayoutTest, OverlapGroupsAndColumns) {
  struct Expect {
    int group, column, count;
  };
  const COleDateTime noEnd(0.0);
  struct Case {
    const char* what;
    int maxColumns;
    std::vector<std::pair<COleDateTime, COleDateTime>> times;  // in list order
    std::vector<Expect> expected;
  } cases[] = {
      {"touching counts as overlap within a group",
       0,
       {{At(13, 9), At(13, 10)}, {At(13, 9, 30), At(13, 11)}, {At(13, 10), At(13, 10, 30)}},
       {{1, 1, 3}, {1, 2, 3}, {1, 3, 3}}},
      {"one that starts when the group ends opens the next",
       0,
       {{At(13, 9), At(13, 10)}, {At(13, 10), At(13, 11)}},
       {{1, 1, 1}, {2, 1, 1}}},
      {"a column is free again once its piece has ended",
       0,
       {{At(13, 9), At(13, 12)}, {At(13, 9, 30), At(13, 10)}, {At(13, 10, 30), At(13, 11)}},
       {{1, 1, 2}, {1, 2, 2}, {1, 2, 2}}},
      {"a piece without an end keeps its column",
       0,
       {{At(13, 9), At(13, 12)}, {At(13, 9, 30), noEnd}, {At(13, 10), At(13, 10, 30)}, {At(13, 11), At(13, 11, 30)}},
       {{1, 1, 3}, {1, 2, 3}, {1, 3, 3}, {1, 3, 3}}},
      // The next two pieces' group starts when the first group's pieces
      // end; those never hold a column of it.
      {"columns are counted within the group",
       4,
       {{At(13, 9), At(13, 10)}, {At(13, 10), At(13, 11)}, {At(13, 10), At(13, 10, 30)}},
       {{1, 1, 1}, {2, 1, 2}, {2, 2, 2}}},
      {"a wider group before does not widen the next",
       0,
       {{At(13, 9), At(13, 10)}, {At(13, 9), At(13, 10)}, {At(13, 10), At(13, 11)}, {At(13, 10), At(13, 10, 30)}},
       {{1, 1, 2}, {1, 2, 2}, {2, 1, 2}, {2, 2, 2}}},
      {"at most four columns: the fifth finds none",
       4,
       {{At(13, 9), At(13, 12)}, {At(13, 9), At(13, 12)}, {At(13, 9), At(13, 12)}, {At(13, 9), At(13, 12)},
        {At(13, 9), At(13, 12)}},
       {{1, 1, 4}, {1, 2, 4}, {1, 3, 4}, {1, 4, 4}, {1, 0, 4}}},
      {"without a limit the fifth takes a fifth",
       0,
       {{At(13, 9), At(13, 12)}, {At(13, 9), At(13, 12)}, {At(13, 9), At(13, 12)}, {At(13, 9), At(13, 12)},
        {At(13, 9), At(13, 12)}},
       {{1, 1, 5}, {1, 2, 5}, {1, 3, 5}, {1, 4, 5}, {1, 5, 5}}},
      {"pieces of two days never share a group",
       4,
       {{At(13, 22), At(13, 23, 59, 59)}, {At(14, 0), At(14, 1)}},
       {{1, 1, 1}, {2, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CalendarPiece> pieces(c.times.size());
    std::vector<CalendarPiece*> list;
    for (size_t i = 0; i < pieces.size(); ++i) {
      pieces[i].start = c.times[i].first;
      pieces[i].end = c.times[i].second;
      // Starting every piece at column 9 shows that the layout overwrites the column instead of
      // keeping an old value.
      pieces[i].column = 9;  // whatever an earlier layout left
      list.push_back(&pieces[i]);
    }
    LayOutColumns(list, c.maxColumns);
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].group, c.expected[i].group) << "piece " << i;
      EXPECT_EQ(pieces[i].column, c.expected[i].column) << "piece " << i;
      EXPECT_EQ(pieces[i].columnCount, c.expected[i].count) << "piece " << i;
    }
  }
}

// With the 24-hour clock, labels are two-digit and zero-padded. With the 12-hour clock, the label
// is hour % 12, with 0 shown as 12 and no padding.
TEST(CalendarLayoutTest, HourLabelsFollowTheClock) {
  struct Case {
    int hour;
    bool b24;
    const char16_t* label;
  } cases[] = {{0, true, u"00"},  {9, true, u"09"},  {10, true, u"10"}, {12, true, u"12"}, {23, true, u"23"},
               {0, false, u"12"}, {1, false, u"1"},  {12, false, u"12"}, {13, false, u"1"}, {23, false, u"11"}};
  for (const Case& c : cases) EXPECT_EQ(HourLabel(c.hour, c.b24), c.label) << c.hour << (c.b24 ? " 24" : " 12");
}

// The task date is set only when one is given, so the record's own default stays otherwise.
CItemRecord Item(platform::DWORD kind, const ItemDate& start, const ItemDate& end,
                 const ItemDate& task = std::nullopt) {
  CItemRecord item(nullptr, kind, 1, At(1, 0));
  item.m_dtStart = start;
  item.m_dtEnd = end;
  if (task) item.m_dtTask = task;
  return item;
}

// Subjects are cut to 64 characters. BlockText puts a space before "(place)" only when there is a
// subject, and leaves the parentheses out without a place. A received item gets the received icon;
// a posted one gets the alarm icon only with a nonzero alarm handle; a sent one gets none even
// with an alarm.
TEST(CalendarLayoutTest, BlocksShowSubjectPlaceAndBoxIcon) {
  CItemRecord item = Item(ITEM_KIND_APPOINTMENT, At(13, 9), At(13, 10));
  item.m_strSubject = std::u16string(70, u'x');
  EXPECT_EQ(BlockSubject(item).size(), 64u);
  item.m_strSubject = u"Review";
  EXPECT_EQ(BlockText(BlockSubject(item), u"Room 4"), u"Review (Room 4)");
  EXPECT_EQ(BlockText(u"", u"Room 4"), u"(Room 4)");
  EXPECT_EQ(BlockText(u"Review", u""), u"Review");
  item.m_dwBoxType = ITEM_BOX_RECEIVED;
  EXPECT_EQ(BlockIcon(item), CAL_ICON_RECEIVED);
  item.m_dwBoxType = ITEM_BOX_POSTED;
  EXPECT_EQ(BlockIcon(item), 0);
  item.m_dwAlarmHandle = 7;
  EXPECT_EQ(BlockIcon(item), CAL_ICON_POSTED_ALARM);
  item.m_dwBoxType = ITEM_BOX_SENT;
  EXPECT_EQ(BlockIcon(item), 0);
}

// An item is listed on a day when it covers part of the span from that day's midnight to the next.
// An end at midnight does not reach the next day, and a start at the next midnight does not belong
// to this day. Items without an end, including notes, are listed on their start's day only.
TEST(CalendarLayoutTest, TheAgendaListsAnItemOnTheDaysItCovers) {
  const ItemDate none;
  struct Case {
    const char* what;
    CItemRecord item;
    COleDateTime day;
    bool listed;
  } cases[] = {
      {"to midnight, its own day", Item(ITEM_KIND_APPOINTMENT, At(13, 22), At(14, 0)), At(13, 0), true},
      {"to midnight, the next day", Item(ITEM_KIND_APPOINTMENT, At(13, 22), At(14, 0)), At(14, 0), false},
      {"into the next morning, first day", Item(ITEM_KIND_APPOINTMENT, At(13, 9), At(14, 10)), At(13, 0), true},
      {"into the next morning, second day", Item(ITEM_KIND_APPOINTMENT, At(13, 9), At(14, 10)), At(14, 0), true},
      {"all day over three days, the first", Item(ITEM_KIND_APPOINTMENT, At(13, 0), At(16, 0)), At(13, 0), true},
      {"all day over three days, the middle", Item(ITEM_KIND_APPOINTMENT, At(13, 0), At(16, 0)), At(14, 0), true},
      {"all day over three days, the last", Item(ITEM_KIND_APPOINTMENT, At(13, 0), At(16, 0)), At(15, 0), true},
      {"all day over three days, the day after", Item(ITEM_KIND_APPOINTMENT, At(13, 0), At(16, 0)), At(16, 0),
       false},
      {"begins at the next midnight", Item(ITEM_KIND_APPOINTMENT, At(14, 0), At(14, 1)), At(13, 0), false},
      {"begins at the next midnight, its day", Item(ITEM_KIND_APPOINTMENT, At(14, 0), At(14, 1)), At(14, 0), true},
      {"without an end, its day", Item(ITEM_KIND_APPOINTMENT, At(13, 9), none), At(13, 0), true},
      {"without an end, the next day", Item(ITEM_KIND_APPOINTMENT, At(13, 9), none), At(14, 0), false},
      {"a note of the day", Item(ITEM_KIND_NOTE, At(13, 0), none), At(13, 0), true},
      {"a note of the next midnight", Item(ITEM_KIND_NOTE, At(14, 0), none), At(13, 0), false},
      {"a task starting on the day", Item(ITEM_KIND_TASK, At(13, 0), COleDateTime(1899, 12, 30, 0, 0, 1)), At(13, 0),
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptAgendaItem(c.item, c.day), c.listed) << c.what;
}

// No zero padding, e.g. "2006-1-1".
std::string CellText(const MonthDayCell& cell) {
  return std::to_string(cell.year) + "-" + std::to_string(cell.month) + "-" + std::to_string(cell.day);
}

// The grid always has 42 cells, six weeks starting on the Sunday on or before the 1st. January
// 2006 starts on a Sunday, so cell 41 is 41 days after 1 January, which is 11 February. Fresh
// cells have no rectangle yet.
TEST(MonthCellsTest, TheGridStartsOnTheSundayOnOrBeforeTheFirst) {
  std::vector<MonthDayCell> cells = MakeMonthCells(At(17, 15, 0, 0, 1, 2006));
  ASSERT_EQ(cells.size(), 42u);
  EXPECT_EQ(CellText(cells[0]), "2006-1-1");  // January 2006 begins on a Sunday
  EXPECT_EQ(CellText(cells[41]), "2006-2-11");
  EXPECT_FALSE(cells[0].HasRect());
  cells = MakeMonthCells(At(20, 0, 0, 0, 1, 2007));
  EXPECT_EQ(CellText(cells[0]), "2006-12-31");  // January 2007 begins on a Monday
  EXPECT_EQ(CellText(cells[1]), "2007-1-1");
}

// The marks of one item in a fresh grid of January 2007, as text per cell.
std::vector<std::string> Marks(const std::vector<MonthDayCell>& cells) {
  // Only cells with marks are listed, in grid order, so an empty result means the item marked
  // nothing.
  std::vector<std::string> out;
  for (const MonthDayCell& cell : cells) {
    if (!cell.HasMarks()) continue;
    std::string text = CellText(cell) + ":";
    if (cell.morning) text += " morning";
    if (cell.noon) text += " noon";
    if (cell.afternoon) text += " afternoon";
    if (cell.spanCount) text += " span" + std::to_string(cell.spanCount);
    if (cell.startCount) text += " start" + std::to_string(cell.startCount);
    if (cell.endCount) text += " end" + std::to_string(cell.endCount);
    if (cell.task) text += " task";
    if (cell.note) text += " note";
    out.push_back(text);
  }
  return out;
}

COleDateTime Jan(int day, int hour, int minute = 0, int year = 2007) { return At(day, hour, minute, 0, 1, year); }

// Each case starts from a fresh January 2007 grid with scan row 0. A single-day appointment sets
// morning before 12, noon within the 12 o'clock hour, and afternoon from 13. One ending at the
// next midnight still counts as a single day. Longer ones add a span to each day they cover, with
// start and end counts on the first and last days. A note marks its start day, a task its task
// date (22, not its start or end), and mail nothing.
TEST(MonthCellsTest, ItemsMarkTheirDays) {
  const ItemDate none;
  struct Case {
    const char* what;
    std::vector<CItemRecord> items;
    std::vector<std::string> marks;
  } cases[] = {
      {"a morning", {Item(ITEM_KIND_APPOINTMENT, Jan(10, 10), Jan(10, 11))}, {"2007-1-10: morning"}},
      {"the 12 o'clock hour", {Item(ITEM_KIND_APPOINTMENT, Jan(10, 12, 30), Jan(10, 13))}, {"2007-1-10: noon"}},
      {"an afternoon", {Item(ITEM_KIND_APPOINTMENT, Jan(10, 13), Jan(10, 14))}, {"2007-1-10: afternoon"}},
      {"into the next midnight", {Item(ITEM_KIND_APPOINTMENT, Jan(10, 14), Jan(11, 0))}, {"2007-1-10: afternoon"}},
      {"without an end", {Item(ITEM_KIND_APPOINTMENT, Jan(10, 8), none)}, {"2007-1-10: morning"}},
      {"across the new year",
       {Item(ITEM_KIND_APPOINTMENT, At(31, 22, 0, 0, 12, 2006), Jan(2, 10))},
       {"2006-12-31: span1 start1", "2007-1-1: span1", "2007-1-2: span1 end1"}},
      {"two days from midnight to midnight",
       {Item(ITEM_KIND_APPOINTMENT, Jan(15, 0), Jan(17, 0))},
       {"2007-1-15: span1 start1", "2007-1-16: span1 end1"}},
      {"two starting on one day",
       {Item(ITEM_KIND_APPOINTMENT, Jan(15, 9), Jan(16, 9)), Item(ITEM_KIND_APPOINTMENT, Jan(15, 10), Jan(17, 9))},
       {"2007-1-15: span2 start2", "2007-1-16: span2 end1", "2007-1-17: span1 end1"}},
      {"a note and a task",
       {Item(ITEM_KIND_NOTE, Jan(20, 0), none), Item(ITEM_KIND_TASK, Jan(18, 0), Jan(25, 0), Jan(22, 0))},
       {"2007-1-20: note", "2007-1-22: task"}},
      {"mail leaves no mark", {Item(ITEM_KIND_MAIL, Jan(20, 9), none)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MonthDayCell> cells = MakeMonthCells(Jan(15, 0));
    int scanRow = 0;
    for (const CItemRecord& item : c.items) MarkItem(cells, item, scanRow);
    EXPECT_EQ(Marks(cells), c.marks);
  }
}

// Cells are matched by full date, not by day and month, so a span from an earlier year starts at
// the grid's first cell without a start mark.
TEST(MonthCellsTest, TheYearCounts) {
  // A year-long appointment up to 5 January 2007 has no start in the
  // January 2007 grid, though 1 January 2006 has the day and month of a cell.
  std::vector<MonthDayCell> cells = MakeMonthCells(Jan(15, 0));
  int scanRow = 0;
  MarkItem(cells, Item(ITEM_KIND_APPOINTMENT, Jan(1, 9, 0, 2006), Jan(5, 9)), scanRow);
  EXPECT_EQ(Marks(cells), (std::vector<std::string>{"2006-12-31: span1", "2007-1-1: span1", "2007-1-2: span1",
                                                     "2007-1-3: span1", "2007-1-4: span1", "2007-1-5: span1 end1"}));
  // A task of 31 December 2007 is not one of 31 December 2006.
  cells = MakeMonthCells(Jan(15, 0));
  scanRow = 0;
  MarkItem(cells, Item(ITEM_KIND_TASK, ItemDate{}, ItemDate{}, At(31, 9, 0, 0, 12, 2007)), scanRow);
  EXPECT_TRUE(Marks(cells).empty());
}

// A single-day mark moves the scan row to its cell's row, cell index / 7. Cell 0 is 31 December,
// so 17 January is cell 17, in row 2, and 30 January is cell 30, in row 4.
TEST(MonthCellsTest, TheScanRowFollowsSingleDayMarks) {
  std::vector<MonthDayCell> cells = MakeMonthCells(Jan(15, 0));
  int scanRow = 0;
  MarkItem(cells, Item(ITEM_KIND_APPOINTMENT, Jan(17, 9), Jan(17, 10)), scanRow);
  EXPECT_EQ(scanRow, 2);  // 17 January 2007 lies in the third row
  // A multi-day appointment leaves the scan row where it was.
  MarkItem(cells, Item(ITEM_KIND_APPOINTMENT, Jan(18, 9), Jan(29, 10)), scanRow);
  EXPECT_EQ(scanRow, 2);
  // Cell 0 is 31 December 2006, so index 29 is 29 January, the appointment's last day.
  EXPECT_EQ(cells[29].endCount, 1);  // 29 January
  MarkItem(cells, Item(ITEM_KIND_NOTE, Jan(30, 0), std::nullopt), scanRow);
  EXPECT_EQ(scanRow, 4);
}

}  // namespace
