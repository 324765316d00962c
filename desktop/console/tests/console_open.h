#pragma once
// The console as its program opens it, for the tests that make its window in
// their own process: the language library from the console's folder, then
// the main window made, initialized and shown.

#include <filesystem>
#include <memory>
#include <string>

#include "console_dlg.h"
#include "deskfoundation/language.h"
#include "deskfoundation/message_box.h"
#include "platform/messages.h"
#include "platform/path.h"

// Links the built consolelangUS.rcc (`bundleHostPath`) into C:\Console and
// loads it as the console's language library; null when it did not load.
inline platform::HMODULE LoadConsoleLanguage(const std::string& bundleHostPath) {
  std::string folder;
  if (!platform::ToHostPath("C:\\Console", folder)) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::create_symlink(bundleHostPath, folder + "/consolelangUS.rcc", ec);
  return LoadLanguageDll("C:\\Console\\consolelangUS.DLL");
}

// The main window, shown at the console's test size.
inline std::unique_ptr<CConsoleDlg> OpenConsoleWindow() {
  auto console = std::make_unique<CConsoleDlg>();
  SetMainWindow(console->GetNotifyWindow());
  console->InitWindow();
  console->resize(800, 540);
  console->show();
  platform::PumpMessages();
  return console;
}
