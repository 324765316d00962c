// CMessageSync, the transfer of single items: a groupware item into a fresh
// handheld record (with the pending alarm of an appointment), a handheld
// change back into the groupware item, and a record made on the handheld
// as a new groupware item. What goes where is the mapping (item_mapping.h,
// plain values); here the item is read into it and its writes are applied,
// and what an earlier run left (message_sync_journals.cpp) is taken up.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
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
#include "syncengine/item_mapping.h"
#include "syncengine/message_sync.h"
#include "syncengine/sync_engine_app.h"
#include "syncrunner/sync_session.h"

using platform::BYTE;
using platform::COleDateTime;
using platform::DWORD;

namespace {

ItemKind kindOf(CGWMessage& message) {
  if (message.GetAppointment() != nullptr) return ItemKind::Appointment;
  if (message.GetNote() != nullptr) return ItemKind::Note;
  if (message.GetTask() != nullptr) return ItemKind::Task;
  return ItemKind::None;
}

// What the transfer reads of an item before its addresses and texts: the
// kind's marks and fields (the appointment's alarm lead when an alarm is
// wanted), the flags, the numbers and the id.
void readItemHead(CGWMessage& message, bool wantAlarm, ItemFields& item) {
  item.gwKind = message.GetKind();
  item.kind = kindOf(message);
  item.className = message.GetClassName();
  if (CGWAppointment* const appointment = message.GetAppointment()) {
    item.savedFromForm = appointment->ReadFlag70() != 0;
    item.kindFlagB = appointment->ReadFlag65() != 0;
    item.accepted = appointment->GetAccepted() != 0;
    item.kindFlagC = appointment->ReadFlag62() != 0;
    item.start = appointment->GetStart();
    item.end = appointment->GetEnd();
    item.place = appointment->GetPlace();
    item.showAs = appointment->GetShowAs();
    if (wantAlarm && ItemDateOf(item.start)) {
      appointment->ReadDate86();
      item.alarmLead = appointment->GetAlarm();
    }
  } else if (CGWNote* const note = message.GetNote()) {
    item.savedFromForm = note->ReadFlag69() != 0;
    item.kindFlagB = note->GetFlag66() != 0;
    item.accepted = note->GetAccepted() != 0;
    item.kindFlagC = note->ReadFlag62() != 0;
    item.start = note->GetNoteDate();
  } else if (CGWTask* const task = message.GetTask()) {
    item.savedFromForm = task->ReadFlag73() != 0;
    item.kindFlagB = task->GetFlag68() != 0;
    item.completed = task->GetCompleted() != 0;
    item.accepted = task->GetAccepted() != 0;
    item.kindFlagC = task->ReadFlag64() != 0;
    item.start = task->GetFirstDate();
    item.end = task->GetSecondDate();
    item.priorityText = task->GetPriorityText();
    item.priorityNumber = task->GetPriorityNumber();
  }
  item.flag43 = message.ReadFlag43() != 0;
  item.flag41 = message.ReadFlag41() != 0;
  item.flag19 = message.GetFlag19() != 0;
  item.opened = message.GetOpenedFlag() != 0;
  item.privateMark = message.ReadFlag57() != 0;
  item.openedMark = message.ReadFlag26() != 0;
  item.boxType = message.GetBoxType();
  message.ReadNumber29();
  message.ReadNumber22();
  message.ReadNumber24();
  message.ReadNumber38();
  item.priority = message.GetPriority();
  item.options[0] = message.GetNumber22();
  item.options[1] = message.GetNumber24();
  item.options[2] = message.GetNumber38();
  item.options[3] = item.options[2] != 0 && message.ReadNumber35() ? message.GetNumber35() : 0;
  item.id = message.GetId();
}

// The item's sender, recipients (as many as can be read) and texts.
void readItemTexts(CGWMessage& message, ItemFields& item) {
  if (message.GetAddress44() && message.GetSenderAddress() != nullptr) {
    const CGWAddress& sender = *message.GetSenderAddress();
    if (!sender.GetDisplayName().empty() || !sender.GetEmailAddress().empty()) {
      item.sender = AddressEntry(sender.GetDisplayName(), sender.GetEmailAddress(), ADDRESS_KIND_FROM);
    }
  }
  if (message.GetRecipients() && message.GetRecipientCollection() != nullptr) {
    CGWRecipients& recipients = *message.GetRecipientCollection();
    for (int i = 1; i <= recipients.GetCount(); ++i) {
      CGWRecipient recipient;
      if (!recipients.GetItem(i, &recipient)) break;
      recipient.ReadAddress();
      item.recipients.emplace_back(recipient.GetDisplayName(), recipient.GetAddress(),
                                   static_cast<DWORD>(recipient.GetKind()), static_cast<DWORD>(recipient.GetNumber14()));
    }
  }
  item.fromText = message.GetFromText();
  item.subject = message.GetSubject();
  item.text = message.GetMessageText();
  item.created = message.GetCreatedDate();
}

// The item's values a handheld change is compared with, once the item is
// loaded again: its kind's dates and place.
void readKindValues(CGWMessage& message, ChangedItemValues& item) {
  if (CGWAppointment* const appointment = message.GetAppointment()) {
    item.start = appointment->GetStart();
    item.end = appointment->GetEnd();
    item.place = appointment->GetPlace();
  } else if (CGWNote* const note = message.GetNote()) {
    item.start = note->GetNoteDate();
  } else if (CGWTask* const task = message.GetTask()) {
    item.start = task->GetFirstDate();
    item.taskDate = task->GetThirdDate();
    item.end = task->GetSecondDate();
  }
}

// One write of the mapping into the item: the setter of the field for the
// item's kind; the groupware's answer (non-zero taken).
int applyWrite(CGWMessage& message, const ItemWrite& write) {
  CGWAppointment* const appointment = message.GetAppointment();
  CGWNote* const note = message.GetNote();
  CGWTask* const task = message.GetTask();
  switch (write.field) {
    case ItemField::FormMark:
      if (appointment != nullptr) return appointment->SetFlag71(write.number);
      if (note != nullptr) return note->SetFlag70(write.number);
      return task != nullptr ? task->SetFlag74(write.number) : 0;
    case ItemField::Start:
      if (appointment != nullptr) return appointment->SetDate76(write.date);
      if (note != nullptr) return note->SetDate73(write.date);
      return task != nullptr ? task->SetDate77(write.date) : 0;
    case ItemField::End:
      if (appointment != nullptr) return appointment->SetDate69(write.date);
      return task != nullptr ? task->SetDate70(write.date) : 0;
    case ItemField::TaskDate: return task != nullptr ? task->SetDate63(write.date) : 0;
    case ItemField::Place: return appointment != nullptr ? appointment->SetText74(write.text) : 0;
    case ItemField::TaskPriority:
      return task != nullptr && task->SetText79(write.text) && task->SetNumber81(write.number) ? 1 : 0;
    case ItemField::ShowAs: return appointment != nullptr ? appointment->SetNumber93(write.number) : 0;
    case ItemField::Completed: return task != nullptr ? task->SetFlag67(write.number) : 0;
    case ItemField::Options01: return message.SetNumber23(write.number) && message.SetNumber25(write.second) ? 1 : 0;
    case ItemField::Option0: return message.SetNumber23(write.number);
    case ItemField::Option1: return message.SetNumber25(write.number);
    case ItemField::Options23: return message.SetNumber36(write.number) && message.SetNumber39(write.second) ? 1 : 0;
    case ItemField::Priority: return message.SetNumber30(write.number);
    case ItemField::OpenedMark: return message.SetFlag27(write.number);
    case ItemField::PrivateMark: return message.SetFlag58(write.number);
    case ItemField::Sender: return message.SetText18(write.text);
    case ItemField::Subject: return message.SetSubject(write.text);
    case ItemField::Text: return message.SetText5(write.text);
    case ItemField::AlarmLead: return appointment != nullptr ? appointment->SetDate87(write.date) : 0;
    case ItemField::Accept:
      if (appointment != nullptr) return appointment->SetTextFlag77(write.text, write.number);
      if (note != nullptr) return note->SetText74(write.text, write.number);
      return task != nullptr ? task->SetTextFlag82(write.text, write.number) : 0;
    case ItemField::Decline:
      if (appointment != nullptr) return appointment->SetTextFlag78(write.text, write.number);
      if (note != nullptr) return note->SetTextFlag75(write.text, write.number);
      return task != nullptr ? task->SetTextFlag83(write.text, write.number) : 0;
    case ItemField::ReadMark: return message.SetFlag32(write.number);
  }
  return 0;
}

// A record without its texts and lists (their memory given back).
void KeepHeadOnly(CItemRecord& record) {
  record.m_senders = AddressList();
  record.m_recipients = AddressList();
  for (std::u16string* text : {&record.m_strSenderName, &record.m_strSubject, &record.m_strMessage, &record.m_strExtra1,
                               &record.m_strExtra2, &record.m_strExtra3, &record.m_strComment, &record.m_strPlace,
                               &record.m_strExtra4, &record.m_strExtra5, &record.m_strMadeFromId}) {
    std::u16string().swap(*text);
  }
}

}  // namespace

