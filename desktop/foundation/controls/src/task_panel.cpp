/*
 * Draws a scrollable panel of collapsible task groups, each a caption over a list of clickable
 * entries, and turns clicks into collapse toggles or command messages. The panel owns its groups
 * and each group owns its entries. AddGroup and AddItem append, recompute the group's height and
 * repaint. paintEvent stacks the groups top to bottom with kMargin gaps, has each group draw
 * itself and record its caption and entry hit rectangles, then sizes the scroll bar from the total
 * height. Mouse handling tests points against the rectangles recorded by the most recent paint, so
 * a layout change reaches hit testing only after a repaint.
 */
#include "deskfoundation/task_panel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "deskfoundation/masked_bitmap.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/offscreen_dc.h"
#include "platform/dialog_item.h"
#include "platform/resources.h"

namespace {

constexpr COLORREF kPanelBack = RGB(99, 117, 214);
constexpr COLORREF kCaptionStart = RGB(255, 255, 255);
constexpr COLORREF kCaptionEnd = RGB(198, 211, 247);
constexpr COLORREF kText = RGB(33, 93, 198);
constexpr COLORREF kBodyFill = RGB(214, 223, 247);
constexpr COLORREF kOutline = RGB(255, 255, 255);
constexpr COLORREF kMask = RGB(0, 255, 0);

constexpr platform::UINT kFoldedBitmap = 12012;
constexpr platform::UINT kUnfoldedBitmap = 107;
constexpr platform::UINT kHandCursor = 104;

// Space around and between the groups.
constexpr int kMargin = 10;

// A horizontal gradient in 255 vertical strips.
void fillGradientStrips(QPainter* dc, const QRect& area, COLORREF start, COLORREF end) {
  const int width = area.width();
  for (int i = 0; i < 255; ++i) {
    // Strip i covers i/255 to (i+1)/255 of the width, so the strips tile the area exactly; at
    // width 510 each strip is 2 px wide.
    const int x0 = area.left() + i * width / 255;
    const int x1 = area.left() + (i + 1) * width / 255;
    // On areas narrower than 255 px some strips round to zero width and are skipped; e.g. at width
    // 100 strips 0 and 1 are empty and strip 2 covers the first pixel.
    if (x1 <= x0) continue;
    // Each channel moves i/255 of the way from start to end, so the last strip (i = 254) stops one
    // step short of the end colour.
    const QColor colour(GetRValue(start) + i * (GetRValue(end) - GetRValue(start)) / 255,
                        GetGValue(start) + i * (GetGValue(end) - GetGValue(start)) / 255,
                        GetBValue(start) + i * (GetBValue(end) - GetBValue(start)) / 255);
    dc->fillRect(QRect(x0, area.top(), x1 - x0, area.height()), colour);
  }
}

}  // namespace

// ---- CTaskGroup ---------------------------------------------------------------

CTaskGroup::CTaskGroup(CImageList* imageList, std::string caption, const int* style)
    : m_pImageList(imageList), m_strCaption(std::move(caption)), m_pStyle(style) {
  // Each group loads its own pair of pictures; if a load fails, draw uses the whole caption as the
  // hit area instead.
  m_bmpFolded = platform::LoadBitmap(kFoldedBitmap);
  m_bmpUnfolded = platform::LoadBitmap(kUnfoldedBitmap);
  RecalcHeight();
}

// Flips the collapsed state only when it currently matches expected, else returns FALSE and
// changes nothing; both sides are compared as truth values, so any nonzero expected matches a
// collapsed group.
platform::BOOL CTaskGroup::ToggleCollapsed(platform::BOOL expected) {
  if ((m_bCollapsed != 0) != (expected != 0)) return platform::FALSE;
  m_bCollapsed = m_bCollapsed ? platform::FALSE : platform::TRUE;
  RecalcHeight();
  return platform::TRUE;
}

