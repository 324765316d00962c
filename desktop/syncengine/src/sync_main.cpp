// The Sync driver: the order of the steps of one synchronization.
//
// This engine runs the start of a job (the handheld's mailbox folder and
// facts, the groupware connection under the engine lock) and its end. The
// mail part and the contacts part come with the message sync and the
// address-book sync; until then a job that asks for either fails with a line
// that says so.

#include <mutex>
#include <string>

#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

namespace {

constexpr uint8_t kSyncTypeNone = 3;

}  // namespace

platform::BYTE CSyncEngineApp::SyncMain(SyncSession* session) {
  m_dwDeviceOsMajor = 5;
  m_pSession = session;
  m_nLogMode = SYNC_LOG_BOTH;
  platform::BYTE result = 0;

  FindMailboxDirectory();
  QueryDeviceInfo(1);
  int connected = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    connected = ConnectToGroupware();
  }
  if (!connected) {
    DispatchMessages();
    LogHeader("Sync finished", false);
    return 1;
  }

  if (session->m_nSyncTypeGW != kSyncTypeNone || session->m_nSyncTypeAB != kSyncTypeNone) {
    if (IsCancelRequested() == 0) {
      const std::string text = "Error: This engine does not synchronize mail or contacts yet";
      LogStep(text, 0);
      session->SetStatusText(text);
    }
    result = 1;
  }

  DispatchMessages();
  LogHeader("Sync finished", false);
  return result;
}
