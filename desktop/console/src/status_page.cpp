/*
 * Builds the Status panel around its CStatusView. The view gets the fixed bitmap set and the
 * device name at construction, attaches to the panel once the panel's window exists, and paints
 * its header over the panel after the base painting.
 */
#include "status_page.h"

#include <QPainter>

#include "deskfoundation/message_box.h"

namespace {

// The console's bitmaps of the status view.
constexpr StatusViewBitmaps kBitmaps{14112, 131, 14107, 14108, 14110, 14109, 14106};

}  // namespace

COptionsStatusPage::COptionsStatusPage(const std::string& deviceName) : CPrefsSubDlg(kTemplateId), m_view(kBitmaps) {
  m_view.SetDeviceName(deviceName);
}

COptionsStatusPage::~COptionsStatusPage() { m_view.ClearEntries(); }

bool COptionsStatusPage::OnInitDialog() {
  CPrefsSubDlg::OnInitDialog();
  m_view.Attach(*this);
  PumpMessages();
  return true;
}

void COptionsStatusPage::paintEvent(QPaintEvent* event) {
  CPrefsSubDlg::paintEvent(event);
  QPainter dc(this);
  m_view.PaintHeader(dc);
}
