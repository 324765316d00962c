// Windows paths of the two machines: parsing, case-insensitive resolution on
// the host, the desktop current folder, the machines' fixed folders and the
// module path.

#include "platform/path.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "host.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Characters no Windows file name may hold; "*" and "?" are wildcards that
// only a search pattern may use.
bool isValidComponent(std::string_view name) {
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
        c == '*')
      return false;
  }
  return true;
}

// Appends the components of `text` to `components`, dropping "." and taking
// ".." as one level up. A ".." above the root fails: the path would leave the
// machine's file root.
bool appendComponents(std::string_view text, std::vector<std::string>& components) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !isSeparator(text[j])) ++j;
    if (j == i) break;
    const std::string_view name = text.substr(i, j - i);
    if (name == ".") {
      // same folder
    } else if (name == "..") {
      if (components.empty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
      }
      components.pop_back();
    } else {
      if (!isValidComponent(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
      components.emplace_back(name);
    }
    i = j;
  }
  return true;
}

struct ParsedPath {
  char drive = 0;  // 'C' or 'Z' on the desktop, 0 on the handheld
  std::vector<std::string> components;
  bool trailingSeparator = false;
};

// Parses "X:\..." without looking at the current folder.
bool parseAbsoluteDesktop(std::string_view path, ParsedPath& out) {
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  if (drive != 'C' && drive != 'Z') {
    SetLastError(ERROR_INVALID_DRIVE);
    return false;
  }
  out.drive = drive;
  out.components.clear();
  return appendComponents(path.substr(2), out.components);
}

std::string formatDesktop(const ParsedPath& p) {
  std::string text{p.drive, ':', '\\'};
  for (size_t i = 0; i < p.components.size(); ++i) {
    if (i) text += '\\';
    text += p.components[i];
  }
  return text;
}

// The desktop current folder, process-wide.
std::mutex g_currentMutex;
bool g_currentSet = false;
ParsedPath g_current;

ParsedPath currentFolderLocked() {
  if (!g_currentSet) {
    g_currentSet = true;
    char buffer[4096];
    std::string windows = "C:\\";
    if (::getcwd(buffer, sizeof buffer)) windows = DesktopPathFromHost(buffer);
    if (!parseAbsoluteDesktop(windows, g_current)) {
      g_current = ParsedPath{};
      g_current.drive = 'C';
    }
  }
  return g_current;
}

ParsedPath currentFolder() {
  std::lock_guard lock(g_currentMutex);
  return currentFolderLocked();
}

bool parseDesktop(std::string_view path, ParsedPath& out) {
  if (path.size() >= 4 && path.substr(0, 4) == "\\\\?\\") path.remove_prefix(4);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    SetLastError(ERROR_BAD_PATHNAME);  // UNC paths have no host mapping
    return false;
  }
  out.trailingSeparator = isSeparator(path.back());
  out.components.clear();
  if (path.size() >= 2 && path[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(path[0]))) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    if (drive != 'C' && drive != 'Z') {
      SetLastError(ERROR_INVALID_DRIVE);
      return false;
    }
    out.drive = drive;
    const std::string_view rest = path.substr(2);
    if (rest.empty() || !isSeparator(rest[0])) {
      // "C:name" counts from the current folder when it lies on that drive.
      const ParsedPath current = currentFolder();
      if (current.drive == drive) out.components = current.components;
    }
    return appendComponents(rest, out.components);
  }
  const ParsedPath current = currentFolder();
  out.drive = current.drive;
  if (!isSeparator(path[0])) out.components = current.components;
  return appendComponents(path, out.components);
}

bool parseHandheld(std::string_view path, ParsedPath& out) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  out.drive = 0;
  out.trailingSeparator = isSeparator(path.back());
  out.components.clear();
  return appendComponents(path, out.components);
}

// The on-disk name in `folder` equal to `name` ignoring case; of several, the
// first in byte order, so the choice does not depend on the listing order.
bool findNoCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (EqualsNoCase(candidate, name) && (!any || candidate < std::string_view(found))) {
      found.assign(candidate);
      any = true;
    }
  }
  ::closedir(dir);
  return any;
}

