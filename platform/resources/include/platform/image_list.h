#pragma once
// Image lists: equal-sized images cut from one bitmap strip, as the
// originals make them from a bitmap resource with a transparent colour
// (tool-bar buttons, list and tree icons).

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/export.h"
#include "platform/resources.h"
#include "platform/wintypes.h"

namespace platform {

class PLATFORM_API ImageList {
 public:
  // Cuts the strip into images `width` pixels wide, left to right; the
  // strip's height is the images' height and a last piece narrower than
  // `width` is left out. Pixels of the transparent colour (0xRRGGBB) become
  // transparent. False, and the list unchanged, when the strip is null, the
  // width is below 1 or the strip is narrower than one image.
  bool Create(const QPixmap& strip, int width, std::optional<uint32_t> transparent);
  // The same with the strip of a bitmap resource (the calling module's
  // current resource module, else its own); false when the bitmap is missing.
  // Inline, so that the lookup is made for the module whose code asks.
  bool Create(UINT bitmapId, int width, std::optional<uint32_t> transparent) {
    const QPixmap strip = LoadBitmap(bitmapId);
    return !strip.isNull() && Create(strip, width, transparent);
  }

  int Count() const { return static_cast<int>(m_images.size()); }
  QSize ImageSize() const { return m_size; }
  // The image at the index; null when there is none.
  QPixmap Image(int index) const;
  QIcon Icon(int index) const;
  // Draws the image with its top left at `at`; nothing for a missing index.
  void Draw(QPainter& painter, int index, QPoint at) const;

 private:
  std::vector<QPixmap> m_images;
  QSize m_size;
};

}  // namespace platform
