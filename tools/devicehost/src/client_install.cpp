#include "client_install.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "platform/path.h"
#include "tools/command_line.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kClientFolder[] = u"\\Program Files\\Varnholt\\pdaclient";

// The client's files, by their build names (the program under its Linux
// name, the language library as its resource bundle).
constexpr const char* kClientFiles[] = {"pdaclient", "pdalangUS.rcc"};

[[noreturn]] int fail(const std::string& text) { tools::ThrowFailure(text); }

}  // namespace

int InstallClient(const std::string& deviceDir) {
  std::error_code ec;
  const fs::path root = fs::absolute(deviceDir, ec);
  if (ec || !fs::exists(root / "registry.db")) return fail(deviceDir + " holds no handheld");
  ::setenv("KESTROVANE_DEVICE", root.c_str(), 1);
  platform::SetProcessMachine(platform::Machine::Handheld);
  std::string folder;
  if (!platform::ToHostPath(std::u16string(kClientFolder), folder)) return fail("cannot map the client's folder");
  fs::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder + ": " + ec.message());
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program's folder");
  for (const char* name : kClientFiles) {
    const fs::path source = self.parent_path() / name;
    if (!fs::exists(source)) return fail(std::string("the build has no ") + name);
    // A hard link where the file system allows one (a copy elsewhere): the
    // handheld's paths never lead out of its root, so no symbolic link. Made
    // under a temporary name and renamed, so a client that runs keeps a
    // consistent file.
    const fs::path target = fs::path(folder) / name;
    const fs::path temporary = fs::path(folder) / (std::string(".") + name + ".new");
    fs::remove(temporary, ec);
    fs::create_hard_link(source, temporary, ec);
    if (ec) fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temporary, target, ec);
    if (ec) return fail(std::string("cannot install ") + name + ": " + ec.message());
  }
  return 0;
}

}  // namespace tools
