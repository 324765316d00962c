#pragma once
// The application base of the desktop programs that run only once at a time
// (the console, the sync agent, the notification-area monitor). Their
// application objects derive from it and call the check first thing in
// InitInstance; when it says another instance runs, they end without showing
// anything.
//
// The check claims a named mutex of the desktop machine (platform/mutex.h:
// the mutex exists while a live process holds it, so a crashed instance does
// not keep the next one out). When the mutex exists already, the check finds
// the first top-level window whose title begins with the name in the
// machine's window directory (entry order; windows without a title are not
// entered), asks its process to show it restored and bring it forward, and
// returns FALSE.

#include <string>

#include "platform/mutex.h"
#include "platform/wintypes.h"

class CSingleInstanceApp {
 public:
  CSingleInstanceApp();
  // Releases and closes the instance mutex when this process holds it.
  virtual ~CSingleInstanceApp();
  CSingleInstanceApp(const CSingleInstanceApp&) = delete;
  CSingleInstanceApp& operator=(const CSingleInstanceApp&) = delete;

  // CheckSingleInstanceNamed with the application's name; the text id is not
  // used (the console passes 128).
  platform::BOOL CheckSingleInstance(platform::UINT textId);
  // TRUE when this is the first instance of that name (an empty name: the
  // application's name); FALSE when another runs, after bringing its window
  // forward.
  platform::BOOL CheckSingleInstanceNamed(const std::string& name);

  // The application's name: the title text 0xE000 of the program's resources
  // (the language library's first), else the program's file name.
  std::string GetAppName() const;

 protected:
  platform::HMUTEX m_hMutex = nullptr;
};

// The name the last check in this program used (empty before the first).
std::string GetSingleInstanceName();
