/*
 * Implements a progress bar that can print text or a percentage over its fill, with the text's
 * colours swapped where the fill crosses it. All state changes go through WindowProc, which takes
 * progress-bar style messages; the public setters only pack arguments into those messages, so both
 * paths behave alike. setPos caches the fill width in pixels and repaints at once only when it
 * changes, while colour, text and visibility changes schedule a normal update. paintEvent draws
 * fill, background and text off-screen from the current range and position.
 */
#include "deskfoundation/text_progress_ctrl.h"

#include <QPainter>
#include <QProgressBar>

#include <algorithm>
#include <cstring>

#include "deskfoundation/offscreen_dc.h"
#include "platform/dialog_item.h"

namespace {

// Sign-extends through LPARAM so a negative int survives the trip through WPARAM and the cast back
// to int; e.g. -5 comes back as -5.
platform::WPARAM wp(int value) { return static_cast<platform::WPARAM>(static_cast<platform::LPARAM>(value)); }

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
  // The whole control is painted off-screen; nothing is erased first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

platform::BOOL CTextProgressCtrl::SubclassDlgItem(platform::UINT id, QWidget* dialog) {
  if (!dialog) return platform::FALSE;
  // The orientation comes from the dialog's QProgressBar named "c" plus the id, read before
  // adoption; no such bar means horizontal, and m_bVertical changes only if adoption succeeds.
  const auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("c%1").arg(id));
  const bool vertical = bar && bar->orientation() == Qt::Vertical;
  if (!platform::AdoptDlgItem(dialog, static_cast<int>(id), this)) return platform::FALSE;
  m_bVertical = vertical;
  return platform::TRUE;
}

platform::LRESULT CTextProgressCtrl::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                                platform::LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE:
      // Low word is the minimum and high word the maximum, each sign-extended through short; e.g.
      // SetRange(-10, 50) packs 0x0032FFF6 and unpacks to -10 and 50.
      m_nMin = static_cast<short>(lParam & 0xFFFF);
      m_nMax = static_cast<short>((lParam >> 16) & 0xFFFF);
      return 0;
    case PBM_SETRANGE32:
      m_nMin = static_cast<int>(wParam);
      m_nMax = static_cast<int>(lParam);
      return 0;
    case PBM_GETRANGE:
      // The structure is filled only when lParam is non-null; the return value is the minimum when
      // wParam is nonzero, else the maximum.
      if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
        range->iLow = m_nMin;
        range->iHigh = m_nMax;
      }
      return wParam ? m_nMin : m_nMax;
    // Position messages return the previous position through setPos; DELTAPOS adds wParam and
    // STEPIT adds the step size, whose old value SETSTEP returns.
    case PBM_SETPOS: return setPos(static_cast<int>(wParam));
    case PBM_GETPOS: return m_nPos;
    case PBM_DELTAPOS: return setPos(m_nPos + static_cast<int>(wParam));
    case PBM_SETSTEP: {
      const int previous = m_nStepSize;
      m_nStepSize = static_cast<int>(wParam);
      return previous;
    }
    case PBM_STEPIT: return setPos(m_nPos + m_nStepSize);
    case PBM_SETBARCOLOR:
    case CCM_SETBKCOLOR:
    case WM_PROGRESS_SETTEXTCOLOR: {
      // The three colour messages share one path: the message picks the field, which is replaced
      // and repainted, and its old value is returned.
      COLORREF& field = message == PBM_SETBARCOLOR ? m_clrBar : (message == CCM_SETBKCOLOR ? m_clrBk : m_clrText);
      const COLORREF previous = field;
      field = static_cast<COLORREF>(lParam);
      update();
      return static_cast<platform::LRESULT>(previous);
    }
    case WM_PROGRESS_SHOWTEXT: {
      const platform::BOOL show = static_cast<platform::BOOL>(wParam);
      // Repaints only when the flag actually changes.
      if (show != m_bShowText) {
        m_bShowText = show;
        update();
      }
      return 0;
    }
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // A null pointer sets empty text; the message always returns TRUE.
      const std::string newText = text ? text : "";
      if (newText != m_strText) {
        m_strText = newText;
        update();
      }
      return platform::TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      // At most wParam characters are copied and the count copied is returned; a null buffer
      // copies nothing and returns 0.
      const size_t count = std::min<size_t>(wParam, m_strText.size());
      if (buffer && count) std::memcpy(buffer, m_strText.data(), count);
      return static_cast<platform::LRESULT>(buffer ? count : 0);
    }
    // Unknown messages are ignored and return 0.
    default: return 0;
  }
}

int CTextProgressCtrl::setPos(int position) {
  const int previous = m_nPos;
  m_nPos = position;
  const int width = rect().width();
  // Fill width comes from the control's width; e.g. range 0 to 100, width 200 and position 37 give
  // 74. An empty range gives 0.
  const int barWidth = m_nMax != m_nMin
                           ? static_cast<int>(static_cast<double>(position - m_nMin) / (m_nMax - m_nMin) * width)
                           : 0;
  // Repainting only when the pixel width changes keeps sub-pixel steps from redrawing.
  if (barWidth != m_nBarWidth) {
    m_nBarWidth = barWidth;
    RedrawNow(this);
  }
  return previous;
}

