#pragma once
// The week view: the appointments of one week, Sunday to Saturday, on an
// hour grid with one column per day. CWeekView stacks the calendar folder
// bar, the header bar (month name and year, no weekday buttons), the strip
// of day names CCalendarWeekCtrlHeader and the scrolling grid
// CCalendarWeekCtrl. The grid splits an appointment that spans several
// days into one CWeekItemBlock per day, lays the overlapping blocks of a day
// side by side in at most four columns and draws them without text; a tap
// on a block shows its times, place and subject in a CAppointmentTip for six
// seconds.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "pdaclient/calendar_grid.h"
#include "pdaclient/calendar_view.h"

class CMainFrame;

// One appointment's piece of one day of the week.
using CWeekItemBlock = CalendarBlock;

// The pop-up that shows a tapped appointment: a bordered window in the
// tooltip colours over the top of the screen's work area.
class CAppointmentTip : public QWidget {
 public:
  explicit CAppointmentTip(QWidget* screen);
  // Places and shows the text, unless the tip is already in that state.
  void Show(const std::u16string& text, int left, int top, int right, int bottom, bool bState);
  void Hide();
  bool IsShown() const { return m_bShown; }
  const std::u16string& GetText() const { return m_strText; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::u16string m_strText;
  QColor m_background;
  QColor m_text;
  bool m_bShown = false;
};

class CCalendarWeekCtrl : public CCalendarGridCtrl {
 public:
  static constexpr int kRowHeight = 17;  // pixels per hour
  static constexpr int kWorkStart = 8;   // the white work band, hours
  static constexpr int kWorkEnd = 16;
  static constexpr int kTimeColumn = 20;
  static constexpr int kMaxColumns = 4;  // side by side within a day
  static constexpr int kTipTimer = 1;
  static constexpr int kTipMilliseconds = 6000;

  CCalendarWeekCtrl(CMainFrame* frame, QWidget* parent);
  ~CCalendarWeekCtrl() override;

  int m_nDayCount = 7;

  // Frees the blocks and loads the week (Sunday to Saturday) of the date.
  void LoadWeek(const platform::COleDateTime& date);
  // The query: every appointment of the week under the calendar filter,
  // split into one block per day and laid out in columns. True when
  // nothing was found.
  bool LoadItems();
  // Frees the blocks, their items and the selection.
  void ClearBlocks();

  const platform::COleDateTime& GetFirstDay() const { return m_dtFirstDay; }
  CAppointmentTip* GetTip() const { return m_pTip.data(); }
  bool IsTipTimerRunning() const { return m_tipTimer.isActive(); }
  // The timer's end: the tip goes.
  void OnTimer(int id);
  // What the tip says of a block: its times, its place, its subject.
  static std::u16string TipText(const CWeekItemBlock& block);

 protected:
  void PlaceBlocks() override;
  void OnDraw(QPainter& painter) override;
  // A tap on a block shows the tip; one beside the blocks removes it.
  void OnTapped() override;

 private:
  void AddItemBlocks(std::unique_ptr<CItemRecord> item);
  void destroyTip();

  QPointer<CAppointmentTip> m_pTip;  // a child of the screen's work area, deleted by the grid
  QTimer m_tipTimer;
  platform::COleDateTime m_dtWeek;
  platform::COleDateTime m_dtFirstDay;
  platform::COleDateTime m_dtLastDay;
};

// The strip over the grid: one label per day ("S 05"), lined up with the
// grid's day columns.
class CCalendarWeekCtrlHeader : public QWidget {
 public:
  CCalendarWeekCtrlHeader(CMainFrame* frame, QWidget* parent);
  void SetWeek(const platform::COleDateTime& date);
  // The label of a day.
  static std::u16string DayLabel(const platform::COleDateTime& day);
  int m_nDayCount = 7;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CMainFrame* m_pOwner;
  platform::COleDateTime m_dtFirstDay;
  platform::COleDateTime m_dtLastDay;
};

class CWeekView : public CCalendarViewBase {
 public:
  CWeekView(CMainFrame* frame, QWidget* parent);
  ~CWeekView() override;

  // Makes the bars, the strip and the grid, then shows the view date's week.
  bool Create();
  CCalendarWeekCtrl* GetWeekCtrl() const { return m_pWeekCtrl; }
  CCalendarWeekCtrlHeader* GetDayStrip() const { return m_pStrip; }

  void Repaint() override;
  void Reload() override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 protected:
  CCalendarGridCtrl* GetGrid() const override { return m_pWeekCtrl; }
  void LayOutContent(int width, int height) override;

 private:
  void OnDateChanged();

  CCalendarWeekCtrlHeader* m_pStrip = nullptr;  // children of the view
  CCalendarWeekCtrl* m_pWeekCtrl = nullptr;
};

// The width of the grids' vertical scroll bar.
int CalendarScrollBarWidth();
