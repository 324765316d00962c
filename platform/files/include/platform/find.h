#pragma once
// Searching a folder for names that match a pattern, in the shape of the
// originals' first-file / next-file search.
//
// The pattern is a Windows path whose last component may hold "*" (any run of
// characters) and "?" (exactly one character), matched case-insensitively.
// As on the originals, a pattern ending in ".*" also matches names without a
// dot ("*.*" matches every name) and one ending in "." matches names without
// an extension ("*." matches "readme"). A last component without wildcards
// finds that entry itself (a search of "C:\dir" finds the folder "dir").
//
// Entries come in CompareNoCase order of their names, which every search of a
// folder repeats. On the desktop a folder other than a drive root also lists
// "." and ".." first when the pattern matches them (as "*" and "*.*" do); the
// handheld never lists them, as Windows CE does not.
// The listing is taken when the search starts; an entry removed meanwhile is
// passed over.

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/file.h"
#include "platform/wintypes.h"

namespace platform {

// The record of one found entry; the desktop form carries a UTF-8 name, the
// handheld form a UTF-16 name.
template <typename String>
struct BasicFindData {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  String cFileName;
  uint64_t FileSize() const { return (static_cast<uint64_t>(nFileSizeHigh) << 32) | nFileSizeLow; }
};
using WIN32_FIND_DATAA = BasicFindData<std::string>;
using WIN32_FIND_DATAW = BasicFindData<std::u16string>;
using WIN32_FIND_DATA = WIN32_FIND_DATAA;

// Starts a search and gives its first entry. INVALID_HANDLE_VALUE when
// nothing matches (ERROR_FILE_NOT_FOUND), the folder is missing
// (ERROR_PATH_NOT_FOUND), the pattern ends in a separator (ERROR_FILE_NOT_FOUND)
// or the folder part holds a wildcard (ERROR_INVALID_NAME).
PLATFORM_API HANDLE FindFirstFile(const std::string& pattern, WIN32_FIND_DATAA* data);
PLATFORM_API HANDLE FindFirstFile(const std::u16string& pattern, WIN32_FIND_DATAW* data);
// The next entry; FALSE with ERROR_NO_MORE_FILES after the last one.
PLATFORM_API BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAA* data);
PLATFORM_API BOOL FindNextFile(HANDLE search, WIN32_FIND_DATAW* data);
PLATFORM_API BOOL FindClose(HANDLE search);

// Whether a name matches a search pattern (no separators), as above.
PLATFORM_API bool MatchFilePattern(const std::string& pattern, const std::string& name);

}  // namespace platform
