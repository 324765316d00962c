// A small in-process server for the object-model tests: one class whose
// objects answer IUnknown and a test interface, and a count of live objects
// that DllCanUnloadNow reports.
#include <atomic>

#include "platform/com.h"

namespace {

// {0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}
constexpr IID kTestIid = {0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
// {11112222-3333-4444-5555-666677778888}
constexpr CLSID kTestClsid = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};

// Number of TestObjects alive now; DllCanUnloadNow reads it.
std::atomic<int> g_live{0};

// Declared the same way in com_test.cpp, which calls Answer through its own declaration, so both
// must list the same methods in the same order.
class ITest : public IUnknown {
 public:
  virtual int32_t Answer() = 0;

 protected:
  ~ITest() = default;
};

class TestObject final : public platform::ComObject<ITest> {
 public:
  TestObject() : ComObject(kTestIid) { ++g_live; }
  int32_t Answer() override { return 42; }

 private:
  ~TestObject() override { --g_live; }
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // g_factory is a static object that is never freed, so no count is kept and these fixed values
  // are returned.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The new object starts with one reference and QueryInterface adds the caller's; the following
  // Release drops the first, so on failure the object is destroyed and on success the caller holds
  // the only reference.
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new TestObject();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(int) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                             void** out) {
  // The output is cleared first, so every failure below leaves it null.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(clsid == kTestClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // Returns S_FALSE while any TestObject is alive, which keeps the library loaded.
  return g_live.load() == 0 ? S_OK : S_FALSE;
}
