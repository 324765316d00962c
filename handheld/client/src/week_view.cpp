/*
 * Shows one week of appointments as a grid of day columns under a strip of day names. CWeekView
 * creates the strip (CCalendarWeekCtrlHeader) and the grid (CCalendarWeekCtrl) below its bars, and
 * on each date change moves both to the week holding m_dtViewDate. The grid clears its blocks,
 * queries the week's appointments, splits each one into per-day pieces, assigns overlap columns
 * and places rectangles. Blocks are drawn without text; a tap opens a CAppointmentTip with the
 * block's times, place and subject, which a single-shot timer, the next tap or the control's
 * destruction takes away. The strip and the grid use the same day count and divide their widths
 * the same way, so the day columns line up.
 */
#include "pdaclient/week_view.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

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
#include "pdashell/screen.h"
#include "platform/syscolors.h"
#include "platform/system_fonts.h"

namespace {

constexpr int kBarsHeight = 46;   // folder bar and header bar
constexpr int kStripHeight = 18;  // the day names
// Right edge of the hour labels in OnDraw, which right-aligns each hour's text against x 18.
constexpr int kLabelRight = 18;
// Where the tip lies in the screen's work area, and its text's margins.
constexpr int kTipTop = 24;
// The tip's bottom edge never sits above y 69, so it is at least 45 pixels high unless the work
// area is shorter than that.
constexpr int kTipBottom = 69;
// paintEvent insets the text by these margins and OnTapped measures with the same margins; the two
// must agree or the measured height will not fit the painted text.
constexpr int kTipMarginX = 5;
constexpr int kTipMarginY = 2;

QColor colour(platform::COLORREF c) { return platform::ColorFromColorRef(c); }

}  // namespace

// The style's scroll bar extent; the day strip subtracts it so its columns stop where the grid's
// viewport ends.
int CalendarScrollBarWidth() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// The info colours are read once here, so a later change of system colours reaches only tips made
// after it.
CAppointmentTip::CAppointmentTip(QWidget* screen)
    : QWidget(screen),
      m_background(colour(platform::GetSysColor(platform::COLOR_INFOBK))),
      m_text(colour(platform::GetSysColor(platform::COLOR_INFOTEXT))) {
  // Lets show() put the tip up without activating it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  hide();
}

// Does nothing when bState equals the recorded state. Otherwise it stores the state and text, sets
// the WinRect geometry, raises the tip above its siblings and repaints at once instead of waiting
// for the event loop.
void CAppointmentTip::Show(const std::u16string& text, int left, int top, int right, int bottom, bool bState) {
  if (bState == m_bShown) return;
  m_bShown = bState;
  m_strText = text;
  setGeometry(WinRect(left, top, right, bottom));
  show();
  raise();
  repaint();
}

// Acts only on a visible tip, and resets m_bShown so a later Show(..., true) takes effect.
void CAppointmentTip::Hide() {
  if (!isVisible()) return;
  hide();
  m_bShown = false;
}

// The border takes the outermost pixel on each side. The text box is one pixel inside that and
// inset again by the margins, which is the width OnTapped measures: width - 2 - 2 * kTipMarginX.
void CAppointmentTip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_background);
  painter.setPen(QColor(0, 0, 0));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));  // the window's border
  painter.setPen(m_text);
  painter.setFont(platform::MakeSystemFont(u"Tahoma", 11));
  const QRect client = rect().adjusted(1, 1, -1, -1);
  DrawFittedText(painter, client.adjusted(kTipMarginX, kTipMarginY, -kTipMarginX, -kTipMarginY),
                 QString::fromStdU16String(m_strText), Qt::AlignLeft);
}