// ---- Groupware item -> handheld record ----------------------------------------------

bool CMessageSync::KeepHandheldCompletion(CGWMessage& message, CItemRecord& r) {
  CGWTask* const task = message.GetTask();
  if (task == nullptr || Session().m_bHHTaskWinsGW == 0 ||
      ((r.m_dwStatus & ITEM_STATUS_COMPLETED) != 0) == (task->GetCompleted() != 0)) {
    return false;
  }
  // The handheld's completion wins when nothing else of the task changed.
  task->ReadFlag73();
  const auto bitIf = [](int flag, DWORD bit) { return flag != 0 ? bit : DWORD{0}; };
  const DWORD flags = bitIf(task->GetFlag73(), ITEM_STATUS_SAVED_FROM_FORM) |
                      bitIf(task->GetFlag68(), ITEM_STATUS_KIND_FLAG_B) | bitIf(task->GetAccepted(), ITEM_STATUS_ACCEPTED) |
                      bitIf(task->ReadFlag64(), ITEM_STATUS_KIND_FLAG_C);
  const DWORD mask = ITEM_STATUS_SAVED_FROM_FORM | ITEM_STATUS_KIND_FLAG_B | ITEM_STATUS_ACCEPTED | ITEM_STATUS_KIND_FLAG_C;
  bool same = (r.m_dwStatus & mask) == flags;
  if (same && !task->GetPriorityText().empty()) {
    const std::u16string letter = AnsiToWide(task->GetPriorityText().substr(0, 1));
    same = platform::EqualsNoCase(letter, r.m_strTaskLetter.substr(0, 1)) &&
           r.m_dwTaskPriority == static_cast<DWORD>(task->GetPriorityNumber());
  }
  same = same && !DatesDiffer(r.m_dtStart, task->GetFirstDate()) && !DatesDiffer(r.m_dtTask, task->GetFirstDate()) &&
         !DatesDiffer(r.m_dtEnd, task->GetSecondDate()) &&
         platform::EqualsNoCase(AnsiToWide(message.GetSubject()), r.m_strSubject) &&
         platform::EqualsNoCase(AnsiToWide(message.GetMessageText()), r.m_strMessage);
  if (!same) return false;
  if (!Write("the completed mark",
             [&] { return task->SetFlag67((r.m_dwStatus & ITEM_STATUS_COMPLETED) != 0 ? 1 : 0); })) {
    KeepPending(r);
    return true;
  }
  // The record now matches the groupware item as this write left it:
  // marked, so the next run sees nothing to do.
  message.ReadModifyDate();
  r.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());
  WriteSynchronizedMark(r);
  return true;
}

bool CMessageSync::ReplacesRecord(CGWMessage& message, CItemRecord& r) {
  // A handheld change that did not reach the groupware is not overwritten.
  if (IsKeptPending(WideToAnsi(r.m_strItemId))) return false;
  if (Session().m_nSyncTypeGW == kSyncBoth) {
    // Unchanged in the groupware since the record was written from it.
    if (SameGroupwareItem(r, message.GetModifyDate())) return false;
    if (KeepHandheldCompletion(message, r)) return false;
  }
  return r.m_dwAction != ACTION_KEEP;
}

