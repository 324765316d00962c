#pragma once
// What every wrapper does at its boundary with the client's objects: texts
// in and out (through UTF-8, so a round trip keeps every character), VARIANT
// arguments that free what they allocated, flags, reference handling and the
// wrappers' own error boxes.

#include <cstdint>
#include <string>
#include <string_view>

#include "deskfoundation/com_helpers.h"
#include "deskfoundation/message_box.h"
#include "platform/com.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

namespace gwsupport {

// A BSTR argument made from desktop text, freed when it goes out of scope.
class BstrArg {
 public:
  explicit BstrArg(std::string_view text) : m_text(platform::BstrFromUtf8(text)) {}
  ~BstrArg() { SysFreeString(m_text); }
  BstrArg(const BstrArg&) = delete;
  BstrArg& operator=(const BstrArg&) = delete;
  BSTR get() const { return m_text; }
  operator BSTR() const { return m_text; }  // NOLINT: passed straight to the calls

 private:
  BSTR m_text;
};

// A VARIANT argument passed by value. It frees the text it made; an object it
// carries is lent for the call and keeps its owner's reference.
class VariantArg {
 public:
  VariantArg() { VariantInit(&m_value); }
  ~VariantArg() {
    if (m_value.vt == VT_BSTR) SysFreeString(m_value.bstrVal);
  }
  VariantArg(const VariantArg&) = delete;
  VariantArg& operator=(const VariantArg&) = delete;

  static VariantArg Text(std::string_view text) {
    VariantArg v;
    v.m_value.vt = VT_BSTR;
    v.m_value.bstrVal = platform::BstrFromUtf8(text);
    return v;
  }
  static VariantArg Long(int32_t value) {
    VariantArg v;
    v.m_value.vt = VT_I4;
    v.m_value.lVal = value;
    return v;
  }
  static VariantArg Short(int16_t value) {
    VariantArg v;
    v.m_value.vt = VT_I2;
    v.m_value.iVal = value;
    return v;
  }
  static VariantArg Null() {
    VariantArg v;
    v.m_value.vt = VT_NULL;
    return v;
  }
  static VariantArg Empty() { return VariantArg(); }
  static VariantArg Object(IUnknown* object, VARTYPE type) {
    VariantArg v;
    v.m_value.vt = type;
    v.m_value.punkVal = object;
    return v;
  }

  VariantArg(VariantArg&& other) noexcept : m_value(other.m_value) { VariantInit(&other.m_value); }

  const VARIANT& get() const { return m_value; }
  operator VARIANT() const { return m_value; }  // NOLINT: passed by value to the calls

 private:
  VARIANT m_value;
};

// An out BSTR converted into the cached text and freed. A null result leaves
// the cache as it was and gives false.
inline bool TakeText(BSTR& text, std::string& cache) {
  if (text == nullptr) return false;
  cache = platform::Utf8FromBstr(text);
  SysFreeString(text);
  text = nullptr;
  return true;
}

inline platform::BOOL FlagOf(VARIANT_BOOL value) { return value != 0 ? platform::TRUE : platform::FALSE; }
inline VARIANT_BOOL VariantFlag(int value) { return value != 0 ? VARIANT_TRUE : VARIANT_FALSE; }

// Releases the interface when it still reports references, and forgets it.
// Returns the count the release reported (0 when nothing was released).
template <typename T>
ULONG ReleaseIfAlive(T*& pointer) {
  ULONG remaining = 0;
  if (pointer != nullptr && IsInterfaceAlive(pointer) > 0) remaining = pointer->Release();
  pointer = nullptr;
  return remaining;
}

// Releases and forgets the interface.
template <typename T>
ULONG ReleaseInterface(T*& pointer) {
  ULONG remaining = 0;
  if (pointer != nullptr) remaining = pointer->Release();
  pointer = nullptr;
  return remaining;
}

// Asks the source for an interface; with releaseSource set the source's
// reference goes in any case.
template <typename T>
bool QueryTo(IUnknown* source, const IID& iid, T*& out, platform::BOOL releaseSource) {
  void* raw = nullptr;
  const bool ok = QueryInterfaceTo(source, iid, &raw, releaseSource) != 0;
  out = ok ? static_cast<T*>(raw) : nullptr;
  return ok;
}

// The wrappers' own failures: the information icon, the main window, the
// application title.
inline void ShowWrapperError(const char* text) {
  ShowMessageBoxStr(text, MB_ICONINFORMATION_STYLE, 0, nullptr);
}

inline platform::COleDateTime DateOf(DATE value) { return platform::COleDateTime(value); }

// Binds a wrapper's interface slot from a source object: a slot that is
// already bound keeps its interface (the source is released when asked); an
// empty one takes the source's answer to the interface id.
template <typename T>
int BindInterface(T*& slot, const IID& iid, IUnknown* source, platform::BOOL release) {
  if (slot != nullptr) {
    if (release && source != nullptr) source->Release();
    return 1;
  }
  return QueryTo(source, iid, slot, release) ? 1 : 0;
}

}  // namespace gwsupport
