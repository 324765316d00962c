// traymonitor: the notification-area program that watches the handheld's
// connection and hands synchronizations to the agent. It has no visible
// window; it ends on a quit message to its window, a close, the exit
// command, or the session's end (SIGTERM, SIGHUP, SIGINT), and every way
// out removes the icon, stops the timer and the watcher.

#include <clocale>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/single_instance_app.h"
#include "deskfoundation/system_info.h"
#include "main_frame.h"
#include "platform/gui_application.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

class CAutoSyncApp : public CSingleInstanceApp {
 public:
  // The start-up; false ends the program.
  bool InitInstance(int argc, char** argv);
  int ExitInstance();
  CMainFrame* Frame() { return m_pFrame.get(); }

 private:
  platform::HMODULE m_hLanguage = nullptr;
  std::unique_ptr<CMainFrame> m_pFrame;
};

bool CAutoSyncApp::InitInstance(int argc, char** argv) {
  // The instance is named after the window's real title, so a second start
  // finds the running monitor's window.
  if (!CheckSingleInstanceNamed(kAutoSyncTitle)) return false;
  SetCLocale(LC_ALL, ".ACP");
  ChangeFolder(GetModuleFolder(platform::FALSE), platform::TRUE);
  SetAppTitle(LoadAppString(57344), platform::TRUE);
  if (HasNewSwitch(argc, argv)) FirstConnectionFlag = 0;
  const std::string environment = std::string(kSettingsRootKey) + "\\Environment";
  m_hLanguage = LoadInterfaceLanguage("traymonitor", environment);
  if (m_hLanguage == nullptr) {
    ShowMessageBox("Error: Unable to load language resource DLL", MB_ICONINFORMATION_STYLE);
    return false;
  }
  SetInterfaceLanguage(
      RegReadString(environment, "Interface Language", platform::FALSE, platform::HKEY_CURRENT_USER));
  const std::string role = std::string(kProgramRegistrationKey) + "\\AutoSync";
  // A failed registration does not stop the start, but it is said: the
  // console would not find the monitor.
  const std::pair<const char*, std::string> registration[] = {
      {"\\Exe Location", GetModulePath()}, {"\\Path", GetModuleFolder(platform::FALSE)}, {"\\Version", "6.1"}};
  for (const auto& [subKey, text] : registration) {
    if (RegWriteString(role + subKey, "", text, platform::HKEY_LOCAL_MACHINE) != 0 && AreMessagesEnabled()) {
      ShowMessageBox("Error: Unable to write registry value:\n\nHKEY_LOCAL_MACHINE\\" + role + subKey,
                     MB_ICONINFORMATION_STYLE);
    }
  }
  m_pFrame = std::make_unique<CMainFrame>();
  if (!m_pFrame->Create()) {
    m_pFrame.reset();
    return false;
  }
  SetMainWindow(m_pFrame->GetSafeHwnd());
  return true;
}

int CAutoSyncApp::ExitInstance() {
  if (m_pFrame) m_pFrame->Shutdown();
  SetMainWindow(0);
  m_pFrame.reset();
  if (m_hLanguage != nullptr) FreeLanguageDll();
  m_hLanguage = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::GuiApplication app(argc, argv);
  // The monitor has no window to close: the last one closing (an About box)
  // must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  CAutoSyncApp theApp;
  if (!theApp.InitInstance(argc, argv)) {
    theApp.ExitInstance();
    return 0;
  }
  // The session's end arrives as a signal; it closes the frame as a close
  // message would.
  std::unique_ptr<QSocketNotifier> notifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
    notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    const platform::HWND frame = theApp.Frame()->GetSafeHwnd();
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [frame] {
      char byte = 0;
      [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
      platform::PostMessage(frame, platform::WM_CLOSE, 0, 0);
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }
  if (!platform::IsQuitRequested()) app.exec();
  return theApp.ExitInstance();
}
