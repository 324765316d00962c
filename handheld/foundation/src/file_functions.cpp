/*
 * Path, attribute, listing, copy, delete and memory-file helpers over the platform layer,
 * reporting failures through PdaPrompt when asked. The public copy functions (PdaCopyFile,
 * PdaCopyFiles, PdaMoveFile) build a CopyOptions and go through copyFile. copyFile decides whether
 * source and destination name directories, files or patterns, then hands a directory, pattern and
 * optional target name to copyTree. copyTree walks one search, makes the destination with
 * PdaCreateDirectoryPath and recurses into subdirectories. Path splitting feeds PdaGetFileName and
 * PdaGetDirectory, which the copy code uses to break a source into directory and pattern.
 */
#include "pdafoundation/file_functions.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "pdafoundation/prompt.h"
#include "pdafoundation/text_functions.h"
#include "platform/datetime.h"
#include "platform/error.h"
#include "platform/find.h"
#include "platform/path.h"
#include "platform/text.h"

using platform::DWORD;

namespace {

// Upper length for each piece PdaSplitPath returns.
constexpr size_t kMaxPart = 255;
// Upper length for a whole path: program paths are cut to it, and PdaEnsureDirectory refuses to
// create longer ones.
constexpr size_t kMaxPath = 260;

// Keeps the prefix of text whose length Utf16PrefixLength gives for max, so the result never
// exceeds max units.
std::u16string cut(std::u16string_view text, size_t max) {
  return std::u16string(text.substr(0, platform::Utf16PrefixLength(text, max)));
}

bool endsWithBackslash(std::u16string_view text) { return !text.empty() && text.back() == u'\\'; }
bool hasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

// The attributes of the first entry that answers a name: a pattern answers
// with its first match, a plain name with the entry itself.
bool firstEntryAttributes(const std::u16string& path, DWORD& attributes) {
  // A pattern cannot be asked for attributes directly, so the search is opened only to read its
  // first match and then closed.
  if (hasWildcard(path)) {
    platform::WIN32_FIND_DATAW data;
    platform::HANDLE search = platform::FindFirstFile(path, &data);
    if (search == platform::INVALID_HANDLE_VALUE) return false;
    platform::FindClose(search);
    attributes = data.dwFileAttributes;
    return true;
  }
  attributes = platform::GetFileAttributes(path);
  return attributes != platform::INVALID_FILE_ATTRIBUTES;
}

// Errors of the file functions carry the information icon and the
// application title.
void report(const std::u16string& text) { PdaPrompt(PdaPromptKind::Information, text); }

// True only when the user answers yes.
bool askYesNo(const std::u16string& text) { return PdaPrompt(PdaPromptKind::YesNoQuestion, text); }

// Flags shared unchanged by every level of a copy; ask means both "create destination?" and
// "replace file?" prompts.
struct CopyOptions {
  bool recurse = false;
  bool ask = false;
  bool report = false;
  bool onlyNewer = false;
};

// The local calendar day of a last-write time; false when it cannot be had.
bool lastWriteDay(const std::u16string& path, int64_t& day) {
  platform::WIN32_FIND_DATAW data;
  platform::HANDLE search = platform::FindFirstFile(path, &data);
  if (search == platform::INVALID_HANDLE_VALUE) return false;
  platform::FindClose(search);
  platform::FILETIME local;
  if (!platform::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local)) return false;
  // FILETIME counts 100 ns ticks, and 864000000000 of them make one day, so the quotient is a day
  // number. Files written at 01:00 and at 23:00 on the same local day give equal values.
  day = static_cast<int64_t>(local.Value() / 864000000000ull);
  return true;
}

