#pragma once
// The application object of a program with windows.
//
// Every program that makes a QApplication makes it as a GuiApplication, so
// that each of its ways out (a return from main, an exception a tool turns
// into its status) ends the threads Qt painted on before the application
// object goes (platform/pooled_threads.h). A program keeps nothing that paints
// past it: its windows are made after it, and so go before it.

#include <QApplication>

#include "platform/export.h"

namespace platform {

class PLATFORM_API GuiApplication : public QApplication {
 public:
  GuiApplication(int& argc, char** argv);
  // EndPooledThreadsAtExit, then Qt's own end.
  ~GuiApplication() override;
};

}  // namespace platform
