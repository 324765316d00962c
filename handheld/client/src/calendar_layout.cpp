#include "pdaclient/calendar_layout.h"

#include <algorithm>
#include <cmath>

#include "pdafoundation/date_functions.h"
#include "platform/text.h"

using platform::COleDateTime;

namespace {

constexpr int kSeconds = 1;  // PdaCompareDateTime to the second
constexpr int kMinutes = 0;  // ... to the minute

bool isValid(const COleDateTime& date) {
  return date.GetStatus() == COleDateTime::valid && date.GetYear() != platform::AFX_OLE_DATETIME_ERROR;
}

// The date at 00:00.
COleDateTime dayOf(const COleDateTime& date) {
  COleDateTime day;
  PdaCopyDateTimePart(day, date, PDA_COPY_DATE);
  return day;
}

COleDateTime lastSecondOf(const COleDateTime& day) {
  return COleDateTime(day.GetYear(), day.GetMonth(), day.GetDay(), 23, 59, 59);
}

bool before(const COleDateTime& a, const COleDateTime& b) { return PdaCompareDateTime(a, b, kSeconds) < 0; }

}  // namespace

COleDateTime CalendarDate(const ItemDate& date) {
  if (date && isValid(*date)) return *date;
  return COleDateTime(0.0);
}

bool IsSetDate(const COleDateTime& date) { return isValid(date) && date.m_dt > 0.0; }

int TimeToY(const COleDateTime& time, int row) {
  if (!isValid(time)) return 0;
  const int hour = time.GetHour();
  const int minute = time.GetMinute();
  if (hour == 23 && minute == 59 && time.GetSecond() == 59) return 24 * row - 1;
  return static_cast<int>(hour * row + static_cast<double>(minute) * row / 60.0);
}

void BlockExtent(const CalendarPiece& piece, int row, int& top, int& bottom) {
  top = TimeToY(piece.start, row);
  const int endRow = TimeToY(piece.end, row) + 1;
  bottom = endRow < top + row / 2 ? top + row / 2 + 1 : endRow;
}

bool ClipToDay(const ItemDate& start, const ItemDate& end, const COleDateTime& dayStart, CalendarPiece& piece) {
  if (!start || !isValid(*start)) return false;
  const COleDateTime day = dayOf(dayStart);
  piece = CalendarPiece{};
  piece.start = *start;
  piece.end = CalendarDate(end);
  if (PdaCompareDate(piece.start, day) < 0) {
    // Begun on an earlier date: it starts at the top of the day, unless it
    // only touches the day by ending at its first minute. Without an end it
    // belongs to its first day alone.
    if (!IsSetDate(piece.end) || PdaCompareDateTime(piece.end, day, kMinutes) == 0) return false;
    piece.start = day;
  }
  if (IsSetDate(piece.end) && PdaCompareDate(piece.end, day) > 0) piece.end = lastSecondOf(day);
  // One that begins on a later date (the next day's 00:00 too) is not of this day.
  return PdaCompareDate(piece.start, day) <= 0;
}

std::vector<CalendarPiece> SplitIntoDays(const ItemDate& start, const ItemDate& end, const COleDateTime& firstDay,
                                         int dayCount) {
  std::vector<CalendarPiece> pieces;
  if (!start || !isValid(*start) || dayCount <= 0) return pieces;
  const COleDateTime first = dayOf(firstDay);
  COleDateTime last = first;
  PdaAddDays(last, dayCount - 1);
  COleDateTime after = last;
  PdaAddDays(after, 1);
  const COleDateTime s = *start;
  const COleDateTime e = CalendarDate(end);
  const bool hasEnd = IsSetDate(e);
  // Only what lies within the shown days takes part.
  if (!before(s, after)) return pieces;
  if (hasEnd ? !before(first, e) : PdaCompareDate(s, first) < 0) return pieces;
  // E' is the end, held to the last shown day.
  const COleDateTime endDay = hasEnd && PdaCompareDate(e, last) > 0 ? last : (hasEnd ? dayOf(e) : dayOf(s));

  auto pieceOf = [&](const COleDateTime& from, const COleDateTime& day) {
    CalendarPiece piece;
    piece.start = from;
    piece.end = e;
    if (hasEnd && PdaCompareDate(e, day) > 0) piece.end = lastSecondOf(day);
    piece.day = static_cast<int>(std::lround((dayOf(day).m_dt - first.m_dt)));
    return piece;
  };

  COleDateTime day = dayOf(s);
  COleDateTime from = s;
  if (PdaCompareDate(s, first) < 0) {
    from = first;
    day = first;
  }
  // A first piece that starts where the appointment ends is no piece.
  if (!(hasEnd && PdaCompareDateTime(from, e, kMinutes) == 0)) pieces.push_back(pieceOf(from, day));
  if (!hasEnd) return pieces;
  for (PdaAddDays(day, 1); PdaCompareDate(day, endDay) <= 0; PdaAddDays(day, 1)) {
    if (PdaCompareDateTime(day, e, kMinutes) == 0) break;  // ends at this day's midnight
    pieces.push_back(pieceOf(day, day));
  }
  return pieces;
}