void CTextProgressCtrl::SetRange(short lower, short upper) {
  WindowProc(PBM_SETRANGE, 0, static_cast<platform::LPARAM>((static_cast<uint16_t>(upper) << 16) | static_cast<uint16_t>(lower)));
}
void CTextProgressCtrl::SetRange32(int lower, int upper) { WindowProc(PBM_SETRANGE32, wp(lower), upper); }
void CTextProgressCtrl::GetRange(int& lower, int& upper) {
  PBRANGE range;
  // wParam 1 only chooses the return value, which is ignored; both bounds come from the structure.
  WindowProc(PBM_GETRANGE, 1, reinterpret_cast<platform::LPARAM>(&range));
  lower = range.iLow;
  upper = range.iHigh;
}
int CTextProgressCtrl::SetPos(int position) { return static_cast<int>(WindowProc(PBM_SETPOS, wp(position), 0)); }
int CTextProgressCtrl::GetPos() { return static_cast<int>(WindowProc(PBM_GETPOS, 0, 0)); }
int CTextProgressCtrl::OffsetPos(int delta) { return static_cast<int>(WindowProc(PBM_DELTAPOS, wp(delta), 0)); }
int CTextProgressCtrl::SetStep(int step) { return static_cast<int>(WindowProc(PBM_SETSTEP, wp(step), 0)); }
int CTextProgressCtrl::StepIt() { return static_cast<int>(WindowProc(PBM_STEPIT, 0, 0)); }
COLORREF CTextProgressCtrl::SetBarColor(COLORREF color) {
  return static_cast<COLORREF>(WindowProc(PBM_SETBARCOLOR, 0, static_cast<platform::LPARAM>(color)));
}
COLORREF CTextProgressCtrl::SetBkColor(COLORREF color) {
  return static_cast<COLORREF>(WindowProc(CCM_SETBKCOLOR, 0, static_cast<platform::LPARAM>(color)));
}
COLORREF CTextProgressCtrl::SetTextColor(COLORREF color) {
  return static_cast<COLORREF>(WindowProc(WM_PROGRESS_SETTEXTCOLOR, 0, static_cast<platform::LPARAM>(color)));
}
void CTextProgressCtrl::SetShowText(platform::BOOL show) {
  WindowProc(WM_PROGRESS_SHOWTEXT, static_cast<platform::WPARAM>(show), 0);
}
void CTextProgressCtrl::SetWindowText(const std::string& text) {
  WindowProc(WM_SETTEXT, 0, reinterpret_cast<platform::LPARAM>(text.c_str()));
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // -1 marks the cached width stale, so the next setPos with a non-negative fill width repaints at
  // the new size.
  m_nBarWidth = -1;
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
  // An empty range draws nothing; the paint still completes.
  if (m_nMin >= m_nMax) return;
  QPainter target(this);
  // fraction is not clamped: positions outside the range give values below 0 or above 1.
  const double fraction = static_cast<double>(m_nPos - m_nMin) / (m_nMax - m_nMin);
  // CLR_DEFAULT picks the system highlight for the fill and the system window colour for the
  // background.
  const COLORREF bar = m_clrBar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : m_clrBar;
  const COLORREF back = m_clrBk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : m_clrBk;
  COffscreenDC dc(&target);
  if (parentWidget()) dc->setFont(parentWidget()->font());

  // The filled part: the bottom of a vertical bar, the left of a horizontal
  // one; a position outside the range is not clamped.
  const QRect client = rect();
  QRect filled;
  QRect empty;
  if (m_bVertical) {
    // A vertical fill grows upward from the bottom edge.
    const int height = static_cast<int>(fraction * client.height());
    filled = QRect(client.left(), client.bottom() + 1 - height, client.width(), height);
    empty = QRect(client.left(), client.top(), client.width(), client.height() - height);
  } else {
    const int width = static_cast<int>(fraction * client.width());
    filled = QRect(client.left(), client.top(), width, client.height());
    empty = QRect(client.left() + width, client.top(), client.width() - width, client.height());
  }
  // Intersecting with the client keeps both parts inside the control when the position lies
  // outside the range.
  filled = filled.intersected(client);
  empty = empty.intersected(client);
  dc->fillRect(filled, ColorFromRef(bar));
  dc->fillRect(empty, ColorFromRef(back));

  // Text appears only on horizontal bars with text enabled.
  if (!m_bShowText || m_bVertical) return;
  // Custom text wins; otherwise the percentage is truncated, e.g. range 0 to 200 at 75 shows 37%.
  const QString text = !m_strText.empty() ? QString::fromStdString(m_strText)
                                          : QStringLiteral("%1%").arg(static_cast<int>(fraction * 100));
  const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
  // The same centred text is drawn twice, clipped to the fill and to the background; with the
  // default text colour each part uses the other part's colour, so the label inverts where the
  // fill edge crosses it.
  struct Part {
    QRect clip;
    COLORREF colour;
  } parts[] = {{filled, m_clrText == CLR_DEFAULT ? back : m_clrText},
               {empty, m_clrText == CLR_DEFAULT ? bar : m_clrText}};
  for (const Part& part : parts) {
    if (part.clip.isEmpty()) continue;
    dc->save();
    dc->setClipRect(part.clip);
    dc->setPen(ColorFromRef(part.colour));
    dc->drawText(client, flags, text);
    dc->restore();
  }
}