// Copies the entries of sourceDir matching pattern into destDir (as
// targetName when one is given). False when the search finds nothing, the
// destination cannot be made, a time cannot be read, or a copy failed.
bool copyTree(const std::u16string& sourceDirIn, const std::u16string& destDirIn, const std::u16string& pattern,
              const std::u16string& targetName, const CopyOptions& options) {
  // Both directories get a trailing backslash so names can be appended directly.
  const std::u16string sourceDir = PdaAddBackslash(sourceDirIn);
  const std::u16string destDir = PdaAddBackslash(destDirIn);
  platform::WIN32_FIND_DATAW data;
  platform::HANDLE search = platform::FindFirstFile(sourceDir + pattern, &data);
  // Nothing matched, so no destination directory is made for an empty copy.
  if (search == platform::INVALID_HANDLE_VALUE) return false;

  // The final level prompts only when options.ask is set; intermediate levels are made silently.
  if (!PdaCreateDirectoryPath(destDir, options.ask ? 1 : 0, 1)) {
    platform::FindClose(search);
    if (options.report) report(u"Error: Unable to create destination directory:\n\n" + destDir);
    return false;
  }

  bool ok = true;
  // The first entry is already in data from FindFirstFile, so the loop body runs before the first
  // FindNextFile.
  do {
    const std::u16string& name = data.cFileName;
    if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
      if (options.recurse && name != u"." && name != u"..") {
        // The subtree is searched with the same pattern, so with "*.txt" a subdirectory is visited
        // only when its own name matches. targetName is dropped: a rename applies at the top level
        // only. A failed subtree marks the result false but the walk goes on.
        if (!copyTree(sourceDir + name, destDir + name, pattern, u"", options)) ok = false;
      }
      continue;
    }
    if (data.dwFileAttributes == 4096) continue;  // the entry is not stored here
    const std::u16string source = sourceDir + name;
    const std::u16string target = destDir + (targetName.empty() ? name : targetName);
    const bool targetExists = platform::GetFileAttributes(target) != platform::INVALID_FILE_ATTRIBUTES;
    // A declined replace skips only this file, and the overall result stays true.
    if (targetExists && options.ask && !askYesNo(u"File already exists.  Replace?\n\n" + target)) continue;
    // With onlyNewer, an existing target is overwritten only when the source's last-write day is
    // later. A same-day change is skipped.
    if (targetExists && options.onlyNewer) {
      int64_t sourceDay = 0, targetDay = 0;
      // An unreadable time aborts the whole walk, unlike a failed copy, which only marks the
      // result.
      if (!lastWriteDay(source, sourceDay)) {
        if (options.report) report(u"Error: Unable to determine file information\n\n" + source);
        platform::FindClose(search);
        return false;
      }
      if (!lastWriteDay(target, targetDay)) {
        if (options.report) report(u"Error: Unable to determine file information\n\n" + target);
        platform::FindClose(search);
        return false;
      }
      if (sourceDay <= targetDay) continue;
    }
    // FALSE as the last argument lets CopyFile overwrite an existing target.
    if (!platform::CopyFile(source, target, platform::FALSE)) {
      ok = false;
      if (options.report) report(u"Error: Unable to copy file:\n\n" + source + u"\n\nto:\n\n" + target);
    }
  } while (platform::FindNextFile(search, &data));
  platform::FindClose(search);
  return ok;
}

// Returns 1 or 0. Comparison ignores case, so "\A.TXT" and "\a.txt" count as the same file and are
// refused.
int copyFile(const std::u16string& source, const std::u16string& destination, const CopyOptions& options) {
  if (platform::EqualsNoCase(source, destination)) {
    if (options.report) report(u"Error: source and destination are the same:\n\n" + source);
    return 0;
  }
  // A pattern names the entries it matches, never a directory to copy
  // whole, even when its first match is a directory.
  const bool sourceIsDirectory = endsWithBackslash(source) || (!hasWildcard(source) && PdaIsDirectory(source));
  // A pattern is checked through its first match, so "\d\*.txt" passes when any .txt exists there.
  if (!sourceIsDirectory && !PdaPathExists(source)) {
    if (options.report) report(u"Error: Invalid source filename:\n\n" + source);
    return 0;
  }
  if (destination.empty()) {
    if (options.report) report(u"Error: Invalid destination filename:\n\n" + destination);
    return 0;
  }
  // The destination is a directory when the source is one, when it ends in "\", when it already is
  // one, or when it does not exist and the source has "*" but it has none. Example: "\a\*.txt" to
  // missing "\b" copies into "\b\" rather than renaming.
  const bool destinationIsDirectory =
      sourceIsDirectory || endsWithBackslash(destination) ||
      (!PdaPathExists(destination) && source.find(u'*') != std::u16string::npos &&
       destination.find(u'*') == std::u16string::npos) ||
      PdaIsDirectory(destination);
  // A whole directory is copied with "*.*" so every entry is taken.
  if (sourceIsDirectory) return copyTree(source, destination, u"*.*", u"", options) ? 1 : 0;
  // The source's file part becomes the search pattern, and matches keep their own names in the
  // destination directory.
  if (destinationIsDirectory)
    return copyTree(PdaGetDirectory(source, 0), destination, PdaGetFileName(source), u"", options) ? 1 : 0;
  // File to file: the destination's file part is passed as targetName, so "\a\x.txt" to "\b\y.txt"
  // searches "\a\" for "x.txt" and writes "\b\y.txt".
  return copyTree(PdaGetDirectory(source, 0), PdaGetDirectory(destination, 0), PdaGetFileName(source),
                  PdaGetFileName(destination), options)
             ? 1
             : 0;
}

}  // namespace

