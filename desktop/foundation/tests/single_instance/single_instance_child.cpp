// A second (or first) start of a single-instance program, for the tests:
//   single_instance_child <name or -> <report file> [<release file>]
// Runs the check with the name ("-": the application's name from the
// program's title text), writes "1" or "0" to the report file and, when a
// release file is named, keeps its instance until that file exists. Exits
// with 0 when the check said "first instance", 3 otherwise.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "deskfoundation/single_instance_app.h"
#include "platform/testing/programs.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QCoreApplication app(argc, argv);
  const std::string name = argv[1];
  const std::string report = argv[2];
  CSingleInstanceApp instance;
  const platform::BOOL first =
      name == "-" ? instance.CheckSingleInstance(128) : instance.CheckSingleInstanceNamed(name);
  const std::string partial = report + ".part";
  if (!platform::testing::WriteFile(partial, first ? "1" : "0") || std::rename(partial.c_str(), report.c_str()) != 0) {
    return 2;
  }
  if (argc > 3) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::FILE* release = std::fopen(argv[3], "r")) {
        std::fclose(release);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return first ? 0 : 3;
}
