// A program that links only the module loader, as devicehost's per-call
// children do, and loads a library copied into the handheld's \Windows
// folder, where none of the platform's libraries lie beside it:
//   platform_layer_host LIBRARY OUT
// loads \Windows\LIBRARY.dll and writes to OUT "text=<its text 1>" and a line
// "<name> <folder>" for every platform library of the process, or
// "error <number> <detail>".

#include <link.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/error.h"
#include "platform/module.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ostringstream report;
  platform::HMODULE library = platform::LoadLibrary(u"\\Windows\\" + platform::Utf8ToUtf16(argv[1]) + u".dll");
  using TextFn = int (*)(unsigned, char*, int);
  auto text = library ? reinterpret_cast<TextFn>(platform::GetProcAddress(library, "LayerText")) : nullptr;
  char buffer[256] = {};
  if (!text || text(1, buffer, sizeof buffer) < 0) {
    report << "error " << platform::GetLastError() << " " << platform::GetModuleErrorDetail() << "\n";
  } else {
    report << "text=" << buffer << "\n";
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          const std::string path = info->dlpi_name ? info->dlpi_name : "";
          const size_t slash = path.rfind('/');
          if (slash != std::string::npos && path.compare(slash + 1, 12, "libplatform_") == 0) {
            *static_cast<std::ostringstream*>(out) << path.substr(slash + 1) << " " << path.substr(0, slash) << "\n";
          }
          return 0;
        },
        &report);
  }
  if (library) platform::FreeLibrary(library);
  std::ofstream(std::string(argv[2]) + ".tmp") << report.str();
  return std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]) == 0 ? 0 : 1;
}
