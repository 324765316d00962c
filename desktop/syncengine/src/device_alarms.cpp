// Appointment alarms on the handheld.
//
// The engine does not arm alarms itself: it writes the pending alarms into a
// transfer file (ZVGW{5}, type 428), copies it to the handheld and asks
// contactbridge to make one timed notification per alarm; contactbridge
// answers with ZVGW{6} (type 444), which carries each notification's handle,
// and the engine stores each handle in its appointment's record. Before that
// every pending alarm of the working copy is sent, not only this run's: the
// file is the handheld's whole set of this system's alarms. An alarm still
// armed under the handle its record names is set again in that place, so
// its record stays as it was; contactbridge clears the system's other
// pending notifications. With no alarm pending the driver clears them all.
// An alarm that fired stays on the handheld (its dialog may still be before
// the person) only while a record that keeps its alarm names it and its
// appointment is not over: the engine names those handles
// (CollectPendingAlarms) along with the file, or with the clearing, and
// contactbridge clears the system's other fired notifications.

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "deskfoundation/date_format.h"
#include "deskfoundation/desktop_files.h"
#include "deskfoundation/device_files.h"
#include "deskfoundation/folder_operations.h"
#include "deskfoundation/message_box.h"
#include "deskfoundation/text_utils.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "platform/memfile.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "transferfiles/transfer_file.h"

namespace {

constexpr const char* kAlarmFileName = TransferFileName(TransferFile::Alarms);
constexpr const char* kAlarmAnswerFileName = TransferFileName(TransferFile::AlarmAnswer);
constexpr const char* kDeviceAlarmFile = TransferFileOf(TransferFile::Alarms).m_pszHandheldPath;
constexpr const TransferFileFacts& kAlarmAnswer = TransferFileOf(TransferFile::AlarmAnswer);
constexpr const char* kDeviceAlarmAnswerFile = kAlarmAnswer.m_pszHandheldPath;
// The memory files of the transfer files grow in steps of this size.
constexpr platform::UINT kMemoryGrowth = 1024;

platform::SYSTEMTIME systemTimeOf(const platform::COleDateTime& date) {
  platform::SYSTEMTIME time;
  date.GetAsSystemTime(time);
  time.wMilliseconds = 0;
  return time;
}

}  // namespace

int CSyncEngineApp::CollectPendingAlarms(std::vector<platform::DWORD>* kept) {
  CPrimaryIndex* const primary = m_pDatabase ? m_pDatabase->GetPrimaryIndex() : nullptr;
  if (primary == nullptr || !m_pMessageSync) return 0;
  auto& pending = m_pMessageSync->GetPendingAlarms();
  std::set<platform::DWORD> listed;
  for (const auto& alarm : pending) {
    if (alarm) listed.insert(alarm->m_dwPosition);
  }
  const platform::COleDateTime now = platform::COleDateTime::GetCurrentTime();
  int added = 0;
  for (platform::DWORD entry = 0; entry < primary->GetCount(); ++entry) {
    if (primary->IsTombstone(entry) != 0) continue;
    CItemRecord item(m_pDatabase->GetSettings(), ITEM_KIND_MAIL, 1);
    if (primary->ReadItemAt(entry, &item, ITEM_IO_WHOLE) != 0) continue;
    PendingAlarm alarm;
    if (PendingAlarmOfRecord(item, now, alarm)) {
      if (listed.insert(alarm.m_dwPosition).second) {
        pending.push_back(std::make_unique<PendingAlarm>(std::move(alarm)));
        ++added;
      }
      continue;
    }
    // A record whose alarm is not armed anew keeps the notification it
    // names, fired or not, unless it is deleted; one this run's transfer
    // lists is armed anew.
    if (kept != nullptr && item.m_dwAlarmHandle != 0 && listed.count(item.m_dwPosition) == 0 &&
        !item.IsDeleted()) {
      kept->push_back(item.m_dwAlarmHandle);
    }
  }
  return added;
}

