/*
 * Shows one day's appointments as blocks on an hour grid, under a folder bar and a header bar. On
 * a date change, CDayView calls LoadDay, which sets the day's range, clears the old blocks and
 * calls LoadItems. LoadItems queries the database, then runs LayOutColumns before PlaceBlocks,
 * because PlaceBlocks reads each block's column and column count. OnDraw then paints the grid and
 * the blocks in list order. The control's range in m_dtDayStart and m_dtDayEnd is the state these
 * steps share.
 */
#include "pdaclient/day_view.h"

#include <QPainter>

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

namespace {

// The control sits this far down and is this much shorter than the view.
constexpr int kBarsHeight = 46;  // folder bar and header bar above the grid
constexpr int kLabelRight = 22;
constexpr int kHalfHourLineLeft = 12;

}  // namespace

CCalendarDayCtrl::CCalendarDayCtrl(CMainFrame* frame, QWidget* parent)
    : CCalendarGridCtrl(frame, parent, kRowHeight, kWorkStart) {
  // With an invalid day, LoadItems returns at once, so nothing is queried before the first
  // LoadDay.
  m_dtDayStart.SetStatus(platform::COleDateTime::invalid);
  m_dtDayEnd.SetStatus(platform::COleDateTime::invalid);
}

void CCalendarDayCtrl::LoadDay(const platform::COleDateTime& date) {
  ClearItems();
  // Start is midnight of the date and end is one day later, so the query covers that single day.
  PdaCopyDateTimePart(m_dtDayStart, date, PDA_COPY_DATE);
  m_dtDayEnd = m_dtDayStart;
  PdaAddDays(m_dtDayEnd, 1);
  LoadItems();
}

bool CCalendarDayCtrl::LoadItems() {
  CClientApp* app = GetClientApp();
  // With no app, no database or no day, it returns true, as a query returning false would.
  if (!app || !app->GetDatabase() || m_dtDayStart.GetStatus() != platform::COleDateTime::valid) return true;
  ItemFilter filter(app->GetDatabase());
  MakeCalendarFilter(filter, app->m_calendarFilter, CalendarKinds::Appointments, true, m_dtDayStart, m_dtDayEnd);
  PdaPumpMessages(0);
  PdaBeginWaitCursor();
  const bool found = QueryCalendarItems(
      *app, filter, [this](std::unique_ptr<CItemRecord> item, platform::DWORD) { AddItemNode(std::move(item)); });
  // LayOutColumns must run first, since PlaceBlocks reads column and columnCount.
  LayOutColumns(0);
  PlaceBlocks();
  PdaEndWaitCursor();
  PdaPumpMessages(0);
  if (isVisible()) viewport()->update();
  return !found;
}

void CCalendarDayCtrl::AddItemNode(std::unique_ptr<CItemRecord> item) {
  CalendarPiece piece;
  // Items that ClipToDay rejects get no block; the others keep only the part inside this day.
  if (!ClipToDay(item->m_dtStart, item->m_dtEnd, m_dtDayStart, piece)) return;
  AddBlocks(std::move(item), {piece});
}

void CCalendarDayCtrl::ClearItems() {
  FreeBlocks();
  if (isVisible()) viewport()->update();
}

void CCalendarDayCtrl::PlaceBlocks() {
  const int row = kRowHeight;
  // The area runs from the time column to one pixel past the viewport and covers kHours rows plus
  // one pixel.
  m_rcAppointments = WinRect(kTimeColumn, 0, viewport()->width() + 1, kHours * row + 1);
  const int areaWidth = m_rcAppointments.width();
  for (const auto& node : GetBlocks()) {
    int top = 0;
    int bottom = 0;
    BlockExtent(*node, row, top, bottom);
    // With an area 200 wide and 3 columns, each is 66 wide, and column 2 spans left+66 to
    // left+132. Column 0 is placed as column 1, and a count of 0 takes the whole width.
    const int columnWidth = node->columnCount > 0 ? areaWidth / node->columnCount : 0;
    int left = m_rcAppointments.left() + (std::max(node->column, 1) - 1) * columnWidth;
    int right = left + columnWidth;
    if (columnWidth == 0) {
      left = m_rcAppointments.left();
      right = left + areaWidth;
    }
    node->blockRect = WinRect(left, top, right, bottom);
    // Text starts kIconSpace in when the block has an icon, otherwise 2 pixels in.
    node->textRect = WinRect(left + (node->icon != 0 ? kIconSpace : 2), top + 2, right - 2, bottom - 2);
  }
}

