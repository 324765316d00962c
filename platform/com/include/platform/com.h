#pragma once
// The object model: the value types that pass between objects and their
// callers (HRESULT, BSTR, VARIANT_BOOL, DATE, VARIANT), the base interface
// IUnknown, interface and class ids, and the creation of objects that live in
// libraries registered in the desktop registry.
//
// The object-model names stay in the global namespace, as the system's code
// uses them; our own helpers are in namespace platform.
//
// Creating an object (CoCreateInstance, CoGetClassObject):
//   HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32, default value = the
//   library's Windows path ("Z:\...\gwclient.dll", "C:\...\x.dll"); the library
//   is loaded with platform::LoadLibrary and its export
//     extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out)
//   is asked for the class object (normally IClassFactory). A library may also
//   export "DllCanUnloadNow" (HRESULT (), S_OK when no object is alive); then
//   CoFreeUnusedLibraries unloads it once nothing of it is held, and so does
//   the last CoUninitialize of a thread.
//   A ProgID is HKEY_CLASSES_ROOT\<ProgID>\CLSID, default value "{...}".
//
// CoInitialize/CoUninitialize count per thread; creating objects needs a
// thread that has called CoInitialize (else CO_E_NOTINITIALIZED).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

using HRESULT = int32_t;
using ULONG = uint32_t;
using VARIANT_BOOL = int16_t;
using VARTYPE = uint16_t;
// A date of the object model: days since 1899-12-30, the fraction the time of
// day, local time (platform::COleDateTime converts).
using DATE = double;
// A text of the object model: UTF-16 units after a 32-bit byte count, as
// SysAllocString makes it; null is an empty text.
using BSTR = char16_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// An interface id (and, as GUID/CLSID, a class id).
struct IID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const IID& other) const = default;
};
using GUID = IID;
using CLSID = IID;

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

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// {1CF2B120-547D-101B-8E65-08002B2BD119}
constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// Why a call failed, as the object that failed it tells (its description,
// a text for a person: "database or disk is full").
class IErrorInfo : public IUnknown {
 public:
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;

 protected:
  ~IErrorInfo() = default;
};

// The class object of a library: makes objects of its class.
class IClassFactory : public IUnknown {
 public:
  // outer must be null (no aggregation: CLASS_E_NOAGGREGATION).
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(int lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// BSTR allocation, as the object model's callers and servers use it.
PLATFORM_API BSTR SysAllocString(const char16_t* text);
PLATFORM_API BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
PLATFORM_API void SysFreeString(BSTR text);
PLATFORM_API uint32_t SysStringLen(BSTR text);

// VARIANT: a tagged value of 16 bytes, passed by value where the object model
// declares it so. Object values (VT_UNKNOWN, VT_DISPATCH) hold a reference.
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI4 = 19,
};

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int16_t iVal;           // VT_I2
    int32_t lVal;           // VT_I4
    uint32_t ulVal;         // VT_UI4
    double dblVal;          // VT_R8
    DATE date;              // VT_DATE
    BSTR bstrVal;           // VT_BSTR
    VARIANT_BOOL boolVal;   // VT_BOOL
    IUnknown* punkVal;      // VT_UNKNOWN
    IUnknown* pdispVal;     // VT_DISPATCH (there is no separate dispatch interface)
  };
};
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");

PLATFORM_API void VariantInit(VARIANT* value);
// Frees a BSTR, releases an object, and leaves VT_EMPTY.
PLATFORM_API HRESULT VariantClear(VARIANT* value);
// Clears dest, then copies source into it (a new BSTR, one more reference).
PLATFORM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

// Thread's object-model state. The first CoInitialize of a thread returns
// S_OK, later ones S_FALSE; each needs its CoUninitialize. The thread's last
// CoUninitialize frees the libraries no object is held of
// (CoFreeUnusedLibraries), as the system unloads an apartment's libraries.
PLATFORM_API HRESULT CoInitialize(void* reserved = nullptr);
PLATFORM_API void CoUninitialize();

// The class id under HKEY_CLASSES_ROOT\<ProgID>\CLSID.
// REGDB_E_CLASSNOTREG (or CO_E_CLASSSTRING for a malformed id) on failure.
PLATFORM_API HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (any case) to an id; CO_E_CLASSSTRING.
PLATFORM_API HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid);

// The class object of a registered class, asked for `iid`.
// CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG (no InprocServer32), CO_E_DLLNOTFOUND
// (library not loadable), CO_E_ERRORINDLL (no DllGetClassObject), or what the
// library answers.
PLATFORM_API HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** out);
// A new object of a registered class through its class factory.
PLATFORM_API HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** out);

// Objects this process has announced as running (per process; a process has
// no view of another's objects). GetActiveObject gives MK_E_UNAVAILABLE when
// none is registered for the class.
PLATFORM_API HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, uint32_t* registration);
PLATFORM_API HRESULT RevokeActiveObject(uint32_t registration);
PLATFORM_API HRESULT GetActiveObject(const CLSID& clsid, IUnknown** out);

// The calling thread's error information. An object whose call fails sets
// it (null clears it; the thread holds one reference); the caller takes it
// after the failed call: S_FALSE and null when there is none, and taking it
// clears it, so what a later failure finds is that failure's own.
PLATFORM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
PLATFORM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

// Unloads libraries loaded for objects whose DllCanUnloadNow answers S_OK.
PLATFORM_API void CoFreeUnusedLibraries();
// Kept for callers that release a local server; in-process objects only here.
PLATFORM_API ULONG CoReleaseServerProcess();

namespace platform {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
PLATFORM_API std::string GuidToString(const GUID& guid);
// Parses the form above (braces required, any case); false on anything else.
PLATFORM_API bool GuidFromString(std::string_view text, GUID& guid);

// An object's side of the error information: the thread's is set to one
// with this description (as CreateErrorInfo and SetErrorInfo together).
PLATFORM_API void SetErrorDescription(std::string_view description);
// A caller's side: the description of the thread's error information,
// taken (GetErrorInfo); "" when there is none. A caller about to make a call
// whose failure it will explain takes any earlier one first.
PLATFORM_API std::string TakeErrorDescription();

// Desktop text to a new BSTR and back; both go through UTF-8, so a round trip
// keeps every character. A null BSTR reads as "". Invalid UTF-16 (a lone
// surrogate) becomes U+FFFD.
PLATFORM_API BSTR BstrFromUtf8(std::string_view text);
PLATFORM_API std::string Utf8FromBstr(const BSTR text);


// The IUnknown half of an object: it answers IID_IUnknown and the interfaces
// answers() names (by default the one id it was made with), counts
// references, and deletes itself when the last one goes. A new object holds
// one reference. An object that answers more than one interface, or answers
// some only under conditions (the client's version), overrides answers().
template <typename Interface>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || answers(iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  explicit ComObject(const IID& iid) : m_iid(iid) {}
  // For an object whose answers() names its interfaces.
  ComObject() : m_iid(IID_IUnknown) {}
  virtual ~ComObject() = default;

  // Whether the object answers the interface (IID_IUnknown is always answered).
  virtual bool answers(const IID& iid) const { return iid == m_iid; }

 private:
  const IID m_iid;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace platform
