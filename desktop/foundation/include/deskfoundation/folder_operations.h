#pragma once
// Folder-level operations of the engine's working folders: a folder test,
// deleting a file with a readable error, listing a folder's files or
// sub-folders, removing a folder tree, and copying a file or a folder's files
// with both ends checked.

#include <string>

#include "deskfoundation/text_utils.h"
#include "platform/wintypes.h"

platform::BOOL IsDirectory(const std::string& path);
platform::BOOL DeleteDesktopFile(const std::string& path, platform::BOOL showErrors);
// Fills the list from a search pattern ("C:\dir\*.*"); with everyEntry set
// folders (also "." and "..") are listed too. With recursive set the list is
// kept, names carry their full paths and every sub-folder is searched with
// the pattern's file part. Returns the first name added.
std::string ListFilesByPattern(const std::string& pattern, StringList* list, platform::BOOL everyEntry,
                               platform::BOOL recursive = platform::FALSE);
// The names of the folders the pattern finds, without "." and "..".
std::string ListSubfolders(const std::string& pattern, StringList* list);
platform::BOOL RemoveDirectoryTree(const std::string& path, platform::BOOL showErrors, platform::BOOL keepFolder);
// Copies a file or a folder's files. Returns 1 only when every file was
// copied (or kept at the user's request).
platform::BOOL CopyDesktopFiles(const std::string& source, const std::string& destination,
                                platform::BOOL subfolders = platform::FALSE, platform::BOOL ask = platform::FALSE,
                                int passThrough = 0, int reserved = 0, platform::BOOL showErrors = platform::FALSE,
                                platform::BOOL newerOnly = platform::FALSE);
