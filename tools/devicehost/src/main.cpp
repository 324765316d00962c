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
//   devicehost serve DIR --dock HOME [--invoke-timeout MS] [--max-connections N]
//                        [--frame-timeout MS] [--undock-after-writes N] [--fail-move N]...
//       docks the handheld DIR to the desktop HOME until stopped. The last
//       two are faults for tests: the cable is pulled at the Nth file write;
//       the Nth file move fails.
//   devicehost --help
//
// Exit codes: 0 done, 1 failed (one line on stderr says what and why), 2 a
// wrong command line (what is wrong and the usage on stderr).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_setup.h"
#include "link_server.h"
#include "platform/text.h"
#include "remote_call.h"

namespace {

constexpr char kUsage[] =
    "usage: devicehost create DIR [--name NAME] [--owner OWNER] [--device-id HEX] [--memory-total KB]\n"
    "                             [--memory-free KB] [--os MAJOR.MINOR.BUILD] [--callable STEM]...\n"
    "                             [--install FILE]...\n"
    "       devicehost setup HOME\n"
    "       devicehost serve DIR --dock HOME [--invoke-timeout MS] [--max-connections N] [--frame-timeout MS]\n"
    "                            [--undock-after-writes N] [--fail-move N]...\n"
    "       devicehost --help\n"
    "\n"
    "create lays out a new handheld in DIR and prints its device id; setup installs the docking\n"
    "libraries into the desktop HOME; serve docks the handheld DIR to the desktop HOME until it is\n"
    "stopped (SIGTERM or SIGINT). serve's limits: --invoke-timeout for one remote call (30000 ms),\n"
    "--max-connections served at once (64), --frame-timeout for a greeting, a begun request and a\n"
    "reply (10000 ms). --undock-after-writes and --fail-move are faults for tests.\n";

// A wrong command line: what is wrong, then the usage, on stderr.
int BadUsage(const std::string& what) {
  if (!what.empty()) std::fprintf(stderr, "devicehost: %s\n", what.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

bool ParseNumber(const char* text, uint32_t& value, int base = 10) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text, &end, base);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFul || text[0] == '-' || text[0] == '+' ||
      text[0] == ' ')
    return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Reads "--option value" pairs from argv[first]; `take` sets one and says
// whether its value was good. 2 (after the message) on a wrong one, else 0.
template <class Take>
int ParseOptions(int argc, char** argv, int first, Take take) {
  for (int i = first; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--", 0) != 0) return BadUsage("unexpected argument " + option);
    if (i + 1 >= argc) return BadUsage(option + " needs a value");
    const char* value = argv[++i];
    bool known = true;
    if (!take(option, value, known)) {
      return BadUsage(known ? "bad value for " + option + ": " + value : "unknown option " + option);
    }
  }
  return 0;
}

int Create(int argc, char** argv) {
  tools::DeviceOptions options;
  const int bad = ParseOptions(argc, argv, 3, [&](const std::string& option, const char* value, bool& known) {
    if (option == "--name") options.name = value;
    else if (option == "--owner") options.owner = value;
    else if (option == "--device-id") return ParseNumber(value, options.deviceId, 16) && options.deviceId != 0;
    else if (option == "--memory-total") return ParseNumber(value, options.memoryTotalKb);
    else if (option == "--memory-free") return ParseNumber(value, options.memoryFreeKb);
    else if (option == "--callable") {
      options.callable.push_back(value);
      return tools::IsLibraryStem(platform::Utf8ToUtf16(value));
    } else if (option == "--install") options.install.push_back(value);
    else if (option == "--os") {
      unsigned major = 0, minor = 0, build = 0;
      char tail = 0;
      const bool ok = std::sscanf(value, "%u.%u.%u%c", &major, &minor, &build, &tail) == 3;
      options.osMajor = major;
      options.osMinor = minor;
      options.osBuild = build;
      return ok;
    } else {
      known = false;
      return false;
    }
    return true;
  });
  if (bad != 0) return bad;
  if (options.memoryFreeKb > options.memoryTotalKb) return BadUsage("--memory-free exceeds --memory-total");
  return tools::CreateDevice(argv[2], options);
}

int Serve(int argc, char** argv) {
  tools::ServeOptions options;
  options.deviceDir = argv[2];
  const int bad = ParseOptions(argc, argv, 3, [&](const std::string& option, const char* value, bool& known) {
    if (option == "--dock") {
      options.desktopHome = value;
      return *value != '\0';
    } else if (option == "--invoke-timeout") return ParseNumber(value, options.invokeTimeoutMs) && options.invokeTimeoutMs > 0;
    else if (option == "--max-connections") return ParseNumber(value, options.maxConnections) && options.maxConnections > 0;
    else if (option == "--frame-timeout") return ParseNumber(value, options.frameTimeoutMs) && options.frameTimeoutMs > 0;
    else if (option == "--undock-after-writes") return ParseNumber(value, options.undockAfterWrites);
    else if (option == "--fail-move") {
      uint32_t number = 0;
      options.failMoves.push_back(number);
      return ParseNumber(value, options.failMoves.back()) && options.failMoves.back() > 0;
    } else {
      known = false;
      return false;
    }
  });
  if (bad != 0) return bad;
  if (options.desktopHome.empty()) return BadUsage("serve needs --dock HOME");
  return tools::Serve(options);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) return BadUsage("");
  const std::string command = argv[1];
  // The child of a remote invocation (not for people).
  if (command == "remote-call") return argc == 2 ? tools::RunRemoteCallChild() : BadUsage("");
  if (command != "create" && command != "setup" && command != "serve") return BadUsage("unknown command " + command);
  if (argc < 3 || argv[2][0] == '\0') return BadUsage(command + " needs a folder");
  if (command == "setup") return argc == 3 ? tools::SetupDesktop(argv[2]) : BadUsage("setup takes only HOME");
  if (command == "create") return Create(argc, argv);
  return Serve(argc, argv);
}
