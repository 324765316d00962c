// The desktop folders of a run: the user directory with its archive, and the
// working directory (in the desktop's temporary folder, the engine's working
// root) with its backup folder. Both are named after the handheld: its
// device id, or "Default User".

#include <cctype>
#include <string>

#include "deskfoundation/credentials.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/folder_operations.h"
#include "deskfoundation/text_utils.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

namespace {

constexpr const char* kDefaultUserFolder = "Default User";

// The user folder becomes part of two paths: it must be the handheld's device
// id in the form the binding's GetDeviceId gives it (a pseudo-GUID) or the
// default folder, nothing else.
bool isValidUserFolder(const std::string& folder) { return folder == kDefaultUserFolder || IsPseudoGuid(folder); }

bool isLink(const std::string& path) {
  const platform::DWORD attributes = platform::GetFileAttributes(RemoveBackslash(path));
  return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT);
}

bool hasParentStep(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find_first_of("\\/", start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool sameFolder(const std::string& a, const std::string& b) {
  return platform::EqualsNoCase(AddBackslash(a), AddBackslash(b));
}

}  // namespace

std::string CSyncEngineApp::UserFolderPath() const {
  if (!m_strUserDirectory.empty()) return m_strUserDirectory;
  const SyncSession* const s = m_pSession;
  if (s == nullptr || s->m_strBasePath.empty()) return std::string();
  const std::string userFolder = s->m_strLastDeviceId.empty() ? kDefaultUserFolder : s->m_strLastDeviceId;
  return isValidUserFolder(userFolder) ? AddBackslash(AddBackslash(s->m_strBasePath) + userFolder) : std::string();
}

platform::BYTE CSyncEngineApp::PrepareRunFolders() {
  SyncSession* const s = m_pSession;
  if (s == nullptr) return 1;
  const std::string userFolder = s->m_strLastDeviceId.empty() ? kDefaultUserFolder : s->m_strLastDeviceId;
  if (!isValidUserFolder(userFolder)) {
    LogStep("Error: Invalid handheld folder name: " + userFolder, 1);
    return 1;
  }

  const std::string user = AddBackslash(AddBackslash(s->m_strBasePath) + userFolder);
  if (s->m_strBasePath.empty() || !CreateDirectoryPath(user, platform::FALSE, platform::TRUE)) return 1;
  LogStep("User Directory: " + user, 1);
  m_strUserDirectory = user;
  if (!CreateDirectoryPath(user + "Arc\\", platform::FALSE, platform::TRUE)) return 1;

  std::string temp;
  if (platform::GetTempPath(temp) == 0) return 1;
  const std::string working = AddBackslash(AddBackslash(temp) + userFolder);
  if (!sameFolder(working, GetModuleFolder(platform::TRUE)) && RemoveWorkingTree(working) != 0) return 1;
  if (!CreateDirectoryPath(working, platform::FALSE, platform::TRUE)) return 1;
  LogStep("Working Directory: " + working, 1);
  m_strWorkingDirectory = working;
  if (!CreateDirectoryPath(working + "bk!\\", platform::FALSE, platform::TRUE)) return 1;
  return 0;
}

platform::BYTE CSyncEngineApp::RemoveWorkingTree(const std::string& folder) {
  std::string root;
  if (platform::GetTempPath(root) == 0 || folder.empty()) return 1;
  root = AddBackslash(root);
  const std::string path = AddBackslash(folder);
  // Only a folder below the working root, named without "..", and never the
  // engine's own folder.
  if (path.size() <= root.size() || !platform::EqualsNoCase(path.substr(0, root.size()), root) ||
      hasParentStep(path) || sameFolder(path, GetModuleFolder(platform::TRUE))) {
    LogStep("Error: Working folder refused: " + folder, 1);
    return 1;
  }
  if (!PathExists(RemoveBackslash(path))) return 0;
  // A link in the folder's place, or in the way to it, is not followed: the
  // link alone goes.
  for (size_t at = path.find('\\', root.size()); at != std::string::npos; at = path.find('\\', at + 1)) {
    const std::string level = path.substr(0, at);
    if (isLink(level)) {
      if (at + 1 == path.size() && (platform::RemoveDirectory(level) || platform::DeleteFile(level))) return 0;
      LogStep("Error: Working folder refused: " + folder, 1);
      return 1;
    }
  }
  return RemoveDirectoryTree(path, platform::FALSE, platform::FALSE) ? 0 : 1;
}

int CSyncEngineApp::CopyDatabaseFiles(const std::string& fromFolder, const std::string& toFolder) {
  const std::string from = AddBackslash(fromFolder);
  const std::string to = AddBackslash(toFolder);
  int failed = 0;
  for (const char* pattern : {"*.db", "*.idx"}) {
    StringList names;
    ListFilesByPattern(from + pattern, &names, platform::FALSE);
    for (const std::string& name : names) {
      if (!CopyDesktopFiles(from + name, to + name)) {
        LogStep("Error: Unable to copy file: " + from + name, 2);
        ++failed;
      }
    }
  }
  return failed;
}
