#include "pdaclient/calendar_paint.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <vector>

void DrawWinRect(QPainter& painter, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  // A 1-pixel outline on the edge pixels, the brush inside it.
  painter.drawRect(left, top, right - left - 1, bottom - top - 1);
}

namespace {

struct Line {
  int start;
  int length;
};

// A line feed in the text breaks the line.
QString withBreaks(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  return out;
}

// The text (line feeds already turned into line separators) broken into
// lines of the width.
std::vector<Line> wrap(const QFont& font, int width, const QString& text) {
  std::vector<Line> lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.push_back({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  return lines;
}

}  // namespace

int FittedTextHeight(const QFont& font, int width, const QString& text) {
  if (width <= 0 || text.isEmpty()) return 0;
  return static_cast<int>(wrap(font, width, withBreaks(text)).size()) * QFontMetrics(font).height();
}

void DrawFittedText(QPainter& painter, const QRect& rect, const QString& shown, Qt::Alignment alignment) {
  if (rect.width() <= 0 || rect.height() <= 0 || shown.isEmpty()) return;
  const QString text = withBreaks(shown);
  const QFontMetrics metrics(painter.font());
  const int lineHeight = metrics.height();
  const int room = rect.height() / lineHeight;
  if (room <= 0) return;
  const std::vector<Line> lines = wrap(painter.font(), rect.width(), text);
  const Qt::Alignment horizontal = (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  int y = rect.top();
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < room; ++i) {
    QString piece = text.mid(lines[i].start, lines[i].length).trimmed();
    if (static_cast<int>(i) == room - 1 && i + 1 < lines.size()) {
      // The last line there is room for carries the rest, cut short.
      piece = metrics.elidedText(text.mid(lines[i].start).simplified(), Qt::ElideRight, rect.width());
    }
    painter.drawText(QRect(rect.left(), y, rect.width(), lineHeight), static_cast<int>(horizontal), piece);
    y += lineHeight;
  }
  painter.restore();
}
