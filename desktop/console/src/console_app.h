#pragma once
// The console's application object: one instance at a time, the interface
// language, the program's registration, the pdaclient client's build and
// the main window run modally.

#include <memory>
#include <string>

#include "deskfoundation/single_instance_app.h"
#include "platform/module.h"

class CConsoleDlg;

// Where the console registers itself (role "Console"): each sub-key's
// default value holds the program's path, its folder and the version.
constexpr const char* kConsoleRegistrationKey = "SOFTWARE\\Zelvo\\Shared\\Kestrovane\\Pocket PC\\Console";

class CConsoleApp : public CSingleInstanceApp {
 public:
  CConsoleApp();
  ~CConsoleApp() override;

  // The start-up; false when the program ends without a window (another
  // console runs, or no language library could be loaded). With `run`
  // clear the main window is built but not run (tests).
  bool InitInstance(bool run = true);
  void ExitInstance();

  CConsoleDlg* MainWindow() const { return m_pMainWindow.get(); }
  int ClientBuild() const { return m_nClientBuild; }

 private:
  platform::HMODULE m_hLanguage = nullptr;
  int m_nClientBuild = 0;
  bool m_bComInitialized = false;
  std::unique_ptr<CConsoleDlg> m_pMainWindow;
};

// Writes the role "Console" registration; failures are ignored.
void RegisterConsoleProgram();
