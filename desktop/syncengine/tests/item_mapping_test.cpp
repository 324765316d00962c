// The mapping between a handheld record and its groupware item, without a
// post office: every field of an item lands in its own place in the record,
// and every field of a record is written into its own field of the item.

#include "syncengine/item_mapping.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "deskfoundation/text_utils.h"
#include "groupware/message_classes.h"
#include "mailboxdb/item_record.h"
#include "syncengine/message_sync.h"

using platform::COleDateTime;
using platform::DWORD;

void PrintTo(const ItemWrite& write, std::ostream* out) {
  *out << "{" << static_cast<int>(write.field) << " \"" << write.what << "\" " << write.number << "," << write.second
       << " \"" << write.text << "\" " << write.date.m_dt << "}";
}

namespace {

COleDateTime at(int day, int hour, int minute) { return COleDateTime(2026, 3, day, hour, minute, 0); }

// An item with a value of its own in every field the transfer reads.
ItemFields fullItem(ItemKind kind, int gwKind) {
  ItemFields item;
  item.gwKind = gwKind;
  item.kind = kind;
  item.className = "GW.MESSAGE.SAMPLE";
  item.id = "ITEM-0042";
  item.savedFromForm = true;
  item.kindFlagB = false;
  item.kindFlagC = true;
  item.accepted = true;
  item.completed = true;
  item.start = at(2, 9, 0);
  item.end = at(2, 10, 30);
  item.place = "Room 4";
  item.showAs = 2;
  item.alarmLead = COleDateTime(15.0 / 1440.0);
  item.priorityText = "B7";
  item.priorityNumber = 7;
  item.flag43 = true;
  item.flag41 = false;
  item.flag19 = true;
  item.opened = true;
  item.privateMark = false;
  item.openedMark = true;
  item.boxType = static_cast<int>(ITEM_BOX_POSTED);
  item.priority = 3;
  item.options[0] = 11;
  item.options[1] = 12;
  item.options[2] = 13;
  item.options[3] = 14;
  item.sender = AddressEntry("Ann Lee", "ann@example.com", ADDRESS_KIND_FROM);
  item.recipients = {AddressEntry("Bo Ek", "bo@example.com", 0), AddressEntry("Cy Ng", "cy@example.com", 1)};
  item.fromText = "Ann Lee for Sales";
  item.subject = "Budget";
  item.text = "Figures attached";
  item.created = at(1, 8, 0);
  return item;
}

RecordMappingOptions mappingOptions() {
  RecordMappingOptions options;
  options.now = at(1, 12, 0);
  options.createAlarms = true;
  options.folderKey = "FOLDER-7";
  options.cutSuffix = u"[cut]";
  return options;
}
// The same with the size limit of the texts.
RecordMappingOptions mappingOptions(uint8_t sizeLimit, size_t messageSize, bool replaced = false) {
  RecordMappingOptions options = mappingOptions();
  options.sizeLimit = sizeLimit;
  options.messageSize = messageSize;
  options.replaced = replaced;
  return options;
}

constexpr DWORD kMappedBits = ITEM_STATUS_SAVED_FROM_FORM | ITEM_STATUS_KIND_FLAG_B | ITEM_STATUS_KIND_FLAG_C |
                              ITEM_STATUS_ACCEPTED | ITEM_STATUS_COMPLETED | ITEM_STATUS_FLAG43 | ITEM_STATUS_FLAG41 |
                              ITEM_STATUS_FLAG19 | ITEM_STATUS_READ | ITEM_STATUS_PRIVATE | ITEM_STATUS_OPENED |
                              ITEM_STATUS_POSTED;

// What a record made from fullItem holds in the fields that depend on the kind.
struct KindExpectation {
  const char* name;
  ItemKind kind;
  int gwKind;
  DWORD recordKind;
  ItemDate start;
  ItemDate end;
  ItemDate task;  // an appointment's task-date field holds its alarm
  std::u16string place;
  DWORD showAs;
  std::u16string taskLetter;
  DWORD taskPriority;
  DWORD kindBits;
  ItemDate alarm;
};

}  // namespace

