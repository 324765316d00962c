#pragma once
// A fresh desktop machine with a post office and the client installed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gwapi.h"
#include "platform/gwinstall.h"
#include "platform/postoffice.h"

namespace platform::gw::testing {

std::string BinDir();

// Releases an interface when it goes out of scope.
template <class I>
struct Ref {
  I* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (p != nullptr) p->Release();
    p = nullptr;
  }
  I* operator->() const { return p; }
  void** out() {
    reset();
    return reinterpret_cast<void**>(&p);
  }
  IUnknown** unk() {
    reset();
    return reinterpret_cast<IUnknown**>(&p);
  }
};

// Asks an object for an interface; null when it has none.
template <class I>
bool Ask(IUnknown* object, const IID& iid, Ref<I>& out) {
  return object != nullptr && SUCCEEDED(object->QueryInterface(iid, out.out()));
}

VARIANT Text(const std::string& text);  // caller clears
VARIANT Long(int32_t value);
VARIANT Empty();
std::string Read(BSTR text);  // frees it

class GroupwareTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs the client with this profile (post office at PoPath()).
  void install(int32_t major, int32_t minor, uint32_t build, double gwcma1Date = 0, bool writeBuild = true);
  // A logged-in account interface of the user (password "pw-<user>").
  void login(const std::string& user, Ref<IGWAccount>& account);
  std::string PoPath() const { return m_root + "/po.db"; }

  std::string m_root;
  std::unique_ptr<PostOffice> m_po;
  int64_t m_alice = 0, m_bob = 0;
  Ref<IGWSession> m_session;
};

}  // namespace platform::gw::testing
