// A stand-in for a handheld program with a top-level window, for the tests of
// devicemanager: fake_client <title> <log file>. It enters its window under
// the title, writes "ready" to the log once it is entered, and appends a line
// for every message it gets ("command <wParam>", "settings <wParam>"); a quit
// message ends it, after a last line "quit".

#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/window_directory.h"

namespace {

std::string g_log;

void Append(const std::string& line) {
  if (FILE* file = std::fopen(g_log.c_str(), "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

class FakeWindow : public platform::Window {
 public:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM) override {
    if (message == platform::WM_COMMAND) Append("command " + std::to_string(wParam));
    if (message == platform::WM_WININICHANGE) Append("settings " + std::to_string(wParam));
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  platform::SetProcessMachine(platform::Machine::Handheld);
  QCoreApplication app(argc, argv);
  g_log = argv[2];
  FakeWindow window;
  if (!platform::RegisterTopLevelWindow(window.GetSafeHwnd(), platform::Utf8ToUtf16(argv[1]), u"FakeClient")) return 1;
  Append("ready");
  const int code = app.exec();
  Append("quit");
  return code;
}
