/*
 * Owner-drawn buttons and a clickable label. SetButtonBitmap puts one image of a bitmap strip on
 * any button. CImageButton takes the place of a template control in SetButton. ApplyButton then
 * sizes its image from an image list or a bitmap and, for the menu style, builds a drop-down menu
 * from the menu resource with the button's id; sizeHint, ImageRect, CaptionRect and paintEvent
 * place the image and caption by m_wLayout and m_dwFrameStyle. Picking a menu entry goes through
 * OnMenuCommand, which checks the entry, takes its text as caption and calls the choice handler,
 * while CClickLabel turns a press and release on a QLabel into a command call.
 */
#include "pdaclient/image_button.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "pdaclient/client_ids.h"
#include "platform/dialog_item.h"
#include "platform/resources.h"
#include "platform/system_fonts.h"
#include "platform/text.h"

namespace {
// Menu entries get command ids 500 to 599, so a button holds at most 100 entries; kMaxEntryText
// caps a caption taken from an entry.
constexpr platform::UINT kFirstEntry = 500;
constexpr platform::UINT kLastEntry = 599;
constexpr int kMaxEntryText = 256;

QColor colour(platform::COLORREF c) { return platform::ColorFromColorRef(c); }
}  // namespace

bool SetButtonBitmap(QAbstractButton* button, platform::UINT bitmap, int index) {
  if (button == nullptr) return false;
  const QPixmap strip = platform::LoadBitmap(bitmap);
  platform::ImageList images;
  // The strip is cut into images as wide as it is high, so a 64 by 16 strip holds indices 0 to 3;
  // a failed load, a failed list or a missing index returns false and leaves the button unchanged.
  if (strip.isNull() || !images.Create(strip, strip.height(), CLIENT_TRANSPARENT) || images.Image(index).isNull()) {
    return false;
  }
  button->setIcon(images.Icon(index));
  button->setIconSize(images.ImageSize());
  // The caption is cleared so only the icon shows.
  button->setText(QString());
  return true;
}

CImageButton::CImageButton()
    : m_crFace(platform::GetSysColor(platform::COLOR_BTNFACE)),
      m_crActive(platform::GetSysColor(platform::COLOR_BTNTEXT)),
      m_crInactive(platform::GetSysColor(platform::COLOR_GRAYTEXT)),
      m_crHighlight(platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT)),
      m_crHighlightText(platform::GetSysColor(platform::COLOR_HIGHLIGHTTEXT)) {
  // Colours are read once here, so later system colour changes reach only the frame, which
  // paintEvent reads on each paint.
  setFocusPolicy(Qt::StrongFocus);
}

CImageButton::~CImageButton() = default;

void CImageButton::SetButton(platform::UINT id, QWidget* parent, platform::UINT image, platform::WORD layout,
                             platform::DWORD style, int size) {
  // The default font is made only once, and not at all when SetFont ran first.
  if (!m_bResources) {
    m_font = platform::MakeSystemFont(u"MS Sans Serif", 12);
    m_bResources = true;
  }
  m_nId = id;
  m_wLayout = layout;
  m_dwFrameStyle = style;
  m_nFixedSize = size;
  setObjectName(QStringLiteral("c%1").arg(id));
  // The template's control of this id gives the place and, when the button
  // has none, the caption.
  platform::DlgItemFace face;
  // AdoptDlgItem puts this button where the template's control of the same id was; without a
  // parent or such a control, the button is only parented.
  if (!parent || !platform::AdoptDlgItem(parent, static_cast<int>(id), this, &face)) {
    setParent(parent);
  } else if (m_strCaption.empty()) {
    m_strCaption = face.text.toStdU16String();
  }
  // The image: an icon of the shared list when there is one, else a bitmap.
  m_nIcon = m_pImageList ? static_cast<int>(image) : -1;
  m_bitmap = !m_pImageList && image != 0 ? platform::LoadBitmap(image) : QPixmap();
  ApplyButton();
}

