#include "pdaclient/item_list_ctrl.h"

#include <algorithm>
#include <vector>

#include <QAbstractListModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "mailboxdb/item_record.h"
#include "mailboxdb/index_file.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "pdaclient/base_view.h"
#include "pdaclient/calendar_layout.h"
#include "pdaclient/client_app.h"
#include "pdaclient/client_ids.h"
#include "pdaclient/main_frame.h"
#include "pdafoundation/date_functions.h"
#include "pdafoundation/language.h"
#include "pdafoundation/message_box.h"
#include "pdashell/popup_menu.h"
#include "pdashell/tap_and_hold.h"
#include "platform/image_list.h"
#include "platform/syscolors.h"
#include "platform/text.h"

namespace {

// Taps left of the icon column's width plus this toggle the check mark;
// the texts start there.
constexpr int kCheckSlack = 14;
constexpr int kCheckImage = 58;
constexpr int kKindIconX = 12;
constexpr int kBoxIconX = 17;
constexpr int kTextMargin = 8;
constexpr int kRightMargin = 3;
constexpr platform::COLORREF kSelectedBackground = 0x7F0000;
constexpr platform::COLORREF kSelectedText = 0xFFFFFF;
constexpr platform::COLORREF kDueSoon = 0x0000FF;
constexpr platform::UINT IDS_CONTINUED = 4025;

// The box-type icon of the frame's 10-pixel list.
int boxIcon(platform::DWORD box) {
  switch (box) {
    case ITEM_BOX_SENT: return 0;
    case ITEM_BOX_POSTED: return 1;
    case 4: return 2;
    default: return 4;
  }
}

QColor colour(platform::COLORREF c) { return platform::ColorFromColorRef(c); }

// An image of a list drawn as it is; on a selected row with an outline in
// the row's text colour first, so that a dark mark stays apart from the dark
// selection.
void drawMark(QPainter& painter, const platform::ImageList& images, int index, QPoint at, const QColor& colour,
              bool bSelected) {
  if (bSelected) {
    QImage outline = images.Image(index).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&outline);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(outline.rect(), colour);
    tint.end();
    for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
      painter.drawImage(at + offset, outline);
    }
  }
  images.Draw(painter, index, at);
}

// A date the item has: valid and not day zero (which the records hold for
// none).
bool valid(const ItemDate& date) {
  return date && date->GetStatus() == platform::COleDateTime::valid && date->m_dt != 0.0;
}

}  // namespace

int ItemKindIcon(const CItemRecord& item) {
  int icon = 0;
  switch (item.m_dwKind) {
    case ITEM_KIND_APPOINTMENT: icon = 6; break;
    case ITEM_KIND_NOTE: icon = 18; break;
    case 5: icon = 24; break;
    case ITEM_KIND_TASK: icon = 12; break;
    default: break;
  }
  if (item.m_dwPriority == 2) icon += 1;
  if (item.m_dwPriority == 3) icon += 2;
  if (item.m_dwStatus & ITEM_STATUS_READ) icon += 3;
  return icon;
}

ItemListRow::ItemListRow() = default;
ItemListRow::ItemListRow(platform::DWORD entry) : m_dwEntry(entry) {}
ItemListRow::~ItemListRow() = default;

QString FitText(const QFontMetrics& metrics, const std::u16string& text, int width) {
  QString whole = QString::fromStdU16String(text);
  if (metrics.horizontalAdvance(whole) <= width) return whole;
  // The longest start of whole characters that fits with "..." after it,
  // found by halving: a long line (the To line of a mail to 200 people) is
  // measured a few times, not once for every character it loses.
  std::vector<size_t> ends;  // where each whole character ends
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 1 < text.size() && QChar::isHighSurrogate(text[i]) && QChar::isLowSurrogate(text[i + 1])) ++i;
    ends.push_back(i + 1);
  }
  const auto candidate = [&](size_t length) {
    return QString::fromStdU16String(text.substr(0, length)) + QStringLiteral("...");
  };
  // Characters [0, fitting) fit; `tooMany` do not (the whole text does not).
  size_t fitting = 0;
  size_t tooMany = ends.size();
  while (tooMany - fitting > 1) {
    const size_t middle = fitting + (tooMany - fitting) / 2;
    (metrics.horizontalAdvance(candidate(ends[middle - 1])) <= width ? fitting : tooMany) = middle;
  }
  return candidate(fitting == 0 ? 0 : ends[fitting - 1]);
}

