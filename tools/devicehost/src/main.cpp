// devicehost: the emulated handheld.
//
//   devicehost create DIR [--name NAME] [--owner OWNER] [--device-id HEX]
//                         [--memory-total KB] [--memory-free KB]
//                         [--os MAJOR.MINOR.BUILD] [--callable STEM]...
//                         [--install FILE]...
//       lays out a new handheld in DIR and prints its device id.
//   devicehost setup HOME
//       installs the docking libraries into the desktop's system folder and
//       registers the connection manager.
//   devicehost install-client DIR
//       installs the handheld client (program and language library) into
//       "\Program Files\Varnholt\pdaclient\" of the handheld DIR.
//   devicehost serve DIR --dock HOME [--invoke-timeout MS] [--undock-after-writes N]
//                        [--fail-move N]...
//       docks the handheld DIR to the desktop HOME until stopped. The last
//       two are faults for tests: the cable is pulled at the Nth file write;
//       the Nth file move fails.
//   install, uninstall, contacts, add-contact, notifications: device_commands.h.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_install.h"
#include "device_commands.h"
#include "device_setup.h"
#include "link_server.h"
#include "remote_call.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: devicehost create DIR [--name NAME] [--owner OWNER] [--device-id HEX] [--memory-total KB]\n"
               "                             [--memory-free KB] [--os MAJOR.MINOR.BUILD] [--callable STEM]...\n"
               "                             [--install FILE]...\n"
               "       devicehost setup HOME\n"
               "       devicehost install-client DIR\n"
               "       devicehost serve DIR --dock HOME [--invoke-timeout MS] [--undock-after-writes N]\n"
               "                            [--fail-move N]...\n"
               "%s",
               tools::DeviceCommandsUsage());
  return 2;
}

bool ParseNumber(const char* text, uint32_t& value, int base = 10) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, base);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFul || text[0] == '-') return false;
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "remote-call") return tools::RunRemoteCallChild();
  if (int exitCode = 0; tools::RunDeviceCommand(command, argc, argv, exitCode)) return exitCode;
  if (argc < 3) return Usage();
  if (command == "setup") return argc == 3 ? tools::SetupDesktop(argv[2]) : Usage();
  if (command == "install-client") return argc == 3 ? tools::InstallClient(argv[2]) : Usage();
  if (command == "create") {
    tools::DeviceOptions options;
    for (int i = 3; i < argc; ++i) {
      const std::string option = argv[i];
      if (i + 1 >= argc) return Usage();
      const char* value = argv[++i];
      bool ok = true;
      if (option == "--name") options.name = value;
      else if (option == "--owner") options.owner = value;
      else if (option == "--device-id") ok = ParseNumber(value, options.deviceId, 16) && options.deviceId != 0;
      else if (option == "--memory-total") ok = ParseNumber(value, options.memoryTotalKb);
      else if (option == "--memory-free") ok = ParseNumber(value, options.memoryFreeKb);
      else if (option == "--callable") options.callable.push_back(value);
      else if (option == "--install") options.install.push_back(value);
      else if (option == "--os") {
        unsigned major = 0, minor = 0, build = 0;
        char tail = 0;
        ok = std::sscanf(value, "%u.%u.%u%c", &major, &minor, &build, &tail) == 3;
        options.osMajor = major;
        options.osMinor = minor;
        options.osBuild = build;
      } else ok = false;
      if (!ok) {
        std::fprintf(stderr, "devicehost: bad option %s %s\n", option.c_str(), value);
        return 2;
      }
    }
    if (options.memoryFreeKb > options.memoryTotalKb) {
      std::fprintf(stderr, "devicehost: free memory exceeds the total\n");
      return 2;
    }
    return tools::CreateDevice(argv[2], options);
  }
  if (command == "serve") {
    tools::ServeOptions options;
    options.deviceDir = argv[2];
    for (int i = 3; i < argc; ++i) {
      const std::string option = argv[i];
      if (i + 1 >= argc) return Usage();
      const char* value = argv[++i];
      bool ok = true;
      if (option == "--dock") options.desktopHome = value;
      else if (option == "--invoke-timeout") ok = ParseNumber(value, options.invokeTimeoutMs) && options.invokeTimeoutMs > 0;
      else if (option == "--undock-after-writes") ok = ParseNumber(value, options.undockAfterWrites);
      else if (option == "--fail-move") {
        uint32_t number = 0;
        ok = ParseNumber(value, number) && number > 0;
        options.failMoves.push_back(number);
      } else ok = false;
      if (!ok) {
        std::fprintf(stderr, "devicehost: bad option %s %s\n", option.c_str(), value);
        return 2;
      }
    }
    if (options.desktopHome.empty()) return Usage();
    return tools::Serve(options);
  }
  return Usage();
}
