#pragma once
// The mapping between a handheld record (CItemRecord) and its groupware item,
// apart from the post office: plain values in, plain values out, so it can be
// checked without one.
//
//   groupware item -> record   ItemFields (what the transfer reads of an item)
//                              into a fresh record: RecordFromItem
//   record -> new item         the head the item is made with (NewItemHead)
//                              and the fields written into it (WritesForNewItem)
//   record -> changed item     the fields a handheld change writes into the
//                              item as it stands (WritesForChangedHead, then,
//                              after the item is loaded again,
//                              WritesForChangedKind)
//
// Each write names the item's field it sets (ItemField) and carries the
// values; CMessageSync reads the item into ItemFields and applies the writes
// (message_sync_transfer.cpp), one by one through its checked writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailboxdb/address_list.h"
#include "mailboxdb/item_record.h"
#include "platform/datetime.h"
#include "platform/wintypes.h"

// Which kind wrapper a groupware item has (the fields of its kind).
enum class ItemKind { None, Appointment, Note, Task };

// A date of an item as a record holds it: none for an invalid or zero date.
ItemDate ItemDateOf(const platform::COleDateTime& date);
// Whether two dates differ, to the second; an absent date equals only an
// absent one.
bool DatesDiffer(const ItemDate& a, const platform::COleDateTime& b);

// What the transfer reads of a groupware item.
struct ItemFields {
  int gwKind = 0;  // GW_KIND_* of the item's class
  ItemKind kind = ItemKind::None;
  std::string className;
  std::string id;
  // The kind's marks: saved from a form, its flags B and C, accepted,
  // completed (tasks).
  bool savedFromForm = false;
  bool kindFlagB = false;
  bool kindFlagC = false;
  bool accepted = false;
  bool completed = false;
  // The kind's dates: an appointment's start and end, a note's date (start),
  // a task's first (start) and second (due) dates.
  platform::COleDateTime start;
  platform::COleDateTime end;
  std::string place;  // appointments
  int showAs = 0;     // appointments
  platform::COleDateTime alarmLead;  // appointments: the alarm's lead before the start (read when wanted)
  std::string priorityText;          // tasks
  int priorityNumber = 0;            // tasks
  // The item's flags and numbers.
  bool flag43 = false;
  bool flag41 = false;
  bool flag19 = false;
  bool opened = false;  // the item's opened state as bound (the record's read mark)
  bool privateMark = false;
  bool openedMark = false;
  int boxType = 0;
  int priority = 0;
  int options[4] = {};  // numbers 22, 24, 38 and, when 38 is set, 35
  // The sender (when the item names one), the recipients, the texts.
  std::optional<AddressEntry> sender;
  std::vector<AddressEntry> recipients;
  std::string fromText;
  std::string subject;
  std::string text;
  platform::COleDateTime created;
};

// What RecordFromItem needs beside the item.
struct RecordMappingOptions {
  platform::COleDateTime now;  // the transfer's time: an alarm already due is not armed; a created date when none
  bool createAlarms = false;   // "Create Alarms GW": an appointment's alarm is armed on the handheld
  // The status bits of the record replaced that the new one keeps.
  platform::DWORD keptStatus = 0;
  std::string folderKey;  // the handheld folder key of the item
  // The texts: "SizeLimit GW" (1 no text for a new record, 2 the chosen
  // size), "MessageSize GW", whether the record replaces one, and the words
  // a cut text ends with.
  uint8_t sizeLimit = 0;
  size_t messageSize = 0;
  bool replaced = false;
  std::u16string cutSuffix;
};

// The record kind of an item's kind (GW_KIND_*), and the class a new item
// for a record kind is made with.
int RecordKindOfItem(int gwKind);
const char* ClassOfRecordKind(platform::DWORD kind);

// Fills a fresh record (made for RecordKindOfItem(fields.gwKind)) from the
// item: the kind's marks and fields, the alarm, the flags, numbers,
// addresses and texts. The recipient list is as read; the caller fits it to
// what a record holds.
void RecordFromItem(const ItemFields& fields, const RecordMappingOptions& options, CItemRecord& record);

// The record's text cut to the size limit (ITEM_STATUS_TEXT_CUT when cut;
// with "no text" a new record gets none and counts as cut).
void SetRecordText(CItemRecord& record, const std::string& text, const RecordMappingOptions& options);

