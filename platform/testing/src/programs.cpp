/*
 * Linux helpers for tests: where the test program and its built programs lie, whole-file reads and
 * writes, polling waits for a file or for processes to end, and running a program for its standard
 * output. Processes are found through /proc by their program file and one environment entry. Waits
 * poll with short sleeps against a steady-clock deadline.
 */
#include "platform/testing/programs.h"

#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace platform::testing {

std::string ProgramPath() {
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so the length it returns builds the string; on failure the
  // result is empty.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string BinDir() {
  // An empty KV_BIN_DIR counts as unset; otherwise the result is the program path up to, not
  // including, its last slash.
  if (const char* dir = std::getenv("KV_BIN_DIR"); dir && *dir) return dir;
  const std::string self = ProgramPath();
  return self.substr(0, self.find_last_of('/'));
}

// A missing or unreadable file reads as empty; binary mode keeps zero bytes.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncation lets a shorter text replace a longer one. The mode is set after the write, and false
// comes from a failed open, write or chmod.
bool WriteFile(const std::string& path, const std::string& text, unsigned mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out) && ::chmod(path.c_str(), mode) == 0;
}

// Returns the content as soon as the file exists, so a writer should make it appear whole, for
// instance by a rename. After the limit the result is empty, which looks the same as an empty
// file.
std::string WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::access(path.c_str(), F_OK) == 0) return ReadFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

std::vector<int> RunningProcessesOf(const std::string& program, const std::string& environmentEntry) {
  std::vector<int> found;
  char resolved[PATH_MAX];
  // Links in the given path are resolved so it compares with what /proc/N/exe shows; a path that
  // cannot be resolved finds nothing.
  if (::realpath(program.c_str(), resolved) == nullptr) return found;
  const std::string file = resolved;
  // The entries of /proc/N/environ end with a zero byte each.
  const std::string entry = std::string(1, '\0') + environmentEntry + std::string(1, '\0');
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return found;
  while (const dirent* process = ::readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    // Only names made entirely of digits are processes.
    if (pid <= 0 || *end != '\0') continue;
    const std::string folder = std::string("/proc/") + process->d_name;
    // A process that has ended (a zombie among them) has no program file.
    char exe[PATH_MAX];
    const ssize_t n = ::readlink((folder + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0 || std::string(exe, static_cast<size_t>(n)) != file) continue;
    // A zero is put in front so the first entry, too, has one before it.
    if ((std::string(1, '\0') + ReadFile(folder + "/environ")).find(entry) != std::string::npos) {
      found.push_back(static_cast<int>(pid));
    }
  }
  ::closedir(processes);
  return found;
}

// True as soon as a scan finds none, even at once; false when the deadline passes with one still
// found.
bool WaitForProcessesToEnd(const std::string& program, const std::string& environmentEntry,
                           std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!RunningProcessesOf(program, environmentEntry).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int RunForOutput(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                 std::chrono::milliseconds limit) {
  output.clear();
  // The output goes to an unnamed temporary file, read once the child ended:
  // no pipe can fill up while the test waits.
  char name[] = "/tmp/kvtest-output-XXXXXX";
  // Unlinking the name right away leaves only the read-write descriptor.
  const int file = ::mkstemp(name);
  if (file < 0) return -1;
  ::unlink(name);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, file, STDOUT_FILENO);
  pid_t pid = 0;
  // The program path is used as given, with no search. The child inherits the environment, and
  // only its standard output is redirected.
  const int started = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    ::close(file);
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t ended = 0;
  // WNOHANG gives 0 while the child still runs.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Past the limit the child is killed and reaped, so none is left behind; the output so far is
  // still read and the result is -1.
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  char buffer[4096];
  ssize_t n = 0;
  ::lseek(file, 0, SEEK_SET);
  // The size check runs before each read of up to 4096 bytes, so at most 16 MiB plus one buffer is
  // kept.
  constexpr size_t kMostOutput = 16u << 20;
  while (output.size() < kMostOutput && (n = ::read(file, buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(file);
  // -1 also when a signal ended the child or waitpid failed; otherwise its exit status, 0 to 255.
  if (ended != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// On a timeout or failed wait the process is terminated, given up to five more seconds to end, and
// -1 is returned.
int WaitOrEnd(int pid, std::chrono::milliseconds limit) {
  platform::DWORD code = 0;
  if (platform::WaitForProcess(pid, static_cast<platform::DWORD>(limit.count()), &code) != platform::WAIT_OBJECT_0) {
    platform::TerminateProcess(pid);
    platform::WaitForProcess(pid, 5000, &code);
    return -1;
  }
  return static_cast<int>(code);
}

}  // namespace platform::testing
