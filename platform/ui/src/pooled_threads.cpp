#include "platform/pooled_threads.h"

#include <unistd.h>

#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The system's name of a thread of a Qt pool (Qt names them "Thread (pooled)";
// the system keeps 15 characters of a thread's name).
constexpr const char* kPooledThreadName = "Thread (pooled)";

// The system's entries (/proc/self/task/ID) of this process's pooled threads.
std::vector<std::string> pooledThreads() {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == kPooledThreadName) entries.push_back(it->path().string());
  }
  return entries;
}

}  // namespace

bool EndPooledThreads(DWORD limitMs) {
  // Waits for the tasks, then for each thread's body, and deletes the threads.
  QThreadPool::globalInstance()->waitForDone();
  // Those the system still lists are ending (a thread is named before its body
  // runs). A thread has ended, its thread-local data freed, when the system no
  // longer lists it; that follows the end of its body at once unless the
  // machine is loaded.
  const std::vector<std::string> threads = pooledThreads();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (const std::string& entry : threads) {
    while (::access(entry.c_str(), F_OK) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

bool EndPooledThreadsAtExit(DWORD limitMs) {
  if (EndPooledThreads(limitMs)) return true;
  std::fprintf(stderr, "%s: Qt's painting threads had not ended %u ms after the program's end; it ends all the same\n",
               program_invocation_short_name, static_cast<unsigned>(limitMs));
  return false;
}

}  // namespace platform
