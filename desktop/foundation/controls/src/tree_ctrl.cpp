/*
 * Wraps a single-column QTreeWidget in a handle-based tree-control interface in which an HTREEITEM
 * is a QTreeWidgetItem pointer. Item data, images, state image and the expanded-once flag live in
 * custom data roles on column 0. The nested delegate paints the state image, the normal image and
 * then the label, placing them with partsIn, the same layout HitTest and the label editor use.
 * Label edits, expansion and selection changes reach the virtual hooks OnBeginLabelEdit,
 * OnEndLabelEdit, OnItemExpanding and OnSelChanged, whose defaults accept everything and do
 * nothing.
 */
#include "deskfoundation/tree_ctrl.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/dialog_item.h"

namespace {

// Item values beside the label.
constexpr int kDataRole = Qt::UserRole + 1;
// State image indices are stored 1-based, with 0 meaning none.
constexpr int kStateImageRole = Qt::UserRole + 2;
// Normal image index; a negative value means no image.
constexpr int kImageRole = Qt::UserRole + 3;
constexpr int kSelectedImageRole = Qt::UserRole + 4;
// Set once an item has been expanded and outlived its OnItemExpanding hook; reported as
// TVIS_EXPANDEDONCE.
constexpr int kExpandedOnceRole = Qt::UserRole + 5;

// Room between the image and the label.
constexpr int kImageGap = 3;

}  // namespace

// Draws the state image and the image before the label, and hands label
// edits to the tree.
class CTreeCtrl::ItemDelegate : public QStyledItemDelegate {
 public:
  explicit ItemDelegate(CTreeCtrl* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    HTREEITEM item = m_tree->itemFromIndex(index);
    // partsIn gives empty rectangles for absent images, so each image is drawn only when its list
    // is set and the item has an index.
    const ItemParts parts = m_tree->partsIn(item, option.rect);
    if (!parts.stateIcon.isEmpty()) {
      // The stored state index is 1-based, hence the -1 when drawing from the state list.
      m_tree->m_pStateImages->Draw(painter, item->data(0, kStateImageRole).toInt() - 1, parts.stateIcon.topLeft(),
                                   ILD_NORMAL);
    }
    if (!parts.icon.isEmpty()) {
      // Selected rows draw the selected image index instead.
      const bool selected = option.state & QStyle::State_Selected;
      m_tree->m_pNormalImages->Draw(painter, item->data(0, selected ? kSelectedImageRole : kImageRole).toInt(),
                                    parts.icon.topLeft(), ILD_NORMAL);
    }
    QStyleOptionViewItem rest = option;
    // The base delegate paints text, focus and selection only from the label's left, clear of the
    // images.
    rest.rect.setLeft(parts.label.left());
    QStyledItemDelegate::paint(painter, rest, index);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Each image list present widens the row by its image width plus the gap, and the row is kept
    // at least 2 px taller than the tallest image.
    for (const CImageList* list : {m_tree->m_pStateImages, m_tree->m_pNormalImages}) {
      if (!list) continue;
      size.rwidth() += list->GetImageSize().width() + kImageGap;
      size.setHeight(std::max(size.height(), list->GetImageSize().height() + 2));
    }
    return size;
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    // m_nEditLimit caps the length of the edited label.
    editor->setMaxLength(m_tree->m_nEditLimit);
    editor->setFrame(true);
    (void)option;
    (void)index;
    return editor;
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    QRect area = m_tree->partsIn(m_tree->itemFromIndex(index), option.rect).label;
    // The editor starts at the label's left and reaches the row's right edge.
    area.setRight(option.rect.right());
    editor->setGeometry(area);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    (void)model;
    HTREEITEM item = m_tree->itemFromIndex(index);
    // createEditor always makes a QLineEdit, so this cast matches.
    const std::string text = static_cast<QLineEdit*>(editor)->text().toStdString();
    // OnEndLabelEdit can refuse the text by returning false; the label is then left unchanged.
    if (item && m_tree->OnEndLabelEdit(item, text)) {
      // The tree may have replaced or removed the item while it decided.
      if (HTREEITEM still = m_tree->itemFromIndex(index); still == item) m_tree->SetItemText(item, text);
    }
  }

