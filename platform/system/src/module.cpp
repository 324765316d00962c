#include "platform/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/path.h"
#include "platform/text.h"

namespace platform {

namespace {

// Loading may run library constructors that load further libraries on the
// same thread, hence a recursive lock.
std::recursive_mutex g_lock;
// The tables live as long as the process: a library still loaded at exit
// stays mapped (its code may run in exit handlers) and its record reachable.
std::map<std::string, Module*>& g_byFile = *new std::map<std::string, Module*>;  // canonical host path -> record
std::set<Module*>& g_live = *new std::set<Module*>;
ModuleReleaseCallback g_releaseCallback = nullptr;
thread_local std::string t_detail;

void fail(uint32_t error, std::string detail) {
  t_detail = std::move(detail);
  SetLastError(error);
}

bool existsAsFile(const std::string& host) {
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The running program's folder. A program started through a link (handheld
// programs are) is known by the path it was started from, which our process
// start passes in KESTROVANE_PROGRAM; it counts only when it names the same
// file as /proc/self/exe.
std::string programFolder() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  if (const char* started = std::getenv("KESTROVANE_PROGRAM"); started && *started == '/') {
    struct stat a {}, b {};
    if (::stat(started, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      path = started;
    }
  }
  return path.substr(0, path.find_last_of('/'));
}

bool hasFolderPart(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

std::string withDefaultExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name + ".dll" : name;
}

// The existing host file for a Windows path of the machine, with the
// name.dll -> name.so / name.rcc mapping.
bool findFile(Machine machine, const std::string& windowsPath, std::string& host) {
  std::string candidate;
  const bool mapped = machine == Machine::Desktop ? ToHostPath(windowsPath, candidate)
                                                  : ToHostPath(Utf8ToUtf16(windowsPath), candidate);
  if (!mapped) return false;
  if (existsAsFile(candidate)) {
    host = candidate;
    return true;
  }
  return ResolveExecutableName(candidate, host);
}

bool locate(Machine machine, const std::string& name, std::string& host) {
  if (name.empty()) return false;
  if (hasFolderPart(name)) return findFile(machine, name, host);
  const std::string file = withDefaultExtension(name);
  if (machine == Machine::Handheld) return findFile(machine, "\\Windows\\" + file, host);
  const std::string own = programFolder();
  if (!own.empty() && findFile(machine, DesktopPathFromHost(own) + "\\" + file, host)) return true;
  return findFile(machine, "C:\\Windows\\System32\\" + file, host);
}

bool endsWithNoCase(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

// Reads a resource-only library: at most MAX_RESOURCE_LIBRARY_SIZE bytes,
// and it must begin with the Qt resource bundle magic "qres".
bool readBundle(const std::string& host, std::vector<unsigned char>& bytes) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(ERROR_MOD_NOT_FOUND, host + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4 ||
      static_cast<uint64_t>(st.st_size) > MAX_RESOURCE_LIBRARY_SIZE) {
    ::close(fd);
    fail(ERROR_BAD_EXE_FORMAT, host + ": not a resource bundle of an acceptable size");
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != bytes.size() || std::memcmp(bytes.data(), "qres", 4) != 0) {
    bytes.clear();
    fail(ERROR_BAD_EXE_FORMAT, host + ": not a resource bundle");
    return false;
  }
  return true;
}

// Maps the loader's complaint to the originals' numbers: a missing
// dependency is a missing module, an unresolved symbol a missing procedure,
// everything else a bad image.
uint32_t errorFromDlerror(const std::string& text) {
  if (text.find("No such file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

HMODULE loadFile(const std::string& host) {
  char real[PATH_MAX];
  const std::string key = ::realpath(host.c_str(), real) ? std::string(real) : host;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (const auto it = g_byFile.find(key); it != g_byFile.end()) {
    ++it->second->refCount;
    t_detail.clear();
    return it->second;
  }
  auto module = std::make_unique<Module>();
  module->hostPath = host;
  if (endsWithNoCase(host, ".rcc")) {
    if (!readBundle(host, module->bundle)) return nullptr;
  } else {
    dlerror();
    module->dlHandle = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->dlHandle) {
      const char* why = dlerror();
      const std::string detail = why ? why : host + ": cannot be loaded";
      fail(errorFromDlerror(detail), detail);
      return nullptr;
    }
  }
  Module* loaded = module.release();
  g_byFile[key] = loaded;
  g_live.insert(loaded);
  t_detail.clear();
  return loaded;
}

HMODULE loadLibrary(Machine machine, const std::string& name) {
  std::string host;
  if (!locate(machine, name, host)) {
    fail(ERROR_MOD_NOT_FOUND, name + ": library not found");
    return nullptr;
  }
  return loadFile(host);
}

bool isLive(HMODULE module) {
  if (module && g_live.count(module)) return true;
  fail(ERROR_INVALID_HANDLE, "not a loaded module");
  return false;
}

}  // namespace

HMODULE LoadLibrary(const std::string& name) { return loadLibrary(Machine::Desktop, name); }

HMODULE LoadLibrary(const std::u16string& name) { return loadLibrary(Machine::Handheld, Utf16ToUtf8(name)); }

void* GetProcAddress(HMODULE module, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!isLive(module)) return nullptr;
  if (module->IsResourceOnly()) {
    fail(ERROR_PROC_NOT_FOUND, name + ": a resource-only library has no exports");
    return nullptr;
  }
  dlerror();
  void* address = ::dlsym(module->dlHandle, name.c_str());
  if (!address) {
    const char* why = dlerror();
    fail(ERROR_PROC_NOT_FOUND, why ? why : name + ": no such export");
    return nullptr;
  }
  // dlsym also searches the libraries this one depends on; an export of the
  // module is only a symbol defined by the module itself.
  link_map* own = nullptr;
  Dl_info info{};
  link_map* holder = nullptr;
  if (::dlinfo(module->dlHandle, RTLD_DI_LINKMAP, &own) != 0 ||
      ::dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 || holder != own) {
    fail(ERROR_PROC_NOT_FOUND, name + ": not an export of " + module->hostPath);
    return nullptr;
  }
  t_detail.clear();
  return address;
}

void* GetProcAddressOrdinal(HMODULE module, unsigned n) {
  return GetProcAddress(module, "ordinal_" + std::to_string(n));
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!isLive(module)) return FALSE;
  if (--module->refCount > 0) return TRUE;
  for (auto it = g_byFile.begin(); it != g_byFile.end(); ++it) {
    if (it->second == module) {
      g_byFile.erase(it);
      break;
    }
  }
  g_live.erase(module);
  if (g_releaseCallback) g_releaseCallback(module);
  if (module->dlHandle) ::dlclose(module->dlHandle);
  delete module;
  return TRUE;
}

std::string GetModuleErrorDetail() { return t_detail; }

void SetModuleReleaseCallback(ModuleReleaseCallback callback) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_releaseCallback = callback;
}

}  // namespace platform