size_t PlaceByStart(const std::vector<const CalendarPiece*>& sorted, const CalendarPiece& piece) {
  const auto place = std::upper_bound(sorted.begin(), sorted.end(), &piece,
                                      [](const CalendarPiece* a, const CalendarPiece* b) {
                                        return before(a->start, b->start);
                                      });
  return static_cast<size_t>(place - sorted.begin());
}

namespace {

// The column of the piece at `index` in the group that begins at `first`;
// `columns` is the group's count so far and grows with every column tried.
int findFreeColumn(const std::vector<CalendarPiece*>& pieces, size_t first, size_t index, int maxColumns,
                   int& columns) {
  if (index == first) {
    columns = std::max(columns, 1);
    return 1;
  }
  const CalendarPiece& piece = *pieces[index];
  for (int i = 1; maxColumns <= 0 || i <= maxColumns; ++i) {
    columns = std::max(columns, i);
    // The nearest earlier piece of the group in this column.
    const CalendarPiece* holder = nullptr;
    for (size_t k = index; k-- > first;) {
      if (pieces[k]->column == i) {
        holder = pieces[k];
        break;
      }
    }
    if (!holder) return i;
    if (IsSetDate(holder->end) && PdaCompareDateTime(piece.start, holder->end, kSeconds) > 0) return i;
  }
  return 0;
}

}  // namespace

void LayOutColumns(const std::vector<CalendarPiece*>& pieces, int maxColumns) {
  for (CalendarPiece* piece : pieces) {
    piece->column = 0;
    piece->columnCount = 0;
    piece->group = 0;
  }
  int group = 0;
  size_t first = 0;
  while (first < pieces.size()) {
    ++group;
    pieces[first]->group = group;
    COleDateTime groupEnd = pieces[first]->end;
    size_t next = first + 1;
    for (; next < pieces.size() && before(pieces[next]->start, groupEnd); ++next) {
      pieces[next]->group = group;
      if (PdaCompareDateTime(pieces[next]->end, groupEnd, kSeconds) >= 0) groupEnd = pieces[next]->end;
    }
    int columns = 0;
    for (size_t i = first; i < next; ++i) {
      if (pieces[i]->column == 0) pieces[i]->column = findFreeColumn(pieces, first, i, maxColumns, columns);
    }
    for (size_t i = first; i < next; ++i) pieces[i]->columnCount = columns;
    first = next;
  }
}

std::u16string HourLabel(int hour, bool b24Hour) {
  int shown = hour;
  if (!b24Hour) shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  std::u16string label = platform::Utf8ToUtf16(std::to_string(shown));
  if (b24Hour && hour < 10) label.insert(label.begin(), u'0');
  return label;
}

std::u16string BlockSubject(const CItemRecord& item) {
  constexpr size_t kSubjectUnits = 64;
  return item.m_strSubject.substr(0, platform::Utf16PrefixLength(item.m_strSubject, kSubjectUnits));
}

std::u16string BlockText(const std::u16string& subject, const std::u16string& place) {
  if (place.empty()) return subject;
  return subject + (subject.empty() ? u"" : u" ") + u"(" + place + u")";
}

int BlockIcon(const CItemRecord& item) {
  if (item.m_dwBoxType == ITEM_BOX_RECEIVED) return CAL_ICON_RECEIVED;
  if (item.m_dwBoxType == ITEM_BOX_POSTED && item.m_dwAlarmHandle != 0) return CAL_ICON_POSTED_ALARM;
  return 0;
}

bool AcceptAgendaItem(const CItemRecord& item, const COleDateTime& dayStart) {
  const COleDateTime day = dayOf(dayStart);
  const bool hasStart = item.m_dtStart && isValid(*item.m_dtStart);
  const COleDateTime end = CalendarDate(item.m_dtEnd);
  if (item.m_dwKind == ITEM_KIND_APPOINTMENT && hasStart) {
    // The query takes the next day's 00:00 in; an appointment that begins
    // then belongs to the next day.
    if (PdaCompareDate(*item.m_dtStart, day) > 0) return false;
    // One that ends at the midnight of a later day runs through this one.
    if (IsSetDate(end) && PdaCompareDate(end, day) > 0) return true;
  }
  if (IsSetDate(end) && (end.GetHour() != 0 || end.GetMinute() != 0)) return true;
  return hasStart && PdaCompareDate(*item.m_dtStart, day) == 0;
}
