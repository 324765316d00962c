#pragma once
// CMessageSync: the mail, calendar, task and note synchronization between the
// groupware mailbox and the engine's working copy of the handheld mailbox
// database. The engine's application object makes one when the library is
// loaded and the Sync driver calls its steps in a fixed order.
//
// Not built yet: every step logs that the mail synchronization is not
// available in this engine and fails. What the engine core already uses is
// real: the list of pending alarms that the alarm step sends to the handheld.

#include <list>
#include <memory>

#include "platform/wintypes.h"
#include "syncengine/pending_alarm.h"

class CSyncEngineApp;

class CMessageSync {
 public:
  explicit CMessageSync(CSyncEngineApp& app);
  ~CMessageSync();
  CMessageSync(const CMessageSync&) = delete;
  CMessageSync& operator=(const CMessageSync&) = delete;

  // Steps, each 0 succeeded, 1 failed or cancelled.
  // At groupware connect time: the groupware folder tree and the account's folders.
  platform::BYTE ListGroupwareFolders();
  platform::BYTE Prepare();
  platform::BYTE GetDeviceFolders();
  platform::BYTE GetDeviceMessages(platform::DWORD recordCount);
  platform::BYTE UpdateDeviceMessages();
  platform::BYTE GetGroupwareMessages();
  platform::BYTE RemoveOldRecords();

  // The alarms to arm on the handheld, in creation order.
  std::list<std::unique_ptr<PendingAlarm>>& GetPendingAlarms() { return m_pendingAlarms; }

 private:
  platform::BYTE notAvailable(const char* step);

  CSyncEngineApp& m_app;
  std::list<std::unique_ptr<PendingAlarm>> m_pendingAlarms;
};