TEST(ItemMappingTest, EveryFieldOfAnItemLandsInItsPlaceInTheRecord) {
  const DWORD marks = ITEM_STATUS_SAVED_FROM_FORM | ITEM_STATUS_KIND_FLAG_C | ITEM_STATUS_ACCEPTED;
  const KindExpectation cases[] = {
      {"appointment", ItemKind::Appointment, GW_KIND_APPOINTMENT, ITEM_KIND_APPOINTMENT, at(2, 9, 0), at(2, 10, 30),
       at(2, 8, 45), u"Room 4", 2, u"", 0, marks, at(2, 8, 45)},
      {"note", ItemKind::Note, GW_KIND_NOTE, ITEM_KIND_NOTE, at(2, 9, 0), std::nullopt, std::nullopt, u"", 0, u"", 0,
       marks, std::nullopt},
      {"task", ItemKind::Task, GW_KIND_TASK, ITEM_KIND_TASK, at(2, 9, 0), at(2, 10, 30), at(2, 9, 0), u"", 0, u"B", 7,
       marks | ITEM_STATUS_COMPLETED, std::nullopt},
      {"mail", ItemKind::None, GW_KIND_MAIL, ITEM_KIND_MAIL, std::nullopt, std::nullopt, std::nullopt, u"", 0, u"", 0, 0,
       std::nullopt},
  };
  for (const KindExpectation& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<DWORD>(RecordKindOfItem(c.gwKind)), c.recordKind);
    CItemRecord record(nullptr, c.recordKind, platform::TRUE, at(1, 12, 0));
    record.m_dtStart.reset();
    record.m_dtEnd.reset();
    record.m_dtTask.reset();
    RecordFromItem(fullItem(c.kind, c.gwKind), mappingOptions(), record);

    // The kind's own fields.
    EXPECT_EQ(record.m_dtStart, c.start);
    EXPECT_EQ(record.m_dtEnd, c.end);
    EXPECT_EQ(record.m_dtTask, c.task);
    EXPECT_EQ(record.GetPendingAlarm(), c.alarm);
    if (c.kind == ItemKind::Appointment) {
      EXPECT_EQ(record.m_strPlace, c.place);
      EXPECT_EQ(record.m_dwShowAs, c.showAs);
    }
    if (c.kind == ItemKind::Task) {
      EXPECT_EQ(record.m_strTaskLetter, c.taskLetter);
      EXPECT_EQ(record.m_dwTaskPriority, c.taskPriority);
    }
    // The marks and flags, each to its own bit.
    EXPECT_EQ(record.m_dwStatus & kMappedBits, c.kindBits | ITEM_STATUS_FLAG43 | ITEM_STATUS_FLAG19 | ITEM_STATUS_READ |
                                                   ITEM_STATUS_OPENED | ITEM_STATUS_POSTED);
    // The head, the numbers, the addresses and the texts.
    EXPECT_EQ(record.m_strItemId, u"ITEM-0042");
    EXPECT_EQ(record.m_strMessageClass, u"GW.MESSAGE.SAMPLE");
    EXPECT_EQ(record.m_dwBoxType, ITEM_BOX_POSTED);
    EXPECT_EQ(record.m_dwPriority, 3u);
    const DWORD options[6] = {11, 12, 13, 14, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record.m_dwOptions[i], options[i]) << "option " << i;
    EXPECT_EQ(record.m_dwAction, 0u);
    EXPECT_EQ(record.m_senders.FormatAddresses(ADDRESS_KIND_FROM), u"ann@example.com");
    EXPECT_EQ(record.m_recipients.FormatAddresses(0), u"bo@example.com");
    EXPECT_EQ(record.m_recipients.FormatAddresses(1), u"cy@example.com");
    EXPECT_EQ(record.m_strSenderName, u"Ann Lee for Sales");
    EXPECT_EQ(record.m_strSubject, u"Budget");
    EXPECT_EQ(record.m_strMessage, u"Figures attached");
    EXPECT_EQ(record.m_strFolderKey, u"FOLDER-7");
    EXPECT_EQ(record.m_dtCreated, ItemDate(at(1, 8, 0)));
  }
}

