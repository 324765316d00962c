/*
 * Copies, lists and removes files and folders through the platform's find-first/find-next search,
 * showing message boxes for problems only when a showErrors flag is set. CopyDesktopFiles checks
 * source, destination and drives, decides whether the destination names a folder, and passes a
 * CopyRequest to CopyMatches, which creates the destination and recurses into subfolders.
 * ListFilesByPattern and ListSubfolders fill a caller-owned StringList under a wait cursor and
 * return its first new entry; RemoveDirectoryTree uses both to delete files, then subfolders, then
 * the folder itself.
 */
#include "deskfoundation/folder_operations.h"

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/system_info.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/text.h"

using platform::BOOL;
using platform::DWORD;

namespace {

// Compared with ==, so only entries whose attributes are exactly this value are skipped during a
// copy.
constexpr DWORD kOfflineAttribute = 0x1000;

void ShowInfo(BOOL show, const std::string& text) {
  if (show) ShowMessageBox(text, MB_ICONINFORMATION_STYLE);
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// Options from CopyDesktopFiles, carried unchanged through every level of CopyMatches recursion.
struct CopyRequest {
  BOOL subfolders;
  BOOL ask;
  int passThrough;
  BOOL showErrors;
  BOOL newerOnly;
};

// Copies what folder\pattern matches into the destination folder (under
// newName when one is given). Returns 0 when nothing matched or a copy
// failed, else 1.
BOOL CopyMatches(const std::string& folder, const std::string& pattern, const std::string& destinationFolder,
                 const std::string& newName, const CopyRequest& request) {
  // The destination folder is created before searching, so it exists even when nothing matches.
  if (!CreateDirectoryPath(destinationFolder, request.ask, platform::TRUE)) {
    ShowInfo(request.showErrors, "Error: Unable to create destination directory:\n\n" + destinationFolder);
    return platform::FALSE;
  }
  platform::WIN32_FIND_DATAA data;
  const platform::HANDLE search = platform::FindFirstFile(AddBackslash(folder) + pattern, &data);
  if (search == platform::INVALID_HANDLE_VALUE) return platform::FALSE;
  BOOL result = platform::TRUE;
  do {
    const std::string source = AddBackslash(folder) + data.cFileName;
    if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (IsDots(data.cFileName) || !request.subfolders) continue;
      // Subfolders are copied whole with *.* under their own names; a failure there marks the
      // result but the loop goes on.
      if (!CopyMatches(source, "*.*", AddBackslash(destinationFolder) + data.cFileName, {}, request)) {
        result = platform::FALSE;
      }
      continue;
    }
    if (data.dwFileAttributes == kOfflineAttribute) continue;
    const std::string target = AddBackslash(destinationFolder) + (newName.empty() ? data.cFileName : newName);
    BOOL failIfExists = platform::FALSE;
    const DWORD targetAttributes = platform::GetFileAttributes(target);
    if (targetAttributes != platform::INVALID_FILE_ATTRIBUTES) {
      // With newerOnly, an existing target whose last write time is the same as or later than the
      // source's is left alone.
      if (request.newerOnly) {
        platform::WIN32_FIND_DATAA existing;
        const platform::HANDLE found = platform::FindFirstFile(target, &existing);
        if (found != platform::INVALID_HANDLE_VALUE) {
          platform::FindClose(found);
          if (existing.ftLastWriteTime.Value() >= data.ftLastWriteTime.Value()) continue;
        }
      }
      // Declining the replace prompt skips the file at the next check, so CopyFile is reached only
      // for new targets or approved replacements.
      if (request.ask && ShowMessageBox("File already exists.  Replace?\n\n" + target,
                                        MB_YESNO_STYLE | MB_ICONINFORMATION_STYLE) != IDYES_RESULT) {
        failIfExists = platform::TRUE;  // the user keeps the existing file
      }
    }
    if (failIfExists) continue;
    // A failed copy is reported and remembered, and the remaining matches are still tried.
    if (!platform::CopyFile(source, target, failIfExists)) {
      ShowInfo(request.showErrors, "Error: Unable to copy file:\n\n" + source + "\n\nto:\n\n" + target);
      result = platform::FALSE;
    }
  } while (platform::FindNextFile(search, &data));
  platform::FindClose(search);
  return result;
}

}  // namespace

