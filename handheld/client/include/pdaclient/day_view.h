#pragma once
// The day view: the appointments of one day as blocks on a vertical hour
// grid. CDayView stacks the calendar folder bar, the header bar and
// CCalendarDayCtrl, a scrolling grid of 34 pixels per hour that queries the
// day's appointments, lays overlapping ones side by side in columns, paints
// them with their subject and place, and turns taps into a selection and
// double taps into the frame's open and new-appointment commands.

#include <QAbstractScrollArea>

#include <memory>
#include <string>
#include <vector>

#include "mailboxdb/item_record.h"
#include "pdaclient/calendar_layout.h"
#include "pdaclient/calendar_view.h"

class CMainFrame;

// One shown appointment: its piece of the day and what its block shows.
struct AppointmentLayoutNode : CalendarPiece {
  std::unique_ptr<CItemRecord> item;  // read for the node, freed with it
  std::u16string place;
  std::u16string subject;             // at most 64 characters
  int icon = 0;                       // in the frame's 12-pixel images; 0 none
  QRect textRect;                     // as last painted, content coordinates
  QRect blockRect;
  bool selected = false;
};

class CCalendarDayCtrl : public QAbstractScrollArea {
 public:
  static constexpr int kRowHeight = 34;  // pixels per hour
  static constexpr int kWorkStart = 8;   // the white work band, hours
  static constexpr int kWorkEnd = 18;
  static constexpr int kTimeColumn = 25;

  CCalendarDayCtrl(CMainFrame* frame, QWidget* parent);
  ~CCalendarDayCtrl() override;

  // The clock of the labels, the scroll range of 24 rows, and the work
  // band's start (08:00) at the top.
  void OnCreate();
  // Frees the nodes and loads the day of the date.
  void LoadDay(const platform::COleDateTime& date);
  // The query: every appointment of the day under the calendar filter, laid
  // out in columns. True when nothing was found.
  bool LoadItems();
  // Frees the nodes and the selection.
  void ClearItems();

  const std::vector<std::unique_ptr<AppointmentLayoutNode>>& GetNodes() const { return m_nodes; }
  AppointmentLayoutNode* GetSelectedNode() const { return m_pSelected; }
  void ClearSelection();
  const platform::COleDateTime& GetDayStart() const { return m_dtDayStart; }
  bool Is24Hour() const { return m_b24Hour; }
  // The command a double tap gives the frame now: open the selected block's
  // item, or a new posted appointment on empty grid.
  platform::UINT DoubleTapCommand() const;
  int ScrollTop() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void OnDraw(QPainter& painter);
  bool AddItemNode(std::unique_ptr<CItemRecord> item);
  void LayOutColumns();
  // The blocks' rectangles for the present width (painting and taps use them).
  void PlaceBlocks();
  void updateScrollRange();

  CMainFrame* m_pOwner;
  bool m_b24Hour = false;
  platform::COleDateTime m_dtDayStart;
  platform::COleDateTime m_dtDayEnd;
  QRect m_rcAppointments;
  bool m_bBusy = false;
  std::vector<std::unique_ptr<AppointmentLayoutNode>> m_nodes;  // in query order
  AppointmentLayoutNode* m_pSelected = nullptr;
};

class CDayView : public CCalendarViewBase {
 public:
  CDayView(CMainFrame* frame, QWidget* parent);
  ~CDayView() override;

  // Makes the bars and the day control (the view date must be set).
  bool Create();
  CCalendarDayCtrl* GetDayCtrl() const { return m_pDayCtrl; }

  CItemRecord* GetFocusedItem() override;
  CItemRecord* GetNextItem(int& position, bool bFocusedFallback, bool bAllRows) override;
  void Repaint() override;
  void Reload() override;
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 protected:
  void LayOutContent(int width, int height) override;

 private:
  void OnDateChanged();

  CCalendarDayCtrl* m_pDayCtrl = nullptr;  // a child of the view
};
