#pragma once
// A progress bar that paints itself and shows a text, or the percentage,
// centred over the bar, in colours that invert where the bar ends (the
// console's status panel and the agent's window).
//
// It answers the standard progress-bar messages and two of its own through
// WindowProc (the member functions below send them); the parent's font is
// used for the text. A template control that is a vertical QProgressBar
// gives a vertical bar, which never shows text.

#include <QWidget>

#include <string>

#include "deskfoundation/control_support.h"

// The progress-bar messages.
constexpr platform::UINT PBM_SETRANGE = platform::WM_USER + 1;
constexpr platform::UINT PBM_SETPOS = platform::WM_USER + 2;
constexpr platform::UINT PBM_DELTAPOS = platform::WM_USER + 3;
constexpr platform::UINT PBM_SETSTEP = platform::WM_USER + 4;
constexpr platform::UINT PBM_STEPIT = platform::WM_USER + 5;
constexpr platform::UINT PBM_SETRANGE32 = platform::WM_USER + 6;
constexpr platform::UINT PBM_GETRANGE = platform::WM_USER + 7;
constexpr platform::UINT PBM_GETPOS = platform::WM_USER + 8;
constexpr platform::UINT PBM_SETBARCOLOR = platform::WM_USER + 9;
constexpr platform::UINT CCM_SETBKCOLOR = 0x2001;
constexpr platform::UINT WM_PROGRESS_SETTEXTCOLOR = 0x464;
constexpr platform::UINT WM_PROGRESS_SHOWTEXT = 0x465;
constexpr platform::UINT WM_SETTEXT = 0x000C;
constexpr platform::UINT WM_GETTEXT = 0x000D;

// The range PBM_GETRANGE fills in.
struct PBRANGE {
  int iLow = 0;
  int iHigh = 0;
};

class CTextProgressCtrl : public QWidget {
 public:
  explicit CTextProgressCtrl(QWidget* parent = nullptr);

  // Takes the place of the template control c<id> of the dialog.
  platform::BOOL SubclassDlgItem(platform::UINT id, QWidget* dialog);

  // The messages of the table above. WM_SETTEXT takes a const char* (UTF-8)
  // in lParam; WM_GETTEXT copies at most wParam characters into the char
  // buffer in lParam (without a terminator) and returns how many.
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

  void SetRange(short lower, short upper);
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper);
  int SetPos(int position);
  int GetPos();
  int OffsetPos(int delta);
  int SetStep(int step);
  int StepIt();
  COLORREF SetBarColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  COLORREF SetTextColor(COLORREF color);
  void SetShowText(platform::BOOL show);
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const { return m_strText; }

  bool IsVertical() const { return m_bVertical; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int setPos(int position);

  COLORREF m_clrText = CLR_DEFAULT;
  int m_nPos = 0;
  int m_nStepSize = 1;
  int m_nMax = 100;
  int m_nMin = 0;
  std::string m_strText;
  platform::BOOL m_bShowText = platform::TRUE;
  int m_nBarWidth = -1;
  COLORREF m_clrBar = CLR_DEFAULT;
  COLORREF m_clrBk = CLR_DEFAULT;
  bool m_bVertical = false;
};
