// The mapping between a handheld record and its groupware item, as plain
// values (see item_mapping.h).
//
// Where the appointment's alarm lives on the handheld: the record's end
// field holds the appointment's end, so the alarm time is kept in the
// task-date field, which appointments do not use otherwise.

#include "syncengine/item_mapping.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "deskfoundation/date_format.h"
#include "deskfoundation/text_utils.h"
#include "groupware/message_classes.h"
#include "platform/byte_codec.h"
#include "platform/text.h"
#include "syncengine/message_sync.h"

using platform::COleDateTime;
using platform::COleDateTimeSpan;
using platform::DWORD;

namespace {

constexpr uint8_t kSizeLimitNoText = 1;
constexpr uint8_t kSizeLimitChosen = 2;

// Bits the transfer copies from the item's flags: cleared first.
constexpr DWORD kMessageFlagBits = ITEM_STATUS_OPENED | ITEM_STATUS_PRIVATE | ITEM_STATUS_POSTED | ITEM_STATUS_READ |
                                   ITEM_STATUS_FLAG19 | ITEM_STATUS_FLAG41 | ITEM_STATUS_FLAG43;

COleDateTime gwDate(const ItemDate& date) { return date ? *date : COleDateTime(0.0); }

DWORD bitIf(bool flag, DWORD bit) { return flag ? bit : 0; }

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

ItemWrite numberWrite(ItemField field, const char* what, DWORD number, DWORD second = 0) {
  return ItemWrite{field, what, static_cast<int>(number), static_cast<int>(second), {}, {}};
}
ItemWrite textWrite(ItemField field, const char* what, std::string text, int number = 0) {
  return ItemWrite{field, what, number, 0, std::move(text), {}};
}

// The kind's dates of a handheld record in its groupware item: the record's
// field, the item's field and what a refusal names.
struct KindDate {
  const char* what;
  ItemDate CItemRecord::*record;
  ItemField field;
  COleDateTime ChangedItemValues::*current;
};
const KindDate kAppointmentDates[] = {
    {"the start", &CItemRecord::m_dtStart, ItemField::Start, &ChangedItemValues::start},
    {"the end", &CItemRecord::m_dtEnd, ItemField::End, &ChangedItemValues::end},
};
const KindDate kNoteDates[] = {
    {"the date", &CItemRecord::m_dtStart, ItemField::Start, &ChangedItemValues::start},
};
const KindDate kTaskDates[] = {
    {"the start", &CItemRecord::m_dtStart, ItemField::Start, &ChangedItemValues::start},
    {"the task date", &CItemRecord::m_dtTask, ItemField::TaskDate, &ChangedItemValues::taskDate},
    {"the due date", &CItemRecord::m_dtEnd, ItemField::End, &ChangedItemValues::end},
};

// The kind's own fields of a record in its item, as both a new item and a
// changed one are written: every date of a new item, the dates that differ
// of a changed one (`item`), the appointment's place and the task's
// priority.
void kindFieldWrites(const CItemRecord& record, ItemKind kind, const ChangedItemValues* item,
                     std::vector<ItemWrite>& writes) {
  std::span<const KindDate> dates;
  if (kind == ItemKind::Appointment) {
    dates = kAppointmentDates;
  } else if (kind == ItemKind::Note) {
    dates = kNoteDates;
  } else if (kind == ItemKind::Task) {
    dates = kTaskDates;
  }
  for (const KindDate& date : dates) {
    if (item != nullptr && !DatesDiffer(record.*date.record, item->*date.current)) continue;
    writes.push_back(ItemWrite{date.field, date.what, 0, 0, {}, gwDate(record.*date.record)});
  }
  if (kind == ItemKind::Appointment) {
    if (item == nullptr || !isStoredCut(record.m_strPlace, item->place)) {
      writes.push_back(textWrite(ItemField::Place, "the place", WideToAnsi(record.m_strPlace)));
    }
  } else if (kind == ItemKind::Task) {
    writes.push_back(textWrite(ItemField::TaskPriority, "the priority", WideToAnsi(record.m_strTaskLetter),
                               static_cast<int>(record.m_dwTaskPriority)));
  }
}

}  // namespace

