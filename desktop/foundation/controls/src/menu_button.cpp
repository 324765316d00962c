/*
 * Implements a push button with optional bitmaps, several frame styles, caption layouts, a toggle
 * kind and a drop-down menu kind. Setup must run first: it adopts the dialog item, loads bitmaps,
 * creates the menu for kind 1 and calls place, which computes bitmap and caption positions again
 * at every resize. paintEvent uses those positions through eraseBackground and DrawItem. For the
 * menu kind, a left press or the space key opens the menu through openMenu, and OnMenuCommand
 * checks the chosen action, takes its text as the caption and notifies the owner with two
 * messages. Frame lines go through LinePen so that each line stops one pixel short of its end
 * point.
 */
#include "deskfoundation/menu_button.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "deskfoundation/masked_bitmap.h"
#include "platform/dialog_item.h"
#include "platform/resources.h"
#include "platform/widget_window.h"

namespace {

// Pixels of this colour are transparent in the button's bitmaps.
constexpr COLORREF kGreen = RGB(0, 255, 0);
// kTaCenter centres the caption on its origin; kTaLeftTop puts its top-left corner there.
constexpr int kTaCenter = 6;
constexpr int kTaLeftTop = 0;

// A rectangle as the system gives one: right and bottom lie just outside.
struct WinRect {
  int left, top, right, bottom;
  // QRect(0,0,80,24) gives right 80 and bottom 24, one past Qt's right() and bottom().
  static WinRect of(const QRect& rect) { return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}; }
  QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }
};

// The system's lines: from the start point up to, not including, the end
// point. Every line of the button is horizontal or vertical.
class LinePen {
 public:
  explicit LinePen(QPainter* dc) : m_dc(dc) {}
  void select(COLORREF colour) { m_dc->setPen(QPen(ColorFromRef(colour), 1)); }
  void moveTo(int x, int y) { m_x = x, m_y = y; }
  void lineTo(int x, int y) {
    if (x != m_x || y != m_y) {
      // The end point steps back one pixel toward the start on each axis that moves, so
      // lineTo(10,0) from (0,0) draws pixels 0 to 9.
      const int endX = x == m_x ? x : x - (x > m_x ? 1 : -1);
      const int endY = y == m_y ? y : y - (y > m_y ? 1 : -1);
      m_dc->drawLine(m_x, m_y, endX, endY);
    }
    // The current point moves to the end even when nothing is drawn, so chained calls join up.
    moveTo(x, y);
  }

 private:
  QPainter* m_dc;
  int m_x = 0, m_y = 0;
};

// The control id of a button named c<id>.
platform::WPARAM controlId(const QWidget* widget) { return static_cast<platform::WPARAM>(platform::DlgItemId(widget)); }

}  // namespace

// Mouse tracking lets the hot frame style react to the pointer without a pressed button.
CMenuButton::CMenuButton(QWidget* parent) : QAbstractButton(parent) { setMouseTracking(true); }

CMenuButton::~CMenuButton() = default;

