#pragma once
// CCalendarViewBase: what the four calendar views (day, week, month,
// agenda) have in common: the folder bar and the header bar above their
// content, the tool bar's view commands (each view hands the other three to
// the frame as a switch of calendar view), the filter mark on the folder
// bar, and showing the view date on the header bar.
//
// CreateCalendarView makes the view of an id for the frame.

#include "pdaclient/base_view.h"
#include "pdashell/command_target.h"
#include "platform/datetime.h"

class CCalendarFolderBar;
class CCalendarGridCtrl;
class CCalendarHeaderBar;

class CCalendarViewBase : public CBaseView, public platform::CommandTarget {
 public:
  CCalendarViewBase(CMainFrame* frame, platform::UINT id, QWidget* parent);
  ~CCalendarViewBase() override;

  CCalendarFolderBar* GetFolderBar() const { return m_pFolderBar; }
  CCalendarHeaderBar* GetHeaderBar() const { return m_pHeaderBar; }

  // The filter button of the folder bar shows icon n.
  void SetFiltered(bool bOn) override;
  // In the day and week views: the selected block's item, and, for the
  // frame's walk over the chosen items, that item once (without the
  // fallback the selection goes and the walk ends after it). The month view
  // has none.
  CItemRecord* GetFocusedItem() override;
  CItemRecord* GetNextItem(int& position, bool bFocusedFallback, bool bAllRows) override;
  // The blocks of the day and week grids showing the item take it.
  void ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry) override;
  // The view commands of the calendar tool bar: the other views' ids go to
  // the frame (WM_CLIENT_SWITCH_CALENDAR_VIEW); the view's own is not
  // handled, so its button is disabled while the view is shown.
  bool OnCommand(platform::UINT id) override;
  bool OnUpdateCommand(platform::UINT id, platform::CommandState& state) override;
  // A folder chosen for the view (WM_CLIENT_SELECT_FOLDER) goes on to the
  // folder bar unchanged; the rest as in the base.
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 protected:
  // Makes both bars for the view date: the folder bar at the top (24
  // pixels), the header bar under it (22 pixels) with the month name and
  // year as its title and no weekday buttons when bMonthTitle is set. False
  // when a bar cannot be made.
  bool CreateBars(platform::UINT folderBarId, const char* folderBarName, platform::UINT headerBarId, bool bMonthTitle);
  // The header bar takes the view date (date only), its title the date in
  // the bar's style, its weekday buttons the weekday; it is repainted.
  void ShowDateOnHeader();
  // The hour grid of the day and week views; none in the others.
  virtual CCalendarGridCtrl* GetGrid() const { return nullptr; }
  // The bars across the width, then the content below them.
  void resizeEvent(QResizeEvent* event) override;
  virtual void LayOutContent(int width, int height) = 0;

 private:
  CCalendarFolderBar* m_pFolderBar = nullptr;  // children of the view
  CCalendarHeaderBar* m_pHeaderBar = nullptr;
};

// The calendar view of the id (ID_VIEW_WEEK to ID_VIEW_AGENDA) with its
// date, as a hidden child of the parent; null when it cannot be made.
// IsCalendarViewBuilt: whether this build has the view of the id (the
// agenda comes with the item list control).
bool IsCalendarViewBuilt(platform::UINT id);
CBaseView* CreateCalendarView(CMainFrame* frame, platform::UINT id, QWidget* parent,
                              const platform::COleDateTime& date);