TEST(ItemMappingTest, TheRecordsTextFollowsTheSizeLimitAndTheTransferKeepsOnlyTheMarksItShould) {
  // The text: cut to the limit with the suffix, none for a new record with
  // "no text" (which counts as cut), whole when it fits.
  struct TextCase {
    const char* name;
    uint8_t sizeLimit;
    size_t messageSize;
    bool replaced;
    std::u16string text;
    bool cut;
  };
  const TextCase texts[] = {
      {"cut to the chosen size", 2, 10, false, u"0123 [cut]", true},
      {"no text for a new record", 1, 0, false, u"", true},
      {"the whole text of a replaced record with no text", 1, 0, true, u"0123456789abcdef", false},
      {"the default limit", 0, 0, false, u"0123456789abcdef", false},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.name);
    CItemRecord record(nullptr, ITEM_KIND_MAIL, platform::TRUE, at(1, 12, 0));
    ItemFields item = fullItem(ItemKind::None, GW_KIND_MAIL);
    item.text = "0123456789abcdef";
    RecordFromItem(item, mappingOptions(c.sizeLimit, c.messageSize, c.replaced), record);
    EXPECT_EQ(record.m_strMessage, c.text);
    EXPECT_EQ((record.m_dwStatus & ITEM_STATUS_TEXT_CUT) != 0, c.cut);
  }

  // A passed alarm the replaced record kept stays; an alarm already due is
  // not armed; an item without a created date is dated now.
  CItemRecord record(nullptr, ITEM_KIND_APPOINTMENT, platform::TRUE, at(1, 12, 0));
  RecordMappingOptions options = mappingOptions();
  options.now = at(2, 8, 50);
  options.keptStatus = ITEM_STATUS_ALARM_PASSED;
  ItemFields item = fullItem(ItemKind::Appointment, GW_KIND_APPOINTMENT);
  item.created = COleDateTime(0.0);
  RecordFromItem(item, options, record);
  EXPECT_NE(record.m_dwStatus & ITEM_STATUS_ALARM_PASSED, 0u);
  EXPECT_FALSE(record.GetPendingAlarm());
  EXPECT_EQ(record.m_dtCreated, ItemDate(at(2, 8, 50)));
}

namespace {

// A record with a value of its own in every field a new item takes.
CItemRecord fullRecord(DWORD kind) {
  CItemRecord record(nullptr, kind, platform::TRUE, at(1, 12, 0));
  record.m_dwStatus = ITEM_STATUS_SAVED_FROM_FORM | ITEM_STATUS_PRIVATE | ITEM_STATUS_COMPLETED;
  record.m_dtStart = at(3, 9, 0);
  record.m_dtEnd = at(3, 11, 0);
  record.m_dtTask = at(4, 0, 0);
  record.m_strPlace = u"Hall";
  record.m_strTaskLetter = u"A";
  record.m_dwTaskPriority = 2;
  record.m_dwShowAs = 1;
  record.m_dwPriority = 1;
  record.m_dwBoxType = ITEM_BOX_POSTED;
  const DWORD options[4] = {21, 22, 23, 24};
  for (int i = 0; i < 4; ++i) record.m_dwOptions[i] = options[i];
  record.m_strSenderName = u"Dee Ray";
  record.m_strSubject = u"Plan";
  record.m_strMessage = u"Body";
  record.m_strComment = u"Busy that day";
  return record;
}

ItemWrite number(ItemField field, const char* what, int value, int second = 0) {
  return ItemWrite{field, what, value, second, {}, {}};
}
ItemWrite text(ItemField field, const char* what, std::string value, int flag = 0) {
  return ItemWrite{field, what, flag, 0, std::move(value), {}};
}
ItemWrite date(ItemField field, const char* what, const COleDateTime& value) {
  return ItemWrite{field, what, 0, 0, {}, value};
}

}  // namespace

