/*
 * Runs the client's main window. It makes views on first use, switches between the message list
 * and the calendar views, and keeps the current date and the two view filters. readCommandLine
 * picks the first view from the command-line switches or the last session's folder, and LoadFrame
 * calls it once the image lists are loaded. SwitchView is the path that makes a view current: it
 * deactivates the previous view, builds the bars for the view's kind, creates the view if needed,
 * lays it out, shows it and posts it a load message. Commands go to the current view first and
 * then to the frame's table, where OnUpdateCommand's enabled state gates each handler. Filter and
 * sort changes end in Refresh, which posts a reload to the current view.
 */
#include "pdaclient/main_frame.h"

#include <QApplication>

#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/user_store.h"
#include "pdaclient/base_view.h"
#include "pdaclient/calendar_view.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/filter_dialogs.h"
#include "pdaclient/folder_tree_popup.h"
#include "pdaclient/message_list_view.h"
#include "pdaclient/settings_dialogs.h"
#include "pdaclient/startup_dialogs.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/language.h"
#include "pdafoundation/message_box.h"
#include "pdashell/input_panel.h"
#include "pdashell/menu_bar.h"
#include "platform/messagebox.h"
#include "platform/syscolors.h"
#include "platform/system_fonts.h"
#include "platform/text.h"
#include "platform/window_directory.h"

namespace {

// Filter defaults and what commands 4043 and 4044 set.
constexpr ViewFilter kListDefault{0, 2, 5};
// Filters are brace-initialised as kind, status, box, while SetFilter takes box before status;
// onFilterClear relies on this to restore exactly these two defaults.
constexpr ViewFilter kCalendarDefault{1, 1, 5};
// The status that onFilterPreset sets, keeping the current kind and box.
constexpr platform::DWORD kStatusUnopened = 6;

// The window message numbers that WindowProc handles itself.
constexpr platform::UINT WM_SETFOCUS = 0x0007;
constexpr platform::UINT WM_SIZE = 0x0005;
constexpr platform::UINT WM_HELP = 0x0053;

// The command line's switches, in the order they are looked for.
struct Switch {
  // Searched for anywhere in the command line as a substring.
  const char16_t* text;
  // Used only when the settings record keeps no key for the folder, or its key cannot be selected.
  const char16_t* folder;  // empty: the folder made current at start-up
  // Selects which settings key is tried first: the calendar key for calendar entries, the trash
  // key otherwise.
  platform::DWORD folderType;
  platform::UINT view;
  int calendarKind;  // -1: the calendar filter stays
};
// Only the first entry found is acted on, so earlier entries win over later ones when several
// appear.
constexpr Switch kSwitches[] = {
    {u"/appt", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_MONTH, -1},
    {u"/task", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_AGENDA, 4},
    {u"/note", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_AGENDA, 5},
    {u"/a-0", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_AGENDA, -1},
    {u"/a-a", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_AGENDA, 3},
    {u"/w-0", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_WEEK, -1},
    {u"/m-0", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_MONTH, -1},
    {u"/d-0", u"ZV6", FOLDER_TYPE_CALENDAR, ID_VIEW_DAY, -1},
    {u"/tr-0", u"ZV3", FOLDER_TYPE_TRASH, ID_VIEW_MESSAGE_LIST, -1},
};

// Relies on the calendar view ids forming one contiguous range from the week view to the agenda;
// the message list lies outside it.
bool isCalendarId(platform::UINT id) { return id >= ID_VIEW_WEEK && id <= ID_VIEW_AGENDA; }

QColor colour(platform::DWORD c) { return platform::ColorFromColorRef(c); }

}  // namespace

// Window messages go to WindowProc and commands to this frame, and the window's exit command is
// exit to Today. The current date starts as now.
CMainFrame::CMainFrame(CClientApp* app)
    : m_pApp(app), m_pWindow(std::make_unique<platform::ScreenWindow>("ZVClientFrame")) {
  m_pWindow->SetMessageHandler(
      [this](platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
      });
  m_pWindow->SetCommandTarget(this);
  m_pWindow->SetExitCommand(ID_EXIT_TO_TODAY);
  m_dtCurrent = platform::COleDateTime::GetCurrentTime();
  // The weekday initials, Sunday to Saturday, from the week of 1995-01-01.
  platform::COleDateTime day(1995, 1, 1, 0, 0, 0);
  for (int i = 0; i < 7; ++i) {
    const std::u16string name = PdaFormatDate(day, 18);
    // Only the first character of each name is kept, upper-cased, and an empty name gives '?', so
    // the string always has seven characters.
    m_strWeekdayInitials += name.empty() ? u'?' : static_cast<char16_t>(QChar(name[0]).toUpper().unicode());
    PdaAddDays(day, 1);
  }
  m_palette.window = colour(platform::GetSysColor(platform::COLOR_WINDOW));
  m_palette.buttonFace = colour(platform::GetSysColor(platform::COLOR_BTNFACE));
  m_palette.highlight = colour(platform::GetSysColor(platform::COLOR_HIGHLIGHT));
  m_palette.highlightText = colour(platform::GetSysColor(platform::COLOR_HIGHLIGHTTEXT));
  const platform::DWORD shades[7] = {0xBDC7CE, 0xEFEFF7, 0xF7F7F7, 0x8C8E94, 0xA5AEB5, 0xD6DEDE, 0xEADEDE};
  // Seven fixed shades are kept next to the system colours.
  for (size_t i = 0; i < 7; ++i) m_palette.shades[i] = colour(shades[i]);
  m_palette.font11 = platform::MakeSystemFont(u"Tahoma", 11);
  m_palette.font11Bold = platform::MakeSystemFont(u"Tahoma", 11, true);
  m_palette.font12Bold = platform::MakeSystemFont(u"Tahoma", 12, true);
}

