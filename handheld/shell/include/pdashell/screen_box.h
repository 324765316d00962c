#pragma once
// The handheld's message box: the box every program of the handheld shows
// (platform::MessageBox), drawn by the shell for its screen. It is as wide as
// the screen less a margin, its caption in bold at the top, the icon and the
// text wrapped to that width beside it, the buttons in a row below; the
// screen keeper centres it on the screen. Its buttons and results are the
// standard box's (platform::MessageBoxButtonResults): the default button is
// the flags', Escape answers Cancel where the box has it (OK on a lone OK
// button) and does nothing otherwise, and a quit that ends its loop answers
// platform::QuitBoxResult.

#include <QDialog>

#include <vector>

#include "platform/messagebox.h"

class QPushButton;

namespace platform {

class ScreenBox : public QDialog {
 public:
  ScreenBox(QWidget* owner, const MessageBoxRequest& request);
  // Runs the box; its result.
  int Run();
  // The buttons in order (tests press them).
  const std::vector<QPushButton*>& Buttons() const { return m_buttons; }

 protected:
  void reject() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  UINT m_flags;
  std::vector<int> m_results;
  std::vector<QPushButton*> m_buttons;
  int m_answer = 0;
};

// Makes ScreenBox the box of this process while it is the handheld
// (platform::SetMessageBoxPresenter); the screen keeper calls it.
void PresentBoxesOnScreen();

}  // namespace platform
