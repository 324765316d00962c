// A desktop program for the link tests that need a second desktop process:
//
//   deskfoundation_link_child copy DESKTOP-FILE DEVICE-PATH TIMES RESULT-FILE
//
// binds and connects the link as a program does, copies the desktop file to
// the handheld TIMES times, and writes "<copied> <failed>" to RESULT-FILE
// (through a temporary name, so the file appears whole). Exit code 0 when it
// could connect, 1 otherwise.

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "deskfoundation/device_files.h"
#include "deskfoundation/rapi_binding.h"

int main(int argc, char** argv) {
  if (argc != 6 || std::string(argv[1]) != "copy") {
    std::fprintf(stderr, "usage: deskfoundation_link_child copy DESKTOP-FILE DEVICE-PATH TIMES RESULT-FILE\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  g_pRapiBinding = new CRapiBinding;
  g_pRapiBinding->m_dwConnectWaitMs = 10000;
  if (g_pRapiBinding->Connect(nullptr) < 0) return 1;
  int copied = 0, failed = 0;
  for (int i = std::atoi(argv[4]); i > 0; --i) {
    if (CopyDesktopFileToDevice(argv[2], argv[3]) == 0) ++copied;
    else ++failed;
  }
  delete g_pRapiBinding;
  g_pRapiBinding = nullptr;
  const std::string result = argv[5], temporary = result + ".part";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d %d", copied, failed);
  std::fclose(out);
  return std::rename(temporary.c_str(), result.c_str()) == 0 ? 0 : 1;
}
