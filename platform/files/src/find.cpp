// Searching a folder: first-file / next-file over a listing taken when the
// search starts.

#include "platform/find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host.h"
#include "platform/datetime.h"
#include "platform/machine_clock.h"
#include "platform/error.h"
#include "platform/text.h"

namespace platform {

namespace {

// One search. It holds its list of entry names, fixed when the search starts, and the position of
// the next name to report.
struct FindObject : detail::HandleObject {
  bool handheld = false;
  std::string folderHost;          // the searched folder; empty for a single entry
  std::vector<std::string> names;  // on-disk names in listing order
  std::string singleHost;          // the entry of a search without wildcards
  // Index into names of the next entry to report. It only grows.
  size_t next = 0;
};

// The code points of a name by their case-insensitive keys (CompareNoCase's).
std::u32string caseKeys(const std::string& text) {
  // Works on UTF-16 units, so a surrogate pair is first joined into one code point.
  const std::u16string units = Utf8ToUtf16(text);
  std::u32string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // For example, the pair 0xD83D 0xDE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(NoCaseKey(c));
  }
  return out;
}

// "*" any run, "?" exactly one character; backtracks to the last "*".
bool wildcardMatch(const std::u32string& pattern, const std::u32string& name) {
  // Pattern "a*c" against "abbc": "a" matches; the star records p=1 and n=1; "b" fails against "c"
  // twice, each time retrying one name character later; then "c" matches, and the match succeeds.
  size_t p = 0, n = 0, starP = std::u32string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u32string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// "*" and "?" are allowed here. Control characters and < > : " | are not, so a drive prefix must
// already be split off before this check.
bool validPatternName(const std::string& name) {
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') return false;
  }
  return true;
}

// Narrow records keep the UTF-8 name; wide records get it converted to UTF-16.
template <typename Data>
void setName(Data& data, const std::string& name) {
  if constexpr (std::is_same_v<decltype(data.cFileName), std::string>)
    data.cFileName = name;
  else
    data.cFileName = Utf8ToUtf16(name);
}

// Fills the record of one entry; false when it vanished since the listing.
// On the handheld a link that leads out of the root is listed as the link
// alone: nothing of what it points to shows.
template <typename Data>
bool fillEntry(const std::string& host, const std::string& name, bool handheld, Data& data) {
  struct stat st {};
  if (handheld && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      !detail::staysBeneathHandheldRoot(host)) {
    data.dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT;
    data.ftLastWriteTime = MachineFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    data.ftLastAccessTime = MachineFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data.ftCreationTime = data.ftLastWriteTime;
    data.nFileSizeHigh = 0;
    data.nFileSizeLow = 0;
    setName(data, name);
    return true;
  }
  // stat fails for a dangling link; lstat then still lists the link itself. Only an entry gone
  // since the listing returns false.
  if (::stat(host.c_str(), &st) != 0 && ::lstat(host.c_str(), &st) != 0) return false;
  data.dwFileAttributes = detail::attributesOf(host, st);
  detail::timesOf(host, st, data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
  // A folder's size is reported as zero. Other sizes are split into high and low 32-bit halves.
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  setName(data, name);
  return true;
}

template <typename Data>
bool nextEntry(FindObject& search, Data& data) {
  // Entries that vanished since the listing are skipped, so a found entry can come from later in
  // the list.
  while (search.next < search.names.size()) {
    const std::string& name = search.names[search.next++];
    const std::string host =
        search.folderHost.empty() ? search.singleHost : search.folderHost + "/" + name;
    if (fillEntry(host, name, search.handheld, data)) return true;
  }
  return false;
}

template <typename Data>
HANDLE findFirst(Machine machine, const std::string& text, Data* data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Splits at the last separator: "dir\\*.txt" gives folder "dir\\" and name "*.txt".
  size_t cut = text.size();
  while (cut > 0 && !isSeparator(text[cut - 1])) --cut;
  std::string folder = text.substr(0, cut);
  std::string name = text.substr(cut);
  // "C:*.txt" searches the current folder of drive C.
  if (machine == Machine::Desktop && cut == 0 && name.size() >= 2 && name[1] == ':') {
    folder = name.substr(0, 2);
    name = name.substr(2);
  }
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!validPatternName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }

  auto search = std::make_shared<FindObject>();
  search->handheld = machine == Machine::Handheld;
  if (!hasWildcard(name)) {
    detail::Resolved r;
    // Without wildcards the whole path names one entry. Its reported name is the on-disk last
    // component, in the case it has on disk.
    if (!detail::resolvePath(machine, text, r)) return INVALID_HANDLE_VALUE;
    if (!r.exists || r.isRoot) {
      if (r.isRoot) SetLastError(ERROR_FILE_NOT_FOUND);
      else detail::setMissingError(r);
      return INVALID_HANDLE_VALUE;
    }
    search->singleHost = r.host;
    search->names.push_back(r.host.substr(r.host.rfind('/') + 1));
  } else {
    // A bare pattern searches the current folder on the desktop and the root on the handheld.
    if (folder.empty()) folder = machine == Machine::Desktop ? "." : "\\";
    detail::Resolved r;
    if (!detail::resolvePath(machine, folder, r)) return INVALID_HANDLE_VALUE;
    DIR* dir = r.exists ? ::opendir(r.host.c_str()) : nullptr;
    if (!dir) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const char* n = entry->d_name;
      if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
      if (MatchFilePattern(name, n)) names.emplace_back(n);
    }
    ::closedir(dir);
    // Names equal under CompareNoCase fall back to byte order, so the listing does not depend on
    // readdir's order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const int order = CompareNoCase(a, b);
      return order != 0 ? order < 0 : a < b;
    });
    // The desktop lists "." and ".." in a folder other than a drive root.
    if (machine == Machine::Desktop && !r.isRoot) {
      // Inserting ".." and then "." at the front gives ".", "..", then the sorted names.
      if (MatchFilePattern(name, "..")) names.insert(names.begin(), "..");
      if (MatchFilePattern(name, ".")) names.insert(names.begin(), ".");
    }
    search->folderHost = r.host;
    // Trailing slashes are trimmed so joined paths have one slash, but a lone "/" is kept.
    while (search->folderHost.size() > 1 && search->folderHost.back() == '/')
      search->folderHost.pop_back();
    search->names = std::move(names);
  }
  // The first entry is filled before a handle exists, so a search that finds nothing registers no
  // handle.
  if (!nextEntry(*search, *data)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return detail::registerHandle(std::move(search));
}

