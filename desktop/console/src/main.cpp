// deskconsole: the console program. It takes no switch that changes what it
// does; the application object starts it (one at a time) and runs the main
// window until it closes.

#include <QApplication>

#include "console_app.h"
#include "platform/pooled_threads.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  CConsoleApp console;
  console.InitInstance(true);
  // The threads Qt painted on have ended before the process does
  // (platform/pooled_threads.h).
  platform::EndPooledThreads();
  return 0;
}