// ---- Program and file information -------------------------------------------

std::u16string PdaGetProgramPath() {
  // The file of the module this code is linked into: each module carries its
  // own copy of the library, so a library run under a host finds its own
  // file, not the host program's.
  std::u16string path;
  // The address of this function picks the module, as the comment above explains; 0 means the name
  // could not be had.
  if (platform::GetModuleFileName(reinterpret_cast<const void*>(&PdaGetProgramPath), path) == 0) return {};
  return cut(path, kMaxPath);
}

// Example: "\Program Files\app\x.exe" gives "\Program Files\app", or with the flag "\Program
// Files\app\". A program in the root gives "" or "\"; a path with no backslash gives "".
std::u16string PdaGetProgramDirectory(int bTrailingBackslash) {
  const std::u16string path = PdaGetProgramPath();
  const size_t sep = path.rfind(u'\\');
  if (sep == std::u16string::npos) return {};
  std::u16string directory = path.substr(0, sep);
  while (endsWithBackslash(directory)) directory.pop_back();
  return bTrailingBackslash ? directory + u'\\' : directory;
}

// Returns -1 when the path cannot be read, otherwise only the low eight attribute bits.
int PdaGetFileAttributes(const std::u16string& path) {
  const DWORD attributes = platform::GetFileAttributes(path);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return -1;
  return static_cast<int>(attributes & 0xFF);
}

// Each set bit of bits flips that attribute; directory is masked out so it is never passed to
// SetFileAttributes. bits 0 resets to the normal attribute, and so does a flip that leaves nothing
// set. Returns 1 on success, 0 otherwise.
int PdaToggleFileAttributes(const std::u16string& path, uint32_t bits) {
  const DWORD attributes = platform::GetFileAttributes(path);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return 0;
  const DWORD changeable = attributes & ~platform::FILE_ATTRIBUTE_DIRECTORY;
  const DWORD wanted = bits == 0 ? platform::FILE_ATTRIBUTE_NORMAL : (changeable ^ bits);
  return platform::SetFileAttributes(path, wanted == 0 ? platform::FILE_ATTRIBUTE_NORMAL : wanted) ? 1 : 0;
}

std::u16string PdaGetLastErrorText() { return platform::FormatErrorTextW(platform::GetLastError()); }

// Returns -1 for a pattern, a missing entry or a directory, so callers can treat any negative as
// "no file size".
int64_t PdaGetFileSize(const std::u16string& path) {
  platform::WIN32_FIND_DATAW data;
  if (hasWildcard(path)) return -1;
  platform::HANDLE search = platform::FindFirstFile(path, &data);
  if (search == platform::INVALID_HANDLE_VALUE) return -1;
  platform::FindClose(search);
  if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) return -1;
  return static_cast<int64_t>(data.FileSize());
}

// Empty text when PdaGetFileSize gives -1.
std::u16string PdaFormatFileSize(const std::u16string& path) {
  const int64_t size = PdaGetFileSize(path);
  if (size < 0) return {};
  return PdaFormatNumber64(static_cast<uint64_t>(size), 0);
}

// Bytes free to the caller on the volume of path, formatted; empty when the query fails.
std::u16string PdaFormatFreeSpace(const std::u16string& path) {
  uint64_t freeBytes = 0;
  if (!platform::GetDiskFreeSpaceEx(path, &freeBytes, nullptr, nullptr)) return {};
  return PdaFormatNumber64(freeBytes, 0);
}