// Each timeout goes through OnTimer with kTipTimer. The week's dates start out invalid so that
// LoadItems does nothing until LoadWeek has set a range.
CCalendarWeekCtrl::CCalendarWeekCtrl(CMainFrame* frame, QWidget* parent)
    : CCalendarGridCtrl(frame, parent, kRowHeight, kWorkStart) {
  m_tipTimer.setSingleShot(true);
  m_tipTimer.setInterval(kTipMilliseconds);
  QObject::connect(&m_tipTimer, &QTimer::timeout, this, [this] { OnTimer(kTipTimer); });
  m_dtWeek.SetStatus(platform::COleDateTime::invalid);
  m_dtFirstDay.SetStatus(platform::COleDateTime::invalid);
  m_dtLastDay.SetStatus(platform::COleDateTime::invalid);
}

// The tip's parent is the screen's work area, not this control, so Qt would not delete it together
// with the control.
CCalendarWeekCtrl::~CCalendarWeekCtrl() { destroyTip(); }

// Blocks are cleared before the range changes, so no block of the previous week survives. Only the
// date part of the range ends is kept, so both are midnights.
void CCalendarWeekCtrl::LoadWeek(const platform::COleDateTime& date) {
  ClearBlocks();
  m_dtWeek = date;
  platform::COleDateTime first, last;
  PdaGetDateRange(date, first, last, 0, 0);
  PdaCopyDateTimePart(m_dtFirstDay, first, PDA_COPY_DATE);
  PdaCopyDateTimePart(m_dtLastDay, last, PDA_COPY_DATE);
  LoadItems();
}

// Returns true without querying when there is no app or database, or when no week has been loaded.
// The query's upper bound is the day after the last day, so the whole last day is covered: for 10
// to 16 March it is 17 March. The result is the negation of QueryCalendarItems' result.
bool CCalendarWeekCtrl::LoadItems() {
  CClientApp* app = GetClientApp();
  if (!app || !app->GetDatabase() || m_dtFirstDay.GetStatus() != platform::COleDateTime::valid) return true;
  platform::COleDateTime after = m_dtLastDay;
  PdaAddDays(after, 1);
  ItemFilter filter(app->GetDatabase());
  MakeCalendarFilter(filter, app->m_calendarFilter, CalendarKinds::Appointments, true, m_dtFirstDay, after);
  // Pending events are pumped before the wait cursor goes up and after it goes down, so the screen
  // is current around the slow query.
  PdaPumpMessages(0);
  PdaBeginWaitCursor();
  const bool found = QueryCalendarItems(
      *app, filter, [this](std::unique_ptr<CItemRecord> item, platform::DWORD) { AddItemBlocks(std::move(item)); });
  // The columns are assigned before PlaceBlocks, because placement reads each block's column and
  // column count.
  LayOutColumns(kMaxColumns);
  PlaceBlocks();
  PdaEndWaitCursor();
  PdaPumpMessages(0);
  viewport()->update();
  return !found;
}

// The pieces are worked out before the record is moved into AddBlocks, which takes ownership of
// it. Each piece is the part of the item on one of the m_nDayCount days from m_dtFirstDay; days it
// does not reach get no piece.
void CCalendarWeekCtrl::AddItemBlocks(std::unique_ptr<CItemRecord> item) {
  const std::vector<CalendarPiece> pieces = SplitIntoDays(item->m_dtStart, item->m_dtEnd, m_dtFirstDay, m_nDayCount);
  AddBlocks(std::move(item), pieces);
}

void CCalendarWeekCtrl::ClearBlocks() {
  PdaPumpMessages(0);
  PdaBeginWaitCursor();
  FreeBlocks();
  PdaEndWaitCursor();
  viewport()->update();
}

// Builds "start", then " - end" if an end is set, " (place)" if there is a place, and the subject
// on a new line.
std::u16string CCalendarWeekCtrl::TipText(const CWeekItemBlock& block) {
  std::u16string text = PdaFormatTime(block.start, 0);
  if (IsSetDate(block.end)) {
    // A piece cut at the end of its day ends at midnight.
    platform::COleDateTime end = block.end;
    // SplitIntoDays cuts a piece that runs past its day at 23:59:59, so that end is shown as 0:00
    // instead.
    if (end.GetHour() == 23 && end.GetMinute() == 59) end.SetTime(0, 0, 0);
    text += u" - " + PdaFormatTime(end, 0);
  }
  if (!block.place.empty()) text += u" (" + block.place + u")";
  if (!block.subject.empty()) text += u"\n" + block.subject;
  return text;
}

