#include "deskfoundation/com_helpers.h"

#include <cstring>
#include <limits>
#include <new>

#include "deskfoundation/desktop_files.h"
#include "deskfoundation/registry_helpers.h"
#include "deskfoundation/text_utils.h"
#include "platform/shared_memory.h"

using platform::BOOL;

namespace {
// The byte count in front of the text.
constexpr size_t kPrefix = sizeof(uint32_t);
}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  if (length > (std::numeric_limits<uint32_t>::max() - kPrefix) / 2 - 1) return nullptr;
  const size_t bytes = kPrefix + (static_cast<size_t>(length) + 1) * sizeof(char16_t);
  auto* block = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
  if (block == nullptr) return nullptr;
  const uint32_t byteCount = length * static_cast<uint32_t>(sizeof(char16_t));
  std::memcpy(block, &byteCount, kPrefix);
  auto* chars = reinterpret_cast<char16_t*>(block + kPrefix);
  if (text != nullptr) std::memcpy(chars, text, length * sizeof(char16_t));
  else std::memset(chars, 0, length * sizeof(char16_t));
  chars[length] = u'\0';
  return chars;
}

BSTR SysAllocString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  ::operator delete(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t byteCount = 0;
  std::memcpy(&byteCount, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return byteCount / sizeof(char16_t);
}

ULONG IsInterfaceAlive(IUnknown* unknown) {
  if (unknown == nullptr) return 0;
  unknown->AddRef();
  return unknown->Release();
}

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
  if (clientGeneration != 5 && clientGeneration != 6) return platform::FALSE;
  platform::HSHAREDMEM block = platform::OpenSharedMemory(std::string("Groupware32Map"));
  if (block == nullptr) return platform::FALSE;
  platform::CloseHandle(block);
  return platform::TRUE;
}

std::string GetGroupwareFolder(BOOL trailingBackslash) {
  const std::string program = RegReadString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\grpware.exe",
                                            "", platform::FALSE, platform::HKEY_LOCAL_MACHINE);
  std::string folder = GetFolderOfPath(program, platform::FALSE);
  if (trailingBackslash && !folder.empty()) folder = AddBackslash(folder);
  return folder;
}