// ---- Paths --------------------------------------------------------------------

void PdaSplitPath(std::u16string_view path, std::u16string* directory, std::u16string* fileName,
                  std::u16string* extension) {
  // Only backslash is a separator here; forward slashes stay in names.
  const size_t sep = path.rfind(u'\\');
  if (directory) {
    if (sep == std::u16string_view::npos) *directory = cut(path, kMaxPart);
    else if (sep == 0) *directory = u"\\";  // a file in the root
    else *directory = cut(path.substr(0, sep), kMaxPart);
  }
  // Example: "\doc\a.b\c" gives file name "c", with no extension found in it.
  const std::u16string_view name = sep == std::u16string_view::npos ? path : path.substr(sep + 1);
  if (fileName) *fileName = cut(name, kMaxPart);
  if (extension) {
    // The extension is looked for in the file name only, so that a dot in a
    // directory name is never taken for one.
    const size_t dot = name.rfind(u'.');
    const bool none = dot == std::u16string_view::npos || (sep == std::u16string_view::npos && dot == 0);
    *extension = none ? cut(path, kMaxPart) : cut(name.substr(dot + 1), kMaxPart);
  }
}

// Example: "\doc\report.txt" gives "report.txt".
std::u16string PdaGetFileName(std::u16string_view path) {
  std::u16string name;
  PdaSplitPath(path, nullptr, &name, nullptr);
  return name;
}

// The last dot ends the title: "a.tar.gz" gives "a.tar". A leading dot is not an extension:
// ".profile" stays whole.
std::u16string PdaGetFileTitle(std::u16string_view path) {
  const std::u16string name = PdaGetFileName(path);
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
}

// bTrailingBackslash selects between "\doc\" and "\doc". PdaRemoveBackslash keeps a
// three-character root such as "C:\".
std::u16string PdaGetDirectory(std::u16string_view path, int bTrailingBackslash) {
  if (path.empty()) return {};
  std::u16string directory;
  PdaSplitPath(path, &directory, nullptr, nullptr);
  return bTrailingBackslash ? PdaAddBackslash(directory) : PdaRemoveBackslash(directory);
}

// Empty text stays empty and never becomes "\".
std::u16string PdaAddBackslash(std::u16string_view text) {
  std::u16string out(text);
  if (!out.empty() && !endsWithBackslash(out)) out += u'\\';
  return out;
}

// Text of three characters or fewer, such as "C:\", keeps its backslash unless bForce is set;
// "C:\a\" becomes "C:\a".
std::u16string PdaRemoveBackslash(std::u16string_view text, int bForce) {
  std::u16string out(text);
  if (endsWithBackslash(out) && (out.size() > 3 || bForce)) out.pop_back();
  return out;
}

// "\\srv\share\f" gives "\\srv"; "\\srv" with no further backslash gives itself; any other path
// gives "".
std::u16string PdaGetUncServer(std::u16string_view path) {
  if (path.substr(0, 2) != u"\\\\") return {};
  const size_t end = path.find(u'\\', 2);
  return std::u16string(path.substr(0, end));
}

// Leading spaces are skipped. A quoted program ends at the next quote, so "\a b\x.exe" -p gives \a
// b\x.exe. An unquoted one ends at the first space.
std::u16string PdaGetCommandProgram(std::u16string_view commandLine) {
  while (!commandLine.empty() && commandLine.front() == u' ') commandLine.remove_prefix(1);
  if (!commandLine.empty() && commandLine.front() == u'"') {
    const size_t close = commandLine.find(u'"', 1);
    // close - 1 is the length between the quotes. With no closing quote, everything after the
    // opening quote is taken.
    return std::u16string(commandLine.substr(1, close == std::u16string_view::npos ? close : close - 1));
  }
  return std::u16string(commandLine.substr(0, commandLine.find(u' ')));
}

std::u16string PdaGetCommandArguments(std::u16string_view commandLine) {
  while (!commandLine.empty() && commandLine.front() == u' ') commandLine.remove_prefix(1);
  size_t end;
  if (!commandLine.empty() && commandLine.front() == u'"') {
    const size_t close = commandLine.find(u'"', 1);
    // The end is just past the closing quote, or the whole line when it is unclosed.
    end = close == std::u16string_view::npos ? commandLine.size() : close + 1;
  } else {
    // With no space, find gives npos and min turns it into the line's length, so the arguments are
    // empty.
    end = std::min(commandLine.find(u' '), commandLine.size());
  }
  std::u16string_view rest = commandLine.substr(end);
  while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
  return std::u16string(rest);
}

