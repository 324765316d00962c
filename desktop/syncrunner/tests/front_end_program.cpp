// A front end in a process of its own, for the tests that need two: it takes
// an instance number, reports it, runs one job with the test engine that
// goes on until its stop flag is set, and, once another process has sent it
// the Stop command, reports the log lines of the run. It ends when its
// window gets WM_QUIT (or it is killed).
//
//   syncrunner_test_frontend NAME ENGINE_FOLDER REPORT_DIR
//
// Reports (written whole, then renamed into place): REPORT_DIR/NAME.instance
// holds the number or "error <text>"; REPORT_DIR/NAME.ended the log lines.

#include <QApplication>

#include <cstdio>
#include <fstream>
#include <string>

#include "deskfoundation/message_box.h"
#include "platform/gui_application.h"
#include "test_front_end.h"

namespace {

void writeReport(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::rename(temporary.c_str(), path.c_str());
}

void printBox(platform::DWORD, platform::UINT, const char* text) { std::fprintf(stderr, "box: %s\n", text); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s NAME ENGINE_FOLDER REPORT_DIR\n", argv[0]);
    return 2;
  }
  platform::GuiApplication app(argc, argv);
  SetMessageBoxHook(&printBox);
  const std::string name = argv[1];
  const std::string reportDir = argv[3];

  TestFrontEnd frontEnd("Runner Test Front End " + name);
  if (frontEnd.Instance() == 0) {
    writeReport(reportDir + "/" + name + ".instance", "error " + frontEnd.StartError());
    return 1;
  }
  writeReport(reportDir + "/" + name + ".instance", std::to_string(frontEnd.Instance()));
  frontEnd.SetEngineFolder(argv[2]);
  frontEnd.OnStopped([&] {
    std::string lines;
    for (const std::string& line : frontEnd.LogLines()) lines += line + "\n";
    writeReport(reportDir + "/" + name + ".ended", lines);
  });
  if (!frontEnd.Start({"wait-stop"})) return 1;
  return app.exec();
}
