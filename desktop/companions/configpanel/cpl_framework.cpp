/*
 * Connects the Control Panel's messages to applets. DoCPlApplet answers init, count and exit
 * itself and hands every other message to the applet at index lParam1, answering 1 when there is
 * none. A start-parameter message can set an applet's start page. A later double click passes that
 * page to a sheet made by the applet's factory, which is set up with Construct, run modally and
 * deleted on return.
 */
#include "cpl_framework.h"

#include <charconv>
#include <cstring>

#include "deskfoundation/language.h"

using platform::LONG;

CZVControlPanelApplet::CZVControlPanelApplet(SheetFactory sheetClass, int nameId, int infoId)
    : m_sheetClass(std::move(sheetClass)),
      m_nNameId(nameId),
      m_nInfoId(infoId),
      m_strCaption(LoadAppString(static_cast<platform::UINT>(nameId))) {}

// Null info gives 1; the name id serves as the icon id too, and lData carries the applet's own
// address.
LONG CZVControlPanelApplet::OnInquire(CPLINFO* info) {
  if (info == nullptr) return 1;
  info->idIcon = m_nNameId;
  info->idName = m_nNameId;
  info->idInfo = m_nInfoId;
  info->lData = reinterpret_cast<intptr_t>(this);
  return 0;
}

LONG CZVControlPanelApplet::OnNewInquire(NEWCPLINFO*) { return 1; }

LONG CZVControlPanelApplet::OnSelect() { return 0; }

LONG CZVControlPanelApplet::OnStop() { return 0; }

LONG CZVControlPanelApplet::OnStartWParms(QWidget*, const char* parameters) {
  if (parameters == nullptr || *parameters == '\0') return 0;
  // The parameter counts pages from 1; text that is not a number leaves the
  // start page as it was (the sheet keeps it to the pages it has).
  int page = 0;
  const char* end = parameters + std::strlen(parameters);
  const auto [stop, error] = std::from_chars(parameters, end, page);
  // Example: "2" sets 1, the second tab; "0" or "-3" give negative pages that the sheet clamps to
  // 0; "2x" fails the whole-text check and changes nothing.
  if (error == std::errc() && stop == end) m_nStartPage = page - 1;
  return 0;
}

LONG CZVControlPanelApplet::OnDblclk(QWidget* parent) {
  if (!m_sheetClass) return 1;
  // A missing factory, or one that yields null, gives 1; the sheet is deleted when the pointer
  // leaves scope after DoModal returns, and its result is not passed on.
  std::unique_ptr<CAppletSheet> sheet = m_sheetClass();
  if (!sheet) return 1;
  sheet->Construct(m_strCaption, parent, m_nStartPage);
  sheet->DoModal();
  return 0;
}

CZVControlPanelApplet* CZVControlPanelApp::GetApplet(platform::LPARAM index) const {
  // LPARAM is signed, so negative indexes are refused along with those past the end.
  if (index < 0 || index >= static_cast<platform::LPARAM>(m_applets.size())) return nullptr;
  return m_applets[static_cast<size_t>(index)].get();
}

LONG CZVControlPanelApp::DoCPlApplet(platform::HWND, platform::UINT message, platform::LPARAM lParam1,
                                     platform::LPARAM lParam2) {
  switch (message) {
    case CPL_INIT:
      return OnInit();
    case CPL_GETCOUNT:
      return GetAppletCount();
    case CPL_EXIT:
      return OnExit();
    default:
      break;
  }
  CZVControlPanelApplet* applet = GetApplet(lParam1);
  switch (message) {
    case CPL_INQUIRE:
      return applet != nullptr ? applet->OnInquire(reinterpret_cast<CPLINFO*>(lParam2)) : 1;
    case CPL_SELECT:
      if (applet == nullptr) return 1;
      applet->OnSelect();
      return 0;
    case CPL_DBLCLK:
      return applet != nullptr ? applet->OnDblclk(nullptr) : 1;
    case CPL_STOP:
      if (applet == nullptr) return 1;
      applet->OnStop();
      return 0;
    case CPL_NEWINQUIRE:
      if (applet == nullptr) return 1;
      applet->OnNewInquire(reinterpret_cast<NEWCPLINFO*>(lParam2));
      return 1;
    case CPL_STARTWPARMS:
      if (applet == nullptr) return 1;
      applet->OnStartWParms(nullptr, reinterpret_cast<const char*>(lParam2));
      return 0;
    default:
      return 1;
  }
}