CMainFrame::~CMainFrame() {
  // Also read by ExitToToday, which then no longer issues the exit command.
  m_bDestroying = true;
  m_pCurrentView = nullptr;
}

platform::HWND CMainFrame::GetSafeHwnd() const { return m_pWindow->GetSafeHwnd(); }

void CMainFrame::SetTitle(const std::u16string& title) { m_pWindow->SetTitle(QString::fromStdU16String(title)); }

// The argument is ignored. A failing image list stops the frame before the command line is read,
// so no view has been made yet.
bool CMainFrame::LoadFrame(platform::UINT) {
  // The three image lists; a missing one fails the frame.
  if (!m_images16.Create(IDB_ICONS_16, 16, CLIENT_TRANSPARENT)) return false;
  if (!m_images10.Create(IDB_ICONS_10, 10, CLIENT_TRANSPARENT)) return false;
  if (!m_images12.Create(IDB_ICONS_12, 12, CLIENT_TRANSPARENT)) return false;
  PdaBeginWaitCursor();
  // Succeeds only when the chosen view was switched to.
  const bool ok = readCommandLine();
  PdaEndWaitCursor();
  return ok;
}

void CMainFrame::ShowFrame() {
  m_pWindow->show();
  m_pWindow->raise();
  m_pWindow->activateWindow();
  platform::SetForegroundWindow(GetSafeHwnd());
}

bool CMainFrame::readCommandLine() {
  const CDeviceUserRecord* settings = m_pApp->GetDatabase() ? m_pApp->GetDatabase()->GetSettings() : nullptr;
  for (const Switch& entry : kSwitches) {
    if (m_strCommandLine.find(entry.text) == std::u16string::npos) continue;
    // The Calendar and the Trash by the keys the settings record keeps for
    // them (a synchronization gives them the groupware's), else the defaults.
    const int slot = entry.folderType == FOLDER_TYPE_CALENDAR ? USER_TEXT_CALENDAR_KEY : USER_TEXT_TRASH_KEY;
    const std::u16string kept = settings != nullptr ? settings->GetText(slot) : std::u16string();
    // A kept key that fails to select (a nonzero result) falls back to the entry's own key; the
    // result of that fallback is not checked.
    if (kept.empty() || m_pApp->SelectFolder(kept) != 0) m_pApp->SelectFolder(entry.folder);
    // The kind is set before the switch, but SwitchView then forces kind 1 again for the week and
    // day views.
    if (entry.calendarKind >= 0) m_pApp->m_calendarFilter.kind = static_cast<platform::DWORD>(entry.calendarKind);
    return SwitchView(entry.folderType, entry.view) == 0;
  }
  // No switch: the folder of the last session, the Calendar in its views.
  const CFolderRecord* current = m_pApp->GetCurrentFolder();
  if (current && IsCalendarFolder(*current, settings)) {
    // The calendar folder reopens in whichever calendar view was used last.
    return SwitchView(FOLDER_TYPE_CALENDAR, m_nLastCalendarView) == 0;
  }
  return SwitchView(FOLDER_TYPE_MAILBOX, ID_VIEW_MESSAGE_LIST) == 0;
}

CBaseView* CMainFrame::GetView(platform::UINT id) const {
  const auto found = m_views.find(id);
  return found == m_views.end() ? nullptr : found->second;
}

bool CMainFrame::IsCalendarView(const CBaseView* view) const { return view && isCalendarId(view->GetViewId()); }

// Only the message list gets a real view; any other id gets a CPlaceholderView. The view starts
// hidden, holds the frame's current date, and is recorded in m_views so GetView finds it next
// time.
CBaseView* CMainFrame::createView(platform::UINT id) {
  CBaseView* view = id == ID_VIEW_MESSAGE_LIST ? static_cast<CBaseView*>(new CMessageListView(this, m_pWindow->WorkArea()))
                                               : new CPlaceholderView(this, id, m_pWindow->WorkArea());
  view->m_dtViewDate = m_dtCurrent;
  view->hide();
  m_views[id] = view;
  return view;
}

bool CMainFrame::ensureMessageListBars() {
  // m_bListBars is set only after every part has succeeded, so a failure leaves it false and the
  // next call tries again. The count bar is deleted if its Create fails.
  if (m_bListBars) return true;
  if (!m_listCommandBar.Create(IDR_MAINFRAME) || !m_listToolBar.LoadToolBar(IDR_MAINFRAME)) return false;
  m_listCommandBar.AddToolBar(&m_listToolBar);
  auto* countBar = new CItemCountBar(m_pWindow->WorkArea());
  if (!countBar->Create()) {
    delete countBar;
    return false;
  }
  countBar->hide();
  m_pItemCountBar = countBar;
  m_bListBars = true;
  return true;
}