// The rows as Qt's list sees them: one entry per row, no data of its own
// (the control draws every row itself).
class CItemListCtrl::RowModel : public QAbstractListModel {
 public:
  explicit RowModel(CItemListCtrl* control) : QAbstractListModel(control), m_control(control) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : m_control->GetRowCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The row text, for assistive tools and tests; nothing is read for it.
    const ItemListRow* row = m_control->GetRow(index.row());
    if (role == Qt::DisplayRole && row) return QString::fromStdU16String(row->m_strText);
    return {};
  }
  void beginInsert(int at) { beginInsertRows(QModelIndex(), at, at); }
  void endInsert() { endInsertRows(); }
  void beginRemove(int at) { beginRemoveRows(QModelIndex(), at, at); }
  void endRemove() { endRemoveRows(); }
  void beginReset() { beginResetModel(); }
  void endReset() { endResetModel(); }
  void changed(int at) { emit dataChanged(index(at), index(at)); }

 private:
  CItemListCtrl* m_control;
};

class CItemListCtrl::RowDelegate : public QStyledItemDelegate {
 public:
  explicit RowDelegate(CItemListCtrl* control) : QStyledItemDelegate(control), m_control(control) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A selected row, or the focused row while nothing is selected.
    const bool selected = (option.state & QStyle::State_Selected) ||
                          (!m_control->selectionModel()->hasSelection() && m_control->currentIndex() == index);
    m_control->DrawRow(*painter, option.rect, index.row(), selected);
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return QSize(m_control->viewport()->width(), m_control->GetRowHeight());
  }

 private:
  CItemListCtrl* m_control;
};