 private:
  CTreeCtrl* m_tree;
};

CTreeCtrl::CTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new ItemDelegate(this));
  // No edit starts until SetEditLabels enables triggers or EditLabel is called.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  // After the hook, the item is marked expanded-once unless the hook removed it from the tree.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    OnItemExpanding(item);
    // The handler may have deleted the item (a refresh of its branch).
    if (indexFromItem(item).isValid()) item->setData(0, kExpandedOnceRole, true);
  });
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    // Reading and clearing the flag here makes byMouse true only for the change emitted inside
    // mousePressEvent.
    const bool byMouse = m_bMouseSelecting;
    m_bMouseSelecting = false;
    OnSelChanged(current, byMouse);
  });
}

CTreeCtrl::~CTreeCtrl() = default;

platform::BOOL CTreeCtrl::SubclassDlgItem(platform::UINT id, QWidget* dialog) {
  return platform::AdoptDlgItem(dialog, static_cast<int>(id), this) ? platform::TRUE : platform::FALSE;
}

CImageList* CTreeCtrl::SetImageList(CImageList* imageList, int which) {
  // TVSIL_STATE picks the state list and any other value the normal list; the previous pointer is
  // returned.
  CImageList*& slot = which == TVSIL_STATE ? m_pStateImages : m_pNormalImages;
  CImageList* previous = slot;
  slot = imageList;
  // Row heights follow the images.
  scheduleDelayedItemsLayout();
  viewport()->update();
  return previous;
}

CImageList* CTreeCtrl::GetImageList(int which) const { return which == TVSIL_STATE ? m_pStateImages : m_pNormalImages; }

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdString(text));
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  // New items start with no state image and are editable, subject to the view's edit triggers.
  item->setData(0, kStateImageRole, 0);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  if (parent) {
    // The item goes right after `after` only when that is a child of the same parent, else it is
    // appended; the top-level branch does the same for top-level items.
    const int at = after && after->parent() == parent ? parent->indexOfChild(after) + 1 : parent->childCount();
    parent->insertChild(at, item);
  } else {
    const int at = after && !after->parent() ? indexOfTopLevelItem(after) + 1 : topLevelItemCount();
    insertTopLevelItem(at, item);
  }
  return item;
}

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent, HTREEITEM after) {
  // -1 for both images means no image is drawn.
  return InsertItem(text, -1, -1, parent, after);
}

platform::BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  // Only items in this tree are deleted; their children go with them.
  if (!item || !indexFromItem(item).isValid()) return platform::FALSE;
  delete item;
  return platform::TRUE;
}

platform::BOOL CTreeCtrl::DeleteAllItems() {
  clear();
  return platform::TRUE;
}

platform::UINT CTreeCtrl::GetItemState(HTREEITEM item, platform::UINT mask) const {
  if (!item) return 0;
  // The state index moves into the mask bits through INDEXTOSTATEIMAGEMASK; e.g. index 2 becomes
  // 0x2000, which SetItemState's shift by 12 turns back into 2.
  platform::UINT state = INDEXTOSTATEIMAGEMASK(static_cast<platform::UINT>(item->data(0, kStateImageRole).toInt()));
  if (item->isExpanded()) state |= TVIS_EXPANDED;
  if (item->data(0, kExpandedOnceRole).toBool()) state |= TVIS_EXPANDEDONCE;
  if (item->isSelected()) state |= TVIS_SELECTED;
  // Only the flags requested in mask are returned.
  return state & mask;
}

