/*
 * Shows field mapping rows in a two-column tree and edits the second column through a popup choice
 * list. Each tree item carries a raw pointer to its FieldMapGridRow in a custom data role, and
 * ClearRows (also run by the destructor) deletes those records, so rows passed to AddRow become
 * the grid's to free. EditCell places a CFieldChoiceListBox over the cell. The list reports back
 * at most once through OnEndLabelEdit, which writes the text into the item, the row and its entry,
 * then calls m_onEdited. Setup must come before the first edit, because the choice list is built
 * only once from the names given there.
 */
#include "field_map_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "platform/text.h"
#include "platform/dialog_item.h"
#include "platform/messagebox.h"

namespace {

// Placed in the choice list before any name. Picking it commits an empty text, which leaves the
// row unmapped; the match is case-insensitive.
constexpr const char* kNoValue = " <no value>";
// Data role under which each item keeps its FieldMapGridRow pointer as a quintptr, apart from the
// display text in Qt::DisplayRole.
constexpr int kRowRole = Qt::UserRole + 1;
// Pixel height of the popup list. EditCell moves or shrinks the box when this height would run
// past the viewport bottom.
constexpr int kListHeight = 115;

bool noValue(const std::string& text) { return platform::EqualsNoCase(text, kNoValue); }

}  // namespace

// ---- the choice list

CFieldChoiceListBox::CFieldChoiceListBox(CFieldMapListCtrl* grid, int row, int column)
    : QListWidget(grid->viewport()), m_nRow(row), m_nColumn(column), m_pGrid(grid) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(grid->font());
  setFrameShape(QFrame::Box);
  // m_bCancelled starts true, so only this handler and Enter or Return make Commit send a text;
  // every other way out ends the edit with no change.
  QObject::connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
    m_bCancelled = false;
    Commit();
  });
}

// Enter and Return commit the current item, Escape and Tab cancel, and other keys keep the list's
// own navigation.
void CFieldChoiceListBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      m_bCancelled = false;
      Commit();
      return;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
      Cancel();
      return;
    default: QListWidget::keyPressEvent(event);
  }
}

// Unless Enter or a double click already cleared m_bCancelled, this Commit passes null, so losing
// focus closes the list and leaves the cell as it was.
void CFieldChoiceListBox::focusOutEvent(QFocusEvent* event) {
  QListWidget::focusOutEvent(event);
  Commit();
}

void CFieldChoiceListBox::Commit() {
  // close() moves focus back to the grid, which fires focusOutEvent and calls Commit again; the
  // flag makes that call return, so the grid hears of each edit once.
  if (m_bClosed) return;
  m_bClosed = true;
  QListWidgetItem* item = currentItem();
  if (item != nullptr) {
    std::string text = item->text().toStdString();
    // The no-value entry becomes an empty text, which OnEndLabelEdit stores as "not mapped".
    if (noValue(text)) text.clear();
    m_pGrid->OnEndLabelEdit(m_nRow, m_nColumn, m_bCancelled ? nullptr : &text);
  }
  close();
}

void CFieldChoiceListBox::Cancel() {
  if (m_bClosed) return;
  m_bClosed = true;
  m_pGrid->OnEndLabelEdit(m_nRow, m_nColumn, nullptr);
  close();
}

void CFieldChoiceListBox::close() {
  // Focus is returned before hiding. The resulting focus-out finds m_bClosed set and does nothing,
  // and deleteLater defers deletion until the current event handler has returned.
  m_pGrid->setFocus();
  hide();
  deleteLater();
}

// ---- the grid

CFieldMapListCtrl::CFieldMapListCtrl() {
  setRootIsDecorated(false);
  setColumnCount(2);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Built-in editing is off, so cells change only through EditCell's popup.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

CFieldMapListCtrl::~CFieldMapListCtrl() { ClearRows(); }

bool CFieldMapListCtrl::SubclassDlgItem(platform::UINT id, QWidget* dialog) {
  return platform::AdoptDlgItem(dialog, static_cast<int>(id), this);
}

// Only the pointer is kept. The names are read when the choice list is first built, so the list
// must still exist then.
void CFieldMapListCtrl::Setup(const std::list<std::string>* groupwareFieldNames) {
  m_pNames = groupwareFieldNames;
  setAllColumnsShowFocus(true);
  setHeaderLabels({QString::fromStdString("     " + LoadAppString(3102) + "   "),
                   QString::fromStdString(LoadAppString(310) + "   ")});
  setColumnWidth(0, 130);
  setColumnWidth(1, 200);
  header()->setStretchLastSection(true);
}

bool CFieldMapListCtrl::AddRow(int index, FieldMapGridRow* row) {
  if (row == nullptr) {
    ShowMessageBox(LoadAppString(3048), MB_ICONINFORMATION_STYLE);
    return false;
  }
  auto* item = new QTreeWidgetItem();
  item->setText(0, QString::fromStdString(row->m_strDeviceField));
  item->setData(0, kRowRole, QVariant::fromValue(reinterpret_cast<quintptr>(row)));
  if (!row->m_strGroupwareField.empty()) {
    item->setText(1, QString::fromStdString(row->m_strGroupwareField));
    // A non-empty groupware field is copied into the entry so it matches what the grid shows; an
    // empty one leaves the entry untouched.
    row->m_pEntry->m_strTargetField = row->m_strGroupwareField;
  }
  // Any out-of-range index appends. With 3 rows, -1 or 3 adds at the end, while 1 inserts before
  // the current second row.
  if (index < 0 || index >= topLevelItemCount()) {
    addTopLevelItem(item);
  } else {
    insertTopLevelItem(index, item);
  }
  return true;
}

void CFieldMapListCtrl::ClearRows() {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    delete reinterpret_cast<FieldMapGridRow*>(item->data(0, kRowRole).value<quintptr>());
    // The role is reset after each delete so no item keeps a dangling pointer before clear()
    // removes the items.
    item->setData(0, kRowRole, QVariant());
  }
  clear();
}

