#pragma once
// The day view: the appointments of one day as blocks on a vertical hour
// grid. CDayView stacks the calendar folder bar, the header bar and
// CCalendarDayCtrl, a scrolling grid of 34 pixels per hour that queries the
// day's appointments, lays overlapping ones side by side in columns and
// paints them with their subject and place.

#include <memory>

#include "pdaclient/calendar_grid.h"
#include "pdaclient/calendar_view.h"

class CMainFrame;

// One shown appointment of the day.
using AppointmentLayoutNode = CalendarBlock;

class CCalendarDayCtrl : public CCalendarGridCtrl {
 public:
  static constexpr int kRowHeight = 34;  // pixels per hour
  static constexpr int kWorkStart = 8;   // the white work band, hours
  static constexpr int kWorkEnd = 18;
  static constexpr int kTimeColumn = 25;

  CCalendarDayCtrl(CMainFrame* frame, QWidget* parent);

  // Frees the nodes and loads the day of the date.
  void LoadDay(const platform::COleDateTime& date);
  // The query: every appointment of the day under the calendar filter, laid
  // out in columns. True when nothing was found.
  bool LoadItems();
  // Frees the nodes and the selection.
  void ClearItems();
  const platform::COleDateTime& GetDayStart() const { return m_dtDayStart; }

 protected:
  void PlaceBlocks() override;
  void OnDraw(QPainter& painter) override;

 private:
  void AddItemNode(std::unique_ptr<CItemRecord> item);

  platform::COleDateTime m_dtDayStart;
  platform::COleDateTime m_dtDayEnd;
};

class CDayView : public CCalendarViewBase {
 public:
  CDayView(CMainFrame* frame, QWidget* parent);
  ~CDayView() override;

  // Makes the bars and the day control (the view date must be set).
  bool Create();
  CCalendarDayCtrl* GetDayCtrl() const { return m_pDayCtrl; }

  void Repaint() override;
  void Reload() override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 protected:
  CCalendarGridCtrl* GetGrid() const override { return m_pDayCtrl; }
  void LayOutContent(int width, int height) override;

 private:
  void OnDateChanged();

  CCalendarDayCtrl* m_pDayCtrl = nullptr;  // a child of the view
};