platform::BOOL CTreeCtrl::SetItemState(HTREEITEM item, platform::UINT state, platform::UINT mask) {
  if (!item) return platform::FALSE;
  // Each part changes only when its bit is in mask, so one flag can be set without touching the
  // others.
  if (mask & TVIS_STATEIMAGEMASK) {
    item->setData(0, kStateImageRole, static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12));
  }
  if (mask & TVIS_EXPANDEDONCE) item->setData(0, kExpandedOnceRole, (state & TVIS_EXPANDEDONCE) != 0);
  if (mask & TVIS_EXPANDED) item->setExpanded((state & TVIS_EXPANDED) != 0);
  if (mask & TVIS_SELECTED) item->setSelected((state & TVIS_SELECTED) != 0);
  return platform::TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  // A null item means the first top-level item, as GetRootItem returns.
  if (!item) return GetRootItem();
  return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  if (!item) return nullptr;
  if (QTreeWidgetItem* parent = item->parent()) {
    const int next = parent->indexOfChild(item) + 1;
    return next < parent->childCount() ? parent->child(next) : nullptr;
  }
  const int next = indexOfTopLevelItem(item) + 1;
  // For an item not at top level of this tree indexOfTopLevelItem yields -1, so next is 0 and
  // nullptr is returned.
  return next > 0 && next < topLevelItemCount() ? topLevelItem(next) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return item ? item->parent() : nullptr; }

HTREEITEM CTreeCtrl::GetSelectedItem() const { return currentItem(); }

platform::BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  // Always reports success, whatever item is passed.
  setCurrentItem(item);
  return platform::TRUE;
}

platform::BOOL CTreeCtrl::Expand(HTREEITEM item, platform::UINT code) {
  if (!item) return platform::FALSE;
  switch (code) {
    case TVE_EXPAND: item->setExpanded(true); break;
    case TVE_COLLAPSE: item->setExpanded(false); break;
    case TVE_TOGGLE: item->setExpanded(!item->isExpanded()); break;
    // Codes other than expand, collapse and toggle change nothing and return FALSE.
    default: return platform::FALSE;
  }
  return platform::TRUE;
}

platform::BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  if (!item) return platform::FALSE;
  // An item counts as having children when it has any or was marked by SetItemHasChildren.
  return item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void CTreeCtrl::SetItemHasChildren(HTREEITEM item, bool hasChildren) {
  if (!item) return;
  // A forced indicator shows an expand button on an empty item, so its children can be added in
  // OnItemExpanding.
  item->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                            : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const { return item ? item->text(0).toStdString() : std::string(); }

platform::BOOL CTreeCtrl::SetItemText(HTREEITEM item, const std::string& text) {
  if (!item) return platform::FALSE;
  item->setText(0, QString::fromStdString(text));
  return platform::TRUE;
}

uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const {
  // Data is kept as qulonglong; an item with none reads 0.
  return item ? static_cast<uintptr_t>(item->data(0, kDataRole).toULongLong()) : 0;
}

platform::BOOL CTreeCtrl::SetItemData(HTREEITEM item, uintptr_t data) {
  if (!item) return platform::FALSE;
  item->setData(0, kDataRole, static_cast<qulonglong>(data));
  return platform::TRUE;
}

platform::BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  if (!item) return platform::FALSE;
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  return platform::TRUE;
}

CTreeCtrl::ItemParts CTreeCtrl::partsIn(HTREEITEM item, const QRect& row) const {
  ItemParts parts;
  int x = row.left();
  // Each set image list reserves its slot whether or not the item has an image there, so labels
  // line up; the slot's rectangle is returned only when drawn is true.
  auto place = [&](const CImageList* list, bool drawn) {
    if (!list) return QRect();
    const QSize size = list->GetImageSize();
    const QRect area(x, row.top() + (row.height() - size.height()) / 2, size.width(), size.height());
    x += size.width() + kImageGap;
    return drawn ? area : QRect();
  };
  parts.stateIcon = place(m_pStateImages, item && item->data(0, kStateImageRole).toInt() > 0);
  parts.icon = place(m_pNormalImages, item && item->data(0, kImageRole).toInt() >= 0);
  // The label is the text's advance plus 6 px; e.g. two 16 px lists and a row starting at x 40 put
  // the state slot at 40 to 55, the image at 59 and the label at 78.
  const int textWidth = fontMetrics().horizontalAdvance(item ? item->text(0) : QString()) + 6;
  parts.label = QRect(x, row.top(), textWidth, row.height());
  return parts;
}

