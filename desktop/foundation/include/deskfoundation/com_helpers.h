#pragma once
// The object model shared with the groupware client, and the helpers every
// groupware wrapper uses: reference probing, interface queries, and the
// conversions of BSTR and VARIANT_BOOL at the wrapper boundary. Also the two
// checks that tell whether the groupware client runs and where it lives.
//
// Objects count references and answer QueryInterface by interface id. A
// caller that holds an interface pointer holds a reference, so the object is
// alive for as long as the pointer is held; nothing here probes memory that
// may have been freed.

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

using HRESULT = int32_t;
using ULONG = uint32_t;
using VARIANT_BOOL = int16_t;
// A text of the object model: UTF-16 units after a 32-bit byte count, as
// SysAllocString makes it; null is an empty text.
using BSTR = char16_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// An interface id.
struct IID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const IID& other) const = default;
};

// The base of every interface: reference counting and QueryInterface.
// AddRef and Release return the new reference count.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// BSTR allocation, as the object model's callers and servers use it.
BSTR SysAllocString(const char16_t* text);
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

// The count that a Release reports after one extra AddRef; 0 for null.
// The caller must hold a reference to the object it asks about.
ULONG IsInterfaceAlive(IUnknown* unknown);
// Asks the object for the interface; 1 when an out pointer was given and the
// query succeeded. With releaseSource set the source is released in every
// case except a null source.
platform::BOOL QueryInterfaceTo(IUnknown* unknown, const IID& iid, void** out, platform::BOOL releaseSource);
// The BSTR as desktop text (empty for null). With free set and a non-empty
// result the BSTR is freed and the caller's pointer cleared.
std::string BstrToString(BSTR* text, platform::BOOL free);
platform::BOOL VariantBoolToBool(VARIANT_BOOL value);
VARIANT_BOOL BoolToVariantBool(int value);

// 1 when the client generation is 5 or 6 and the running client's shared
// block "Groupware32Map" exists; else 0.
platform::BOOL IsGroupwareRunning(int clientGeneration);
// The folder of the client program as registered under App Paths, with a
// trailing backslash when asked; empty when the client is not registered.
std::string GetGroupwareFolder(platform::BOOL trailingBackslash);
