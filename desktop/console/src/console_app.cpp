#include "console_app.h"

#include <malloc.h>

#include <clocale>
#include <cstdlib>

#include "console_dlg.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "platform/com.h"
#include "platform/messagebox.h"

namespace {

constexpr unsigned kTextTitle = 57344;
constexpr const char* kEnvironmentKey = "Software\\Zelvo\\pdaclient\\Kestrovane\\Environment";
constexpr const char* kClientKey = "SOFTWARE\\Varnholt\\pdaclient";

}  // namespace

void RegisterConsoleProgram() {
  const std::string key = kConsoleRegistrationKey;
  std::string folder = GetModuleFolder(platform::FALSE);
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  RegWriteString(key + "\\Exe Location", "", GetModulePath(), platform::HKEY_LOCAL_MACHINE);
  RegWriteString(key + "\\Path", "", folder, platform::HKEY_LOCAL_MACHINE);
  RegWriteString(key + "\\Version", "", "6.1", platform::HKEY_LOCAL_MACHINE);
}

CConsoleApp::CConsoleApp() {
  // The working set back to its default: what the process holds but does
  // not use goes back to the system (the heap's free memory; the pages in
  // use are the kernel's to keep). Linux has no per-process working-set
  // bounds to set to 8000000..256000000 bytes: RLIMIT_RSS is accepted and
  // ignored by the kernel, and a hard memory cap would end the console
  // instead of paging it.
  malloc_trim(0);
  m_bComInitialized = SUCCEEDED(::CoInitialize());
}

CConsoleApp::~CConsoleApp() {
  m_pMainWindow.reset();
  ExitInstance();
  if (m_bComInitialized) ::CoUninitialize();
}

bool CConsoleApp::InitInstance(bool run) {
  // One console at a time: a second start brings the first one forward.
  if (!CheckSingleInstance(128)) return false;
  // The run-time library's locale: the user's, in the desktop's code page.
  SetCLocale(LC_ALL, ".ACP");
  ChangeFolder(GetModuleFolder(platform::FALSE), platform::TRUE);
  SetAppTitle(LoadAppString(kTextTitle));
  m_hLanguage = LoadInterfaceLanguage("consolelang", kEnvironmentKey);
  if (m_hLanguage == nullptr) {
    ShowMessageBox("Error: Unable to load language resource DLL", MB_ICONINFORMATION_STYLE);
    return false;
  }
  RegisterConsoleProgram();
  const std::string build = RegReadString(kClientKey, "BuildNumber", platform::FALSE, platform::HKEY_LOCAL_MACHINE);
  if (!build.empty()) m_nClientBuild = std::atoi(build.c_str());
  m_pMainWindow = std::make_unique<CConsoleDlg>(nullptr, run);
  m_pMainWindow->Globals().m_strInterfaceLanguage =
      RegReadString(kEnvironmentKey, "Interface Language", platform::FALSE, platform::HKEY_CURRENT_USER);
  SetMainWindow(m_pMainWindow->GetNotifyWindow());
  // Closed while it connected to the handheld: the console ends there.
  if (run && !m_pMainWindow->ClosedAtStart()) m_pMainWindow->DoModal();
  return true;
}

void CConsoleApp::ExitInstance() {
  if (m_hLanguage != nullptr) {
    FreeLanguageDll();
    m_hLanguage = nullptr;
  }
}
