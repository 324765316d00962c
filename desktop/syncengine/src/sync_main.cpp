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

int OpenStatusEntries(int level) {
  switch (level) {
    case 1:
    case SYNC_LEVEL_FOLDERS:
      return 5;
    case 3:
      return 4;
    case 4:
      return 3;
    case SYNC_LEVEL_CONTACTS_READ:
      return 2;
    case SYNC_LEVEL_CONTACTS_PROCESS:
      return 1;
    default:
      return 0;
  }
}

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

  int level = SYNC_LEVEL_NONE;
  if (session->m_nSyncTypeGW != kSyncTypeNone) {
    if (IsCancelRequested() == 0) {
      const std::string text = "Error: This engine does not synchronize mail yet";
      LogStep(text, 0);
      session->SetStatusText(text);
    }
    result = 1;
  } else if (session->m_nSyncTypeAB != kSyncTypeNone) {
    level = SyncContactsPart(false);
  }

  // Clean-up: a failure marks the status entries it left open as not done.
  DispatchMessages();
  if (level != SYNC_LEVEL_NONE) {
    ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_FAILED);
    result = 1;
    for (int i = OpenStatusEntries(level); i > 0; --i) {
      ReportProgress(WM_SYNC_NEXT_ENTRY, 0);
      ReportProgress(WM_SYNC_SET_STATE, SYNC_STATE_NOT_DONE);
    }
    if (!m_strWorkingDirectory.empty()) RemoveWorkingTree(m_strWorkingDirectory);
  }
  DispatchMessages();
  LogHeader("Sync finished", false);
  return result;
}
