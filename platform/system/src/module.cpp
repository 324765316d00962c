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
#include <vector>

#include "platform/error.h"
#include "platform/machine.h"
#include "platform/path.h"
#include "platform/text.h"

// One record per module of the process that someone has asked about.
//
// A library of code has one record for as long as its shared object is in
// the process: LoadLibrary makes it or finds it (also when the library asked
// for its own handle while its constructors ran), and the record is the
// library's handle whatever path it is loaded by. A shared object that was not
// loaded here (the program, a library it links, one opened with dlopen by
// other code) gets a record when an address in it is asked about; such a
// record is checked against the loader's list before it is handed out again,
// so one whose object went away is dropped, not reused.
struct platform::Module {
  std::string hostPath;                 // the file as it was loaded (or the loader names it)
  // Code.
  void* dlHandle = nullptr;             // our dlopen reference while LoadLibrary references exist
  const link_map* map = nullptr;        // the loader's record of the shared object
  ElfW(Addr) base = 0;                  // its load address and name when the record was made,
  std::string mapName;                  // to tell a reused link_map from the one it was
  // Resource-only libraries.
  bool isData = false;
  std::vector<unsigned char> data;
  int refCount = 0;                     // references taken by LoadLibrary / LoadDataLibrary
};

namespace platform {

namespace {

// The largest resource-only library that is read (bytes).
constexpr size_t kMaxDataLibrarySize = 64u * 1024u * 1024u;

// Loading runs library constructors and start routines that may load further
// libraries on the same thread, hence a recursive lock.
std::recursive_mutex g_lock;
// The tables live as long as the process: a library still loaded at exit stays
// mapped (its code may run in exit handlers) and its record reachable.
std::map<std::string, Module*>& g_byFile = *new std::map<std::string, Module*>;  // key -> record with references
std::map<const link_map*, Module*>& g_byMap = *new std::map<const link_map*, Module*>;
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

// Reads a resource-only library whole: a regular file of 1 byte up to the
// limit. One byte more than its size is asked for, so that a file that grew
// since it was measured is refused rather than read unbounded.
bool readData(const std::string& host, std::vector<unsigned char>& bytes) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    fail(err == ENOENT || err == ENOTDIR ? ERROR_MOD_NOT_FOUND : ErrorFromErrno(err),
         host + ": " + std::strerror(err));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 ||
      static_cast<uint64_t>(st.st_size) > kMaxDataLibrarySize) {
    ::close(fd);
    fail(ERROR_BAD_EXE_FORMAT, host + ": not a resource-only library of an acceptable size");
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != static_cast<size_t>(st.st_size)) {
    bytes.clear();
    fail(ERROR_BAD_EXE_FORMAT, host + ": changed while it was read");
    return false;
  }
  bytes.resize(got);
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

// ---- Records of code modules -------------------------------------------------

struct ObjectQuery {
  ElfW(Addr) base;
  const std::string* name;
  bool found = false;
};

// Whether the shared object a record was made for is still in the process.
bool objectPresent(const Module* module) {
  ObjectQuery query{module->base, &module->mapName};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<ObjectQuery*>(data);
        const char* name = info->dlpi_name ? info->dlpi_name : "";
        if (info->dlpi_addr == q->base && *q->name == name) q->found = true;
        return q->found ? 1 : 0;
      },
      &query);
  return query.found;
}

// Forgets a record that holds no reference (lock held).
void dropRecord(Module* module) {
  if (g_releaseCallback) g_releaseCallback(module);
  if (module->map) {
    if (auto it = g_byMap.find(module->map); it != g_byMap.end() && it->second == module) g_byMap.erase(it);
  }
  g_live.erase(module);
  delete module;
}

std::string programPath() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

// The record of a shared object of the process, made when missing (lock held).
Module* recordForMap(const link_map* map) {
  if (auto it = g_byMap.find(map); it != g_byMap.end()) {
    Module* known = it->second;
    const std::string name = map->l_name ? map->l_name : "";
    if (known->refCount > 0 || (known->base == map->l_addr && known->mapName == name)) return known;
    // The object the record was made for went away (unloaded by other code)
    // and the loader has reused its record for another one.
    dropRecord(known);
  }
  auto module = std::make_unique<Module>();
  module->map = map;
  module->base = map->l_addr;
  module->mapName = map->l_name ? map->l_name : "";
  module->hostPath = module->mapName.empty() ? programPath() : module->mapName;
  Module* made = module.release();
  g_byMap[map] = made;
  g_live.insert(made);
  return made;
}

// A symbol that the module itself defines, through the handle: dlsym also
// searches the libraries a module depends on (the C library's `system`, for
// one), which are not exports of the module. Null, with the reason in `why`,
// when there is none.
void* ownSymbol(const Module* module, void* handle, const std::string& name, std::string& why) {
  dlerror();
  void* address = ::dlsym(handle, name.c_str());
  if (!address) {
    const char* text = dlerror();
    why = text ? text : name + ": no such export";
    return nullptr;
  }
  Dl_info info{};
  link_map* holder = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 ||
      holder != module->map) {
    why = name + ": not an export of " + module->hostPath;
    return nullptr;
  }
  return address;
}

template <typename Routine>
Routine routine(const Module* module, const char* name) {
  std::string ignored;
  return reinterpret_cast<Routine>(ownSymbol(module, module->dlHandle, name, ignored));
}

// Runs the end routine (if any) and lets go of our reference to the object;
// the record stays while the object does (lock held).
void unloadCode(Module* module) {
  if (auto end = routine<LibraryEndRoutine>(module, "KvLibraryEnd")) end(module);
  for (auto it = g_byFile.begin(); it != g_byFile.end();) {
    it = it->second == module ? g_byFile.erase(it) : std::next(it);
  }
  void* handle = module->dlHandle;
  module->dlHandle = nullptr;
  ::dlclose(handle);
  // Linked by the program as well, kept by the loader, or still open by other
  // code: the module stays, and so does its record.
  if (!objectPresent(module)) dropRecord(module);
}