CSyncEngineApp::AlarmPutResult CSyncEngineApp::PutDeviceAlarmRecords(const std::string& workingDirectory,
                                                                     const std::vector<platform::DWORD>* kept) {
  auto& pending = m_pMessageSync->GetPendingAlarms();
  AlarmPutResult result = ALARMS_PUT;
  m_strOutOfRoomAt.clear();
  do {
    if (pending.empty()) {
      result = ALARMS_NONE_PENDING;
      break;
    }
    LogHeader("Put Device Alarm Records", false);
    if (IsCancelRequested()) {
      result = ALARMS_FAILED;
      break;
    }
    const std::string path = AddBackslash(workingDirectory) + kAlarmFileName;
    DeleteDesktopFile(path, platform::FALSE);
    CTransferFileWriter writer(TRANSFER_TYPE_ALARMS, static_cast<uint32_t>(pending.size()),
                               platform::COleDateTime::GetCurrentTime().GetAsDATE());
    for (const auto& alarm : pending) {
      if (!alarm) continue;
      DispatchMessages();
      AlarmTransferRecord record;
      record.m_prefix.m_nKind = TRANSFER_KIND_ALARM;
      record.m_dwHandle = alarm->m_dwHandle;
      record.m_dwItemRecord = alarm->m_dwPosition;
      record.m_stStart = systemTimeOf(alarm->m_dtAlarm);
      record.m_stEnd = systemTimeOf(alarm->m_dtEnd);
      record.m_strApplication = alarm->m_strApplication;
      record.m_strArguments = alarm->m_strArguments;
      record.m_strDialogTitle = alarm->m_strDialogTitle;
      record.m_strDialogText = alarm->m_strDialogText;
      writer.WriteAlarm(record);
    }
    platform::CMemFile memory(kMemoryGrowth);
    const std::vector<uint8_t>& bytes = writer.Bytes();
    if (!memory.Write(bytes.data(), static_cast<platform::UINT>(bytes.size())) ||
        !SaveFileFromMemory(&memory, path, 0, 0) || !PathExists(path)) {
      result = ALARMS_FAILED;
      break;
    }
    // The fired alarms that stay go with the file (a handheld library of an
    // earlier build takes no input, and leaves every fired alarm).
    const std::vector<uint8_t> input =
        kept != nullptr ? WriteKeptAlarmList({ITEM_ALARM_APPLICATION, *kept}) : std::vector<uint8_t>();
    const platform::BYTE sent =
        sendDeviceTransferFile(path, kDeviceAlarmFile, u"GetAlarmFile", pending.size(), "Put Device Alarms",
                               "Error: Unable to add device alarms", "Error: Unable to update device alarms", input);
    if (sent == TRANSFER_NOT_COPIED) {
      result = ALARMS_FAILED;
      break;
    }
    if (sent != TRANSFER_APPLIED) result = ALARMS_FAILED;
    if (sent != TRANSFER_NOT_THERE) LogStep("Device alarms transferred", 1);
    ReportProgress(WM_SYNC_PROGRESS_STEP, 0);
  } while (false);
  ReportProgress(WM_SYNC_HIDE_PROGRESS, 0);
  ShowArrowCursor();
  DispatchMessages();
  return result;
}

platform::BYTE CSyncEngineApp::GetUpdatedDeviceAlarms(const std::string& directory) {
  LogStep("Get Updated Device Alarms", 0);
  if (IsCancelRequested()) return 1;
  const platform::BYTE result = fetchDeviceTransferFile(kDeviceAlarmAnswerFile, directory, kAlarmAnswerFileName,
                                                        "Error: Unable to list device alarms");
  if (result == 0) LogStep("Device alarms retrieved", 1);
  if (result == 2) LogStep("Device alarms do not exist", 2);
  return result;
}

