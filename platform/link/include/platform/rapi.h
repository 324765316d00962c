#pragma once
// The remote API of the docking link: the records and entry signatures of our
// `rapi` and `ceutil` shared libraries, which the desktop binds at run time
// from its system folder (C:\Windows\System32\rapi.dll, ceutil.dll), and the
// stream interface of remote invocation.
//
// rapi's names, paths and registry values are handheld texts (UTF-16); the
// ceutil value names and buffers are desktop texts (UTF-8). Handles of files,
// searches and registry keys are numbers that the handheld hands out for this
// process's connection; they mean nothing elsewhere.
//
// Failures: an entry returning BOOL, a handle or a size reports failure in the
// originals' way (FALSE, INVALID_HANDLE_VALUE, 0xFFFFFFFF) and CeGetLastError
// gives the handheld's error number for the calling thread's last call
// (ERROR_DEVICE_NOT_CONNECTED when the link is down, ERROR_NOT_SUPPORTED for
// an entry this handheld does not offer). Registry entries return the error
// number; HRESULT entries an HRESULT.

#include <cstdint>
#include <cstdlib>

#include "platform/com.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/wintypes.h"

// The stream of a remote invocation in stream mode. On the handheld the
// export writes its reply into it and releases it; on the desktop the caller
// reads that reply (a u32 byte count, then the bytes) and releases it.
// Read gives S_OK with the bytes read (fewer, even 0, at the end of the
// reply); Write on the desktop side fails with E_NOTIMPL: the reply is
// complete when the call returns.
class IRAPIStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;

 protected:
  ~IRAPIStream() = default;
};

// {449FE623-24B0-454B-A889-129BB05DDBED}
constexpr IID IID_IRAPIStream = {0x449FE623, 0x24B0, 0x454B, {0xA8, 0x89, 0x12, 0x9B, 0xB0, 0x5D, 0xDB, 0xED}};

namespace platform {

// CeRapiInitEx's record. The event is a file descriptor (as a handle) that
// becomes readable once the connection is made or refused; hrRapiInit then
// holds the outcome. The record must stay valid until the event is signalled
// or CeRapiUninit returns.
struct RAPIINIT {
  DWORD cbSize = 0;
  HANDLE heRapiInit = nullptr;
  HRESULT hrRapiInit = 0;
};

struct CE_FIND_DATA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  DWORD dwOID = 0;
  char16_t cFileName[260] = {};
};

struct CEOSVERSIONINFO {
  DWORD dwOSVersionInfoSize = 0;
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  char16_t szCSDVersion[128] = {};
};
constexpr DWORD VER_PLATFORM_WIN32_CE = 3;

struct SYSTEM_INFO {
  WORD wProcessorArchitecture = 0;
  WORD wReserved = 0;
  DWORD dwPageSize = 0;
  uint64_t lpMinimumApplicationAddress = 0;
  uint64_t lpMaximumApplicationAddress = 0;
  uint64_t dwActiveProcessorMask = 0;
  DWORD dwNumberOfProcessors = 0;
  DWORD dwProcessorType = 0;
  DWORD dwAllocationGranularity = 0;
  WORD wProcessorLevel = 0;
  WORD wProcessorRevision = 0;
};

struct MEMORYSTATUS {
  DWORD dwLength = 0;
  DWORD dwMemoryLoad = 0;
  uint64_t dwTotalPhys = 0;
  uint64_t dwAvailPhys = 0;
  uint64_t dwTotalPageFile = 0;
  uint64_t dwAvailPageFile = 0;
  uint64_t dwTotalVirtual = 0;
  uint64_t dwAvailVirtual = 0;
};

// A ceutil service handle.
struct CeSvc__;
using HCESVC = CeSvc__*;

// ceutil service keys: the settings of one partnered handheld (the path is
// its device id as 8 hexadecimal digits), and of the handheld selected now
// (empty path).
constexpr UINT CESVC_DEVICEX = 3;
constexpr UINT CESVC_DEVICE_SELECTED = 8;