platform::BOOL CMenuButton::Setup(platform::UINT id, QWidget* parent, platform::UINT bitmapId, platform::WORD layout,
                                  int frameStyle, const QSize* textSize, platform::UINT pressedBitmapId,
                                  platform::UINT tileBitmapId) {
  // The font is set only on the first Setup, so a font chosen between calls is kept.
  if (!m_bObjectsMade) {
    // The system's message font; colours are taken as they are drawn.
    setFont(GetDefaultGuiFont());
    m_bObjectsMade = platform::TRUE;
  }
  if (id != 0 && parent != nullptr) {
    // The dialog item is adopted only when this button is not already the child named c<id>, so a
    // repeated Setup skips it.
    QWidget* existing = parent->findChild<QWidget*>(QStringLiteral("c%1").arg(id));
    if (existing != this) {
      platform::DlgItemFace face;
      if (!platform::AdoptDlgItem(parent, static_cast<int>(id), this, &face)) return platform::FALSE;
      setText(face.text);
    }
  }
  m_nFrameStyle = frameStyle;
  // A bitmap id of 0 clears the main bitmap, but pressed and tile bitmaps are only ever added, and
  // their flags stay set across calls.
  m_bitmap = bitmapId ? platform::LoadBitmap(bitmapId) : QPixmap();
  if (pressedBitmapId) {
    m_pressedBitmap = platform::LoadBitmap(pressedBitmapId);
    m_bHasPressedBitmap = true;
  }
  if (tileBitmapId) {
    m_tileBitmap = platform::LoadBitmap(tileBitmapId);
    m_bHasTileBitmap = true;
  }
  m_nLayout = layout;
  // m_nKind must be set before Setup; only kind 1 gets a menu, created once, and AddMenuItem does
  // nothing until it exists.
  if (m_nKind == 1 && !m_pMenu) m_pMenu = std::make_unique<QMenu>(this);
  if (m_strCaption.empty()) m_strCaption = text().toStdString();
  // A given text size is kept by place; otherwise place measures the caption each time it runs.
  m_bGivenTextSize = textSize != nullptr;
  if (textSize) m_textSize = *textSize;
  place();
  show();
  return platform::TRUE;
}

// Places bitmap and caption in the client area; again at every resize, as
// a layout gives the button its size only when it shows.
void CMenuButton::place() {
  const QFontMetrics metrics(font());
  // Half a line height, used to centre the caption vertically: a 15-pixel height with leading 1
  // gives 8.
  m_nHalfText = static_cast<uint16_t>((metrics.height() + metrics.leading()) / 2);
  if (!m_bGivenTextSize) m_textSize = metrics.size(Qt::TextSingleLine, QString::fromStdString(m_strCaption));
  const WinRect client = WinRect::of(rect());
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // Layouts 5 and 6 keep this top-left caption origin, inset by the frame width of styles 1 and 2.
  const int inset = m_nFrameStyle == 1 ? 1 : (m_nFrameStyle == 2 ? 2 : 0);
  m_textOrigin = QPoint(client.left + inset, client.top + inset);
  m_nTextAlign = kTaLeftTop;
  const int bw = m_bitmap.isNull() ? 0 : m_bitmap.width();
  const int bh = m_bitmap.isNull() ? 0 : m_bitmap.height();
  // Frame styles 4 and 5 centre the vertical layouts as if the bitmap were 32 pixels wide.
  const int wideBw = m_nFrameStyle == 4 || m_nFrameStyle == 5 ? 32 : bw;
  const int tw = m_textSize.width();
  switch (m_nLayout) {
    // Layout 1 puts the bitmap 2 pixels from the left and the caption 4 pixels after it, both
    // centred vertically: a 16x16 bitmap in a 24-high button sits at y=4 and the caption starts at
    // x=22.
    case 1:
      m_bitmapPos = QPoint(client.left + 2, height / 2 - bh / 2);
      m_textOrigin = QPoint(client.left + 2 + bw + 4, height / 2 - m_nHalfText);
      break;
    case 2:
      // Layout 2 mirrors this: bitmap 4 pixels from the right edge, caption from x=4.
      m_bitmapPos = QPoint(client.right - bw - 4, height / 2 - bh / 2);
      m_textOrigin = QPoint(4, height / 2 - m_nHalfText);
      break;
    case 3:
      // Layouts 3 and 4 stack the bitmap above or below a horizontally centred caption.
      m_bitmapPos = QPoint(width / 2 - wideBw / 2, 2);
      m_textOrigin = QPoint(width / 2 - tw / 2, bh + 6);
      break;
    case 4:
      m_bitmapPos = QPoint(width / 2 - wideBw / 2, client.bottom - bh - 2);
      m_textOrigin = QPoint(width / 2 - tw / 2, 4);
      break;
    // Layouts 5 and 6 place only the bitmap, centred or at the top-left corner.
    case 5: m_bitmapPos = QPoint(width / 2 - bw / 2, height / 2 - bh / 2); break;
    case 6: m_bitmapPos = QPoint(client.left, client.top); break;
    default:
      // Any other layout, 0 included, puts the bitmap off-screen and centres the caption on the
      // client centre.
      m_bitmapPos = QPoint(-1, -1);
      m_textOrigin = QPoint(width / 2, height / 2 - m_nHalfText - 1);
      m_nTextAlign = kTaCenter;
      break;
  }
}

void CMenuButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  place();
}

QSize CMenuButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const QString caption = m_strCaption.empty() ? text() : QString::fromStdString(m_strCaption);
  const QSize extent = metrics.size(Qt::TextSingleLine, caption);
  // Width is the text plus 16 pixels, plus 24 more for the menu arrow: 60-pixel text gives 76, or
  // 100 for kind 1.
  int width = extent.width() + 16 + (m_nKind == 1 ? 24 : 0);
  int height = extent.height() + 8;
  if (!m_bitmap.isNull()) {
    // Vertical layouts add the bitmap's height, side layouts its width, and layout 0 ignores the
    // bitmap.
    if (m_nLayout == 3 || m_nLayout == 4) {
      height += m_bitmap.height() + 4;
    } else if (m_nLayout != 0) {
      width += m_bitmap.width() + 6;
      height = std::max(height, m_bitmap.height() + 6);
    }
  }
  return QSize(width, height);
}

void CMenuButton::SetCaption(const std::string& caption) {
  m_strCaption = caption;
  update();
}

void CMenuButton::AddMenuItem(const std::string& text, platform::UINT unused, platform::UINT flags,
                              platform::BOOL current) {
  (void)unused;
  if (!m_pMenu) return;
  // Command ids count every action, separators included, from MENUBUTTON_FIRST_COMMAND, so the
  // third item added gets FIRST+2.
  const auto id = static_cast<platform::UINT>(MENUBUTTON_FIRST_COMMAND + m_pMenu->actions().size());
  QAction* action = (flags & MF_SEPARATOR) ? m_pMenu->addSeparator() : m_pMenu->addAction(QString::fromStdString(text));
  action->setData(id);
  // Every item except a separator is checkable, so OnMenuCommand can mark the chosen one.
  action->setCheckable(!(flags & MF_SEPARATOR));
  action->setChecked(flags & MF_CHECKED);
  action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
  // Marking an item current only records its id; nothing is sent until OnMenuCommand runs.
  if (current) m_nCurrentCommand = id;
}

void CMenuButton::OnMenuCommand() {
  // Zero means no choice, as when the menu closes without one.
  if (m_nCurrentCommand == 0 || !m_pMenu) return;
  QAction* chosen = nullptr;
  for (QAction* action : m_pMenu->actions()) {
    if (action->data().toUInt() == m_nCurrentCommand) chosen = action;
  }
  // A choice with empty text is ignored like a separator.
  if (!chosen || chosen->isSeparator() || chosen->text().isEmpty()) return;
  // Exactly one action ends up checked.
  for (QAction* action : m_pMenu->actions()) action->setChecked(false);
  chosen->setChecked(true);
  const platform::HWND owner = OwnerHwnd(this);
  const platform::WPARAM id = controlId(this);
  // The owner first gets the selected command id; then the caption is updated and redrawn, and
  // only then comes the plain command notification. Both messages carry the button's dialog id.
  platform::SendMessage(owner, WM_MENUBUTTON_SELECT, id, static_cast<platform::LPARAM>(m_nCurrentCommand));
  m_strCaption = chosen->text().toStdString();
  RedrawNow(this);
  platform::SendMessage(owner, platform::WM_COMMAND, id, 0);
}

void CMenuButton::EnableButton(platform::BOOL enable) {
  // Enabling restores the normal text colour; disabling leaves m_crText alone, since disabled
  // drawing uses m_crDisabledText.
  if (enable) m_crText = m_crNormalText;
  setEnabled(enable != 0);
}