// Ignores any other timer id. It stops the timer before removing the tip.
void CCalendarWeekCtrl::OnTimer(int id) {
  if (id != kTipTimer) return;
  m_tipTimer.stop();
  destroyTip();
}

// Safe to call repeatedly: the timer, a tap and the destructor all call it, and only the first
// call after a tip was made does anything.
void CCalendarWeekCtrl::destroyTip() {
  if (!m_pTip) return;
  m_pTip->Hide();
  delete m_pTip.data();
  m_pTip = nullptr;
}

// The appointment area runs from kTimeColumn to the viewport's width + 1, and is kHours rows plus
// one pixel high. Each day gets the integer share areaWidth / m_nDayCount, and each column the
// day's share divided by the block's column count. Example: an area 210 wide over 7 days gives 30
// per day; a block on day 3 in column 2 of 3 is 10 wide and starts at left + 90 + 10.
void CCalendarWeekCtrl::PlaceBlocks() {
  const int row = kRowHeight;
  m_rcAppointments = WinRect(kTimeColumn, 0, viewport()->width() + 1, kHours * row + 1);
  const int areaWidth = m_rcAppointments.width();
  const int dayWidth = m_nDayCount > 0 ? areaWidth / m_nDayCount : 0;
  for (const auto& block : GetBlocks()) {
    int top = 0;
    int bottom = 0;
    // The top and bottom come from the block's start and end times at this row height, as TimeToY
    // gives them.
    BlockExtent(*block, row, top, bottom);
    const int columnWidth = block->columnCount > 0 ? dayWidth / block->columnCount : dayWidth;
    // A block that found every column taken shares the last one.
    const int column = block->column > 0 ? block->column : std::max(block->columnCount, 1);
    int left = m_rcAppointments.left() + dayWidth * block->day + columnWidth * (column - 1);
    int right = left + columnWidth;
    // A zero column width means there is no day count, or a day narrower than its columns. The
    // block then spans the whole area.
    if (columnWidth == 0) {
      left = m_rcAppointments.left();
      right = left + areaWidth;
    }
    block->blockRect = WinRect(left, top, right, bottom);
    block->textRect = block->blockRect;
  }
}

// The work band is drawn white over shade 0. It starts half a row plus two pixels below the top of
// the kWorkStart hour.
void CCalendarWeekCtrl::OnDraw(QPainter& painter) {
  const CMainFrame::Palette& palette = m_pOwner->GetPalette();
  const int row = kRowHeight;
  const int content = kHours * row;
  const QRect area = m_rcAppointments;
  painter.fillRect(area, palette.shades[0]);
  painter.fillRect(WinRect(area.left(), kWorkStart * row + row / 2 + 2, area.right() + 1, kWorkEnd * row + row / 2 + 2),
                   palette.white);
  painter.setPen(palette.shades[4]);
  // The time column's separator covers only the scrolled-in range. The day separators run over the
  // full area height.
  painter.drawLine(kTimeColumn, ScrollTop(), kTimeColumn, ScrollTop() + viewport()->height());
  const int dayWidth = m_nDayCount > 0 ? area.width() / m_nDayCount : 0;
  for (int i = 0; i < m_nDayCount; ++i) {
    painter.drawLine(kTimeColumn + dayWidth * i, area.top(), kTimeColumn + dayWidth * i, area.bottom());
  }
  // The time column is filled after the day lines are drawn, and the hour labels and blocks are
  // drawn last, over the grid.
  painter.fillRect(WinRect(0, 0, kTimeColumn, content), palette.shades[1]);
  painter.setPen(palette.black);
  painter.drawLine(0, 0, 0, content);
  painter.setFont(palette.font12Bold);
  for (int hour = 0; hour < kHours; ++hour) {
    painter.drawText(WinRect(0, hour * row + 2, kLabelRight, hour * row + row),
                     Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdU16String(HourLabel(hour, Is24Hour())));
  }
  // The blocks carry no text: a tap shows it.
  for (const auto& block : GetBlocks()) DrawBlock(painter, *block);
}

