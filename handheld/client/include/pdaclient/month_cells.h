#pragma once
// The month view's grid apart from its window: 42 day cells, six weeks from
// the Sunday on or before the 1st of the month, and the marks the items of
// the month leave in them (single-day appointments by time of day,
// appointments spanning several days, tasks due and notes).
//
// A cell knows its whole date, year included: a grid around January shows
// days of December of the year before, and an appointment or a mark of
// another year must never land on a cell with the same day and month.

#include <vector>

#include "mailboxdb/item_record.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

constexpr int MONTH_GRID_COLUMNS = 7;
constexpr int MONTH_GRID_ROWS = 6;
constexpr int MONTH_GRID_CELLS = MONTH_GRID_COLUMNS * MONTH_GRID_ROWS;

struct MonthDayCell {
  platform::BYTE month = 0;  // 1-12
  platform::BYTE day = 0;    // 1-31
  int year = 0;
  // The cell's rectangle (right and bottom exclusive), computed at the first
  // paint after the cell was made; all zero until then.
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  // Single-day appointments starting before 12:00, in the 12 o'clock hour,
  // or later.
  bool morning = false;
  bool noon = false;
  bool afternoon = false;
  // Appointments of several days covering the day, starting on it, ending on it.
  platform::WORD spanCount = 0;
  platform::WORD startCount = 0;
  platform::WORD endCount = 0;
  bool task = false;  // a task is due on the day
  bool note = false;  // a note is dated on the day

  platform::COleDateTime Date() const;
  bool HasRect() const { return left != 0 || top != 0 || right != 0 || bottom != 0; }
  bool HasMarks() const { return spanCount != 0 || morning || noon || afternoon || task || note; }
};

// The 42 cells of the grid around the date's month, row by row.
std::vector<MonthDayCell> MakeMonthCells(const platform::COleDateTime& month);

enum class MonthMark { Appointment, Note, Task };

// Marks an item's days, walking the cells row by row from `scanRow`. An
// appointment whose start and end lie on different days marks a start on
// its first day, an end on its last and a span on every day from the first
// to the last; any other mark (a single-day appointment by the hour of its
// start, a note, a task) goes on the cell of `from` and moves `scanRow` to
// that cell's row. Items come in ascending key date, so the cell of a later
// item's start never lies above the scan row. `to` is the appointment's
// last day (ignored for notes and tasks).
void MarkCells(std::vector<MonthDayCell>& cells, const platform::COleDateTime& from,
               const platform::COleDateTime& to, MonthMark kind, int& scanRow);

// Marks one item by its kind: an appointment from its start to its end (one
// ending exactly at 00:00 ends on the day before; one without an end, or
// ending on its start day, is a single-day one), a note on its date, a task
// on its due date (its key date). Mail and other kinds leave no mark.
void MarkItem(std::vector<MonthDayCell>& cells, const CItemRecord& item, int& scanRow);
