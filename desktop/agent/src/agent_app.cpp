#include "agent_app.h"

#include <QApplication>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "agent_dlg.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/system_info.h"
#include "flat_control_manager.h"
#include "platform/messagebox.h"
#include "platform/resource_dialog.h"
#include "platform/window_picture.h"

namespace {

std::atomic<bool> g_autoMode{false};
std::atomic<bool> g_answersInstalled{false};
std::mutex g_languageLock;
std::string g_language;

void postNote(platform::HWND window, const std::string& text) {
  auto* note = new std::string(text);
  if (window != 0 && platform::PostMessage(window, WM_AGENT_UNATTENDED, 0, reinterpret_cast<platform::LPARAM>(note))) {
    return;
  }
  // No window yet (the start-up): the standard error is the agent's log.
  delete note;
  std::fprintf(stderr, "syncclient: %s\n", text.c_str());
}

const char* answerName(int answer) {
  switch (answer) {
    case platform::IDOK: return "OK";
    case platform::IDCANCEL: return "Cancel";
    case platform::IDNO: return "No";
    case platform::IDABORT: return "Abort";
    default: return "?";
  }
}

}  // namespace

bool AgentAutoMode() { return g_autoMode.load(); }

void SetAgentAutoMode(bool on) {
  g_autoMode.store(on);
  if (!on) RemoveUnattendedAnswers();
}

bool HasAutoSwitch(const std::string& commandLine) {
  return !commandLine.empty() && commandLine.find("/auto") != std::string::npos;
}

std::string AgentLanguage() {
  std::lock_guard<std::mutex> lock(g_languageLock);
  if (g_language.empty()) {
    g_language = "US";
    RegWriteString(kAgentEnvironmentKey, "Interface Language", g_language, platform::HKEY_CURRENT_USER);
  }
  return g_language;
}

void SetAgentLanguage(const std::string& language) {
  std::lock_guard<std::mutex> lock(g_languageLock);
  g_language = language;
}

void InstallUnattendedAnswers(platform::HWND window) {
  platform::SetMessageBoxHook([window](const platform::MessageBoxRequest& request) {
    const int answer = platform::QuitBoxResult(request.flags);
    postNote(window, std::string("Answered without a user (") + answerName(answer) + "): " + request.text);
    return answer;
  });
  g_answersInstalled.store(true);
}

void RemoveUnattendedAnswers() {
  if (!g_answersInstalled.exchange(false)) return;
  platform::SetMessageBoxHook({});
}

bool UnattendedAnswersInstalled() { return g_answersInstalled.load(); }

platform::HMODULE LoadAgentLanguage() {
  platform::HMODULE module = LoadInterfaceLanguage("syncclient", kAgentEnvironmentKey);
  // The language in force is the one written back.
  SetAgentLanguage(RegReadString(kAgentEnvironmentKey, "Interface Language", platform::FALSE, platform::HKEY_CURRENT_USER));
  return module;
}

void RegisterAgentProgram() {
  const std::string role = kSyncRoleKey;
  RegWriteString(role + "\\Exe Location", "", GetModulePath(), platform::HKEY_LOCAL_MACHINE);
  RegWriteString(role + "\\Path", "", GetModuleFolder(platform::FALSE), platform::HKEY_LOCAL_MACHINE);
  RegWriteString(role + "\\Version", "", kAgentVersion, platform::HKEY_LOCAL_MACHINE);
}

CAgentApp::CAgentApp() = default;

CAgentApp::~CAgentApp() = default;

platform::BOOL CAgentApp::InitInstance(const std::string& commandLine) {
  // 1. One agent at a time, named after the application's title.
  if (!CheckSingleInstanceNamed(platform::LoadString(platform::ProgramModule(), kTextAgentTitle))) {
    return platform::FALSE;
  }
  // 2. The flat look for every dialog of this thread, before any window.
  CFlatControlManager::Instance().Install(-1, 1);
  // 3.-5. Locale, folder and title.
  SetCLocale(LC_ALL, ".ACP");
  ChangeFolder(GetModuleFolder(platform::FALSE), platform::TRUE);
  SetAppTitle(platform::LoadString(platform::ProgramModule(), kTextAgentTitle), platform::TRUE);
  // 6. The switch. An automatic start answers its boxes from here on: a
  // missing language library falls back to "US" without waiting for anyone.
  SetAgentAutoMode(HasAutoSwitch(commandLine));
  if (AgentAutoMode()) InstallUnattendedAnswers(0);
  // 7.-10. The interface language.
  m_hLanguage = LoadAgentLanguage();
  // 11. The registration under the "Sync" role.
  RegisterAgentProgram();
  // 12. The pdaclient client's build.
  const std::string build = RegReadString("SOFTWARE\\Varnholt\\pdaclient", "BuildNumber", platform::FALSE,
                                          platform::HKEY_LOCAL_MACHINE);
  if (!build.empty()) m_nClientBuild = static_cast<int32_t>(std::strtol(build.c_str(), nullptr, 10));
  // 13. The main window, run modally (its template lives in the language
  // library: without one it cannot be made).
  if (m_hLanguage != nullptr) {
    CAgentDlg dialog;
    SetMainWindow(dialog.GetNotifyWindow());
    dialog.DoModal();
    // The window as the run left it, when a picture was asked for.
    platform::SaveRequestedWindowPicture(dialog, "syncclient");
    dialog.DestroyWindow();
    SetMainWindow(0);
    m_nExitCode = dialog.ExitCode();
  } else {
    m_nExitCode = 4;
  }
  RemoveUnattendedAnswers();
  return platform::FALSE;
}

int CAgentApp::ExitInstance() {
  if (m_hLanguage != nullptr) {
    FreeLanguageDll();
    m_hLanguage = nullptr;
  }
  return 0;
}
