// contactbridge's alarm exports: the desktop's appointment alarms become the
// handheld's timed notifications, and the system's notifications are
// cleared again. No contacts session is opened for these.

#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "contact_bridge_app.h"
#include "platform/byte_codec.h"
#include "pdafoundation/file_functions.h"
#include "platform/datetime.h"
#include "platform/notify.h"
#include "platform/text.h"
#include "remotecall/remote_reply.h"
#include "transferfiles/transfer_file.h"

using platform::CMemFile;
using platform::DWORD;

namespace {

const std::u16string kAlarmFile = HandheldPathOf(TransferFile::Alarms);
const std::u16string kAlarmUpdateFile = HandheldPathOf(TransferFile::AlarmAnswer);

// NotificationRequest, the input block of SetNotification (UTF-16 texts,
// each ending at its first zero unit or at its field's end):
//    0  u32         not used
//    4  SYSTEMTIME  start
//   20  SYSTEMTIME  end
//   36  60 bytes    application string
//   96  40 bytes    dialog title
//  136  to the end  dialog text
constexpr size_t REQ_START = 4;
constexpr size_t REQ_END = 20;
constexpr size_t REQ_APPLICATION = 36;
constexpr size_t REQ_TITLE = 96;
constexpr size_t REQ_TEXT = 136;

// A timed notification that shows a dialog at the start time, without sound:
// set anew (handle 0), or in place of the notification `handle` (which keeps
// its handle).
DWORD SetAlarmNotification(DWORD handle, const platform::SYSTEMTIME& start, const platform::SYSTEMTIME& end,
                           const std::u16string& application, const std::u16string& arguments,
                           const std::u16string& title, const std::u16string& text) {
  platform::CE_NOTIFICATION_TRIGGER trigger;
  trigger.dwType = platform::CNT_TIME;
  trigger.lpszApplication = application;
  trigger.lpszArguments = arguments;
  trigger.stStartTime = start;
  trigger.stEndTime = end;
  platform::CE_USER_NOTIFICATION notification;
  notification.ActionFlags = platform::PUN_DIALOG;
  notification.pwszDialogTitle = title;
  notification.pwszDialogText = text;
  notification.nMaxSound = 0;
  return platform::CeSetUserNotificationEx(handle, trigger, notification);
}

// The handle a record of the alarms file names, when it is a notification of
// the same application that has not fired yet and no other record of the
// file took it: the alarm is set again in its place. 0 otherwise.
DWORD HandleToKeep(DWORD handle, const std::u16string& application, const std::set<DWORD>& taken) {
  platform::CE_NOTIFICATION_INFO info;
  if (handle == 0 || taken.count(handle) != 0 || !platform::CeGetUserNotification(handle, info)) return 0;
  return info.dwStatus == 0 && info.trigger.lpszApplication == application ? handle : 0;
}

// Every notification of the applications that has not fired yet and is not
// one of `kept` is cleared: false when the handheld's notifications cannot
// be read.
bool ClearOtherPendingNotifications(const std::set<std::u16string>& applications, const std::set<DWORD>& kept) {
  std::vector<platform::CE_NOTIFICATION_INFO> notifications;
  if (!platform::GetUserNotifications(notifications, platform::NotificationsOf::Pending)) return false;
  for (const platform::CE_NOTIFICATION_INFO& info : notifications) {
    if (kept.count(info.hNotification) != 0 || info.dwStatus != 0) continue;
    if (applications.count(info.trigger.lpszApplication) != 0) platform::CeClearUserNotification(info.hNotification);
  }
  return true;
}

// Whether the notification's end time has come by the handheld's clock.
bool EndHasCome(const platform::CE_NOTIFICATION_INFO& info) {
  platform::SYSTEMTIME now;
  platform::GetLocalTime(now);
  return platform::COleDateTime(info.trigger.stEndTime) <= platform::COleDateTime(now);
}

// The fired notifications of the list's application that stay: those the
// list names (their appointments are on the handheld) whose end has not
// come. Every other fired one is cleared; the application's pending ones
// and other applications' are not touched. False when the handheld's
// notifications cannot be read.
//
//   fired  named by the list  end has come  ->
//   no     -                  -                left alone (pending)
//   yes    yes                no               stays: the appointment is still ahead or under way
//   yes    yes                yes              cleared: the appointment is over
//   yes    no                 -                cleared: no record is its (deleted, or armed anew)
bool ClearFiredNotifications(const KeptAlarmList& kept) {
  const std::set<DWORD> named(kept.m_handles.begin(), kept.m_handles.end());
  std::vector<platform::CE_NOTIFICATION_INFO> notifications;
  if (!platform::GetUserNotifications(notifications, platform::NotificationsOf::Signalled)) return false;
  for (const platform::CE_NOTIFICATION_INFO& info : notifications) {
    if (info.dwStatus != platform::CNS_SIGNALLED || info.trigger.lpszApplication != kept.m_strApplication) continue;
    if (named.count(info.hNotification) == 0 || EndHasCome(info)) platform::CeClearUserNotification(info.hNotification);
  }
  return true;
}

// The list of the call's input, when it gives one.
std::optional<KeptAlarmList> KeptAlarmsOfInput(DWORD inputSize, const platform::BYTE* input) {
  KeptAlarmList kept;
  if (input == nullptr || !ReadKeptAlarmList(std::span<const uint8_t>(input, inputSize), kept)) return std::nullopt;
  return kept;
}

uint32_t ApplyAlarmsFile(const std::optional<KeptAlarmList>& kept) {
  uint32_t status = 1;
  CMemFile input(1024);
  CMemFile output(1024);
  if (PdaLoadFileToMemory(kAlarmFile, &input) == 1) {
    CTransferFileReader reader(std::span<const uint8_t>(input.Data(), input.GetLength()));
    // A count of 0 means no records, whatever follows; otherwise a damaged
    // file sets nothing: every record is checked first.
    if (reader.Open(TRANSFER_TYPE_ALARMS) == TransferStatus::Ok) {
      if (reader.Header().m_dwCount == 0) {
        platform::NotificationBatch batch;
        status = !kept || (ClearFiredNotifications(*kept) && batch.Commit()) ? 0 : 1;
      } else if (reader.CheckRecords() == TransferStatus::Ok) {
        CTransferFileWriter answer(TRANSFER_TYPE_ALARM_UPDATE, reader.Header().m_dwCount,
                                   platform::COleDateTime::GetCurrentTime().m_dt);
        // The file holds every pending alarm of its applications: an alarm
        // still armed under the handle its record names is set again in
        // place (its record keeps the handle), the others anew, and what
        // else of these applications is pending is cleared afterwards.
        std::set<std::u16string> applications;
        std::set<DWORD> armed;
        AlarmTransferRecord record;
        // The file's notifications are stored as one change of the store.
        platform::NotificationBatch batch;
        while (reader.ReadAlarm(record)) {
          PumpExportMessages();
          AlarmTransferRecord reply;
          reply.m_prefix = record.m_prefix;
          const std::u16string application = platform::Utf8ToUtf16(record.m_strApplication);
          applications.insert(application);
          // A notification the handheld refuses is answered with handle 0.
          reply.m_dwHandle = SetAlarmNotification(
              HandleToKeep(record.m_dwHandle, application, armed), record.m_stStart, record.m_stEnd, application,
              platform::Utf8ToUtf16(record.m_strArguments), platform::Utf8ToUtf16(record.m_strDialogTitle),
              platform::Utf8ToUtf16(record.m_strDialogText));
          if (reply.m_dwHandle != 0) armed.insert(reply.m_dwHandle);
          reply.m_dwItemRecord = record.m_dwItemRecord;
          reply.m_stStart = record.m_stStart;
          reply.m_stEnd = record.m_stEnd;
          answer.WriteAlarm(reply);
        }
        const std::vector<uint8_t>& bytes = answer.Bytes();
        // The clearing belongs to the same change of the store as the setting.
        if (ClearOtherPendingNotifications(applications, armed) && (!kept || ClearFiredNotifications(*kept)) &&
            batch.Commit() &&
            output.Write(bytes.data(), static_cast<platform::UINT>(bytes.size()))) {
          output.SeekToBegin();
          if (PdaSaveFileFromMemory(&output, kAlarmUpdateFile) == 1) status = 0;
        }
      }
    }
  }
  PdaDeleteFile(kAlarmFile, 0);
  return status;
}

// A text field of the request: the units up to the first zero or the field's end.
std::u16string RequestText(const platform::BYTE* input, size_t offset, size_t end) {
  return RemoteInputText(static_cast<DWORD>(end - offset), input + offset);
}

platform::SYSTEMTIME RequestTime(const platform::BYTE* input, size_t offset) {
  platform::SYSTEMTIME st;
  platform::WORD* fields[] = {&st.wYear, &st.wMonth, &st.wDayOfWeek, &st.wDay,
                              &st.wHour, &st.wMinute, &st.wSecond, &st.wMilliseconds};
  for (size_t i = 0; i < 8; ++i) *fields[i] = platform::LoadU16(input + offset + 2 * i);
  return st;
}

}  // namespace

