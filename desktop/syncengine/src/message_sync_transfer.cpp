// CMessageSync, the transfer of single items: a groupware item into a fresh
// handheld record (with the pending alarm of an appointment), a handheld
// change back into the groupware item, and a record made on the handheld
// as a new groupware item.
//
// Where the appointment's alarm lives on the handheld: the record's end
// field holds the appointment's end, so the alarm time is kept in the
// task-date field, which appointments do not use otherwise.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deskfoundation/date_format.h"
#include "deskfoundation/folder_operations.h"
#include "deskfoundation/language.h"
#include "deskfoundation/text_utils.h"
#include "platform/file.h"
#include "groupware/gw_account.h"
#include "groupware/gw_address.h"
#include "groupware/gw_folder.h"
#include "groupware/gw_message.h"
#include "groupware/gw_message_kinds.h"
#include "groupware/gw_messages.h"
#include "groupware/gw_recipients.h"
#include "groupware/gw_session.h"
#include "groupware/message_classes.h"
#include "mailboxdb/device_user_record.h"
#include "mailboxdb/folder_record.h"
#include "mailboxdb/item_record.h"
#include "mailboxdb/mailbox_database.h"
#include "mailboxdb/message_store.h"
#include "mailboxdb/primary_index.h"
#include "platform/text.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

using platform::BYTE;
using platform::COleDateTime;
using platform::COleDateTimeSpan;
using platform::DWORD;

namespace {

constexpr uint8_t kSizeLimitNoText = 1;
constexpr uint8_t kSizeLimitChosen = 2;

// Bits the transfer copies from the item's flags: cleared first.
constexpr DWORD kMessageFlagBits = ITEM_STATUS_OPENED | ITEM_STATUS_PRIVATE | ITEM_STATUS_POSTED | ITEM_STATUS_READ |
                                   ITEM_STATUS_FLAG19 | ITEM_STATUS_FLAG41 | ITEM_STATUS_FLAG43;


ItemDate itemDate(const COleDateTime& date) {
  if (date.GetStatus() != COleDateTime::valid || date.m_dt == 0.0) return std::nullopt;
  return date;
}

COleDateTime gwDate(const ItemDate& date) { return date ? *date : COleDateTime(0.0); }

// Whether two dates differ, to the second; an absent date equals only an
// absent one.
bool datesDiffer(const ItemDate& a, const COleDateTime& b) {
  const ItemDate other = itemDate(b);
  if (!a || !other) return a.has_value() != other.has_value();
  return CompareDateTime(*a, *other, platform::TRUE) != 0;
}

DWORD bitIf(int flag, DWORD bit) { return flag != 0 ? bit : 0; }

// Whether a record's text is only the store's cut of the groupware's (a
// record's texts hold 65535 units): the text nobody changed on the handheld,
// never to be written back over the whole one.
bool isStoredCut(const std::u16string& recordText, const std::string& groupwareText) {
  const std::u16string whole = AnsiToWide(groupwareText);
  return whole.size() > platform::kMaxText16Units &&
         recordText == std::u16string_view(whole).substr(0, platform::Utf16PrefixLength(whole, platform::kMaxText16Units));
}

// Values the groupware takes; a record with another value leaves the
// groupware's as it is (writing it would be refused, not by a busy or full
// post office but by the value).
bool validPriority(DWORD priority) { return priority >= 1 && priority <= 3; }
bool validShowAs(DWORD showAs) { return showAs <= 3; }

int recordKindOf(int gwKind) {
  switch (gwKind) {
    case GW_KIND_APPOINTMENT: return ITEM_KIND_APPOINTMENT;
    case GW_KIND_NOTE: return ITEM_KIND_NOTE;
    case GW_KIND_PHONE_MESSAGE: return 5;
    case GW_KIND_TASK: return ITEM_KIND_TASK;
    default: return ITEM_KIND_MAIL;
  }
}

const char* classOfRecordKind(DWORD kind) {
  switch (kind) {
    case ITEM_KIND_APPOINTMENT: return GW_CLASS_APPOINTMENT;
    case ITEM_KIND_NOTE: return GW_CLASS_NOTE;
    case 5: return GW_CLASS_PHONE;
    case ITEM_KIND_TASK: return GW_CLASS_TASK;
    default: return GW_CLASS_MAIL;
  }
}

// The kind's own fields of a handheld record in its groupware item, as both
// a new item and a changed one are written: the dates of each kind (the
// record's field, the item's, the item's setter and what a refusal names),
// the appointment's place and the task's priority.
struct KindDate {
  const char* what;
  ItemDate CItemRecord::*field;
  const COleDateTime& (*get)(CGWMessage&);
  int (*set)(CGWMessage&, const COleDateTime&);
};
const KindDate kAppointmentDates[] = {
    {"the start", &CItemRecord::m_dtStart, [](CGWMessage& m) -> const COleDateTime& { return m.GetAppointment()->GetStart(); },
     [](CGWMessage& m, const COleDateTime& d) { return m.GetAppointment()->SetDate76(d); }},
    {"the end", &CItemRecord::m_dtEnd, [](CGWMessage& m) -> const COleDateTime& { return m.GetAppointment()->GetEnd(); },
     [](CGWMessage& m, const COleDateTime& d) { return m.GetAppointment()->SetDate69(d); }},
};
const KindDate kNoteDates[] = {
    {"the date", &CItemRecord::m_dtStart, [](CGWMessage& m) -> const COleDateTime& { return m.GetNote()->GetNoteDate(); },
     [](CGWMessage& m, const COleDateTime& d) { return m.GetNote()->SetDate73(d); }},
};
const KindDate kTaskDates[] = {
    {"the start", &CItemRecord::m_dtStart, [](CGWMessage& m) -> const COleDateTime& { return m.GetTask()->GetFirstDate(); },
     [](CGWMessage& m, const COleDateTime& d) { return m.GetTask()->SetDate77(d); }},
    {"the task date", &CItemRecord::m_dtTask, [](CGWMessage& m) -> const COleDateTime& { return m.GetTask()->GetThirdDate(); },
     [](CGWMessage& m, const COleDateTime& d) { return m.GetTask()->SetDate63(d); }},
    {"the due date", &CItemRecord::m_dtEnd, [](CGWMessage& m) -> const COleDateTime& { return m.GetTask()->GetSecondDate(); },
     [](CGWMessage& m, const COleDateTime& d) { return m.GetTask()->SetDate70(d); }},
};

// Writes the record's kind fields into the item through `write` (the
// caller's checked write): every date of a new item, the dates that differ
// of a changed one.
template <typename WriteFn>
void writeKindFields(const CItemRecord& record, CGWMessage& message, bool onlyChanged, WriteFn&& write) {
  std::span<const KindDate> dates;
  if (message.GetAppointment() != nullptr) {
    dates = kAppointmentDates;
  } else if (message.GetNote() != nullptr) {
    dates = kNoteDates;
  } else if (message.GetTask() != nullptr) {
    dates = kTaskDates;
  }
  for (const KindDate& date : dates) {
    if (onlyChanged && !datesDiffer(record.*date.field, date.get(message))) continue;
    write(date.what, [&] { return date.set(message, gwDate(record.*date.field)); });
  }
  if (CGWAppointment* appointment = message.GetAppointment()) {
    if (!onlyChanged || !isStoredCut(record.m_strPlace, appointment->GetPlace())) {
      write("the place", [&] { return appointment->SetText74(WideToAnsi(record.m_strPlace)); });
    }
  } else if (CGWTask* task = message.GetTask()) {
    write("the priority", [&] {
      return task->SetText79(WideToAnsi(record.m_strTaskLetter)) &&
             task->SetNumber81(static_cast<int>(record.m_dwTaskPriority));
    });
  }
}

}  // namespace

