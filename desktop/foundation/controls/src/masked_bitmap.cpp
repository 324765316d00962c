/*
 * Draws a bitmap with one colour made transparent, or as a flat grey silhouette when disabled, by
 * rewriting a 32-bit copy pixel by pixel before drawing it. The pixmap overload converts to an
 * image and forwards.
 */
#include "deskfoundation/masked_bitmap.h"

#include <QPainter>

platform::BOOL DrawMaskedBitmap(QPainter* dc, const QImage& bitmap, int x, int y, COLORREF mask,
                                platform::BOOL enabled) {
  // A null painter or an empty bitmap draws nothing and still reports success.
  if (!dc || bitmap.isNull()) return platform::TRUE;
  QImage picture = bitmap.convertToFormat(QImage::Format_ARGB32);
  // Pixels are compared on RGB alone, so the bitmap's own alpha never affects the match.
  const QRgb maskRgb = ColorFromRef(mask).rgb() & 0x00FFFFFFu;
  const QRgb shadow = ColorFromRef(GetSysColor(COLOR_BTNSHADOW)).rgb();
  // The painter's background colour, made opaque, replaces masked and white pixels in the disabled
  // look.
  const QRgb background = dc->background().color().rgb() | 0xFF000000u;
  for (int row = 0; row < picture.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
    for (int column = 0; column < picture.width(); ++column) {
      const QRgb colour = line[column] & 0x00FFFFFFu;
      if (enabled) {
        // The mask keeps the target where the bitmap has the mask colour.
        if (colour == maskRgb) line[column] = 0;
      } else {
        // Disabled: mask and pure white pixels become the background and every other pixel the
        // button shadow colour.
        line[column] = colour == maskRgb || colour == 0x00FFFFFFu ? background : shadow;
      }
    }
  }
  dc->drawImage(x, y, picture);
  if (!enabled) dc->setPen(ColorFromRef(GetSysColor(COLOR_BTNSHADOW)));
  return platform::TRUE;
}

platform::BOOL DrawMaskedBitmap(QPainter* dc, const QPixmap& bitmap, int x, int y, COLORREF mask,
                                platform::BOOL enabled) {
  return DrawMaskedBitmap(dc, bitmap.toImage(), x, y, mask, enabled);
}