// Caption height plus, when open, one item height per entry; e.g. caption 22 and three entries of
// 21 give 85. Rerun after changing m_bCollapsed or m_items, since paintEvent lays groups out from
// this value.
void CTaskGroup::RecalcHeight() {
  m_nHeight = GetSystemMetrics(SM_CYCAPTION);
  if (!m_bCollapsed) m_nHeight += GetItemCount() * CTaskPanel::GetItemHeight();
}

// An out-of-range index gives nullptr.
CTaskItem* CTaskGroup::GetItem(int index) const {
  return index >= 0 && index < GetItemCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

void CTaskGroup::draw(QPainter* dc, const QRect& area, const QFont& bold) {
  const int left = area.left();
  const int top = area.top();
  const int right = area.left() + area.width();
  const int bottom = area.top() + area.height();
  const int captionHeight = GetSystemMetrics(SM_CYCAPTION);
  const QRect caption(left, top, right - left, captionHeight);

  // Rounded top corners and the white ground of the caption.
  dc->setPen(Qt::NoPen);
  // Antialiasing is on only for the two 10 px quarter discs that round the top corners, then off
  // again so the rectangular fills stay pixel-aligned.
  dc->setRenderHint(QPainter::Antialiasing, true);
  dc->setBrush(ColorFromRef(kOutline));
  dc->drawPie(QRect(left, top, 10, 10), 90 * 16, 90 * 16);
  dc->setBrush(ColorFromRef(kCaptionEnd));
  // The right corner takes the gradient's end colour so it blends with the strip that ends beside
  // it.
  dc->drawPie(QRect(right - 10, top, 10, 10), 0, 90 * 16);
  dc->setRenderHint(QPainter::Antialiasing, false);
  // These fills square off the caption around the corner discs; the gradient below is inset 2 px
  // at the sides and 1 px at the top, leaving that much of this white as a frame.
  dc->fillRect(QRect(left + 5, top, right - left - 10, captionHeight), ColorFromRef(kOutline));
  dc->fillRect(QRect(left, top + 5, 5, captionHeight - 5), ColorFromRef(kOutline));
  dc->fillRect(QRect(right - 5, top + 5, 5, captionHeight - 5), ColorFromRef(kOutline));
  fillGradientStrips(dc, caption.adjusted(2, 1, -2, 0), kCaptionStart, kCaptionEnd);

  // Caption text.
  dc->setFont(bold);
  dc->setPen(ColorFromRef(kText));
  // Text runs from 10 px inside the left edge to 5 px inside the right and is elided with an
  // ellipsis to that width.
  const QRect textArea(left + 10, top, right - 5 - (left + 10), captionHeight);
  dc->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(bold).elidedText(QString::fromStdString(m_strCaption), Qt::ElideRight, textArea.width()));

  // The folded or open picture at the right; the caption's hit area.
  const QPixmap& picture = m_bCollapsed ? m_bmpFolded : m_bmpUnfolded;
  if (!picture.isNull()) {
    // The picture is centred vertically in the caption with its right edge 5 px inside the group's
    // right.
    const int pictureTop = top + captionHeight / 2 - picture.height() / 2;
    DrawMaskedBitmap(dc, picture, right - 5 - picture.width(), pictureTop, kMask, platform::TRUE);
    // The hit area spans the caption's width up to that inset but only the picture's height;
    // hitTest reads it, so it is meaningful only after the group has been drawn.
    m_rcCaptionHit = QRect(left, pictureTop, right - 5 - left, picture.height());
  } else {
    // Without the picture the caption itself is the hit area.
    m_rcCaptionHit = QRect(left, top, right - 5 - left, captionHeight);
  }

  // The body.
  dc->setPen(QPen(ColorFromRef(kOutline), 1));
  dc->setBrush(ColorFromRef(kBodyFill));
  // The body starts one pixel above the caption's bottom and is one pixel smaller each way, so its
  // 1 px outline stays inside the group's area.
  dc->drawRect(QRect(left, top + captionHeight - 1, right - left - 1, bottom - (top + captionHeight - 1) - 1));

  // A collapsed group draws no entries and leaves their hit rectangles at their last values, which
  // is why hitTest skips entries of collapsed groups.
  if (m_bCollapsed) return;
  // Image drawing gets the body fill as its background colour before any entry is drawn.
  if (m_pImageList) m_pImageList->SetBkColor(kBodyFill);
  const int itemHeight = CTaskPanel::GetItemHeight();
  int y = top + captionHeight;
  // Entries stack one item height apart directly below the caption, in insertion order.
  for (auto& item : m_items) {
    drawItem(dc, *item, QRect(left + 1, y, right - 1 - (left + 1), itemHeight));
    y += itemHeight;
  }
}