ItemDate ItemDateOf(const COleDateTime& date) {
  if (date.GetStatus() != COleDateTime::valid || date.m_dt == 0.0) return std::nullopt;
  return date;
}

bool DatesDiffer(const ItemDate& a, const COleDateTime& b) {
  const ItemDate other = ItemDateOf(b);
  if (!a || !other) return a.has_value() != other.has_value();
  return CompareDateTime(*a, *other, platform::TRUE) != 0;
}

// ---- Groupware item -> handheld record ----------------------------------------------

int RecordKindOfItem(int gwKind) {
  switch (gwKind) {
    case GW_KIND_APPOINTMENT: return ITEM_KIND_APPOINTMENT;
    case GW_KIND_NOTE: return ITEM_KIND_NOTE;
    case GW_KIND_PHONE_MESSAGE: return 5;
    case GW_KIND_TASK: return ITEM_KIND_TASK;
    default: return ITEM_KIND_MAIL;
  }
}

const char* ClassOfRecordKind(DWORD kind) {
  switch (kind) {
    case ITEM_KIND_APPOINTMENT: return GW_CLASS_APPOINTMENT;
    case ITEM_KIND_NOTE: return GW_CLASS_NOTE;
    case 5: return GW_CLASS_PHONE;
    case ITEM_KIND_TASK: return GW_CLASS_TASK;
    default: return GW_CLASS_MAIL;
  }
}

void SetRecordText(CItemRecord& record, const std::string& text, const RecordMappingOptions& options) {
  std::u16string body = AnsiToWide(text);
  if (options.sizeLimit == kSizeLimitNoText && !options.replaced) {
    // A new record gets no text. It counts as cut, so that a change of the
    // record never writes its empty text over the groupware's.
    if (!body.empty()) record.m_dwStatus |= ITEM_STATUS_TEXT_CUT;
    return;
  }
  const size_t limit = options.sizeLimit == kSizeLimitChosen ? options.messageSize : MESSAGE_TEXT_LIMIT;
  if (body.size() > limit) {
    const std::u16string suffix = u" " + options.cutSuffix;
    if (limit > suffix.size()) {
      body.resize(platform::Utf16PrefixLength(body, limit - suffix.size()));
      body += suffix;
    } else {
      // A limit shorter than the suffix keeps the start of the text alone.
      body.resize(platform::Utf16PrefixLength(body, limit));
    }
    record.m_dwStatus |= ITEM_STATUS_TEXT_CUT;
  } else if (options.sizeLimit != kSizeLimitChosen) {
    record.m_dwStatus &= ~ITEM_STATUS_TEXT_CUT;
  }
  record.m_strMessage = std::move(body);
}

