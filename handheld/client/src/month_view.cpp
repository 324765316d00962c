/*
 * Draws the calendar's month view: a header row of weekday initials over a grid of day cells, each
 * with its day number and small marks for the items on that day. CMonthView creates the bars and
 * one CCalendarMonthCtrl, sizes it below the bars, and on each date change calls SetMonth.
 * SetMonth rebuilds the cells through MakeMonthCells and, when asked to load, runs Query to mark
 * them from the database. Painting computes each cell's rectangle once and keeps it in the cell,
 * and draws all cells before any marks. A press highlights a cell, and the release opens that day
 * in the day view.
 */
#include "pdaclient/month_view.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_filter.h"
#include "mailboxdb/mailbox_database.h"
#include "pdaclient/calendar_bars.h"
#include "pdaclient/calendar_ids.h"
#include "pdaclient/calendar_paint.h"
#include "pdaclient/calendar_query.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/message_box.h"
#include "platform/syscolors.h"

namespace {

// Height of the bars above the month control; LayOutContent places the control this far down and
// shortens it by the same amount.
constexpr int kBarsHeight = 46;
// The marks' colours (COLORREF): spans, tasks, notes.
constexpr platform::COLORREF kSpanColour = 0x00C000;
constexpr platform::COLORREF kTaskColour = 0x000080;
constexpr platform::COLORREF kNoteColour = 0xFFFF00;

QColor colour(platform::COLORREF c) { return platform::ColorFromColorRef(c); }

void line(QPainter& painter, int x1, int y1, int x2, int y2) {
  // The handheld's lines leave out their end point.
  if (x1 == x2) {
    // A vertical line from y 0 to 10 therefore stops at 9, and one drawn upward from 10 to 0 stops
    // at 1; diagonals are passed through unchanged.
    painter.drawLine(x1, y1, x2, y2 > y1 ? y2 - 1 : y2 + 1);
  } else if (y1 == y2) {
    painter.drawLine(x1, y1, x2 > x1 ? x2 - 1 : x2 + 1, y2);
  } else {
    painter.drawLine(x1, y1, x2, y2);
  }
}

}  // namespace

CCalendarMonthCtrl::CCalendarMonthCtrl(CMainFrame* frame, QWidget* parent) : QFrame(parent), m_pOwner(frame) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  QPalette palette = this->palette();
  // Fills the background with the frame's button-face colour, and the month stays invalid until
  // SetMonth runs.
  palette.setColor(QPalette::Window, m_pOwner->GetPalette().buttonFace);
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  setPalette(palette);
  setAutoFillBackground(true);
  m_dtMonth.SetStatus(platform::COleDateTime::invalid);
}

CCalendarMonthCtrl::~CCalendarMonthCtrl() = default;

void CCalendarMonthCtrl::SetMonth(const platform::COleDateTime& date, bool bLoad) {
  // The selection is cleared first because m_pSelected points into m_cells, which the rebuild
  // below replaces.
  m_pSelected = nullptr;
  PdaCopyDateTimePart(m_dtMonth, date, PDA_COPY_DATE);
  m_cells = MakeMonthCells(m_dtMonth);
  // The query range starts on the first of the shown month, and PdaAddToDate moves the end from
  // there; the grid's leading and trailing days from neighbouring months fall outside it.
  m_dtRangeStart = platform::COleDateTime(m_dtMonth.GetYear(), m_dtMonth.GetMonth(), 1, 0, 0, 0);
  m_dtRangeEnd = m_dtRangeStart;
  PdaAddToDate(m_dtRangeEnd, 0, 1, 0);
  if (bLoad) Query();
}

void CCalendarMonthCtrl::Query() {
  CClientApp* app = GetClientApp();
  // Nothing is marked without an app, a database or a built grid.
  if (!app || !app->GetDatabase() || m_cells.empty()) return;
  ItemFilter filter(app->GetDatabase());
  MakeCalendarFilter(filter, app->m_calendarFilter, CalendarKinds::FilterKinds, true, m_dtRangeStart, m_dtRangeEnd);
  // The hits come in key-date order, so each item's cell lies at or below
  // the row of the last single-day mark.
  int scanRow = 0;
  // Each hit is marked as it arrives; scanRow is captured by reference so the row carries from one
  // item to the next.
  QueryCalendarItems(*app, filter, [this, &scanRow](std::unique_ptr<CItemRecord> item, platform::DWORD) {
    MarkItem(m_cells, *item, scanRow);
  });
  // The control repaints once after all hits, not once per item.
  update();
}