template <typename Data>
BOOL findNext(HANDLE handle, Data* data) {
  // A bad handle is reported before a null record.
  const auto search = detail::lookupHandleAs<FindObject>(handle);
  if (!search || !data) {
    SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!nextEntry(*search, *data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool MatchFilePattern(const std::string& pattern, const std::string& name) {
  const std::u32string p = caseKeys(pattern);
  const std::u32string n = caseKeys(name);
  // The dot rules below are tried only when the plain match fails.
  if (wildcardMatch(p, n)) return true;
  const bool nameHasDot = n.find(U'.') != std::u32string::npos;
  // "stem.*" also matches "stem" without any extension ("*.*" matches all).
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, U".*") == 0 && !nameHasDot)
    return wildcardMatch(p.substr(0, p.size() - 2), n);
  // "stem." matches "stem" only when it has no extension ("*." = no dot).
  if (p.size() >= 2 && p.back() == U'.' && p[p.size() - 2] != U'.' && !nameHasDot)
    return wildcardMatch(p.substr(0, p.size() - 1), n);
  return false;
}

HANDLE FindFirstFile(const std::string& pattern, WIN32_FIND_DATAA* data) {
  return findFirst(Machine::Desktop, pattern, data);
}

HANDLE FindFirstFile(const std::u16string& pattern, WIN32_FIND_DATAW* data) {
  std::string utf8;
  if (!detail::handheldPathText(pattern, utf8)) return INVALID_HANDLE_VALUE;
  return findFirst(Machine::Handheld, utf8, data);
}

BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAA* data) { return findNext(search, data); }

BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAW* data) { return findNext(search, data); }

BOOL FindClose(HANDLE search) {
  // The handle is released only when it names a search, so other kinds of handle are never closed
  // here.
  if (!detail::lookupHandleAs<FindObject>(search) || !detail::releaseHandle(search)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace platform
