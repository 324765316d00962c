#pragma once
// The small window the console shows while it connects to the handheld and
// to pdaclient (template 106): a picture and two lines that say what it is
// doing. Made with its owner, not shown until the owner shows it. While it
// shows it is a window of the desktop under its title (another program, a
// test, can find it and close it); closing it tells the owner, which stops
// what it waits for.

#include <QPixmap>

#include <functional>
#include <string>

#include "platform/resource_dialog.h"

class CStartupProgressDlg : public platform::ResourceDialog {
 public:
  static constexpr platform::UINT kTemplateId = 106;
  explicit CStartupProgressDlg(QWidget* owner);

  // Line 126 or 127.
  void SetLine(platform::UINT id, const std::string& text);
  void ShowWindow(bool show);
  const QPixmap& Picture() const { return m_picture; }
  // Called when the person closes the window (its close box, Escape).
  void OnClosed(std::function<void()> closed) { m_closed = std::move(closed); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void OnCancel() override;

 private:
  QPixmap m_picture;
  std::string m_strTitle;
  std::function<void()> m_closed;
};

// A message dialog with an icon and two texts (template 156). The main window
// makes one with itself and destroys it with itself; it is never shown, so it
// has no behaviour beyond showing its icon.
class CMessageIconDlg : public platform::ResourceDialog {
 public:
  static constexpr platform::UINT kTemplateId = 156;
  explicit CMessageIconDlg(QWidget* owner);
};
