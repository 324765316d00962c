#pragma once
// The month view: six weeks of day cells around one month, each marked with
// small symbols for what happens on the day (single-day appointments by
// time of day, appointments spanning several days, tasks due, notes).
// CMonthView stacks the calendar folder bar and the header bar (month name
// and year) above CCalendarMonthCtrl, which owns the 42 cells, queries the
// month and paints; tapping a day opens the day view on it.

#include <QFrame>

#include <vector>

#include "pdaclient/calendar_view.h"
#include "pdaclient/month_cells.h"

class CMainFrame;

class CCalendarMonthCtrl : public QFrame {
 public:
  static constexpr int kHeaderHeight = 21;  // the weekday initials

  CCalendarMonthCtrl(CMainFrame* frame, QWidget* parent);
  ~CCalendarMonthCtrl() override;

  // Makes the 42 cells of the date's month and, with bLoad, marks the
  // items of the month in them.
  void SetMonth(const platform::COleDateTime& date, bool bLoad);
  const platform::COleDateTime& GetMonthDate() const { return m_dtMonth; }
  const std::vector<MonthDayCell>& GetCells() const { return m_cells; }
  const MonthDayCell* GetSelectedCell() const { return m_pSelected; }
  // The index of the cell at a point of the control (-1 for none): the
  // cells lie under the weekday initials, six rows of seven.
  int CellAt(const QPoint& point) const;
  // The rectangle of cell `index` in the control's client area.
  QRect CellRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Query();
  void OnDraw(QPainter& painter);
  void DrawMarks(QPainter& painter, const MonthDayCell& cell);
  bool IsShownMonth(const MonthDayCell& cell) const;

  CMainFrame* m_pOwner;
  std::vector<MonthDayCell> m_cells;  // row by row from the grid start
  platform::COleDateTime m_dtMonth;
  platform::COleDateTime m_dtRangeStart;
  platform::COleDateTime m_dtRangeEnd;
  MonthDayCell* m_pSelected = nullptr;
};

class CMonthView : public CCalendarViewBase {
 public:
  CMonthView(CMainFrame* frame, QWidget* parent);
  ~CMonthView() override;

  // Makes the bars and the month control, then shows the view date's month.
  bool Create();
  CCalendarMonthCtrl* GetMonthCtrl() const { return m_pMonthCtrl; }

  void Repaint() override;
  void Reload() override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 protected:
  void LayOutContent(int width, int height) override;

 private:
  void OnDateChanged();

  CCalendarMonthCtrl* m_pMonthCtrl = nullptr;  // a child of the view
};
