#pragma once
// A static text of a dialog turned into a link: drawn underlined in link
// colours (another once visited, the highlight colour while the mouse is
// over it), with a hand cursor and a tool tip naming the target; a click
// opens the target. One class serves the console's information panel, the
// agent and the control-panel applet.
//
// Launch mode 1 (the console's form, and the default) opens the target
// through the shell and, failing that, through the program registered for
// ".htm" files; a failure beeps and shows "Unable to open ZVHyperLink:" with
// the reason. Launch mode 0 opens it with the library's ShellOpen, which
// reports its own failures.
//
// Only targets a link may have here are opened: http, https and mailto
// addresses, and files of the desktop machine named by a full path with a
// drive ("C:\...\readme.htm"). Anything else is refused as access denied,
// with the same error box, and nothing is started. The target is always
// handed on as one argument of an argument vector, never through a command
// line that a shell would read.

#include <QLabel>

#include <string>

#include "deskfoundation/control_support.h"

class CHyperLinkStatic : public QLabel {
 public:
  explicit CHyperLinkStatic(int launchMode = 1, QWidget* parent = nullptr);

  // Takes the place of the static control c<id> of the dialog (its text
  // becomes the target) and sets the link up.
  platform::BOOL SubclassDlgItem(platform::UINT id, QWidget* dialog);

  // Stores the flag and repaints.
  void SetVisited(platform::BOOL visited);
  platform::BOOL GetVisited() const { return m_bVisited; }
  std::string GetTarget() const { return m_strURL; }

  // Opens the target: the shell's "open" first, then the ".htm" program.
  // Returns a value above 32 on success, else the failure code (5 for a
  // target that is refused).
  static platform::LRESULT GotoURL(const std::string& target, int showCommand);
  // Whether a link may open the target (see above).
  static bool IsAllowedTarget(const std::string& target);
  // The reason shown for a failure code.
  static std::string GetErrorText(platform::LRESULT code);

  COLORREF m_crLinkColour = RGB(0, 0, 238);
  COLORREF m_crVisitedColour = RGB(85, 26, 139);
  COLORREF m_crHoverColour = GetSysColor(COLOR_HIGHLIGHT);

 protected:
  // Sets the link up on the control it took over: target and text, the
  // underlined font, the size of its text, the cursor and the tool tip.
  virtual void PreSubclassWindow();
  // Sizes the control to its text, keeping its left edge, its right edge
  // (right-aligned) or its centre (centred).
  void PositionWindow();

  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void onClicked();
  void setOver(bool over);

  int m_nLaunchMode;
  platform::BOOL m_bOverControl = platform::FALSE;
  platform::BOOL m_bVisited = platform::FALSE;
  platform::BOOL m_bUnderline = platform::TRUE;
  platform::BOOL m_bAdjustToFit = platform::TRUE;
  std::string m_strURL;
};