void CMenuButton::mousePressEvent(QMouseEvent* event) {
  // Every left press flips the toggle whatever the kind, though only kind 2 draws from it.
  if (event->button() == Qt::LeftButton) m_bToggled = !m_bToggled;
  // Kind 1 opens its menu on the press and never passes it to the base, so the base's click
  // handling does not see it.
  if (m_nKind == 1 && event->button() == Qt::LeftButton) {
    event->accept();
    openMenu();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void CMenuButton::keyPressEvent(QKeyEvent* event) {
  if (m_nKind == 1 && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    event->accept();
    openMenu();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void CMenuButton::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  // For frame style 7 the hot state is set the first time the pointer moves inside, and the raised
  // frame then appears.
  if (m_nFrameStyle == 7 && !m_bHot && rect().contains(event->position().toPoint())) {
    m_bHot = platform::TRUE;
    RedrawNow(this);
  }
}

void CMenuButton::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  // A popup menu (the button's own, or one its owner opens) takes Qt's
  // focus but, as on the system, not the window's.
  if (event->reason() == Qt::PopupFocusReason || QApplication::activePopupWidget()) return;
  // Focus moving to the parent, or staying on the button, is not reported.
  QWidget* receiver = QApplication::focusWidget();
  if (!receiver || receiver == parentWidget() || receiver == this) return;
  platform::HWND receiverWindow = platform::WidgetHwnd(receiver);
  if (!receiverWindow) receiverWindow = OwnerHwnd(receiver);
  // The receiver's window handle, or its owner's, goes in the low 16 bits of the message's first
  // parameter.
  platform::SendMessage(OwnerHwnd(this), WM_KILLFOCUS, receiverWindow & 0xFFFF, 0);
}

// The menu opens while the button is drawn pressed.
void CMenuButton::openMenu() {
  // m_bMenuOpen blocks a second opening while exec runs its nested event loop.
  if (!m_pMenu || m_bMenuOpen) return;
  m_bMenuOpen = true;
  setDown(true);
  RedrawNow(this);
  // The menu opens one pixel left of the button, at its bottom edge when m_nMenuPosition is 0 and
  // at its top otherwise.
  const QPoint at = mapToGlobal(QPoint(-1, m_nMenuPosition == 0 ? height() - 1 : 0));
  QAction* chosen = m_pMenu->exec(at);
  // Dismissing the menu gives 0, which OnMenuCommand ignores.
  m_nCurrentCommand = chosen ? chosen->data().toUInt() : 0;
  setDown(false);
  m_bMenuOpen = false;
  OnMenuCommand();
  update();
}

void CMenuButton::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  eraseBackground(&dc);
  DrawItem(&dc);
}

// The tile bitmap in rows of bricks; nothing is erased without one.
void CMenuButton::eraseBackground(QPainter* dc) {
  if (m_tileBitmap.isNull()) return;
  const int bw = m_tileBitmap.width();
  const int bh = m_tileBitmap.height();
  const int width = rect().width();
  const int height = rect().height();
  // One extra column lets odd rows, shifted left by half a tile, still reach the right edge: tiles
  // 20 wide in a 50-wide button give 3 + 1 = 4 columns.
  const int columns = (bw >= width ? 1 : width / bw + 1) + 1;
  const int rows = bh >= height ? 1 : height / bh + 1;
  for (int row = 0; row < rows; ++row) {
    const int start = row % 2 == 0 ? 0 : -bw / 2;
    for (int column = 0; column < columns; ++column) dc->drawPixmap(start + column * bw, row * bh, m_tileBitmap);
  }
}

void CMenuButton::DrawItem(QPainter* dc) {
  // Antialiasing is off so one-pixel frame lines land on whole pixels.
  dc->setRenderHint(QPainter::Antialiasing, false);
  WinRect r = WinRect::of(rect());
  const WinRect client = r;
  const bool pushed = isDown();
  const bool focused = hasFocus();
  const int frame = m_nFrameStyle;
  const int inset = frame == 1 ? 1 : (frame == 2 ? 2 : 0);
  LinePen pen(dc);

  // Background.
  if (!(frame == 4 || frame == 5 || m_bHasTileBitmap)) {
    // Styles 4 and 5 and tiled buttons keep the background already there; the others are filled
    // with the face colour. A focused style 1 or 2 button gets a black outline and a fill one
    // pixel smaller, and for the menu kind one more pixel off the left and top and two off the
    // right and bottom.
    if (focused && (frame == 1 || frame == 2)) {
      dc->setPen(QPen(Qt::black, 1));
      dc->setBrush(Qt::NoBrush);
      dc->drawRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
      r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      const WinRect fill = m_nKind == 1 ? WinRect{r.left + 1, r.top + 1, r.right - 2, r.bottom - 2} : r;
      dc->fillRect(fill.toQRect(), ColorFromRef(m_crFace));
    } else {
      dc->fillRect(r.toQRect(), ColorFromRef(m_crFace));
    }
  }

  // Frame.
  const bool down = m_nKind == 2 ? m_bToggled != 0 : pushed;
  // offset moves the bitmap, caption and focus rectangle one pixel right and down when the button
  // is drawn sunk; kind 2 is drawn down from its toggle, other kinds from the pressed state.
  int offset = 0;
  if (down && m_nKind != 2 && m_bHasPressedBitmap) {
    // A pressed button with a pressed bitmap draws no frame; the bitmap swap shows the press.
    offset = 1;
  } else if (!down) {
    // Styles 5 and 8 have no raised frame, and style 7 has one only while hot.
    if (!(frame == 5 || frame == 8 || (frame == 7 && !m_bHot))) {
      const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
      pen.select(m_crLight);
      pen.moveTo(r.left, r.top);
      pen.lineTo(r.right, r.top);
      pen.moveTo(r.left, r.top);
      pen.lineTo(r.left, r.bottom);
      pen.select(shadow);
      // Shadow lines run inside the right and bottom edges, one per inset pixel plus one, so style
      // 2 gets three nested lines.
      for (int i = 0; i <= inset; ++i) {
        pen.moveTo(r.right - i - 1, r.top + i);
        pen.lineTo(r.right - i - 1, r.bottom - i - 1);
        pen.lineTo(r.left + i, r.bottom - i - 1);
      }
      if (frame == 0 || frame == 7) {
        const int i = inset + 1;
        pen.moveTo(r.right - i - 1, r.top + i);
        pen.lineTo(r.right - i - 1, r.bottom - i - 1);
        pen.lineTo(r.left - 1, r.bottom - i - 1);
      }
      // Every style except 3 gets a black outer line on the right and bottom, drawn over the first
      // shadow line.
      if (frame != 3) {
        pen.select(RGB(0, 0, 0));
        pen.moveTo(r.right - 1, r.top);
        pen.lineTo(r.right - 1, r.bottom - 1);
        pen.lineTo(r.left - 1, r.bottom - 1);
      }
    }
  } else if (!(m_nKind == 1 || frame == 4 || frame == 5 || frame == 8)) {
    // Sunk frame, except for the menu kind and styles 4, 5 and 8: heavy styles get a black
    // top-left line with shadow inside it and a light right and bottom; the others draw shadow on
    // all four sides.
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const bool heavy = frame == 0 || frame == 3 || frame == 7;
    const int o = heavy ? 1 : 0;
    if (heavy) {
      pen.select(RGB(0, 0, 0));
      pen.moveTo(r.left, r.top);
      pen.lineTo(r.right, r.top);
      pen.moveTo(r.left, r.top);
      pen.lineTo(r.left, r.bottom);
    }
    pen.select(shadow);
    pen.moveTo(r.left + o, r.top + o);
    pen.lineTo(r.right - o, r.top + o);
    pen.moveTo(r.left + o, r.top + o);
    pen.lineTo(r.left + o, r.bottom - o);
    pen.select(heavy ? m_crLight : shadow);
    pen.moveTo(r.right - 1, r.top);
    pen.lineTo(r.right - 1, r.bottom - 1);
    pen.lineTo(r.left, r.bottom - 1);
    offset = 1;
  }

  // Bitmap.
  if (m_nKind != 1 && m_nLayout != 0) {
    // The pressed bitmap follows the real pressed state, not the toggle.
    const QPixmap& picture = pushed && m_bHasPressedBitmap && !m_pressedBitmap.isNull() ? m_pressedBitmap : m_bitmap;
    if (!picture.isNull()) {
      // Green pixels are transparent, and a disabled button draws its bitmap as a shadow
      // silhouette.
      DrawMaskedBitmap(dc, picture, m_bitmapPos.x() + offset, m_bitmapPos.y() + offset, kGreen,
                       isEnabled() ? platform::TRUE : platform::FALSE);
    }
  }

  // Caption: the first "&" goes at every paint, as the system's drawing
  // strips a mnemonic.
  if (m_strCaption.empty()) m_strCaption = text().toStdString();
  if (!m_strCaption.empty()) {
    if (const size_t amp = m_strCaption.find('&'); amp != std::string::npos) m_strCaption.erase(amp, 1);
    QPoint origin = m_textOrigin + QPoint(offset, offset);
    int align = m_nTextAlign;
    // The menu kind always starts its caption 10 pixels from the left, top-aligned at the layout's
    // y.
    if (m_nKind == 1) {
      origin.setX(client.left + 10 + offset);
      align = kTaLeftTop;
    }
    dc->setFont(font());
    const QString caption = QString::fromStdString(m_strCaption);
    const QFontMetrics metrics(font());
    auto draw = [&](QPoint at, COLORREF colour) {
      dc->setPen(ColorFromRef(colour));
      // The text box is the advance plus 2, centred on the origin's x for kTaCenter: 40-pixel text
      // at x=50 gives a box from 29 to 70.
      const int width = metrics.horizontalAdvance(caption) + 2;
      const QRect box = align == kTaCenter ? QRect(at.x() - width / 2, at.y(), width, metrics.height())
                                           : QRect(at.x(), at.y(), width, metrics.height());
      dc->drawText(box, (align == kTaCenter ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine,
                   caption);
    };
    // Disabled text is embossed: a light copy one pixel down and right, then the disabled colour
    // on top.
    if (!isEnabled()) {
      draw(origin + QPoint(1, 1), m_crLight);
      draw(origin, m_crDisabledText);
    } else {
      draw(origin, m_crText);
    }
  }

  // Focus rectangle.
  if (focused && (frame == 1 || frame == 2)) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The rectangle sits inside the client and moves with the pressed offset.
    option.rect = WinRect{client.left + 2 + offset, client.top + 2 + offset, client.right - 2 + offset - 1,
                          client.bottom - 2 + offset - 1}
                      .toQRect();
    option.backgroundColor = ColorFromRef(m_crFace);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, dc, this);
  }

  // The arrow is drawn last, over everything else.
  if (m_nKind == 1) drawArrow(dc, client.toQRect());
}

