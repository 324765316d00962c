/*
 * Cuts a horizontal strip picture into images of equal width and hands them out by index. Create
 * replaces the images and their size only when it succeeds; Image, Icon and Draw give a null
 * picture or draw nothing for an index out of range.
 */
#include "platform/image_list.h"

#include <QImage>

#include "platform/error.h"
#include "platform/resources.h"

namespace platform {

bool ImageList::Create(const QPixmap& strip, int width, std::optional<uint32_t> transparent) {
  if (strip.isNull() || width < 1 || strip.width() < width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  QImage image = strip.toImage().convertToFormat(QImage::Format_ARGB32);
  if (transparent) {
    // Only the RGB bits are compared, so a pixel of the key colour turns fully transparent
    // whatever its alpha.
    const QRgb key = *transparent & 0xFFFFFFu;
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if ((line[x] & 0xFFFFFFu) == key) line[x] = 0;
      }
    }
  }
  std::vector<QPixmap> images;
  // Columns left over at the right are dropped: a 50-pixel strip with width 16 gives 3 images and
  // leaves 2 columns unused.
  for (int x = 0; x + width <= image.width(); x += width) {
    images.push_back(QPixmap::fromImage(image.copy(x, 0, width, image.height())));
  }
  m_images = std::move(images);
  m_size = QSize(width, image.height());
  return true;
}

QPixmap ImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return {};
  return m_images[static_cast<size_t>(index)];
}

QIcon ImageList::Icon(int index) const {
  const QPixmap image = Image(index);
  return image.isNull() ? QIcon() : QIcon(image);
}

void ImageList::Draw(QPainter& painter, int index, QPoint at) const {
  if (index < 0 || index >= Count()) return;
  painter.drawPixmap(at, m_images[static_cast<size_t>(index)]);
}

}  // namespace platform