void CTaskGroup::drawItem(QPainter* dc, CTaskItem& item, const QRect& area) {
  // Bit 1 of m_nState is the hover flag, set and cleared by CTaskPanel::hitTest.
  const bool hovered = item.m_nState & 1;
  // An index of -1 or no list means no icon; the text then starts 10 px in instead of 30, the 20
  // px difference being the icon's room.
  const bool hasImage = item.m_nImage != -1 && m_pImageList;
  const QRect textArea(area.left() + (hasImage ? 30 : 10), area.top(),
                       area.width() - (hasImage ? 30 : 10) - 10, area.height());
  const QFont font = GetDefaultGuiFont();
  const QFontMetrics metrics(font);
  // Eliding to the text area keeps the advance-based hit rectangle built below within that area.
  const QString text = metrics.elidedText(QString::fromStdString(item.m_strText), Qt::ElideRight, textArea.width());
  dc->setFont(font);
  dc->setPen(ColorFromRef(hovered ? GetSysColor(COLOR_HIGHLIGHT) : kText));
  dc->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  // The text's own extent from the area's top left.
  item.m_rcHit = QRect(textArea.left(), textArea.top(), std::min(metrics.horizontalAdvance(text), textArea.width()),
                       metrics.height());
  // A hovered entry gets the highlight colour chosen above, an underline along its hit rectangle's
  // bottom and a half-blended icon.
  if (hovered) {
    dc->setPen(QPen(ColorFromRef(kOutline), 1));
    dc->drawLine(item.m_rcHit.left(), item.m_rcHit.bottom(), item.m_rcHit.right(), item.m_rcHit.bottom());
  }
  if (hasImage) {
    // Widening the hit rectangle 20 px to the left makes the icon, drawn at the new left edge,
    // part of the entry; the icon is centred assuming a 16 px height.
    item.m_rcHit.setLeft(item.m_rcHit.left() - 20);
    m_pImageList->Draw(dc, item.m_nImage, QPoint(item.m_rcHit.left(), area.top() + (area.height() - 16) / 2),
                       hovered ? ILD_BLEND50 : ILD_NORMAL);
  }
}

// ---- CTaskPanel ---------------------------------------------------------------

CTaskPanel::CTaskPanel(QWidget* parent) : QAbstractScrollArea(parent) {
  // Entry icons are 16 x 16, the height drawItem centres on; AddBitmap appends strips to this
  // list.
  m_imageList.Create(16, 16, ILC_COLOR8 | ILC_MASK, 8, 1);
  // The hand cursor uses the icon's first available size, or 32 x 32 when none is reported; if
  // loading fails m_handCursor stays empty and hitTest keeps the default cursor.
  const QIcon hand = platform::LoadIcon(kHandCursor);
  if (!hand.isNull()) {
    const QList<QSize> sizes = hand.availableSizes();
    m_handCursor = QCursor(hand.pixmap(sizes.isEmpty() ? QSize(32, 32) : sizes.first()));
  }
  setFrameShape(QFrame::NoFrame);
  // Both bars start hidden; updateScrollBar turns the vertical one on when the content outgrows
  // the viewport.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tracking delivers moves with no button pressed, which hover highlighting needs.
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setSingleStep(1);
  // A page is one entry height; a single step is one pixel.
  verticalScrollBar()->setPageStep(GetItemHeight());
  // Scrolling changes only the painting offset, so each value change just repaints.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
}

