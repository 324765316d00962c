#include "deskfoundation/color_label.h"

#include <QPalette>

#include "platform/dialog_item.h"

namespace {

// A label that takes the place of a template control keeps the template's
// text and alignment.
platform::BOOL adoptLabel(QLabel* label, platform::UINT id, QWidget* dialog) {
  platform::DlgItemFace face;
  if (!platform::AdoptDlgItem(dialog, static_cast<int>(id), label, &face)) return platform::FALSE;
  label->setText(face.text);
  if (face.alignment) label->setAlignment(face.alignment);
  return platform::TRUE;
}

// What the system's colour request answers for a static: the text colour
// and the background filled in the brush's colour.
void setLabelColors(QLabel* label, COLORREF text, COLORREF back) {
  QPalette palette = label->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, ColorFromRef(text));
    palette.setColor(group, QPalette::Window, ColorFromRef(back));
  }
  label->setPalette(palette);
  label->setAutoFillBackground(true);
}

}  // namespace

CColorLabel::CColorLabel(int state, QWidget* parent) : QLabel(parent), m_nTextState(state), m_nBackState(state) {
  applyColors();
}

platform::BOOL CColorLabel::SubclassDlgItem(platform::UINT id, QWidget* dialog) { return adoptLabel(this, id, dialog); }

void CColorLabel::applyColors() {
  setLabelColors(this, m_nTextState ? m_clrTextOn : m_clrTextOff, m_nBackState ? m_clrBackOn : m_clrBackOff);
}

COLORREF CColorLabel::SetBackColor(COLORREF color) { return replaceColor(m_clrBackOn, color); }

COLORREF CColorLabel::SetTextColor(COLORREF color) { return replaceColor(m_clrTextOn, color); }

COLORREF CColorLabel::replaceColor(COLORREF& field, COLORREF color) {
  const COLORREF previous = field;
  field = color;
  applyColors();
  update();
  return previous;
}

platform::BOOL CColorLabel::SetFontPoints(int points, const std::string& faceName) {
  // Qt makes a font of any face (the nearest installed one); only a size
  // below one point cannot be made.
  if (points <= 0) return platform::FALSE;
  QFont made(QString::fromStdString(faceName));
  made.setStyleHint(QFont::SansSerif);
  made.setPointSize(points);
  setFont(made);
  return platform::TRUE;
}

platform::BOOL CColorLabel::SetLogFont(const LOGFONT& logFont) {
  setFont(FontFromLogFont(logFont));
  return platform::TRUE;
}

LOGFONT CColorLabel::GetLogFont() const { return LogFontFromFont(font()); }

platform::BOOL CColorLabel::SetBold(int bold) {
  LOGFONT logFont = GetLogFont();
  if (bold == 1) {
    logFont.lfWeight = FW_BOLD;
  } else if (bold == 0) {
    logFont.lfWeight = FW_NORMAL;
  }
  return SetLogFont(logFont);
}

CLabelCtrl::CLabelCtrl(QWidget* parent) : QLabel(parent) { applyColors(); }

platform::BOOL CLabelCtrl::SubclassDlgItem(platform::UINT id, QWidget* dialog) { return adoptLabel(this, id, dialog); }

void CLabelCtrl::applyColors() { setLabelColors(this, m_clrText, m_clrBack); }

void CLabelCtrl::SetTextColor(COLORREF color) {
  m_clrText = color;
  applyColors();
  RedrawNow(this);
}