BYTE CMessageSync::TransferItem(CGWMessage& message, CItemRecord* existing) {
  if (m_steps.IsCancelRequested()) return 1;
  // An item begun for a handheld record is no one's: it waits to be
  // removed, and the record is made again; one made for a record the
  // handheld still holds under its local id is that record's. A mail that
  // went out is neither.
  if (IsPartMade(message.GetId())) return 0;
  if (existing != nullptr && !ReplacesRecord(message, *existing)) return 0;

  // The item as the mapping takes it; the record is replaced once the new
  // one is made and can be stored.
  RecordMappingOptions options = TextOptions(existing != nullptr);
  options.now = COleDateTime::GetCurrentTime();
  options.createAlarms = Session().m_bCreateAlarmsGW != 0;
  options.keptStatus = existing != nullptr ? existing->m_dwStatus & ITEM_STATUS_ALARM_PASSED : 0;
  ItemFields item;
  readItemHead(message, options.createAlarms, item);
  // Filed where the handheld shows it, or left out below.
  std::string folderWhy;
  const std::string groupwareKey = GetFolderKey(message);
  options.folderKey = HandheldFolderKey(groupwareKey, folderWhy);
  if (m_steps.IsCancelRequested()) return 1;
  // The search takes no deleted item and only the chosen folders: one in
  // the Trash now, or in a folder not chosen for the handheld, was deleted
  // or filed there at the desk while the run read the mailbox. That is the
  // person's own doing, as the next docking would find it (the handheld's
  // copy goes), not a thing the handheld cannot show; nothing is written
  // into the item.
  if (!folderWhy.empty() && TakeFilingAtTheDesk(groupwareKey, message.GetSubject(), existing)) return 0;
  readItemTexts(message, item);
  auto record = std::make_unique<CItemRecord>(m_run.Database()->GetSettings(), RecordKindOfItem(item.gwKind),
                                              platform::TRUE, options.now);
  CItemRecord& n = *record;
  RecordFromItem(item, options, n);
  FitRecipients(n);

  // Reading the texts must not leave the item opened: the remembered state
  // goes back, but only when it changed (a write is a change of the item).
  const int opened = message.GetOpenedFlag();
  if (message.ReadFlag31() != opened && Write("the read mark", [&] { return message.SetFlag32(opened); })) {
    message.ReadModifyDate();  // the item as this write left it
  }
  message.SetOpenedFlagCache(opened);
  n.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());

  // A record the format cannot hold even cut, or one whose folder the
  // handheld cannot show, is left out, and the run goes on. The handheld
  // keeps what it had of the item, unless the item now lies in a folder the
  // handheld cannot show: its old copy goes too.
  if (const std::string why = folderWhy.empty() ? WhyNotStorable(n, options.folderKey) : folderWhy; !why.empty()) {
    Log("Error: Unable to write record to PDA: " + item.subject + " - left out: " + why, 3);
    if (existing != nullptr && !folderWhy.empty()) {
      Log("Removed from the handheld: its copy of " + QuotedName(item.subject), 3);
      DeleteDeviceRecord(*existing);  // frees the record
      LeaveOut(QuotedName(item.subject), why + "; its copy there was removed");
      return 0;
    }
    LeaveOut(QuotedName(item.subject), why);
    return 0;
  }
  if (existing != nullptr) {
    DeleteDeviceRecord(*existing);  // frees the record
    existing = nullptr;
    ++m_nReplaced;
  }
  if (WriteDeviceRecord(n) != 0) return 1;

  if (const ItemDate time = n.GetPendingAlarm(); options.createAlarms && item.kind == ItemKind::Appointment && time) {
    auto alarm = std::make_unique<PendingAlarm>();
    alarm->m_dtAlarm = *time;
    alarm->m_dtEnd = n.m_dtEnd ? *n.m_dtEnd : COleDateTime(0.0);
    alarm->m_dwPosition = n.m_dwPosition;
    alarm->m_strApplication = platform::Utf16ToUtf8(ITEM_ALARM_APPLICATION);
    alarm->m_strDialogText = MakeAlarmText(item.subject, n.m_dtStart ? *n.m_dtStart : COleDateTime(0.0),
                                           alarm->m_dtEnd, item.place);
    m_pendingAlarms.push_back(std::move(alarm));
  }
  ++m_nWritten;
  // The record's texts and lists are in the store now, and nothing of the
  // run reads them again: the new-record map keeps what the removal of old
  // records asks (its place in the store, its dates).
  KeepHeadOnly(n);
  m_newRecords[item.id] = std::move(record);
  return 0;
}

RecordMappingOptions CMessageSync::TextOptions(bool replaced) {
  const SyncSession& s = Session();
  RecordMappingOptions options;
  options.replaced = replaced;
  options.sizeLimit = s.m_nSizeLimitGW;
  options.messageSize = s.m_nMessageSizeGW;
  // The words a cut text ends with, read once.
  if (m_strCutSuffix.empty()) m_strCutSuffix = AnsiToWide(LoadAppString(1407));
  options.cutSuffix = m_strCutSuffix;
  return options;
}