bool isDirectory(const std::string& host) {
  struct stat st {};
  return ::stat(host.empty() ? "/" : host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entryExists(const std::string& host) {
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// `path` relative to `root` when it lies inside it ("" for the root itself).
bool relativeTo(const std::string& path, const std::string& root, std::string& rest) {
  if (root.empty()) return false;
  if (path == root) {
    rest.clear();
    return true;
  }
  const std::string prefix = root == "/" ? root : root + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  rest = path.substr(prefix.size());
  return true;
}

// The part of a host path inside a machine's file root, trying the root as
// written and as the host resolves it (a temporary folder behind a link).
bool insideMachineRoot(Machine machine, const std::string& hostPath, std::string& rest) {
  const std::string path = detail::absoluteHostPath(hostPath);
  const std::string root = detail::absoluteHostPath(MachineFileRoot(machine));
  if (relativeTo(path, root, rest)) return true;
  if (char* real = ::realpath(root.c_str(), nullptr)) {
    const std::string realRoot = real;
    std::free(real);
    if (relativeTo(path, realRoot, rest)) return true;
  }
  return false;
}

// `path` relative to the handheld root, as written or as the host resolves
// it (a temporary folder behind a link).
bool relativeToRoot(const std::string& path, const std::string& root, std::string& rest) {
  if (relativeTo(path, detail::absoluteHostPath(root), rest)) return true;
  char* real = ::realpath(root.c_str(), nullptr);
  if (!real) return false;
  const std::string realRoot = real;
  std::free(real);
  return relativeTo(path, realRoot, rest);
}

std::deque<std::string> splitHostPath(std::string_view rest) {
  std::deque<std::string> parts;
  size_t i = 0;
  while (i < rest.size()) {
    const size_t j = std::min(rest.find('/', i), rest.size());
    if (j > i) parts.emplace_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// The most links one resolution follows, as the host's own limit.
constexpr int kMaxLinks = 40;

enum class LinkKind { None, Inside, Outside };

// Whether the entry `host` in the folder `folder` (a host path beneath the
// root with no link in it) is a symbolic link, and where it leads: its
// target as components below the root, when it stays beneath the root.
LinkKind linkTarget(const std::string& root, const std::string& folder, const std::string& host, const struct stat& st,
                    std::deque<std::string>& target) {
  if (!S_ISLNK(st.st_mode)) return LinkKind::None;
  char buffer[4096];
  const ssize_t n = ::readlink(host.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return LinkKind::Outside;  // a link that cannot be read is not followed
  const std::string text(buffer, static_cast<size_t>(n));
  const std::string absolute = detail::absoluteHostPath(text[0] == '/' ? text : folder + "/" + text);
  std::string rest;
  if (!relativeToRoot(absolute, root, rest)) return LinkKind::Outside;
  target = splitHostPath(rest);
  return LinkKind::Inside;
}

// Follows the components `todo` from the root as resolution does, through
// every link; true when all of it stays beneath the root (a missing
// component ends the walk: nothing below it can lead anywhere). False with
// ERROR_ACCESS_DENIED for a link that leads out, ERROR_CANT_RESOLVE_FILENAME
// for too many links.
bool staysBeneath(const std::string& root, std::deque<std::string> todo, int& links) {
  std::string current = root;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    std::string next = current + "/" + name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      std::string found;
      if (!findNoCase(current, name, found)) return true;
      next = current + "/" + found;
      if (::lstat(next.c_str(), &st) != 0) return true;
    }
    std::deque<std::string> target;
    switch (linkTarget(root, current, next, st, target)) {
      case LinkKind::Outside:
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      case LinkKind::Inside:
        if (++links > kMaxLinks) {
          SetLastError(ERROR_CANT_RESOLVE_FILENAME);
          return false;
        }
        todo.insert(todo.begin(), target.begin(), target.end());
        current = root;
        continue;
      case LinkKind::None:
        break;
    }
    current = std::move(next);
  }
  return true;
}

std::string backslashed(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

}  // namespace

namespace detail {

std::string absoluteHostPath(const std::string& hostPath) {
  std::string input = hostPath;
  if (input.empty() || input[0] != '/') {
    char buffer[4096];
    const std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    input = cwd + "/" + input;
  }
  std::vector<std::string_view> parts;
  const std::string_view text = input;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == '/') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != '/') ++j;
    if (j > i) {
      const std::string_view name = text.substr(i, j - i);
      if (name == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (name != ".") {
        parts.push_back(name);
      }
    }
    i = j;
  }
  std::string out;
  for (const auto& part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

bool resolvePath(Machine machine, const std::string& utf8Path, Resolved& out) {
  ParsedPath parsed;
  if (!(machine == Machine::Desktop ? parseDesktop(utf8Path, parsed)
                                    : parseHandheld(utf8Path, parsed)))
    return false;
  out = Resolved{};
  out.machine = machine;
  out.trailingSeparator = parsed.trailingSeparator;
  out.isRoot = parsed.components.empty();

  // Host root without a trailing '/': "" stands for the host's own root.
  const std::string root = machine == Machine::Handheld ? MachineFileRoot(Machine::Handheld)
                           : parsed.drive == 'C'        ? MachineFileRoot(Machine::Desktop)
                                                        : std::string();
  // Every path of the handheld stays beneath its root: a symbolic link met on
  // the way is followed only where it leads to a place beneath the root, and
  // the walk then goes on from there; one that leads out is refused. The
  // desktop follows its links as the host does (its Z: drive is the host's
  // root anyway).
  const bool beneath = machine == Machine::Handheld;
  int links = 0;
  std::deque<std::string> todo(parsed.components.begin(), parsed.components.end());
  std::string current = root;
  bool present = isDirectory(current);
  out.parentExists = present;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    const bool last = todo.empty();
    std::string next = current + "/" + name;
    if (last) {
      out.parentExists = present;
      out.hostGiven = next;
    }
    if (present) {
      struct stat st {};
      bool found = ::lstat(next.c_str(), &st) == 0;
      if (!found) {
        std::string onDisk;
        if (findNoCase(current, name, onDisk)) {
          next = current + "/" + onDisk;
          found = ::lstat(next.c_str(), &st) == 0;
        }
      }
      present = found;
      std::deque<std::string> target;
      const LinkKind link = present && beneath ? linkTarget(root, current, next, st, target) : LinkKind::None;
      if (link == LinkKind::Outside) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      if (link == LinkKind::Inside) {
        if (++links > kMaxLinks) {
          SetLastError(ERROR_CANT_RESOLVE_FILENAME);
          return false;
        }
        if (!last) {
          // The folder is the link's target: the walk starts again from the
          // root along it.
          todo.insert(todo.begin(), target.begin(), target.end());
          current = root;
          continue;
        }
        // The path names the link itself (a delete or a rename acts on it,
        // an open follows it): what it leads to must stay beneath the root
        // too, through any further links.
        if (!staysBeneath(root, std::move(target), links)) return false;
      }
      if (present && !last && !isDirectory(next)) present = false;
    }
    current = std::move(next);
  }
  out.exists = present;
  out.host = current.empty() ? "/" : current;
  if (out.isRoot) {
    out.hostGiven = out.host;
  } else if (parsed.trailingSeparator) {
    out.host += '/';
    out.hostGiven += '/';
  }
  return true;
}

bool handheldPathText(const std::u16string& path, std::string& utf8) {
  if (!IsWellFormedUtf16(path)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  utf8 = Utf16ToUtf8(path);
  return true;
}

bool staysBeneathHandheldRoot(const std::string& hostPath) {
  const std::string root = MachineFileRoot(Machine::Handheld);
  std::string rest;
  if (!relativeToRoot(absoluteHostPath(hostPath), root, rest)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  int links = 0;
  return staysBeneath(root, splitHostPath(rest), links);
}

void setMissingError(const Resolved& r) {
  SetLastError(r.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

}  // namespace detail

bool ToHostPath(const std::string& windowsPath, std::string& hostPath) {
  detail::Resolved r;
  if (!detail::resolvePath(windowsPath, r)) return false;
  hostPath = r.host;
  return true;
}

bool ToHostPath(const std::u16string& windowsPath, std::string& hostPath) {
  detail::Resolved r;
  if (!detail::resolvePath(windowsPath, r)) return false;
  hostPath = r.host;
  return true;
}

std::string DesktopPathFromHost(const std::string& hostPath) {
  std::string rest;
  if (insideMachineRoot(Machine::Desktop, hostPath, rest)) return "C:\\" + backslashed(rest);
  return "Z:" + backslashed(detail::absoluteHostPath(hostPath));
}

std::u16string HandheldPathFromHost(const std::string& hostPath) {
  std::string rest;
  if (insideMachineRoot(Machine::Handheld, hostPath, rest))
    return Utf8ToUtf16("\\" + backslashed(rest));
  return {};
}

bool ResolveExecutableName(const std::string& hostPath, std::string& resolved) {
  // On the handheld the file a name maps to stays beneath the root too.
  std::string rest;
  const bool handheld = insideMachineRoot(Machine::Handheld, hostPath, rest);
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (handheld && !detail::staysBeneathHandheldRoot(hostPath)) return false;
    resolved = hostPath;
    return true;
  }
  const size_t slash = hostPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : ToLowerText(name.substr(dot));
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);

  std::vector<std::string> candidates;
  if (extension == ".exe") candidates = {stem};
  if (extension == ".dll") candidates = {stem + ".so", stem + ".rcc"};
  for (const std::string& candidate : candidates) {
    std::string found = candidate;
    if (!entryExists(folder + "/" + found) && !findNoCase(folder, candidate, found)) continue;
    const std::string path = slash == std::string::npos ? found : folder + "/" + found;
    if (handheld && !detail::staysBeneathHandheldRoot(path)) return false;
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      resolved = path;
      return true;
    }
  }
  SetLastError(extension == ".dll" ? ERROR_MOD_NOT_FOUND : ERROR_FILE_NOT_FOUND);
  return false;
}

DWORD GetCurrentDirectory(std::string& path) {
  path = formatDesktop(currentFolder());
  return static_cast<DWORD>(path.size());
}

BOOL SetCurrentDirectory(const std::string& path) {
  ParsedPath parsed;
  if (!parseDesktop(path, parsed)) return FALSE;
  detail::Resolved r;
  if (!detail::resolvePath(formatDesktop(parsed), r)) return FALSE;
  if (!r.exists) {
    detail::setMissingError(r);
    return FALSE;
  }
  if (!isDirectory(r.host)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  std::lock_guard lock(g_currentMutex);
  g_current = parsed;
  g_current.trailingSeparator = false;
  g_currentSet = true;
  return TRUE;
}

namespace {

bool ensureTempFolder(Machine machine) {
  const std::string home = MachineHome(machine);
  std::string built;
  for (size_t pos = 1; pos <= home.size(); ++pos) {
    if (pos == home.size() || home[pos] == '/') {
      built = home.substr(0, pos);
      if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        return false;
      }
    }
  }
  const std::string root = MachineFileRoot(machine);
  if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  detail::Resolved r;
  const bool ok = machine == Machine::Desktop ? detail::resolvePath(std::string("C:\\Temp"), r)
                                              : detail::resolvePath(std::u16string(u"\\Temp"), r);
  if (!ok) return false;
  if (r.exists) {
    if (isDirectory(r.host)) return true;
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if (::mkdir(r.host.c_str(), 0755) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

// The host file of a module, as it was started or loaded (links unresolved).
bool moduleHostPath(const void* address, std::string& host) {
  auto program = [&host]() {
    if (const char* started = std::getenv("KESTROVANE_PROGRAM"); started && *started) {
      const std::string path = detail::absoluteHostPath(started);
      if (sameFile(path, "/proc/self/exe")) {
        host = path;
        return true;
      }
    }
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    host.assign(buffer, static_cast<size_t>(n));
    return true;
  };
  if (!address) return program();
  Dl_info info{};
  link_map* map = nullptr;
  if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  // The program's own map has an empty name; a library's is the path it was
  // loaded by.
  if (!map->l_name || !*map->l_name) return program();
  host = detail::absoluteHostPath(map->l_name);
  return true;
}

}  // namespace

DWORD GetTempPath(std::string& path) {
  if (!ensureTempFolder(Machine::Desktop)) return 0;
  path = "C:\\Temp\\";
  return static_cast<DWORD>(path.size());
}

DWORD GetTempPath(std::u16string& path) {
  if (!ensureTempFolder(Machine::Handheld)) return 0;
  path = u"\\Temp\\";
  return static_cast<DWORD>(path.size());
}

DWORD GetSystemDirectory(std::string& path) {
  path = "C:\\Windows\\System32";
  return static_cast<DWORD>(path.size());
}

DWORD GetSystemDirectory(std::u16string& path) {
  path = u"\\Windows";
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileName(const void* addressInModule, std::string& path) {
  std::string host;
  if (!moduleHostPath(addressInModule, host)) return 0;
  path = DesktopPathFromHost(host);
  return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileName(const void* addressInModule, std::u16string& path) {
  std::string host;
  if (!moduleHostPath(addressInModule, host)) return 0;
  std::u16string windows = HandheldPathFromHost(host);
  if (windows.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  path = std::move(windows);
  return static_cast<DWORD>(path.size());
}

}  // namespace platform
