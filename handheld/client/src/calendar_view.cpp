/*
 * Serves as the base for the day, week, month and agenda views. It stacks a folder bar and a
 * header bar at the top and leaves the rest to LayOutContent. Selection and stored-item updates go
 * through the view's grid, and a switch to another calendar view is asked of the frame by message.
 * CreateCalendarView makes a view hidden, with its date set before Create, which is the order
 * CreateBars needs.
 */
#include "pdaclient/calendar_view.h"

#include "pdaclient/agenda_view.h"

#include "pdaclient/calendar_bars.h"
#include "pdaclient/calendar_grid.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/day_view.h"
#include "pdaclient/main_frame.h"
#include "pdaclient/month_view.h"
#include "pdaclient/week_view.h"
#include "pdafoundation/date_functions.h"
#include "pdashell/screen.h"

namespace {
// The folder bar spans 0 to 24 and the header bar 24 to 46.
constexpr int kFolderBarHeight = 24;
constexpr int kHeaderBarHeight = 22;
}  // namespace

CCalendarViewBase::CCalendarViewBase(CMainFrame* frame, platform::UINT id, QWidget* parent)
    : CBaseView(frame, id, parent) {
  // Made at the size the frame gives the calendar views; the children
  // follow later sizes.
  resize(platform::kScreenWidth, platform::kWorkAreaHeight);
}

CCalendarViewBase::~CCalendarViewBase() = default;

// m_dtViewDate must already be set, because the header is created with it. Only a failure of the
// folder bar's Create fails the call. A month title gives the title style without weekday buttons;
// any other view gets the buttons.
bool CCalendarViewBase::CreateBars(platform::UINT folderBarId, const char* folderBarName, platform::UINT headerBarId,
                                   bool bMonthTitle) {
  m_pFolderBar = new CCalendarFolderBar(GetFrame(), this);
  m_pFolderBar->setObjectName(QString::fromLatin1(folderBarName));
  m_pFolderBar->setProperty("controlId", folderBarId);
  m_pFolderBar->setGeometry(0, 0, width(), kFolderBarHeight);
  if (!m_pFolderBar->Create()) return false;
  m_pHeaderBar = new CCalendarHeaderBar(GetFrame(), this);
  m_pHeaderBar->setObjectName(QStringLiteral("c%1").arg(headerBarId));
  m_pHeaderBar->m_bTitleStyle = bMonthTitle ? 1 : 0;
  m_pHeaderBar->m_bWeekdayButtons = bMonthTitle ? 0 : 1;
  m_pHeaderBar->setGeometry(0, kFolderBarHeight, width(), kHeaderBarHeight);
  m_pHeaderBar->Create(m_dtViewDate);
  return true;
}

void CCalendarViewBase::ShowDateOnHeader() {
  if (!m_pHeaderBar) return;
  m_pHeaderBar->SetDate(m_dtViewDate);
  m_pHeaderBar->SetTitle(m_pHeaderBar->FormatTitle(m_dtViewDate));
  m_pHeaderBar->UpdateWeekdayButtons();
  m_pHeaderBar->update();
}

void CCalendarViewBase::SetFiltered(bool bOn) {
  if (m_pFolderBar) m_pFolderBar->SetFiltered(bOn ? 1 : 0);
}

CItemRecord* CCalendarViewBase::GetFocusedItem() {
  const CalendarBlock* block = GetGrid() ? GetGrid()->GetSelectedBlock() : nullptr;
  return block ? block->item : nullptr;
}

// When bFocusedFallback is false, the selection is cleared and position is set to 0, so a second
// call returns null. The third argument is ignored.
CItemRecord* CCalendarViewBase::GetNextItem(int& position, bool bFocusedFallback, bool) {
  CItemRecord* item = GetFocusedItem();
  if (!bFocusedFallback && GetGrid()) {
    GetGrid()->ClearSelection();
    position = 0;
  }
  return item;
}

void CCalendarViewBase::ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD) {
  if (GetGrid()) GetGrid()->ItemStored(oldPosition, stored);
}

bool CCalendarViewBase::OnCommand(platform::UINT id) {
  platform::CommandState state;
  if (!OnUpdateCommand(id, state)) return false;
  platform::SendMessage(GetFrame()->GetSafeHwnd(), WM_CLIENT_SWITCH_CALENDAR_VIEW, GetViewId(), id);
  return true;
}

// Only the view ids from week to agenda are accepted, and never the view's own id. OnCommand then
// asks the frame to switch, passing this view's id and the target.
bool CCalendarViewBase::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  if (id < ID_VIEW_WEEK || id > ID_VIEW_AGENDA || id == GetViewId()) return false;
  state = platform::CommandState{};
  return true;
}

// A folder selection goes to the folder bar; without one the message returns 0.
platform::LRESULT CCalendarViewBase::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                                platform::LPARAM lParam) {
  if (message == WM_CLIENT_SELECT_FOLDER) {
    return m_pFolderBar ? platform::SendMessage(m_pFolderBar->GetSafeHwnd(), message, wParam, lParam) : 0;
  }
  return CBaseView::WindowProc(message, wParam, lParam);
}

void CCalendarViewBase::resizeEvent(QResizeEvent* event) {
  CBaseView::resizeEvent(event);
  const int w = width();
  if (m_pFolderBar) m_pFolderBar->setGeometry(0, 0, w, kFolderBarHeight);
  if (m_pHeaderBar) m_pHeaderBar->setGeometry(0, kFolderBarHeight, w, kHeaderBarHeight);
  LayOutContent(w, height());
}

namespace {

// If Create fails, the unique_ptr frees the view and the caller gets null. Otherwise ownership
// passes to the caller, and the view stays hidden until it is shown.
template <typename View>
CBaseView* makeView(CMainFrame* frame, QWidget* parent, const platform::COleDateTime& date) {
  auto view = std::make_unique<View>(frame, parent);
  view->hide();
  view->m_dtViewDate = date;
  if (!view->Create()) return nullptr;
  return view.release();
}

}  // namespace

// Returns null for any id other than the four calendar views.
CBaseView* CreateCalendarView(CMainFrame* frame, platform::UINT id, QWidget* parent,
                              const platform::COleDateTime& date) {
  switch (id) {
    case ID_VIEW_DAY: return makeView<CDayView>(frame, parent, date);
    case ID_VIEW_WEEK: return makeView<CWeekView>(frame, parent, date);
    case ID_VIEW_MONTH: return makeView<CMonthView>(frame, parent, date);
    case ID_VIEW_AGENDA: return makeView<CAgendaView>(frame, parent, date);
    default: return nullptr;
  }
}

// Lists the same four ids that CreateCalendarView builds.
bool IsCalendarViewBuilt(platform::UINT id) {
  switch (id) {
    case ID_VIEW_DAY:
    case ID_VIEW_WEEK:
    case ID_VIEW_MONTH:
    case ID_VIEW_AGENDA:
      return true;
    default:
      return false;
  }
}