std::string fileKey(const std::string& host, bool asData) {
  char real[PATH_MAX];
  const std::string path = ::realpath(host.c_str(), real) ? std::string(real) : host;
  // The same file loaded as data and as code are two modules.
  return asData ? "data:" + path : path;
}

HMODULE loadData(const std::string& host, const std::string& key) {
  auto module = std::make_unique<Module>();
  module->hostPath = host;
  module->isData = true;
  if (!readData(host, module->data)) return nullptr;
  module->refCount = 1;
  Module* loaded = module.release();
  g_byFile[key] = loaded;
  g_live.insert(loaded);
  t_detail.clear();
  return loaded;
}

HMODULE loadCode(const std::string& host, const std::string& key) {
  dlerror();
  void* handle = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    const std::string detail = why ? why : host + ": cannot be loaded";
    fail(errorFromDlerror(detail), detail);
    return nullptr;
  }
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    ::dlclose(handle);
    fail(ERROR_BAD_EXE_FORMAT, host + ": the loader has no record of it");
    return nullptr;
  }
  // The record may exist already: the library asked for its own handle while
  // its constructors ran, the program links it, or it is loaded here under
  // another name (another path to the file, or a file of the same SONAME).
  Module* module = recordForMap(map);
  g_byFile[key] = module;
  if (module->refCount > 0) {
    ::dlclose(handle);
    ++module->refCount;
    t_detail.clear();
    return module;
  }
  module->hostPath = host;
  module->dlHandle = handle;
  module->refCount = 1;
  if (auto start = routine<LibraryStartRoutine>(module, "KvLibraryStart"); start && !start(module)) {
    module->refCount = 0;
    unloadCode(module);
    fail(ERROR_DLL_INIT_FAILED, host + ": its start routine refused the load");
    return nullptr;
  }
  t_detail.clear();
  return module;
}

HMODULE loadFile(const std::string& host, bool asData) {
  const std::string key = fileKey(host, asData);
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (const auto it = g_byFile.find(key); it != g_byFile.end()) {
    ++it->second->refCount;
    t_detail.clear();
    return it->second;
  }
  return asData ? loadData(host, key) : loadCode(host, key);
}

HMODULE loadLibrary(Machine machine, const std::string& name) {
  std::string host;
  if (!locate(machine, name, host)) {
    fail(ERROR_MOD_NOT_FOUND, name + ": library not found");
    return nullptr;
  }
  return loadFile(host, endsWithNoCase(host, ".rcc"));
}

bool isLive(HMODULE module) {
  if (module && g_live.count(module)) return true;
  fail(ERROR_INVALID_HANDLE, "not a module of this process");
  return false;
}

}  // namespace

HMODULE LoadLibrary(const std::string& name) { return loadLibrary(Machine::Desktop, name); }

HMODULE LoadLibrary(const std::u16string& name) { return loadLibrary(Machine::Handheld, Utf16ToUtf8(name)); }

HMODULE LoadDataLibrary(const std::string& hostPath) {
  if (hostPath.empty()) {
    fail(ERROR_MOD_NOT_FOUND, "no file named");
    return nullptr;
  }
  return loadFile(hostPath, true);
}

void* GetProcAddress(HMODULE module, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!isLive(module)) return nullptr;
  if (module->isData) {
    fail(ERROR_PROC_NOT_FOUND, name + ": a resource-only library has no exports");
    return nullptr;
  }
  // A module not loaded here is reached through a handle of its own for the
  // look-up.
  void* handle = module->dlHandle;
  const bool borrowed = handle == nullptr;
  if (borrowed) {
    handle = ::dlopen(module->mapName.empty() ? nullptr : module->mapName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) {
      fail(ERROR_INVALID_HANDLE, module->hostPath + ": no longer loaded");
      return nullptr;
    }
  }
  std::string why;
  void* address = ownSymbol(module, handle, name, why);
  if (borrowed) ::dlclose(handle);
  if (!address) {
    fail(ERROR_PROC_NOT_FOUND, why);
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
  if (module->refCount <= 0) {
    fail(ERROR_INVALID_HANDLE, module->hostPath + ": not loaded by LoadLibrary");
    return FALSE;
  }
  if (--module->refCount > 0) return TRUE;
  if (module->isData) {
    for (auto it = g_byFile.begin(); it != g_byFile.end();) {
      it = it->second == module ? g_byFile.erase(it) : std::next(it);
    }
    dropRecord(module);
  } else {
    unloadCode(module);
  }
  return TRUE;
}

std::string GetModuleErrorDetail() { return t_detail; }

HMODULE GetModuleHandleFromAddress(const void* address) {
  link_map* map = nullptr;
  if (address == nullptr) {
    // The program is the first object of the loader's list.
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (self) {
      ::dlinfo(self, RTLD_DI_LINKMAP, &map);
      ::dlclose(self);
    }
  } else {
    Dl_info info{};
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) map = nullptr;
  }
  if (!map) {
    fail(ERROR_MOD_NOT_FOUND, "the address lies in no module");
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return recordForMap(map);
}

bool GetModuleData(HMODULE module, const unsigned char*& data, size_t& size) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!isLive(module)) return false;
  if (!module->isData) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  data = module->data.data();
  size = module->data.size();
  return true;
}

void SetModuleReleaseCallback(ModuleReleaseCallback callback) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_releaseCallback = callback;
}

}  // namespace platform