void CMessageSync::FitRecipients(CItemRecord& record) {
  const int all = record.m_recipients.GetCount();
  const int leftOut = record.m_recipients.LeaveOutWhatCannotBeStored();
  if (leftOut == 0) return;
  // The handheld names them ("and N more"), and a reply to everyone or a
  // resend made there gets them back at the desktop.
  record.SetRecipientsLeftOut(static_cast<DWORD>(leftOut));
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

// ---- Handheld change -> groupware item ----------------------------------------------

BYTE CMessageSync::UpdateGroupwareItem(CItemRecord& record) {
  CGWAccount* const account = Account();
  if (account == nullptr) return 0;
  const std::string id = WideToAnsi(record.m_strItemId);
  CGWMessage message;
  const FoundIn found = FindGroupwareMessage(*account, id, message, true);
  const bool trashed = found == kInAccount && IsDeletedInGroupware(record, 1) != 0;
  const bool usable = found != kNotFound && !trashed && message.ReadFlag12() == 0;

  // Every write must be taken; the first one refused ends the update, and
  // the record keeps the change for the next run. Each write taken is noted
  // with the item's new date (see CarriedChangesJournalPath).
  bool written = true;
  bool carried = false;
  const auto apply = [&](const std::vector<ItemWrite>& writes) {
    for (const ItemWrite& write : writes) {
      if (!written) return;
      written = Write(write.what, [&] { return applyWrite(message, write); });
      if (written) NoteCarriedWrite(id, record, message);
      carried = carried || written;
    }
  };
  // The record's values that differ from the item's are written into it.
  const auto writeChange = [&] {
    CGWSession* const session = m_run.Groupware();
    message.Load(session, platform::TRUE, platform::TRUE);
    ChangedItemValues current;
    current.subject = message.GetSubject();
    if (WritesText(record)) {
      message.GetText5();
      current.text = message.GetMessageText();
    }
    apply(WritesForChangedHead(record, current));
    message.Load(session, platform::TRUE, platform::TRUE);
    readKindValues(message, current);
    apply(WritesForChangedKind(record, kindOf(message), current));
  };

  // In the trash by a deletion of this handheld's that an earlier run
  // carried and was cut off before the handheld had its record back, and
  // taken back out of the handheld's trash since: the run's own write is no
  // deletion made in pdaclient, and the handheld's later change is carried
  // over it, the item back where it was.
  bool takenBack = false;
  if (trashed && message.ReadFlag12() == 0 && TrashedByCarriedDeletion(record, message)) {
    // A client library of an earlier release cannot take it back: this
    // record keeps its change for a docking with this release's library,
    // and the run's other writes go on.
    const auto takeBack = [&] { return message.Undelete(); };
    const char* const what = "the item's return from the trash";
    const bool earlierLibrary = m_run.Groupware() != nullptr && m_run.Groupware()->IsEarlierLibrary();
    if (!(earlierLibrary ? WriteItemOnly(what, takeBack) : Write(what, takeBack))) return 1;
    Log("Taken back out of the trash on the handheld since an earlier synchronization carried its deletion: the item "
        "leaves pdaclient's trash too",
        3);
    if (m_bAccountItemsRead) m_accountItems[id] = false;
    takenBack = true;
  }
  if (!usable && !takenBack) {
    // Gone in the groupware: its deletion wins, except for records made on
    // the handheld.
    if (!id.empty() && id[0] == ITEM_LOCAL_ID_PREFIX[0]) return 0;
    if (trashed && DeletesItem(record)) {
      // Deleted on the handheld, and the item is in the trash already: the
      // deletion was carried (by a docking cut off before the handheld had
      // its record back, or by pdaclient itself). The action is all, as it
      // is for an item still there: nothing of the record is written into
      // the item, and the record ends as the action leaves it.
      NoteDeletionDone(id, message);
      EndCarriedDeletion(record, "Deleted in pdaclient already: the deletion made on the handheld is done, and "
                                 "nothing else of the record is written");
      return 0;
    }
    if (trashed && WritesOwnItemFields(record)) {
      // What the person wrote into an item of their own is not lost with
      // it: the item in the trash takes it, whatever the trash dated it
      // (a write refused keeps the record and its change for the next run).
      writeChange();
      if (!written) return 1;
      Log("Deleted in pdaclient: the change made on the handheld is written into the item in the trash", 3);
    } else if (found == kNotFound) {
      Log("Deleted in pdaclient: the change made on the handheld goes with the item", 3);
      if (DeletesItem(record)) NoteGoneItemsDeletion(id, record);
    }
    DeleteDeviceRecord(record);
    return 0;
  }
  if (found == kInSharedFolder) {
    Log("Skip update - not an item of this account", 3);
    return 0;
  }
  message.ReadNumber6();
  if (DeletesItem(record)) {
    // The action is all: after a resend the item is deleted, and nothing is
    // written into it.
    return ApplyDeviceAction(record, message);
  }
  message.ReadModifyDate();
  if (message.GetModifyDate().GetStatus() != COleDateTime::valid || message.GetModifyDate().m_dt == 0.0) {
    std::string holder;
    if (message.FindHoldingFolder(holder) == 1) return 0;
  }
  // Changed in the groupware too, and later: the edit made there wins,
  // unless an earlier run was cut off while it carried this very change
  // (or the item was just taken back out of the trash for the record).
  // A pdaclient put back from a copy holds the item older than the record's
  // mark: that is no edit made there, and the record is carried again.
  const bool again = m_carryAgain.count(id) != 0;
  if (again) Log("Carried again: pdaclient, put back from a copy, holds an older state of the item", 3);
  if (!takenBack && !again && GroupwareEditWins(id, record, message)) return 0;

  writeChange();
  // The item now holds the handheld's change: dated by when it was made
  // there, with the last write.
  if (written && carried) written = NoteCarriedChange(record, message);
  if (!written) {
    // What the groupware took of the change is no change made there: the
    // record's mark follows the item, and the rest waits for the next run.
    message.ReadModifyDate();
    record.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());
    return 1;
  }
  if (again) ++m_nCarriedAgain;
  // The record is filed where the item is (pdaclient moved it, or an
  // earlier client's save filed the record elsewhere), where the handheld
  // shows that folder; the key is one of the record's texts, so the record
  // is stored again whole. Outside the date window no search replaces the
  // record, and it would stay where it was for good.
  const std::string key = GetFolderKey(message);
  if (!key.empty() && !platform::EqualsNoCase(key, WideToAnsi(record.m_strFolderKey)) && ShowsFolder(key)) {
    const std::u16string before = record.m_strFolderKey;
    record.m_strFolderKey = AnsiToWide(key);
    if (StoreUnderNewId(record, id) != 0) record.m_strFolderKey = before;
  }
  return 0;
}

bool CMessageSync::NoteCarriedChange(const CItemRecord& record, CGWMessage& message) {
  int64_t seconds = 0;
  if (!HandheldChangeSeconds(record, seconds)) return true;  // no time to date it by
  message.ReadModifyDate();
  const std::string note = CarriedChangeNote(seconds, message.GetModifyDate());
  return Write("the time of the handheld's change", [&] { return message.SetCarriedChange(note); });
}

// ---- A mail written on the handheld from another item -------------------------------

