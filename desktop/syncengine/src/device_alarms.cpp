// The alarm steps of a run: the working copy's pending appointment alarms
// gathered for the handheld, and their transfer to it.
//
// The transfer to the handheld's notification store (the alarm records and
// their handles read back) is not part of this engine yet: a run that has
// alarms to arm fails those steps with a line that says so, never reporting
// alarms as armed that are not.

#include <memory>
#include <set>

#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/primary_index.h"
#include "syncengine/message_sync.h"
#include "syncengine/pending_alarm.h"
#include "syncengine/sync_engine_app.h"

int CSyncEngineApp::CollectPendingAlarms() {
  if (!m_pDatabase || !m_pDatabase->IsOpen() || !m_pMessageSync) return 0;
  auto& pending = m_pMessageSync->GetPendingAlarms();
  std::set<platform::DWORD> listed;
  for (const auto& alarm : pending) listed.insert(alarm->m_dwPosition);
  const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  CPrimaryIndex& primary = *m_pDatabase->GetPrimaryIndex();
  int added = 0;
  for (platform::DWORD entry = 0; entry < primary.GetCount(); ++entry) {
    CItemRecord record(m_pDatabase->GetSettings(), ITEM_KIND_APPOINTMENT, 1);
    if (primary.ReadItemAt(entry, &record, ITEM_IO_WHOLE) != 0) continue;
    auto alarm = std::make_unique<PendingAlarm>();
    if (!PendingAlarmOfRecord(record, now, *alarm) || listed.count(alarm->m_dwPosition) != 0) continue;
    listed.insert(alarm->m_dwPosition);
    pending.push_back(std::move(alarm));
    ++added;
  }
  return added;
}

platform::BYTE CSyncEngineApp::PutDeviceAlarmRecords(const std::string&) {
  LogStep("Error: This engine cannot send alarms to the handheld yet", 0);
  return 1;
}

platform::BYTE CSyncEngineApp::UpdateAlarmRecords(const std::string&) {
  LogStep("Error: This engine cannot update the handheld's alarms yet", 0);
  return 1;
}
