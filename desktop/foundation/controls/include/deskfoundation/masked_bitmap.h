#pragma once
// Drawing a bitmap with one colour treated as transparent (the icons of the
// task panel, the menu button and several panels), or as a flat silhouette
// in the button-shadow colour for a disabled look.

#include <QImage>
#include <QPixmap>

#include "deskfoundation/control_support.h"

class QPainter;

// Draws the whole bitmap with its top-left corner at x, y (logical units of
// the painter). Enabled: pixels of the mask colour leave the target as it
// was, every other pixel is drawn. Disabled: pixels of the mask colour or
// white come out in the painter's background colour, all others in the
// button-shadow colour (nothing is transparent), and the painter's pen is
// left in the shadow colour. Returns TRUE. Callers pass green,
// RGB(0, 255, 0), as the mask colour.
platform::BOOL DrawMaskedBitmap(QPainter* dc, const QImage& bitmap, int x, int y, COLORREF mask,
                                platform::BOOL enabled);
platform::BOOL DrawMaskedBitmap(QPainter* dc, const QPixmap& bitmap, int x, int y, COLORREF mask,
                                platform::BOOL enabled);