// A field of a groupware item that the transfer writes.
enum class ItemField {
  FormMark,       // the kind's "saved from a form" mark
  Start,          // appointment start, note date, task start
  End,            // appointment end, task due date
  TaskDate,       // a task's date
  Place,          // an appointment's place
  TaskPriority,   // a task's priority letter and number
  ShowAs,         // an appointment's show-as value
  Completed,      // a task's completed mark
  Options01,      // item options 0 and 1 together
  Option0,        // item option 0
  Option1,        // item option 1
  Options23,      // item options 3 and 2 together
  Priority,       // the item's priority
  OpenedMark,     // the opened mark (set)
  PrivateMark,    // the private mark (set)
  Sender,         // the sender's name
  Subject,
  Text,
  AlarmLead,      // an appointment's alarm lead
  Accept,         // the kind's acceptance
  Decline,        // the kind's decline, with the record's comment
  ReadMark,       // the read mark (set or cleared)
};

// One write into an item: the field, what a refusal names, the values.
struct ItemWrite {
  ItemField field;
  const char* what;
  int number = 0;
  int second = 0;
  std::string text;
  platform::COleDateTime date;
  bool operator==(const ItemWrite& other) const {
    return field == other.field && std::string_view(what) == other.what && number == other.number &&
           second == other.second && text == other.text && date.m_dt == other.date.m_dt;
  }
};

// A new item for a record: its class, priority and box type.
struct NewItemHead {
  std::string className;
  int priority = 2;
  int boxType = 0;
};
// `keptAsDraft`: a mail to send that may not be sent is made a draft.
NewItemHead HeadForNewItem(const CItemRecord& record, bool keptAsDraft);

// ---- A mail written on the handheld from another item (ITEM_MADE_AS_*) -----
// The recipients of an item (as read) that the handheld's copy of it (`held`,
// the copy's recipient list) lacks, in the item's order: each of the item's
// is held when an entry of the copy not matched yet has its kind and its
// address, or, where either has no address, its name as a record holds it
// (cut to 255 units) or its address as a name (as the handheld's forms
// keep a name typed for someone).
std::vector<AddressEntry> RecipientsNotHeld(const std::vector<AddressEntry>& item, const AddressList& held);
// The recipients a mail made on the handheld goes to: its own as the person
// left them, then each of `notHeld` the list does not name yet (by its
// address or its name), by its address (by its name when it has none), of
// its kind.
AddressList RecipientsToSend(const AddressList& own, const std::vector<AddressEntry>& notHeld);
// The text of a mail made from an item whose text the handheld held cut
// (`held`: the handheld's copy of that text; `whole`: the item's): `text`
// with the part of the item's text the handheld never had in place of the
// end the cut gave the copy (the words a cut text ends with; the last place
// `text` holds them), what was written after that end following it; a copy
// cut without such words takes the rest after `text`. Nothing when the copy
// holds the whole text, or when `text` no longer holds the copy's end (the
// person changed it: it goes as they wrote it).
std::optional<std::u16string> TextWithWhatWasCut(const std::u16string& text, const std::u16string& held,
                                                  const std::u16string& whole);

// The writes that fill a new item of `kind` from the record, in order.
// `alarmLead` is the handheld's alarm lead (days) for an appointment.
std::vector<ItemWrite> WritesForNewItem(const CItemRecord& record, ItemKind kind, double alarmLead);

// What a handheld change compares with: the item's values as they stand.
struct ChangedItemValues {
  std::string subject;
  std::optional<std::string> text;  // read only when the record's text may be written
  platform::COleDateTime start;
  platform::COleDateTime end;
  platform::COleDateTime taskDate;
  std::string place;
};
// Whether a change of the record writes the item's head fields (subject,
// text, options, priority, kind fields): for the account's own items only.
bool WritesOwnItemFields(const CItemRecord& record);
// Whether the change compares the record's text with the item's.
bool WritesText(const CItemRecord& record);
// The writes of a handheld change before the item is loaded again (the
// marks, the subject, the text, the options and the priority), in order.
std::vector<ItemWrite> WritesForChangedHead(const CItemRecord& record, const ChangedItemValues& item);
// The writes after it is loaded again (the kind's dates that differ, its
// place, priority, show-as value, acceptance or decline, completion, and
// the read mark), in order.
std::vector<ItemWrite> WritesForChangedKind(const CItemRecord& record, ItemKind kind, const ChangedItemValues& item);
