/*
 * Small helpers for reference-counted interfaces, text and boolean conversions, and detecting the
 * groupware client. Each function stands alone: none keeps state between calls, and each object or
 * handle it opens is released before it returns.
 */
#include "deskfoundation/com_helpers.h"

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/text_utils.h"
#include "platform/shared_memory.h"

using platform::BOOL;

// Reports the reference count by taking one reference and dropping it, so the value is the count
// Release reports afterwards; a null pointer gives 0.
ULONG IsInterfaceAlive(IUnknown* unknown) {
  if (unknown == nullptr) return 0;
  unknown->AddRef();
  return unknown->Release();
}

// The source is released whenever releaseSource is set, even when the query fails or out is null.
// On failure *out is left null, including a success code that returned no pointer.
BOOL QueryInterfaceTo(IUnknown* unknown, const IID& iid, void** out, BOOL releaseSource) {
  if (unknown == nullptr) return platform::FALSE;
  BOOL ok = platform::FALSE;
  if (out != nullptr) {
    *out = nullptr;
    const HRESULT hr = unknown->QueryInterface(iid, out);
    ok = SUCCEEDED(hr) && *out != nullptr ? platform::TRUE : platform::FALSE;
    if (!ok) *out = nullptr;
  }
  if (releaseSource) unknown->Release();
  return ok;
}

// The string is freed and nulled only when it converts to a non-empty result; otherwise the caller
// still owns it.
std::string BstrToString(BSTR* text, BOOL free) {
  if (text == nullptr || *text == nullptr) return {};
  const std::string result = WideToAnsi(std::u16string_view(*text, SysStringLen(*text)));
  if (free && !result.empty()) {
    SysFreeString(*text);
    *text = nullptr;
  }
  return result;
}

BOOL VariantBoolToBool(VARIANT_BOOL value) { return value != 0 ? platform::TRUE : platform::FALSE; }

VARIANT_BOOL BoolToVariantBool(int value) { return value != 0 ? VARIANT_TRUE : VARIANT_FALSE; }

BOOL IsGroupwareRunning(int clientGeneration) {
  // Only generations 5 and 6 are checked; any other is reported as not running.
  if (clientGeneration != 5 && clientGeneration != 6) return platform::FALSE;
  platform::HSHAREDMEM block = platform::OpenSharedMemory(std::string("Groupware32Map"));
  if (block == nullptr) return platform::FALSE;
  // The block's presence is the whole answer, so the handle is closed at once.
  platform::CloseHandle(block);
  return platform::TRUE;
}

// The program's path is the key's default value; only a non-empty folder gets the backslash.
std::string GetGroupwareFolder(BOOL trailingBackslash) {
  const std::string program = RegReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\grpware.exe",
                                            "", platform::FALSE, platform::HKEY_LOCAL_MACHINE);
  std::string folder = GetFolderOfPath(program, platform::FALSE);
  if (trailingBackslash && !folder.empty()) folder = AddBackslash(folder);
  return folder;
}