void CCalendarDayCtrl::OnDraw(QPainter& painter) {
  const CMainFrame::Palette& palette = m_pOwner->GetPalette();
  const int row = kRowHeight;
  const int content = kHours * row;
  const int right = viewport()->width();

  // The grid: the calendar colour, the white work band, the time column.
  painter.fillRect(m_rcAppointments, palette.shades[0]);
  // The work hours from kWorkStart to kWorkEnd are drawn white over the calendar colour.
  painter.fillRect(WinRect(kTimeColumn, kWorkStart * row, right + 1, kWorkEnd * row), palette.white);
  painter.setPen(palette.shades[4]);
  painter.drawLine(kTimeColumn, ScrollTop(), kTimeColumn, content);
  painter.fillRect(WinRect(0, 0, kTimeColumn, content), palette.shades[1]);
  // One pass for each half hour, at y = i*row/2. Even i draws the hour label and a full-width
  // line; odd i draws "30" and a line starting at kHalfHourLineLeft.
  for (int i = 0; i < 2 * kHours; ++i) {
    const int y = i * row / 2;
    const QRect label = WinRect(0, y + 2, kLabelRight, y + row);
    painter.setPen(palette.black);
    if (i % 2 == 0) {
      painter.setFont(palette.font12Bold);
      painter.drawText(label, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                       QString::fromStdU16String(HourLabel(i / 2, Is24Hour())));
      painter.setPen(palette.shades[3]);
      painter.drawLine(0, y, right, y);
    } else {
      painter.setFont(palette.font11);
      painter.drawText(label, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("30"));
      painter.setPen(palette.shades[4]);
      painter.drawLine(kHalfHourLineLeft, y, right, y);
    }
  }

  // The blocks, in list order, with their subject and place.
  painter.setFont(palette.font11);
  // Later blocks in the list are painted over earlier ones.
  for (const auto& node : GetBlocks()) {
    DrawBlock(painter, *node);
    painter.setPen(palette.black);
    DrawFittedText(painter, node->textRect, QString::fromStdU16String(BlockText(node->subject, node->place)),
                   Qt::AlignHCenter);
  }
}

CDayView::CDayView(CMainFrame* frame, QWidget* parent) : CCalendarViewBase(frame, ID_VIEW_DAY, parent) {}

CDayView::~CDayView() = default;

bool CDayView::Create() {
  // When the bars fail, Create stops before making the day control, so m_pDayCtrl stays null.
  if (!CreateBars(IDC_DAY_FOLDER_BAR, "ZVCalendarHeader", IDC_DAY_HEADER_BAR, false)) return false;
  m_pDayCtrl = new CCalendarDayCtrl(GetFrame(), this);
  m_pDayCtrl->setObjectName(QStringLiteral("c%1").arg(IDC_DAY_CONTROL));
  // The geometry is set before OnCreate runs.
  LayOutContent(width(), height());
  m_pDayCtrl->OnCreate();
  return true;
}

void CDayView::LayOutContent(int width, int height) {
  if (m_pDayCtrl) m_pDayCtrl->setGeometry(0, kBarsHeight, width, height - kBarsHeight);
}

void CDayView::Repaint() {
  if (m_pDayCtrl) m_pDayCtrl->viewport()->update();
  PdaPumpMessages(0);
}

void CDayView::Reload() {
  if (!m_pDayCtrl) return;
  m_pDayCtrl->ClearItems();
  m_pDayCtrl->LoadItems();
  Repaint();
}

void CDayView::OnDateChanged() {
  ShowDateOnHeader();
  PdaPumpMessages(0);
  // Needs m_pDayCtrl; WindowProc only calls this when it is set.
  m_pDayCtrl->LoadDay(m_dtViewDate);
  m_pDayCtrl->viewport()->update();
  PdaPumpMessages(0);
}

platform::LRESULT CDayView::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  // Handled here alone, with 0 returned and the base not called.
  if (message == WM_CLIENT_DATE_CHANGED) {
    if (m_pDayCtrl) OnDateChanged();
    return 0;
  }
  // WM_CLIENT_SELECT_ALL and WM_CLIENT_DESELECT_ALL do nothing here, as in the base.
  return CCalendarViewBase::WindowProc(message, wParam, lParam);
}