CTaskPanel::~CTaskPanel() = default;

// Adding 4 before dividing by 8 rounds to nearest; e.g. a 19 px menu bar gives (171 + 4) / 8 = 21.
// Static, so groups call it without a panel.
int CTaskPanel::GetItemHeight() {
  // The menu bar's height times 9/8, rounded.
  return (GetSystemMetrics(SM_CYMENU) * 9 + 4) / 8;
}

platform::BOOL CTaskPanel::SubclassDlgItem(platform::UINT id, QWidget* dialog) {
  // Returns TRUE only when platform::AdoptDlgItem accepts this widget for the dialog item with
  // that id.
  return platform::AdoptDlgItem(dialog, static_cast<int>(id), this) ? platform::TRUE : platform::FALSE;
}

platform::BOOL CTaskPanel::AddBitmap(platform::UINT bitmapId) {
  const QPixmap strip = platform::LoadBitmap(bitmapId);
  if (strip.isNull()) return platform::FALSE;
  // kMask is the strip's transparent colour; a negative index from Add counts as failure.
  return m_imageList.Add(strip, kMask) >= 0 ? platform::TRUE : platform::FALSE;
}

int CTaskPanel::AddGroup(const std::string& caption, platform::BOOL collapsed) {
  // Groups keep pointers to the panel's image list and style, not copies, so style changes show on
  // the next paint.
  auto group = std::make_unique<CTaskGroup>(&m_imageList, caption, &m_nStyle);
  // The constructor computed the height for the default state, so it is recomputed after the
  // requested state is set.
  group->m_bCollapsed = collapsed;
  group->RecalcHeight();
  m_groups.push_back(std::move(group));
  Refresh();
  // Groups are only appended, so the new group's index is the last position.
  return GetGroupCount() - 1;
}

CTaskGroup* CTaskPanel::GetGroup(int index) const {
  return index >= 0 && index < GetGroupCount() ? m_groups[static_cast<size_t>(index)].get() : nullptr;
}

platform::BOOL CTaskPanel::AddItem(int group, const std::string& text, platform::UINT commandId, int image,
                                   uintptr_t data) {
  CTaskGroup* target = GetGroup(group);
  // An invalid group index adds nothing and returns FALSE.
  if (!target) return platform::FALSE;
  auto item = std::make_unique<CTaskItem>();
  item->m_strText = text;
  item->m_nCommandId = commandId;
  item->m_nImage = image;
  item->m_dwData = data;
  target->m_items.push_back(std::move(item));
  target->RecalcHeight();
  Refresh();
  return platform::TRUE;
}

void CTaskPanel::Refresh() { viewport()->update(); }

void CTaskPanel::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Refresh();
}

void CTaskPanel::paintEvent(QPaintEvent*) {
  QPainter target(viewport());
  const int width = viewport()->width();
  // The offset applies only while the bar is shown, the same test hitTest uses.
  const int scroll = verticalScrollBar()->isVisible() ? verticalScrollBar()->value() : 0;
  // Painting runs in content coordinates: shifting up by the offset and covering 0 to viewport
  // height plus offset spans exactly the visible part.
  target.translate(0, -scroll);
  const QRect whole(0, 0, width, viewport()->height() + scroll);
  COffscreenDC dc(&target, &whole);
  // Styles 2 and 3 paint the system window colour as background; other styles use kPanelBack.
  dc->fillRect(whole, ColorFromRef(m_nStyle == 2 || m_nStyle == 3 ? GetSysColor(COLOR_WINDOW) : kPanelBack));

  QFont bold = GetDefaultGuiFont();
  bold.setWeight(QFont::Bold);
  int top = kMargin;
  int contentBottom = kMargin;
  for (auto& group : m_groups) {
    const QRect area(kMargin, top, width - 2 * kMargin, group->GetHeight());
    group->draw(dc.dc(), area, bold);
    // contentBottom ends as the last group's bottom plus a margin, or kMargin when there are no
    // groups.
    contentBottom = area.top() + area.height() + kMargin;
    top = contentBottom;
  }
  // Sizing the bar while painting keeps it in step with each layout change.
  updateScrollBar(contentBottom);
}