bool CMainFrame::ensureCalendarBars() {
  // The menu and the calendar views' buttons; the date moves on each view's
  // header bar, and a new appointment is on the New menu (the menu bar has
  // no room for more buttons).
  if (m_bCalendarBars) return true;
  if (!m_calendarCommandBar.Create(IDR_MAINFRAME) || !m_calendarToolBar1.LoadToolBar(IDR_CALENDAR_TOOLBAR)) {
    return false;
  }
  m_calendarCommandBar.AddToolBar(&m_calendarToolBar1);
  m_bCalendarBars = true;
  return true;
}

// The count bar is visible only with the list bars; layoutViews reads m_bShowingCalendarBars, so
// this has to run first.
void CMainFrame::showBars(bool bCalendar) {
  platform::MenuBar* bar = m_pWindow->GetMenuBar();
  if (bCalendar) {
    m_calendarCommandBar.Apply(*bar);
  } else {
    m_listCommandBar.Apply(*bar);
  }
  m_bShowingCalendarBars = bCalendar;
  if (m_pItemCountBar) m_pItemCountBar->setVisible(!bCalendar);
}

// Calendar views take the whole work area. The message list gives up the count bar's height, with
// the bar placed right below it. For example, a bar 20 high in a work area of height H leaves the
// list H-20 and puts the bar at y = H-20.
void CMainFrame::layoutViews() {
  const int width = platform::kScreenWidth;
  int height = platform::kWorkAreaHeight;
  if (!m_bShowingCalendarBars && m_pItemCountBar) {
    height -= m_pItemCountBar->height();
    m_pItemCountBar->setGeometry(0, height, width, m_pItemCountBar->height());
  }
  for (const auto& [id, view] : m_views) {
    view->setGeometry(0, 0, width, isCalendarId(id) ? platform::kWorkAreaHeight : height);
  }
}