void RecordFromItem(const ItemFields& item, const RecordMappingOptions& options, CItemRecord& n) {
  n.m_dwValue1 = 1;
  n.m_dwStatus |= options.keptStatus;
  n.m_strMessageClass = AnsiToWide(item.className);

  const DWORD kindMarks = bitIf(item.savedFromForm, ITEM_STATUS_SAVED_FROM_FORM) |
                          bitIf(item.kindFlagB, ITEM_STATUS_KIND_FLAG_B) |
                          bitIf(item.accepted, ITEM_STATUS_ACCEPTED) | bitIf(item.kindFlagC, ITEM_STATUS_KIND_FLAG_C);
  if (item.kind == ItemKind::Appointment) {
    n.m_dwStatus |= kindMarks;
    n.m_dtStart = ItemDateOf(item.start);
    n.m_dtEnd = ItemDateOf(item.end);
    n.m_dtTask.reset();
    n.m_strPlace = AnsiToWide(item.place);
    n.m_dwShowAs = static_cast<DWORD>(item.showAs);
  } else if (item.kind == ItemKind::Note) {
    n.m_dwStatus |= kindMarks;
    n.m_dtStart = ItemDateOf(item.start);
  } else if (item.kind == ItemKind::Task) {
    n.m_dwStatus |= kindMarks | bitIf(item.completed, ITEM_STATUS_COMPLETED);
    n.m_dtStart = ItemDateOf(item.start);
    n.m_dtTask = n.m_dtStart;
    n.m_dtEnd = ItemDateOf(item.end);
    n.m_strTaskLetter = item.priorityText.empty() ? std::u16string() : AnsiToWide(item.priorityText).substr(0, 1);
    n.m_dwTaskPriority = static_cast<DWORD>(item.priorityNumber);
  }

  // The appointment's alarm: the groupware keeps the lead before the start.
  if (options.createAlarms && item.kind == ItemKind::Appointment && n.m_dtStart) {
    const COleDateTime& lead = item.alarmLead;
    if (lead.GetStatus() == COleDateTime::valid && lead.m_dt > 0.0) {
      const COleDateTime alarm = *n.m_dtStart - COleDateTimeSpan(lead.m_dt);
      if (alarm.GetStatus() == COleDateTime::valid && CompareDateTime(alarm, options.now, platform::FALSE) > 0) {
        n.SetAlarmPending(alarm);
      }
    }
  }

  n.m_dwStatus &= ~(ITEM_STATUS_TRANSFER_CLEARED | kMessageFlagBits);
  n.m_dwStatus |= bitIf(item.flag43, ITEM_STATUS_FLAG43) | bitIf(item.flag41, ITEM_STATUS_FLAG41) |
                  bitIf(item.flag19, ITEM_STATUS_FLAG19) | bitIf(item.opened, ITEM_STATUS_READ) |
                  bitIf(item.privateMark, ITEM_STATUS_PRIVATE) | bitIf(item.openedMark, ITEM_STATUS_OPENED);
  n.m_dwAction = 0;
  n.m_bVersionMajor = 1;
  n.m_bVersionMinor = 1;

  n.m_dwBoxType = static_cast<DWORD>(item.boxType);
  if (n.m_dwBoxType == ITEM_BOX_POSTED) n.m_dwStatus |= ITEM_STATUS_POSTED;
  n.m_dwPriority = static_cast<DWORD>(item.priority);
  for (size_t i = 0; i < 4; ++i) n.m_dwOptions[i] = static_cast<DWORD>(item.options[i]);
  n.m_dwOptions[4] = 0;
  n.m_dwOptions[5] = 0;
  n.m_strItemId = AnsiToWide(item.id);

  n.m_senders.Clear();
  if (item.sender) n.m_senders.Add(*item.sender);
  n.m_recipients.Clear();
  for (const AddressEntry& recipient : item.recipients) n.m_recipients.Add(recipient);
  n.m_strSenderName = AnsiToWide(item.fromText);
  n.m_strSubject = AnsiToWide(item.subject);
  SetRecordText(n, item.text, options);
  n.m_strFolderKey = AnsiToWide(options.folderKey);
  n.m_dtCreated = ItemDateOf(item.created);
  if (!n.m_dtCreated) n.m_dtCreated = options.now;
}

// ---- Handheld record -> new groupware item ------------------------------------------

NewItemHead HeadForNewItem(const CItemRecord& record, bool keptAsDraft) {
  return NewItemHead{ClassOfRecordKind(record.m_dwKind),
                     validPriority(record.m_dwPriority) ? static_cast<int>(record.m_dwPriority) : 2,
                     static_cast<int>(keptAsDraft ? ITEM_BOX_DRAFT : record.m_dwBoxType)};
}

