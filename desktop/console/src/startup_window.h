#pragma once
// The small window the console shows while it connects to the handheld and
// to pdaclient (template 106): a picture and two lines that say what it is
// doing. Made with its owner, not shown until the owner shows it.

#include <QPixmap>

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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void OnCancel() override;

 private:
  QPixmap m_picture;
};

// A message dialog with an icon and two texts (template 156). The main window
// makes one with itself and destroys it with itself; it is never shown, so it
// has no behaviour beyond showing its icon.
class CMessageIconDlg : public platform::ResourceDialog {
 public:
  static constexpr platform::UINT kTemplateId = 156;
  explicit CMessageIconDlg(QWidget* owner);
};
