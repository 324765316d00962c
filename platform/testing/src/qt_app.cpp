#include "platform/testing/qt_app.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <string>

#include "platform/testing/programs.h"

namespace platform::testing {

namespace {

// Qt keeps argc and argv for the application's life: like the application
// they are never freed. The program's own path names the application, as a started
// program's argv[0] would.
struct Arguments {
  std::string program = ProgramPath();
  int argc = 1;
  char* argv[2] = {program.data(), nullptr};
};

Arguments& arguments() {
  static Arguments* const args = new Arguments;
  return *args;
}

}  // namespace

void EnsureCoreApp() {
  if (QCoreApplication::instance()) return;
  new QCoreApplication(arguments().argc, arguments().argv);
}

void EnsureGuiApp() {
  if (QCoreApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  new QApplication(arguments().argc, arguments().argv);
}

}  // namespace platform::testing