std::vector<ItemWrite> WritesForNewItem(const CItemRecord& record, ItemKind kind, double alarmLead) {
  std::vector<ItemWrite> writes;
  const bool fromForm = (record.m_dwStatus & ITEM_STATUS_SAVED_FROM_FORM) != 0;
  if (kind != ItemKind::None) writes.push_back(numberWrite(ItemField::FormMark, "the form mark", fromForm ? 1 : 0));
  kindFieldWrites(record, kind, nullptr, writes);
  if (kind == ItemKind::Appointment) {
    if (validShowAs(record.m_dwShowAs)) writes.push_back(numberWrite(ItemField::ShowAs, "the show-as value", record.m_dwShowAs));
  } else if (kind == ItemKind::Task) {
    writes.push_back(
        numberWrite(ItemField::Completed, "the completed mark", (record.m_dwStatus & ITEM_STATUS_COMPLETED) != 0 ? 1 : 0));
  }
  if (record.m_dwOptions[0] != 0) writes.push_back(numberWrite(ItemField::Option0, "the item options", record.m_dwOptions[0]));
  if (record.m_dwOptions[1] != 0) writes.push_back(numberWrite(ItemField::Option1, "the item options", record.m_dwOptions[1]));
  if (record.m_dwStatus & ITEM_STATUS_PRIVATE) writes.push_back(numberWrite(ItemField::PrivateMark, "the private mark", 1));
  if (record.m_dwOptions[2] != 0) {
    writes.push_back(numberWrite(ItemField::Options23, "the item options", record.m_dwOptions[3], record.m_dwOptions[2]));
  }
  if (!record.m_strSenderName.empty()) {
    writes.push_back(textWrite(ItemField::Sender, "the sender", WideToAnsi(record.m_strSenderName)));
  }
  if (!record.m_strSubject.empty()) {
    writes.push_back(textWrite(ItemField::Subject, "the subject", WideToAnsi(record.m_strSubject)));
  }
  if (!record.m_strMessage.empty()) writes.push_back(textWrite(ItemField::Text, "the text", WideToAnsi(record.m_strMessage)));
  if (kind == ItemKind::Appointment) {
    // The groupware keeps the alarm as the lead before the start: the
    // handheld's lead time, hours included.
    writes.push_back(ItemWrite{ItemField::AlarmLead, "the alarm", 0, 0, {}, COleDateTime(alarmLead > 0.0 ? alarmLead : 0.0)});
  }
  return writes;
}

// ---- A mail written on the handheld from another item ------------------------------

std::vector<AddressEntry> RecipientsNotHeld(const std::vector<AddressEntry>& item, const AddressList& held) {
  std::vector<bool> matched(static_cast<size_t>(held.GetCount()), false);
  std::vector<AddressEntry> notHeld;
  for (const AddressEntry& entry : item) {
    // The name as a record holds it.
    const std::u16string_view name =
        std::u16string_view(entry.m_strName).substr(0, platform::Utf16PrefixLength(entry.m_strName, platform::kMaxText8Units));
    const auto holds = [&](const AddressEntry& h) {
      if (h.m_dwKind != entry.m_dwKind) return false;
      if (!h.m_strAddress.empty() && !entry.m_strAddress.empty()) {
        return platform::EqualsNoCase(h.m_strAddress, entry.m_strAddress);
      }
      return !h.m_strName.empty() && (h.m_strName == name || platform::EqualsNoCase(h.m_strName, entry.m_strAddress));
    };
    bool found = false;
    for (int i = 0; i < held.GetCount() && !found; ++i) {
      found = !matched[static_cast<size_t>(i)] && holds(held.GetAt(i));
      if (found) matched[static_cast<size_t>(i)] = true;
    }
    if (!found) notHeld.push_back(entry);
  }
  return notHeld;
}

AddressList RecipientsToSend(const AddressList& own, const std::vector<AddressEntry>& notHeld) {
  AddressList list = own;
  // Whether an entry of the list names someone by a text of the entry.
  const auto names = [](const AddressEntry& e, const std::u16string& text) {
    return !text.empty() && (platform::EqualsNoCase(e.m_strAddress, text) || platform::EqualsNoCase(e.m_strName, text));
  };
  for (const AddressEntry& entry : notHeld) {
    const std::u16string& text = entry.m_strAddress.empty() ? entry.m_strName : entry.m_strAddress;
    if (text.empty()) continue;
    const bool named = std::any_of(list.begin(), list.end(), [&](const AddressEntry& e) {
      return names(e, entry.m_strAddress) || names(e, entry.m_strName);
    });
    if (named) continue;
    list.Add(entry.m_strAddress.empty() ? AddressEntry(text, std::u16string_view(), entry.m_dwKind)
                                        : AddressEntry(std::u16string_view(), text, entry.m_dwKind));
  }
  return list;
}