REMOTE_EXPORT HRESULT GetAlarmFile(DWORD inputSize, platform::BYTE* input, DWORD*, platform::BYTE**,
                                   IRAPIStream* stream) {
  // The input, when there is one, names the fired alarms that stay
  // (KeptAlarmList).
  const std::optional<KeptAlarmList> kept = KeptAlarmsOfInput(inputSize, input);
  return RunStatusExport(stream, ExportSession::None, [&kept] { return ApplyAlarmsFile(kept); });
}

REMOTE_EXPORT HRESULT SetNotification(DWORD inputSize, platform::BYTE* input, DWORD*, platform::BYTE**,
                                      IRAPIStream* stream) {
  // Without a whole request nothing is set and nothing is replied.
  if (input == nullptr || inputSize < REQ_TEXT) {
    ReleaseRemoteStream(stream);
    return 1;
  }
  return RunFramedExport(
      [&]() -> HRESULT {
        const DWORD handle = SetAlarmNotification(
            0, RequestTime(input, REQ_START), RequestTime(input, REQ_END),
            RequestText(input, REQ_APPLICATION, REQ_TITLE), std::u16string(), RequestText(input, REQ_TITLE, REQ_TEXT),
            RequestText(input, REQ_TEXT, inputSize));
        // In block mode the reply cannot be written: the result is 1.
        return WriteRemoteReplyU32(stream, handle) == 0 ? 0 : 1;
      },
      [&]() -> HRESULT {
        ReleaseRemoteStream(stream);
        return 0;
      });
}