TEST(ItemMappingTest, EveryFieldOfARecordIsWrittenIntoItsOwnFieldOfANewItem) {
  const double lead = 30.0 / 1440.0;
  const std::vector<ItemWrite> common = {
      number(ItemField::Option0, "the item options", 21),
      number(ItemField::Option1, "the item options", 22),
      number(ItemField::PrivateMark, "the private mark", 1),
      number(ItemField::Options23, "the item options", 24, 23),
      text(ItemField::Sender, "the sender", "Dee Ray"),
      text(ItemField::Subject, "the subject", "Plan"),
      text(ItemField::Text, "the text", "Body"),
  };
  const auto with = [&](std::vector<ItemWrite> kind, std::vector<ItemWrite> after = {}) {
    kind.insert(kind.end(), common.begin(), common.end());
    kind.insert(kind.end(), after.begin(), after.end());
    return kind;
  };
  struct Case {
    const char* name;
    DWORD recordKind;
    ItemKind kind;
    std::vector<ItemWrite> writes;
  };
  const Case cases[] = {
      {"appointment", ITEM_KIND_APPOINTMENT, ItemKind::Appointment,
       with({number(ItemField::FormMark, "the form mark", 1), date(ItemField::Start, "the start", at(3, 9, 0)),
             date(ItemField::End, "the end", at(3, 11, 0)), text(ItemField::Place, "the place", "Hall"),
             number(ItemField::ShowAs, "the show-as value", 1)},
            {date(ItemField::AlarmLead, "the alarm", COleDateTime(lead))})},
      {"note", ITEM_KIND_NOTE, ItemKind::Note,
       with({number(ItemField::FormMark, "the form mark", 1), date(ItemField::Start, "the date", at(3, 9, 0))})},
      {"task", ITEM_KIND_TASK, ItemKind::Task,
       with({number(ItemField::FormMark, "the form mark", 1), date(ItemField::Start, "the start", at(3, 9, 0)),
             date(ItemField::TaskDate, "the task date", at(4, 0, 0)),
             date(ItemField::End, "the due date", at(3, 11, 0)), text(ItemField::TaskPriority, "the priority", "A", 2),
             number(ItemField::Completed, "the completed mark", 1)})},
      {"mail", ITEM_KIND_MAIL, ItemKind::None, with({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CItemRecord record = fullRecord(c.recordKind);
    EXPECT_EQ(WritesForNewItem(record, c.kind, lead), c.writes);
    const NewItemHead head = HeadForNewItem(record, false);
    EXPECT_EQ(head.className, ClassOfRecordKind(c.recordKind));
    EXPECT_EQ(head.priority, 1);
    EXPECT_EQ(head.boxType, static_cast<int>(ITEM_BOX_POSTED));
  }
  // A mail that may not be sent is made a draft; a priority the groupware
  // does not take is its middle one.
  CItemRecord record = fullRecord(ITEM_KIND_MAIL);
  record.m_dwPriority = 9;
  record.m_dwBoxType = ITEM_BOX_SENT;
  const NewItemHead draft = HeadForNewItem(record, true);
  EXPECT_EQ(draft.boxType, static_cast<int>(ITEM_BOX_DRAFT));
  EXPECT_EQ(draft.priority, 2);
}

TEST(ItemMappingTest, AHandheldChangeWritesWhatDiffersIntoItsOwnFieldsOfTheItem) {
  // The item as it stands: the appointment's start as the record's, its end
  // earlier, another subject and text.
  ChangedItemValues item;
  item.subject = "Plan (old)";
  item.text = "Old body";
  item.start = at(3, 9, 0);
  item.end = at(3, 10, 0);
  item.taskDate = at(4, 0, 0);
  item.place = "Hall";

  struct Case {
    const char* name;
    DWORD recordKind;
    ItemKind kind;
    DWORD boxType;
    DWORD status;
    std::vector<ItemWrite> head;
    std::vector<ItemWrite> kindWrites;
  };
  const Case cases[] = {
      {"the account's own appointment, accepted and read", ITEM_KIND_APPOINTMENT, ItemKind::Appointment,
       ITEM_BOX_POSTED, ITEM_STATUS_OPENED | ITEM_STATUS_PRIVATE | ITEM_STATUS_ACCEPTED | ITEM_STATUS_READ,
       {number(ItemField::OpenedMark, "the opened mark", 1), number(ItemField::PrivateMark, "the private mark", 1),
        text(ItemField::Subject, "the subject", "Plan"), text(ItemField::Text, "the text", "Body"),
        number(ItemField::Options01, "the item options", 21, 22), number(ItemField::Priority, "the priority", 1),
        number(ItemField::Options23, "the item options", 24, 23)},
       {date(ItemField::End, "the end", at(3, 11, 0)), text(ItemField::Place, "the place", "Hall"),
        number(ItemField::ShowAs, "the show-as value", 1), text(ItemField::Accept, "the acceptance", "", 1),
        number(ItemField::ReadMark, "the read mark", 1)}},
      {"the account's own task, its dates as the item's but the due date", ITEM_KIND_TASK, ItemKind::Task,
       ITEM_BOX_DRAFT, ITEM_STATUS_COMPLETED | ITEM_STATUS_TEXT_CUT,
       {text(ItemField::Subject, "the subject", "Plan"), number(ItemField::Options01, "the item options", 21, 22),
        number(ItemField::Priority, "the priority", 1), number(ItemField::Options23, "the item options", 24, 23)},
       {date(ItemField::End, "the due date", at(3, 11, 0)), text(ItemField::TaskPriority, "the priority", "A", 2),
        number(ItemField::Completed, "the completed mark", 1), number(ItemField::ReadMark, "the read mark", 0)}},
      {"a note received and declined: only the answer and the marks", ITEM_KIND_NOTE, ItemKind::Note,
       ITEM_BOX_RECEIVED, ITEM_STATUS_DECLINED,
       {},
       {text(ItemField::Decline, "the decline", "Busy that day", 1), number(ItemField::ReadMark, "the read mark", 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CItemRecord record = fullRecord(c.recordKind);
    record.m_dwBoxType = c.boxType;
    record.m_dwStatus = c.status;
    EXPECT_EQ(WritesForChangedHead(record, item), c.head);
    EXPECT_EQ(WritesForChangedKind(record, c.kind, item), c.kindWrites);
  }

  // What the handheld holds only as the store's cut of the item's text is
  // no change: the whole one in the item stays.
  const std::string longPlace(70000, 'p');
  ChangedItemValues longItem = item;
  longItem.place = longPlace;
  longItem.subject = "Plan";
  longItem.text = "Body";
  CItemRecord record = fullRecord(ITEM_KIND_APPOINTMENT);
  record.m_dtEnd = at(3, 10, 0);
  record.m_strPlace = std::u16string(65535, u'p');
  record.m_dwStatus = 0;
  EXPECT_EQ(WritesForChangedKind(record, ItemKind::Appointment, longItem),
            (std::vector<ItemWrite>{number(ItemField::ShowAs, "the show-as value", 1),
                                    number(ItemField::ReadMark, "the read mark", 0)}));
  EXPECT_EQ(WritesForChangedHead(record, longItem),
            (std::vector<ItemWrite>{number(ItemField::Options01, "the item options", 21, 22),
                                    number(ItemField::Priority, "the priority", 1),
                                    number(ItemField::Options23, "the item options", 24, 23)}));
}

// A mail written on the handheld from an item whose text the handheld holds
// cut goes with the rest of the item's text in place of the cut's end,
// wherever the person wrote in it, so long as that end is still there:
// what they wrote after it follows the whole text.
TEST(ItemMappingTest, AMailMadeFromACutTextTakesThePartTheHandheldNeverHad) {
  const std::u16string whole = u"0123456\U0001F600tail of the text";
  struct Case {
    const char* name;
    uint8_t sizeLimit;  // of the copy on the handheld
    size_t messageSize;
    std::u16string before;  // what the person wrote before the copy's text
    std::u16string after;   // and after it, replacing its end ("" keeps it)
    std::u16string typed;   // then what they typed after that
    std::optional<std::u16string> sent;
  };
  const Case cases[] = {
      {"sent again as it is", 2, 16, u"", u"", u"", whole},
      {"written above the text, as a forward quotes it", 2, 16, u"FYI\r\n\r\n>>> Bob >>>\r\n", u"", u"",
       u"FYI\r\n\r\n>>> Bob >>>\r\n" + whole},
      {"a line typed after the cut's end", 2, 16, u"FYI\r\n", u"", u"\r\nThanks, Jane", u"FYI\r\n" + whole + u"\r\nThanks, Jane"},
      // The words of the cut quoted above the copy: its own end is the last.
      {"the cut's words written above too", 2, 16, u"About the [cut] below:\r\n", u"", u"\r\nJane",
       u"About the [cut] below:\r\n" + whole + u"\r\nJane"},
      // The cut lands inside the pair: the copy ends before it.
      {"cut before a character of two units", 2, 14, u"Again: ", u"", u"", u"Again: " + whole},
      {"the cut's end removed and written over", 2, 16, u"", u"!", u"", std::nullopt},
      {"the cut's end written over, a line typed after it", 2, 16, u"", u"!", u"\r\nJane", std::nullopt},
      // A copy with no text at all: the whole text follows what was written.
      {"a copy without a text", 1, 0, u"See below.\r\n", u"", u"", u"See below.\r\n" + whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CItemRecord copy(nullptr, ITEM_KIND_MAIL, platform::TRUE, at(1, 12, 0));
    SetRecordText(copy, WideToAnsi(whole), mappingOptions(c.sizeLimit, c.messageSize));
    ASSERT_NE(copy.m_dwStatus & ITEM_STATUS_TEXT_CUT, 0u);
    std::u16string text = c.before + copy.m_strMessage;
    if (!c.after.empty()) text = text.substr(0, text.size() - 3) + c.after;
    EXPECT_EQ(TextWithWhatWasCut(text + c.typed, copy.m_strMessage, whole), c.sent);
  }
  // A copy that holds the whole text has nothing to add.
  EXPECT_EQ(TextWithWhatWasCut(u"Again: short", u"short", u"short"), std::nullopt);
}

// A reply to everyone and a resend go to the recipients the handheld never
// had of their source, and to no one the person took off the list there.
TEST(ItemMappingTest, TheRecipientsAddedAreThoseTheHandheldsCopyLacked) {
  const std::u16string longName(300, u'n');
  const std::u16string longAddress = std::u16string(290, u'x') + u"@example.org";
  std::vector<AddressEntry> item = {
      AddressEntry(u"Ann", u"ann@example.org", ADDRESS_KIND_TO),
      AddressEntry(longName, u"long.name@example.org", ADDRESS_KIND_TO),
      AddressEntry(u"Ann", u"ann@example.org", ADDRESS_KIND_CC),  // twice, once a copy
      AddressEntry(u"Long address", longAddress, ADDRESS_KIND_TO),
      AddressEntry(u"Cy", u"cy@example.org", ADDRESS_KIND_BC),
      AddressEntry(u"Dee", u"", ADDRESS_KIND_TO),
      AddressEntry(u"Fay", u"fay@example.org", ADDRESS_KIND_TO),
  };
  // The handheld's copy: the long address left out, the name cut, and the
  // list cut after its third entry.
  AddressList fitted;
  for (const AddressEntry& e : item) fitted.Add(e);
  ASSERT_EQ(fitted.LeaveOutWhatCannotBeStored(), 1);
  AddressList held;
  for (int i = 0; i < 3; ++i) held.Add(fitted.GetAt(i));
  const std::vector<AddressEntry> notHeld = RecipientsNotHeld(item, held);
  ASSERT_EQ(notHeld.size(), 4u);
  EXPECT_EQ(notHeld[0].m_strAddress, longAddress);
  EXPECT_EQ(notHeld[1].m_strName, u"Cy");
  EXPECT_EQ(notHeld[2].m_strName, u"Dee");

  // The reply as the person left it: Ann taken off, Eve added, Cy and Fay
  // (by name) typed in by hand already.
  AddressList own;
  own.AddTyped(u"bob@example.org; long.name@example.org; eve@example.org; fay", ADDRESS_KIND_TO);
  own.AddTyped(u"CY@example.org", ADDRESS_KIND_CC);
  const AddressList sendTo = RecipientsToSend(own, notHeld);
  std::vector<std::u16string> texts;
  for (const AddressEntry& e : sendTo) texts.push_back(e.m_strAddress.empty() ? e.m_strName : e.m_strAddress);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"bob@example.org", u"long.name@example.org", u"eve@example.org",
                                                u"fay", u"CY@example.org", longAddress, u"Dee"}));
  EXPECT_EQ(sendTo.GetAt(5).m_dwKind, ADDRESS_KIND_TO);
  EXPECT_TRUE(sendTo.GetAt(5).m_strName.empty());
}
