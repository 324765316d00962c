/*
 * Drives a Control Panel library through its CPlApplet export, with every message going through
 * Send. Load loads the library, sends CPL_INIT and records up to 64 applets with their texts and
 * icons. Open selects one applet and double-clicks it. Unload sends CPL_STOP to each recorded
 * applet, then CPL_EXIT, and frees the library; m_library, m_entry and m_applets are cleared
 * together.
 */
#include "control_panel_host.h"

#include "platform/cpl.h"
#include "platform/error.h"
#include "platform/path.h"
#include "platform/resources.h"

namespace {

// The applets of one library the Control Panel takes at most.
constexpr long kMaxApplets = 64;

}  // namespace

CControlPanelHost::~CControlPanelHost() { Unload(); }

long CControlPanelHost::Send(platform::UINT message, platform::LPARAM lParam1, platform::LPARAM lParam2) {
  // Without an entry every message answers 1, the same value Open gives for a bad index.
  if (m_entry == nullptr) return 1;
  return m_entry(0, message, lParam1, lParam2);
}

bool CControlPanelHost::Load(const std::string& library) {
  // Loading again first stops and frees the library already held.
  Unload();
  m_error.clear();
  // A leading '/' marks a host path, which is mapped to its desktop path; any other text is used
  // as given.
  const std::string path = !library.empty() && library[0] == '/' ? platform::DesktopPathFromHost(library) : library;
  m_library = platform::LoadLibrary(path);
  if (m_library == nullptr) {
    m_error = "cannot load " + path + ": " + platform::FormatErrorText(platform::GetLastError());
    return false;
  }
  m_entry = reinterpret_cast<Entry>(platform::GetProcAddress(m_library, "CPlApplet"));
  if (m_entry == nullptr) {
    m_error = path + " is not a Control Panel applet library (no CPlApplet)";
    platform::FreeLibrary(m_library);
    m_library = nullptr;
    return false;
  }
  // An answer of 0 to CPL_INIT is a refusal; the library still gets CPL_EXIT before it is freed.
  if (Send(platform::CPL_INIT, 0, 0) == 0) {
    m_error = path + " refused to start (CPL_INIT)";
    Send(platform::CPL_EXIT, 0, 0);
    platform::FreeLibrary(m_library);
    m_library = nullptr;
    m_entry = nullptr;
    return false;
  }
  // At most kMaxApplets are kept, however many the library claims; a count of 0 or below keeps
  // none.
  const long count = Send(platform::CPL_GETCOUNT, 0, 0);
  for (long i = 0; i < count && i < kMaxApplets; ++i) {
    Applet applet;
    platform::NEWCPLINFO newInfo;
    newInfo.dwSize = sizeof newInfo;
    Send(platform::CPL_NEWINQUIRE, i, reinterpret_cast<platform::LPARAM>(&newInfo));
    platform::CPLINFO info;
    Send(platform::CPL_INQUIRE, i, reinterpret_cast<platform::LPARAM>(&info));
    applet.iconId = info.idIcon;
    applet.nameId = info.idName;
    applet.infoId = info.idInfo;
    applet.data = info.lData;
    // The applet's own texts and icon, read through the library's handle.
    applet.name = platform::LoadString(m_library, static_cast<platform::UINT>(info.idName));
    applet.description = platform::LoadString(m_library, static_cast<platform::UINT>(info.idInfo));
    applet.icon = platform::LoadIcon(m_library, static_cast<platform::UINT>(info.idIcon));
    m_applets.push_back(std::move(applet));
  }
  return true;
}

long CControlPanelHost::Open(int index, const std::string& parameters) {
  if (index < 0 || index >= static_cast<int>(m_applets.size())) return 1;
  Send(platform::CPL_SELECT, index, 0);
  if (!parameters.empty()) Send(platform::CPL_STARTWPARMS, index, reinterpret_cast<platform::LPARAM>(parameters.c_str()));
  // The lData the applet gave at CPL_INQUIRE is handed back with the double click.
  return Send(platform::CPL_DBLCLK, index, static_cast<platform::LPARAM>(m_applets[static_cast<size_t>(index)].data));
}

void CControlPanelHost::Unload() {
  // When nothing is held, nothing is sent, so a second Unload, such as the destructor's, does
  // nothing.
  if (m_library == nullptr) return;
  for (size_t i = 0; i < m_applets.size(); ++i) {
    Send(platform::CPL_STOP, static_cast<platform::LPARAM>(i), static_cast<platform::LPARAM>(m_applets[i].data));
  }
  Send(platform::CPL_EXIT, 0, 0);
  m_applets.clear();
  m_entry = nullptr;
  platform::FreeLibrary(m_library);
  m_library = nullptr;
}
