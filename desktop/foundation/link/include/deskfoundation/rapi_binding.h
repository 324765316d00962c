#pragma once
// The desktop's one road to the handheld: CRapiBinding binds the docking
// link's libraries (rapi.dll and ceutil.dll in the desktop's system folder)
// at run time into a table of entry points, connects with a bounded wait that
// keeps the calling thread's windows alive, and reads the current
// partnership. Each program creates one and publishes it in g_pRapiBinding.

#include <memory>
#include <string>

#include "platform/module.h"
#include "platform/rapi.h"
#include "platform/wintypes.h"

// The current partnership, as ceutil reports it.
struct DevicePartnership {
  platform::DWORD deviceId = 0;
  std::string displayName;
  std::string briefcasePath;
  std::string oemInfo;
};

class CRapiBinding {
 public:
  CRapiBinding();
  virtual ~CRapiBinding();
  CRapiBinding(const CRapiBinding&) = delete;
  CRapiBinding& operator=(const CRapiBinding&) = delete;

  // Bind rapi.dll / ceutil.dll; true when it failed (after a message), false
  // when the library is bound (at once when it already was).
  bool LoadRapi();
  bool LoadCeUtil();
  // LoadRapi, then InitRapi. The event is not used. E_FAIL at once when
  // rapi.dll cannot be bound.
  HRESULT Connect(platform::HANDLE event);
  // Starts the connection and waits for it, dispatching the thread's
  // messages meanwhile; 0 or more when connected. A quit message met during
  // the wait ends it with E_FAIL and is posted again for the caller's loop.
  // Otherwise E_FAIL leaves the thread's last error saying why: ERROR_TIMEOUT
  // when no handheld docked within m_dwConnectWaitMs, or at once the reason a
  // handheld refused this desktop (ERROR_REVISION_MISMATCH: it speaks another
  // version of the link; ERROR_ACCESS_DENIED: it belongs to another user;
  // ERROR_INVALID_DATA: what answered is not a handheld).
  HRESULT InitRapi();
  // Replaces the partnership record from ceutil; true when it failed.
  bool ReadPartnership();
  // The handheld's own device id (upper case); "" without a connection.
  std::string GetDeviceId();
  // The line a person reads when the handheld docked now refuses this
  // desktop's link for its version (CeGetLinkRefusal): which side has which
  // version and which to update (LinkVersionRefusalLine); "" when it refused
  // nothing, or the link library cannot say.
  std::string LinkRefusalLine() const;
  // The line a person reads when the link went down because the handheld
  // stopped answering (CeGetLinkLoss says ERROR_TIMEOUT: a call, or the
  // greeting of a start, had no reply within its wait): what the desktop was
  // doing, how long it waited, and that the docking is cut off
  // (HandheldStoppedAnsweringLine); "" while the connection stands, when it
  // went otherwise, or the link library cannot say.
  std::string StoppedAnsweringLine() const;

  std::unique_ptr<DevicePartnership> m_pPartnership;
  platform::HMODULE m_hRapi = nullptr;
  platform::HMODULE m_hCeUtil = nullptr;
  int m_bRapiInitialised = 0;
  // How long InitRapi waits for the handheld: the link's wait (30000 ms; a
  // test shortens both with platform::kLinkWaitVariable).
  platform::DWORD m_dwConnectWaitMs = platform::LinkWait();

