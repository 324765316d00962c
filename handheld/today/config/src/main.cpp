// todayconfig: registers the four Today items with the Today screen or takes
// them out, from dialog 102 or, with the command line "/ra", silently.

#include <QApplication>

#include <string>

#include "pdafoundation/file_functions.h"
#include "pdashell/screen_keeper.h"
#include "platform/gui_application.h"
#include "platform/machine.h"
#include "platform/system_fonts.h"
#include "platform/text.h"
#include "today_config_dlg.h"
#include "today_registration.h"

int main(int argc, char** argv) {
  platform::SetProcessMachine(platform::Machine::Handheld);
  // The command line as one text, compared whole: " /ra" or "/RA" show the
  // dialog.
  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u' ';
    commandLine += platform::Utf8ToUtf16(argv[i]);
  }
  if (commandLine == u"/ra") {
    RemoveAllTodayItems();
    return 0;
  }
  platform::GuiApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("todayconfig"));
  platform::MapSystemFonts();
  // The dialog opens on the handheld's screen.
  platform::KeepWindowsOnScreen();
  CTodayConfigDlg dialog(PdaGetProgramDirectory(1));
  dialog.DoModal();
  return 0;
}
