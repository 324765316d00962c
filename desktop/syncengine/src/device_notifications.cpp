// The handheld's notifications of this system cleared, and the Today screen
// refreshed, through the handheld libraries contactbridge and devicemanager.

#include <string>
#include <vector>

#include "deskfoundation/rapi_binding.h"
#include "deskfoundation/remote_call.h"
#include "platform/text.h"
#include "syncengine/sync_engine_app.h"
#include "transferfiles/transfer_file.h"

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

platform::BYTE CSyncEngineApp::ClearDeviceNotifications(const std::string& application,
                                                        const std::vector<platform::DWORD>* kept) {
  if (!connected()) return 1;
  // The application, and after its terminating zero the fired alarms that
  // stay (a handheld library of an earlier build reads the application
  // alone, and leaves every fired alarm).
  const std::vector<uint8_t> input =
      kept != nullptr ? WriteKeptAlarmList({platform::Utf8ToUtf16(application), *kept}) : RemoteTextInput(application);
  // The reply (1 cleared, -1 failed) is not evaluated; it must arrive whole.
  std::vector<uint8_t> reply;
  return InvokeStream(u"contactbridge", u"ClearAllNotifications", input, STATUS_REPLY_LENGTH, reply) ? 0 : 1;
}