CTreeCtrl::ItemParts CTreeCtrl::GetItemParts(HTREEITEM item) const {
  if (!item) return {};
  const QRect row = visualItemRect(item);
  // An item with no visual rectangle yields empty parts.
  if (row.isEmpty()) return {};
  return partsIn(item, row);
}

HTREEITEM CTreeCtrl::HitTest(QPoint point, platform::UINT* flags) const {
  platform::UINT hit = TVHT_NOWHERE;
  HTREEITEM item = itemAt(point);
  if (item) {
    const QRect row = visualItemRect(item);
    const ItemParts parts = partsIn(item, row);
    // Parts are tested left to right; a point past the label is TVHT_ONITEMRIGHT and one before
    // the row's left is the indent.
    if (parts.stateIcon.contains(point)) {
      hit = TVHT_ONITEMSTATEICON;
    } else if (parts.icon.contains(point)) {
      hit = TVHT_ONITEMICON;
    } else if (parts.label.contains(point)) {
      hit = TVHT_ONITEMLABEL;
    } else if (point.x() < row.left()) {
      hit = TVHT_ONITEMINDENT;
    } else {
      hit = TVHT_ONITEMRIGHT;
    }
  } else {
    // Left of an item row: the indent and the button of that row.
    const QModelIndex index = indexAt(QPoint(viewport()->width() - 1, point.y()));
    if (HTREEITEM rowItem = itemFromIndex(index)) {
      item = rowItem;
      hit = TVHT_ONITEMINDENT;
    }
  }
  if (flags) *flags = hit;
  // Points on no row return nullptr with TVHT_NOWHERE in flags.
  return hit == TVHT_NOWHERE ? nullptr : item;
}

void CTreeCtrl::SetEditLabels(bool on) {
  // When enabled, an edit starts on a click on the selected item or on the edit key.
  setEditTriggers(on ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                     : QAbstractItemView::NoEditTriggers);
}

platform::BOOL CTreeCtrl::EditLabel(HTREEITEM item) {
  if (!item) return platform::FALSE;
  // The item is made current first; AllEditTriggers then counts in edit() as a request that
  // OnBeginLabelEdit may refuse.
  setCurrentItem(item);
  return edit(indexFromItem(item), QAbstractItemView::AllEditTriggers, nullptr) ? platform::TRUE : platform::FALSE;
}

// Default hooks allow every edit and ignore expansion and selection.
bool CTreeCtrl::OnBeginLabelEdit(HTREEITEM) { return true; }
bool CTreeCtrl::OnEndLabelEdit(HTREEITEM, const std::string&) { return true; }
void CTreeCtrl::OnItemExpanding(HTREEITEM) {}
void CTreeCtrl::OnSelChanged(HTREEITEM, bool) {}

bool CTreeCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Edits started by an enabled trigger, or explicitly with AllEditTriggers, must pass
  // OnBeginLabelEdit; a call with NoEditTriggers skips the hook.
  if (trigger != QAbstractItemView::NoEditTriggers && (editTriggers() & trigger || trigger == AllEditTriggers)) {
    HTREEITEM item = itemFromIndex(index);
    if (!item || !OnBeginLabelEdit(item)) return false;
  }
  return QTreeWidget::edit(index, trigger, event);
}

void CTreeCtrl::mousePressEvent(QMouseEvent* event) {
  // The flag is true only during the base handler, so a selection change it emits is reported as
  // by mouse; keyboard and program changes see false.
  m_bMouseSelecting = true;
  QTreeWidget::mousePressEvent(event);
  m_bMouseSelecting = false;
}