platform::BYTE CSyncEngineApp::UpdateAlarmRecords(const std::string& workingDirectory, std::string* cause) {
  LogHeader("Update Alarm Records", false);
  if (IsCancelRequested()) {
    LogStep("User Canceled", 1);
    return 1;
  }
  const platform::BYTE fetched = GetUpdatedDeviceAlarms(workingDirectory);
  if (fetched == 1) {
    LogStep("Error: Unable to update alarms", 1);
    return 1;
  }
  if (fetched == 2) return 0;

  const std::string path = AddBackslash(workingDirectory) + kAlarmAnswerFileName;
  // The handheld's answer refused whole: no handle is stored, and the next
  // docking arms the alarms again.
  const auto refuse = [&](const std::string& why) {
    LogStep(InvalidTransferFileLine(kAlarmAnswer, why), 1);
    if (cause != nullptr) *cause = TransferFileFault(kAlarmAnswer, why);
    return platform::BYTE{1};
  };
  platform::CMemFile memory(kMemoryGrowth);
  if (!LoadFileToMemory(path, &memory, 0, 0, platform::TRUE)) {
    LogStep("Error: File not found: " + path, 1);
    return 1;
  }
  const std::span<const uint8_t> bytes(memory.Data(), static_cast<size_t>(memory.GetLength()));
  CTransferFileReader reader(bytes);
  const TransferStatus opened = reader.Open(kAlarmAnswer.m_dwType);
  if (opened == TransferStatus::BadType) {
    LogStep("Error: Invalid file type: " + path, 1);
    return 1;
  }
  // A damaged record anywhere, or an answer cut between its records (it
  // counts the alarms it answers), refuses the whole file.
  const TransferStatus whole = opened != TransferStatus::Ok ? opened : reader.CheckWhole(kAlarmAnswer.m_count);
  if (whole != TransferStatus::Ok) return refuse(TransferRefusalText(whole, reader));
  // The answer is held against the alarms this run sent, not only against
  // its own count: one record for each, in the order sent, each naming the
  // record of its alarm by its position in the working copy's message store
  // (0: none to store).
  std::vector<platform::DWORD> sent;
  for (const auto& alarm : m_pMessageSync->GetPendingAlarms()) {
    if (alarm) sent.push_back(alarm->m_dwPosition);
  }
  if (reader.RecordsFound() != sent.size()) {
    return refuse("it answers " + std::to_string(reader.RecordsFound()) + " of the " +
                  CountOf(sent.size(), "alarm", "alarms") + " sent");
  }
  std::vector<AlarmTransferRecord> answers(sent.size());
  for (size_t k = 0; k < sent.size(); ++k) {
    DispatchMessages();
    if (IsCancelRequested()) {
      LogStep("User Canceled 2", 1);
      return 1;
    }
    if (!reader.ReadAlarm(answers[k])) return refuse("record " + std::to_string(k + 1) + " cannot be read");
    const platform::DWORD position = answers[k].m_dwItemRecord;
    if (position != 0 && position != sent[k]) {
      return refuse("record " + std::to_string(k + 1) + " names the record at position " + std::to_string(position) +
                    " of the message store, not the one at " + std::to_string(sent[k]) + " its alarm was sent for");
    }
  }
  CMessageStore* const store = m_pDatabase ? m_pDatabase->GetMessageStore() : nullptr;
  for (size_t k = 0; k < answers.size(); ++k) {
    const AlarmTransferRecord& record = answers[k];
    DispatchMessages();
    if (record.m_dwItemRecord == 0) continue;
    CItemRecord item(m_pDatabase ? m_pDatabase->GetSettings() : nullptr, ITEM_KIND_MAIL, 1);
    if (store == nullptr || store->Read(&item, record.m_dwItemRecord, ITEM_IO_WHOLE) != 0) {
      const std::string line = "Error: Unable to read the record at position " +
                               std::to_string(record.m_dwItemRecord) + " of the message store in " + workingDirectory +
                               ", which record " + std::to_string(k + 1) + " of " +
                               kAlarmAnswer.m_pszHandheldPath + " answers";
      LogStep(line, 1);
      if (cause != nullptr) *cause = line.substr(std::string("Error: ").size());
      return 1;
    }
    // An alarm set again in its place leaves its record as it was.
    if (item.m_dwAlarmHandle == record.m_dwHandle) continue;
    item.m_dwAlarmHandle = record.m_dwHandle;
    // The record this run wrote keeps its mark: the handle is no change.
    const platform::COleDateTime* const kept = item.m_dtModified ? &*item.m_dtModified : nullptr;
    if (store->Update(&item, record.m_dwItemRecord, ITEM_IO_WHOLE, kept) != 0) {
      LogStep("Error: Unable to update record", 1);
      return 1;
    }
  }
  return 0;
}
