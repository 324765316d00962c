#pragma once
// The tree control the desktop's trees are built on (the check-box tree and
// the shell folder tree): a QTreeWidget with the system's tree operations,
// items named by handles, a normal and a state image list, item states as
// the system's bits, hit testing by parts of an item, and label editing that
// the derived tree may refuse.
//
// Each item is drawn, left to right: its state image (when a state image
// list is set and the item's state image index is not 0; the room is kept
// for every item once a state list is set), its image from the normal list
// (the selected image while selected), and its label.

#include <QTreeWidget>

#include <string>

#include "deskfoundation/control_support.h"
#include "deskfoundation/image_list.h"

using HTREEITEM = QTreeWidgetItem*;
// As the parent of InsertItem: the top level. As insert-after: the end.
inline constexpr HTREEITEM TVI_ROOT = nullptr;
inline constexpr HTREEITEM TVI_LAST = nullptr;

constexpr platform::UINT TVIS_SELECTED = 0x0002;
constexpr platform::UINT TVIS_EXPANDED = 0x0020;
constexpr platform::UINT TVIS_EXPANDEDONCE = 0x0040;
constexpr platform::UINT TVIS_STATEIMAGEMASK = 0xF000;
constexpr platform::UINT INDEXTOSTATEIMAGEMASK(platform::UINT index) { return index << 12; }

constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;

constexpr platform::UINT TVE_COLLAPSE = 0x0001;
constexpr platform::UINT TVE_EXPAND = 0x0002;
constexpr platform::UINT TVE_TOGGLE = 0x0003;

// Parts of the tree that HitTest reports.
constexpr platform::UINT TVHT_NOWHERE = 0x0001;
constexpr platform::UINT TVHT_ONITEMICON = 0x0002;
constexpr platform::UINT TVHT_ONITEMLABEL = 0x0004;
constexpr platform::UINT TVHT_ONITEMINDENT = 0x0008;
constexpr platform::UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr platform::UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr platform::UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr platform::UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;

class CTreeCtrl : public QTreeWidget {
 public:
  explicit CTreeCtrl(QWidget* parent = nullptr);
  ~CTreeCtrl() override;

  // Takes the place of the template control c<id> of the dialog.
  platform::BOOL SubclassDlgItem(platform::UINT id, QWidget* dialog);

  // Sets the normal (TVSIL_NORMAL) or state (TVSIL_STATE) image list, not
  // owned; returns the previous one.
  CImageList* SetImageList(CImageList* imageList, int which);
  CImageList* GetImageList(int which) const;

  HTREEITEM InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  platform::BOOL DeleteItem(HTREEITEM item);
  platform::BOOL DeleteAllItems();

  // The bits of the mask: TVIS_STATEIMAGEMASK (state image index << 12),
  // TVIS_EXPANDED, TVIS_EXPANDEDONCE, TVIS_SELECTED.
  platform::UINT GetItemState(HTREEITEM item, platform::UINT mask) const;
  platform::BOOL SetItemState(HTREEITEM item, platform::UINT state, platform::UINT mask);

  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetSelectedItem() const;
  platform::BOOL SelectItem(HTREEITEM item);
  platform::BOOL Expand(HTREEITEM item, platform::UINT code);
  // Whether the item shows a button (it has children, or was given one).
  platform::BOOL ItemHasChildren(HTREEITEM item) const;
  // Gives the item a button before its children are there (or takes it away).
  void SetItemHasChildren(HTREEITEM item, bool hasChildren);

  std::string GetItemText(HTREEITEM item) const;
  platform::BOOL SetItemText(HTREEITEM item, const std::string& text);
  uintptr_t GetItemData(HTREEITEM item) const;
  platform::BOOL SetItemData(HTREEITEM item, uintptr_t data);
  platform::BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);

  // The item at the point (viewport coordinates) and the part hit.
  HTREEITEM HitTest(QPoint point, platform::UINT* flags = nullptr) const;
  // The rectangles of the item's parts in viewport coordinates (empty when
  // the part is not drawn): state image, image, label.
  struct ItemParts {
    QRect stateIcon;
    QRect icon;
    QRect label;
  };
  ItemParts GetItemParts(HTREEITEM item) const;

  // Label editing: on or off (the system's edit-labels style); the longest
  // text the editor takes; starting an edit of an item.
  void SetEditLabels(bool on);
  void SetEditLimit(int characters) { m_nEditLimit = characters; }
  int GetEditLimit() const { return m_nEditLimit; }
  platform::BOOL EditLabel(HTREEITEM item);

 protected:
  // What the system's trees tell their owners, here to the tree itself.
  // Before a label edit starts: false refuses it.
  virtual bool OnBeginLabelEdit(HTREEITEM item);
  // After an edit with a new text: false refuses the text (the label stays).
  virtual bool OnEndLabelEdit(HTREEITEM item, const std::string& newText);
  // Before an item's children are first shown (also on later expansions;
  // TVIS_EXPANDEDONCE is set after the first one).
  virtual void OnItemExpanding(HTREEITEM item);
  // The selection moved; byMouse when a mouse click moved it.
  virtual void OnSelChanged(HTREEITEM item, bool byMouse);

  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class ItemDelegate;
  friend class ItemDelegate;
  ItemParts partsIn(HTREEITEM item, const QRect& row) const;
  CImageList* m_pNormalImages = nullptr;
  CImageList* m_pStateImages = nullptr;
  int m_nEditLimit = 260;
  bool m_bMouseSelecting = false;
};