CMessageSync::NeverHad CMessageSync::WhatTheHandheldNeverHad(const CItemRecord& record, CGWAccount& account) {
  const bool wantRecipients = record.m_bMadeAs == ITEM_MADE_AS_REPLY_ALL || record.m_bMadeAs == ITEM_MADE_AS_RESEND;
  const bool wantText = record.m_bMadeAs == ITEM_MADE_AS_FORWARD || record.m_bMadeAs == ITEM_MADE_AS_RESEND;
  const std::string sourceId = WideToAnsi(record.m_strMadeFromId);
  // An item made on the handheld itself was never cut for it.
  if ((!wantRecipients && !wantText) || sourceId.empty() || IsLocalItemId(sourceId)) return {};
  CGWMessage message;
  if (FindGroupwareMessage(account, sourceId, message, true) == kNotFound ||
      !message.Load(m_run.Groupware(), platform::FALSE, platform::TRUE)) {
    Log("Made from an item pdaclient no longer has (" + sourceId + "): it goes as written on the handheld", 3);
    return {};
  }
  // Reading the text must not leave the item opened.
  const int opened = message.GetOpenedFlag();
  if (wantText) message.GetText5();
  ItemFields item;
  readItemTexts(message, item);
  if (message.ReadFlag31() != opened) Write("the read mark", [&] { return message.SetFlag32(opened); });

  // The handheld's copy of the item: its record, or the record the transfer
  // makes of it when the handheld no longer holds one.
  const auto held = m_deviceRecords.find(sourceId);
  std::unique_ptr<CItemRecord> made;
  if (held == m_deviceRecords.end()) {
    made = std::make_unique<CItemRecord>(nullptr, ITEM_KIND_MAIL, platform::TRUE);
    for (const AddressEntry& entry : item.recipients) made->m_recipients.Add(entry);
    made->SetRecipientsLeftOut(static_cast<DWORD>(made->m_recipients.LeaveOutWhatCannotBeStored()));
    SetRecordText(*made, item.text, TextOptions(false));
  }
  const CItemRecord& copy = made ? *made : *held->second;

  NeverHad neverHad;
  // Only a copy marked cut lacks anything: the list of a mail written on
  // the handheld is the person's own, not a copy of the item's.
  if (wantRecipients && (copy.m_dwStatus & ITEM_STATUS_RECIPIENTS_CUT) != 0) {
    neverHad.recipients = RecipientsNotHeld(item.recipients, copy.m_recipients);
  }
  if (wantText && (copy.m_dwStatus & ITEM_STATUS_TEXT_CUT) != 0) {
    const std::u16string whole = AnsiToWide(item.text);
    neverHad.text = TextWithWhatWasCut(record.m_strMessage, copy.m_strMessage, whole);
    if (neverHad.text) {
      Log("The part of the text the handheld never had, put where its copy was cut: " +
              std::to_string(neverHad.text->size()) + " characters in all",
          3);
    } else if (copy.m_strMessage.size() < whole.size()) {
      Log("The end of the text the handheld held cut was changed there: the text goes as written on the handheld", 3);
    }
  }
  return neverHad;
}

// ---- Handheld record -> new groupware item ------------------------------------------

bool CMessageSync::WrittenToSend(const CItemRecord& record) {
  return record.m_dwBoxType == ITEM_BOX_SENT && !record.m_recipients.IsEmpty();
}

bool CMessageSync::MaySend(const CItemRecord& record) const {
  // Only what the handheld client saved as a new item to send, never
  // synchronized and not deleted since.
  return IsLocalItemId(WideToAnsi(record.m_strItemId)) && (record.m_dwStatus & ITEM_STATUS_MADE_ON_HANDHELD) != 0 &&
         (!record.m_dtLastSync || record.m_dtLastSync->GetStatus() != COleDateTime::valid) &&
         !record.IsDeleted() && record.m_dwAction == 0;
}

CGWFolder* CMessageSync::FolderForNewItem(const CItemRecord& record, CGWAccount& account,
                                          std::unique_ptr<CGWFolder>& ownFolder) {
  // A posted item's own folder, else Work In Progress.
  CGWFolder* folder = nullptr;
  if (record.m_dwBoxType == ITEM_BOX_POSTED) {
    account.GetFolders();
    ownFolder = std::make_unique<CGWFolder>();
    CGWFolders* const folders = account.GetFolderCollection();
    const std::string key = WideToAnsi(record.m_strFolderKey);
    if (folders != nullptr && !key.empty() && folders->GetItemByName(key, ownFolder.get(), platform::TRUE)) {
      folder = ownFolder.get();
    } else {
      folder = SpecialFolder(FOLDER_TYPE_MAILBOX);
    }
  } else {
    folder = SpecialFolder(FOLDER_TYPE_WORK_IN_PROGRESS);
  }
  return folder != nullptr ? folder : SpecialFolder(FOLDER_TYPE_WORK_IN_PROGRESS);
}

