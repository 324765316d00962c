// kvlogon: plays the log-on of the desktop machine (KESTROVANE_HOME): starts
// every program that the machine's Run values name, as the desktop's shell
// does when a user logs on. Nothing of the host's own session is touched.
//
//   kvlogon [--list]

#include <cstdio>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tools/command_line.h"

namespace {

constexpr char kUsage[] =
    "usage: kvlogon [--list]\n"
    "  Starts the programs named by the Run values of the desktop machine\n"
    "  (HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER\n"
    "  Software\\Microsoft\\Windows\\CurrentVersion\\Run), each by its argument\n"
    "  vector, and prints one line per value. The machine is KESTROVANE_HOME.\n"
    "  --list   print the values without starting anything\n";

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// A command line longer than this is not a program path the shell would run.
constexpr platform::DWORD kMaxCommand = 4096;

struct RunValue {
  std::string root, name, command;
};

// If the Run key cannot be opened, the result is an empty list with no message. Values are read in
// index order, up to 1024 of them. A value that fails to read is reported and skipped, and only
// REG_SZ and REG_EXPAND_SZ values are kept, used as stored without expanding anything.
std::vector<RunValue> ReadRunValues(platform::HKEY root, const char* rootName) {
  std::vector<RunValue> values;
  platform::HKEY key = nullptr;
  if (platform::RegOpenKeyEx(root, kRunKey, 0, platform::KEY_READ, &key) != platform::ERROR_SUCCESS) return values;
  for (platform::DWORD index = 0; index < 1024; ++index) {
    char name[256];
    platform::DWORD nameLength = sizeof name;
    platform::DWORD type = 0;
    std::vector<platform::BYTE> data(kMaxCommand + 1);
    // The buffer is one byte larger than the size passed in.
    platform::DWORD size = kMaxCommand;
    const platform::LONG result =
        platform::RegEnumValue(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
    if (result == platform::ERROR_NO_MORE_ITEMS) break;
    if (result != platform::ERROR_SUCCESS) {
      std::fprintf(stderr, "kvlogon: %s\\%s: value %u skipped: %s\n", rootName, kRunKey, static_cast<unsigned>(index),
                   platform::FormatErrorText(static_cast<uint32_t>(result)).c_str());
      continue;
    }
    if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) continue;
    std::string command(reinterpret_cast<const char*>(data.data()), size);
    // The command is cut at its first zero byte, which drops the terminator and anything after it.
    command.resize(command.find('\0') == std::string::npos ? command.size() : command.find('\0'));
    // After the call, nameLength holds the name's length.
    values.push_back({rootName, std::string(name, nameLength), command});
  }
  platform::RegCloseKey(key);
  return values;
}

int Run(const std::vector<std::string>& args) {
  bool list = false;
  for (const std::string& arg : args) {
    if (arg == "--list") {
      list = true;
    } else {
      tools::ThrowUsage("unknown argument " + arg);
    }
  }
  // HKEY_LOCAL_MACHINE values come first, then HKEY_CURRENT_USER values, and programs start in
  // that order.
  std::vector<RunValue> values = ReadRunValues(platform::HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE");
  for (RunValue& value : ReadRunValues(platform::HKEY_CURRENT_USER, "HKEY_CURRENT_USER")) values.push_back(value);
  int failures = 0;
  for (const RunValue& value : values) {
    const std::vector<std::string> words = platform::SplitCommandLine(value.command);
    if (list) {
      std::printf("%s\t%s\t%s\n", value.root.c_str(), value.name.c_str(), value.command.c_str());
      continue;
    }
    // An empty command starts nothing and does not count as a failure.
    if (words.empty() || words.front().empty()) {
      std::printf("%s: nothing to start (empty)\n", value.name.c_str());
      continue;
    }
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    platform::ProcessId pid = 0;
    // The first word is the program and the rest are its arguments.
    if (platform::StartProcess(words.front(), arguments, {}, pid)) {
      std::printf("%s: started %s (process %d)\n", value.name.c_str(), value.command.c_str(), pid);
    } else {
      ++failures;
      std::fprintf(stderr, "kvlogon: %s: cannot start %s: %s\n", value.name.c_str(), words.front().c_str(),
                   platform::FormatErrorText(platform::GetLastError()).c_str());
    }
  }
  // Every value is tried; any program that failed to start makes the exit status a failure.
  return failures == 0 ? tools::kExitSuccess : tools::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) { return tools::RunTool("kvlogon", kUsage, argc, argv, Run); }