// ---- Groupware item -> handheld record ----------------------------------------------

void CMessageSync::SetMessageText(CItemRecord& record, const std::string& text, bool replaced) {
  const SyncSession& s = Session();
  std::u16string body = AnsiToWide(text);
  if (s.m_nSizeLimitGW == kSizeLimitNoText && !replaced) {
    // A new record gets no text. It counts as cut, so that a change of the
    // record never writes its empty text over the groupware's.
    if (!body.empty()) record.m_dwStatus |= ITEM_STATUS_TEXT_CUT;
    return;
  }
  const size_t limit = s.m_nSizeLimitGW == kSizeLimitChosen ? s.m_nMessageSizeGW : MESSAGE_TEXT_LIMIT;
  if (body.size() > limit) {
    const std::u16string suffix = u" " + AnsiToWide(LoadAppString(1407));
    if (limit > suffix.size()) {
      body.resize(platform::Utf16PrefixLength(body, limit - suffix.size()));
      body += suffix;
    } else {
      // A limit shorter than the suffix keeps the start of the text alone.
      body.resize(platform::Utf16PrefixLength(body, limit));
    }
    record.m_dwStatus |= ITEM_STATUS_TEXT_CUT;
  } else if (s.m_nSizeLimitGW != kSizeLimitChosen) {
    record.m_dwStatus &= ~ITEM_STATUS_TEXT_CUT;
  }
  record.m_strMessage = std::move(body);
}

