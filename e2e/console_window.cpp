/*
 * Drives the console's main window in a test. Open loads the language library, then opens the
 * window. Text, Checked and Label select a panel, pump messages, then look up a control by id as
 * the expected widget type. They answer "(none)" when the window, panel or control is missing or
 * has another type. The destructor releases the window before freeing the library, and frees the
 * library only if it loaded.
 */
#include "console_window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include "console_open.h"

ConsoleWindow::ConsoleWindow() = default;

ConsoleWindow::~ConsoleWindow() {
  // The console goes first, before its language library is freed.
  m_console.reset();
  if (m_bundle) FreeLanguageDll();
}

bool ConsoleWindow::Open(const std::string& bundleHostPath, std::string& error) {
  m_bundle = LoadConsoleLanguage(bundleHostPath) != nullptr;
  if (!m_bundle) {
    error = "the console's language library did not load from " + bundleHostPath;
    return false;
  }
  m_console = OpenConsoleWindow();
  return true;
}

CPrefsSubDlg* ConsoleWindow::show(platform::UINT panel) {
  if (!m_console) return nullptr;
  // Selecting the panel already shown changes nothing (and says so).
  m_console->SelectPanel(panel);
  // Pumping lets the selection take effect before the panel is read.
  platform::PumpMessages();
  return m_console->Panel(panel);
}

std::string ConsoleWindow::Text(platform::UINT panel, platform::UINT control) {
  CPrefsSubDlg* shown = show(panel);
  auto* edit = shown != nullptr ? shown->GetDlgItemAs<QLineEdit>(static_cast<int>(control)) : nullptr;
  return edit != nullptr ? edit->text().toStdString() : "(none)";
}

std::string ConsoleWindow::Checked(platform::UINT panel, platform::UINT control) {
  CPrefsSubDlg* shown = show(panel);
  auto* button = shown != nullptr ? shown->GetDlgItemAs<QAbstractButton>(static_cast<int>(control)) : nullptr;
  // No button gives "(none)"; otherwise the check state gives "1" or "0".
  return button == nullptr ? "(none)" : button->isChecked() ? "1" : "0";
}

std::string ConsoleWindow::Label(platform::UINT panel, platform::UINT control) {
  CPrefsSubDlg* shown = show(panel);
  auto* label = shown != nullptr ? shown->GetDlgItemAs<QLabel>(static_cast<int>(control)) : nullptr;
  return label != nullptr ? label->text().toStdString() : "(none)";
}

std::vector<std::string> ConsoleWindow::LogFolders() {
  if (!m_console) return {};
  const SyncSession& session = m_console->Session();
  // Returns the GW folder first, then the AB folder.
  return {session.m_strLogFolderGW, session.m_strLogFolderAB};
}
