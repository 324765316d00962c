/*
 * Provides the base of the frame's views and a placeholder view that only describes itself. Each
 * view owns a platform window whose WindowProc passes every message to the view, so messages
 * posted to its handle reach the view. The base's list and item methods do nothing or return -1 or
 * null, for views without rows. The base WindowProc moves the view date within its week and
 * handles the two reload messages; the placeholder adds redraws and counts loads, then paints a
 * header and a text built from the view id, the current folder, the date and the filter.
 */
#include "pdaclient/base_view.h"

#include <QPainter>

#include "mailboxdb/folder_record.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/date_functions.h"
#include "platform/system_fonts.h"
#include "platform/syscolors.h"

// The view's window: the frame's posted messages reach the view through it.
class CBaseView::ViewWindow : public platform::Window {
 public:
  // Keeps a plain pointer back to the view; the view owns it through a unique_ptr, so it never
  // outlives the view.
  explicit ViewWindow(CBaseView* view) : m_view(view) {}
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    return m_view->WindowProc(message, wParam, lParam);
  }

 private:
  CBaseView* m_view;
};

CBaseView::CBaseView(CMainFrame* frame, platform::UINT id, QWidget* parent)
    : QWidget(parent), m_pFrame(frame), m_nViewId(id), m_nCtrlId(id), m_pWindow(std::make_unique<ViewWindow>(this)) {
  m_dtViewDate.SetStatus(platform::COleDateTime::invalid);
}

CBaseView::~CBaseView() = default;

platform::HWND CBaseView::GetSafeHwnd() const { return m_pWindow->GetSafeHwnd(); }

void CBaseView::RemoveRowAt(int) {}
void CBaseView::RestoreSelection(int&) {}
int CBaseView::GetCurrentIndex() { return -1; }
CItemRecord* CBaseView::GetNextItem(int&, bool, bool) { return nullptr; }
CItemRecord* CBaseView::GetFocusedItem() { return nullptr; }
void CBaseView::SetFiltered(bool) {}
void CBaseView::Repaint() {}
void CBaseView::Reload() {}
void CBaseView::ItemStored(platform::DWORD, const CItemRecord&, platform::DWORD) {}

// lParam is not used.
platform::LRESULT CBaseView::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM) {
  switch (message) {
    case WM_CLIENT_GOTO_WEEKDAY: {
      // wParam 1 Sunday to 7 Saturday: move within the week of the view date.
      if (!(m_dtViewDate.GetStatus() == platform::COleDateTime::valid) || wParam < 1 || wParam > 7) return 0;
      // Example: a Wednesday view date (4) and wParam 2 (Monday) add 4 - 2 days backwards, that is
      // -2.
      const int today = m_dtViewDate.GetDayOfWeek();
      const int wanted = static_cast<int>(wParam);
      if (today != wanted) {
        PdaAddDays(m_dtViewDate, wanted - today);
        // The frame is told only when the date actually moved.
        platform::PostMessage(m_pFrame->GetSafeHwnd(), WM_CLIENT_DATE_CHANGED, 0, 0);
      }
      return 0;
    }
    case WM_CLIENT_RELOAD_ITEMS:
      // WM_CLIENT_RELOAD_ITEMS only repaints, while WM_CLIENT_RELOAD calls Reload.
      Repaint();
      return 0;
    case WM_CLIENT_RELOAD:
      Reload();
      return 0;
    default:
      // WM_CLIENT_DATE_BUTTON, WM_CLIENT_SELECT_FOLDER and the rest: nothing.
      return 0;
  }
}

CPlaceholderView::CPlaceholderView(CMainFrame* frame, platform::UINT id, QWidget* parent)
    : CBaseView(frame, id, parent) {
  // No automatic fill: paintEvent paints the whole view.
  setAutoFillBackground(false);
}

void CPlaceholderView::SetFiltered(bool bOn) {
  m_bFiltered = bOn;
  update();
}

void CPlaceholderView::Repaint() { update(); }

void CPlaceholderView::Reload() {
  // A reload is counted only while the view is visible, unlike WM_CLIENT_LOAD_ITEMS, which is
  // always counted.
  if (isVisible()) {
    ++m_nLoads;
    update();
  }
}

