/*
 * Builds Qt fonts from a face name, a height and flag arguments, and measures the box a string
 * needs under a given alignment and wrapping. Both helpers work on Qt objects only: the font is
 * written through the caller's pointer, and measuring uses font metrics without drawing anything.
 */
#include "deskfoundation/gdi_helpers.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

void CreateSimpleFont(QFont* font, const std::string& faceName, int height, int bold, int italic, int strikeOut,
                      int underline) {
  // A null target is ignored and nothing is built.
  if (!font) return;
  QFont made(QString::fromStdString(faceName));
  made.setStyleHint(QFont::SansSerif);
  // A character height, not a cell height: the pixel size of a Qt font is
  // its em height.
  if (height != 0) made.setPixelSize(std::abs(height));
  made.setWeight(bold ? QFont::Bold : QFont::Normal);
  // Only the low byte of each flag counts, so 0x100 reads as off while 1 or 0xFF reads as on;
  // bold, by contrast, is on for any nonzero value.
  made.setItalic((italic & 0xFF) != 0);
  made.setStrikeOut((strikeOut & 0xFF) != 0);
  made.setUnderline((underline & 0xFF) != 0);
  *font = made;
}

QRect MeasureText(QPainter* dc, const QRect& rect, const std::string& text, platform::BOOL wordBreak,
                  platform::UINT extraFlags, const QFont* font) {
  // An explicit font wins, then the painter's current font, then a default QFont when both are
  // null.
  const QFont used = font ? *font : (dc ? dc->font() : QFont());
  const QFontMetrics metrics(used);
  int flags = Qt::AlignTop;
  if (extraFlags & DT_CENTER_FORMAT)
    flags |= Qt::AlignHCenter;
  else if (extraFlags & DT_RIGHT_FORMAT)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  flags |= wordBreak ? Qt::TextWordWrap : Qt::TextSingleLine;
  // Without word breaks the layout box is 2^20 pixels wide, so a single line is never cut short;
  // with them the rect's width is the wrap width, kept at least 1 for an empty or inverted rect.
  const int width = wordBreak ? std::max(1, rect.width()) : 1 << 20;
  const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), flags, QString::fromStdString(text));
  // Only the size is measured; the result keeps the caller's top-left, so a rect at (10,20) and
  // text needing 80x16 gives (10,20,80,16).
  return QRect(rect.topLeft(), needed.size());
}