BYTE CMessageSync::CreateGroupwareItem(CItemRecord& record) {
  if (record.m_dwBoxType == ITEM_BOX_RECEIVED) return 0;
  CGWAccount* const account = Account();
  CGWSession* const session = m_run.Groupware();
  if (account == nullptr || session == nullptr) return 1;
  // What earlier runs left for the record, decided once before anything is
  // written (earlier_run.h): a mail that went out is taken, never sent
  // again; an item made whole is written again from the record (changed on
  // the handheld since, perhaps), one begun is made whole; either deleted
  // in pdaclient since, the deletion wins (gone from a pdaclient put back
  // from a copy, it is made again); a mail that may have gone out is
  // kept as a draft and the person told; otherwise the item is made.
  const EarlierRun left = EarlierRunOf(record);
  // Gone from a pdaclient that went back: no deletion, made again as held.
  if (left.lacked) return MakeLackedItemAgain(record, left);
  if ((left.state == EarlierState::WentOut || left.state == EarlierState::Whole) && left.Deleted()) {
    return LeaveDeletedEarlierItem(record, left);
  }
  const bool unsure = left.state == EarlierState::MayHaveGoneOut;
  if (unsure) {
    const std::string subject = WideToAnsi(record.m_strSubject);
    Log("Error: Not sent again: \"" + subject +
            "\" may have gone out: a synchronization that was cut off began to send it, and pdaclient no longer "
            "shows whether it did. It is kept as a draft, on the handheld and in pdaclient's Work In Progress: ask "
            "its recipients whether it arrived, and send the draft if it did not",
        3);
    Log("The mail whose sending was begun: " + left.itemId, 3);
    m_unsureSendings.push_back(subject);
    // Nothing typed is lost, and nothing goes out by itself.
    record.m_dwBoxType = ITEM_BOX_DRAFT;
    SettleEarlierItem(left.itemId);
    m_partMade.erase(left.itemId);
    if (const auto made = m_madeItems.find(WideToAnsi(record.m_strItemId));
        made != m_madeItems.end() && made->second.groupwareId == left.itemId) {
      m_madeItems.erase(made);
    }
  }
  // The item taken up: the sent mail, the one made whole or begun (for a
  // mail kept as a draft, the draft a cut-off run began for it).
  const std::string takenId = unsure ? left.draftId : left.state == EarlierState::Nothing ? std::string() : left.itemId;
  CGWMessage earlier;
  if (!takenId.empty()) {
    if (FindGroupwareMessage(*account, takenId, earlier, false) != kInAccount ||
        (left.state != EarlierState::WentOut && earlier.CreateKindWrapper(platform::TRUE) == 0)) {
      Log("Error: Unable to read the item an earlier synchronization made for the record: " + takenId, 3);
      return 1;
    }
    SettleEarlierItem(takenId);
  }
  if (left.state == EarlierState::WentOut) return TakeEarlierSentItem(record, takenId, earlier);
  const bool adopt = !takenId.empty();
  const EarlierItemFacts* const takenFacts = adopt ? EarlierItemOf(takenId) : nullptr;
  const bool madeWhole = takenFacts != nullptr && StateOfItem(takenFacts->evidence) == EarlierState::Whole;

  // A mail written from another item takes what the handheld never had of
  // it; the record stays as the handheld has it, and says what it lacks.
  const NeverHad neverHad = WhatTheHandheldNeverHad(record, *account);
  std::optional<CItemRecord> completed;
  if (neverHad.text) {
    completed.emplace(record);
    completed->m_strMessage = *neverHad.text;
    record.m_dwStatus |= ITEM_STATUS_TEXT_CUT;
  }
  const AddressList sendTo = RecipientsToSend(record.m_recipients, neverHad.recipients);
  if (const int added = sendTo.GetCount() - record.m_recipients.GetCount(); added > 0) {
    record.SetRecipientsLeftOut(static_cast<DWORD>(added));
    Log("Recipients the handheld never had of the mail it was made from, added: " + std::to_string(added), 3);
  }
  const bool toSend = WrittenToSend(record);
  const bool send = toSend && MaySend(record);
  if (toSend && !send) Log("Not sent: not a new item written on the handheld; kept as a draft", 3);
  std::unique_ptr<CGWFolder> ownFolder;
  CGWFolder* const folder = FolderForNewItem(record, *account, ownFolder);
  if (folder == nullptr) return 1;
  const NewItemHead head = HeadForNewItem(record, toSend && !send);

  CGWMessage fresh;
  CGWMessage& message = adopt ? earlier : fresh;
  const std::string oldId = WideToAnsi(record.m_strItemId);
  // The item is noted before its first field is written, so a run cut off
  // while it is made leaves the next one an item to remove, not one to
  // make twice. What is noted of it: where it was made, and when.
  bool noted = true;
  MadeNote itemNote = adopt ? NoteOf(earlier) : MadeNote{};
  const auto made = [&](const std::string& id) {
    itemNote = NoteOf(message);
    noted = NoteMadeItem(oldId, record.LocalIdMark(), id, kJournalPart, itemNote) == 0;
  };
  bool written = true;
  if (adopt) {
    Log(madeWhole ? "Made in pdaclient by an earlier run, written again from the record: " + takenId
                  : "Made whole from the part an earlier run made: " + takenId,
        3);
    written = Write("the priority", [&] { return message.SetNumber30(head.priority); });
  } else if (!Write("a new item", [&] {
               return message.CreateInFolder(session, WideToAnsi(record.m_strSenderName), folder, head.className, 0,
                                             head.priority, head.boxType, made, KeyFor(record, KeyState::Part));
             })) {
    Log("Error: Unable to create the item in pdaclient: " + WideToAnsi(record.m_strSubject), 3);
    // An item that exists all the same is removed below, or at the next run.
    if (message.GetId().empty()) return 1;
    written = false;
  }
  const std::string newId = message.GetId();

  // Every write must be taken; the first one refused ends the making, and
  // what was made goes again where it can (the record stays for the next
  // run).
  if (!noted) written = false;
  const CDeviceUserRecord* const settings = m_run.Database()->GetSettings();
  const double alarmLead = settings != nullptr ? settings->m_alarmLead.m_span : 15.0 / 1440.0;
  for (const ItemWrite& write : WritesForNewItem(completed ? *completed : record, kindOf(message), alarmLead)) {
    if (!written) break;
    written = Write(write.what, [&] { return applyWrite(message, write); });
  }
  if (!written) {
    return AbandonMadeItem(message, record, newId, itemNote, madeWhole,
                           "Error: The item made in pdaclient could not be completed");
  }
  return CompleteMadeItem(message, record, sendTo, send, unsure, head.boxType, newId, itemNote, madeWhole);
}

