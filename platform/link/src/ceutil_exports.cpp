// The exports of our ceutil library: the partnership settings that docking a
// handheld records in the desktop registry (see platform/docking.h).
//
// A service handle names one partner key. The partner is chosen by its
// device id given as 8 hexadecimal digits (CESVC_DEVICEX), or is the handheld
// docked last (CESVC_DEVICE_SELECTED, empty path). Any other path is refused,
// so a caller's text never reaches the registry as a key path.

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/docking.h"
#include "platform/error.h"
#include "platform/rapi.h"
#include "platform/registry.h"
#include "platform/text.h"

using namespace platform;

struct platform::CeSvc__ {
  std::string keyPath;
};

#define CEUTIL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool IsDeviceIdText(const char* text) {
  if (text == nullptr || std::strlen(text) != 8) return false;
  for (int i = 0; i < 8; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string PartnerKey(DWORD deviceId) {
  char id[16];
  std::snprintf(id, sizeof(id), "%08X", deviceId);
  return std::string(docking::kPartnersKey) + "\\" + id;
}

DWORD CurrentDeviceId() {
  DWORD id = 0;
  if (RegGetDword(HKEY_CURRENT_USER, docking::kDockingKey, docking::kCurrentDeviceValue, id) != ERROR_SUCCESS) return 0;
  return id;
}

}  // namespace

CEUTIL_EXPORT DWORD CeGetDeviceId() { return CurrentDeviceId(); }

CEUTIL_EXPORT HRESULT CeSvcOpen(UINT service, const char* path, BOOL create, HCESVC* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  std::string key;
  if (service == CESVC_DEVICEX) {
    if (!IsDeviceIdText(path)) return E_INVALIDARG;
    key = PartnerKey(static_cast<DWORD>(std::strtoul(path, nullptr, 16)));
  } else if (service == CESVC_DEVICE_SELECTED) {
    if (path != nullptr && path[0] != '\0') return E_INVALIDARG;
    const DWORD id = CurrentDeviceId();
    if (id == 0) return HResultFromWin32(ERROR_FILE_NOT_FOUND);
    key = PartnerKey(id);
  } else {
    return E_NOTIMPL;
  }
  HKEY opened = nullptr;
  const LONG rc = create ? RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, static_cast<const char*>(nullptr),
                                          REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &opened, nullptr)
                         : RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened);
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<DWORD>(rc));
  RegCloseKey(opened);
  *result = new (std::nothrow) CeSvc__{key};
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

CEUTIL_EXPORT HRESULT CeSvcOpenEx(HCESVC, const char*, BOOL, HCESVC* result) {
  if (result != nullptr) *result = nullptr;
  return E_NOTIMPL;
}

CEUTIL_EXPORT HRESULT CeSvcClose(HCESVC service) {
  if (service == nullptr) return E_INVALIDARG;
  delete service;
  return S_OK;
}

CEUTIL_EXPORT HRESULT CeSvcEnumProfiles(HCESVC*, DWORD, DWORD*) { return E_NOTIMPL; }

// The text, cut on a character boundary to fit the buffer with its terminator.
CEUTIL_EXPORT HRESULT CeSvcGetString(HCESVC service, const char* valueName, char* buffer, DWORD bufferSize) {
  if (service == nullptr || valueName == nullptr || buffer == nullptr || bufferSize == 0) return E_INVALIDARG;
  std::string text;
  const LONG rc = RegGetString(HKEY_CURRENT_USER, service->keyPath, valueName, text);
  if (rc != ERROR_SUCCESS) return HResultFromWin32(static_cast<DWORD>(rc));
  const size_t length = Utf8PrefixLength(text, bufferSize - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return S_OK;
}

CEUTIL_EXPORT HRESULT CeSvcGetDWORD(HCESVC service, const char* valueName, DWORD* value) {
  if (service == nullptr || valueName == nullptr || value == nullptr) return E_INVALIDARG;
  const LONG rc = RegGetDword(HKEY_CURRENT_USER, service->keyPath, valueName, *value);
  return rc == ERROR_SUCCESS ? S_OK : HResultFromWin32(static_cast<DWORD>(rc));
}

CEUTIL_EXPORT HRESULT CeSvcGetBinary(HCESVC service, const char* valueName, BYTE* buffer, DWORD* bufferSize) {
  if (service == nullptr || valueName == nullptr || bufferSize == nullptr) return E_INVALIDARG;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, service->keyPath, 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) {
    DWORD type = 0;
    rc = RegQueryValueEx(key, std::string_view(valueName), nullptr, &type, buffer, bufferSize);
    RegCloseKey(key);
  }
  return rc == ERROR_SUCCESS ? S_OK : HResultFromWin32(static_cast<DWORD>(rc));
}
