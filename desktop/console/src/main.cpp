// deskconsole: the console program. It takes no switch that changes what it
// does; the application object starts it (one at a time) and runs the main
// window until it closes.

#include <QApplication>

#include "console_app.h"
#include "platform/gui_application.h"

int main(int argc, char** argv) {
  platform::GuiApplication app(argc, argv);
  CConsoleApp console;
  console.InitInstance(true);
  return 0;
}
