/*
 * Keeps a list of equally sized pixmaps cut from bitmap strips, and draws them with an optional
 * background colour and an optional 50% highlight blend. Create must run first: it sets the image
 * size and empties the list, and Add refuses to work while the size is empty. Add returns the
 * index of its first new image, and GetImage and Draw check indices against the count.
 */
#include "deskfoundation/image_list.h"

#include <QPainter>

#include <optional>

#include "platform/image_list.h"

platform::BOOL CImageList::Create(int cx, int cy, platform::UINT flags, int initial, int grow) {
  (void)flags;
  (void)grow;
  // A non-positive size fails and leaves the previous size and images untouched.
  if (cx <= 0 || cy <= 0) return platform::FALSE;
  m_size = QSize(cx, cy);
  m_images.clear();
  m_images.reserve(static_cast<size_t>(std::max(0, initial)));
  return platform::TRUE;
}

int CImageList::Add(const QPixmap& bitmap, COLORREF mask) {
  if (m_size.isEmpty() || bitmap.isNull()) return -1;
  // The platform's image list cuts the strip and clears the mask colour.
  std::optional<uint32_t> transparent;
  // The mask colour is compared without alpha; CLR_NONE means no colour is cleared.
  if (mask != CLR_NONE) transparent = ColorFromRef(mask).rgb() & 0x00FFFFFFu;
  platform::ImageList cut;
  // The strip is cut into images one list width wide; a failed cut adds nothing and returns -1.
  if (!cut.Create(bitmap, m_size.width(), transparent)) return -1;
  const int first = GetImageCount();
  for (int i = 0; i < cut.Count(); ++i) {
    // Each image takes the list's size, whatever the strip's height.
    QImage image(m_size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    cut.Draw(painter, i, QPoint(0, 0));
    painter.end();
    m_images.push_back(QPixmap::fromImage(image));
  }
  // With 3 images present and a 4-image strip, the new images get indices 3 to 6 and 3 is
  // returned.
  return first;
}

QPixmap CImageList::GetImage(int index) const {
  if (index < 0 || index >= GetImageCount()) return {};
  return m_images[static_cast<size_t>(index)];
}

COLORREF CImageList::SetBkColor(COLORREF color) {
  const COLORREF previous = m_clrBk;
  m_clrBk = color;
  return previous;
}

platform::BOOL CImageList::Draw(QPainter* dc, int index, QPoint point, platform::UINT style) const {
  if (!dc || index < 0 || index >= GetImageCount()) return platform::FALSE;
  const QRect area(point, m_size);
  // The full cell is filled before the image, so its transparent pixels show the background.
  if (m_clrBk != CLR_NONE) dc->fillRect(area, ColorFromRef(m_clrBk));
  const QPixmap& image = m_images[static_cast<size_t>(index)];
  if (!(style & ILD_BLEND50)) {
    dc->drawPixmap(point, image);
    return platform::TRUE;
  }
  // Half the image, half the highlight colour, where the image is drawn.
  QImage blended = image.toImage();
  QPainter painter(&blended);
  // SourceAtop tints only where the image has alpha, so transparent pixels stay transparent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  QColor highlight = ColorFromRef(GetSysColor(COLOR_HIGHLIGHT));
  highlight.setAlpha(128);
  painter.fillRect(blended.rect(), highlight);
  painter.end();
  dc->drawImage(point, blended);
  return platform::TRUE;
}
