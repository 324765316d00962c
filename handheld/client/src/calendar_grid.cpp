/*
 * Shows one or more days of appointments as a vertically scrolling hour grid of blocks, with a
 * tapped block as the selection. AddBlocks turns an item and its day pieces into blocks kept in
 * start order, and the control owns the item. ItemStored refreshes the texts and icons drawn from
 * a stored item, and FreeBlocks drops everything. Painting lays the blocks out again and draws
 * them in content coordinates, shifted by the scroll offset. A double tap sends the frame a
 * command that depends on whether a block is selected.
 */
#include "pdaclient/calendar_grid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "pdaclient/calendar_paint.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/locale_formats.h"

// The work start is an hour; OnCreate scrolls the grid so that this hour's row is at the top.
CCalendarGridCtrl::CCalendarGridCtrl(CMainFrame* frame, QWidget* parent, int rowHeight, int workStart)
    : QAbstractScrollArea(parent), m_pOwner(frame), m_nRowHeight(rowHeight), m_nWorkStart(workStart) {
  setFrameStyle(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

CCalendarGridCtrl::~CCalendarGridCtrl() = default;

// The range is set before the value, since the scroll bar clamps the value to its range. With work
// start 8 and rows of 20 pixels, the grid opens at 160.
void CCalendarGridCtrl::OnCreate() {
  m_b24Hour = PdaGetLocaleFormats().m_nTimeFormat == 1;
  updateScrollRange();
  verticalScrollBar()->setValue(m_nWorkStart * m_nRowHeight);
}

// The maximum is the part of the content below a full viewport, and never less than 0. For
// example, content of 480 in a viewport of 300 gives 0 to 180. One arrow step moves half a row.
void CCalendarGridCtrl::updateScrollRange() {
  const int content = kHours * m_nRowHeight;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, content - viewport()->height()));
  bar->setPageStep(viewport()->height());
  bar->setSingleStep(m_nRowHeight / 2);
}

int CCalendarGridCtrl::ScrollTop() const { return verticalScrollBar()->value(); }

// Each block points at the item without owning it. The item moves into m_items only after the
// loop, so every block's pointer stays valid until FreeBlocks. With no pieces the item is not kept
// and is freed on return. PlaceByStart is an upper bound, so a block goes after those with an
// equal start.
void CCalendarGridCtrl::AddBlocks(std::unique_ptr<CItemRecord> item, const std::vector<CalendarPiece>& pieces) {
  if (pieces.empty()) return;
  for (const CalendarPiece& piece : pieces) {
    auto block = std::make_unique<CalendarBlock>();
    static_cast<CalendarPiece&>(*block) = piece;
    block->item = item.get();
    block->place = item->m_strPlace;
    block->subject = BlockSubject(*item);
    block->icon = BlockIcon(*item);
    std::vector<const CalendarPiece*> sorted;
    sorted.reserve(m_blocks.size());
    for (const auto& b : m_blocks) sorted.push_back(b.get());
    const size_t place = PlaceByStart(sorted, *block);
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(place), std::move(block));
  }
  m_items.push_back(std::move(item));
}

// An item matches either by being the stored record itself or by its old position; a copy is
// overwritten with the stored record. Every match refreshes its blocks.
void CCalendarGridCtrl::ItemStored(platform::DWORD oldPosition, const CItemRecord& stored) {
  for (const auto& item : m_items) {
    if (item.get() != &stored && item->m_dwPosition != oldPosition) continue;
    if (item.get() != &stored) *item = stored;
    for (const auto& block : m_blocks) {
      if (block->item != item.get()) continue;
      block->place = item->m_strPlace;
      block->subject = BlockSubject(*item);
      block->icon = BlockIcon(*item);
    }
    viewport()->update();
  }
}

// Blocks go before the items they point at, and the selection pointer is cleared first.
void CCalendarGridCtrl::FreeBlocks() {
  m_pSelected = nullptr;
  m_blocks.clear();
  m_items.clear();
}

// The free function groups neighbours whose times overlap, so it needs the blocks in start order,
// which AddBlocks keeps. A maxColumns of 0 or less leaves the columns uncapped.
void CCalendarGridCtrl::LayOutColumns(int maxColumns) {
  std::vector<CalendarPiece*> pieces;
  pieces.reserve(m_blocks.size());
  for (const auto& block : m_blocks) pieces.push_back(block.get());
  ::LayOutColumns(pieces, maxColumns);
}

void CCalendarGridCtrl::ClearSelection() {
  if (!m_pSelected) return;
  m_pSelected->selected = false;
  m_pSelected = nullptr;
  viewport()->update();
}

platform::UINT CCalendarGridCtrl::DoubleTapCommand() const {
  return m_pSelected ? ID_ITEM_OPEN : ID_NEW_POSTED_APPOINTMENT;
}

// DrawWinRect takes an exclusive right and bottom, while QRect's are inclusive, hence the +1. A
// selected block gets a second outline one pixel inside the first.
void CCalendarGridCtrl::DrawBlock(QPainter& painter, const CalendarBlock& block) {
  const CMainFrame::Palette& palette = m_pOwner->GetPalette();
  const QRect& r = block.blockRect;
  painter.setPen(palette.black);
  painter.setBrush(palette.shades[5]);
  DrawWinRect(painter, r.left(), r.top(), r.right() + 1, r.bottom() + 1);
  if (block.selected) {
    painter.setBrush(Qt::NoBrush);
    DrawWinRect(painter, r.left() + 1, r.top() + 1, r.right(), r.bottom());
  }
  painter.setBrush(Qt::NoBrush);
  if (block.icon != 0) {
    // Whole inside the border; a block too small for it shows what fits.
    painter.save();
    painter.setClipRect(r.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    m_pOwner->GetImageList12().Draw(painter, block.icon, QPoint(r.left() + kIconInset, r.top() + kIconInset));
    painter.restore();
  }
}

// The blocks are placed again before every draw, so their rects follow any change in the blocks or
// in the size.
void CCalendarGridCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.translate(0, -ScrollTop());
  PlaceBlocks();
  painter.setBackgroundMode(Qt::TransparentMode);
  OnDraw(painter);
}

void CCalendarGridCtrl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
  PlaceBlocks();
}

// The grid is not scrolled by moving pixels; paintEvent applies the new offset when it redraws
// everything.
void CCalendarGridCtrl::scrollContentsBy(int, int) { viewport()->update(); }

// The point is taken into content coordinates by adding the scroll offset. Where blocks overlap,
// the one earliest in start order wins. OnTapped runs on every tap, even one on empty grid.
void CCalendarGridCtrl::mousePressEvent(QMouseEvent* event) {
  if (m_bBusy) return;
  CalendarBlock* previous = m_pSelected;
  if (m_pSelected) {
    m_pSelected->selected = false;
    m_pSelected = nullptr;
  }
  // The first block in list order under the point.
  const QPoint point = event->position().toPoint() + QPoint(0, ScrollTop());
  for (const auto& block : m_blocks) {
    if (block->blockRect.contains(point)) {
      block->selected = true;
      m_pSelected = block.get();
      break;
    }
  }
  if (previous || m_pSelected) viewport()->update();
  OnTapped();
}

// m_bBusy stays set while the frame runs the command, so taps and double taps that arrive
// meanwhile are ignored.
void CCalendarGridCtrl::mouseDoubleClickEvent(QMouseEvent*) {
  if (m_bBusy) return;
  m_bBusy = true;
  platform::SendMessage(m_pOwner->GetSafeHwnd(), platform::WM_COMMAND, DoubleTapCommand(), 0);
  m_bBusy = false;
}
