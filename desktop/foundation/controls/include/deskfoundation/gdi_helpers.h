#pragma once
// Fonts and text measurement for the desktop's own drawing (labels, task
// panel, date picker). Widgets draw with Qt, so a font object is a QFont and a
// device context a QPainter.

#include <QFont>
#include <QRect>
#include <string>

#include "platform/wintypes.h"

class QPainter;

// DrawText format flags the measuring callers pass as extra flags.
constexpr platform::UINT DT_LEFT_FORMAT = 0x0000;
constexpr platform::UINT DT_CENTER_FORMAT = 0x0001;
constexpr platform::UINT DT_RIGHT_FORMAT = 0x0002;

// Makes `font` a font of the face with a character height of `height` pixels,
// weight 700 when bold else 400, and the italic, strike-out and underline
// flags (each taken from its low byte), of the Swiss (sans-serif) family.
// Nothing happens without a font object.
void CreateSimpleFont(QFont* font, const std::string& faceName, int height, int bold, int italic, int strikeOut,
                      int underline);

// The rectangle the text needs when drawn from the rectangle's top left:
// word-wrapped within the rectangle's width when wordBreak is set, else on
// one line; "&" is taken literally. The font is used when given, else the
// painter's (or the default font without a painter).
QRect MeasureText(QPainter* dc, const QRect& rect, const std::string& text, platform::BOOL wordBreak,
                  platform::UINT extraFlags, const QFont* font);
