#pragma once
// Static texts with colours and fonts of their own.
//
// CColorLabel: on and off colours for text and background; the state given
// at construction chooses which are shown (the console's status panel and
// the agent's window use state 1, the on colours: black on white unless
// set). The font setters replace the label's font.
//
// CLabelCtrl: a text in the button-face colour with a text colour of its own.

#include <QLabel>

#include <string>

#include "deskfoundation/control_support.h"

class CColorLabel : public QLabel {
 public:
  explicit CColorLabel(int state = 1, QWidget* parent = nullptr);

  // Takes the place of the template control c<id> of the dialog, with its
  // text and alignment.
  platform::BOOL SubclassDlgItem(platform::UINT id, QWidget* dialog);

  // Each returns the previous on colour and repaints.
  COLORREF SetBackColor(COLORREF color);
  COLORREF SetTextColor(COLORREF color);
  // A font of the face and size in points; FALSE when it cannot be made.
  platform::BOOL SetFontPoints(int points, const std::string& faceName);
  platform::BOOL SetLogFont(const LOGFONT& logFont);
  LOGFONT GetLogFont() const;
  // 1 bold, 0 normal weight; any other value keeps the weight. Applied with
  // SetLogFont.
  platform::BOOL SetBold(int bold);

  void SetWindowText(const std::string& text) { setText(QString::fromStdString(text)); }
  std::string GetWindowText() const { return text().toStdString(); }

 private:
  void applyColors();
  COLORREF replaceColor(COLORREF& field, COLORREF color);

  int m_nTextState;
  int m_nBackState;
  COLORREF m_clrBackOn = RGB(255, 255, 255);
  COLORREF m_clrBackOff = RGB(0, 0, 0);
  COLORREF m_clrTextOn = RGB(0, 0, 0);
  COLORREF m_clrTextOff = RGB(255, 255, 255);
};

class CLabelCtrl : public QLabel {
 public:
  explicit CLabelCtrl(QWidget* parent = nullptr);

  platform::BOOL SubclassDlgItem(platform::UINT id, QWidget* dialog);

  // Stores the colour and repaints at once.
  void SetTextColor(COLORREF color);

 private:
  void applyColors();

  const COLORREF m_clrBack = GetSysColor(COLOR_BTNFACE);
  COLORREF m_clrText = RGB(0, 0, 0);
};
