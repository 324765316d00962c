/*
 * Fills the memory-status and OS-version records from values the docked handheld's data leaves
 * under a device registry key, read through one helper that turns a registry failure into the
 * thread's last error.
 */
#include "platform/device_system.h"

#include <algorithm>

#include "platform/docking.h"
#include "platform/error.h"

namespace platform {
namespace {

bool ReadDeviceValue(const char16_t* name, DWORD& value) {
  const LONG rc = RegGetDword(HKEY_LOCAL_MACHINE, docking::kDeviceKey, name, value);
  if (rc != 0) SetLastError(static_cast<DWORD>(rc));
  return rc == 0;
}

}  // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (status == nullptr) return;
  DWORD totalKb = 0, freeKb = 0;
  *status = MEMORYSTATUS{};
  status->dwLength = sizeof(MEMORYSTATUS);
  // If either value is missing, the record stays zeroed apart from dwLength.
  if (!ReadDeviceValue(docking::kMemoryTotalValue, totalKb) || !ReadDeviceValue(docking::kMemoryFreeValue, freeKb))
    return;
  status->dwTotalPhys = uint64_t{totalKb} * 1024;
  // Clamping free to total keeps the load between 0 and 100: total 1000 KB, free 250 KB gives 100
  // - 256000*100/1024000 = 75.
  status->dwAvailPhys = uint64_t{std::min(freeKb, totalKb)} * 1024;
  status->dwMemoryLoad = status->dwTotalPhys == 0
                             ? 0
                             : static_cast<DWORD>(100 - status->dwAvailPhys * 100 / status->dwTotalPhys);
  // Fixed sizes of 32 MiB and 24 MiB.
  status->dwTotalVirtual = 32u << 20;
  status->dwAvailVirtual = 24u << 20;
}

BOOL GetVersionEx(CEOSVERSIONINFO* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  CEOSVERSIONINFO read;
  read.dwOSVersionInfoSize = sizeof(CEOSVERSIONINFO);
  read.dwPlatformId = VER_PLATFORM_WIN32_CE;
  if (!ReadDeviceValue(docking::kOsMajorValue, read.dwMajorVersion) ||
      !ReadDeviceValue(docking::kOsMinorValue, read.dwMinorVersion) ||
      !ReadDeviceValue(docking::kOsBuildValue, read.dwBuildNumber)) {
    // `info` is left untouched; the failed read set the last error.
    return FALSE;
  }
  *info = read;
  return TRUE;
}

}  // namespace platform
