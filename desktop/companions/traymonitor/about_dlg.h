#pragma once
// traymonitor's About box (template 200): release, version and language,
// physical memory and memory load, over the corner and header pictures.

#include <QPixmap>

#include "platform/resource_dialog.h"

class QPaintEvent;

class CAboutDlg : public platform::ResourceDialog {
 public:
  static constexpr platform::UINT IDD = 200;
  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowMemory();
  QPixmap m_corner;
  QPixmap m_header;
};