// ---- Existence and directories ------------------------------------------------

bool PdaPathExists(const std::u16string& pathIn, int bMustBeDirectory) {
  // Quotes are dropped anywhere in the text, so "\"\a b\"" is tested as \a b.
  std::u16string path;
  for (char16_t c : pathIn)
    if (c != u'"') path += c;
  path = PdaRemoveBackslash(path);
  if (path.empty()) return false;
  DWORD attributes = 0;
  if (!firstEntryAttributes(path, attributes)) return false;
  // With bMustBeDirectory set, an existing file answers false.
  return !bMustBeDirectory || (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool PdaIsDirectory(const std::u16string& path) {
  const std::u16string name = PdaRemoveBackslash(path);
  if (name.empty()) return false;
  DWORD attributes = 0;
  return firstEntryAttributes(name, attributes) && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// Returns 1 only when path names a directory, already or after creating it. An existing file of
// that name gives 0 and is never replaced.
int PdaEnsureDirectory(const std::u16string& pathIn, int bAsk, int bCreate) {
  const std::u16string path = PdaRemoveBackslash(pathIn);
  if (path.empty()) return 0;
  const DWORD attributes = platform::GetFileAttributes(path);
  if (attributes != platform::INVALID_FILE_ATTRIBUTES)
    return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  if (!bCreate) return 0;
  if (bAsk && !askYesNo(u"Directory " + path + u" does not exist.  Do you want to create the directory?"))
    return 0;
  // Paths longer than kMaxPath are not created.
  if (path.size() > kMaxPath) return 0;
  return platform::CreateDirectory(path) ? 1 : 0;
}

int PdaCreateDirectoryPath(const std::u16string& path, int bAsk, int bCreate) {
  // Every level before the last is made without asking. A trailing "\\"
  // does not make the last level one of them: the caller's ask flag holds
  // for the whole path.
  const size_t last = endsWithBackslash(path) ? path.size() - 1 : path.size();
  for (size_t i = 0; i < last; ++i) {
    if (path[i] != u'\\' || i == 0) continue;  // an empty prefix is passed over
    PdaEnsureDirectory(path.substr(0, i), 0, bCreate);
  }
  return PdaEnsureDirectory(path, bAsk, bCreate);
}

// A failure prompt includes the system's error text, read before anything else can change it.
int PdaDeleteFile(const std::u16string& path, int bReport) {
  if (platform::DeleteFile(path)) return 1;
  if (bReport) {
    PdaPrompt(PdaPromptKind::Exclamation, u"Error: Unable to delete file (" + PdaGetLastErrorText() + u")\n\n" + path);
  }
  return 0;
}

// Returns 1 when MoveFile succeeds, 0 otherwise; no prompt is shown.
int PdaRenameFile(const std::u16string& from, const std::u16string& to) {
  return platform::MoveFile(from, to) ? 1 : 0;
}

std::u16string PdaGetTempPath() {
  std::u16string path;
  if (platform::GetTempPath(path) == 0) return {};
  return PdaAddBackslash(path);
}

// Falls back to the temp path when directoryIn is empty or not a directory. The first unused name
// from prefix}0001.tmp to prefix}9999.tmp is returned; "%.4d" zero-pads, so 7 gives "0007". The
// file is not created. Empty when all 9999 names exist.
std::u16string PdaGetTempFileName(const std::u16string& directoryIn, const std::u16string& prefix) {
  std::u16string directory = directoryIn;
  if (directory.empty() || !PdaIsDirectory(directory)) directory = PdaGetTempPath();
  if (directory.empty()) return {};
  directory = PdaAddBackslash(directory);
  for (int counter = 1; counter <= 9999; ++counter) {
    char number[8];
    std::snprintf(number, sizeof number, "%.4d", counter);
    const std::u16string name = directory + prefix + u"}" + platform::Utf8ToUtf16(number) + u".tmp";
    if (platform::GetFileAttributes(name) == platform::INVALID_FILE_ATTRIBUTES) return name;
  }
  return {};
}

// ---- Listing -------------------------------------------------------------------

std::u16string PdaFindFirstFileName(const std::u16string& pattern) {
  platform::WIN32_FIND_DATAW data;
  platform::HANDLE search = platform::FindFirstFile(pattern, &data);
  if (search == platform::INVALID_HANDLE_VALUE) return {};
  platform::FindClose(search);
  return data.cFileName;
}

namespace {

// Appends to names without clearing them and returns how many were added. Entries of the other
// kind, and "." and "..", are skipped.
int listEntries(const std::u16string& pattern, std::vector<std::u16string>& names, bool directories) {
  platform::WIN32_FIND_DATAW data;
  platform::HANDLE search = platform::FindFirstFile(pattern, &data);
  if (search == platform::INVALID_HANDLE_VALUE) return 0;
  int added = 0;
  do {
    const bool isDirectory = (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isDirectory != directories) continue;
    if (data.cFileName == u"." || data.cFileName == u"..") continue;
    names.push_back(data.cFileName);
    ++added;
  } while (platform::FindNextFile(search, &data));
  platform::FindClose(search);
  return added;
}

}  // namespace

int PdaListFiles(const std::u16string& pattern, std::vector<std::u16string>& names) {
  return listEntries(pattern, names, false);
}

// "*" lists every entry of the directory; listEntries keeps only directories.
int PdaListSubdirectories(const std::u16string& directory, std::vector<std::u16string>& names) {
  return listEntries(PdaAddBackslash(directory) + u"*", names, true);
}

// Files go first, then each subdirectory is emptied and removed, then the directory itself unless
// bKeepDirectory is set. A failure marks the result 0 but deletion continues.
int PdaDeleteTree(const std::u16string& directoryIn, int bKeepDirectory) {
  const std::u16string directory = PdaAddBackslash(directoryIn);
  if (!PdaIsDirectory(directory)) return 0;
  bool ok = true;
  std::vector<std::u16string> files;
  PdaListFiles(directory + u"*", files);
  for (const std::u16string& name : files)
    if (!platform::DeleteFile(directory + name)) ok = false;
  std::vector<std::u16string> subdirectories;
  PdaListSubdirectories(directory, subdirectories);
  for (const std::u16string& name : subdirectories) {
    // A link to a folder is removed as a link; what it points to stays.
    const std::u16string path = directory + name;
    const DWORD attributes = platform::GetFileAttributes(path);
    const bool link = attributes != platform::INVALID_FILE_ATTRIBUTES &&
                      (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!(link ? platform::RemoveDirectory(path) : PdaDeleteTree(path, 0))) ok = false;
  }
  if (!bKeepDirectory && !platform::RemoveDirectory(PdaRemoveBackslash(directory))) ok = false;
  return ok ? 1 : 0;
}

// ---- Copying -----------------------------------------------------------------------

int PdaCopyFile(const std::u16string& source, const std::u16string& destination, int bReport, int bRecurse,
                int bAsk, int bOnlyNewer) {
  // All four flags go straight into CopyOptions.
  return copyFile(source, destination, CopyOptions{bRecurse != 0, bAsk != 0, bReport != 0, bOnlyNewer != 0});
}

int PdaCopyFiles(const std::u16string& source, const std::u16string& destination, int bRecurse, int bReport,
                 int bOnlyNewer) {
  // Always asks before creating the destination or replacing a file.
  return copyFile(source, destination, CopyOptions{bRecurse != 0, true, bReport != 0, bOnlyNewer != 0});
}

int PdaMoveFile(const std::u16string& source, const std::u16string& destination, int bReport) {
  // The source is deleted only after a successful copy, and that deletion always reports its own
  // failure.
  if (!copyFile(source, destination, CopyOptions{false, false, bReport != 0, false})) return 0;
  return PdaDeleteFile(source, 1);
}

// count 0 copies until ReadFile returns no bytes; otherwise it copies at most count bytes, in 64
// KiB pieces. A short write returns 0.
int PdaCopyFileData(platform::HANDLE from, platform::HANDLE to, uint64_t count) {
  constexpr DWORD kChunk = 64 * 1024;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
  if (!buffer) return 0;
  uint64_t copied = 0;
  while (count == 0 || copied < count) {
    const DWORD want = count == 0 ? kChunk : static_cast<DWORD>(std::min<uint64_t>(kChunk, count - copied));
    DWORD got = 0;
    if (!platform::ReadFile(from, buffer.get(), want, &got)) return 0;
    if (got == 0) break;
    DWORD written = 0;
    if (!platform::WriteFile(to, buffer.get(), got, &written) || written != got) return 0;
    copied += got;
  }
  return 1;
}

// ---- Memory files ----------------------------------------------------------------

int PdaLoadFileToMemory(const std::u16string& path, platform::CMemFile* memory, uint64_t position,
                        uint64_t count, int bMustExist) {
  // The memory file is left untouched on any failure before SetLength.
  if (path.empty() || !memory) return 0;
  if (bMustExist && !PdaPathExists(path)) return 0;
  platform::File file;
  if (!file.Open(path, platform::File::OpenMode::ReadOnlyShared)) return 0;
  uint64_t length = 0;
  if (!file.GetLength(length)) return 0;
  // count 0 means the whole file; position 100 in an 80-byte file leaves 0 bytes, so the memory
  // file ends empty and 1 is returned.
  if (count == 0) count = length;
  // Never past the end of the file, whatever the caller asked for.
  const uint64_t available = position < length ? length - position : 0;
  count = std::min(count, available);
  if (!file.Seek(static_cast<int64_t>(position), platform::FILE_BEGIN)) return 0;

  // The old contents are dropped before reading, so the memory file holds only this range.
  memory->SeekToBegin();
  if (!memory->SetLength(0)) return 0;
  constexpr DWORD kChunk = 64 * 1024;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
  if (!buffer) return 0;
  uint64_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(kChunk, count - done));
    DWORD got = 0;
    if (!file.Read(buffer.get(), want, got)) return 0;
    if (got == 0) break;
    if (!memory->Write(buffer.get(), got)) return 0;  // out of memory
    done += got;
  }
  memory->Flush();
  // The memory file is left at its start, ready to read.
  memory->SeekToBegin();
  return 1;
}

int PdaSaveFileFromMemory(platform::CMemFile* memory, const std::u16string& path, uint64_t position,
                          uint64_t count, int mode) {
  if (!memory || path.empty()) return 0;
  memory->Flush();
  // The caller's position in memory is restored after writing.
  const uint64_t saved = memory->GetPosition();
  auto restore = [&]() { memory->Seek(static_cast<platform::LONGLONG>(saved), platform::CMemFile::begin); };

  platform::File file;
  // mode 0 truncates the file; any other mode opens it without truncating.
  const auto openMode =
      mode == 0 ? platform::File::OpenMode::CreateAndTruncate : platform::File::OpenMode::CreateOrOpenShared;
  if (!file.Open(path, openMode)) return 0;
  // mode -1 appends, a positive mode is a byte offset from the start, and other negatives write
  // from the start.
  const bool placed = mode == -1 ? file.Seek(0, platform::FILE_END)
                                 : file.Seek(mode < 0 ? 0 : mode, platform::FILE_BEGIN);
  // These early returns come before memory is moved, so its position is unchanged.
  if (!placed) return 0;

  if (count == 0) count = memory->GetLength();
  // count only sizes the buffer, between 1 byte and 64 KiB; the loop below writes everything from
  // position to the end of memory.
  const DWORD chunk = static_cast<DWORD>(std::clamp<uint64_t>(count, 1, 64 * 1024));
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk]);
  if (!buffer) return 0;
  memory->Seek(static_cast<platform::LONGLONG>(position), platform::CMemFile::begin);
  bool ok = true;
  while (true) {
    const platform::UINT got = memory->Read(buffer.get(), chunk);
    if (got == 0) break;
    if (!file.Write(buffer.get(), got)) {
      ok = false;
      break;
    }
  }
  if (ok) ok = file.Flush();
  if (!file.Close()) ok = false;
  restore();
  return ok ? 1 : 0;
}

// ---- Libraries ---------------------------------------------------------------------

platform::HMODULE PdaLoadLibrary(const std::u16string& name) { return platform::LoadLibrary(name); }
