#pragma once
// The console's main window made in this test program over the desktop's
// settings, as the console program makes it (its language library loaded
// from its folder): what its panels show and where its logs go. Apart from
// the client's headers, which name some of the same globals.

#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

class CConsoleDlg;
class CPrefsSubDlg;

class ConsoleWindow {
 public:
  ConsoleWindow();
  ~ConsoleWindow();
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // Loads the language library beside C:\Console and opens the window;
  // false with the reason in `error`.
  bool Open(const std::string& bundleHostPath, std::string& error);
  // The panel of the task panel's command shown, then its control's text
  // (an edit) or check state (a button); "(none)" for a missing control.
  std::string Text(platform::UINT panel, platform::UINT control);
  std::string Checked(platform::UINT panel, platform::UINT control);
  // The text a label of the panel shows; "(none)" for a missing control.
  std::string Label(platform::UINT panel, platform::UINT control);
  // The desktop paths of the mail and the contacts logs' folders.
  std::vector<std::string> LogFolders();

 private:
  CPrefsSubDlg* show(platform::UINT panel);

  std::unique_ptr<CConsoleDlg> m_console;
  bool m_bundle = false;
};