FieldMapGridRow* CFieldMapListCtrl::GetRow(int index) const {
  QTreeWidgetItem* item = topLevelItem(index);
  // topLevelItem gives null for an index out of range, so this returns null too.
  return item == nullptr ? nullptr : reinterpret_cast<FieldMapGridRow*>(item->data(0, kRowRole).value<quintptr>());
}

int CFieldMapListCtrl::GetSelectedIndex() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

FieldMapGridRow* CFieldMapListCtrl::GetSelectedRow() const {
  const int index = GetSelectedIndex();
  return index < 0 ? nullptr : GetRow(index);
}

bool CFieldMapListCtrl::buildChoiceList() {
  // Later calls rebuild nothing. They report whether a name list existed at the first build, so a
  // null list then keeps every cell uneditable.
  if (m_bChoicesBuilt) return m_pNames != nullptr;
  m_bChoicesBuilt = true;
  m_choices.push_back(kNoValue);
  if (m_pNames == nullptr) return false;
  for (const std::string& name : *m_pNames) {
    if (name.empty()) continue;
    auto at = m_choices.begin();
    while (at != m_choices.end() && platform::CompareNoCase(*at, name) <= 0) ++at;
    m_choices.insert(at, name);
  }
  return true;
}

CFieldChoiceListBox* CFieldMapListCtrl::EditCell(int row, int column) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return nullptr;
  scrollToItem(item);
  // Columns under 5 pixels wide are refused, since the box is drawn 5 pixels narrower than the
  // column.
  if (column < 0 || column >= columnCount() || columnWidth(column) < 5) return nullptr;
  if (!buildChoiceList()) return nullptr;
  const QRect rowRect = visualItemRect(item);
  const QRect client = viewport()->rect();
  // Left edge in viewport coordinates: the widths of the earlier columns, minus the horizontal
  // scroll, plus 2. For column 1 with widths 130 and 200 and no scroll, left is 132 and right is
  // min(327, viewport right).
  int left = -horizontalScrollBar()->value() + 2;
  for (int c = 0; c < column; ++c) left += columnWidth(c);
  const int right = std::min(left + columnWidth(column) - 5, client.right());
  QRect box(QPoint(left, rowRect.top()), QPoint(right, rowRect.top() + kListHeight));
  // For a viewport from 0 to 200 and a row from 150 to 170, the box 150 to 265 overflows. Since
  // 170 - 115 = 55 >= 0, it becomes 55 to 170, ending at the row bottom. With no room above
  // either, it shrinks to the row's own height.
  if (box.bottom() > client.bottom()) {
    if (rowRect.bottom() - kListHeight >= client.top()) {
      box = QRect(QPoint(left, rowRect.bottom() - kListHeight), QPoint(right, rowRect.bottom()));
    } else {
      box = QRect(QPoint(left, rowRect.top()), QPoint(right, rowRect.bottom()));
    }
  }
  // Only one list is open at a time; a previous one is closed through Commit first.
  if (m_pList) m_pList->Commit();
  auto* list = new CFieldChoiceListBox(this, row, column);
  for (const std::string& choice : m_choices) {
    if (!choice.empty()) list->addItem(QString::fromStdString(choice));
  }
  list->setGeometry(box);
  // Preselects the first choice that starts with the cell's text, ignoring case. An empty cell or
  // no match selects row 0.
  const std::string current = item->text(column).toStdString();
  int select = 0;
  if (!current.empty()) {
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text().startsWith(QString::fromStdString(current), Qt::CaseInsensitive)) {
        select = i;
        break;
      }
    }
  }
  list->setCurrentRow(select);
  list->show();
  list->setFocus();
  // QPointer turns null once the list is deleted, so OpenList stops returning it after close.
  m_pList = list;
  return list;
}

void CFieldMapListCtrl::OnEndLabelEdit(int row, int column, const std::string* text) {
  // A null text means the edit was cancelled, and nothing changes.
  if (text == nullptr) return;
  QTreeWidgetItem* item = topLevelItem(row);
  FieldMapGridRow* record = GetRow(row);
  // The row may have been removed while the list was open; the edit is then dropped.
  if (item == nullptr || record == nullptr) return;
  item->setText(column, QString::fromStdString(*text));
  record->m_strGroupwareField = *text;
  record->m_pEntry->m_strTargetField = *text;
  if (m_onEdited) m_onEdited();
}

void CFieldMapListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handler runs first so the selection check below sees the clicked row; only a double
  // click in column 1 opens the list.
  QTreeWidget::mouseDoubleClickEvent(event);
  if (topLevelItemCount() == 0 || selectedItems().isEmpty()) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && index.column() == 1) EditCell(index.row(), 1);
}
