/*
 * Builds the month grid's day cells and records on them which days carry notes, tasks and
 * appointments. MakeMonthCells fills the cells with consecutive days, starting from the start date
 * that PdaGetDateRange gives for the month. MarkItem reduces an item record to one date or a date
 * range and passes it to MarkCells, which sets the matching cell's flags or counters. Callers pass
 * the same scanRow to successive MarkItem calls, so each single-day search begins at the row of
 * the previous single-day hit.
 */
#include "pdaclient/month_cells.h"

#include "pdaclient/calendar_layout.h"
#include "pdafoundation/date_functions.h"

using platform::COleDateTime;

platform::COleDateTime MonthDayCell::Date() const { return COleDateTime(year, month, day, 0, 0, 0); }

std::vector<MonthDayCell> MakeMonthCells(const COleDateTime& month) {
  std::vector<MonthDayCell> cells;
  COleDateTime start, end;
  // On failure the grid stays empty, and Query then marks nothing.
  if (!PdaGetDateRange(month, start, end, 2, 0)) return cells;
  COleDateTime day;
  PdaCopyDateTimePart(day, start, PDA_COPY_DATE);
  cells.resize(MONTH_GRID_CELLS);
  for (MonthDayCell& cell : cells) {
    cell.year = day.GetYear();
    cell.month = static_cast<platform::BYTE>(day.GetMonth());
    cell.day = static_cast<platform::BYTE>(day.GetDay());
    // Each step adds one day, so the cells run in date order, row by row.
    PdaAddDays(day, 1);
  }
  return cells;
}

void MarkCells(std::vector<MonthDayCell>& cells, const COleDateTime& from, const COleDateTime& to, MonthMark kind,
               int& scanRow) {
  // Only an appointment whose first and last dates differ is marked as a span; same-day
  // appointments, notes and tasks take the single-day path below.
  const bool spans = kind == MonthMark::Appointment && PdaCompareDate(from, to) != 0;
  for (int row = scanRow < 0 ? 0 : scanRow; row < MONTH_GRID_ROWS; ++row) {
    for (int column = 0; column < MONTH_GRID_COLUMNS; ++column) {
      const size_t index = static_cast<size_t>(row * MONTH_GRID_COLUMNS + column);
      if (index >= cells.size()) return;
      MonthDayCell& cell = cells[index];
      const COleDateTime date = cell.Date();
      if (spans) {
        // The span path returns once it is past the last day and never updates scanRow, so later
        // single-day marks still search from the last single-day hit.
        if (PdaCompareDate(date, to) > 0) return;
        if (PdaCompareDate(date, from) == 0) {
          ++cell.startCount;
        } else if (PdaCompareDate(date, to) == 0) {
          ++cell.endCount;
        }
        // Every cell from the first day through the last counts the span: from the 3rd to the 5th,
        // the 3rd gets startCount, the 5th gets endCount, and all three get spanCount.
        if (PdaCompareDate(date, from) >= 0) ++cell.spanCount;
        continue;
      }
      if (PdaCompareDate(date, from) != 0) continue;
      switch (kind) {
        case MonthMark::Note:
          cell.note = true;
          break;
        case MonthMark::Task:
          cell.task = true;
          break;
        case MonthMark::Appointment: {
          const int hour = from.GetHour();
          (hour < 12 ? cell.morning : hour == 12 ? cell.noon : cell.afternoon) = true;
          break;
        }
      }
      scanRow = row;
      return;
    }
  }
}

void MarkItem(std::vector<MonthDayCell>& cells, const CItemRecord& item, int& scanRow) {
  switch (item.m_dwKind) {
    case ITEM_KIND_APPOINTMENT: {
      if (!item.m_dtStart || item.m_dtStart->GetStatus() != COleDateTime::valid) return;
      const COleDateTime start = *item.m_dtStart;
      COleDateTime last = CalendarDate(item.m_dtEnd);
      // An end that is unset, or on or before the start's day, collapses to a single-day mark.
      if (!IsSetDate(last) || PdaCompareDate(last, start) <= 0) {
        last = start;
      } else if (last.GetHour() == 0 && last.GetMinute() == 0 && last.GetSecond() == 0) {
        // Ending at midnight: the day before is its last day.
        PdaAddDays(last, -1);
        // 9:00 on the 3rd to 0:00 on the 5th marks the 3rd and 4th; 22:00 on the 3rd to 0:00 on
        // the 4th ends on the start's day and becomes a single-day mark.
        if (PdaCompareDate(last, start) < 0) last = start;
      }
      MarkCells(cells, start, last, MonthMark::Appointment, scanRow);
      return;
    }
    case ITEM_KIND_NOTE:
    case ITEM_KIND_TASK: {
      const ItemDate key = item.GetKeyDate();
      if (!key || key->GetStatus() != COleDateTime::valid) return;
      MarkCells(cells, *key, *key, item.m_dwKind == ITEM_KIND_NOTE ? MonthMark::Note : MonthMark::Task, scanRow);
      return;
    }
    default:
      return;
  }
}