BYTE CMessageSync::TransferItem(CGWMessage& message, CItemRecord* existing) {
  if (m_steps.IsCancelRequested()) return 1;
  // An item made part-way for a handheld record is no one's: it waits to
  // be removed, and the record is made again.
  if (IsPartMade(message.GetId())) return 0;
  const SyncSession& s = Session();
  const uint8_t syncType = s.m_nSyncTypeGW;
  const COleDateTime now = COleDateTime::GetCurrentTime();
  DWORD oldStatus = 0;
  bool replaced = false;

  if (existing != nullptr) {
    CItemRecord& r = *existing;
    // A handheld change that did not reach the groupware is not overwritten.
    if (IsKeptPending(WideToAnsi(r.m_strItemId))) return 0;
    // Unchanged in the groupware since the record was written from it.
    if (syncType == kSyncBoth && SameGroupwareItem(r, message.GetModifyDate())) return 0;
    CGWTask* const task = message.GetTask();
    if (syncType == kSyncBoth && task != nullptr && s.m_bHHTaskWinsGW != 0 &&
        ((r.m_dwStatus & ITEM_STATUS_COMPLETED) != 0) != (task->GetCompleted() != 0)) {
      // The handheld's completion wins when nothing else of the task changed.
      task->ReadFlag73();
      const DWORD flags = bitIf(task->GetFlag73(), ITEM_STATUS_SAVED_FROM_FORM) |
                          bitIf(task->GetFlag68(), ITEM_STATUS_KIND_FLAG_B) |
                          bitIf(task->GetAccepted(), ITEM_STATUS_ACCEPTED) |
                          bitIf(task->ReadFlag64(), ITEM_STATUS_KIND_FLAG_C);
      const DWORD mask = ITEM_STATUS_SAVED_FROM_FORM | ITEM_STATUS_KIND_FLAG_B | ITEM_STATUS_ACCEPTED |
                         ITEM_STATUS_KIND_FLAG_C;
      bool same = (r.m_dwStatus & mask) == flags;
      if (same && !task->GetPriorityText().empty()) {
        const std::u16string letter = AnsiToWide(task->GetPriorityText().substr(0, 1));
        same = platform::EqualsNoCase(letter, r.m_strTaskLetter.substr(0, 1)) &&
               r.m_dwTaskPriority == static_cast<DWORD>(task->GetPriorityNumber());
      }
      same = same && !datesDiffer(r.m_dtStart, task->GetFirstDate()) && !datesDiffer(r.m_dtTask, task->GetFirstDate()) &&
             !datesDiffer(r.m_dtEnd, task->GetSecondDate()) &&
             platform::EqualsNoCase(AnsiToWide(message.GetSubject()), r.m_strSubject) &&
             platform::EqualsNoCase(AnsiToWide(message.GetMessageText()), r.m_strMessage);
      if (same) {
        if (!Write("the completed mark",
                   [&] { return task->SetFlag67((r.m_dwStatus & ITEM_STATUS_COMPLETED) != 0 ? 1 : 0); })) {
          KeepPending(r);
          return 0;
        }
        // The record now matches the groupware item as this write left it:
        // marked, so the next run sees nothing to do.
        message.ReadModifyDate();
        r.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());
        WriteSynchronizedMark(r);
        return 0;
      }
    }
    if (r.m_dwAction == ACTION_KEEP) return 0;
    // Replaced once the new record is made and can be stored.
    oldStatus = r.m_dwStatus;
    replaced = true;
  }

  const int gwKind = message.GetKind();
  auto record = std::make_unique<CItemRecord>(m_run.Database()->GetSettings(), recordKindOf(gwKind), platform::TRUE, now);
  CItemRecord& n = *record;
  n.m_dwValue1 = 1;
  if (replaced) n.m_dwStatus |= oldStatus & ITEM_STATUS_ALARM_PASSED;
  n.m_strMessageClass = AnsiToWide(message.GetClassName());

  CGWAppointment* const appointment = message.GetAppointment();
  CGWNote* const note = message.GetNote();
  CGWTask* const task = message.GetTask();
  if (appointment != nullptr) {
    n.m_dwStatus |= bitIf(appointment->ReadFlag70(), ITEM_STATUS_SAVED_FROM_FORM) |
                    bitIf(appointment->ReadFlag65(), ITEM_STATUS_KIND_FLAG_B) |
                    bitIf(appointment->GetAccepted(), ITEM_STATUS_ACCEPTED) |
                    bitIf(appointment->ReadFlag62(), ITEM_STATUS_KIND_FLAG_C);
    n.m_dtStart = itemDate(appointment->GetStart());
    n.m_dtEnd = itemDate(appointment->GetEnd());
    n.m_dtTask.reset();
    n.m_strPlace = AnsiToWide(appointment->GetPlace());
    n.m_dwShowAs = static_cast<DWORD>(appointment->GetShowAs());
  } else if (note != nullptr) {
    n.m_dwStatus |= bitIf(note->ReadFlag69(), ITEM_STATUS_SAVED_FROM_FORM) |
                    bitIf(note->GetFlag66(), ITEM_STATUS_KIND_FLAG_B) |
                    bitIf(note->GetAccepted(), ITEM_STATUS_ACCEPTED) |
                    bitIf(note->ReadFlag62(), ITEM_STATUS_KIND_FLAG_C);
    n.m_dtStart = itemDate(note->GetNoteDate());
  } else if (task != nullptr) {
    n.m_dwStatus |= bitIf(task->ReadFlag73(), ITEM_STATUS_SAVED_FROM_FORM) |
                    bitIf(task->GetFlag68(), ITEM_STATUS_KIND_FLAG_B) |
                    bitIf(task->GetCompleted(), ITEM_STATUS_COMPLETED) |
                    bitIf(task->GetAccepted(), ITEM_STATUS_ACCEPTED) |
                    bitIf(task->ReadFlag64(), ITEM_STATUS_KIND_FLAG_C);
    n.m_dtStart = itemDate(task->GetFirstDate());
    n.m_dtTask = n.m_dtStart;
    n.m_dtEnd = itemDate(task->GetSecondDate());
    n.m_strTaskLetter = task->GetPriorityText().empty() ? std::u16string()
                                                        : AnsiToWide(task->GetPriorityText()).substr(0, 1);
    n.m_dwTaskPriority = static_cast<DWORD>(task->GetPriorityNumber());
  }

  // The appointment's alarm: the groupware keeps the lead before the start.
  if (s.m_bCreateAlarmsGW != 0 && appointment != nullptr && n.m_dtStart) {
    appointment->ReadDate86();
    const COleDateTime lead = appointment->GetAlarm();
    if (lead.GetStatus() == COleDateTime::valid && lead.m_dt > 0.0) {
      const COleDateTime alarm = *n.m_dtStart - COleDateTimeSpan(lead.m_dt);
      if (alarm.GetStatus() == COleDateTime::valid && CompareDateTime(alarm, now, platform::FALSE) > 0) {
        n.SetAlarmPending(alarm);
      }
    }
  }

  n.m_dwStatus &= ~(ITEM_STATUS_TRANSFER_CLEARED | kMessageFlagBits);
  n.m_dwStatus |= bitIf(message.ReadFlag43(), ITEM_STATUS_FLAG43) | bitIf(message.ReadFlag41(), ITEM_STATUS_FLAG41) |
                  bitIf(message.GetFlag19(), ITEM_STATUS_FLAG19) | bitIf(message.GetOpenedFlag(), ITEM_STATUS_READ) |
                  bitIf(message.ReadFlag57(), ITEM_STATUS_PRIVATE) | bitIf(message.ReadFlag26(), ITEM_STATUS_OPENED);
  n.m_dwAction = 0;
  n.m_bVersionMajor = 1;
  n.m_bVersionMinor = 1;

  const std::string folderKey = GetFolderKey(message);
  n.m_dwBoxType = static_cast<DWORD>(message.GetBoxType());
  if (n.m_dwBoxType == ITEM_BOX_POSTED) n.m_dwStatus |= ITEM_STATUS_POSTED;
  message.ReadNumber29();
  message.ReadNumber22();
  message.ReadNumber24();
  message.ReadNumber38();
  n.m_dwPriority = static_cast<DWORD>(message.GetPriority());
  n.m_dwOptions[0] = static_cast<DWORD>(message.GetNumber22());
  n.m_dwOptions[1] = static_cast<DWORD>(message.GetNumber24());
  n.m_dwOptions[2] = static_cast<DWORD>(message.GetNumber38());
  n.m_dwOptions[3] = n.m_dwOptions[2] != 0 && message.ReadNumber35() ? static_cast<DWORD>(message.GetNumber35()) : 0;
  n.m_dwOptions[4] = 0;
  n.m_dwOptions[5] = 0;
  const std::string id = message.GetId();
  n.m_strItemId = AnsiToWide(id);
  if (m_steps.IsCancelRequested()) return 1;

  n.m_senders.Clear();
  if (message.GetAddress44() && message.GetSenderAddress() != nullptr) {
    const CGWAddress& sender = *message.GetSenderAddress();
    if (!sender.GetDisplayName().empty() || !sender.GetEmailAddress().empty()) {
      n.m_senders.Add(AddressEntry(sender.GetDisplayName(), sender.GetEmailAddress(), ADDRESS_KIND_FROM));
    }
  }
  CopyRecipients(n, message);
  FitRecipients(n);
  n.m_strSenderName = AnsiToWide(message.GetFromText());
  n.m_strSubject = AnsiToWide(message.GetSubject());
  SetMessageText(n, message.GetMessageText(), replaced);
  n.m_strFolderKey = AnsiToWide(folderKey);
  n.m_dtCreated = itemDate(message.GetCreatedDate());
  if (!n.m_dtCreated) n.m_dtCreated = now;

  // Reading the texts must not leave the item opened: the remembered state
  // goes back, but only when it changed (a write is a change of the item).
  const int opened = message.GetOpenedFlag();
  if (message.ReadFlag31() != opened && Write("the read mark", [&] { return message.SetFlag32(opened); })) {
    message.ReadModifyDate();  // the item as this write left it
  }
  message.SetOpenedFlagCache(opened);
  n.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());

  // A record the format cannot hold even cut, or one whose folder the
  // handheld's tree could not take, is left out; the handheld keeps what it
  // had of the item, and the run goes on.
  if (const std::string why = WhyNotStorable(n, folderKey); !why.empty()) {
    Log("Error: Unable to write record to PDA: " + message.GetSubject() + " - left out: " + why, 3);
    LeaveOut("\"" + message.GetSubject() + "\"", why);
    return 0;
  }
  if (existing != nullptr) {
    DeleteDeviceRecord(*existing);  // frees the record
    existing = nullptr;
    ++m_nReplaced;
  }
  if (WriteDeviceRecord(n) != 0) return 1;

  if (const ItemDate time = n.GetPendingAlarm(); s.m_bCreateAlarmsGW != 0 && appointment != nullptr && time) {
    auto alarm = std::make_unique<PendingAlarm>();
    alarm->m_dtAlarm = *time;
    alarm->m_dtEnd = gwDate(n.m_dtEnd);
    alarm->m_dwPosition = n.m_dwPosition;
    alarm->m_strApplication = platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION);
    alarm->m_strDialogText = MakeAlarmText(message.GetSubject(), gwDate(n.m_dtStart), gwDate(n.m_dtEnd),
                                           appointment->GetPlace());
    m_pendingAlarms.push_back(std::move(alarm));
  }
  ++m_nWritten;
  m_newRecords[id] = std::move(record);
  return 0;
}

