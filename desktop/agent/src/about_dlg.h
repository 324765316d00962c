#pragma once
// CAboutDlg (template 200): the agent's release and version, the interface
// language, and the computer's physical memory and memory load, over two
// pictures (the desktop controls' About box with the agent's numbers).

#include "deskfoundation/about_box.h"

class CAboutDlg : public CAboutBox {
 public:
  static constexpr platform::UINT kTemplateId = 200;

  explicit CAboutDlg(QWidget* parent = nullptr);
};
