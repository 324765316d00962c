/*
 * Checks that GetModuleFileName reports the file a module was reached through, in the desktop form
 * (Z: plus the host path with backslashes) and in the handheld form (counted from the device
 * root). It covers the running test program, a shared library opened through a symbolic link in
 * the handheld's Windows folder, and a probe program started through such a link. runProbe starts
 * the probe with a copy of the environment and collects its standard output through a pipe. The
 * KESTROVANE_PROGRAM variable it passes decides whether the probe reports the link or the file the
 * link resolves to.
 */
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/error.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/testing/machines.h"
#include "platform/testing/programs.h"

extern char** environ;

namespace platform {
namespace {

using testing::BinDir;
using testing::ProgramPath;

// Builds the expected desktop form of a host path: "/tmp/a/b" becomes "Z:\tmp\a\b".
std::string windowsForm(std::string host) {
  for (char& c : host)
    if (c == '/') c = '\\';
  return "Z:" + host;
}

class ModulePathTest : public testing::TempMachines {
 protected:
  // Starts the probe by `program` with extra variables; returns its output lines.
  std::vector<std::string> runProbe(const std::string& program, const std::vector<std::string>& extra) {
    // Copies the environment without any KESTROVANE_PROGRAM entry (rfind at 0 is a prefix test),
    // so only one given in extra reaches the probe.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("KESTROVANE_PROGRAM=", 0) != 0) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    // The pointers point into env's strings, so env must stay alive until the spawn is done.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};

    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end and the read end is closed; the parent
    // closes its write end at once so the read loop sees end of file when the child exits.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    ::close(pipeFds[0]);
    EXPECT_EQ(rc, 0);
    int status = 0;
    // pid is only meaningful when the spawn succeeded, so the wait is skipped otherwise.
    if (rc == 0) ::waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    // Splits on '\n'; text after the last newline is not returned as a line.
    for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(output.substr(start, end - start));
    return lines;
  }
};

TEST_F(ModulePathTest, TheRunningProgramReportsItsOwnFile) {
  std::string path;
  ASSERT_GT(GetModuleFileName(nullptr, path), 0u);
  EXPECT_EQ(path, windowsForm(ProgramPath()));
  EXPECT_TRUE(path.ends_with("\\bin\\platform_files_tests")) << path;
  // An address inside the program gives the same file.
  std::string again;
  // Any address inside the program's code, here a function of this file, names the same module as
  // null.
  ASSERT_GT(GetModuleFileName(reinterpret_cast<const void*>(&windowsForm), again), 0u);
  EXPECT_EQ(again, path);
  // The program does not lie under the handheld root.
  std::u16string handheld;
  // The test program lies outside the device root, so it has no handheld form.
  EXPECT_EQ(GetModuleFileName(nullptr, handheld), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(ModulePathTest, ALibraryReportsThePathItWasLoadedBy) {
  const std::string link = m_device + "/Windows/fixture.so";
  // The link, not the library in the bin folder, is what both forms must report:
  // "\Windows\fixture.so" on the handheld.
  ASSERT_EQ(::symlink((BinDir() + "/libplatform_files_test_module.so").c_str(), link.c_str()), 0);
  void* library = ::dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using AddressFn = const void* (*)();
  const auto address = reinterpret_cast<AddressFn>(::dlsym(library, "kv_files_fixture_address"));
  ASSERT_NE(address, nullptr);
  std::u16string handheld;
  std::string desktop;
  EXPECT_GT(GetModuleFileName(address(), handheld), 0u);
  EXPECT_EQ(handheld, u"\\Windows\\fixture.so");
  EXPECT_GT(GetModuleFileName(address(), desktop), 0u);
  EXPECT_EQ(desktop, windowsForm(link));
  ::dlclose(library);
}

TEST_F(ModulePathTest, AProgramStartedThroughALinkReportsTheLinkWhenToldSo) {
  const std::string probe = BinDir() + "/platform_files_module_probe";
  const std::string link = m_device + "/Windows/probe";
  ASSERT_EQ(::symlink(probe.c_str(), link.c_str()), 0);
  const std::string device = "KESTROVANE_DEVICE=" + m_deviceHome;
  const std::string home = "KESTROVANE_HOME=" + m_home;

  // With the variable naming the link the probe was started through, both lines report the link.
  auto lines = runProbe(link, {device, home, "KESTROVANE_PROGRAM=" + link});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], windowsForm(link));
  EXPECT_EQ(lines[1], "\\Windows\\probe");

  // Without the variable, or with one naming another file, the resolved file counts.
  const std::string other = "KESTROVANE_PROGRAM=" + ProgramPath();
  // Without the variable, or with one naming another file, the probe reports its real file; that
  // file is outside the device root, so the handheld line is the failure line.
  for (const auto& extra : {std::vector<std::string>{device, home}, std::vector<std::string>{device, home, other}}) {
    lines = runProbe(link, extra);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], windowsForm(probe));
    EXPECT_EQ(lines[1], "error 3");
  }
}

}  // namespace
}  // namespace platform