platform::LRESULT CPlaceholderView::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                               platform::LPARAM lParam) {
  switch (message) {
    case WM_CLIENT_LOAD_ITEMS:
      ++m_nLoads;
      update();
      return 0;
    case WM_CLIENT_DATE_CHANGED:
    case WM_CLIENT_DEACTIVATE:
    case WM_CLIENT_SELECT_ALL:
    case WM_CLIENT_DESELECT_ALL:
      update();
      return 0;
    default:
      return CBaseView::WindowProc(message, wParam, lParam);
  }
}

// Returns the view's heading, a blank line and a body. The folder name is "(none)" without an app
// or folder, and the date is empty when the view date is invalid. The message list takes its kind
// from the list filter and every other view from the calendar filter; a kind of 6 or more leaves
// the kinds empty.
std::u16string CPlaceholderView::GetDescription() const {
  CClientApp* app = GetClientApp();
  const CFolderRecord* folder = app ? app->GetCurrentFolder() : nullptr;
  const std::u16string folderName = folder ? folder->m_strName : std::u16string(u"(none)");
  const std::u16string date = (m_dtViewDate.GetStatus() == platform::COleDateTime::valid) ? PdaFormatDate(m_dtViewDate, 0) : std::u16string();
  std::u16string kinds;
  if (app) {
    static const char16_t* const kKinds[] = {u"all items", u"all but mail", u"mail", u"appointments", u"tasks",
                                             u"notes"};
    const ViewFilter& filter = GetViewId() == ID_VIEW_MESSAGE_LIST ? app->m_listFilter : app->m_calendarFilter;
    if (filter.kind < 6) kinds = kKinds[filter.kind];
  }
  std::u16string text;
  switch (GetViewId()) {
    case ID_VIEW_MESSAGE_LIST:
      text = u"Message list\n\nThe items of the folder \"" + folderName +
             u"\", one row each, in the chosen sort order, with check marks for the item commands.";
      break;
    case ID_VIEW_WEEK:
      text = u"Week view\n\nThe appointments of the week of " + date + u" on an hour grid, one column per day.";
      break;
    case ID_VIEW_MONTH:
      text = u"Month view\n\nSix weeks of days around " + PdaFormatDate(m_dtViewDate, 32) +
             u", with marks for appointments, tasks and notes.";
      break;
    case ID_VIEW_DAY:
      text = u"Day view\n\nThe appointments of " + date + u" as blocks on an hour grid.";
      break;
    case ID_VIEW_AGENDA:
      text = u"Agenda\n\nThe calendar items of " + date + u" in one list: " + kinds + u".";
      break;
    default:
      text = u"View";
      break;
  }
  text += u"\n\nThis view is not built yet; it shows no items.";
  if (m_bFiltered) text += u"\nA filter is set.";
  return text;
}

void CPlaceholderView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), platform::ColorFromColorRef(platform::GetSysColor(platform::COLOR_WINDOW)));
  const std::u16string text = GetDescription();
  // Everything before the first blank line is the heading; with no blank line the body is empty.
  const size_t split = text.find(u"\n\n");
  const QString heading = QString::fromStdU16String(text.substr(0, split));
  const QString body = split == std::u16string::npos ? QString() : QString::fromStdU16String(text.substr(split + 2));
  // A header strip in the client's header colours, then the description.
  const QRect header(0, 0, width(), 24);
  painter.fillRect(header, platform::ColorFromColorRef(CLIENT_HEADER_BACKGROUND));
  painter.setPen(platform::ColorFromColorRef(CLIENT_HEADER_TEXT));
  painter.setFont(platform::MakeSystemFont(u"Tahoma", 12, true));
  painter.drawText(header.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, heading);
  painter.setPen(platform::ColorFromColorRef(platform::GetSysColor(platform::COLOR_GRAYTEXT)));
  painter.setFont(platform::MakeSystemFont(u"Tahoma", 11));
  // The body sits 34 pixels down, below the 24-pixel header, with 10-pixel margins at the sides
  // and 8 at the bottom.
  painter.drawText(rect().adjusted(10, 34, -10, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body);
}