BYTE CMessageSync::CompleteMadeItem(CGWMessage& message, CItemRecord& record, const AddressList& sendTo, bool send,
                                    bool addressed, int boxType, std::string newId, MadeNote itemNote, bool madeWhole) {
  const std::string oldId = WideToAnsi(record.m_strItemId);
  const DWORD mark = record.LocalIdMark();
  const auto abandon = [&](const std::string& why) {
    return AbandonMadeItem(message, record, newId, itemNote, madeWhole, why);
  };
  CGWMessage sent;
  if (send || addressed) {
    if (!message.GetRecipients() || message.GetRecipientCollection() == nullptr) {
      return abandon("Error: Unable to add the recipients");
    }
    // An item made whole again may hold recipients an earlier run added:
    // each recipient once.
    std::string refused;
    if (!AddMissingRecipients(message, sendTo, refused)) {
      return abandon(refused.empty() ? std::string("Error: Unable to add the recipients")
                                     : "Error: Unable to add the recipient " + refused);
    }
  }
  if (send) {
    // A run cut off from here on may have sent the mail.
    if (NoteMadeItem(oldId, mark, newId, kJournalSending, itemNote) != 0) {
      return abandon("Error: The item made in pdaclient could not be noted");
    }
    if (!WriteItemOnly("the sending", [&] { return message.Send(&sent); })) return abandon("Error: Unable to send");
    if (sent.HasInterface()) {
      newId = sent.GetId();
      // Once sent the mail is "sent" (the sending stored with it); its box
      // type says so whatever its key says, should this write not be taken.
      if (const std::string key = KeyFor(record, KeyState::Sent); !key.empty()) {
        WriteItemOnly("the sent mail's key", [&] { return sent.SetMadeKey(key); });
      }
      // Where the sending put it, and when: what the line then notes.
      itemNote = NoteOf(sent);
      if (record.m_dwStatus & ITEM_STATUS_READ) Write("the read mark", [&] { return sent.SetFlag32(1); });
    }
  } else if (!ItemWentOut(boxType)) {
    if (!Write("the read mark", [&] { return message.SetFlag32((record.m_dwStatus & ITEM_STATUS_READ) != 0 ? 1 : 0); })) {
      return abandon("Error: The item made in pdaclient could not be completed");
    }
  }
  // The item is whole, and its key says so with the last write (stored in
  // the same batch): a run cut off from here on leaves an item the next
  // one takes, never one it removes. A mail sent is whole by its sending.
  if (const std::string whole = KeyFor(record, KeyState::Whole); !send && !whole.empty()) {
    if (!Write("the item's key", [&] { return message.SetMadeKey(whole); })) {
      return abandon("Error: The item made in pdaclient could not be completed");
    }
  }
  if (NoteMadeItem(oldId, mark, newId, kJournalMade, itemNote) != 0) return 1;
  if (sent.HasInterface()) return TakeSentItem(record, newId, sent);
  // The record is the item as made: its mark is the item's modified time
  // after the last write.
  message.ReadModifyDate();
  record.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());
  return StoreUnderNewId(record, newId);
}

BYTE CMessageSync::TakeSentItem(CItemRecord& record, const std::string& sentId, CGWMessage& sent) {
  // One rule for every run that sent the record's mail, whole or cut off:
  // the record is the sent item, marked with it (the item's modified time
  // after the last write), and filed where pdaclient filed it.
  sent.ReadModifyDate();
  record.m_dwGroupwareMark = GroupwareMark(sent.GetModifyDate());
  const std::string folder = GetFolderKey(sent);
  if (folder.empty() || !ShowsFolder(folder)) {
    Log("Removed from the handheld once sent: the handheld does not carry the folder pdaclient filed it in: " +
            WideToAnsi(record.m_strSubject),
        3);
    DeleteDeviceRecord(record);  // frees the record
    return 0;
  }
  record.m_strFolderKey = AnsiToWide(folder);
  return StoreUnderNewId(record, sentId);
}

bool CMessageSync::AddMissingRecipients(CGWMessage& message, const AddressList& list, std::string& refused) {
  CGWRecipients* const recipients = message.GetRecipientCollection();
  if (recipients == nullptr) return false;
  // What the item holds, as the client reads it back.
  struct Held {
    std::string name;
    std::string address;
    int kind = 0;
    bool matched = false;
  };
  std::vector<Held> held;
  for (int i = 1; i <= recipients->GetCount(); ++i) {
    CGWRecipient recipient;
    if (!recipients->GetItem(i, &recipient)) return false;
    recipient.ReadAddress();
    held.push_back(Held{recipient.GetDisplayName(), recipient.GetAddress(), recipient.GetKind()});
  }
  for (const AddressEntry& entry : list) {
    const std::string text = WideToAnsi(entry.m_strName.empty() ? entry.m_strAddress : entry.m_strName);
    const int kind = static_cast<int>(entry.m_dwKind);
    const auto there = std::find_if(held.begin(), held.end(), [&](const Held& h) {
      return !h.matched && h.kind == kind && (platform::EqualsNoCase(h.name, text) || platform::EqualsNoCase(h.address, text));
    });
    if (there != held.end()) {
      there->matched = true;
      continue;
    }
    std::unique_ptr<CGWRecipient> added;
    if (!WriteItemOnly("a recipient", [&] { return recipients->AddEx(text, kind, added); })) {
      refused = text;
      return false;
    }
  }
  return true;
}

BYTE CMessageSync::StoreUnderNewId(CItemRecord& record, const std::string& newId) {
  const std::string oldId = WideToAnsi(record.m_strItemId);
  const platform::DWORD oldPosition = record.m_dwPosition;
  // The record is stored again whole under its new id (a new id is longer
  // or shorter than the old one, so it cannot be rewritten in place; a new
  // folder key likewise): the new copy first, so a write that fails leaves
  // the old one as it was.
  record.m_strItemId = AnsiToWide(newId);
  if (WriteDeviceRecord(record) != 0) {
    record.m_strItemId = AnsiToWide(oldId);
    record.m_dwPosition = oldPosition;
    return 1;
  }
  if (CPrimaryIndex* primary = m_run.Database()->GetPrimaryIndex()) primary->DeleteByPosition(oldPosition);
  // A record already under the new id keeps its place; the moved one then
  // lives on in the store only.
  auto found = m_deviceRecords.find(oldId);
  if (found != m_deviceRecords.end() && found->second.get() == &record) {
    std::unique_ptr<CItemRecord> owned = std::move(found->second);
    m_deviceRecords.erase(found);
    m_deviceRecords.try_emplace(newId, std::move(owned));
  }
  return 0;
}

// ---- A record whose item a pdaclient put back from a copy lacks ---------------------