// Every tap removes any existing tip, so each selection gets a new tip with fresh text. A tap that
// selects nothing also stops the timer.
void CCalendarWeekCtrl::OnTapped() {
  destroyTip();
  if (!GetSelectedBlock()) {
    m_tipTimer.stop();
    return;
  }
  // The tip over the top of the work area (under the folder bar), as high
  // as its text needs.
  QWidget* screen = m_pOwner->GetWindow()->WorkArea();
  m_pTip = new CAppointmentTip(screen);
  const std::u16string text = TipText(*GetSelectedBlock());
  const int width = screen->width();
  // Measures with the font, border and margins that paintEvent uses. The tip's bottom is max(69,
  // 24 + needed), clamped to the screen's height: needed 30 gives 69, needed 60 gives 84.
  const int needed = FittedTextHeight(platform::MakeSystemFont(u"Tahoma", 11), width - 2 - 2 * kTipMarginX,
                                      QString::fromStdU16String(text)) +
                     2 * kTipMarginY + 2;
  const int bottom = std::min(screen->height(), std::max(kTipBottom, kTipTop + needed));
  m_pTip->Show(text, 0, kTipTop, width, bottom, true);
  // The timer restarts on each tap, so the tip's time on screen counts from the latest tap.
  m_tipTimer.start();
}

// Until SetWeek runs, paintEvent draws only the borders.
CCalendarWeekCtrlHeader::CCalendarWeekCtrlHeader(CMainFrame* frame, QWidget* parent)
    : QWidget(parent), m_pOwner(frame) {
  m_dtFirstDay.SetStatus(platform::COleDateTime::invalid);
  m_dtLastDay.SetStatus(platform::COleDateTime::invalid);
}

// Uses the same range computation as LoadWeek, so the strip and the grid cover the same days. It
// does not repaint; callers call update().
void CCalendarWeekCtrlHeader::SetWeek(const platform::COleDateTime& date) {
  platform::COleDateTime first, last;
  PdaGetDateRange(date, first, last, 0, 0);
  PdaCopyDateTimePart(m_dtFirstDay, first, PDA_COPY_DATE);
  PdaCopyDateTimePart(m_dtLastDay, last, PDA_COPY_DATE);
}

// The first character of one date format, a space, then a second date format. An empty first
// format contributes nothing but the space.
std::u16string CCalendarWeekCtrlHeader::DayLabel(const platform::COleDateTime& day) {
  const std::u16string name = PdaFormatDate(day, 18);
  return name.substr(0, name.empty() ? 0 : 1) + u" " + PdaFormatDate(day, 16);
}

void CCalendarWeekCtrlHeader::paintEvent(QPaintEvent*) {
  const CMainFrame::Palette& palette = m_pOwner->GetPalette();
  QPainter painter(this);
  // Seven days use the regular font; any other day count uses the bold one.
  painter.setFont(m_nDayCount == 7 ? palette.font11 : palette.font11Bold);
  const int right = width();
  const int bottom = height();
  painter.fillRect(rect(), palette.white);
  painter.setPen(palette.black);
  painter.drawLine(0, 0, 0, bottom - 1);
  painter.drawLine(right - 1, 0, right - 1, bottom - 1);
  painter.setPen(palette.shades[3]);
  painter.drawLine(0, bottom - 1, right, bottom - 1);
  // The days line up with the grid, whose client ends at its scroll bar.
  const int gridRight = right - CalendarScrollBarWidth();
  const int dayAreaWidth = gridRight - CCalendarWeekCtrl::kTimeColumn;
  const int dayWidth = m_nDayCount > 0 ? dayAreaWidth / m_nDayCount : 0;
  // Without a valid first day, only the borders and the frame lines are drawn.
  if (m_dtFirstDay.GetStatus() != platform::COleDateTime::valid) return;
  platform::COleDateTime day = m_dtFirstDay;
  for (int i = 0; i < m_nDayCount; ++i) {
    const int left = CCalendarWeekCtrl::kTimeColumn + dayWidth * i;
    painter.setPen(palette.shades[3]);
    painter.drawLine(left, 0, left, bottom);
    // The last label stretches to gridRight, so the pixels left over by the integer division
    // belong to the last day.
    const int labelRight = i == m_nDayCount - 1 ? gridRight : left + dayWidth;
    painter.setPen(palette.black);
    painter.drawText(WinRect(left + 1, 0, labelRight, bottom), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromStdU16String(DayLabel(day)));
    PdaAddDays(day, 1);
  }
  painter.setPen(palette.shades[3]);
  painter.drawLine(gridRight, 0, gridRight, bottom);
}