// Returns 0 on success and -1 on failure. A failure leaves m_pCurrentView unchanged, but the
// deactivation of the previous view has already been posted.
int CMainFrame::SwitchView(int folderType, platform::UINT viewId) {
  CBaseView* previous = m_pCurrentView;
  if (previous) {
    platform::PostMessage(previous->GetSafeHwnd(), WM_CLIENT_DEACTIVATE, 0, 0);
  } else if (!m_bFirstSwitchDone) {
    // Before the very first view, the input panel is turned off and pending messages are handled.
    platform::SipShowIM(platform::SIPF_OFF);
    PdaPumpMessages(0);
  }
  PdaBeginWaitCursor();
  CBaseView* target = nullptr;
  bool bCalendar = false;
  if (folderType == FOLDER_TYPE_CALENDAR) {
    if (!isCalendarId(viewId) || !ensureCalendarBars()) {
      PdaEndWaitCursor();
      return -1;
    }
    // The week and day views always show the calendar filter's kind 1.
    if (viewId == ID_VIEW_WEEK || viewId == ID_VIEW_DAY) m_pApp->m_calendarFilter.kind = 1;
    target = GetView(viewId);
    if (!target) {
      // Calendar ids without a built view get a placeholder from createView.
      if (IsCalendarViewBuilt(viewId)) {
        // A calendar view that cannot be made (a picture of its bars
        // missing) fails the switch.
        target = CreateCalendarView(this, viewId, m_pWindow->WorkArea(), m_dtCurrent);
        if (target) m_views[viewId] = target;
      } else {
        target = createView(viewId);
      }
      if (!target) {
        PdaEndWaitCursor();
        return -1;
      }
      // A newly made day view is told about the date once, right away.
      if (viewId == ID_VIEW_DAY) platform::SendMessage(target->GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
    } else if ((target->m_dtViewDate.GetStatus() == platform::COleDateTime::valid) && PdaCompareDate(target->m_dtViewDate, m_dtCurrent) != 0) {
      // The week view follows only a date outside its week, the month view
      // only another month.
      bool follow = true;
      if (viewId == ID_VIEW_WEEK) {
        platform::COleDateTime first, last;
        // The range is the week holding the view's date. A current date two weeks later falls
        // outside it and moves the view; a date in the same week leaves the view where it is.
        PdaGetDateRange(target->m_dtViewDate, first, last, 0, 0);
        follow = PdaCompareDate(m_dtCurrent, first) < 0 || PdaCompareDate(m_dtCurrent, last) > 0;
      } else if (viewId == ID_VIEW_MONTH) {
        // Month and year are both compared, so the same month of another year still moves the
        // view.
        follow = target->m_dtViewDate.GetMonth() != m_dtCurrent.GetMonth() ||
                 target->m_dtViewDate.GetYear() != m_dtCurrent.GetYear();
      }
      if (follow) {
        target->m_dtViewDate = m_dtCurrent;
        platform::SendMessage(target->GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
      }
    }
    // Remembered for readCommandLine and selectFolderKey, which reopen the calendar in this view.
    m_nLastCalendarView = viewId;
    bCalendar = true;
  } else {
    if (!ensureMessageListBars()) {
      PdaEndWaitCursor();
      return -1;
    }
    target = GetView(ID_VIEW_MESSAGE_LIST);
    if (!target) target = createView(ID_VIEW_MESSAGE_LIST);
  }
  showBars(bCalendar);
  m_pCurrentView = target;
  // IsFiltered looks at m_pCurrentView, so it must run after the assignment above to judge the new
  // view's filter.
  target->SetFiltered(IsFiltered());
  layoutViews();
  target->show();
  if (previous && previous != target) {
    previous->hide();
    // The hidden view gets its own id back as control id, so only the current view holds
    // AFX_IDW_PANE_FIRST.
    previous->SetDlgCtrlID(previous->GetViewId());
  }
  target->SetDlgCtrlID(AFX_IDW_PANE_FIRST);
  const bool firstSwitch = !m_bFirstSwitchDone;
  m_bFirstSwitchDone = true;
  // A pending reload, set by onOptions, replaces the load message. The first switch posts neither.
  if (m_bReloadPending) {
    m_bReloadPending = false;
    platform::PostMessage(target->GetSafeHwnd(), WM_CLIENT_RELOAD, 0, 0);
  } else if (!firstSwitch) {
    // The views that give up their rows when they are left (the message
    // list and the agenda) load them again; the others keep theirs and take
    // no notice. Posted after the deactivation, so a view switched to
    // itself is filled again too.
    platform::PostMessage(target->GetSafeHwnd(), WM_CLIENT_LOAD_ITEMS, 0, 0);
  }
  m_pWindow->GetMenuBar()->UpdateButtons();
  PdaEndWaitCursor();
  return 0;
}

void CMainFrame::postToView(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (m_pCurrentView) platform::PostMessage(m_pCurrentView->GetSafeHwnd(), message, wParam, lParam);
}

void CMainFrame::sendToView(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (m_pCurrentView) platform::SendMessage(m_pCurrentView->GetSafeHwnd(), message, wParam, lParam);
}

void CMainFrame::Refresh(int bKeep) { refreshView(WM_CLIENT_RELOAD, bKeep); }

void CMainFrame::RefreshKeepSelection(int bKeep) { refreshView(WM_CLIENT_RELOAD_ITEMS, bKeep); }

void CMainFrame::refreshView(platform::UINT message, int bKeep) {
  // With bKeep the view's current row is chosen again once it has reloaded.
  if (!m_pCurrentView) return;
  // The row is read before the reload because the reload changes it.
  int row = bKeep ? m_pCurrentView->GetCurrentIndex() : -1;
  postToView(message);
  if (bKeep) {
    // Lets the posted message be handled first; without this, RestoreSelection would run before
    // the reload.
    PdaPumpMessages(0);
    m_pCurrentView->RestoreSelection(row);
  }
}

// The list filter is used whenever no calendar view is current, including when no view is current
// at all.
ViewFilter& CMainFrame::currentFilter() {
  return IsCalendarView(m_pCurrentView) ? m_pApp->m_calendarFilter : m_pApp->m_listFilter;
}

const ViewFilter& CMainFrame::currentFilter() const {
  return IsCalendarView(m_pCurrentView) ? m_pApp->m_calendarFilter : m_pApp->m_listFilter;
}

// Filtered means differing from the view kind's default in any of the three fields.
bool CMainFrame::IsFiltered() const {
  return IsCalendarView(m_pCurrentView) ? !(m_pApp->m_calendarFilter == kCalendarDefault)
                                        : !(m_pApp->m_listFilter == kListDefault);
}

// Calendar views never keep kind 0 or 2; both become 1. An unchanged filter returns without
// reloading. The settings record is marked changed only while its save-default word is nonzero.
void CMainFrame::SetFilter(platform::DWORD kind, platform::DWORD box, platform::DWORD status) {
  const bool bCalendar = IsCalendarView(m_pCurrentView);
  if (bCalendar && (kind == 0 || kind == 2)) kind = 1;
  ViewFilter& filter = currentFilter();
  const ViewFilter wanted{kind, status, box};
  if (filter == wanted) return;
  filter = wanted;
  if (m_pCurrentView) m_pCurrentView->SetFiltered(IsFiltered());
  CDeviceUserRecord* settings = m_pApp->GetDatabase() ? m_pApp->GetDatabase()->GetSettings() : nullptr;
  if (settings) {
    const int saveWord = bCalendar ? USER_OPTION_CALENDAR_SAVE_DEFAULT : USER_OPTION_LIST_SAVE_DEFAULT;
    if (settings->m_nOptionWords[saveWord] != 0) settings->m_bChanged = true;
  }
  Refresh(0);
}

// Codes compared with the filter's kind in FilterDependsOn; any other kind gives 0.
int ItemKindCode(platform::DWORD kind) {
  switch (kind) {
    case ITEM_KIND_APPOINTMENT: return 3;
    case ITEM_KIND_MAIL: return 2;
    case ITEM_KIND_NOTE: return 5;
    case ITEM_KIND_TASK: return 4;
    default: return 0;
  }
}

// The kind matters when both codes are nonzero and the item is a task or a note, an appointment
// under filter kind 1, or matches the filter kind. The status matters only for the odd criteria 1
// to 9, when the filter status is the criterion or the next number. For example, criterion 5
// depends on status 5 or 6 but not 4.
bool CMainFrame::FilterDependsOn(int kindCode, int criterion) const {
  const ViewFilter& filter = currentFilter();
  const int k = static_cast<int>(filter.kind);
  const int s = static_cast<int>(filter.status);
  if (k != 0 && kindCode != 0 && ((k == 1 && kindCode == 3) || kindCode == 4 || kindCode == 5 || kindCode == k)) {
    return true;
  }
  if (s != 0 && (criterion == 1 || criterion == 3 || criterion == 5 || criterion == 7 || criterion == 9)) {
    return s == criterion || s == criterion + 1;
  }
  return false;
}

void CMainFrame::SetItemCount(unsigned long count) {
  // The count is shown as decimal text.
  if (m_pItemCountBar) m_pItemCountBar->SetCount(platform::Utf8ToUtf16(std::to_string(count)));
}

// Builds the Today index, tells the Today screen, and then exits. The exit goes through OnCommand,
// so it runs only while the window exists and the frame is not being torn down.
void CMainFrame::ExitToToday() {
  if (CMailboxDatabase* database = m_pApp->GetDatabase()) database->BuildTodayIndex(1, 1, 1, 1);
  PdaPumpMessages(0);
  // The Today screen reloads its items when it hears this.
  platform::BroadcastMessage(platform::WM_WININICHANGE, 0xF2, 0);
  PdaPumpMessages(0);
  if (!m_bDestroying && platform::IsWindow(GetSafeHwnd())) OnCommand(ID_APP_EXIT);
}

void CMainFrame::selectFolderKey(const std::u16string& key) {
  const CDeviceUserRecord* settings = m_pApp->GetDatabase() ? m_pApp->GetDatabase()->GetSettings() : nullptr;
  const CFolderRecord* current = m_pApp->GetCurrentFolder();
  // An empty key selects nothing.
  if (key.empty()) return;
  // The folder shown already: nothing to do, unless it is the Calendar in
  // the message list, which belongs in the calendar views.
  if (current && current->m_strKey == key &&
      (!IsCalendarFolder(*current, settings) || IsCalendarView(m_pCurrentView))) {
    return;
  }
  // A nonzero result means the folder was not selected, so the view stays as it is.
  if (m_pApp->SelectFolder(key) != 0) return;
  const CFolderRecord* selected = m_pApp->GetCurrentFolder();
  if (!selected || !IsCalendarFolder(*selected, settings)) {
    showView(SHOW_VIEW_MESSAGE_LIST, 0);
    return;
  }
  // The Calendar: the message list goes, the last calendar view comes.
  CBaseView* list = GetView(ID_VIEW_MESSAGE_LIST);
  if (list && m_pCurrentView == list) {
    list->hide();
    platform::PostMessage(list->GetSafeHwnd(), WM_CLIENT_DEACTIVATE, 0, 0);
  }
  // The calendar reopens in the calendar view used last.
  SwitchView(FOLDER_TYPE_CALENDAR, m_nLastCalendarView);
}

// For the message list, a list already shown is refreshed and otherwise switched to. For the
// calendar, ids outside the calendar range are ignored, and a view already current is left as it
// is.
void CMainFrame::showView(platform::WPARAM which, platform::LPARAM viewId) {
  if (which == SHOW_VIEW_MESSAGE_LIST) {
    if (m_pCurrentView && m_pCurrentView->GetViewId() == ID_VIEW_MESSAGE_LIST) {
      Refresh(0);
    } else {
      SwitchView(FOLDER_TYPE_MAILBOX, ID_VIEW_MESSAGE_LIST);
    }
    return;
  }
  if (which == SHOW_VIEW_CALENDAR) {
    const auto id = static_cast<platform::UINT>(viewId);
    if (!isCalendarId(id)) return;
    if (!m_pCurrentView || m_pCurrentView->GetViewId() != id) SwitchView(FOLDER_TYPE_CALENDAR, id);
  }
}

platform::LRESULT CMainFrame::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  switch (message) {
    case platform::WM_COMMAND:
      // The command id is the low word of wParam.
      OnCommand(static_cast<platform::UINT>(wParam & 0xFFFF));
      return 0;
    case WM_HELP:
      return 0;
    case WM_SETFOCUS:
      if (m_pCurrentView) m_pCurrentView->setFocus();
      return 0;
    case WM_SIZE:
      // Layout waits until the list bars exist, since before that there is no count bar to place.
      if (m_pCurrentView && m_bListBars) layoutViews();
      return 0;
    case WM_CLIENT_SHOW_VIEW:
      showView(wParam, lParam);
      return 0;
    case WM_CLIENT_SWITCH_CALENDAR_VIEW:
      showView(SHOW_VIEW_CALENDAR, lParam);
      return 0;
    case WM_CLIENT_SELECT_FOLDER:
      // lParam is a pointer to the folder key and is read during this call; a null pointer is
      // ignored.
      if (const auto* key = reinterpret_cast<const std::u16string*>(lParam)) selectFolderKey(*key);
      return 0;
    case WM_CLIENT_GOTO_WEEKDAY:
      // Only calendar and placeholder views receive it, never the message list.
      if (m_pCurrentView && m_pCurrentView->GetViewId() != ID_VIEW_MESSAGE_LIST) {
        sendToView(WM_CLIENT_GOTO_WEEKDAY, wParam, lParam);
      }
      return 0;
    case WM_CLIENT_DATE_CHANGED:
      if (m_pCurrentView) {
        // The frame takes the view's date as its own before passing the change on.
        m_dtCurrent = m_pCurrentView->m_dtViewDate;
        sendToView(WM_CLIENT_DATE_CHANGED);
      }
      return 0;
    default:
      return 0;
  }
}

// Built once on first use. Several ids share a handler, and the handler tells them apart by the id
// it is given.
const std::map<platform::UINT, CMainFrame::CommandEntry>& CMainFrame::commandTable() {
  // The frame's own commands, the item operations among them
  // (item_operations.cpp).
  static const std::map<platform::UINT, CommandEntry> table = {
      {ID_EXIT_TO_TODAY, {&CMainFrame::onExitToToday}},
      {ID_EDIT_SELECT_ALL, {&CMainFrame::onSelectAll}},
      {ID_EDIT_DESELECT_ALL, {&CMainFrame::onSelectAll}},
      {ID_SORT_ASCENDING, {&CMainFrame::onSortDirection}},
      {ID_SORT_DESCENDING, {&CMainFrame::onSortDirection}},
      {ID_VIEW_FILTER, {&CMainFrame::onViewFilter}},
      {ID_VIEW_FILTER_BAR, {&CMainFrame::onViewFilter}},
      {ID_IDENTITIES, {&CMainFrame::onIdentityFilter}},
      {ID_IDENTITIES_BAR, {&CMainFrame::onIdentityFilter}},
      {ID_FILTER_CLEAR, {&CMainFrame::onFilterClear}},
      {ID_FILTER_PRESET, {&CMainFrame::onFilterPreset}},
      {ID_SORT_BY_FROM, {&CMainFrame::onSortType}},
      {ID_SORT_BY_DATE, {&CMainFrame::onSortType}},
      {ID_SORT_BY_SUBJECT, {&CMainFrame::onSortType}},
      {ID_CAL_DATE_BUTTON, {&CMainFrame::onCalendarDate}},
      {ID_CAL_TODAY, {&CMainFrame::onCalendarDate}},
      {ID_CAL_BACK, {&CMainFrame::onCalendarDate}},
      {ID_CAL_FORWARD, {&CMainFrame::onCalendarDate}},
      {ID_REBUILD_INDEXES, {&CMainFrame::onRebuildIndexes}},
      {ID_OPEN_CONTACTS, {&CMainFrame::onOpenContacts}},
      {ID_REFRESH, {&CMainFrame::onRefresh}},
      {ID_OPTIONS, {&CMainFrame::onOptions}},
      {ID_APP_ABOUT, {&CMainFrame::onAbout}},
      {ID_APP_EXIT, {&CMainFrame::onAppExit}},
      {ID_NEW_MAIL, {&CMainFrame::onNewItem}},
      {ID_NEW_APPOINTMENT, {&CMainFrame::onNewItem}},
      {ID_NEW_TASK, {&CMainFrame::onNewItem}},
      {ID_NEW_NOTE, {&CMainFrame::onNewItem}},
      {ID_NEW_POSTED_APPOINTMENT, {&CMainFrame::onNewItem}},
      {ID_NEW_POSTED_TASK, {&CMainFrame::onNewItem}},
      {ID_NEW_POSTED_NOTE, {&CMainFrame::onNewItem}},
      {ID_ITEM_OPEN, {&CMainFrame::onOpenItem}},
      {ID_ITEM_PROPERTIES, {&CMainFrame::onItemCommand}},
      {ID_ITEM_DELETE, {&CMainFrame::onItemCommand}},
      {ID_ITEM_DELETE_OPTIONS, {&CMainFrame::onItemCommand}},
      {ID_ITEM_UNDELETE, {&CMainFrame::onItemCommand}},
      {ID_EMPTY_TRASH, {&CMainFrame::onItemCommand}},
      {ID_ITEM_ACCEPT, {&CMainFrame::onItemCommand}},
      {ID_ITEM_DECLINE, {&CMainFrame::onItemCommand}},
      {ID_ITEM_DECLINE_COMMENT, {&CMainFrame::onItemCommand}},
      {ID_ITEM_REPLY, {&CMainFrame::onItemCommand}},
      {ID_ITEM_FORWARD, {&CMainFrame::onItemCommand}},
      {ID_ITEM_PRIVATE, {&CMainFrame::onItemCommand}},
      {ID_ITEM_COMPLETED, {&CMainFrame::onItemCommand}},
      {ID_ITEM_MARK_UNREAD, {&CMainFrame::onItemCommand}},
      {ID_ITEM_MARK_READ, {&CMainFrame::onItemCommand}},
      {ID_APPT_SHOW_AS_0, {&CMainFrame::onItemCommand}},
      {ID_APPT_SHOW_AS_1, {&CMainFrame::onItemCommand}},
      {ID_APPT_SHOW_AS_2, {&CMainFrame::onItemCommand}},
      {ID_APPT_SHOW_AS_3, {&CMainFrame::onItemCommand}},
      {ID_ITEM_RESEND, {&CMainFrame::onItemCommand}},
  };
  return table;
}

// The current view gets the first chance at the command. A frame command runs only when
// OnUpdateCommand reports it enabled; anything else returns false.
bool CMainFrame::OnCommand(platform::UINT id) {
  // The current view first, then the frame.
  if (auto* target = dynamic_cast<platform::CommandTarget*>(m_pCurrentView); target && target->OnCommand(id)) {
    return true;
  }
  const auto found = commandTable().find(id);
  if (found == commandTable().end()) return false;
  platform::CommandState state;
  if (!OnUpdateCommand(id, state) || !state.enabled) return false;
  (this->*found->second.handler)(id);
  return true;
}

// Answers for every id in the table, after resetting the state. Ids not named in the switch keep
// the default CommandState.
bool CMainFrame::OnUpdateCommand(platform::UINT id, platform::CommandState& state) {
  if (auto* target = dynamic_cast<platform::CommandTarget*>(m_pCurrentView);
      target && target->OnUpdateCommand(id, state)) {
    return true;
  }
  if (!commandTable().count(id)) return false;
  const CDeviceUserRecord* settings = m_pApp->GetDatabase() ? m_pApp->GetDatabase()->GetSettings() : nullptr;
  state = platform::CommandState{};
  switch (id) {
    case ID_CAL_DATE_BUTTON:
    case ID_CAL_TODAY:
    case ID_CAL_BACK:
    case ID_CAL_FORWARD:
      state.enabled = IsCalendarView(m_pCurrentView);
      break;
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
      state.enabled = settings != nullptr;
      if (settings) {
        // Checked when the stored direction is 1 for descending or 0 for ascending.
        state.checked = settings->m_nOptionWords[USER_OPTION_SORT_DIRECTION] == (id == ID_SORT_DESCENDING ? 1 : 0);
      }
      break;
    case ID_SORT_BY_FROM:
    case ID_SORT_BY_DATE:
    case ID_SORT_BY_SUBJECT: {
      state.enabled = settings != nullptr;
      // Sort key codes are from 1, subject 2 and date 3, the same as in onSortType.
      const int type = id == ID_SORT_BY_FROM ? 1 : id == ID_SORT_BY_SUBJECT ? 2 : 3;
      if (settings) state.checked = settings->m_nOptionWords[USER_OPTION_SORT_KEY] == type;
      break;
    }
    case ID_FILTER_CLEAR:
      state.enabled = IsFiltered();
      break;
    case ID_VIEW_FILTER:
    case ID_VIEW_FILTER_BAR:
    case ID_IDENTITIES:
    case ID_IDENTITIES_BAR:
    case ID_OPTIONS:
      state.enabled = settings != nullptr;
      break;
    case ID_REBUILD_INDEXES:
      state.enabled = m_pApp->GetDatabase() && m_pApp->GetDatabase()->IsOpen();
      break;
    case ID_EMPTY_TRASH:
    case ID_ITEM_OPEN:
    case ID_ITEM_PROPERTIES:
    case ID_ITEM_DELETE:
    case ID_ITEM_DELETE_OPTIONS:
    case ID_ITEM_UNDELETE:
    case ID_ITEM_ACCEPT:
    case ID_ITEM_DECLINE:
    case ID_ITEM_DECLINE_COMMENT:
    case ID_ITEM_REPLY:
    case ID_ITEM_FORWARD:
    case ID_ITEM_PRIVATE:
    case ID_ITEM_COMPLETED:
    case ID_ITEM_MARK_UNREAD:
    case ID_ITEM_MARK_READ:
    case ID_ITEM_RESEND:
      // The item commands need a database and a view with items.
      state.enabled = m_pApp->GetDatabase() && m_pApp->GetDatabase()->IsOpen() && m_pCurrentView &&
                      dynamic_cast<CPlaceholderView*>(m_pCurrentView) == nullptr;
      break;
    default:
      break;
  }
  return true;
}

void CMainFrame::onExitToToday(platform::UINT) { ExitToToday(); }

void CMainFrame::onSelectAll(platform::UINT id) {
  postToView(id == ID_EDIT_SELECT_ALL ? WM_CLIENT_SELECT_ALL : WM_CLIENT_DESELECT_ALL);
}

void CMainFrame::onSortDirection(platform::UINT id) {
  // Database and settings are taken as present; through OnCommand this runs only when
  // OnUpdateCommand found settings.
  CDeviceUserRecord* settings = m_pApp->GetDatabase()->GetSettings();
  settings->m_nOptionWords[USER_OPTION_SORT_DIRECTION] = id == ID_SORT_DESCENDING ? 1 : 0;
  settings->m_bChanged = true;
  Refresh(0);
}

void CMainFrame::onSortType(platform::UINT id) {
  const int type = id == ID_SORT_BY_FROM ? 1 : id == ID_SORT_BY_SUBJECT ? 2 : 3;
  // Choosing the current sort key again does nothing, not even a reload.
  if (m_pApp->GetDatabase()->GetSettings()->m_nOptionWords[USER_OPTION_SORT_KEY] == type) return;
  m_pApp->SetSortType(type);
  Refresh(0);
}

void CMainFrame::onFilterClear(platform::UINT) {
  if (IsCalendarView(m_pCurrentView)) {
    SetFilter(1, 5, 1);
  } else {
    SetFilter(0, 5, 2);
  }
}

void CMainFrame::onViewFilter(platform::UINT) {
  const bool bCalendar = IsCalendarView(m_pCurrentView);
  CDeviceUserRecord* settings = m_pApp->GetDatabase()->GetSettings();
  const int saveWord = bCalendar ? USER_OPTION_CALENDAR_SAVE_DEFAULT : USER_OPTION_LIST_SAVE_DEFAULT;
  // The dialog opens with the current view kind's filter. Its save-default box is preset only for
  // the list.
  ViewFilter& filter = currentFilter();
  CViewFilterDlg dialog(m_pWindow.get());
  dialog.m_hMainWnd = GetSafeHwnd();
  dialog.m_nKind = filter.kind;
  dialog.m_nStatus = filter.status;
  dialog.m_nBox = filter.box;
  if (!bCalendar) dialog.m_bSaveDefault = settings->m_nOptionWords[saveWord] != 0 ? 1 : 0;
  if (dialog.DoModal() != platform::IDOK) return;
  // The save-default word is written after OK even when the filter ends up unchanged.
  settings->m_nOptionWords[saveWord] = static_cast<int32_t>(dialog.m_bSaveDefault);
  platform::DWORD kind = dialog.m_nKind;
  // The same kind mapping for calendar views as in SetFilter.
  if (bCalendar && (kind == 0 || kind == 2)) kind = 1;
  const ViewFilter wanted{kind, dialog.m_nStatus, dialog.m_nBox};
  if (dialog.m_bSaveDefault) {
    // The values become the view kind's defaults in the settings record.
    const int words[3] = {bCalendar ? USER_OPTION_CALENDAR_KIND : USER_OPTION_LIST_KIND,
                          bCalendar ? USER_OPTION_CALENDAR_STATUS : USER_OPTION_LIST_STATUS,
                          bCalendar ? USER_OPTION_CALENDAR_BOX : USER_OPTION_LIST_BOX};
    settings->m_nOptionWords[words[0]] = static_cast<int32_t>(wanted.kind);
    settings->m_nOptionWords[words[1]] = static_cast<int32_t>(wanted.status);
    settings->m_nOptionWords[words[2]] = static_cast<int32_t>(wanted.box);
  }
  // An unchanged filter returns before the settings are marked changed, though the default words
  // may already have been written.
  if (filter == wanted) return;
  filter = wanted;
  if (m_pCurrentView) m_pCurrentView->SetFiltered(IsFiltered());
  if (dialog.m_bSaveDefault) settings->m_bChanged = true;
  Refresh(0);
}

void CMainFrame::onIdentityFilter(platform::UINT) {
  CUserStore* store = m_pApp->GetDatabase()->GetUserStore();
  CDeviceUserRecord* settings = m_pApp->GetDatabase()->GetSettings();
  CIdentityFilterDlg dialog(store ? store->GetIdentityList() : nullptr, settings->GetText(USER_TEXT_DISPLAY_NAME),
                            settings->GetText(USER_TEXT_ADDRESS), m_pWindow.get());
  if (dialog.DoModal() != platform::IDOK) return;
  // The result is applied only while the message list is current.
  if (!m_pCurrentView || m_pCurrentView->GetViewId() != ID_VIEW_MESSAGE_LIST) return;
  if (dialog.m_bSaveDefault) {
    // Saves the list filter's current box as the default.
    settings->m_nOptionWords[USER_OPTION_LIST_BOX] = static_cast<int32_t>(m_pApp->m_listFilter.box);
    settings->m_bChanged = true;
  }
  Refresh(0);
}

void CMainFrame::onFilterPreset(platform::UINT) {
  const ViewFilter& filter = currentFilter();
  // Kind and box are kept and only the status changes; SetFilter then applies its calendar kind
  // mapping.
  SetFilter(filter.kind, filter.box, kStatusUnopened);
}

void CMainFrame::onCalendarDate(platform::UINT id) {
  if (id == ID_CAL_DATE_BUTTON) {
    sendToView(WM_CLIENT_DATE_BUTTON);
    return;
  }
  if (id == ID_CAL_TODAY) {
    m_dtCurrent = platform::COleDateTime::GetCurrentTime();
  } else {
    // Back and forward move one month in the month view and seven days in every other view.
    const int sign = id == ID_CAL_BACK ? -1 : 1;
    if (m_pCurrentView && m_pCurrentView->GetViewId() == ID_VIEW_MONTH) {
      PdaAddToDate(m_dtCurrent, 0, sign, 0);
    } else {
      PdaAddToDate(m_dtCurrent, 0, 0, 7 * sign);
    }
  }
  if (m_pCurrentView) {
    // The new date is handed to whichever view is current, which OnUpdateCommand limits to
    // calendar views.
    m_pCurrentView->m_dtViewDate = m_dtCurrent;
    sendToView(WM_CLIENT_DATE_CHANGED);
  }
}

void CMainFrame::onRebuildIndexes(platform::UINT) {
  PdaBeginWaitCursor();
  // Indexes are rebuilt while the wait cursor shows, and the current view reloads afterwards.
  m_pApp->GetDatabase()->GetMessageStore()->RebuildIndexes(1);
  PdaEndWaitCursor();
  Refresh(0);
}

void CMainFrame::onOpenContacts(platform::UINT) {
  // The handheld's contacts program; a handheld without one hears so.
  if (PdaShellOpen(u"poutlook.exe", u"\\Windows", u"contacts") != 0) return;
  PdaMessageBox(PdaLoadString(IDS_CONTACTS_MISSING), platform::MB_OK | platform::MB_ICONINFORMATION);
}

// A full reload without keeping the selected row.
void CMainFrame::onRefresh(platform::UINT) { postToView(WM_CLIENT_RELOAD); }

void CMainFrame::onOptions(platform::UINT) {
  COptionsMenuDlg dialog(m_pWindow.get());
  dialog.DoModal();
  // Nothing is refreshed unless the database was reopened.
  if (!dialog.m_bDatabaseReopened) return;
  // The database was opened anew (moved, or back at its place after a
  // failed move): every view queries it again.
  m_bReloadPending = true;
  Refresh(0);
}

void CMainFrame::onAbout(platform::UINT) {
  CClientAboutDlg dialog(m_pWindow.get());
  dialog.DoModal();
}

void CMainFrame::onAppExit(platform::UINT) {
  // The window closes and the program's loop ends; the database is closed
  // by the application on its way out.
  m_bDestroying = true;
  m_pWindow->hide();
  platform::UnregisterTopLevelWindow(GetSafeHwnd());
  platform::PostQuitMessage(0);
}
