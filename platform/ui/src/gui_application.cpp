/*
 * Makes the QApplication whose destructor ends Qt's pooled threads before Qt's own teardown.
 */
#include "platform/gui_application.h"

#include "platform/pooled_threads.h"

namespace platform {

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

GuiApplication::~GuiApplication() { EndPooledThreadsAtExit(); }

}  // namespace platform
