// Stands where the tray monitor will be in the console's tests of the
// automatic-sync registration: a program with a top-level window titled
// "Zelvo Kestrovane AutoSync" that records each start and its end in the
// file named by KV_AUTOSYNC_RECORD. Like the tray monitor, a second start
// leaves the first one running and ends at once.

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/messages.h"
#include "platform/window_directory.h"

namespace {

constexpr const char* kTitle = "Zelvo Kestrovane AutoSync";

void record(const std::string& line) {
  const char* path = std::getenv("KV_AUTOSYNC_RECORD");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

class MonitorWindow : public platform::Window {
 protected:
  platform::LRESULT WindowProc(platform::UINT, platform::WPARAM, platform::LPARAM) override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += std::string(" ") + argv[i];
  if (platform::FindWindow(std::string(), kTitle) != 0) {
    record("second" + arguments);
    return 0;
  }
  MonitorWindow window;
  platform::RegisterTopLevelWindow(window.GetSafeHwnd(), kTitle, "TrayFrame");
  record("start" + arguments);
  QCoreApplication::exec();
  record("quit");
  return 0;
}
