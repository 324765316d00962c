#pragma once
// CItemListCtrl: the owner-drawn list of items of the message list view and
// the agenda view. Each row stands for one entry of the current sorted
// index; the row's item is read only when the row is first drawn or walked,
// and then kept by the row. A tap on the row's left edge toggles its check
// mark (the frame's item commands act on checked rows first), a double tap
// goes to the parent view's handler, and tap-and-hold pops up the item menu
// (the first pop-up of menu 130) with the frame's commands.

#include <QFont>
#include <QListView>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/datetime.h"
#include "platform/wintypes.h"

class CItemRecord;
class CMainFrame;
class QPainter;

// One row of the list, owned by the control.
struct ItemListRow {
  // The sorted-index entry the row stands for: the primary entry number it
  // holds, which stays valid while the index changes around it.
  platform::DWORD m_dwEntry = 0;
  platform::DWORD m_bChecked = 0;
  // The item, read on demand (null until then, and after a failed read).
  std::unique_ptr<CItemRecord> m_pItem;
  // The subject, cut to 64 characters, filled when the item is read.
  std::u16string m_strText;

  ItemListRow();
  explicit ItemListRow(platform::DWORD entry);
  ~ItemListRow();
};

// Display modes.
constexpr platform::DWORD ITEM_LIST_MESSAGES = 0;  // two lines: correspondent and date, subject
constexpr platform::DWORD ITEM_LIST_AGENDA = 1;    // two lines: subject, time or sender
constexpr platform::DWORD ITEM_LIST_ONE_LINE = 2;  // the subject alone

constexpr platform::UINT IDM_ITEM_POPUP = 130;  // the rows' tap-and-hold menu

class CItemListCtrl : public QListView {
 public:
  // The frame gives the image lists, fonts and the command target of the
  // tap-and-hold menu.
  CItemListCtrl(CMainFrame* frame, QWidget* parent);
  ~CItemListCtrl() override;

  // Takes the row over and puts it at `position` (-1 appends, any other
  // value inserts before that row): 0, or -1 when there is no row.
  int AddRow(std::unique_ptr<ItemListRow> row, int position);
  // The row at a zero-based index; null out of range.
  ItemListRow* GetRow(int index) const;
  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  // The row of the selected entry (null when none) and its index (-1).
  ItemListRow* GetFocusedRow() const;
  int GetFocusedIndex() const;
  // The one-based index of the first selected entry, 0 when none;
  // GetNextSelected takes a one-based position, returns its zero-based
  // index and moves the position on to the next selected entry (0 at the
  // end).
  int GetFirstSelected() const;
  int GetNextSelected(int& position) const;
  // Selects, focuses and shows a row.
  void SelectRow(int index);
  void CheckAll();
  void UncheckAll();
  // Frees every row and its item and removes the entries.
  void RemoveAllRows();
  // Takes the row at an index out of the list and frees it; false when there
  // is none.
  bool RemoveRow(int index);
  // Toggles a row's check mark and repaints it.
  void ToggleCheck(int index);

  // The row's item: read (whole) through the application when missing; null
  // when it cannot be read (the row then stays blank).
  CItemRecord* ReadRowItem(ItemListRow& row);
  // The views' item walk: the item of the next row after `position` (only
  // checked rows unless bAllRows), which becomes the new position; a row
  // whose item cannot be read ends the walk. Past the last row, the focused
  // row's item when bFocusedFallback, else null.
  CItemRecord* NextItem(int& position, bool bFocusedFallback, bool bAllRows);
  CItemRecord* FocusedItem();
  // Selects the row at `row`, or the last one when the list got shorter.
  void RestoreSelection(int& row);
  // Every row showing the record that was at `oldPosition` takes the stored
  // item (a copy, unless the row holds that very item) and, when the record
  // moved, its new primary entry; the rows are repainted
  // (CBaseView::ItemStored).
  void ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry);
  // The first row showing the subject, -1 when none does (rows are read).
  int FindSubject(const std::u16string& subject);

  // The handler of a double tap (the parent view opens the item).
  void SetDoubleTapHandler(std::function<void()> handler) { m_onDoubleTap = std::move(handler); }
  // The tap-and-hold menu at a point of the list (tests read it); null when
  // the menu is missing.
  QWidget* PopupItemMenu(QPoint point);

  // The width of the first (icon) column: taps left of it + 14 toggle the
  // check mark, and the texts begin there.
  int GetIconColumnWidth() const { return m_nIconColumn; }
  // Row height: two lines for the message and agenda modes, one otherwise.
  int GetRowHeight() const;
  void SetDisplayMode(platform::DWORD mode);
  platform::DWORD GetDisplayMode() const { return m_dwDisplayMode; }

  // The date the drawing rules compare with (today when constructed).
  platform::COleDateTime m_dtDate;

  // Draws one row (the delegate calls it for every row).
  void DrawRow(QPainter& painter, const QRect& rect, int index, bool bSelected);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class RowModel;
  class RowDelegate;
  void measure();
  std::u16string correspondentOf(const CItemRecord& item) const;
  std::u16string dateOf(const CItemRecord& item) const;

  CMainFrame* m_pFrame;
  std::deque<std::unique_ptr<ItemListRow>> m_rows;
  platform::BYTE m_nTextHeight = 13;
  platform::DWORD m_dwDisplayMode = ITEM_LIST_MESSAGES;
  int m_nIconColumn = 20;
  QFont m_fontBold;
  QFont m_fontNormal;
  RowModel* m_pModel;
  std::function<void()> m_onDoubleTap;
};

// The item's icon in the frame's 16 x 16 list: the kind's first icon
// (mail and others 0, appointment 6, task 12, note 18, kind 5 24), + 1 for
// Standard and + 2 for High priority, + 3 when the item is read.
int ItemKindIcon(const CItemRecord& item);

// A text cut from the end, character by character, until it fits the width
// in the painter's font, then ended in "..."; a text that fits is kept.
QString FitText(const QFontMetrics& metrics, const std::u16string& text, int width);