bool CCalendarMonthCtrl::IsShownMonth(const MonthDayCell& cell) const {
  // Cells from the neighbouring months fail this test and are drawn greyed.
  return cell.month == m_dtMonth.GetMonth() && cell.year == m_dtMonth.GetYear();
}

QRect CCalendarMonthCtrl::CellRect(int index) const {
  const QRect client = contentsRect();
  // Integer division leaves the remainder of the width and height to the last column and row.
  const int cellWidth = client.width() / MONTH_GRID_COLUMNS;
  const int cellHeight = (client.height() - kHeaderHeight) / MONTH_GRID_ROWS;
  const int row = index / MONTH_GRID_COLUMNS;
  const int column = index % MONTH_GRID_COLUMNS;
  const int left = cellWidth * column;
  const int top = kHeaderHeight + cellHeight * row;
  // Neighbouring cells share their border line; the last column and row
  // reach the client's edges.
  const int right = column == MONTH_GRID_COLUMNS - 1 ? client.width() : cellWidth * (column + 1) + 1;
  const int bottom = row == MONTH_GRID_ROWS - 1 ? client.height() : kHeaderHeight + cellHeight * (row + 1) + 1;
  return WinRect(left, top, right, bottom);
}

int CCalendarMonthCtrl::CellAt(const QPoint& point) const {
  // Converts the widget point into contents coordinates, which is what CellRect uses.
  const QPoint p = point - contentsRect().topLeft();
  // A tap in the weekday header matches no cell.
  if (p.y() < kHeaderHeight) return -1;
  for (int i = 0; i < static_cast<int>(m_cells.size()); ++i) {
    // Where neighbours overlap on their shared border, the first index found wins, which is the
    // left or upper cell.
    if (CellRect(i).contains(p)) return i;
  }
  return -1;
}

void CCalendarMonthCtrl::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  // Translating and clipping to the contents lets OnDraw draw from (0,0) without covering the
  // frame's box.
  painter.translate(contentsRect().topLeft());
  painter.setClipRect(QRect(QPoint(0, 0), contentsRect().size()));
  OnDraw(painter);
}