BYTE CMessageSync::MakeItemAgain(std::unique_ptr<CItemRecord> owned) {
  CItemRecord& record = *owned;
  CGWAccount* const account = Account();
  CGWSession* const session = m_run.Groupware();
  const std::string oldId = WideToAnsi(record.m_strItemId);
  const std::string subject = WideToAnsi(record.m_strSubject);
  const DWORD created = record.m_dtCreated ? GroupwareMark(*record.m_dtCreated) : 0;
  // Refused: the record stays as the handheld holds it (the run goes no
  // further, and copies nothing back).
  const auto refused = [&](const std::string& why) {
    Log("Error: " + why + ": " + subject, 3);
    if (m_strStepCause.empty()) {
      m_strStepCause = "pdaclient's mailbox went back, and an item the handheld holds could not be made again there (" +
                       QuotedName(subject) + ")";
    }
    m_deviceRecords.try_emplace(oldId, std::move(owned));
    return BYTE{1};
  };
  if (account == nullptr || session == nullptr) return refused("No pdaclient account to make the item again in");

  // An earlier run made it again and was cut off before the handheld had
  // its record back: that item is taken, by its key (the record's id before
  // and its created time), and written again from the record.
  CGWMessage earlier;
  bool adopt = false;
  if (const auto back = m_backItems.find(BackKey(m_tie.deviceId, created, oldId));
      back != m_backItems.end() && !back->second.deleted) {
    adopt = FindGroupwareMessage(*account, back->second.itemId, earlier, false) == kInAccount &&
            earlier.CreateKindWrapper(platform::TRUE) != 0;
  }
  CGWMessage fresh;
  CGWMessage& message = adopt ? earlier : fresh;
  if (!adopt) {
    // Where the handheld holds it: its folder, where pdaclient still has it;
    // else where an item of its kind lies (a mail the handheld sent in Sent
    // Items).
    std::unique_ptr<CGWFolder> ownFolder;
    CGWFolder* folder = nullptr;
    const std::string key = WideToAnsi(record.m_strFolderKey);
    for (const int type : {1, 5, 6, 7, 8, 12, 13}) {
      if (!key.empty() && SpecialFolderId(type) == key) folder = SpecialFolder(type);
    }
    if (folder == nullptr && !key.empty()) {
      account->GetFolders();
      ownFolder = std::make_unique<CGWFolder>();
      CGWFolders* const folders = account->GetFolderCollection();
      if (folders != nullptr && folders->GetItemByName(key, ownFolder.get(), platform::TRUE)) folder = ownFolder.get();
    }
    if (folder == nullptr) {
      const bool calendar = record.m_dwKind == ITEM_KIND_APPOINTMENT || record.m_dwKind == ITEM_KIND_NOTE ||
                            record.m_dwKind == ITEM_KIND_TASK;
      folder = SpecialFolder(record.m_dwBoxType == ITEM_BOX_SENT ? static_cast<int>(FOLDER_TYPE_SENT_ITEMS)
                             : calendar                         ? static_cast<int>(FOLDER_TYPE_CALENDAR)
                                                                : static_cast<int>(FOLDER_TYPE_MAILBOX));
      if (folder == nullptr) folder = SpecialFolder(FOLDER_TYPE_MAILBOX);
      Log("The folder of the handheld's record is not in pdaclient: the item is made again in " +
              std::string(folder != nullptr ? folder->GetName() : std::string("no folder")),
          3);
    }
    if (folder == nullptr) return refused("No pdaclient folder to make the item again in");
    // Made as the handheld holds it: a mail that went out is made as sent,
    // never sent again; one received as received.
    const NewItemHead head = HeadForNewItem(record, false);
    if (!Write("an item made again", [&] {
          return message.CreateInFolder(session, WideToAnsi(record.m_strSenderName), folder, head.className, 0,
                                        head.priority, head.boxType, {},
                                        m_tie.deviceId.empty() ? std::string() : BackKey(m_tie.deviceId, created, oldId),
                                        true);
        })) {
      return refused("Unable to make the item again in pdaclient");
    }
  } else {
    Log("Made again in pdaclient by an earlier synchronization, written again from the record: " + earlier.GetId(), 3);
  }
  const ItemKind kind = kindOf(message);
  // The alarm as the record holds it (none when it has none).
  double lead = 0.0;
  if (const ItemDate alarm = record.GetPendingAlarm(); alarm && record.m_dtStart && alarm->m_dt <= record.m_dtStart->m_dt) {
    lead = record.m_dtStart->m_dt - alarm->m_dt;
  }
  bool written = true;
  for (const ItemWrite& write : WritesForNewItem(record, kind, lead)) {
    if (!written) break;
    written = Write(write.what, [&] { return applyWrite(message, write); });
  }
  std::string refusedRecipient;
  if (written && !record.m_recipients.IsEmpty()) {
    written = message.GetRecipients() && message.GetRecipientCollection() != nullptr &&
              AddMissingRecipients(message, record.m_recipients, refusedRecipient);
  }
  if (written) {
    // Its marks as the handheld holds them: accepted or declined, completed,
    // read.
    message.Load(session, platform::TRUE, platform::TRUE);
    ChangedItemValues current;
    current.subject = message.GetSubject();
    readKindValues(message, current);
    for (const ItemWrite& write : WritesForChangedKind(record, kind, current)) {
      if (!written) break;
      written = Write(write.what, [&] { return applyWrite(message, write); });
    }
  }
  if (!written || !CommitWrites()) return refused("Unable to make the item again in pdaclient");
  const std::string newId = message.GetId();
  message.ReadModifyDate();
  record.m_dwGroupwareMark = GroupwareMark(message.GetModifyDate());
  if (const std::string key = GetFolderKey(message); !key.empty() && ShowsFolder(key)) {
    record.m_strFolderKey = AnsiToWide(key);
  }
  // Stored under the item's id, the new copy before the old one goes.
  const DWORD oldPosition = record.m_dwPosition;
  record.m_strItemId = AnsiToWide(newId);
  if (WriteDeviceRecord(record) != 0) {
    record.m_strItemId = AnsiToWide(oldId);
    record.m_dwPosition = oldPosition;
    return refused("Unable to store the handheld's record under the item made again");
  }
  if (CPrimaryIndex* primary = m_run.Database()->GetPrimaryIndex()) primary->DeleteByPosition(oldPosition);
  if (m_bAccountItemsRead) m_accountItems[newId] = false;
  Log("Made again in pdaclient from the handheld's record (pdaclient, put back from a copy, lacked it): " + subject, 3);
  ++m_nMadeAgain;
  m_deviceRecords.insert_or_assign(newId, std::move(owned));
  return 0;
}