CWeekView::CWeekView(CMainFrame* frame, QWidget* parent) : CCalendarViewBase(frame, ID_VIEW_WEEK, parent) {}

CWeekView::~CWeekView() = default;

// The order of steps matters. Bars come first, and a failure there aborts. The strip is created
// and set to the week. The control is given the strip's day count so both divide by the same
// number. Layout runs before OnCreate, and the first load comes last.
bool CWeekView::Create() {
  if (!CreateBars(IDC_WEEK_FOLDER_BAR, "ZVCalendarWeekViewHeader", IDC_WEEK_HEADER_BAR, true)) return false;
  m_pStrip = new CCalendarWeekCtrlHeader(GetFrame(), this);
  m_pStrip->setObjectName(QStringLiteral("c%1").arg(IDC_WEEK_DAY_STRIP));
  m_pStrip->SetWeek(m_dtViewDate);
  m_pWeekCtrl = new CCalendarWeekCtrl(GetFrame(), this);
  m_pWeekCtrl->setObjectName(QStringLiteral("c%1").arg(IDC_WEEK_CONTROL));
  m_pWeekCtrl->m_nDayCount = m_pStrip->m_nDayCount;
  LayOutContent(width(), height());
  m_pWeekCtrl->OnCreate();
  OnDateChanged();
  return true;
}

// The strip sits at y 46 and is 18 high. The grid starts at y 64 and takes the rest of the height.
// The null checks allow this call before Create has made either widget.
void CWeekView::LayOutContent(int width, int height) {
  if (m_pStrip) m_pStrip->setGeometry(0, kBarsHeight, width, kStripHeight);
  if (m_pWeekCtrl) m_pWeekCtrl->setGeometry(0, kBarsHeight + kStripHeight, width, height - kBarsHeight - kStripHeight);
}

// Schedules the grid's repaint and then pumps events, so the paint happens before the call
// returns.
void CWeekView::Repaint() {
  if (m_pWeekCtrl) m_pWeekCtrl->viewport()->update();
  PdaPumpMessages(0);
}

// Reloads the same week and does nothing before Create. The strip is only repainted because its
// days do not change.
void CWeekView::Reload() {
  if (!m_pWeekCtrl) return;
  m_pStrip->update();
  PdaPumpMessages(0);
  m_pWeekCtrl->ClearBlocks();
  m_pWeekCtrl->LoadItems();
  Repaint();
}

// Moves the header bar, then the strip, then the grid to the new date. Events are pumped between
// the steps so each part paints before the next, slower one starts.
void CWeekView::OnDateChanged() {
  ShowDateOnHeader();
  PdaPumpMessages(0);
  m_pStrip->SetWeek(m_dtViewDate);
  m_pStrip->update();
  PdaPumpMessages(0);
  m_pWeekCtrl->LoadWeek(m_dtViewDate);
  m_pWeekCtrl->viewport()->update();
  PdaPumpMessages(0);
}

// A date change before Create is swallowed and returns 0. Every other message goes to the base
// view.
platform::LRESULT CWeekView::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message == WM_CLIENT_DATE_CHANGED) {
    if (m_pWeekCtrl) OnDateChanged();
    return 0;
  }
  return CCalendarViewBase::WindowProc(message, wParam, lParam);
}