BOOL IsDirectory(const std::string& path) {
  const DWORD attributes = platform::GetFileAttributes(RemoveBackslash(path));
  return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

BOOL DeleteDesktopFile(const std::string& path, BOOL showErrors) {
  if (platform::DeleteFile(path)) return platform::TRUE;
  if (showErrors) {
    ShowMessageBox("Error: Unable to delete file (" + GetLastErrorText() + ")\n\n" + path, MB_ICONEXCLAMATION_STYLE);
  }
  return platform::FALSE;
}

std::string ListFilesByPattern(const std::string& pattern, StringList* list, BOOL everyEntry, BOOL recursive) {
  if (list == nullptr) return {};
  ShowWaitCursor();
  // Only a non-recursive call clears the list; a recursive one appends, keeping any entries
  // already there, even at the top level.
  if (!recursive) list->clear();
  // Marks where this call's entries start, so the returned name is the first one this call added,
  // or empty if none.
  const size_t before = list->size();
  const std::string folder = GetFolderOfPath(pattern, platform::TRUE);
  const std::string filePart = GetFileNamePart(pattern, platform::TRUE);
  platform::WIN32_FIND_DATAA data;
  const platform::HANDLE search = platform::FindFirstFile(pattern, &data);
  if (search != platform::INVALID_HANDLE_VALUE) {
    do {
      const bool isFolder = (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Folders are listed only with everyEntry; recursive listings store folder-prefixed paths,
      // flat ones bare names.
      if (everyEntry || !isFolder) list->push_back(recursive ? folder + data.cFileName : data.cFileName);
    } while (platform::FindNextFile(search, &data));
    platform::FindClose(search);
  }
  if (recursive) {
    StringList subfolders;
    ListSubfolders(folder + "*.*", &subfolders);
    for (const std::string& sub : subfolders) {
      ListFilesByPattern(folder + sub + "\\" + filePart, list, everyEntry, platform::TRUE);
    }
  }
  ShowArrowCursor();
  return list->size() > before ? (*list)[before] : std::string();
}

std::string ListSubfolders(const std::string& pattern, StringList* list) {
  if (list == nullptr) return {};
  ShowWaitCursor();
  // Unlike ListFilesByPattern, this always starts from an empty list and never recurses.
  list->clear();
  platform::WIN32_FIND_DATAA data;
  const platform::HANDLE search = platform::FindFirstFile(pattern, &data);
  if (search != platform::INVALID_HANDLE_VALUE) {
    do {
      if ((data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsDots(data.cFileName)) {
        list->push_back(data.cFileName);
      }
    } while (platform::FindNextFile(search, &data));
    platform::FindClose(search);
  }
  ShowArrowCursor();
  return list->empty() ? std::string() : list->front();
}

BOOL RemoveDirectoryTree(const std::string& path, BOOL showErrors, BOOL keepFolder) {
  const std::string folder = AddBackslash(path);
  StringList files;
  // A flat listing without folders, so only files are deleted here; a failed delete does not stop
  // the removal.
  ListFilesByPattern(folder + "*.*", &files, platform::FALSE);
  for (const std::string& name : files) {
    if (PathExists(folder + name)) DeleteDesktopFile(folder + name, showErrors);
  }
  StringList subfolders;
  ListSubfolders(folder + "*.*", &subfolders);
  for (const std::string& name : subfolders) {
    const std::string path = folder + name;
    if (!PathExists(path, platform::TRUE)) continue;
    // A link to a folder is removed as a link; what it points to stays.
    const platform::DWORD attributes = platform::GetFileAttributes(path);
    // A reparse point is only unlinked; descending would delete the contents of whatever it points
    // at.
    if (attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (!platform::RemoveDirectory(path)) {
        ShowInfo(showErrors, "Error: Unable to remove directory:\n\n" + path);
        return platform::FALSE;
      }
      continue;
    }
    // Subfolders are always removed (keepFolder FALSE), and the first failure below stops the
    // whole walk with FALSE.
    if (!RemoveDirectoryTree(path, showErrors, platform::FALSE)) return platform::FALSE;
  }
  // keepFolder TRUE empties the top folder but leaves it in place.
  if (!keepFolder && !platform::RemoveDirectory(RemoveBackslash(path))) {
    ShowInfo(showErrors, "Error: Unable to remove directory:\n\n" + path);
    return platform::FALSE;
  }
  return platform::TRUE;
}

BOOL CopyDesktopFiles(const std::string& source, const std::string& destination, BOOL subfolders, BOOL ask,
                      int passThrough, int reserved, BOOL showErrors, BOOL newerOnly) {
  (void)reserved;
  // Compared case-insensitively, so C:\A and c:\a count as the same path.
  if (platform::EqualsNoCase(source, destination)) {
    ShowInfo(showErrors, "Error: source and destination are the same:\n\n" + source);
    return platform::FALSE;
  }
  const bool sourceIsFolder = (!source.empty() && source.back() == '\\') || IsDirectory(source);
  if (sourceIsFolder) {
    if (!IsDriveReady(MakePathAbsolute(source))) {
      ShowInfo(showErrors, "Error: Invalid source drive\n\n" + source);
      return platform::FALSE;
    }
  } else if (!PathExists(source)) {  // a pattern counts when it matches something
    ShowInfo(showErrors, "Error: Invalid source filename:\n\n" + source);
    return platform::FALSE;
  }
  if (destination.empty()) {
    ShowInfo(showErrors, "Error: Invalid destination filename:\n\n" + destination);
    return platform::FALSE;
  }
  const bool sourceHasPattern = source.find('*') != std::string::npos;
  // The destination is a folder when the source is one, it ends in a backslash, it is an existing
  // directory, or a wildcard source goes to a missing name without '*': C:\src\*.txt to a missing
  // D:\out copies each file into D:\out under its own name.
  const bool destinationIsFolder = sourceIsFolder || destination.back() == '\\' || IsDirectory(destination) ||
                                   (sourceHasPattern && destination.find('*') == std::string::npos &&
                                    !PathExists(destination));
  const std::string destinationFolder =
      destinationIsFolder ? RemoveBackslash(destination) : GetFolderOfPath(destination, platform::FALSE);
  // When the destination has no folder part, the drive check runs on the destination itself.
  if (!IsDriveReady(MakePathAbsolute(destinationFolder.empty() ? destination : destinationFolder))) {
    ShowInfo(showErrors, "Error: Invalid destination drive\n\n" + destination);
    return platform::FALSE;
  }
  const CopyRequest request{subfolders, ask, passThrough, showErrors, newerOnly};
  if (sourceIsFolder) return CopyMatches(RemoveBackslash(source), "*.*", destinationFolder, {}, request);
  // A destination naming a file supplies the new name; a folder destination keeps the matched
  // names.
  const std::string newName = destinationIsFolder ? std::string() : GetFileNamePart(destination, platform::TRUE);
  return CopyMatches(GetFolderOfPath(source, platform::FALSE), GetFileNamePart(source, platform::TRUE),
                     destinationFolder, newName, request);
}