REMOTE_EXPORT HRESULT RemoveNotification(DWORD, platform::BYTE*, DWORD*, platform::BYTE**, IRAPIStream* stream) {
  // Does nothing and leaves the call-enabled flag alone.
  ReleaseRemoteStream(stream);
  return 0;
}

REMOTE_EXPORT HRESULT ClearAllNotifications(DWORD inputSize, platform::BYTE* input, DWORD*, platform::BYTE**,
                                            IRAPIStream* stream) {
  const std::u16string application = RemoteInputText(inputSize, input);
  auto reply = [stream](bool done) -> HRESULT {
    const int32_t answer = done ? 1 : -1;
    if (stream == nullptr) return done ? 0 : 1;
    return WriteRemoteReplyU32(stream, static_cast<uint32_t>(answer)) != 0 || !done ? 1 : 0;
  };
  // After the application's terminating zero the input may name the fired
  // alarms that stay (KeptAlarmList); the others go in the same change.
  const std::optional<KeptAlarmList> kept = KeptAlarmsOfInput(inputSize, input);
  const auto clear = [&]() {
    platform::NotificationBatch batch;
    return platform::ClearPendingNotifications(application) && (!kept || ClearFiredNotifications(*kept)) &&
           batch.Commit();
  };
  return RunFramedExport([&]() { return reply(clear()); },
                         // A call that is not enabled clears nothing and answers done.
                         [&]() { return reply(true); });
}
