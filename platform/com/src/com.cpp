// The object model: BSTR and VARIANT values, per-thread initialisation, and
// object creation from the desktop registry.

#include "platform/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// A BSTR is laid out as [u32 byte count][units...][u16 0]; the pointer the
// caller sees is at the first unit.
constexpr size_t kPrefix = sizeof(uint32_t);
// The cap keeps the byte count within a uint32_t: 0x3FFFFFF0 units are 0x7FFFFFE0 bytes.
// SysAllocStringLen returns null above it.
constexpr uint32_t kMaxUnits = 0x3FFFFFF0u;

// Counts this thread's CoInitialize calls that are not yet matched by CoUninitialize.
// CoGetClassObject refuses to run while it is zero.
thread_local int t_initCount = 0;

// The thread's error information, one reference held (given back when the
// thread ends).
struct HeldErrorInfo {
  IErrorInfo* info = nullptr;
  // Runs when the thread ends, so error information that no caller took is still released.
  ~HeldErrorInfo() {
    if (info != nullptr) info->Release();
  }
};
thread_local HeldErrorInfo t_errorInfo;

// Error information holding only a description. GetGUID gives a zero id and GetSource gives a null
// text.
class ErrorInfoObject final : public platform::ComObject<IErrorInfo> {
 public:
  explicit ErrorInfoObject(std::string description)
      : ComObject(IID_IErrorInfo), m_description(std::move(description)) {}
  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = GUID{};
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override {
    if (source == nullptr) return E_POINTER;
    *source = nullptr;
    return S_OK;
  }
  HRESULT GetDescription(BSTR* description) override {
    if (description == nullptr) return E_POINTER;
    *description = platform::BstrFromUtf8(m_description);
    return S_OK;
  }

 private:
  std::string m_description;
};

struct ActiveObject {
  CLSID clsid;
  IUnknown* object;
};
std::mutex g_activeLock;
std::map<uint32_t, ActiveObject> g_active;
// Starts at 1, so 0 is never a registration number.
uint32_t g_nextRegistration = 1;

// Libraries loaded for objects, by host path, with their unload probe.
std::mutex g_libraryLock;
// Kept for the life of the process, as the libraries it names stay loaded.
std::map<platform::HMODULE, HRESULT (*)()>& g_libraries = *new std::map<platform::HMODULE, HRESULT (*)()>;

std::string ReadDefaultValue(const std::string& subKey) {
  std::string text;
  // The empty value name reads the key's default value. A failed read and an empty stored default
  // both give "", and callers treat "" as not registered.
  if (platform::RegGetString(platform::HKEY_CLASSES_ROOT, subKey, "", text) != platform::ERROR_SUCCESS) return {};
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Returns -1 for anything that is not a hex digit, which GuidFromString rejects.
  return -1;
}

}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  if (length > kMaxUnits) return nullptr;
  // The block holds the 4-byte prefix, the units and a terminating zero. For length 3 that is 4 +
  // 4 × 2 = 12 bytes.
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + (size_t{length} + 1) * sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  const uint32_t bytes = length * static_cast<uint32_t>(sizeof(char16_t));
  std::memcpy(block, &bytes, kPrefix);
  auto* units = reinterpret_cast<char16_t*>(block + kPrefix);
  if (text != nullptr) {
    std::memcpy(units, text, size_t{length} * sizeof(char16_t));
  } else {
    // A null text gives a zero-filled string of the requested length.
    std::memset(units, 0, size_t{length} * sizeof(char16_t));
  }
  units[length] = u'\0';
  return units;
}

BSTR SysAllocString(const char16_t* text) {
  // A null text stays null, which every reader here treats as the empty text.
  if (text == nullptr) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  // The caller's pointer sits kPrefix bytes into the block from malloc, so the free steps back to
  // the block's start.
  std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  // The prefix stores bytes, so halving it gives units: a prefix of 6 means 3 units.
  return bytes / sizeof(char16_t);
}

