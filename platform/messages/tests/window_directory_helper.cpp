// A second process for the window directory tests: enters one window with the
// given title and class and reports on stdout what reaches it.
//
//   window_directory_helper <title> <class>
//   window_directory_helper --post <machine> <title> <message>
//
// Prints "ready <hwnd>" once entered, "msg <number> <wParam> <lParam>" per
// message, "restore" / "foreground" per request, and "quit <code>" when a
// WM_QUIT ends its loop. With --post it is a process of the machine
// ("desktop" or "handheld") that posts the message to the window of that
// title and ends: status 0 when it was posted.

#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/window_directory.h"

namespace {

class ReportingWindow : public platform::Window {
 public:
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
    std::printf("msg %u %llu %lld\n", message, static_cast<unsigned long long>(wParam),
                static_cast<long long>(lParam));
    std::fflush(stdout);
    return 0;
  }
  void OnRestoreRequest() override {
    std::printf("restore\n");
    std::fflush(stdout);
  }
  void OnForegroundRequest() override {
    std::printf("foreground\n");
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--post") {
    platform::SetProcessMachine(std::string(argv[2]) == "handheld" ? platform::Machine::Handheld
                                                                   : platform::Machine::Desktop);
    const platform::HWND target = platform::FindWindow(std::string(), std::string(argv[3]));
    return target != 0 && platform::PostMessage(target, static_cast<platform::UINT>(std::stoul(argv[4])), 7, 8) ? 0 : 1;
  }
  if (argc != 3) return 2;
  QCoreApplication app(argc, argv);
  ReportingWindow window;
  if (!platform::RegisterTopLevelWindow(window.GetSafeHwnd(), std::string(argv[1]), std::string(argv[2]))) return 3;
  std::printf("ready %llu\n", static_cast<unsigned long long>(window.GetSafeHwnd()));
  std::fflush(stdout);
  const int code = app.exec();
  std::printf("quit %d\n", code);
  std::fflush(stdout);
  return 0;
}
