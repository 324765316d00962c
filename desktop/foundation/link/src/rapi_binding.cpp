/*
 * Binds the handheld link at run time and drives its connection. It loads the link and utility
 * libraries from the system folder and stores each named export in a function-pointer member.
 * Connect loads the link library and then waits for the link to come up, pumping the thread's
 * messages while it waits. Once connected, the binding reads the partnership record and the
 * handheld's stored device id, and builds the error lines for a refused or lost link. Any entry
 * point can be null when its export is missing, so every caller checks its pointer before calling
 * it.
 */
#include "deskfoundation/rapi_binding.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "deskfoundation/credentials.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/text_utils.h"
#include "platform/error.h"
#include "platform/link_protocol.h"
#include "platform/messages.h"
#include "platform/text.h"

using namespace platform;

CRapiBinding* g_pRapiBinding = nullptr;

namespace {

// Shown by BindLibrary when either library file is absent from the system folder.
const char kNotInstalled[] =
    "Error: Active Sync is not installed.  You will need to install Active Sync before you will be able to sync "
    "with your device.";

// The system's settings key on the handheld.
const char kSettingsRootKey[] = "Software\\Zelvo\\pdaclient\\Kestrovane";

// Stores the named export in the member, cast to the member's own pointer type; a missing export
// leaves the member null.
template <typename F>
void Resolve(HMODULE module, F& entry, const char* name) {
  entry = reinterpret_cast<F>(GetProcAddress(module, name));
}

// Binds one library of the system folder; null after its message on failure.
HMODULE BindLibrary(const char* fileName, const char* loadFailedText) {
  const std::string path = GetSystemFolder() + "\\" + fileName;
  // Checking that the file exists before loading lets an absent file and a failed load show
  // different messages.
  if (!PathExists(path)) {
    ShowMessageBox(kNotInstalled, MB_ICONINFORMATION_STYLE);
    return nullptr;
  }
  HMODULE module = LoadLibraryWithMessage(path);
  if (module == nullptr) ShowMessageBox(loadFailedText, MB_ICONINFORMATION_STYLE);
  return module;
}

}  // namespace

// Initialises COM for the constructing thread; the CoUninitialize at the end of the destructor
// balances it.
CRapiBinding::CRapiBinding() { CoInitialize(nullptr); }

// The link is uninitialised before the library is freed, because CeRapiUninit is code inside that
// library.
CRapiBinding::~CRapiBinding() {
  if (m_bRapiInitialised && CeRapiUninit != nullptr) CeRapiUninit();
  m_bRapiInitialised = 0;
  m_pPartnership.reset();
  if (m_hCeUtil != nullptr) FreeLibrary(m_hCeUtil);
  if (m_hRapi != nullptr) FreeLibrary(m_hRapi);
  m_hCeUtil = m_hRapi = nullptr;
  CoUninitialize();
}

