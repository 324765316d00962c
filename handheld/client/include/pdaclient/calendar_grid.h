#pragma once
// CCalendarGridCtrl: what the day and the week grids share. Both are
// vertically scrolling hour grids (24 rows; the work band's start at the top
// when made) that hold the blocks of the appointments they show, lay the
// overlapping ones side by side, select the first block under a tap and
// turn a double tap into the frame's open or new-appointment command. Each
// grid says how its blocks are placed and how it paints.

#include <QAbstractScrollArea>
#include <QRect>

#include <memory>
#include <string>
#include <vector>

#include "mailboxdb/item_record.h"
#include "pdaclient/calendar_layout.h"
#include "platform/messages.h"

class CMainFrame;

// One shown piece of an appointment and what its block shows. The item is
// read once for all the blocks of an appointment; the grid owns it.
struct CalendarBlock : CalendarPiece {
  CItemRecord* item = nullptr;
  std::u16string place;
  std::u16string subject;  // at most 64 characters
  int icon = 0;            // in the frame's 12-pixel images; 0 none
  QRect textRect;          // as last placed, content coordinates
  QRect blockRect;         // taps are tested against it
  bool selected = false;
};

class CCalendarGridCtrl : public QAbstractScrollArea {
 public:
  static constexpr int kHours = 24;
  // A block's icon (12 pixels of the frame's image list) lies inside the
  // block's border, this far from its top left corner; a block's text with
  // an icon begins kIconSpace right of the block's left edge.
  static constexpr int kIconInset = 2;
  static constexpr int kIconWidth = 12;
  static constexpr int kIconSpace = kIconInset + kIconWidth + 2;

  CCalendarGridCtrl(CMainFrame* frame, QWidget* parent, int rowHeight, int workStart);
  ~CCalendarGridCtrl() override;

  // The clock of the labels, the scroll range of 24 rows, and the work
  // band's start at the top.
  void OnCreate();

  const std::vector<std::unique_ptr<CalendarBlock>>& GetBlocks() const { return m_blocks; }
  CalendarBlock* GetSelectedBlock() const { return m_pSelected; }
  void ClearSelection();
  // The appointment whose record was at `oldPosition` is stored anew: its
  // blocks show the stored item (CBaseView::ItemStored).
  void ItemStored(platform::DWORD oldPosition, const CItemRecord& stored);
  // The command a double tap gives the frame now: open the selected block's
  // item, or a new posted appointment on empty grid.
  platform::UINT DoubleTapCommand() const;
  bool Is24Hour() const { return m_b24Hour; }
  int ScrollTop() const;
  int RowHeight() const { return m_nRowHeight; }

 protected:
  // Takes the item and adds a block for each of its pieces, keeping the
  // blocks in start order (equal starts in arrival order).
  void AddBlocks(std::unique_ptr<CItemRecord> item, const std::vector<CalendarPiece>& pieces);
  // Frees the blocks, their items and the selection.
  void FreeBlocks();
  void LayOutColumns(int maxColumns);
  // The blocks' rectangles for the present width (painting and taps use them).
  virtual void PlaceBlocks() = 0;
  // Paints in content coordinates (the origin moved by the scroll position).
  virtual void OnDraw(QPainter& painter) = 0;
  // After a tap changed or kept the selection.
  virtual void OnTapped() {}
  // Draws a block's frame (twice when selected) and its icon.
  void DrawBlock(QPainter& painter, const CalendarBlock& block);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

  CMainFrame* m_pOwner;
  QRect m_rcAppointments;

 private:
  void updateScrollRange();

  int m_nRowHeight;
  int m_nWorkStart;
  bool m_b24Hour = false;
  bool m_bBusy = false;  // while a double tap is being handled
  std::vector<std::unique_ptr<CItemRecord>> m_items;       // one per appointment shown
  std::vector<std::unique_ptr<CalendarBlock>> m_blocks;    // in start order
  CalendarBlock* m_pSelected = nullptr;
};