void CCalendarMonthCtrl::OnDraw(QPainter& painter) {
  const CMainFrame::Palette& palette = m_pOwner->GetPalette();
  const int width = contentsRect().width();
  const QPen hourPen(palette.shades[3]);
  painter.setPen(hourPen);
  painter.setFont(palette.font12Bold);
  painter.setBackgroundMode(Qt::TransparentMode);
  // The weekday initials on white.
  painter.fillRect(WinRect(0, 0, width, kHeaderHeight), palette.white);
  // The header's side lines are drawn only down its own height.
  line(painter, 0, 0, 0, kHeaderHeight);
  line(painter, width - 1, 0, width - 1, kHeaderHeight);
  const int cellWidth = width / MONTH_GRID_COLUMNS;
  const std::u16string& initials = m_pOwner->GetWeekdayInitials();
  painter.setPen(palette.black);
  for (int i = 0; i < MONTH_GRID_COLUMNS; ++i) {
    const int right = i == MONTH_GRID_COLUMNS - 1 ? width : cellWidth * (i + 1) + 1;
    const size_t index = static_cast<size_t>(i);
    // If the initials string is shorter than the column count, the remaining columns stay blank
    // instead of reading past its end.
    const QString letter = index < initials.size() ? QString(QChar(initials[index])) : QString();
    painter.drawText(WinRect(cellWidth * i, 0, right, kHeaderHeight), Qt::AlignCenter, letter);
  }

  const platform::COleDateTime today = platform::COleDateTime::GetCurrentTime();
  for (int i = 0; i < static_cast<int>(m_cells.size()); ++i) {
    MonthDayCell& cell = m_cells[static_cast<size_t>(i)];
    // A cell without a stored rectangle takes one from CellRect; after that the stored rectangle
    // is reused here, by DrawMarks and by the selection fill.
    if (!cell.HasRect()) {
      const QRect r = CellRect(i);
      cell.left = r.left();
      cell.top = r.top();
      // Right and bottom are stored one past QRect's inclusive edges.
      cell.right = r.right() + 1;
      cell.bottom = r.bottom() + 1;
    }
    const QString number = QString::number(cell.day);
    const QPoint at(cell.left + 4, cell.top + 1);
    const bool shown = IsShownMonth(cell);
    painter.setFont(shown ? palette.font11Bold : palette.font11);
    const QFontMetrics metrics(painter.font());
    const QRect numberRect(at, metrics.size(Qt::TextSingleLine, number));
    // The selected cell is filled with the highlight and skips its border and today box; its marks
    // are still drawn in the second pass.
    if (&cell == m_pSelected) {
      painter.fillRect(WinRect(cell.left, cell.top, cell.right, cell.bottom), palette.highlight);
      painter.setPen(palette.highlightText);
      painter.drawText(numberRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, number);
      continue;
    }
    if (shown) {
      painter.setPen(hourPen);
      painter.setBrush(palette.white);
    } else {
      painter.setPen(palette.shades[3]);
      painter.setBrush(palette.shades[0]);
    }
    DrawWinRect(painter, cell.left, cell.top, cell.right, cell.bottom);
    painter.setBrush(Qt::NoBrush);
    // Today's number gets a highlight box a few pixels wider than its text.
    if (PdaCompareDate(cell.Date(), today) == 0) {
      painter.fillRect(numberRect.adjusted(-3, 0, 2, 1), palette.highlight);
      painter.setPen(palette.highlightText);
    } else {
      painter.setPen(palette.black);
    }
    painter.drawText(numberRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, number);
  }
  // Marks are drawn in a second pass, after every cell's background and border.
  for (const MonthDayCell& cell : m_cells) {
    if (cell.HasMarks()) DrawMarks(painter, cell);
  }
}

void CCalendarMonthCtrl::DrawMarks(QPainter& painter, const MonthDayCell& cell) {
  const CMainFrame::Palette& palette = m_pOwner->GetPalette();
  const int l = cell.left;
  const int t = cell.top;
  const int r = cell.right;
  const int b = cell.bottom;
  // Single-day appointments: three squares down the right edge.
  const bool times[3] = {cell.morning, cell.noon, cell.afternoon};
  // Each row sits 7 pixels below the one before: afternoon (i = 2) fills from t+18 to t+23.
  for (int i = 0; i < 3; ++i) {
    if (times[i]) painter.fillRect(WinRect(r - 9, t + 4 + 7 * i, r - 4, t + 9 + 7 * i), palette.highlight);
  }
  // A cell counted by one span gets solid start and end blocks; with more than one span, the start
  // becomes an outline and the end becomes dashed strokes.
  if (cell.spanCount != 0) {
    const QColor green = colour(kSpanColour);
    QPen spanPen(green);
    spanPen.setStyle(Qt::DashLine);
    bool strokes = false;
    if (cell.startCount >= 1) {
      if (cell.spanCount == 1) {
        painter.fillRect(WinRect(l + 1, b - 6, l + 6, b - 1), green);
      } else {
        painter.setPen(green);
        DrawWinRect(painter, l + 1, b - 6, l + 6, b - 1);
      }
    }
    if (cell.endCount >= 1) {
      if (cell.spanCount == 1) {
        painter.fillRect(WinRect(r - 3, b - 6, r - 1, b - 1), green);
      } else {
        strokes = true;
        painter.setPen(spanPen);
        for (int x : {r - 3, r - 2}) {
          line(painter, x, b - 6, x, b - 4);
          line(painter, x, b - 3, x, b - 1);
        }
      }
    }
    // The dashed bar runs between those markers. It starts at l+6 after a start block, and stops
    // at r-4 before dashed strokes or r-2 before a solid end; with no marker it reaches the cell's
    // edge.
    const int from = cell.startCount >= 1 ? l + 6 : l;
    const int to = cell.endCount >= 1 ? (strokes ? r - 4 : r - 2) : r;
    painter.setPen(spanPen);
    line(painter, from, b - 4, to, b - 4);
  }
  // A short upright and two parallel diagonals form a tick near the bottom-left corner.
  if (cell.task) {
    painter.setPen(QPen(colour(kTaskColour)));
    line(painter, l + 3, b - 12, l + 3, b - 8);
    line(painter, l + 3, b - 8, l + 10, b - 16);
    line(painter, l + 4, b - 8, l + 10, b - 15);
  }
  if (cell.note) {
    // The note mark is a small white box centred across the cell, with a black rule and a coloured
    // line near its top.
    const int x = l + (r - l) / 2;
    painter.setPen(palette.black);
    painter.setBrush(palette.white);
    DrawWinRect(painter, x - 3, b - 15, x + 4, b - 7);
    painter.setBrush(Qt::NoBrush);
    line(painter, x - 3, b - 13, x + 4, b - 13);
    painter.setPen(colour(kNoteColour));
    line(painter, x - 2, b - 14, x + 3, b - 14);
  }
}

