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
//   devicehost serve DIR --dock HOME [--invoke-timeout MS [--end-call EXPORT]...]
//                        [--max-connections N] [--frame-timeout MS] [--undock-after-writes N] [--fail-move N]...
//                        [--no-reply OPERATION] [--endless-listing repeat] [--slow-reply MS]
//                        [--link-version N] [--storage-limit KB]
//       docks the handheld DIR to the desktop HOME until stopped. The options
//       after --frame-timeout are faults for tests (link_server.h).
//   install, uninstall, contacts, add-contact, notifications, mailbox, clock: device_commands.h.
//   devicehost --help
//
// As every command-line program of the system (tools/command_line.h): 0 done,
// 1 failed (one line on stderr says what and why), 2 a wrong command line
// (what is wrong and the usage on stderr).

#include <cstdio>
#include <string>
#include <vector>

#include "client_install.h"
#include "device_commands.h"
#include "device_setup.h"
#include "link_server.h"
#include "platform/link_protocol.h"
#include "platform/text.h"
#include "remote_call.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: devicehost create DIR [--name NAME] [--owner OWNER] [--device-id HEX] [--memory-total KB]\n"
    "                             [--memory-free KB] [--os MAJOR.MINOR.BUILD] [--callable STEM]...\n"
    "                             [--install FILE]...\n"
    "       devicehost setup HOME\n"
    "       devicehost install-client DIR\n"
    "       devicehost serve DIR --dock HOME [--invoke-timeout MS [--end-call EXPORT]...] [--max-connections N]\n"
    "                            [--frame-timeout MS] [--undock-after-writes N] [--fail-move N]... [--no-reply OPERATION]\n"
    "                            [--endless-listing repeat] [--slow-reply MS] [--link-version N]\n"
    "                            [--storage-limit KB]\n"
    "       devicehost install DIR\n"
    "       devicehost uninstall DIR\n"
    "       devicehost contacts DIR\n"
    "       devicehost add-contact DIR PROPERTY=VALUE...   (Birthday=YYYY-MM-DD)\n"
    "       devicehost notifications DIR\n"
    "       devicehost mailbox DIR [COUNT]\n"
    "       devicehost clock DIR [--zone ZONE|host] [--offset SECONDS]\n"
    "       devicehost --help\n"
    "\n"
    "create lays out a new handheld in DIR and prints its device id; setup installs the docking\n"
    "libraries into the desktop HOME; install-client installs the handheld client into the handheld\n"
    "DIR; serve docks the handheld DIR to the desktop HOME until it is\n"
    "stopped (SIGTERM or SIGINT). serve's limits: --max-connections served at once (64),\n"
    "--frame-timeout for a greeting, a begun request and a reply (10000 ms); a remote call works as\n"
    "long as the desktop gives it. --invoke-timeout (a handheld that ends every remote call after MS,\n"
    "whatever the desktop gives it; with --end-call only the calls of the export EXPORT, the others\n"
    "working as long as the desktop gives them), --undock-after-writes, --fail-move, --no-reply (requests of the\n"
    "operation, e.g. WriteFile or Invoke, are never answered), --endless-listing (FindNextFile\n"
    "answers its last entry again, for ever), --slow-reply (every request is answered MS\n"
    "milliseconds after it came), --link-version (a handheld of the release whose link is version\n"
    "N: it refuses this release's desktop, and every other) and --storage-limit (the handheld's files\n"
    "hold at most KB kilobytes: a file write over the link that would pass it fails as on a full\n"
    "store) are faults for tests. clock shows, and\n"
    "with an option sets, the clock of a machine folder (a handheld or a desktop): its time zone and\n"
    "its distance in seconds from the host's clock.\n";

constexpr uint64_t kMaxU32 = 0xFFFFFFFFu;

uint32_t Number(const std::string& option, const std::string& value, uint64_t min, int base = 10) {
  return static_cast<uint32_t>(tools::UnsignedArgument(option, value, min, kMaxU32, base));
}

// Hands each "--option value" pair from args[first] on to `take`, which sets
// it or throws a usage error.
template <class Take>
void ForEachOption(const std::vector<std::string>& args, size_t first, Take take) {
  for (size_t i = first; i < args.size(); i += 2) {
    const std::string& option = args[i];
    if (option.rfind("--", 0) != 0) tools::ThrowUsage("unexpected argument " + option);
    if (i + 1 >= args.size()) tools::ThrowUsage(option + " needs a value");
    take(option, args[i + 1]);
  }
}