// Entry signatures, by export name.
using PFN_CeCreateFile = HANDLE (*)(const char16_t* fileName, DWORD access, DWORD share, void* security,
                                    DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
using PFN_CeWriteFile = BOOL (*)(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
using PFN_CeCloseHandle = BOOL (*)(HANDLE handle);
using PFN_CeFindFirstFile = HANDLE (*)(const char16_t* pattern, CE_FIND_DATA* data);
using PFN_CeGetFileSize = DWORD (*)(HANDLE file, DWORD* sizeHigh);
using PFN_CeReadFile = BOOL (*)(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
using PFN_CeFindNextFile = BOOL (*)(HANDLE search, CE_FIND_DATA* data);
using PFN_CeCreateDirectory = BOOL (*)(const char16_t* path, void* security);
using PFN_CeCreateProcess = BOOL (*)(const char16_t* application, const char16_t* commandLine, void*, void*, BOOL,
                                     DWORD, void*, const char16_t*, void*, void*);
using PFN_CeGetSystemInfo = void (*)(SYSTEM_INFO* info);
using PFN_CeFindClose = BOOL (*)(HANDLE search);
using PFN_CeGetTempPath = DWORD (*)(DWORD bufferLength, char16_t* buffer);
using PFN_CeDeleteFile = BOOL (*)(const char16_t* path);
using PFN_CeMoveFile = BOOL (*)(const char16_t* from, const char16_t* to);
using PFN_CeRemoveDirectory = BOOL (*)(const char16_t* path);
using PFN_CeGetVersionEx = BOOL (*)(CEOSVERSIONINFO* info);
using PFN_CeGlobalMemoryStatus = void (*)(MEMORYSTATUS* status);
using PFN_CeGetDesktopDeviceCaps = LONG (*)(int index);
using PFN_CeGetSystemPowerStatusEx = BOOL (*)(void* status, BOOL update);
using PFN_CeCheckPassword = BOOL (*)(const char16_t* password);
using PFN_CeGetStoreInformation = BOOL (*)(void* info);
using PFN_CeGetSystemMetrics = int (*)(int index);
using PFN_CeSetFilePointer = DWORD (*)(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
using PFN_CeRapiUninit = HRESULT (*)();
using PFN_CeRapiInit = HRESULT (*)();
using PFN_CeRapiInitEx = HRESULT (*)(RAPIINIT* init);
using PFN_CeRegOpenKeyEx = LONG (*)(HKEY key, const char16_t* subKey, DWORD options, REGSAM sam, HKEY* result);
using PFN_CeRegCloseKey = LONG (*)(HKEY key);
using PFN_CeRegCreateKeyEx = LONG (*)(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* className,
                                      DWORD options, REGSAM sam, void* security, HKEY* result, DWORD* disposition);
using PFN_CeRegQueryValueEx = LONG (*)(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type,
                                       BYTE* data, DWORD* dataSize);
using PFN_CeRegQueryInfoKey = LONG (*)(HKEY key, char16_t* className, DWORD* classLength, DWORD* reserved,
                                       DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength,
                                       DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                                       DWORD* securityDescriptor, FILETIME* lastWriteTime);
using PFN_CeRegSetValueEx = LONG (*)(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type,
                                     const BYTE* data, DWORD dataSize);
using PFN_CeRegDeleteKey = LONG (*)(HKEY key, const char16_t* subKey);
using PFN_CeRegEnumKeyEx = LONG (*)(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                                    char16_t* className, DWORD* classLength, FILETIME* lastWriteTime);
using PFN_CeRegDeleteValue = LONG (*)(HKEY key, const char16_t* valueName);
using PFN_CeRegEnumValue = LONG (*)(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                                    DWORD* type, BYTE* data, DWORD* dataSize);
// Calls export `function` of the handheld library `dll` (a file stem in the
// handheld's \Windows folder that the handheld registers as remote-callable).
// Block mode (stream null): the export's result. Stream mode: *stream receives
// the reply stream. An output block the export returns comes back in
// *output (allocated with malloc; free it with free) and *outputSize.
using PFN_CeRapiInvoke = HRESULT (*)(const char16_t* dll, const char16_t* function, DWORD inputSize, BYTE* input,
                                     DWORD* outputSize, BYTE** output, IRAPIStream** stream, DWORD reserved);
using PFN_CeGetLastError = DWORD (*)();
using PFN_CeSvcOpen = HRESULT (*)(UINT service, const char* path, BOOL create, HCESVC* result);
using PFN_CeSvcOpenEx = HRESULT (*)(HCESVC parent, const char* path, BOOL create, HCESVC* result);
using PFN_CeSvcClose = HRESULT (*)(HCESVC service);
using PFN_CeSvcEnumProfiles = HRESULT (*)(HCESVC* service, DWORD index, DWORD* profile);
using PFN_CeSvcGetString = HRESULT (*)(HCESVC service, const char* valueName, char* buffer, DWORD bufferSize);
using PFN_CeSvcGetBinary = HRESULT (*)(HCESVC service, const char* valueName, BYTE* buffer, DWORD* bufferSize);
using PFN_CeSvcGetDWORD = HRESULT (*)(HCESVC service, const char* valueName, DWORD* value);
using PFN_CeGetDeviceId = DWORD (*)();
// The link's own entries: a named mutex of the handheld held for this
// process's connection. Acquire waits at most timeoutMs (the handheld caps one
// wait at a second; ask again to wait longer) and gives a handle, or null with
// CeGetLastError WAIT_TIMEOUT (258) while another holder has it. The handheld
// gives it up on release or when the connection ends.
using PFN_CeAcquireNamedMutex = HANDLE (*)(const char16_t* name, DWORD timeoutMs);
using PFN_CeReleaseNamedMutex = BOOL (*)(HANDLE mutex);
// The link's wait: every call's request is sent, and its reply received
// whole, within it (docs/docking-link.md, "Deadlines"). A test shortens it for
// its process, and the processes it starts, with the environment variable
// kLinkWaitVariable (1 to 30000 ms; anything else is ignored); the programs
// never set it.
constexpr DWORD kLinkWaitMs = 30000;
inline constexpr const char* kLinkWaitVariable = "KV_LINK_WAIT_MS";
// The link's wait as this process has it: kLinkWaitMs, or what the variable
// shortens it to (only a whole number in range counts: a test may shorten the
// wait, never lengthen it or switch it off). The calls' deadlines and the
// binding's wait for a connection both take it.
inline DWORD LinkWait() {
  const char* text = std::getenv(kLinkWaitVariable);
  if (text == nullptr || *text == '\0') return kLinkWaitMs;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(text, &end, 10);
  return *end == '\0' && ms >= 1 && ms <= kLinkWaitMs ? static_cast<DWORD>(ms) : kLinkWaitMs;
}
// The link's own entries for its deadlines: a remote call has the link's
// wait plus the time the export may work
// on the handheld, which CeSetInvokeWork sets for the calling thread's calls
// (0: the default, as long as the link's wait; the earlier setting is
// returned). A call whose wait passes fails with ERROR_TIMEOUT and drops the
// connection; CeGetLinkLoss then says why it is down (0 while it stands):
// the error (ERROR_TIMEOUT, ERROR_DEVICE_NOT_CONNECTED when the handheld
// closed it, ERROR_INVALID_DATA out of step), the operation of the call that
// met it (platform/link_protocol.h's Op) and, for a time-out, its wait.
struct CE_LINK_LOSS {
  DWORD error = 0;
  DWORD operation = 0;
  DWORD waitMs = 0;
};
using PFN_CeSetInvokeWork = DWORD (*)(DWORD workMs);
using PFN_CeGetLinkLoss = DWORD (*)(CE_LINK_LOSS* loss);
// The link's own entry for a front end's stop: with TRUE the call in flight
// ends at once (its connection is shut, as an undock closes it), and every
// call after it fails at once with ERROR_DEVICE_NOT_CONNECTED, every start
// with ERROR_CONNECTION_ABORTED (1236), which is also CeGetLinkLoss's error
// for the connection shut; FALSE, once the stopped run's calls have ended,
// lets the next start connect anew.
using PFN_CeAbandonCalls = void (*)(BOOL abandon);
// The link's own entry for a handheld that refuses this desktop: a start
// whose event came with a failed result, or a watcher's greeting, learnt
// why, and the refusal holds while that handheld stays docked (until a
// greeting is taken, nothing is docked, or the watcher sees it go). The
// error (0 when the handheld docked now has refused nothing):
// ERROR_REVISION_MISMATCH, the handheld speaks another version of the link
// (its version, 0 when it did not say, beside this desktop's);
// ERROR_ACCESS_DENIED, it belongs to another user; ERROR_INVALID_DATA, what
// answered is not a handheld.
struct CE_LINK_REFUSAL {
  DWORD error = 0;
  DWORD handheldVersion = 0;
  DWORD desktopVersion = 0;
};
using PFN_CeGetLinkRefusal = DWORD (*)(CE_LINK_REFUSAL* refusal);

// The remote-call export's signature on the handheld.
using PFN_RemoteCall = HRESULT (*)(DWORD inputSize, BYTE* input, DWORD* outputSize, BYTE** output,
                                   IRAPIStream* stream);

// HRESULT of a Windows error number (0x8007xxxx).
constexpr HRESULT HResultFromWin32(DWORD error) {
  return error == 0 ? 0 : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

}  // namespace platform
