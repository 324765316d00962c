/*
 * Keeps a program to one running instance through a named system mutex. The first instance creates
 * the mutex and holds it for the object's lifetime. A later instance finds the name taken, brings
 * the first instance's window forward and gets FALSE. The name used is saved process-wide for
 * GetSingleInstanceName.
 */
#include "deskfoundation/single_instance_app.h"

#include <cerrno>
#include <mutex>

#include "deskfoundation/language.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/window_directory.h"

namespace {

// The title text of a program's resources, as the application's name.
constexpr platform::UINT kAppTitleTextId = 0xE000;

std::mutex& nameLock() {
  static std::mutex lock;
  return lock;
}

std::string& instanceName() {
  static std::string name;
  return name;
}

}  // namespace

CSingleInstanceApp::CSingleInstanceApp() = default;

CSingleInstanceApp::~CSingleInstanceApp() {
  if (m_hMutex) {
    platform::ReleaseMutex(m_hMutex);
    // On the originals the mutex went with the process; here it goes with
    // its last handle, which is this one.
    platform::CloseHandle(m_hMutex);
    m_hMutex = nullptr;
  }
}

// The text id is not used; the name comes from GetAppName.
platform::BOOL CSingleInstanceApp::CheckSingleInstance(platform::UINT textId) {
  (void)textId;
  return CheckSingleInstanceNamed(std::string());
}

platform::BOOL CSingleInstanceApp::CheckSingleInstanceNamed(const std::string& name) {
  const std::string used = name.empty() ? GetAppName() : name;
  {
    std::lock_guard<std::mutex> guard(nameLock());
    instanceName() = used;
  }
  // A second call drops the handle from the first before creating a new one.
  if (m_hMutex) platform::CloseHandle(m_hMutex);
  m_hMutex = platform::CreateMutex(used, false);
  // When the name was taken, this instance closes its own handle at once, so only the first
  // instance holds the mutex. It then raises a window whose title starts with the name.
  if (m_hMutex && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
    platform::CloseHandle(m_hMutex);
    m_hMutex = nullptr;
    const platform::HWND first = platform::FindWindowPrefix(used);
    if (first) {
      platform::ShowWindowRestore(first);
      platform::SetForegroundWindow(first);
    }
    return platform::FALSE;
  }
  return platform::TRUE;
}

// Tries the resource title text first, then the application's name, then the program's short name.
std::string CSingleInstanceApp::GetAppName() const {
  std::string appName = LoadAppString(kAppTitleTextId);
  if (!appName.empty()) return appName;
  if (platform::HasApplication()) return platform::ApplicationName();
  return program_invocation_short_name != nullptr ? program_invocation_short_name : std::string();
}

std::string GetSingleInstanceName() {
  std::lock_guard<std::mutex> guard(nameLock());
  return instanceName();
}