std::optional<std::u16string> TextWithWhatWasCut(const std::u16string& text, const std::u16string& held,
                                                  const std::u16string& whole) {
  // The copy is the item's text up to where it was cut, then the cut's own
  // end: the part both share is what the handheld had.
  const size_t had = static_cast<size_t>(std::mismatch(held.begin(), held.end(), whole.begin(), whole.end()).first -
                                         held.begin());
  if (had >= whole.size()) return std::nullopt;
  // The rest goes where the cut's end stands (its last one: the copy's own
  // comes after anything quoted in it), and what was written after it
  // follows; a copy with no end of its own takes the rest after the text.
  const std::u16string_view cutEnd = std::u16string_view(held).substr(had);
  const size_t at = cutEnd.empty() ? text.size() : std::u16string_view(text).rfind(cutEnd);
  if (at == std::u16string_view::npos) return std::nullopt;
  return text.substr(0, at) + whole.substr(had) + text.substr(at + cutEnd.size());
}

// ---- Handheld change -> groupware item ----------------------------------------------

bool WritesOwnItemFields(const CItemRecord& record) {
  return record.m_dwBoxType == ITEM_BOX_POSTED || record.m_dwBoxType == ITEM_BOX_DRAFT;
}

bool WritesText(const CItemRecord& record) {
  return WritesOwnItemFields(record) && (record.m_dwStatus & ITEM_STATUS_TEXT_CUT) == 0;
}

std::vector<ItemWrite> WritesForChangedHead(const CItemRecord& record, const ChangedItemValues& item) {
  std::vector<ItemWrite> writes;
  if (record.m_dwStatus & ITEM_STATUS_OPENED) writes.push_back(numberWrite(ItemField::OpenedMark, "the opened mark", 1));
  if (record.m_dwStatus & ITEM_STATUS_PRIVATE) writes.push_back(numberWrite(ItemField::PrivateMark, "the private mark", 1));
  if (!WritesOwnItemFields(record)) return writes;
  const std::string subject = WideToAnsi(record.m_strSubject);
  if (subject != item.subject && !isStoredCut(record.m_strSubject, item.subject)) {
    writes.push_back(textWrite(ItemField::Subject, "the subject", subject));
  }
  if (WritesText(record)) {
    const std::string body = WideToAnsi(record.m_strMessage);
    if (!item.text || body != *item.text) writes.push_back(textWrite(ItemField::Text, "the text", body));
  }
  writes.push_back(numberWrite(ItemField::Options01, "the item options", record.m_dwOptions[0], record.m_dwOptions[1]));
  if (validPriority(record.m_dwPriority)) writes.push_back(numberWrite(ItemField::Priority, "the priority", record.m_dwPriority));
  if (record.m_dwOptions[2] != 0) {
    writes.push_back(numberWrite(ItemField::Options23, "the item options", record.m_dwOptions[3], record.m_dwOptions[2]));
  }
  return writes;
}

std::vector<ItemWrite> WritesForChangedKind(const CItemRecord& record, ItemKind kind, const ChangedItemValues& item) {
  std::vector<ItemWrite> writes;
  if (WritesOwnItemFields(record)) kindFieldWrites(record, kind, &item, writes);
  const std::string comment = WideToAnsi(record.m_strComment);
  const auto answer = [&] {
    if (record.m_dwStatus & ITEM_STATUS_ACCEPTED) {
      writes.push_back(textWrite(ItemField::Accept, "the acceptance", std::string(), 1));
    } else if (record.m_dwStatus & ITEM_STATUS_DECLINED) {
      writes.push_back(textWrite(ItemField::Decline, "the decline", comment, 1));
    }
  };
  if (kind == ItemKind::Appointment) {
    if (validShowAs(record.m_dwShowAs)) writes.push_back(numberWrite(ItemField::ShowAs, "the show-as value", record.m_dwShowAs));
    answer();
  } else if (kind == ItemKind::Note) {
    answer();
  } else if (kind == ItemKind::Task) {
    writes.push_back(
        numberWrite(ItemField::Completed, "the completed mark", (record.m_dwStatus & ITEM_STATUS_COMPLETED) != 0 ? 1 : 0));
    answer();
  }
  writes.push_back(numberWrite(ItemField::ReadMark, "the read mark", (record.m_dwStatus & ITEM_STATUS_READ) != 0 ? 1 : 0));
  return writes;
}
