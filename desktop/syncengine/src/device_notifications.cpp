// The handheld's notifications of this system cleared, and the Today screen
// refreshed, through the handheld libraries contactbridge and devicemanager.

#include <string>
#include <vector>

#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/remote_call.h"
#include "syncengine/sync_engine_app.h"

namespace {

// ClearAllNotifications replies an i32.
constexpr size_t STATUS_REPLY_LENGTH = 4;

bool connected() { return g_pRapiBinding != nullptr && g_pRapiBinding->m_bRapiInitialised != 0; }

}  // namespace

platform::BYTE CSyncEngineApp::RefreshToday() {
  LogStep("Refresh Today items", 0);
  if (!connected()) return 1;
  InvokeBlock(u"devicemanager", u"ZVMRefreshToday");
  LogStep("    Refresh Today items dispatched", 0);
  return 0;
}

platform::BYTE CSyncEngineApp::ClearDeviceNotifications(const std::string& application) {
  if (!connected()) return 1;
  // The reply (1 cleared, -1 failed) is not evaluated; it must arrive whole.
  std::vector<uint8_t> reply;
  return InvokeStream(u"contactbridge", u"ClearAllNotifications", RemoteTextInput(application),
                      STATUS_REPLY_LENGTH, reply)
             ? 0
             : 1;
}