// Returns true on failure and false on success. It also returns false, without reloading, when the
// library is already bound.
bool CRapiBinding::LoadRapi() {
  if (m_hRapi != nullptr) return false;
  m_hRapi = BindLibrary("rapi.dll", "Error: Unable to communicate with device");
  if (m_hRapi == nullptr) return true;
  HMODULE m = m_hRapi;
  Resolve(m, CeRapiInit, "CeRapiInit");
  Resolve(m, CeRapiInitEx, "CeRapiInitEx");
  Resolve(m, CeRapiUninit, "CeRapiUninit");
  Resolve(m, CeCreateFile, "CeCreateFile");
  Resolve(m, CeWriteFile, "CeWriteFile");
  Resolve(m, CeCloseHandle, "CeCloseHandle");
  Resolve(m, CeFindFirstFile, "CeFindFirstFile");
  Resolve(m, CeGetFileSize, "CeGetFileSize");
  Resolve(m, CeReadFile, "CeReadFile");
  Resolve(m, CeFindNextFile, "CeFindNextFile");
  Resolve(m, CeCreateDirectory, "CeCreateDirectory");
  Resolve(m, CeCreateProcess, "CeCreateProcess");
  Resolve(m, CeGetSystemInfo, "CeGetSystemInfo");
  Resolve(m, CeFindClose, "CeFindClose");
  Resolve(m, CeGetTempPath, "CeGetTempPath");
  Resolve(m, CeDeleteFile, "CeDeleteFile");
  Resolve(m, CeMoveFile, "CeMoveFile");
  Resolve(m, CeRemoveDirectory, "CeRemoveDirectory");
  Resolve(m, CeGetVersionEx, "CeGetVersionEx");
  Resolve(m, CeGlobalMemoryStatus, "CeGlobalMemoryStatus");
  Resolve(m, CeGetDesktopDeviceCaps, "CeGetDesktopDeviceCaps");
  Resolve(m, CeGetSystemPowerStatusEx, "CeGetSystemPowerStatusEx");
  Resolve(m, CeCheckPassword, "CeCheckPassword");
  Resolve(m, CeGetStoreInformation, "CeGetStoreInformation");
  Resolve(m, CeGetSystemMetrics, "CeGetSystemMetrics");
  Resolve(m, CeSetFilePointer, "CeSetFilePointer");
  Resolve(m, CeRegOpenKeyEx, "CeRegOpenKeyEx");
  Resolve(m, CeRegCloseKey, "CeRegCloseKey");
  Resolve(m, CeRegCreateKeyEx, "CeRegCreateKeyEx");
  Resolve(m, CeRegQueryValueEx, "CeRegQueryValueEx");
  Resolve(m, CeRegQueryInfoKey, "CeRegQueryInfoKey");
  Resolve(m, CeRegSetValueEx, "CeRegSetValueEx");
  Resolve(m, CeRegDeleteKey, "CeRegDeleteKey");
  Resolve(m, CeRegEnumKeyEx, "CeRegEnumKeyEx");
  Resolve(m, CeRegDeleteValue, "CeRegDeleteValue");
  Resolve(m, CeRegEnumValue, "CeRegEnumValue");
  Resolve(m, CeRapiInvoke, "CeRapiInvoke");
  Resolve(m, CeGetLastError, "CeGetLastError");
  Resolve(m, CeAcquireNamedMutex, "CeAcquireNamedMutex");
  Resolve(m, CeReleaseNamedMutex, "CeReleaseNamedMutex");
  Resolve(m, CeSetInvokeWork, "CeSetInvokeWork");
  Resolve(m, CeGetLinkLoss, "CeGetLinkLoss");
  Resolve(m, CeAbandonCalls, "CeAbandonCalls");
  Resolve(m, CeGetLinkRefusal, "CeGetLinkRefusal");
  // Succeeds even when some exports are missing; those members stay null.
  return false;
}

bool CRapiBinding::LoadCeUtil() {
  if (m_hCeUtil != nullptr) return false;
  m_hCeUtil = BindLibrary("ceutil.dll", "Error: Unable to communicate with Active Sync files");
  if (m_hCeUtil == nullptr) return true;
  HMODULE m = m_hCeUtil;
  Resolve(m, CeSvcOpen, "CeSvcOpen");
  Resolve(m, CeSvcOpenEx, "CeSvcOpenEx");
  Resolve(m, CeSvcClose, "CeSvcClose");
  Resolve(m, CeSvcEnumProfiles, "CeSvcEnumProfiles");
  Resolve(m, CeSvcGetString, "CeSvcGetString");
  Resolve(m, CeSvcGetBinary, "CeSvcGetBinary");
  Resolve(m, CeSvcGetDWORD, "CeSvcGetDWORD");
  Resolve(m, CeGetDeviceId, "CeGetDeviceId");
  return false;
}

// The handle argument is unused. A second call skips the load and runs InitRapi again.
HRESULT CRapiBinding::Connect(HANDLE) {
  if (LoadRapi()) return E_FAIL;
  return InitRapi();
}