// The bar is there while the content is taller than the window; its range
// leaves the last group's bottom margin in view at the end.
void CTaskPanel::updateScrollBar(int contentHeight) {
  const int height = viewport()->height();
  const bool needed = height < contentHeight;
  // The bar's policy doubles as the record of whether it is shown; only a change of need switches
  // it, resets the offset to 0 when hiding and repaints.
  if (needed != (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)) {
    setVerticalScrollBarPolicy(needed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (!needed) verticalScrollBar()->setValue(0);
    Refresh();
  }
  // The range lets the view scroll until the content's bottom meets the viewport's; e.g. content
  // 400 in a 300 px viewport gives 0 to 100.
  if (needed) verticalScrollBar()->setRange(0, contentHeight - height);
}

void CTaskPanel::hitTest(QPoint point) {
  // Viewport points are moved into the content coordinates the hit rectangles were recorded in.
  if (verticalScrollBar()->isVisible()) point.ry() += verticalScrollBar()->value();
  CTaskGroup* hitGroup = nullptr;
  CTaskItem* hitItem = nullptr;
  for (auto& group : m_groups) {
    // Captions are checked before entries, group by group, and the first match wins; under style 2
    // captions never hit, so groups cannot be toggled by mouse.
    if (m_nStyle != 2 && group->m_rcCaptionHit.contains(point)) {
      hitGroup = group.get();
      break;
    }
    // Collapsed groups are skipped because their entries' hit rectangles are left from when the
    // group was open.
    if (!group->m_bCollapsed) {
      for (auto& item : group->m_items) {
        if (item->m_rcHit.contains(point)) {
          hitItem = item.get();
          break;
        }
      }
      if (hitItem) break;
    }
  }
  // Hover bits move only when the target changes, so movement within one entry causes no repaint.
  if (hitGroup != m_pHoverGroup || hitItem != m_pHoverItem) {
    if (m_pHoverGroup) m_pHoverGroup->m_nState &= ~1u;
    if (m_pHoverItem) m_pHoverItem->m_nState &= ~1u;
    m_pHoverGroup = hitGroup;
    m_pHoverItem = hitItem;
    if (m_pHoverGroup) m_pHoverGroup->m_nState |= 1u;
    if (m_pHoverItem) m_pHoverItem->m_nState |= 1u;
    Refresh();
  }
  // The hand over a caption or an entry.
  if ((m_pHoverGroup || m_pHoverItem) && m_handCursor) {
    viewport()->setCursor(*m_handCursor);
  } else {
    viewport()->unsetCursor();
  }
}

void CTaskPanel::mouseMoveEvent(QMouseEvent* event) {
  hitTest(event->position().toPoint());
  QAbstractScrollArea::mouseMoveEvent(event);
}

void CTaskPanel::mousePressEvent(QMouseEvent* event) {
  QAbstractScrollArea::mousePressEvent(event);
  // The base handler runs first; only a left press acts.
  if (event->button() != Qt::LeftButton) return;
  // A press where the mouse has not moved before counts as a move there.
  hitTest(event->position().toPoint());
  if (m_pHoverGroup) {
    // The hovered group flips whatever its state, then relayouts and repaints.
    m_pHoverGroup->m_bCollapsed = m_pHoverGroup->m_bCollapsed ? platform::FALSE : platform::TRUE;
    m_pHoverGroup->RecalcHeight();
    Refresh();
  } else if (m_pHoverItem) {
    // An entry click posts WM_COMMAND with the entry's command id to the main window.
    platform::PostMessage(GetMainWindow(), platform::WM_COMMAND, m_pHoverItem->m_nCommandId, 0);
  }
}
