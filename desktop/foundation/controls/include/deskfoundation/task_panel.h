#pragma once
// The navigation bar on the left of the console's main window: a vertical
// stack of collapsible groups, each a bold caption over a list of entries
// with small icons. Choosing an entry posts WM_COMMAND with the entry's
// command id to the program's main window (SetMainWindow); clicking a
// group's caption folds or unfolds it. The panel draws everything itself,
// off-screen, in its own colours; it follows the mouse to show the entry or
// caption under it with a hand cursor, and scrolls vertically when the
// groups are taller than the window.
//
// Pictures from the resource source: the icon strip the host adds
// (AddBitmap, 16-pixel images), bitmap 12012 (a folded group) and 107 (an
// open one), cursor 104 (the hand); green is transparent. A missing picture
// is not drawn.

#include <QAbstractScrollArea>
#include <QCursor>
#include <QPixmap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deskfoundation/control_support.h"
#include "deskfoundation/image_list.h"

class CTaskItem {
 public:
  platform::UINT m_nState = 0;  // bit 0: hovered
  std::string m_strText;
  int m_nImage = -1;
  platform::UINT m_nCommandId = 0;
  uintptr_t m_dwData = 0;  // kept for the caller
  QRect m_rcHit;           // set by each paint (panel coordinates)
};

class CTaskGroup {
 public:
  CTaskGroup(CImageList* imageList, std::string caption, const int* style);

  // When the collapsed flag equals `expected`, flips it, recomputes the
  // height and returns TRUE; otherwise FALSE.
  platform::BOOL ToggleCollapsed(platform::BOOL expected);
  // The caption height, plus one entry height per entry when open.
  void RecalcHeight();

  const std::string& GetCaption() const { return m_strCaption; }
  int GetHeight() const { return m_nHeight; }
  platform::BOOL IsCollapsed() const { return m_bCollapsed; }
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  CTaskItem* GetItem(int index) const;
  const QRect& GetCaptionHitRect() const { return m_rcCaptionHit; }

 private:
  friend class CTaskPanel;
  void draw(QPainter* dc, const QRect& area, const QFont& bold);
  void drawItem(QPainter* dc, CTaskItem& item, const QRect& area);

  CImageList* m_pImageList;
  std::string m_strCaption;
  int m_nHeight = 0;
  platform::UINT m_nState = 0;  // bit 0: caption hovered
  platform::BOOL m_bCollapsed = platform::FALSE;
  std::vector<std::unique_ptr<CTaskItem>> m_items;
  const int* m_pStyle;
  QRect m_rcCaptionHit;
  QPixmap m_bmpFolded;
  QPixmap m_bmpUnfolded;
};

class CTaskPanel : public QAbstractScrollArea {
 public:
  explicit CTaskPanel(QWidget* parent = nullptr);
  ~CTaskPanel() override;

  // Takes the place of the template control c<id> of the dialog.
  platform::BOOL SubclassDlgItem(platform::UINT id, QWidget* dialog);

  // Adds the bitmap's 16-pixel images to the icons; FALSE when it is missing.
  platform::BOOL AddBitmap(platform::UINT bitmapId);
  // Appends a group; its index.
  int AddGroup(const std::string& caption, platform::BOOL collapsed);
  // The group, or null for an index out of range.
  CTaskGroup* GetGroup(int index) const;
  int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
  // Appends an entry to the group; FALSE when there is no such group.
  platform::BOOL AddItem(int group, const std::string& text, platform::UINT commandId, int image, uintptr_t data);
  // Repaints the whole panel.
  void Refresh();

  CTaskItem* GetHoveredItem() const { return m_pHoverItem; }
  CTaskGroup* GetHoveredGroup() const { return m_pHoverGroup; }
  // The height of one entry.
  static int GetItemHeight();

  int m_nStyle = 1;  // 2 and 3: the system's window colour behind; 2: captions ignore the mouse

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void hitTest(QPoint point);
  void updateScrollBar(int contentHeight);

  CImageList m_imageList;
  std::optional<QCursor> m_handCursor;
  CTaskItem* m_pHoverItem = nullptr;
  CTaskGroup* m_pHoverGroup = nullptr;
  std::vector<std::unique_ptr<CTaskGroup>> m_groups;
};