void CMessageSync::FitRecipients(CItemRecord& record) {
  const int all = record.m_recipients.GetCount();
  const int leftOut = record.m_recipients.LeaveOutWhatCannotBeStored();
  if (leftOut == 0) return;
  record.m_dwStatus |= ITEM_STATUS_RECIPIENTS_CUT;
  char line[160];
  std::snprintf(line, sizeof line, "Recipient list cut to what the handheld holds: %d of %d recipients left out", leftOut,
                all);
  Log(line, 3);
}

std::string CMessageSync::WhyNotStorable(CItemRecord& record, const std::string& folderKey) const {
  if (!folderKey.empty() && IsFolderLeftOut(folderKey)) return "its folder is not on the handheld";
  record.ComputeLength();
  DWORD part = 0;
  if (record.CheckStorable(&part) == 0) return std::string();
  switch (part) {
    case ITEM_HAS_ITEM_ID: return "its id is longer than a handheld record holds";
    case ITEM_HAS_MESSAGE_CLASS: return "its message class is longer than a handheld record holds";
    case ITEM_HAS_SENDERS: return "its sender's address is longer than a handheld record holds";
    case ITEM_HAS_RECIPIENTS: return "its recipient list is longer than a handheld record holds";
    default: return "a text is longer than a handheld record holds";
  }
}

