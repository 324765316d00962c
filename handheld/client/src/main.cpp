// pdaclient: the handheld mail, calendar, task and note client.

#include <QApplication>

#include <string>

#include "pdaclient/client_app.h"
#include "pdaclient/main_frame.h"
#include "platform/gui_application.h"
#include "platform/machine.h"
#include "platform/system_fonts.h"
#include "platform/text.h"
#include "platform/widget_window.h"
#include "platform/window_picture.h"

// The program's one export: nothing to do but answer.
extern "C" __attribute__((visibility("default"))) int Test() { return 0; }

int main(int argc, char** argv) {
  platform::SetProcessMachine(platform::Machine::Handheld);
  platform::GuiApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("pdaclient.htp"));
  platform::MapSystemFonts();
  // The command line as one text, as the program is given it.
  std::u16string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += u' ';
    commandLine += platform::Utf8ToUtf16(argv[i]);
  }
  CClientApp app;
  if (!app.InitInstance(commandLine)) {
    app.ExitInstance();
    return 0;
  }
  // The frame as it started, its first view loaded, when a picture was asked
  // for.
  if (QWidget* frame = app.GetMainFrame() ? platform::HwndWidget(app.GetMainFrame()->GetSafeHwnd()) : nullptr) {
    platform::SaveRequestedWindowPicture(*frame, "pdaclient");
  }
  return app.Run();
}