HRESULT CRapiBinding::InitRapi() {
  if (CeRapiInitEx == nullptr || CeRapiUninit == nullptr) return E_FAIL;
  RAPIINIT init;
  init.cbSize = sizeof(init);
  init.heRapiInit = nullptr;
  init.hrRapiInit = 0;
  if (FAILED(CeRapiInitEx(&init))) return E_FAIL;
  // The init event handle is used as a file descriptor so that poll can wait on it.
  const int event = static_cast<int>(reinterpret_cast<intptr_t>(init.heRapiInit));
  const auto start = std::chrono::steady_clock::now();
  // Each pass pumps messages and then polls for at most 10 ms or the time left. For example, with
  // a wait of 25 ms and 20 ms elapsed, the poll waits 5 ms.
  for (;;) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (elapsed >= static_cast<long long>(m_dwConnectWaitMs)) break;
    // Keep the thread's windows alive; a quit belongs to the caller's loop.
    int exitCode = 0;
    // A quit seen while pumping ends the wait and is posted again with its exit code, so the
    // caller's own loop still receives it.
    if (!platform::PumpMessages(&exitCode)) {
      CeRapiUninit();
      PostQuitMessage(exitCode);
      return E_FAIL;
    }
    const long long remaining = static_cast<long long>(m_dwConnectWaitMs) - elapsed;
    pollfd p{event, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(remaining, 10)));
    // A poll interrupted by a signal simply loops again. Any other poll error leaves the loop and
    // reports a timeout.
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      // A failure code of the form 0x8007xxxx carries a system error in its low 16 bits:
      // 0x80070005 becomes last error 5. Any other failure code becomes
      // ERROR_DEVICE_NOT_CONNECTED.
      if (init.hrRapiInit < 0) {
        // The link said why it cannot connect: the caller's last error tells.
        CeRapiUninit();
        SetLastError((static_cast<uint32_t>(init.hrRapiInit) & 0xFFFF0000u) == 0x80070000u
                         ? static_cast<uint32_t>(init.hrRapiInit) & 0xFFFFu
                         : ERROR_DEVICE_NOT_CONNECTED);
        return E_FAIL;
      }
      // Set only here, so the destructor and GetDeviceId act only on a link that actually came up.
      m_bRapiInitialised = 1;
      return init.hrRapiInit;
    }
  }
  // Reached when the wait expires or poll fails.
  CeRapiUninit();
  SetLastError(ERROR_TIMEOUT);
  return E_FAIL;
}

// Returns true on failure. The id 0x1A2B is opened as the path "00001A2B"; eight hex digits plus
// the terminator fit in the 16 bytes.
bool CRapiBinding::ReadPartnership() {
  if (CeGetDeviceId == nullptr || CeSvcOpen == nullptr || CeSvcGetString == nullptr || CeSvcClose == nullptr)
    return true;
  const DWORD id = CeGetDeviceId();
  if (id == 0) return true;
  m_pPartnership = std::make_unique<DevicePartnership>();
  m_pPartnership->deviceId = id;
  char path[16];
  std::snprintf(path, sizeof(path), "%08X", id);
  HCESVC service = nullptr;
  // The record is dropped if the device's service cannot be opened, so no half-filled partnership
  // is left behind.
  if (FAILED(CeSvcOpen(CESVC_DEVICEX, path, FALSE, &service))) {
    m_pPartnership.reset();
    return true;
  }
  char buffer[260];
  // The buffer is cleared before each read, and a field is stored only when its read succeeds, so
  // one value never leaks into the next field.
  std::memset(buffer, 0, sizeof(buffer));
  if (SUCCEEDED(CeSvcGetString(service, "DisplayName", buffer, sizeof(buffer))))
    m_pPartnership->displayName = buffer;
  std::memset(buffer, 0, sizeof(buffer));
  if (SUCCEEDED(CeSvcGetString(service, "OemInfo", buffer, sizeof(buffer)))) m_pPartnership->oemInfo = buffer;
  CeSvcClose(service);
  // The briefcase path is optional: if the selected-device service will not open, the record is
  // still kept and the call still succeeds.
  if (SUCCEEDED(CeSvcOpen(CESVC_DEVICE_SELECTED, "", FALSE, &service))) {
    std::memset(buffer, 0, sizeof(buffer));
    if (SUCCEEDED(CeSvcGetString(service, "Briefcase Path", buffer, sizeof(buffer))))
      m_pPartnership->briefcasePath = buffer;
    CeSvcClose(service);
  }
  return false;
}