BYTE CMessageSync::CopyRecipients(CItemRecord& record, CGWMessage& message) {
  record.m_recipients.Clear();
  if (!message.GetRecipients() || message.GetRecipientCollection() == nullptr) return 0;
  CGWRecipients& recipients = *message.GetRecipientCollection();
  for (int i = 1; i <= recipients.GetCount(); ++i) {
    CGWRecipient recipient;
    if (!recipients.GetItem(i, &recipient)) return 1;
    recipient.ReadAddress();
    record.m_recipients.Add(AddressEntry(recipient.GetDisplayName(), recipient.GetAddress(),
                                         static_cast<DWORD>(recipient.GetKind()),
                                         static_cast<DWORD>(recipient.GetNumber14())));
  }
  return 0;
}

// ---- Handheld change -> groupware item ----------------------------------------------

BYTE CMessageSync::UpdateGroupwareItem(CItemRecord& record) {
  CGWAccount* const account = Account();
  if (account == nullptr) return 0;
  const std::string id = WideToAnsi(record.m_strItemId);
  CGWMessage message;
  const FoundIn found = FindGroupwareMessage(*account, id, message, true);
  const bool usable = found != kNotFound && message.ReadFlag12() == 0 && IsDeletedInGroupware(record, 1) == 0;
  if (!usable) {
    // Gone in the groupware: its deletion wins, except for records made on
    // the handheld.
    if (id.empty() || id[0] != ITEM_LOCAL_ID_PREFIX[0]) DeleteDeviceRecord(record);
    return 0;
  }
  if (found == kInSharedFolder) {
    Log("Skip update - not an item of this account", 3);
    return 0;
  }
  message.ReadNumber6();
  if (record.m_dwAction >= ACTION_DECLINE && record.m_dwAction <= ACTION_RETRACT_DELETE) {
    // The action is all: after a resend the item is deleted, and nothing is
    // written into it.
    return ApplyDeviceAction(record, message);
  }
  message.ReadModifyDate();
  if (message.GetModifyDate().GetStatus() != COleDateTime::valid || message.GetModifyDate().m_dt == 0.0) {
    std::string holder;
    if (message.FindHoldingFolder(holder) == 1) return 0;
  }
  if (GroupwareChangedSince(record, message.GetModifyDate()) &&
      GroupwareChangeIsLater(record, message.GetModifyDate())) {
    // Changed in the groupware too, and later: the edit made there wins,
    // unless the item was last written by an earlier run that carried this
    // very change and was cut off before the handheld had it back.
    if (!HalfCarried(id, record, message.GetModifyDate())) {
      Log("Skip update - pdaclient Modified Date Newer: " + FormatDateTime(message.GetModifyDate(), 0, 0) +
              "  (Device: " + FormatDateTime(*record.m_dtModified, 0, 0) + ")",
          3);
      return 0;
    }
    Log("Completing the change an earlier synchronization began to write", 3);
  }

  // Every write must be taken; the first one refused ends the update, and
  // the record keeps the change for the next run. Each write taken is noted
  // with the item's new date (see CarriedChangesJournalPath).
  bool written = true;
  const auto write = [&](const char* what, auto&& call) {
    written = written && Write(what, call);
    if (written) NoteCarriedWrite(id, record, message);
  };
  CGWSession* const session = m_run.Groupware();
  message.Load(session, platform::TRUE, platform::TRUE);
  if (record.m_dwStatus & ITEM_STATUS_OPENED) write("the opened mark", [&] { return message.SetFlag27(1); });
  if (record.m_dwStatus & ITEM_STATUS_PRIVATE) write("the private mark", [&] { return message.SetFlag58(1); });
  const bool ownItem = record.m_dwBoxType == ITEM_BOX_POSTED || record.m_dwBoxType == ITEM_BOX_DRAFT;
  if (ownItem) {
    const std::string subject = WideToAnsi(record.m_strSubject);
    if (subject != message.GetSubject() && !isStoredCut(record.m_strSubject, message.GetSubject())) {
      write("the subject", [&] { return message.SetSubject(subject); });
    }
    if ((record.m_dwStatus & ITEM_STATUS_TEXT_CUT) == 0) {
      const std::string body = WideToAnsi(record.m_strMessage);
      message.GetText5();
      if (body != message.GetMessageText()) write("the text", [&] { return message.SetText5(body); });
    }
    write("the item options", [&] {
      return message.SetNumber23(static_cast<int>(record.m_dwOptions[0])) &&
             message.SetNumber25(static_cast<int>(record.m_dwOptions[1]));
    });
    if (validPriority(record.m_dwPriority)) {
      write("the priority", [&] { return message.SetNumber30(static_cast<int>(record.m_dwPriority)); });
    }
    if (record.m_dwOptions[2] != 0) {
      write("the item options", [&] {
        return message.SetNumber36(static_cast<int>(record.m_dwOptions[3])) &&
               message.SetNumber39(static_cast<int>(record.m_dwOptions[2]));
      });
    }
  }
  message.Load(session, platform::TRUE, platform::TRUE);
  const std::string comment = WideToAnsi(record.m_strComment);
  if (ownItem) writeKindFields(record, message, true, write);
  if (CGWAppointment* appointment = message.GetAppointment()) {
    if (validShowAs(record.m_dwShowAs)) {
      write("the show-as value", [&] { return appointment->SetNumber93(static_cast<int>(record.m_dwShowAs)); });
    }
    if (record.m_dwStatus & ITEM_STATUS_ACCEPTED) {
      write("the acceptance", [&] { return appointment->SetTextFlag77("", 1); });
    } else if (record.m_dwStatus & ITEM_STATUS_DECLINED) {
      write("the decline", [&] { return appointment->SetTextFlag78(comment, 1); });
    }
  } else if (CGWNote* note = message.GetNote()) {
    if (record.m_dwStatus & ITEM_STATUS_ACCEPTED) {
      write("the acceptance", [&] { return note->SetText74("", 1); });
    } else if (record.m_dwStatus & ITEM_STATUS_DECLINED) {
      write("the decline", [&] { return note->SetTextFlag75(comment, 1); });
    }
  } else if (CGWTask* task = message.GetTask()) {
    write("the completed mark",
          [&] { return task->SetFlag67((record.m_dwStatus & ITEM_STATUS_COMPLETED) != 0 ? 1 : 0); });
    if (record.m_dwStatus & ITEM_STATUS_ACCEPTED) {
      write("the acceptance", [&] { return task->SetTextFlag82("", 1); });
    } else if (record.m_dwStatus & ITEM_STATUS_DECLINED) {
      write("the decline", [&] { return task->SetTextFlag83(comment, 1); });
    }
  }
  write("the read mark", [&] { return message.SetFlag32((record.m_dwStatus & ITEM_STATUS_READ) != 0 ? 1 : 0); });
  if (!written) {
    // What the groupware took of the change is no change made there: the
    // record's mark follows the item, and the rest waits for the next run.
    message.ReadModifyDate();
    record.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());
    return 1;
  }
  const std::string key = GetFolderKey(message);
  if (!platform::EqualsNoCase(key, WideToAnsi(record.m_strFolderKey))) record.m_strFolderKey = AnsiToWide(key);
  return 0;
}