void VariantInit(VARIANT* value) {
  if (value == nullptr) return;
  std::memset(value, 0, sizeof(VARIANT));
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // Only BSTR and object values own anything. Every other type is simply zeroed.
  switch (value->vt) {
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (value->punkVal != nullptr) value->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  // Clearing dest when it is also source would free what is about to be copied, so this case
  // returns early.
  if (dest == source) return S_OK;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
    // The new BSTR is made before dest is cleared, so when allocation fails dest keeps its old
    // value.
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal != nullptr) {
    source->punkVal->AddRef();
  }
  // The old value of dest is freed or released only after the copy holds its own BSTR or
  // reference.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT CoInitialize(void*) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // The thread's last one closes its object model: the libraries loaded for
  // objects go once nothing of them is held (as the system unloads the
  // libraries of an apartment that ends). Kept until the process ended, the
  // link library of every desktop whose connection manager an engine session
  // made stayed mapped, and a test program whose every test has a desktop of
  // its own could load no more of them after some 200 sessions.
  if (t_initCount > 0 && --t_initCount == 0) CoFreeUnusedLibraries();
}

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  return platform::GuidFromString(platform::Utf16ToUtf8(text), *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  const std::string name = platform::Utf16ToUtf8(progId);
  // A backslash would name a deeper registry key, so such a name is refused rather than looked up.
  if (name.empty() || name.find('\\') != std::string::npos) return REGDB_E_CLASSNOTREG;
  const std::string text = ReadDefaultValue(name + "\\CLSID");
  if (text.empty()) return REGDB_E_CLASSNOTREG;
  return platform::GuidFromString(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  // GuidToString gives upper case, so the key is built as "CLSID\{…}\InprocServer32".
  const std::string library = ReadDefaultValue("CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32");
  if (library.empty()) return REGDB_E_CLASSNOTREG;
  platform::HMODULE module = platform::LoadLibrary(library);
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  using GetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(platform::GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    // The library loaded but is unusable, so its load is given back at once.
    platform::FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  const HRESULT hr = getClassObject(clsid, iid, out);
  {
    // The library stays loaded (one reference per process) until
    // CoFreeUnusedLibraries finds it unused.
    std::lock_guard<std::mutex> lock(g_libraryLock);
    // The map already holds this module from an earlier call. The extra load is freed, so the map
    // holds one load per library.
    if (g_libraries.count(module) != 0) {
      platform::FreeLibrary(module);
    } else {
      // A null probe means the library lacks DllCanUnloadNow. CoFreeUnusedLibraries then skips it,
      // and it stays loaded.
      g_libraries[module] = reinterpret_cast<HRESULT (*)()>(platform::GetProcAddress(module, "DllCanUnloadNow"));
    }
  }
  // Out is null on every failure, whatever the library left in it.
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // A success with no factory is treated as an error so that the null is never called.
  if (factory == nullptr) return E_UNEXPECTED;
  hr = factory->CreateInstance(nullptr, iid, out);
  // The factory's reference is dropped whether or not CreateInstance succeeded.
  factory->Release();
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, uint32_t* registration) {
  if (object == nullptr || registration == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_activeLock);
  // The table keeps its own reference until RevokeActiveObject.
  object->AddRef();
  *registration = g_nextRegistration++;
  g_active[*registration] = ActiveObject{clsid, object};
  return S_OK;
}

HRESULT RevokeActiveObject(uint32_t registration) {
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_activeLock);
    auto it = g_active.find(registration);
    if (it == g_active.end()) return E_INVALIDARG;
    object = it->second.object;
    g_active.erase(it);
  }
  // The reference is released after the lock is dropped, so an object whose release reaches this
  // table cannot deadlock on it.
  object->Release();
  return S_OK;
}

HRESULT GetActiveObject(const CLSID& clsid, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::lock_guard<std::mutex> lock(g_activeLock);
  // The map is ordered by registration number, so among several objects of one class the earliest
  // registered one is returned.
  for (auto& [registration, active] : g_active) {
    if (active.clsid == clsid) {
      active.object->AddRef();
      *out = active.object;
      return S_OK;
    }
  }
  return MK_E_UNAVAILABLE;
}

void CoFreeUnusedLibraries() {
  std::vector<platform::HMODULE> unused;
  {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    for (auto it = g_libraries.begin(); it != g_libraries.end();) {
      // The probe is asked under the lock. A module is removed from the map before it is freed, so
      // a later call cannot find it loaded.
      if (it->second != nullptr && it->second() == S_OK) {
        unused.push_back(it->first);
        it = g_libraries.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Freed outside the lock: a library's end may use the object model.
  for (const platform::HMODULE module : unused) platform::FreeLibrary(module);
}

ULONG CoReleaseServerProcess() { return 0; }

namespace platform {

std::string GuidToString(const GUID& guid) {
  // The formatted id is 38 characters plus the terminator, which fits in 40.
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2,
                guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4],
                guid.data4[5], guid.data4[6], guid.data4[7]);
  return text;
}

bool GuidFromString(std::string_view text, GUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  static constexpr int kDashes[] = {9, 14, 19, 24};
  unsigned char bytes[16];
  int byteCount = 0;
  // Hex pairs fill bytes, and the dashes at 9, 14, 19 and 24 are skipped. Positions 1–8 give bytes
  // 0–3 and 10–13 give bytes 4–5, and so on until 16 bytes are read at position 37.
  for (size_t i = 1; i < 37;) {
    bool dash = false;
    for (int d : kDashes) dash = dash || static_cast<int>(i) == d;
    if (dash) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0 || byteCount >= 16) return false;
    bytes[byteCount++] = static_cast<unsigned char>(high * 16 + low);
    i += 2;
  }
  if (byteCount != 16) return false;
  // The first three fields are read big-endian from the text: "{01020304-…" gives data1
  // 0x01020304.
  guid.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  guid.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  // The last eight bytes are copied in text order.
  std::memcpy(guid.data4, bytes + 8, 8);
  return true;
}

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string Utf8FromBstr(const BSTR text) {
  if (text == nullptr) return {};
  // The length comes from the prefix, not from a terminating zero, so embedded zeros are kept.
  return Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

}  // namespace platform

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  // The new reference is taken before the old one is released, so setting the object already held
  // never drops it to zero in between.
  if (info != nullptr) info->AddRef();
  if (t_errorInfo.info != nullptr) t_errorInfo.info->Release();
  t_errorInfo.info = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = t_errorInfo.info;
  t_errorInfo.info = nullptr;
  return *info != nullptr ? S_OK : S_FALSE;
}

namespace platform {

void SetErrorDescription(std::string_view description) {
  IErrorInfo* const info = new ErrorInfoObject(std::string(description));
  ::SetErrorInfo(0, info);
  // The new object starts with one reference and SetErrorInfo adds one. Releasing the creator's
  // leaves the thread holding the only one.
  info->Release();
}

std::string TakeErrorDescription() {
  IErrorInfo* info = nullptr;
  if (::GetErrorInfo(0, &info) != S_OK || info == nullptr) return std::string();
  BSTR text = nullptr;
  std::string description;
  if (info->GetDescription(&text) == S_OK) description = Utf8FromBstr(text);
  // The BSTR from GetDescription is freed here. A null text is ignored by SysFreeString.
  SysFreeString(text);
  info->Release();
  return description;
}

}  // namespace platform