// Horizontal lines near the right edge: a downward triangle, or for a menu
// that opens over the button an upward one above a downward one.
void CMenuButton::drawArrow(QPainter* dc, const QRect& clientRect) {
  const WinRect client = WinRect::of(clientRect);
  // m is the vertical middle; the downward triangle fills rows m-3 to m with 7, 5, 3 and 1 pixels
  // between x = right-15 and right-9.
  const int m = (client.bottom - client.top) / 2;
  dc->setPen(QPen(ColorFromRef(isEnabled() ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNSHADOW)), 1));
  const int left = client.right - 15;
  const int right = client.right - 9;  // the widest row covers left to right
  auto row = [&](int y, int width) {  // width 7, 5, 3 or 1, centred
    // Width 7 gives inset 0 and the full row; width 1 gives inset 3, a single pixel at left+3.
    const int inset = (7 - width) / 2;
    dc->drawLine(left + inset, y, right - inset, y);
  };
  if (m_nMenuPosition == 0) {
    for (int i = 0; i < 4; ++i) row(m - 3 + i, 7 - 2 * i);
  } else {
    // Upward triangle on rows m-5 to m-2, two empty rows, then the downward one on rows m+1 to
    // m+4.
    for (int i = 0; i < 4; ++i) row(m - 5 + i, 1 + 2 * i);
    for (int i = 0; i < 4; ++i) row(m + 1 + i, 7 - 2 * i);
  }
}