// ---- Handheld record -> new groupware item ------------------------------------------

bool CMessageSync::MaySend(const CItemRecord& record) const {
  // Only what the handheld client saved as a new item to send, never
  // synchronized and not deleted since.
  return IsLocalItemId(WideToAnsi(record.m_strItemId)) && (record.m_dwStatus & ITEM_STATUS_MADE_ON_HANDHELD) != 0 &&
         (!record.m_dtLastSync || record.m_dtLastSync->GetStatus() != COleDateTime::valid) &&
         (record.m_dwStatus & (ITEM_STATUS_DELETED | ITEM_STATUS_DELETED_ON_HANDHELD)) == 0 && record.m_dwAction == 0;
}

BYTE CMessageSync::CreateGroupwareItem(CItemRecord& record) {
  if (record.m_dwBoxType == ITEM_BOX_RECEIVED) return 0;
  CGWAccount* const account = Account();
  CGWSession* const session = m_run.Groupware();
  if (account == nullptr || session == nullptr) return 1;
  const std::string subject = WideToAnsi(record.m_strSubject);
  if (const auto made = m_madeItems.find(WideToAnsi(record.m_strItemId)); made != m_madeItems.end()) {
    // An earlier run made the item and was cut off before the handheld got
    // the record under its new id: the record takes that id now, when the
    // item is still where that run made it, as it noted it, and the
    // record's (same subject).
    const std::string& earlierId = made->second.groupwareId;
    CGWMessage earlier;
    if (FindGroupwareMessage(*account, earlierId, earlier, false) == kInAccount &&
        IsMadeAsNoted(earlier, made->second.note, false) && earlier.GetText45() != 0 &&
        earlier.GetSubject() == subject) {
      Log("Made in pdaclient by an earlier run: " + earlierId, 3);
      return StoreUnderNewId(record, earlierId);
    }
    Log("Not taken: " + earlierId + " is not the item an earlier synchronization made for this record", 3);
    m_madeItems.erase(made);
  }
  const bool toSend = record.m_dwBoxType == ITEM_BOX_SENT && !record.m_recipients.IsEmpty();
  const bool send = toSend && MaySend(record);
  if (toSend && !send) Log("Not sent: not a new item written on the handheld; kept as a draft", 3);

  // The folder: a posted item's own, else Work In Progress.
  CGWFolder* folder = nullptr;
  std::unique_ptr<CGWFolder> ownFolder;
  if (record.m_dwBoxType == ITEM_BOX_POSTED) {
    account->GetFolders();
    ownFolder = std::make_unique<CGWFolder>();
    CGWFolders* const folders = account->GetFolderCollection();
    const std::string key = WideToAnsi(record.m_strFolderKey);
    if (folders != nullptr && !key.empty() && folders->GetItemByName(key, ownFolder.get(), platform::TRUE)) {
      folder = ownFolder.get();
    } else {
      folder = SpecialFolder(FOLDER_TYPE_MAILBOX);
    }
  } else {
    folder = SpecialFolder(FOLDER_TYPE_WORK_IN_PROGRESS);
  }
  if (folder == nullptr) folder = SpecialFolder(FOLDER_TYPE_WORK_IN_PROGRESS);
  if (folder == nullptr) return 1;

  const int boxType = toSend && !send ? 4 : static_cast<int>(record.m_dwBoxType);
  bool written = true;
  const std::string oldId = WideToAnsi(record.m_strItemId);
  // An item an earlier run began to make for the record (and could not
  // remove) is made whole instead of a second one, when it is still where
  // that run made it and as it noted it.
  std::string begun;
  PartMade begunPart;
  for (const auto& [groupwareId, part] : m_partMade) {
    if (part.localId != oldId) continue;
    begun = groupwareId;
    begunPart = part;
  }
  CGWMessage fresh;
  CGWMessage earlierPart;
  bool adopt = false;
  if (!begun.empty() && FindGroupwareMessage(*account, begun, earlierPart, false) == kInAccount) {
    if (!IsMadeAsNoted(earlierPart, begunPart.note, begunPart.sending)) {
      Log("Not made whole: " + begun + " is not where an earlier synchronization began to make it, or not as it "
          "noted it",
          3);
      m_partMade.erase(begun);
    } else if (begunPart.sending && GetFolderKey(earlierPart) == SpecialFolderId(FOLDER_TYPE_SENT_ITEMS)) {
      // A mail whose sending was cut off and that went all the same (it is
      // in Sent Items, with the record's subject) is whole: the record
      // takes it, it is not sent again.
      if (earlierPart.GetText45() != 0 && earlierPart.GetSubject() == subject) {
        Log("Sent by an earlier run: " + begun, 3);
        if (NoteMadeItem(oldId, begun, kJournalMade, NoteOf(earlierPart)) != 0) return 1;
        return StoreUnderNewId(record, begun);
      }
      Log("Not taken: " + begun + " is not the mail an earlier synchronization sent for this record", 3);
      m_partMade.erase(begun);
    } else {
      adopt = earlierPart.CreateKindWrapper(platform::TRUE) != 0;
    }
  }
  CGWMessage& message = adopt ? earlierPart : fresh;
  const std::string className = classOfRecordKind(record.m_dwKind);
  const int priority = validPriority(record.m_dwPriority) ? static_cast<int>(record.m_dwPriority) : 2;
  // The item is noted before its first field is written, so a run cut off
  // while it is made leaves the next one an item to remove, not one to
  // make twice. What is noted of it: where it was made, and when.
  bool noted = true;
  MadeNote itemNote = adopt ? begunPart.note : MadeNote{};
  const auto made = [&](const std::string& id) {
    itemNote = NoteOf(message);
    noted = NoteMadeItem(oldId, id, kJournalPart, itemNote) == 0;
  };
  if (adopt) {
    Log("Made whole from the part an earlier run made: " + begun, 3);
    written = Write("the priority", [&] { return message.SetNumber30(priority); });
  } else if (!Write("a new item", [&] {
               return message.CreateInFolder(session, WideToAnsi(record.m_strSenderName), folder, className, 0,
                                             priority, boxType, made);
             })) {
    Log("Error: Unable to create the item in pdaclient: " + subject, 3);
    // An item that exists all the same is removed below, or at the next run.
    if (message.GetId().empty()) return 1;
    written = false;
  }
  std::string newId = message.GetId();

  // Every write must be taken; the first one refused ends the making, and
  // what was made goes again where it can (the record stays for the next
  // run).
  if (!noted) written = false;
  const auto write = [&](const char* what, auto&& call) { written = written && Write(what, call); };
  const bool fromForm = (record.m_dwStatus & ITEM_STATUS_SAVED_FROM_FORM) != 0;
  if (CGWAppointment* appointment = message.GetAppointment()) {
    write("the form mark", [&] { return appointment->SetFlag71(fromForm ? 1 : 0); });
  } else if (CGWNote* note = message.GetNote()) {
    write("the form mark", [&] { return note->SetFlag70(fromForm ? 1 : 0); });
  } else if (CGWTask* task = message.GetTask()) {
    write("the form mark", [&] { return task->SetFlag74(fromForm ? 1 : 0); });
  }
  writeKindFields(record, message, false, write);
  if (CGWAppointment* appointment = message.GetAppointment()) {
    if (validShowAs(record.m_dwShowAs)) {
      write("the show-as value", [&] { return appointment->SetNumber93(static_cast<int>(record.m_dwShowAs)); });
    }
  } else if (CGWTask* task = message.GetTask()) {
    write("the completed mark",
          [&] { return task->SetFlag67((record.m_dwStatus & ITEM_STATUS_COMPLETED) != 0 ? 1 : 0); });
  }
  if (record.m_dwOptions[0] != 0) {
    write("the item options", [&] { return message.SetNumber23(static_cast<int>(record.m_dwOptions[0])); });
  }
  if (record.m_dwOptions[1] != 0) {
    write("the item options", [&] { return message.SetNumber25(static_cast<int>(record.m_dwOptions[1])); });
  }
  if (record.m_dwStatus & ITEM_STATUS_PRIVATE) write("the private mark", [&] { return message.SetFlag58(1); });
  if (record.m_dwOptions[2] != 0) {
    write("the item options", [&] {
      return message.SetNumber36(static_cast<int>(record.m_dwOptions[3])) &&
             message.SetNumber39(static_cast<int>(record.m_dwOptions[2]));
    });
  }
  if (!record.m_strSenderName.empty()) {
    write("the sender", [&] { return message.SetText18(WideToAnsi(record.m_strSenderName)); });
  }
  if (!record.m_strSubject.empty()) {
    write("the subject", [&] { return message.SetSubject(WideToAnsi(record.m_strSubject)); });
  }
  if (!record.m_strMessage.empty()) {
    write("the text", [&] { return message.SetText5(WideToAnsi(record.m_strMessage)); });
  }
  if (CGWAppointment* appointment = message.GetAppointment()) {
    // The groupware keeps the alarm as the lead before the start: the
    // handheld's lead time, hours included.
    const CDeviceUserRecord* const settings = m_run.Database()->GetSettings();
    const double lead = settings != nullptr ? settings->m_alarmLead.m_span : 15.0 / 1440.0;
    write("the alarm", [&] { return appointment->SetDate87(COleDateTime(lead > 0.0 ? lead : 0.0)); });
  }
  // Nothing half-made stays behind when it can be helped.
  const auto unmake = [&](const std::string& why) {
    Log(why + ": " + WideToAnsi(record.m_strSubject), 3);
    if (message.Invoke50() == 0) {
      // Noted as part-made: the next run that can write removes it, and
      // no search brings it to the handheld meanwhile.
      Log("Error: A part-made item is left in pdaclient: " + newId, 3);
    } else {
      NoteMadeItem(oldId, newId, kJournalGone, itemNote);
    }
    return BYTE{1};
  };
  if (!written) return unmake("Error: The item made in pdaclient could not be completed");

  CGWMessage sent;
  if (send) {
    if (!message.GetRecipients() || message.GetRecipientCollection() == nullptr) {
      return unmake("Error: Unable to add the recipients");
    }
    for (const AddressEntry& entry : record.m_recipients) {
      std::unique_ptr<CGWRecipient> added;
      const std::string text = WideToAnsi(entry.m_strName.empty() ? entry.m_strAddress : entry.m_strName);
      if (!WriteItemOnly("a recipient",
                 [&] { return message.GetRecipientCollection()->AddEx(text, static_cast<int>(entry.m_dwKind), added); })) {
        return unmake("Error: Unable to add the recipient " + text);
      }
    }
    // A run cut off from here on may have sent the mail.
    if (NoteMadeItem(oldId, newId, kJournalSending, itemNote) != 0) {
      return unmake("Error: The item made in pdaclient could not be noted");
    }
    if (!WriteItemOnly("the sending", [&] { return message.Send(&sent); })) return unmake("Error: Unable to send");
    if (sent.HasInterface()) {
      newId = sent.GetId();
      // Where the sending put it, and when: what the line then notes.
      itemNote = NoteOf(sent);
      if (record.m_dwStatus & ITEM_STATUS_READ) Write("the read mark", [&] { return sent.SetFlag32(1); });
    }
  } else if (boxType != ITEM_BOX_SENT) {
    if (!Write("the read mark", [&] { return message.SetFlag32((record.m_dwStatus & ITEM_STATUS_READ) != 0 ? 1 : 0); })) {
      return unmake("Error: The item made in pdaclient could not be completed");
    }
  }
  if (NoteMadeItem(oldId, newId, kJournalMade, itemNote) != 0) return 1;
  // The record is the item as made: its mark is the item's modified time
  // after the last write.
  CGWMessage& item = sent.HasInterface() ? sent : message;
  item.ReadModifyDate();
  record.m_dwGroupwareMark = GroupwareMark(item.GetModifyDate());
  return StoreUnderNewId(record, newId);
}

BYTE CMessageSync::StoreUnderNewId(CItemRecord& record, const std::string& newId) {
  const std::string oldId = WideToAnsi(record.m_strItemId);
  // The record is stored again whole under its new id; a new id is longer
  // or shorter than the old one, so it cannot be rewritten in place.
  auto found = m_deviceRecords.find(oldId);
  std::unique_ptr<CItemRecord> owned;
  if (found != m_deviceRecords.end() && found->second.get() == &record) {
    owned = std::move(found->second);
    m_deviceRecords.erase(found);
  }
  if (CPrimaryIndex* primary = m_run.Database()->GetPrimaryIndex()) primary->DeleteByPosition(record.m_dwPosition);
  record.m_strItemId = AnsiToWide(newId);
  const BYTE written = WriteDeviceRecord(record);
  // A record already under the new id keeps its place; the moved one then
  // lives on in the store only.
  if (owned) m_deviceRecords.try_emplace(newId, std::move(owned));
  return written;
}