CItemListCtrl::CItemListCtrl(CMainFrame* frame, QWidget* parent)
    : QListView(parent), m_pFrame(frame), m_pModel(new RowModel(this)) {
  m_dtDate = platform::COleDateTime::GetCurrentTime();
  // The frame's bold 11-point font is the control's font; unread items are
  // drawn in it, read items in the normal one.
  m_fontBold = frame->GetPalette().font11Bold;
  m_fontNormal = frame->GetPalette().font11;
  setFont(m_fontBold);
  setModel(m_pModel);
  setItemDelegate(new RowDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  measure();
  new platform::TapAndHold(viewport(), [this](QPoint point) { PopupItemMenu(point); });
}

CItemListCtrl::~CItemListCtrl() = default;

void CItemListCtrl::measure() {
  const int height = QFontMetrics(font()).height();
  m_nTextHeight = static_cast<platform::BYTE>(std::clamp(height, 1, 255));
  doItemsLayout();
}

void CItemListCtrl::changeEvent(QEvent* event) {
  // A new font: the rows are measured again.
  if (event->type() == QEvent::FontChange) measure();
  QListView::changeEvent(event);
}

int CItemListCtrl::GetRowHeight() const {
  if (m_dwDisplayMode == ITEM_LIST_MESSAGES || m_dwDisplayMode == ITEM_LIST_AGENDA) return (m_nTextHeight + 1) * 2;
  return m_nTextHeight + 3;
}

void CItemListCtrl::SetDisplayMode(platform::DWORD mode) {
  m_dwDisplayMode = mode;
  doItemsLayout();
  viewport()->update();
}

int CItemListCtrl::AddRow(std::unique_ptr<ItemListRow> row, int position) {
  if (!row) return -1;
  const int at = position < 0 || position > GetRowCount() ? GetRowCount() : position;
  m_pModel->beginInsert(at);
  m_rows.insert(m_rows.begin() + at, std::move(row));
  m_pModel->endInsert();
  return 0;
}

ItemListRow* CItemListCtrl::GetRow(int index) const {
  if (index < 0 || index >= GetRowCount()) return nullptr;
  return m_rows[static_cast<size_t>(index)].get();
}

int CItemListCtrl::GetFocusedIndex() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

ItemListRow* CItemListCtrl::GetFocusedRow() const { return GetRow(GetFocusedIndex()); }

int CItemListCtrl::GetFirstSelected() const { return GetFocusedIndex() + 1; }

int CItemListCtrl::GetNextSelected(int& position) const {
  // Single selection: the position's entry, then none.
  const int index = position - 1;
  position = 0;
  return index;
}

void CItemListCtrl::SelectRow(int index) {
  if (index < 0 || index >= GetRowCount()) return;
  const QModelIndex at = m_pModel->index(index);
  selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
  scrollTo(at);
}

void CItemListCtrl::CheckAll() {
  for (auto& row : m_rows) row->m_bChecked = 1;
  viewport()->update();
}

void CItemListCtrl::UncheckAll() {
  for (auto& row : m_rows) row->m_bChecked = 0;
  viewport()->update();
}

void CItemListCtrl::RemoveAllRows() {
  PdaBeginWaitCursor();
  m_pModel->beginReset();
  m_rows.clear();
  m_pModel->endReset();
  PdaEndWaitCursor();
}

bool CItemListCtrl::RemoveRow(int index) {
  if (index < 0 || index >= GetRowCount()) return false;
  m_pModel->beginRemove(index);
  m_rows.erase(m_rows.begin() + index);
  m_pModel->endRemove();
  return true;
}

void CItemListCtrl::ToggleCheck(int index) {
  ItemListRow* row = GetRow(index);
  if (!row) return;
  row->m_bChecked = row->m_bChecked ? 0 : 1;
  m_pModel->changed(index);
}

CItemRecord* CItemListCtrl::NextItem(int& position, bool bFocusedFallback, bool bAllRows) {
  for (int index = std::max(position + 1, 0); index < GetRowCount(); ++index) {
    ItemListRow* row = GetRow(index);
    if (!bAllRows && !row->m_bChecked) continue;
    position = index;
    return ReadRowItem(*row);
  }
  return bFocusedFallback ? FocusedItem() : nullptr;
}

CItemRecord* CItemListCtrl::FocusedItem() {
  ItemListRow* row = GetFocusedRow();
  return row ? ReadRowItem(*row) : nullptr;
}

void CItemListCtrl::RestoreSelection(int& row) {
  row = std::min(row, GetRowCount() - 1);
  if (row >= 0) SelectRow(row);
}

CItemRecord* CItemListCtrl::ReadRowItem(ItemListRow& row) {
  if (row.m_pItem) return row.m_pItem.get();
  CClientApp* app = GetClientApp();
  if (!app || !app->GetDatabase()) return nullptr;
  // An empty container of kind mail; the read gives it its kind.
  auto item = std::make_unique<CItemRecord>(nullptr, ITEM_KIND_MAIL, 1);
  if (app->LoadListItem(row.m_dwEntry, item.get(), ITEM_IO_WHOLE) != 0) return nullptr;
  row.m_strText = BlockSubject(*item);
  row.m_pItem = std::move(item);
  return row.m_pItem.get();
}

void CItemListCtrl::ItemStored(platform::DWORD oldPosition, const CItemRecord& stored, platform::DWORD entry) {
  CClientApp* app = GetClientApp();
  CPrimaryIndex* primary =
      app && app->GetDatabase() && app->GetDatabase()->IsOpen() ? app->GetDatabase()->GetPrimaryIndex() : nullptr;
  for (int index = 0; index < GetRowCount(); ++index) {
    ItemListRow& row = *m_rows[static_cast<size_t>(index)];
    // A row not read yet knows its record by its entry alone (a tombstone
    // keeps the position it had).
    const bool shows = row.m_pItem ? row.m_pItem.get() == &stored || row.m_pItem->m_dwPosition == oldPosition
                                   : primary && (primary->GetEntry(row.m_dwEntry) & ~INDEX_TOMBSTONE) == oldPosition;
    if (!shows) continue;
    if (row.m_pItem.get() != &stored) row.m_pItem = std::make_unique<CItemRecord>(stored);
    if (entry != CBaseView::kNoEntry) row.m_dwEntry = entry;
    row.m_strText = BlockSubject(stored);
    m_pModel->changed(index);
  }
}

int CItemListCtrl::FindSubject(const std::u16string& subject) {
  for (int index = 0; index < GetRowCount(); ++index) {
    const CItemRecord* item = ReadRowItem(*m_rows[static_cast<size_t>(index)]);
    if (item && item->m_strSubject == subject) return index;
  }
  return -1;
}

std::u16string CItemListCtrl::correspondentOf(const CItemRecord& item) const {
  if (item.m_dwBoxType != ITEM_BOX_SENT) return item.m_strSenderName;
  // A sent item names its To recipients.
  std::u16string to;
  for (const AddressEntry& entry : item.m_recipients) {
    if (entry.m_dwKind != 0) continue;
    const std::u16string& name = entry.m_strName.empty() ? entry.m_strAddress : entry.m_strName;
    if (name.empty()) continue;
    if (!to.empty()) to += u"; ";
    to += name;
  }
  return to;
}

std::u16string CItemListCtrl::dateOf(const CItemRecord& item) const {
  switch (item.m_dwKind) {
    case ITEM_KIND_APPOINTMENT:
      if (!valid(item.m_dtStart)) return {};
      // The time when it starts on the control's date, else the date.
      return PdaIsSameDay(*item.m_dtStart, m_dtDate) ? PdaFormatTime(*item.m_dtStart, 0)
                                                     : PdaFormatDate(*item.m_dtStart, 0);
    case ITEM_KIND_NOTE:
      return valid(item.m_dtStart) ? PdaFormatDate(*item.m_dtStart, 0) : std::u16string();
    case ITEM_KIND_TASK:
      return valid(item.m_dtTask) ? PdaFormatDate(*item.m_dtTask, 0) : std::u16string();
    default:
      return valid(item.m_dtCreated) ? PdaFormatDate(*item.m_dtCreated, 0) : std::u16string();
  }
}

void CItemListCtrl::DrawRow(QPainter& painter, const QRect& rect, int index, bool bSelected) {
  ItemListRow* row = GetRow(index);
  if (!row) return;
  const CMainFrame::Palette& palette = m_pFrame->GetPalette();
  const CItemRecord* item = ReadRowItem(*row);
  painter.save();
  const QColor back = bSelected ? colour(kSelectedBackground) : palette.window;
  const QColor fore = bSelected ? colour(kSelectedText) : colour(platform::GetSysColor(platform::COLOR_WINDOWTEXT));
  painter.fillRect(rect, back);
  // The separators along the top and the bottom of the row.
  painter.setPen(palette.black);
  painter.drawLine(rect.topLeft(), rect.topRight());
  painter.drawLine(rect.bottomLeft(), rect.bottomRight());
  if (!item) {
    // A row whose item cannot be read stays blank.
    painter.restore();
    return;
  }
  const int line = m_nTextHeight + 1;
  const int firstLine = rect.top() + 1;
  const int secondLine = rect.top() + line;
  const bool bRead = (item->m_dwStatus & ITEM_STATUS_READ) != 0;
  const int textLeft = rect.left() + m_nIconColumn + kCheckSlack;
  const int textWidth = rect.right() - kRightMargin - textLeft;
  painter.setPen(fore);

  if (m_dwDisplayMode == ITEM_LIST_ONE_LINE) {
    painter.setFont(m_fontBold);
    const QRect text(rect.left() + 4, rect.top(), rect.width() - 4, rect.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     FitText(painter.fontMetrics(), row->m_strText, text.width() - kTextMargin));
    painter.restore();
    return;
  }

  // Check mark, kind icon and box-type icon, outlined in the row's text
  // colour on a selected row, so that dark ones (the envelope, the sent
  // arrow) show on it.
  if (row->m_bChecked) drawMark(painter, m_pFrame->GetImageList16(), kCheckImage, QPoint(rect.left(), secondLine), fore, bSelected);
  drawMark(painter, m_pFrame->GetImageList16(), ItemKindIcon(*item), QPoint(rect.left() + kKindIconX, firstLine), fore,
           bSelected);
  drawMark(painter, m_pFrame->GetImageList10(), boxIcon(item->m_dwBoxType),
           QPoint(rect.left() + kBoxIconX, rect.top() + m_nTextHeight + 2), fore, bSelected);

  painter.setFont(bRead ? m_fontNormal : m_fontBold);
  const QFontMetrics metrics = painter.fontMetrics();
  const QRect first(textLeft, firstLine, textWidth, m_nTextHeight);
  const QRect second(textLeft, secondLine, textWidth, m_nTextHeight);
  if (m_dwDisplayMode == ITEM_LIST_MESSAGES) {
    // Correspondent on the left and the date on the right; the subject below.
    const QString date = QString::fromStdU16String(dateOf(*item));
    const int dateWidth = metrics.horizontalAdvance(date);
    const QRect dateRect(first.right() - dateWidth - 2, first.top(), dateWidth + 2, first.height());
    const QRect who(first.left(), first.top(), std::max(0, dateRect.left() - first.left()), first.height());
    painter.drawText(who, Qt::AlignLeft | Qt::AlignVCenter,
                     FitText(metrics, correspondentOf(*item), who.width() - kTextMargin));
    painter.drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, date);
    painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                     FitText(metrics, row->m_strText, second.width() - kTextMargin));
    painter.restore();
    return;
  }

  // Agenda: the subject (with a task's priority), then the time or the sender.
  std::u16string title = row->m_strText;
  if (item->m_dwKind == ITEM_KIND_TASK && (!item->m_strTaskLetter.empty() || item->m_dwTaskPriority != 0)) {
    title += u"  (" + item->m_strTaskLetter + platform::Utf8ToUtf16(std::to_string(item->m_dwTaskPriority)) + u")";
  }
  std::u16string detail;
  if (item->m_dwKind == ITEM_KIND_APPOINTMENT) {
    detail = valid(item->m_dtStart) && PdaIsSameDay(*item->m_dtStart, m_dtDate) ? PdaFormatTime(*item->m_dtStart, 0)
                                                                                 : PdaLoadString(IDS_CONTINUED);
    if (!item->m_strPlace.empty()) detail += u"  (" + item->m_strPlace + u")";
    // An appointment still to come today is written in red.
    const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
    if (!bSelected && valid(item->m_dtStart) && PdaIsSameDay(*item->m_dtStart, now) &&
        item->m_dtStart->GetHour() >= now.GetHour()) {
      painter.setPen(colour(kDueSoon));
    }
  } else if (item->m_dwKind == ITEM_KIND_MAIL) {
    detail = row->m_strText;
  } else {
    detail = item->m_strSenderName;
  }
  painter.drawText(first, Qt::AlignLeft | Qt::AlignVCenter, FitText(metrics, title, first.width() - kTextMargin));
  painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, FitText(metrics, detail, second.width() - kTextMargin));
  painter.restore();
}

void CItemListCtrl::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton && point.x() < m_nIconColumn + kCheckSlack) {
    // The left edge toggles the check mark and leaves the selection alone.
    const QModelIndex at = indexAt(point);
    if (at.isValid()) ToggleCheck(at.row());
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void CItemListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (m_onDoubleTap) m_onDoubleTap();
}

QWidget* CItemListCtrl::PopupItemMenu(QPoint point) {
  // The first pop-up of menu 130; its commands go to the frame (the parent
  // view's commands are the frame's).
  return platform::PopupCommandMenu(IDM_ITEM_POPUP, 0, this, viewport()->mapToGlobal(point), m_pFrame);
}