void CImageButton::ApplyButton() {
  if (m_pImageList && m_nIcon >= 0) {
    m_nImageWidth = m_pImageList->ImageSize().width();
    m_nImageHeight = m_pImageList->ImageSize().height();
  } else if (!m_bitmap.isNull()) {
    m_nImageWidth = m_bitmap.width();
    m_nImageHeight = m_bitmap.height();
  } else {
    m_nImageWidth = m_nImageHeight = 0;
  }
  // Frame styles 4 and 5 with the image above or below the caption reserve a width of 32, whatever
  // the image's own width.
  if ((m_dwFrameStyle == 4 || m_dwFrameStyle == 5) && (m_wLayout == IMAGE_BUTTON_TOP || m_wLayout == IMAGE_BUTTON_BOTTOM)) {
    m_nImageWidth = 32;
  }
  // Built once: the menu resource shares the button's id, only its first popup is read, and only
  // that popup's command items become entries, in order.
  if (m_dwFrameStyle == IMAGE_BUTTON_MENU && !m_pMenu) {
    m_pMenu = new QMenu(this);
    if (auto items = platform::LoadMenuDescription(m_nId)) {
      for (const platform::MenuItem& item : *items) {
        if (item.kind != platform::MenuItem::Kind::Popup) continue;
        for (const platform::MenuItem& entry : item.items) {
          if (entry.kind == platform::MenuItem::Kind::Command) {
            AddMenuEntry(platform::Utf8ToUtf16(entry.text), 0, entry.checked);
          }
        }
        break;
      }
    }
    // Each action's data is its command id, which becomes the selection before OnMenuCommand runs.
    QObject::connect(m_pMenu, &QMenu::triggered, this, [this](QAction* action) {
      m_nSelected = action->data().toUInt();
      OnMenuCommand(m_nSelected);
    });
  }
  updateGeometry();
  update();
  show();
}

void CImageButton::SetIcon(int index) {
  m_nIcon = index;
  // Re-running ApplyButton recomputes the image size for the new icon; an existing menu is not
  // rebuilt.
  ApplyButton();
}

void CImageButton::SetCaption(const std::u16string& caption) {
  m_strCaption = caption;
  // Also sets the QAbstractButton text, though paintEvent draws m_strCaption itself.
  setText(QString::fromStdU16String(caption));
  updateGeometry();
  update();
}

void CImageButton::SetFont(const QFont& font) {
  m_font = font;
  m_bResources = true;
  updateGeometry();
  update();
}

void CImageButton::AddMenuEntry(const std::u16string& text, platform::UINT, bool bSelect) {
  if (!m_pMenu) return;
  // The counter advances even for dropped entries, and the second argument is unused. bSelect only
  // records the selection: the action is checked and the caption set when OnMenuCommand next runs.
  const platform::UINT command = kFirstEntry + static_cast<platform::UINT>(m_nEntries++);
  if (command > kLastEntry) return;
  QAction* action = m_pMenu->addAction(QString::fromStdU16String(text));
  action->setData(command);
  action->setCheckable(true);
  action->setObjectName(QStringLiteral("c%1").arg(command));
  if (bSelect) m_nSelected = command;
}

void CImageButton::OnMenuCommand(platform::UINT command) {
  // Commands outside 500 to 599 are ignored entirely, including the handler call.
  if (command < kFirstEntry || command > kLastEntry) return;
  if (m_pMenu && m_nSelected != 0) {
    for (QAction* action : m_pMenu->actions()) {
      // Checks only the selected entry, clears the rest, and takes the caption from its text cut
      // to 256 characters; with no selection yet, the caption stays.
      const bool selected = action->data().toUInt() == m_nSelected;
      action->setChecked(selected);
      if (selected && !action->text().isEmpty()) {
        SetCaption(action->text().left(kMaxEntryText).toStdU16String());
      }
    }
  }
  // The parent's message 0x553 (WM_IMAGE_BUTTON_CHOICE): the button's id and the command.
  if (m_choiceHandler) m_choiceHandler(m_nId, command);
  update();
}

