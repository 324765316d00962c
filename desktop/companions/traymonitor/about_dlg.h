#pragma once
// traymonitor's About box (template 200): the desktop controls' About box
// with the monitor's numbers and values.

#include "deskfoundation/about_box.h"

class CAboutDlg : public CAboutBox {
 public:
  static constexpr platform::UINT IDD = 200;
  explicit CAboutDlg(QWidget* parent = nullptr);
};
