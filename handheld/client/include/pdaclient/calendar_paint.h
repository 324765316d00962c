#pragma once
// Drawing helpers the calendar controls share: rectangles given as the
// handheld draws them (left, top, right and bottom, the last two exclusive)
// and word-wrapped text that shows whole lines only.

#include <QPainter>
#include <QRect>
#include <QString>

// The rectangle from (left, top) to (right, bottom), both exclusive.
inline QRect WinRect(int left, int top, int right, int bottom) {
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Outlines the rectangle with the painter's pen and fills its inside with
// the painter's brush, as the handheld's Rectangle does.
void DrawWinRect(QPainter& painter, int left, int top, int right, int bottom);

// Draws the text word-wrapped into the rectangle (horizontally as
// `alignment` says, from the top; a line feed breaks the line), as many
// whole lines as fit; when the text
// needs more, the last line shown ends in an ellipsis. Nothing is drawn
// outside the rectangle.
void DrawFittedText(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment);

// The height word-wrapped text needs at a width.
int FittedTextHeight(const QFont& font, int width, const QString& text);