void CImageButton::mousePressEvent(QMouseEvent* event) {
  if (m_pMenu && event->button() == Qt::LeftButton) {
    // A button with a menu opens it under itself.
    setDown(true);
    // popup returns at once, so the pressed look is dropped straight afterwards and the click
    // never reaches QAbstractButton.
    m_pMenu->popup(mapToGlobal(QPoint(0, height())));
    setDown(false);
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

QSize CImageButton::imageSize() const { return QSize(m_nImageWidth, m_nImageHeight); }

QSize CImageButton::captionSize() const {
  const QFontMetrics metrics(m_font);
  return metrics.size(Qt::TextSingleLine, QString::fromStdU16String(m_strCaption));
}

QSize CImageButton::sizeHint() const {
  if (m_nFixedSize > 0) return QSize(m_nFixedSize, m_nFixedSize);
  const QSize image = imageSize();
  const QSize caption = captionSize();
  // For example, a 16 by 16 image and a 40 by 13 caption give 72 by 24; an m_nFixedSize above 0
  // overrides both.
  return QSize(image.width() + caption.width() + 16, std::max(image.height(), caption.height()) + 8);
}

QRect CImageButton::ImageRect() const {
  const QRect r = rect();
  const QSize s = imageSize();
  // An empty rectangle is skipped by paintEvent; for the left layout, its right() of -1 puts the
  // caption at x 6.
  if (s.isEmpty()) return {};
  // For example, a 24-pixel-high button and a 16-pixel image give a centreY of top plus 4.
  const int centreX = r.left() + (r.width() - s.width()) / 2;
  const int centreY = r.top() + (r.height() - s.height()) / 2;
  switch (m_wLayout) {
    case IMAGE_BUTTON_LEFT: return QRect(r.left() + 2, centreY, s.width(), s.height());
    case IMAGE_BUTTON_RIGHT: return QRect(r.right() - s.width() - 4, centreY, s.width(), s.height());
    case IMAGE_BUTTON_TOP: return QRect(centreX, r.top() + 2, s.width(), s.height());
    case IMAGE_BUTTON_BOTTOM: return QRect(centreX, r.bottom() - 2 - s.height(), s.width(), s.height());
    case IMAGE_BUTTON_CENTRE: return QRect(centreX, centreY, s.width(), s.height());
    case IMAGE_BUTTON_CORNER: return QRect(r.topLeft(), s);
    case IMAGE_BUTTON_TEXT_LEFT: return QRect(r.left() + 4, centreY, s.width(), s.height());
    default: return {};
  }
}

QRect CImageButton::CaptionRect() const {
  QRect area = rect();
  // Frame styles 1 and 2 inset the caption area by one and two pixels on each side.
  if (m_dwFrameStyle == 1) area.adjust(1, 1, -1, -1);
  if (m_dwFrameStyle == 2) area.adjust(2, 2, -2, -2);
  const QSize c = captionSize();
  const QRect image = ImageRect();
  const int middle = area.top() + (area.height() - c.height()) / 2;
  const int centre = area.left() + (area.width() - c.width()) / 2;
  switch (m_wLayout) {
    case IMAGE_BUTTON_LEFT: return QRect(image.right() + 1 + 6, middle, c.width(), c.height());
    case IMAGE_BUTTON_RIGHT: return QRect(area.left() + 4, middle, c.width(), c.height());
    case IMAGE_BUTTON_TOP:
      // Placed at the image height plus 6 below the area's top, computed apart from the rectangle
      // ImageRect returns.
      return QRect(centre, area.top() + imageSize().height() + 6, c.width(), c.height());
    case IMAGE_BUTTON_BOTTOM: return QRect(centre, area.top() + 4, c.width(), c.height());
    case IMAGE_BUTTON_CENTRE:
    // Centred and corner layouts draw no caption.
    case IMAGE_BUTTON_CORNER: return {};
    case IMAGE_BUTTON_TEXT_LEFT: return QRect(area.left() + 4, middle, c.width(), c.height());
    default: return QRect(centre, middle, c.width(), c.height());
  }
}

void CImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  painter.fillRect(r, colour(m_crFace));
  // The frame: lighter top and left, darker bottom and right; reversed while
  // pressed.
  const bool pressed = isDown();
  const QColor light = colour(platform::GetSysColor(platform::COLOR_BTNHIGHLIGHT));
  const QColor dark = colour(platform::GetSysColor(platform::COLOR_BTNSHADOW));
  painter.setPen(pressed ? dark : light);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(pressed ? light : dark);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
  // Dotted focus frame just inside the 3D edge.
  if (hasFocus()) {
    QPen dotted(colour(m_crActive));
    dotted.setStyle(Qt::DotLine);
    painter.setPen(dotted);
    painter.drawRect(r.adjusted(2, 2, -3, -3));
  }
  const QRect image = ImageRect();
  if (!image.isEmpty()) {
    if (m_pImageList && m_nIcon >= 0) {
      m_pImageList->Draw(painter, m_nIcon, image.topLeft());
    } else if (!m_bitmap.isNull()) {
      // The bitmap's key colour shows the face.
      platform::ImageList once;
      // A one-image list is built from the whole bitmap on every paint so the CLIENT_TRANSPARENT
      // colour is masked.
      if (once.Create(m_bitmap, m_bitmap.width(), CLIENT_TRANSPARENT)) once.Draw(painter, 0, image.topLeft());
    }
  }
  const QRect caption = CaptionRect();
  if (!caption.isEmpty() && !m_strCaption.empty()) {
    painter.setFont(m_font);
    const QString text = QString::fromStdU16String(m_strCaption);
    // Disabled captions are drawn twice, first in the highlight colour one pixel down and right
    // and then in the inactive colour on top, giving an embossed look.
    if (!isEnabled()) {
      painter.setPen(colour(m_crHighlight));
      painter.drawText(caption.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text);
      platform::COLORREF inactive = m_crInactive;
      // When grey text equals the face colour, 0x202020 is subtracted from the low 24 bits so the
      // text stays visible; for example, 0xC0C0C0 becomes 0xA0A0A0.
      if (inactive == m_crFace) inactive = (inactive & 0xFFFFFF) - 0x202020;
      painter.setPen(colour(inactive));
    } else {
      painter.setPen(colour(m_crActive));
    }
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  if (m_bDropDownMark) {
    // Three shortening lines, after the caption or near the right edge.
    const int x = !caption.isEmpty() && !m_strCaption.empty() ? caption.right() + 5 : r.right() - 10;
    const int y = r.center().y() - 1;
    painter.setPen(colour(m_crActive));
    // Lines of 5, 3 and 1 pixels on successive rows form a small downward triangle.
    for (int i = 0; i < 3; ++i) painter.drawLine(x + i, y + i, x + 4 - i, y + i);
  }
}

void CImageButton::changeEvent(QEvent* event) {
  // The disabled caption is drawn differently, so an enable change needs a repaint.
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

bool CClickLabel::Attach(QLabel* label, platform::UINT id, Command command) {
  if (!label) return false;
  m_label = label;
  m_nId = id;
  m_command = std::move(command);
  // Parented to the label, so it is deleted along with it.
  setParent(label);
  label->installEventFilter(this);
  return true;
}

bool CClickLabel::eventFilter(QObject* watched, QEvent* event) {
  // Only the attached label's events are examined; all others pass on untouched.
  if (watched != m_label) return false;
  // Presses on the label are eaten. A release fires the command only after a press on the label,
  // and Qt delivers that release to the label even when the pointer has moved off it.
  if (event->type() == QEvent::MouseButtonPress) {
    m_bPressed = 1;
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    if (m_bPressed && m_command) m_command(m_nId);
    m_bPressed = 0;
    return true;
  }
  return false;
}
