#pragma once
// The layout rules of the calendar views, apart from any window, so that
// they are tested with tables of appointments:
//
// - where a time of day lies on an hour grid and how high a block is;
// - how the day view cuts an appointment to its day, and how the week view
//   splits one into a piece per day;
// - how overlapping pieces form groups and take columns side by side;
// - which items the agenda lists for a day.
//
// The month view's cells and marks are in month_cells.h.
//
// Dates follow the stored convention: an absent or invalid date counts as
// 0 (1899-12-30 00:00), and a piece whose end is 0 has no end.

#include <string>
#include <vector>

#include "mailboxdb/item_record.h"
#include "platform/datetime.h"

// One appointment's piece of one shown day and its place among the pieces
// it overlaps. The day view has one piece per appointment, the week view
// one per appointment and day.
struct CalendarPiece {
  platform::COleDateTime start;
  platform::COleDateTime end;  // 0: the appointment has no end
  int day = 0;                 // whole days from the first shown day
  int column = 0;              // 1-based; 0: none assigned (or none free)
  int columnCount = 0;         // the columns of the piece's overlap group
  int group = 0;               // 1-based number of the piece's overlap group
};

// A date as the calendar compares it: the value, or 0 when absent or not
// valid.
platform::COleDateTime CalendarDate(const ItemDate& date);
// True when the date is later than 0 (an end that is set).
bool IsSetDate(const platform::COleDateTime& date);

// The y of a time of day on a grid of `row` pixels per hour: hour x row +
// minute x row / 60, truncated (seconds are ignored); 23:59:59 is the last
// pixel of the grid, 24 x row - 1.
int TimeToY(const platform::COleDateTime& time, int row);

// The top and the bottom (exclusive) of a piece's block on such a grid: from
// its start to one pixel past its end, but at least half a row high.
void BlockExtent(const CalendarPiece& piece, int row, int& top, int& bottom);

// The day view's piece of an appointment on the day that begins at
// `dayStart` (00:00). An appointment that began on an earlier date starts at
// the top of the day, unless it ends exactly at the day's start (it only
// touches the day); one that runs past the day ends at 23:59:59; one that
// begins on a later date (the next day's 00:00 included), has no valid start,
// or has no end and began on an earlier date does not belong to the day. False when there is no piece.
bool ClipToDay(const ItemDate& start, const ItemDate& end, const platform::COleDateTime& dayStart,
               CalendarPiece& piece);

// The week view's pieces of an appointment on the `dayCount` days from
// `firstDay` (00:00): one per day it covers within them, each ending at
// 23:59:59 when the appointment runs on, the next one starting at 00:00. A
// piece that would start exactly where the appointment ends (to the minute)
// is not made, so an appointment ending at midnight has no piece on the
// next day. An appointment without an end has one piece on its first day.
// Nothing when the appointment has no valid start, starts after the shown
// days or ends at or before their start.
std::vector<CalendarPiece> SplitIntoDays(const ItemDate& start, const ItemDate& end,
                                         const platform::COleDateTime& firstDay, int dayCount);

// The place where a piece goes in a list kept in start order: after every
// piece that starts at or before it (equal starts keep their arrival order).
size_t PlaceByStart(const std::vector<const CalendarPiece*>& sorted, const CalendarPiece& piece);

// Overlap groups and columns over pieces in start order. A group grows while
// the next piece starts before the latest end of the group so far; a piece
// that starts exactly when the group ends opens a new group. Within a group
// each piece takes the lowest column whose nearest earlier piece of the
// group has ended before the piece starts (so pieces that touch take
// different columns, and a piece without an end keeps its column taken);
// pieces of other groups never hold a column. Every piece of a group gets
// the group's column count. With maxColumns > 0 at most that many columns
// are used: a piece that finds all of them taken gets column 0.
void LayOutColumns(const std::vector<CalendarPiece*>& pieces, int maxColumns);

// The label of an hour on the grids' time column: "00" to "09" and "10" to
// "23" on a 24-hour clock; 12, 1 ... 12, 1 ... 11 on a 12-hour clock (no
// AM/PM mark).
std::u16string HourLabel(int hour, bool b24Hour);

// What a block shows of an appointment: its subject cut to 64 characters,
// the text "subject (place)" (the place and its brackets only when there is
// a place), and its icon in the frame's 12-pixel image list: 11 for a
// received item, 12 for a posted one with an alarm, else 0.
constexpr int CAL_ICON_RECEIVED = 11;
constexpr int CAL_ICON_POSTED_ALARM = 12;
std::u16string BlockSubject(const CItemRecord& item);
std::u16string BlockText(const std::u16string& subject, const std::u16string& place);
int BlockIcon(const CItemRecord& item);

// The agenda's rule for an item of the day that begins at `dayStart` (the
// query hands it every item that touches the day, both midnights
// included): an item whose end has a time of day other than 00:00 is
// listed; one without an end or ending exactly at 00:00 only on the day it
// starts, so an appointment that ends at midnight is not listed again on
// the next day. An appointment is listed on every day from its start's to
// the one its end lies on, but never on the day before it begins (one
// starting at the next day's 00:00), and one ending at the midnight of a
// later day (an all-day appointment of several days) on each of its days.
bool AcceptAgendaItem(const CItemRecord& item, const platform::COleDateTime& dayStart);
