/*
 * Shows one day's calendar items as a single list. Create builds the bars and the list and sets
 * the day without reading any rows. Load queries the items between the day's start and the next
 * midnight, keeps those AcceptRow passes and reports the row count to the frame. The frame's
 * messages reach WindowProc, which clears and reloads the list, checks or unchecks all rows, or
 * moves to a new date. SetDay, Load and the other list-based methods need the list that Create
 * makes.
 */
#include "pdaclient/agenda_view.h"

#include <algorithm>

#include "mailboxdb/item_filter.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "pdaclient/calendar_ids.h"
#include "pdaclient/calendar_layout.h"
#include "pdaclient/calendar_query.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/item_list_ctrl.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/message_box.h"

namespace {
// The list lies over the header bar's lower border.
constexpr int kListTop = 44;
}  // namespace

// Both day bounds start invalid, so Load returns at once until SetDay has run.
CAgendaView::CAgendaView(CMainFrame* frame, QWidget* parent) : CCalendarViewBase(frame, ID_VIEW_AGENDA, parent) {
  m_dtDayStart.SetStatus(platform::COleDateTime::invalid);
  m_dtDayEnd.SetStatus(platform::COleDateTime::invalid);
}

CAgendaView::~CAgendaView() = default;

bool CAgendaView::Create() {
  if (!CreateBars(IDC_AGENDA_FOLDER_BAR, "ZVCalendarAgendaViewHeader", IDC_AGENDA_HEADER_BAR, false)) return false;
  m_pList = new CItemListCtrl(GetFrame(), this);
  // The object name is "c" followed by the list's control id in decimal.
  m_pList->setObjectName(QStringLiteral("c%1").arg(IDC_AGENDA_LIST));
  m_pList->SetDisplayMode(ITEM_LIST_AGENDA);
  // A double tap opens the item by sending ID_ITEM_OPEN to the frame as a WM_COMMAND,
  // synchronously.
  m_pList->SetDoubleTapHandler(
      [this] { platform::SendMessage(GetFrame()->GetSafeHwnd(), platform::WM_COMMAND, ID_ITEM_OPEN, 0); });
  LayOutContent(width(), height());
  ShowDateOnHeader();
  // False: no rows are read here; they arrive with the frame's WM_CLIENT_LOAD_ITEMS.
  SetDay(m_dtViewDate, false);
  return true;
}

void CAgendaView::LayOutContent(int width, int height) {
  // The list starts at y 44 and leaves one pixel free at the bottom; for a height of 268 it gets
  // 268 - 44 - 1 = 223 pixels.
  if (m_pList) m_pList->setGeometry(0, kListTop, width, height - kListTop - 1);
}

// The old rows go first, so no rows of the previous day stay behind. The start keeps only the date
// part, and the end is one day later: 14:30 on a day gives that day's midnight and the next day's
// midnight.
void CAgendaView::SetDay(const platform::COleDateTime& date, bool bLoad) {
  m_pList->RemoveAllRows();
  PdaPumpMessages(0);
  PdaCopyDateTimePart(m_dtDayStart, date, PDA_COPY_DATE);
  m_dtDayEnd = m_dtDayStart;
  PdaAddDays(m_dtDayEnd, 1);
  // The list gets its own copy of the day's start.
  m_pList->m_dtDate = m_dtDayStart;
  if (bLoad) Load();
}

// Load only appends rows; Reload and WM_CLIENT_LOAD_ITEMS empty the list first. It does nothing
// without an app, a database or a valid day start.
void CAgendaView::Load() {
  CClientApp* app = GetClientApp();
  if (!app || !app->GetDatabase() || m_dtDayStart.GetStatus() != platform::COleDateTime::valid) return;
  PdaPumpMessages(0);
  PdaBeginWaitCursor();
  ItemFilter filter(app->GetDatabase());
  // The filter joins the app's calendar filter with the range from the day's start to the next
  // midnight.
  MakeCalendarFilter(filter, app->m_calendarFilter, CalendarKinds::FilterKinds, false, m_dtDayStart, m_dtDayEnd);
  // Each found record comes with its entry; the new row takes ownership of the record, and a
  // rejected row is destroyed with it.
  QueryCalendarItems(*app, filter, [this](std::unique_ptr<CItemRecord> item, platform::DWORD entry) {
    auto row = std::make_unique<ItemListRow>(entry);
    row->m_pItem = std::move(item);
    if (AcceptRow(*row)) m_pList->AddRow(std::move(row), -1);
  });
  // The count is the number of accepted rows, not the number of records the query found.
  GetFrame()->SetItemCount(static_cast<unsigned long>(m_pList->GetRowCount()));
  PdaEndWaitCursor();
  PdaPumpMessages(0);
  m_pList->viewport()->update();
}

// The item is the row's own record or, if the row has none, one read through the list; without
// either, the row is refused. The row's text is set to the block subject even when
// AcceptAgendaItem then refuses the row for this day.
bool CAgendaView::AcceptRow(ItemListRow& row) {
  CItemRecord* item = row.m_pItem ? row.m_pItem.get() : m_pList->ReadRowItem(row);
  if (!item) return false;
  row.m_strText = BlockSubject(*item);
  return AcceptAgendaItem(*item, m_dtDayStart);
}

void CAgendaView::RemoveRowAt(int row) { m_pList->RemoveRow(row); }

void CAgendaView::RestoreSelection(int& row) { m_pList->RestoreSelection(row); }

int CAgendaView::GetCurrentIndex() { return m_pList->GetFocusedIndex(); }

CItemRecord* CAgendaView::GetNextItem(int& position, bool bFocusedFallback, bool bAllRows) {
  return m_pList->NextItem(position, bFocusedFallback, bAllRows);
}

CItemRecord* CAgendaView::GetFocusedItem() { return m_pList->FocusedItem(); }

void CAgendaView::Repaint() { m_pList->viewport()->update(); }

// Empties the list before loading, because Load only appends.
void CAgendaView::Reload() {
  m_pList->RemoveAllRows();
  PdaPumpMessages(0);
  Load();
}

void CAgendaView::ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry) {
  m_pList->ItemStored(oldPosition, stored, entry);
}

// The header shows the new date first, then the day is set and loaded.
void CAgendaView::OnDateChanged() {
  ShowDateOnHeader();
  PdaPumpMessages(0);
  SetDay(m_dtViewDate, true);
  PdaPumpMessages(0);
}

platform::LRESULT CAgendaView::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  // Before Create there is no list, so every message goes to the base class.
  if (!m_pList) return CCalendarViewBase::WindowProc(message, wParam, lParam);
  switch (message) {
    case WM_CLIENT_LOAD_ITEMS:
      // A load shows the day afresh (the frame asks for one whenever the
      // view is shown, and the rows may still be there).
      m_pList->RemoveAllRows();
      Load();
      return 0;
    case WM_CLIENT_DEACTIVATE:
      // Only the rows go; the day bounds stay for the next load.
      m_pList->RemoveAllRows();
      return 0;
    case WM_CLIENT_SELECT_ALL:
      m_pList->CheckAll();
      return 0;
    case WM_CLIENT_DESELECT_ALL:
      m_pList->UncheckAll();
      return 0;
    case WM_CLIENT_DATE_CHANGED:
      OnDateChanged();
      return 0;
    default:
      return CCalendarViewBase::WindowProc(message, wParam, lParam);
  }
}
