/*
 * Paints a bar filled with a horizontal two-colour gradient and a bold single-line caption, inset
 * 10 pixels from the left and vertically centred. The caption comes either from a dialog item the
 * widget takes over or from SetWindowText, which repaints only when the text really changes.
 * Colours are kept as COLORREF values and converted at each paint.
 */
#include "deskfoundation/gradient_wnd.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include "platform/dialog_item.h"

CGradientWnd::CGradientWnd(QWidget* parent) : QWidget(parent) {}

platform::BOOL CGradientWnd::SubclassDlgItem(platform::UINT id, QWidget* dialog) {
  platform::DlgItemFace face;
  if (!platform::AdoptDlgItem(dialog, static_cast<int>(id), this, &face)) return platform::FALSE;
  // A caption already set keeps priority over the dialog item's text.
  if (m_text.empty()) m_text = face.text.toStdString();
  return platform::TRUE;
}

void CGradientWnd::SetWindowText(const std::string& text) {
  if (text == m_text) return;
  m_text = text;
  update();
}

void CGradientWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  const QRect client = rect();
  // Qt's linear gradient is the system's gradient fill: start colour at the
  // left edge, end colour at the right.
  QLinearGradient gradient(client.left(), 0, client.right() + 1, 0);
  gradient.setColorAt(0, ColorFromRef(m_clrGradientStart));
  gradient.setColorAt(1, ColorFromRef(m_clrGradientEnd));
  dc.fillRect(client, gradient);

  // The caption uses the default GUI font made bold, not the widget's own font.
  QFont font = GetDefaultGuiFont();
  font.setWeight(QFont::Bold);
  dc.setFont(font);
  dc.setPen(ColorFromRef(m_clrText));
  const QRect textRect = client.adjusted(10, 0, 0, 0);
  // Text too long for the width left after the 10-pixel inset is shortened with a trailing
  // ellipsis instead of being clipped.
  const QString text = QFontMetrics(font).elidedText(QString::fromStdString(m_text), Qt::ElideRight, textRect.width());
  dc.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}