// Returns an empty string before the link is initialised. Otherwise it reads "Device ID" under the
// settings key's Environment subkey on the handheld.
std::string CRapiBinding::GetDeviceId() {
  if (!m_bRapiInitialised) return std::string();
  const std::string key = std::string(kSettingsRootKey) + "\\Environment";
  std::string id = ReadDeviceRegString(key, "Device ID", HKEY_CURRENT_USER);
  // A link that went down (the handheld undocked, a stop abandoned its
  // calls) read nothing: that is no missing id, and a made-up one would name
  // another handheld's profile.
  if (id.empty() && CeGetLastError != nullptr && CeGetLastError() == ERROR_DEVICE_NOT_CONNECTED) return std::string();
  // A value that IsPseudoGuid rejects is replaced by a new one and written back, so later calls
  // read the same id. The id is returned in upper case.
  if (!IsPseudoGuid(id)) {
    id = MakePseudoGuid();
    WriteDeviceRegString(key, "Device ID", id, HKEY_CURRENT_USER, REG_SZ);
  }
  return ToUpperText(id);
}

// Only a revision mismatch yields a line. A missing entry point or any other result returns an
// empty string, which callers can test.
std::string CRapiBinding::LinkRefusalLine() const {
  if (CeGetLinkRefusal == nullptr) return std::string();
  CE_LINK_REFUSAL refusal;
  if (CeGetLinkRefusal(&refusal) != ERROR_REVISION_MISMATCH) return std::string();
  return LinkVersionRefusalLine(refusal.handheldVersion, refusal.desktopVersion);
}

// Only a timeout report from the link yields a line; anything else returns an empty string.
std::string CRapiBinding::StoppedAnsweringLine() const {
  if (CeGetLinkLoss == nullptr) return std::string();
  CE_LINK_LOSS loss;
  if (CeGetLinkLoss(&loss) != ERROR_TIMEOUT) return std::string();
  return HandheldStoppedAnsweringLine(loss.operation, loss.waitMs);
}

// Whole seconds are shown as seconds and anything else as milliseconds: 3000 gives "3 seconds" and
// 2500 gives "2500 milliseconds". The operation code is cut to 16 bits before it is turned into
// words.
std::string HandheldStoppedAnsweringLine(DWORD operation, DWORD waitMs) {
  const std::string wait =
      waitMs % 1000 == 0 ? CountOf(waitMs / 1000, "second", "seconds") : CountOf(waitMs, "millisecond", "milliseconds");
  return std::string("Error: The handheld stopped answering while the desktop was ") +
         link::OperationWords(static_cast<uint16_t>(operation)) + " (no reply within " + wait +
         "): the docking is cut off, and the next one carries what this one did not finish";
}

// A handheld version of 0, or one equal to the desktop's, gives the generic line. Otherwise the
// older side is told to update: handheld 3 and desktop 5 asks for the handheld to be updated.
std::string LinkVersionRefusalLine(DWORD handheldVersion, DWORD desktopVersion) {
  const std::string desktop = std::to_string(desktopVersion);
  if (handheldVersion == 0 || handheldVersion == desktopVersion) {
    return "Error: The handheld speaks another version of the docking link than this desktop's (" + desktop +
           "): bring both to the same release.";
  }
  return "Error: The handheld's docking link is version " + std::to_string(handheldVersion) + ", this desktop's " +
         desktop + ": " +
         (handheldVersion < desktopVersion ? "update the handheld to this desktop's release."
                                           : "update this desktop to the handheld's release.");
}
