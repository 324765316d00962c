/*
 * Provides a self-drawn QTreeWidget list that owns its SyncListRow objects. Each item stores its
 * row's index under kRowRole, and painting and clicks map back from an item to its row through
 * that index. Setup must come before AddRow, because the mode it sets decides which columns a row
 * fills. In conflict mode a press on a cell or a header changes a row's m_nChosen and repaints,
 * and the delegate colours each chosen cell. paintEvent draws a placeholder text while the list
 * has no items.
 */
#include "sync_list_ctrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"

namespace {

// Stored only on column 0, so other cells look it up through siblingAtColumn(0).
constexpr int kRowRole = Qt::UserRole + 1;
constexpr platform::UINT kTextField = 3125;
constexpr platform::UINT kTextMarker = 3132;
constexpr platform::UINT kTextGroupware = 310;
constexpr platform::UINT kTextDevice = 3102;
constexpr platform::UINT kTextEmpty = 100;
constexpr platform::UINT kTextNoRow = 3048;
constexpr int kMarkerColumn = 1;

QString Text(platform::UINT id) { return QString::fromStdString(LoadAppString(id)); }

// Draws every cell as the list's own: background by the row's choice, the
// text 4 pixels in, cut with "...".
class SyncCellDelegate final : public QStyledItemDelegate {
 public:
  explicit SyncCellDelegate(CSyncListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int column = index.column();
    // An index outside the row vector gives no row, and such a cell is painted plain.
    const int rowIndex = index.siblingAtColumn(0).data(kRowRole).toInt();
    const SyncListRow* row = rowIndex >= 0 && rowIndex < m_list->RowCount() ? &m_list->Row(rowIndex) : nullptr;
    const QPalette& palette = option.palette;
    QColor background = palette.color(QPalette::Base);
    QColor foreground = palette.color(QPalette::Text);
    QString text = index.data(Qt::DisplayRole).toString();
    // Only conflict mode colours a choice. A new row's m_nChosen of 2 starts with the groupware
    // column chosen.
    const bool chosen = m_list->Mode() == CSyncListCtrl::kConflictMode && row != nullptr && row->m_nChosen == column;
    if (chosen) {
      if (column == kMarkerColumn) {
        text = "   x";
        background = QColor(255, 0, 0);
        foreground = QColor(0, 0, 0);
      } else if (column == 2) {
        background = QColor(0, 0, 128);
        foreground = QColor(255, 255, 255);
      } else if (column == 3) {
        background = QColor(0, 128, 0);
        foreground = QColor(255, 255, 255);
      }
    }
    painter->save();
    painter->fillRect(option.rect, background);
    // Light lines on the bottom and right edges of every cell form the grid.
    painter->setPen(QColor(0xEF, 0xEF, 0xEF));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->setPen(foreground);
    painter->setFont(option.font);
    const QRect textRect = option.rect.adjusted(4, 0, -4, 0);
    // The header's horizontal alignment for the column is kept; the text is always centred
    // vertically.
    const int alignment = (m_list->headerItem()->textAlignment(column) & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    painter->drawText(textRect, alignment | Qt::TextSingleLine,
                      CSyncListCtrl::CutText(text, option.fontMetrics, option.rect.width() - 8));
    // A dotted focus frame is drawn only on a chosen cell that has focus.
    if (chosen && (option.state & QStyle::State_HasFocus)) {
      painter->setPen(QPen(foreground, 1, Qt::DotLine));
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

 private:
  CSyncListCtrl* m_list;
};

}  // namespace

CSyncListCtrl::CSyncListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemDelegate(new SyncCellDelegate(this));
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { ChooseColumn(column); });
}

CSyncListCtrl::~CSyncListCtrl() { DeleteRows(); }

void CSyncListCtrl::Setup(int mode) {
  m_nMode = mode;
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  header()->setSectionsClickable(true);
  header()->setStretchLastSection(true);
  const QString field = Text(kTextField) + "   ";
  const QString groupware = Text(kTextGroupware) + "   ";
  if (mode == kConflictMode) {
    setColumnCount(4);
    setHeaderLabels({field, Text(kTextMarker) + "   ", groupware, Text(kTextDevice)});
    // The marker column is its header text plus 15 pixels, and a third of the viewport is at least
    // 100. For example, a 600-pixel viewport and a 40-pixel text give 200, 55, and 145 for the
    // field column.
    const int marker = header()->fontMetrics().horizontalAdvance(Text(kTextMarker)) + 3 + 12;
    const int third = std::max(100, viewport()->width() / 3);
    setColumnWidth(1, marker);
    setColumnWidth(2, third);
    setColumnWidth(0, std::max(80, third - marker));
    setColumnWidth(3, 100);
  } else {
    setColumnCount(2);
    setHeaderLabels({field, groupware});
    // Plain mode sizes each column to its header text plus 16 pixels.
    for (int i = 0; i < 2; ++i) setColumnWidth(i, header()->fontMetrics().horizontalAdvance(headerItem()->text(i)) + 16);
  }
}

bool CSyncListCtrl::AddRow(std::unique_ptr<SyncListRow> row) {
  if (!row) {
    ShowMessageBox(LoadAppString(kTextNoRow), MB_ICONINFORMATION_STYLE);
    return false;
  }
  auto* item = new QTreeWidgetItem(this);
  item->setText(0, QString::fromStdString(row->m_strLabel));
  // The index is the row's position before push_back, so it matches Row(index) afterwards;
  // DeleteRows clears both together.
  item->setData(0, kRowRole, static_cast<int>(m_rows.size()));
  if (m_nMode == kConflictMode) {
    item->setText(2, QString::fromStdString(row->m_strFirst));
    item->setText(3, QString::fromStdString(row->m_strSecond));
    // A value cut with "..." is read whole in its tip.
    item->setToolTip(2, item->text(2));
    item->setToolTip(3, item->text(3));
  } else {
    // Plain mode shows m_strSecond in column 1.
    item->setText(1, QString::fromStdString(row->m_strSecond));
  }
  m_rows.push_back(std::move(row));
  return true;
}

void CSyncListCtrl::DeleteRows() {
  clear();
  m_rows.clear();
}

void CSyncListCtrl::ChooseCell(int row, int column) {
  // Column 0 is never chosen and out-of-range cells are ignored. The mode is checked by the
  // callers, not here.
  if (row < 0 || row >= RowCount() || column <= 0 || column >= columnCount()) return;
  // An unchanged choice skips the repaint.
  if (Row(row).m_nChosen == column) return;
  Row(row).m_nChosen = column;
  viewport()->update();
}

void CSyncListCtrl::ChooseColumn(int column) {
  if (m_nMode != kConflictMode || column <= 0 || column >= columnCount()) return;
  for (auto& row : m_rows) row->m_nChosen = column;
  viewport()->update();
}

void CSyncListCtrl::SizeLastColumnToHeader() {
  const int last = columnCount() - 1;
  if (last < 0) return;
  // The column grows to fit its header text plus 16 pixels, but never shrinks.
  setColumnWidth(last, std::max(columnWidth(last), header()->fontMetrics().horizontalAdvance(headerItem()->text(last)) + 16));
}

QString CSyncListCtrl::CutText(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  QString cut = text;
  while (!cut.isEmpty() && metrics.horizontalAdvance(cut + "...") > width) cut.chop(1);
  return cut + "...";
}

void CSyncListCtrl::mousePressEvent(QMouseEvent* event) {
  if (m_nMode == kConflictMode && event->button() == Qt::LeftButton) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The base handler still runs afterwards, so the row also becomes the selected one.
    if (index.isValid()) ChooseCell(index.siblingAtColumn(0).data(kRowRole).toInt(), index.column());
  }
  QTreeWidget::mousePressEvent(event);
}

void CSyncListCtrl::paintEvent(QPaintEvent* event) {
  QTreeWidget::paintEvent(event);
  // The placeholder is drawn over the empty viewport only when the list has no items.
  if (topLevelItemCount() != 0) return;
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(viewport()->rect().adjusted(8, 10, -8, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   Text(kTextEmpty));
}
