#pragma once
// The caption bar above the console's panel area: its text in bold over a
// horizontal colour gradient. The console makes both gradient colours
// RGB(3, 21, 118), a solid dark blue bar, and sets the text to the group
// and panel caption whenever a panel is chosen.

#include <QWidget>

#include <string>

#include "deskfoundation/control_support.h"

class CGradientWnd : public QWidget {
 public:
  explicit CGradientWnd(QWidget* parent = nullptr);

  // Takes the place of the template control c<id> of the dialog and its text.
  platform::BOOL SubclassDlgItem(platform::UINT id, QWidget* dialog);

  void SetWindowText(const std::string& text);
  std::string GetWindowText() const { return m_text; }

  // Set them before the first paint, or repaint after a change.
  COLORREF m_clrGradientStart = 0;                               // at the left edge
  COLORREF m_clrGradientEnd = GetSysColor(COLOR_BTNFACE);        // at the right edge
  COLORREF m_clrText = RGB(255, 255, 255);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string m_text;
};