  // The entry table, in its fixed order (1-38 rapi.dll, 39-46 ceutil.dll).
  platform::PFN_CeCreateFile CeCreateFile = nullptr;
  platform::PFN_CeWriteFile CeWriteFile = nullptr;
  platform::PFN_CeCloseHandle CeCloseHandle = nullptr;
  platform::PFN_CeFindFirstFile CeFindFirstFile = nullptr;
  platform::PFN_CeGetFileSize CeGetFileSize = nullptr;
  platform::PFN_CeReadFile CeReadFile = nullptr;
  platform::PFN_CeFindNextFile CeFindNextFile = nullptr;
  platform::PFN_CeCreateDirectory CeCreateDirectory = nullptr;
  platform::PFN_CeCreateProcess CeCreateProcess = nullptr;
  platform::PFN_CeGetSystemInfo CeGetSystemInfo = nullptr;
  platform::PFN_CeFindClose CeFindClose = nullptr;
  platform::PFN_CeGetTempPath CeGetTempPath = nullptr;
  platform::PFN_CeDeleteFile CeDeleteFile = nullptr;
  platform::PFN_CeMoveFile CeMoveFile = nullptr;
  platform::PFN_CeRemoveDirectory CeRemoveDirectory = nullptr;
  platform::PFN_CeGetVersionEx CeGetVersionEx = nullptr;
  platform::PFN_CeGlobalMemoryStatus CeGlobalMemoryStatus = nullptr;
  platform::PFN_CeGetDesktopDeviceCaps CeGetDesktopDeviceCaps = nullptr;
  platform::PFN_CeGetSystemPowerStatusEx CeGetSystemPowerStatusEx = nullptr;
  platform::PFN_CeCheckPassword CeCheckPassword = nullptr;
  platform::PFN_CeGetStoreInformation CeGetStoreInformation = nullptr;
  platform::PFN_CeGetSystemMetrics CeGetSystemMetrics = nullptr;
  platform::PFN_CeSetFilePointer CeSetFilePointer = nullptr;
  platform::PFN_CeRapiUninit CeRapiUninit = nullptr;
  platform::PFN_CeRapiInit CeRapiInit = nullptr;
  platform::PFN_CeRapiInitEx CeRapiInitEx = nullptr;
  platform::PFN_CeRegOpenKeyEx CeRegOpenKeyEx = nullptr;
  platform::PFN_CeRegCloseKey CeRegCloseKey = nullptr;
  platform::PFN_CeRegCreateKeyEx CeRegCreateKeyEx = nullptr;
  platform::PFN_CeRegQueryValueEx CeRegQueryValueEx = nullptr;
  platform::PFN_CeRegQueryInfoKey CeRegQueryInfoKey = nullptr;
  platform::PFN_CeRegSetValueEx CeRegSetValueEx = nullptr;
  platform::PFN_CeRegDeleteKey CeRegDeleteKey = nullptr;
  platform::PFN_CeRegEnumKeyEx CeRegEnumKeyEx = nullptr;
  platform::PFN_CeRegDeleteValue CeRegDeleteValue = nullptr;
  platform::PFN_CeRegEnumValue CeRegEnumValue = nullptr;
  platform::PFN_CeRapiInvoke CeRapiInvoke = nullptr;
  platform::PFN_CeGetLastError CeGetLastError = nullptr;
  platform::PFN_CeSvcOpen CeSvcOpen = nullptr;
  platform::PFN_CeSvcOpenEx CeSvcOpenEx = nullptr;
  platform::PFN_CeSvcClose CeSvcClose = nullptr;
  platform::PFN_CeSvcEnumProfiles CeSvcEnumProfiles = nullptr;
  platform::PFN_CeSvcGetString CeSvcGetString = nullptr;
  platform::PFN_CeSvcGetBinary CeSvcGetBinary = nullptr;
  platform::PFN_CeSvcGetDWORD CeSvcGetDWORD = nullptr;
  platform::PFN_CeGetDeviceId CeGetDeviceId = nullptr;
  // The link's own entries of rapi.dll (after the table): the handheld's
  // named mutexes. Null with a link library that lacks them.
  platform::PFN_CeAcquireNamedMutex CeAcquireNamedMutex = nullptr;
  platform::PFN_CeReleaseNamedMutex CeReleaseNamedMutex = nullptr;
  // And its deadlines: the work a remote call may take on the handheld, and
  // why the connection was dropped (a handheld that stopped answering).
  platform::PFN_CeSetInvokeWork CeSetInvokeWork = nullptr;
  platform::PFN_CeGetLinkLoss CeGetLinkLoss = nullptr;
  // And a front end's stop: the call in flight abandoned, and the calls and
  // starts after it refused until the stop is over.
  platform::PFN_CeAbandonCalls CeAbandonCalls = nullptr;
  // And why the handheld docked now refuses this desktop.
  platform::PFN_CeGetLinkRefusal CeGetLinkRefusal = nullptr;
};

// The line of a handheld and a desktop whose links differ in version: both
// versions, that they cannot synchronize, and that the side of the earlier
// release is to be updated to the other's (both to one release when the
// handheld did not say its version, 0).
std::string LinkVersionRefusalLine(platform::DWORD handheldVersion, platform::DWORD desktopVersion);

// The line of a docking cut off by a handheld that did not answer the call
// of `operation` (platform/link_protocol.h's Op, said as a person says it)
// within `waitMs`: "Error: The handheld stopped answering while the desktop
// was writing a file on the handheld (no reply within 30 seconds): the
// docking is cut off, and the next one carries what this one did not finish".
std::string HandheldStoppedAnsweringLine(platform::DWORD operation, platform::DWORD waitMs);

// The process's binding; null when there is none.
extern CRapiBinding* g_pRapiBinding;