void CCalendarMonthCtrl::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // A press on the frame border is ignored and keeps the current selection.
  if (!contentsRect().contains(point)) return;
  // Clearing first means a press in the header, or outside all cells, deselects.
  m_pSelected = nullptr;
  const int index = CellAt(point);
  if (index < 0) {
    update();
    return;
  }
  // The pointer stays valid until SetMonth rebuilds the cells, and SetMonth clears it.
  m_pSelected = &m_cells[static_cast<size_t>(index)];
  PdaPumpMessages(0);
  update();
}

void CCalendarMonthCtrl::mouseReleaseEvent(QMouseEvent*) {
  if (!m_pSelected) return;
  // The tapped day opens in the day view.
  const platform::COleDateTime day = m_pSelected->Date();
  // Cleared before the switch, so the cell is drawn unselected.
  m_pSelected = nullptr;
  update();
  // The frame receives the date before the view switch.
  m_pOwner->SetCurrentDate(day);
  m_pOwner->SwitchView(FOLDER_TYPE_CALENDAR, ID_VIEW_DAY);
  PdaPumpMessages(0);
}

CMonthView::CMonthView(CMainFrame* frame, QWidget* parent) : CCalendarViewBase(frame, ID_VIEW_MONTH, parent) {}

CMonthView::~CMonthView() = default;

bool CMonthView::Create() {
  // If the bars fail, no month control is created; LayOutContent, Repaint and Reload then do
  // nothing.
  if (!CreateBars(IDC_MONTH_FOLDER_BAR, "ZVCalendarMonthViewHeader", IDC_MONTH_HEADER_BAR, true)) return false;
  m_pMonthCtrl = new CCalendarMonthCtrl(GetFrame(), this);
  m_pMonthCtrl->setObjectName(QStringLiteral("c%1").arg(IDC_MONTH_CONTROL));
  LayOutContent(width(), height());
  // Loads and shows the view's current date.
  OnDateChanged();
  return true;
}

void CMonthView::LayOutContent(int width, int height) {
  if (m_pMonthCtrl) m_pMonthCtrl->setGeometry(0, kBarsHeight, width, height - kBarsHeight);
}

void CMonthView::Repaint() {
  if (m_pMonthCtrl) m_pMonthCtrl->update();
  PdaPumpMessages(0);
}

void CMonthView::Reload() {
  if (!m_pMonthCtrl) return;
  // The cells are rebuilt before the query because MarkCells only adds to flags and counters;
  // re-marking the old cells would count every span twice.
  m_pMonthCtrl->SetMonth(m_pMonthCtrl->GetMonthDate(), true);
  m_pMonthCtrl->update();
  PdaPumpMessages(0);
}

void CMonthView::OnDateChanged() {
  ShowDateOnHeader();
  PdaPumpMessages(0);
  m_pMonthCtrl->SetMonth(m_dtViewDate, true);
  m_pMonthCtrl->update();
  PdaPumpMessages(0);
}

platform::LRESULT CMonthView::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  // The date-change message is always consumed here, but acted on only once the control exists.
  if (message == WM_CLIENT_DATE_CHANGED) {
    if (m_pMonthCtrl) OnDateChanged();
    return 0;
  }
  return CCalendarViewBase::WindowProc(message, wParam, lParam);
}