int Create(const std::vector<std::string>& args) {
  tools::DeviceOptions options;
  ForEachOption(args, 2, [&](const std::string& option, const std::string& value) {
    if (option == "--name") {
      options.name = value;
    } else if (option == "--owner") {
      options.owner = value;
    } else if (option == "--device-id") {
      options.deviceId = Number(option, value, 1, 16);
    } else if (option == "--memory-total") {
      options.memoryTotalKb = Number(option, value, 0);
    } else if (option == "--memory-free") {
      options.memoryFreeKb = Number(option, value, 0);
    } else if (option == "--callable") {
      if (!tools::IsLibraryStem(platform::Utf8ToUtf16(value)))
        tools::ThrowUsage("--callable takes a library name of 1 to 64 letters, digits, '_' and '-', not \"" + value +
                          "\"");
      options.callable.push_back(value);
    } else if (option == "--install") {
      options.install.push_back(value);
    } else if (option == "--os") {
      unsigned major = 0, minor = 0, build = 0;
      char tail = 0;
      if (std::sscanf(value.c_str(), "%u.%u.%u%c", &major, &minor, &build, &tail) != 3)
        tools::ThrowUsage("--os takes MAJOR.MINOR.BUILD, not \"" + value + "\"");
      options.osMajor = major;
      options.osMinor = minor;
      options.osBuild = build;
    } else {
      tools::ThrowUsage("unknown option " + option);
    }
  });
  if (options.memoryFreeKb > options.memoryTotalKb) tools::ThrowUsage("--memory-free exceeds --memory-total");
  return tools::CreateDevice(args[1], options);
}

int Serve(const std::vector<std::string>& args) {
  tools::ServeOptions options;
  options.deviceDir = args[1];
  ForEachOption(args, 2, [&](const std::string& option, const std::string& value) {
    if (option == "--dock") {
      if (value.empty()) tools::ThrowUsage("--dock needs a folder");
      options.desktopHome = value;
    } else if (option == "--invoke-timeout") {
      options.invokeTimeoutMs = Number(option, value, 1);
    } else if (option == "--end-call") {
      if (!tools::IsExportName(platform::Utf8ToUtf16(value)))
        tools::ThrowUsage("--end-call takes the name of a library's export (e.g. GetContactFile), not \"" + value + "\"");
      options.invokeTimeoutCalls.push_back(platform::Utf8ToUtf16(value));
    } else if (option == "--max-connections") {
      options.maxConnections = Number(option, value, 1);
    } else if (option == "--frame-timeout") {
      options.frameTimeoutMs = Number(option, value, 1);
    } else if (option == "--undock-after-writes") {
      options.undockAfterWrites = Number(option, value, 0);
    } else if (option == "--fail-move") {
      options.failMoves.push_back(Number(option, value, 1));
    } else if (option == "--no-reply") {
      uint16_t code = 0;
      if (!platform::link::OperationCode(value, code) || code == static_cast<uint16_t>(platform::link::Op::Hello))
        tools::ThrowUsage("--no-reply takes the name of a request of the link (e.g. WriteFile), not \"" + value + "\"");
      options.noReplyTo.push_back(code);
    } else if (option == "--slow-reply") {
      options.slowReplyMs = Number(option, value, 1);
    } else if (option == "--link-version") {
      options.linkVersion = Number(option, value, 1);
    } else if (option == "--storage-limit") {
      options.storageLimitKb = Number(option, value, 1);
    } else if (option == "--endless-listing") {
      if (value != "repeat") tools::ThrowUsage("--endless-listing takes \"repeat\", not \"" + value + "\"");
      options.endlessListing = true;
    } else {
      tools::ThrowUsage("unknown option " + option);
    }
  });
  if (options.desktopHome.empty()) tools::ThrowUsage("serve needs --dock HOME");
  if (!options.invokeTimeoutCalls.empty() && options.invokeTimeoutMs == 0)
    tools::ThrowUsage("--end-call names a call that --invoke-timeout ends: give --invoke-timeout MS too");
  return tools::Serve(options);
}

}  // namespace

int main(int argc, char** argv) {
  return tools::RunTool("devicehost", kUsage, argc, argv, [](const std::vector<std::string>& args) {
    if (args.empty()) tools::ThrowUsage("no command given");
    const std::string& command = args[0];
    // The child of a remote invocation (not for people).
    if (command == "remote-call") {
      if (args.size() != 1) tools::ThrowUsage("remote-call takes nothing");
      return tools::RunRemoteCallChild();
    }
    if (int exitCode = 0; tools::RunDeviceCommand(args, exitCode)) {
      return exitCode;
    }
    if (command != "create" && command != "setup" && command != "install-client" && command != "serve")
      tools::ThrowUsage("unknown command " + command);
    if (args.size() < 2 || args[1].empty()) tools::ThrowUsage(command + " needs a folder");
    if (command == "setup" || command == "install-client") {
      if (args.size() != 2) tools::ThrowUsage(command + " takes only " + (command == "setup" ? "HOME" : "DIR"));
      return command == "setup" ? tools::SetupDesktop(args[1]) : tools::InstallClient(args[1]);
    }
    return command == "create" ? Create(args) : Serve(args);
  });
}
